// Kontavo_Mqtt's figures with real parts on 127.0.0.1: mosquitto, the controller (with the
// bus tap of bench/remote preloaded, which stamps every relay write on the monotonic clock)
// and the simulated board.
//
//   bridge_bench latency      command to wire (200 commands); controller change to MQTT at
//                             poll periods of 1000 and 100 ms
//   bridge_bench fleet [N]    N bridges against N controllers on one broker (default 10):
//                             CPU and memory of each bridge, the broker's message rate
#include <mosquitto.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

// Uses the monotonic clock, the same clock the bus tap stamps with, so probe arrival times and tap
// records compare directly.
std::int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes copies the tap file in slices of sizeof(TapRecord) bytes, so this layout must match the
// tap's records exactly. The fields add up to 24 bytes with pad, leaving no implicit padding.
struct TapRecord {
  std::int64_t startNs;
  std::int64_t stopNs;
  std::uint8_t address;
  std::uint8_t data;
  std::uint8_t bytes;
  std::uint8_t pad[5];
};

// Listens on an ephemeral loopback port and returns its number, or 0 if listen fails. The port is
// released when probe is destroyed, so another process could take it before the caller binds it.
quint16 FreePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Runs Qt events for `ms` milliseconds, sleeping 0.5 ms between passes, so that QProcess and
// socket work keeps moving.
void Pump(int ms) {
  QDeadlineTimer d(ms);
  while (!d.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(500);
  }
}

// Polls `done` until the deadline, then checks it once more. A condition that became true during
// the last sleep still counts.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QDeadlineTimer d(ms);
  while (!d.hasExpired()) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QThread::usleep(200);
  }
  return done();
}

// Aborts if the file can't be opened. The permissions, owner read/write by default, are applied
// after the write.
void WriteFile(const QString& path, const QByteArray& text, QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(text);
  f.close();
  f.setPermissions(perms);
}

// Receives everything on the broker with its arrival time, on libmosquitto's own thread.
class Probe {
 public:
  struct Message {
    std::string topic, payload;
    std::int64_t ns;
  };
  // Both callbacks run on the thread started by mosquitto_loop_start. The message callback stamps
  // NowNs before taking the lock, so waiting for the lock is not counted in the arrival time. If
  // no connect arrives within 5 s, the constructor returns anyway with up_ false.
  Probe(quint16 port, const char* filter) : filter_(filter) {
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* p = static_cast<Probe*>(self);
      const std::int64_t ns = NowNs();
      std::lock_guard lock(p->mutex_);
      p->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), ns});
    });
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int) {
      mosquitto_subscribe(m, nullptr, static_cast<Probe*>(self)->filter_.c_str(), 0);
      // "#" leaves out the broker's own $SYS topics.
      if (static_cast<Probe*>(self)->filter_ == "#") mosquitto_subscribe(m, nullptr, "$SYS/broker/messages/#", 0);
      static_cast<Probe*>(self)->up_ = true;
    });
    mosquitto_connect(mosq_, "127.0.0.1", port, 60);
    mosquitto_loop_start(mosq_);
    WaitFor([&] { return up_.load(); }, 5000);
  }
  ~Probe() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  void Publish(const std::string& topic, const std::string& payload) {
    // Publishes at QoS 1 without the retain flag.
    mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, false);
  }
  // `from` is clamped to the list size, so an index past the end yields an empty vector.
  std::vector<Message> Since(std::size_t from) {
    std::lock_guard lock(mutex_);
    return {messages_.begin() + std::ptrdiff_t(std::min(from, messages_.size())), messages_.end()};
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }
  // The first message on `topic` with `payload` after index `from`: its arrival time, or -1.
  std::int64_t Find(std::size_t from, const std::string& topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < messages_.size(); ++i)
      if (messages_[i].topic == topic && messages_[i].payload == payload) return messages_[i].ns;
    return -1;
  }

 private:
  std::string filter_;
  mosquitto* mosq_;
  // Set on libmosquitto's thread and read on the caller's, hence atomic.
  std::atomic<bool> up_{false};
  // Guards messages_, which the callback thread appends to while the benchmark thread reads it.
  std::mutex mutex_;
  std::vector<Message> messages_;
};

// One controller with its board and bridge in a folder of its own.
struct Site {
  QString dir;
  quint16 controller_port = 0;
  std::string device;
  QProcess board, controller, bridge;
  QString tap_path;

  // Start order: config files, link, the board (waiting up to 10 s for its first output), the
  // controller, then polling until the controller's port accepts TCP. The bridge starts last, so
  // it finds the controller listening. No wait's result is checked.
  void Start(quint16 broker_port, int poll_ms, bool driver, bool tap) {
    controller_port = FreePort();
    WriteFile(dir + "/konf.ini", "\r\ngeheim\r\n" + QByteArray::number(controller_port) +
                                     "\r\nR1\r\nR2\r\nR3\r\nR4\r\nR5\r\nR6\r\nK1\r\nK2\r\n1\r\n");
    QFile::link("board.sock", dir + "/com1");
    // The bridge's port and password must match what konf.ini gives the controller.
    WriteFile(dir + "/bridge.ini", "[controller]\nhost = 127.0.0.1\nport = " + QByteArray::number(controller_port) +
                                       "\npassword = geheim\n[mqtt]\nhost = 127.0.0.1\nport = " +
                                       QByteArray::number(broker_port) + "\n[bridge]\ndevice_id = " +
                                       QByteArray::fromStdString(device) + "\npoll_ms = " + QByteArray::number(poll_ms) + "\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (QProcess* p : {&board, &controller, &bridge}) {
      p->setWorkingDirectory(dir);
      p->setProcessEnvironment(env);
    }
    board.start(KONTAVO_BOARD_BINARY, {"board.sock"});
    board.waitForStarted(10000);
    board.waitForReadyRead(10000);
    // env is changed only after it was copied into all three processes. Only the controller
    // receives KONTAVO_BUS_TAP and LD_PRELOAD; the board and bridge keep the plain environment.
    if (tap) {
      tap_path = dir + "/bus.tap";
      env.insert("KONTAVO_BUS_TAP", tap_path);
      env.insert("LD_PRELOAD", KONTAVO_BUS_TAP_LIBRARY);
      controller.setProcessEnvironment(env);
    }
    // `driver` selects the controller binary that ChangeToMqtt drives with "click Button2" lines
    // on its stdin.
    controller.start(driver ? KONTAVO_CONTROLLER_DRIVER : KONTAVO_I2C_BINARY, {});
    controller.waitForStarted(10000);
    WaitFor([&] {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, controller_port);
      return s.waitForConnected(200);
    }, 15000);
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bridge.start(KONTAVO_MQTT_BINARY, {"--config", "bridge.ini"});
    bridge.waitForStarted(10000);
  }
  // Ends the controller in order so that the tap writes its last records.
  void Stop() {
    // Stops the processes in the order bridge, controller, board, each with SIGTERM first. A
    // process still running after 15 s is killed.
    for (QProcess* p : {&bridge, &controller, &board}) {
      if (p->state() == QProcess::NotRunning) continue;
      ::kill(pid_t(p->processId()), SIGTERM);
      if (!p->waitForFinished(15000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  // Reads the tap file whole and ignores a trailing partial record. It keeps only records with
  // address field 64 and at least two bytes; an unreadable file gives an empty list.
  std::vector<TapRecord> Writes() const {
    std::vector<TapRecord> out;
    QFile f(tap_path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray all = f.readAll();
    for (qsizetype at = 0; at + qsizetype(sizeof(TapRecord)) <= all.size(); at += sizeof(TapRecord)) {
      TapRecord r;
      std::memcpy(&r, all.constData() + at, sizeof r);
      if (r.address == 64 && r.bytes >= 2) out.push_back(r);
    }
    return out;
  }
};

class Broker {
 public:
  explicit Broker(const QString& dir) {
    port_ = FreePort();
    // sys_interval 1 makes the broker publish its $SYS counters every second, which Fleet reads
    // through its "#" probe.
    WriteFile(dir + "/mosquitto.conf", "listener " + QByteArray::number(port_) +
                                           " 127.0.0.1\nallow_anonymous true\npersistence false\nsys_interval 1\n");
    process_.setWorkingDirectory(dir);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start("mosquitto", {"-c", "mosquitto.conf"});
    process_.waitForStarted(10000);
    WaitFor([&] {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, port_);
      return s.waitForConnected(200);
    }, 10000);
  }
  ~Broker() {
    process_.terminate();
    process_.waitForFinished(5000);
  }
  quint16 port() const { return port_; }
  qint64 pid() const { return process_.processId(); }

 private:
  quint16 port_ = 0;
  QProcess process_;
};

struct Summary {
  double p50, p99, max;
  std::size_t n;
};

// Nearest-rank index `round(q*(n-1))`. For n = 200: p50 is index round(99.5) = 100 and p99 is
// index round(197.01) = 197. An empty input yields all zeros with n = 0.
Summary Percentiles(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.99), v.back(), v.size()};
}

void Print(const char* what, const Summary& s) {
  std::printf("%-46s n=%3zu  p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms\n", what, s.n, s.p50, s.p99, s.max);
}

// Searches from index 0, so an "online" message received any time since the probe connected
// counts.
bool WaitOnline(Probe& probe, const std::string& device, int ms) {
  return WaitFor([&] { return probe.Find(0, "kontavo/" + device + "/availability", "online") >= 0; }, ms);
}

// Publishing "ON"/"OFF" for relay 1, alternately, to the relay write on the bus.
int CommandToWire(const QString& root) {
  Broker broker(root);
  Probe probe(broker.port(), "kontavo/#");
  Site site;
  site.dir = root + "/cmd";
  QDir().mkpath(site.dir);
  site.device = "bench";
  site.Start(broker.port(), 1000, false, true);
  if (!WaitOnline(probe, site.device, 20000)) {
    std::fprintf(stderr, "bridge never came online\n");
    return 1;
  }
  std::mt19937 random(7);
  std::vector<std::pair<std::int64_t, bool>> sent;
  for (int i = 0; i < 200; ++i) {
    const bool on = i % 2 == 0;
    // Counting before the publish makes the search skip earlier state messages with the same
    // payload.
    const std::size_t from = probe.Count();
    const std::int64_t t = NowNs();
    probe.Publish("kontavo/bench/relay/1/set", on ? "ON" : "OFF");
    sent.push_back({t, on});
    if (!WaitFor([&] { return probe.Find(from, "kontavo/bench/relay/1/state", on ? "ON" : "OFF") >= 0; }, 5000)) {
      std::fprintf(stderr, "command %d never showed\n", i);
      return 1;
    }
    Pump(20 + int(random() % 60));
  }
  // Must come before Writes, so the tap file holds its last records.
  site.Stop();
  const std::vector<TapRecord> writes = site.Writes();
  if (std::getenv("BRIDGE_BENCH_DEBUG") && !writes.empty())
    std::fprintf(stderr, "%zu writes from %.3f s to %.3f s; commands from %.3f s to %.3f s\n", writes.size(),
                 writes.front().startNs / 1e9, writes.back().stopNs / 1e9, sent.front().first / 1e9, sent.back().first / 1e9);
  std::vector<double> ms;
  // For each command, takes the first write starting at or after the send time whose bit 0 equals
  // the commanded value. The latency is that write's stop time minus the send time; commands with
  // no matching write are left out.
  for (const auto& [t, on] : sent) {
    for (const TapRecord& w : writes)
      if (w.startNs >= t && bool(w.data & 1) == on) {
        ms.push_back(double(w.stopNs - t) / 1e6);
        break;
      }
  }
  Print("command to wire (publish ON/OFF -> relay write)", Percentiles(ms));
  return 0;
}

// The controller's user clicks T of relay 2; from the relay write on the bus to the state message.
int ChangeToMqtt(const QString& root, int poll_ms, int changes) {
  Broker broker(root);
  Probe probe(broker.port(), "kontavo/#");
  Site site;
  site.dir = root + "/change" + QString::number(poll_ms);
  QDir().mkpath(site.dir);
  site.device = "bench";
  site.Start(broker.port(), poll_ms, true, true);
  if (!WaitOnline(probe, site.device, 20000)) {
    std::fprintf(stderr, "bridge never came online\n");
    return 1;
  }
  std::mt19937 random(11);
  std::vector<std::pair<std::int64_t, bool>> seen;  // arrival of each state message, and its value
  bool on = false;
  for (int i = 0; i < changes; ++i) {
    on = !on;
    const std::size_t from = probe.Count();
    site.controller.write("click Button2\n");
    if (!WaitFor([&] { return probe.Find(from, "kontavo/bench/relay/2/state", on ? "ON" : "OFF") >= 0; }, 5000)) {
      std::fprintf(stderr, "change %d never showed\n", i);
      return 1;
    }
    // Looks the same message up again to get its arrival time; the wait above only reported that
    // it exists.
    seen.push_back({probe.Find(from, "kontavo/bench/relay/2/state", on ? "ON" : "OFF"), on});
    Pump(poll_ms / 2 + int(random() % unsigned(poll_ms)));
  }
  site.Stop();
  const std::vector<TapRecord> writes = site.Writes();
  if (std::getenv("BRIDGE_BENCH_DEBUG") && !writes.empty())
    std::fprintf(stderr, "%zu writes from %.3f s to %.3f s; %zu changes from %.3f s to %.3f s\n", writes.size(),
                 writes.front().startNs / 1e9, writes.back().stopNs / 1e9, seen.size(), seen.front().first / 1e9,
                 seen.back().first / 1e9);
  std::vector<double> ms;
  // For each state message: the first write that carried the new value after the one before.
  std::int64_t after = 0;
  for (const auto& [arrival, value] : seen) {
    for (const TapRecord& w : writes)
      if (w.startNs > after && bool(w.data & 2) == value) {
        // Latency is measured from the end of the bus write to the state message's arrival.
        ms.push_back(double(arrival - w.stopNs) / 1e6);
        break;
      }
    after = arrival;
  }
  char what[80];
  std::snprintf(what, sizeof what, "controller change to MQTT, poll %d ms", poll_ms);
  Print(what, Percentiles(ms));
  return 0;
}

struct ProcStat {
  double cpu_s = 0;
  long rss_kb = 0, hwm_kb = 0;
};

// Skips past the last ')', since the command name may contain spaces, and past the following
// space. That makes f[0] the state field, so f[11] and f[12] are utime and stime in clock ticks.
// VmRSS and VmHWM are in kB. An unreadable process leaves zeros.
ProcStat Read(qint64 pid) {
  ProcStat s;
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (stat.open(QIODevice::ReadOnly)) {
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() > 13) s.cpu_s = double(f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
  }
  QFile status(QString("/proc/%1/status").arg(pid));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& l : status.readAll().split('\n')) {
      if (l.startsWith("VmRSS:")) s.rss_kb = l.mid(6).trimmed().split(' ')[0].toLong();
      if (l.startsWith("VmHWM:")) s.hwm_kb = l.mid(6).trimmed().split(' ')[0].toLong();
    }
  return s;
}

// Starts n sites, each on its own controller port with no tap, waits for each to come online, and
// lets things settle for 3 s. It then snapshots the $SYS counters and CPU times, runs the timed
// phase, and snapshots again.
int Fleet(const QString& root, int n, int seconds) {
  Broker broker(root);
  Probe probe(broker.port(), "#");
  std::vector<std::unique_ptr<Site>> sites;
  for (int i = 0; i < n; ++i) {
    auto site = std::make_unique<Site>();
    site->dir = root + "/site" + QString::number(i);
    QDir().mkpath(site->dir);
    site->device = "pc" + std::to_string(i);
    site->Start(broker.port(), 1000, false, false);
    sites.push_back(std::move(site));
  }
  int online = 0;
  for (auto& s : sites) online += WaitOnline(probe, s->device, 60000) ? 1 : 0;
  std::printf("%d of %d bridges online\n", online, n);
  Pump(3000);
  // Commands during the run, one per second to one of the sites in turn.
  const auto sys_received = [&](std::size_t from) {
    double last = -1;
    for (const auto& m : probe.Since(from))
      if (m.topic == "$SYS/broker/messages/received") last = std::stod(m.payload);
    return last;
  };
  const auto sys_sent = [&](std::size_t from) {
    double last = -1;
    for (const auto& m : probe.Since(from))
      if (m.topic == "$SYS/broker/messages/sent") last = std::stod(m.payload);
    return last;
  };
  const double received0 = sys_received(0), sent0 = sys_sent(0);
  const std::size_t from = probe.Count();
  std::vector<ProcStat> before;
  for (auto& s : sites) before.push_back(Read(s->bridge.processId()));
  double rig0 = 0;
  for (auto& s : sites) rig0 += Read(s->controller.processId()).cpu_s + Read(s->board.processId()).cpu_s;
  const ProcStat broker0 = Read(broker.pid());
  QElapsedTimer clock;
  clock.start();
  for (int t = 0; t < seconds; ++t) {
    // Round robin: second t toggles relay 3 on site t % n.
    probe.Publish("kontavo/pc" + std::to_string(t % n) + "/relay/3/set", "TOGGLE");
    Pump(1000);
  }
  const double elapsed = double(clock.nsecsElapsed()) / 1e9;
  Pump(1500);  // the last $SYS figures
  std::size_t bridge_messages = 0;
  for (const auto& m : probe.Since(from))
    if (m.topic.rfind("kontavo/", 0) == 0 && m.topic.find("/set") == std::string::npos) ++bridge_messages;
  double cpu_total = 0;
  long rss_max = 0;
  for (int i = 0; i < n; ++i) {
    const ProcStat now = Read(sites[i]->bridge.processId());
    // Percent of one core, e.g. 0.3 s of CPU over 30 s is 1 %.
    const double cpu = 100.0 * (now.cpu_s - before[i].cpu_s) / elapsed;
    cpu_total += cpu;
    rss_max = std::max(rss_max, now.rss_kb);
    std::printf("bridge %2d: CPU %5.2f %%  RSS %6.1f MB  peak %6.1f MB\n", i, cpu, now.rss_kb / 1024.0, now.hwm_kb / 1024.0);
  }
  const ProcStat broker1 = Read(broker.pid());
  double rig1 = 0;
  for (auto& s : sites) rig1 += Read(s->controller.processId()).cpu_s + Read(s->board.processId()).cpu_s;
  std::printf("controllers and boards together: CPU %.0f %% of one core\n", 100.0 * (rig1 - rig0) / elapsed);
  std::printf("bridges: mean CPU %.2f %%, largest RSS %.1f MB over %.0f s\n", cpu_total / n, rss_max / 1024.0, elapsed);
  std::printf("broker: CPU %.2f %%, RSS %.1f MB; %.1f messages/s from the bridges seen by one subscriber to #",
              100.0 * (broker1.cpu_s - broker0.cpu_s) / elapsed, broker1.rss_kb / 1024.0, double(bridge_messages) / elapsed);
  const double received1 = sys_received(from), sent1 = sys_sent(from);
  if (received0 >= 0 && received1 >= 0)
    std::printf("; $SYS: %.1f received/s, %.1f sent/s", (received1 - received0) / elapsed, (sent1 - sent0) / elapsed);
  std::printf("\n");
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("load average %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
  for (auto& s : sites) s->Stop();
  // Fails if any bridge never came online, even though the figures above were printed.
  return online == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  mosquitto_lib_init();
  QTemporaryDir root;
  const QString mode = argc > 1 ? argv[1] : "latency";
  if (mode == "latency") {
    int rc = CommandToWire(root.path());
    // The return codes are OR-ed, so any failed run makes the result nonzero. Each run has its own
    // site folder but writes mosquitto.conf into the shared root.
    rc |= ChangeToMqtt(root.path(), 1000, 30);
    rc |= ChangeToMqtt(root.path(), 100, 60);
    return rc;
  }
  if (mode == "fleet") return Fleet(root.path(), argc > 2 ? std::atoi(argv[2]) : 10, argc > 3 ? std::atoi(argv[3]) : 30);
  std::fprintf(stderr, "usage: bridge_bench latency | fleet [N [seconds]]\n");
  return 2;
}
