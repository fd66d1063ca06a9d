// Kontavo_Mqtt with real parts: Debian's mosquitto on a free loopback port, the controller
// with its server on and the simulated board in a temporary folder, and a test client on the
// broker. Every wait is bounded.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Listens on port 0 so the system picks a free loopback port, and returns that port once the probe
// server is gone; 0 means listening failed.
quint16 FreePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Child processes get the test's own environment plus the offscreen Qt platform, so the GUI
// programs run without a display.
QProcessEnvironment Offscreen() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// True once a TCP connection to the loopback port succeeds within 500 ms; this tells when the
// broker is listening.
bool PortAccepts(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  return s.waitForConnected(500);
}

// A broker client on its own libmosquitto thread that records every message it receives.
class MqttProbe {
 public:
  struct Message {
    std::string topic, payload;
    bool retained = false;
  };

  // The probe passes itself as the user pointer, so the static callbacks can reach its fields. A
  // successful connect subscribes to every topic at QoS 1. The callbacks run on the thread that
  // loop_start begins, which is why connected_ and messages_ are only touched under the mutex.
  explicit MqttProbe(quint16 port) {
    mosquitto_lib_init();
    // A null client id with clean session on lets the library choose an id.
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* probe = static_cast<MqttProbe*>(self);
      std::lock_guard lock(probe->mutex_);
      probe->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
    });
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
      std::lock_guard lock(static_cast<MqttProbe*>(self)->mutex_);
      static_cast<MqttProbe*>(self)->connected_ = rc == 0;
    });
    // connect_rc_ keeps only the result of the call; whether the broker accepted arrives later in
    // the connect callback.
    connect_rc_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30);
    mosquitto_loop_start(mosq_);
  }
  // Disconnects before stopping the loop, so loop_stop with force set to false can return once the
  // network loop ends.
  ~MqttProbe() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  // Ready needs both a successful connect call and the callback's confirmation within ms
  // milliseconds. qWaitFor keeps the Qt event loop running while it polls.
  bool Ready(int ms = 5000) {
    return connect_rc_ == MOSQ_ERR_SUCCESS && QTest::qWaitFor([&] {
             std::lock_guard lock(mutex_);
             return connected_;
           }, ms);
  }
  // Publishes at QoS 1 and not retained, so the message is not stored by the broker.
  void Publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  }
  // Returns a copy, so callers can walk it without holding the lock.
  std::vector<Message> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Searches from the newest message, so the result is the latest one on topic, retained
  // deliveries included.
  std::optional<Message> Last(const std::string& topic) {
    std::lock_guard lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
      if (it->topic == topic) return *it;
    return std::nullopt;
  }
  // Only the latest message on the topic counts, so an older matching message is not enough.
  bool WaitForLast(const std::string& topic, const std::string& payload, int ms) {
    return QTest::qWaitFor([&] {
      const auto m = Last(topic);
      return m && m->payload == payload;
    }, ms);
  }
  // Waits for a message on `topic` with `payload` among those that arrive after the first `from`.
  bool WaitForNew(std::size_t from, const std::string& topic, const std::string& payload, int ms) {
    return QTest::qWaitFor([&] {
      std::lock_guard lock(mutex_);
      for (std::size_t i = from; i < messages_.size(); ++i)
        if (messages_[i].topic == topic && messages_[i].payload == payload) return true;
      return false;
    }, ms);
  }
  // Taken before an action, so WaitForNew can ignore everything that came earlier.
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

 private:
  mosquitto* mosq_ = nullptr;
  int connect_rc_ = MOSQ_ERR_UNKNOWN;
  std::mutex mutex_;
  bool connected_ = false;
  std::vector<Message> messages_;
};

// Each test gets its own temporary directory holding the configs and a board socket link, plus
// four child processes that TearDown kills if they still run.
class BridgeSystemTest : public ::testing::Test {
 protected:
  static constexpr char kDevice[] = "testpc";
  // Builds a state or command topic for the test device.
  std::string T(const std::string& rest) const { return std::string("kontavo/") + kDevice + "/" + rest; }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    broker_port_ = FreePort();
    controller_port_ = FreePort();
    ASSERT_NE(broker_port_, 0);
    ASSERT_NE(controller_port_, 0);
    // Anonymous access on loopback only, with persistence off, so a restarted broker starts empty.
    Write("mosquitto.conf", "listener " + QByteArray::number(broker_port_) +
                                " 127.0.0.1\nallow_anonymous true\npersistence false\n");
    Write("konf.ini", "\r\ngeheim\r\n" + QByteArray::number(controller_port_) +
                          "\r\nLicht\r\nR2\r\nR3\r\nR4\r\nR5\r\nPumpe\r\nTuer\r\nK2\r\n1\r\n");
    // Makes com1 in the working directory a link to board.sock, the socket the simulated board is
    // started on.
    ASSERT_TRUE(QFile::link("board.sock", dir_.filePath("com1")));
    for (QProcess* p : {&broker_, &board_, &controller_, &bridge_}) {
      p->setWorkingDirectory(dir_.path());
      p->setProcessEnvironment(Offscreen());
    }
    // The broker's output is merged, so a failed start can print its whole log.
    broker_.setProcessChannelMode(QProcess::MergedChannels);
  }

  // Stops the children in reverse start order. The bridge's stderr is printed only when the test
  // failed.
  void TearDown() override {
    for (QProcess* p : {&bridge_, &controller_, &board_, &broker_})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    if (HasFailure()) {
      std::fprintf(stderr, "--- bridge log ---\n%s\n", bridge_log_.constData());
    }
  }

  // Permissions default to owner read and write only, so the bridge gives no password warning
  // unless a test widens them.
  void Write(const QString& name, const QByteArray& text, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile f(dir_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    f.setPermissions(permissions);
  }

  // A bridge config with both ports, the password and konf_ini for the names. The device name is
  // not plain ASCII, so discovery must carry UTF-8.
  QByteArray BridgeIni(int poll_ms) const {
    return "[controller]\nhost = 127.0.0.1\nport = " + QByteArray::number(controller_port_) +
           "\npassword = geheim\nkonf_ini = konf.ini\n"
           "[mqtt]\nhost = 127.0.0.1\nport = " + QByteArray::number(broker_port_) +
           "\n[bridge]\ndevice_id = " + kDevice + "\nname = Testgerät\npoll_ms = " + QByteArray::number(poll_ms) + "\n";
  }

  // Waits until the broker really accepts connections, not just until the process has started.
  void StartBroker() {
    broker_.start("mosquitto", {"-c", "mosquitto.conf"});
    ASSERT_TRUE(broker_.waitForStarted(10000)) << "mosquitto is not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return PortAccepts(broker_port_); }, 10000)) << broker_.readAll().constData();
  }

  // The board prints its serving line once the socket is ready. --log makes it print the
  // transaction lines that WaitForBoardWrite reads.
  void StartBoard() {
    board_.start(KONTAVO_BOARD_BINARY, {"--log", "board.sock"});
    ASSERT_TRUE(board_.waitForStarted(10000));
    ASSERT_TRUE(board_.waitForReadyRead(10000));
    ASSERT_TRUE(board_.readLine().startsWith("Kontavo_Board serving"));
  }

  // Returns only after the board has seen the controller write 192, all relays off with both input
  // bits high, so the controller is driving the board before anything else starts.
  void StartController(const char* program = KONTAVO_I2C_BINARY) {
    controller_.start(program, {});
    ASSERT_TRUE(controller_.waitForStarted(10000));
    ASSERT_TRUE(WaitForBoardWrite(192, 15000)) << "the controller drives the board";
  }

  // stderr is appended to bridge_log_ as it arrives, so tests can search the log while the bridge
  // is still running.
  void StartBridge(int poll_ms = 200) {
    Write("bridge.ini", BridgeIni(poll_ms));
    bridge_.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&bridge_, &QProcess::readyReadStandardError, [this] { bridge_log_ += bridge_.readAllStandardError(); });
    bridge_.start(KONTAVO_MQTT_BINARY, {"--config", "bridge.ini"});
    ASSERT_TRUE(bridge_.waitForStarted(10000));
  }

  // Broker, board, controller and bridge, and a probe that has seen the bridge go online.
  void StartAll(int poll_ms = 200, const char* controller = KONTAVO_I2C_BINARY) {
    ASSERT_NO_FATAL_FAILURE(StartBroker());
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    ASSERT_NO_FATAL_FAILURE(StartController(controller));
    // The probe connects before the bridge starts, so it sees every message the bridge publishes,
    // including the first availability.
    probe_.emplace(broker_port_);
    ASSERT_TRUE(probe_->Ready());
    ASSERT_NO_FATAL_FAILURE(StartBridge(poll_ms));
    ASSERT_TRUE(probe_->WaitForLast(T("availability"), "online", 15000)) << "the bridge never came online";
  }

  // Reads the board's transaction lines until a relay write of `byte` shows, or the time is up.
  bool WaitForBoardWrite(int byte, int ms) {
    // Matches the exact log line for a write of byte. Every W line read on the way is kept in
    // board_writes_, and consumed lines are gone, so a later call only sees newer writes.
    const QByteArray want = "W 64+ " + QByteArray::number(byte) + "+";
    return QTest::qWaitFor([&] {
      while (board_.canReadLine()) {
        const QByteArray line = board_.readLine().trimmed();
        if (line.startsWith("W ")) board_writes_.push_back(line);
        if (line == want) return true;
      }
      return false;
    }, ms);
  }

  // Sends a line to the controller driver: "click Button3" is its T button of relay 3.
  void Click(const char* control) { controller_.write(QByteArray("click ") + control + "\n"); }

  // dir_ is declared first and so destroyed last, after every member that uses files in it.
  QTemporaryDir dir_;
  quint16 broker_port_ = 0, controller_port_ = 0;
  QProcess broker_, board_, controller_, bridge_;
  // Optional, so the probe can be created after the broker is up and dropped before a broker
  // restart.
  std::optional<MqttProbe> probe_;
  QByteArray bridge_log_;
  std::vector<QByteArray> board_writes_;
};

TEST_F(BridgeSystemTest, DiscoveryAndStatesArePresentAndRetainedWithIdsAndNames) {
  StartAll();
  // A client that subscribes later gets them all from the broker's retained store.
  MqttProbe late(broker_port_);
  ASSERT_TRUE(late.Ready());
  const std::vector<std::string> configs = {
      "homeassistant/switch/testpc/relay1/config", "homeassistant/switch/testpc/relay2/config",
      "homeassistant/switch/testpc/relay3/config", "homeassistant/switch/testpc/relay4/config",
      "homeassistant/switch/testpc/relay5/config", "homeassistant/switch/testpc/relay6/config",
      "homeassistant/binary_sensor/testpc/k1/config", "homeassistant/binary_sensor/testpc/k2/config"};
  // Waits for all eight configs and the K2 state before any payload is checked.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const std::string& topic : configs)
      if (!late.Last(topic)) return false;
    return late.Last(T("input/k2/state")).has_value();
  }, 10000));
  // retained is set here because these messages reached a late subscriber from the broker's store.
  for (const std::string& topic : configs) EXPECT_TRUE(late.Last(topic)->retained) << topic;
  const std::string relay1 = late.Last(configs[0])->payload;
  EXPECT_NE(relay1.find("\"unique_id\":\"kontavo_testpc_relay1\""), std::string::npos) << relay1;
  EXPECT_NE(relay1.find("\"name\":\"Licht\""), std::string::npos) << relay1;
  EXPECT_NE(relay1.find("\"command_topic\":\"kontavo/testpc/relay/1/set\""), std::string::npos) << relay1;
  EXPECT_NE(relay1.find("\"manufacturer\":\"Kontavo\""), std::string::npos) << relay1;
  EXPECT_NE(relay1.find("\"name\":\"Testgerät\""), std::string::npos) << relay1;
  EXPECT_NE(late.Last(configs[5])->payload.find("\"name\":\"Pumpe\""), std::string::npos);
  const std::string k1 = late.Last(configs[6])->payload;
  EXPECT_NE(k1.find("\"unique_id\":\"kontavo_testpc_k1\""), std::string::npos) << k1;
  EXPECT_NE(k1.find("\"name\":\"Tuer\""), std::string::npos) << k1;
  for (int n = 1; n <= 6; ++n) {
    const auto state = late.Last(T("relay/" + std::to_string(n) + "/state"));
    ASSERT_TRUE(state) << n;
    EXPECT_EQ(state->payload, "OFF");
    EXPECT_TRUE(state->retained);
  }
  EXPECT_EQ(late.Last(T("input/k1/state"))->payload, "OFF") << "contact open";
  EXPECT_EQ(late.Last(T("availability"))->payload, "online");
  EXPECT_TRUE(late.Last(T("availability"))->retained);

  // Home Assistant coming online asks for the config messages again.
  const std::size_t before = late.Count();
  late.Publish("homeassistant/status", "online");
  // Only messages after before count, so a match shows the config was sent once more.
  EXPECT_TRUE(late.WaitForNew(before, configs[2], late.Last(configs[2])->payload, 5000));
}

// 196 is relay 3 on with the two input bits high, and 192 is all relays off again. Each state
// topic must follow its board write.
TEST_F(BridgeSystemTest, OnSwitchesRelay3OnTheBoard) {
  StartAll();
  probe_->Publish(T("relay/3/set"), "ON");
  EXPECT_TRUE(WaitForBoardWrite(196, 10000)) << "relay 3 on the board";
  EXPECT_TRUE(probe_->WaitForLast(T("relay/3/state"), "ON", 10000));
  probe_->Publish(T("relay/3/set"), "OFF");
  EXPECT_TRUE(WaitForBoardWrite(192, 10000));
  EXPECT_TRUE(probe_->WaitForLast(T("relay/3/state"), "OFF", 10000));
}

TEST_F(BridgeSystemTest, RelaySwitchedInTheControllerShowsInItsStateTopic) {
  // A one-second poll, with the driver binary that accepts click lines. Relay 2's button gives 194
  // on the board, and only that one state change may be published afterwards.
  StartAll(1000, KONTAVO_CONTROLLER_DRIVER);
  const std::size_t before = probe_->Count();
  Click("Button2");
  ASSERT_TRUE(WaitForBoardWrite(194, 10000));
  EXPECT_TRUE(probe_->WaitForNew(before, T("relay/2/state"), "ON", 5000));
  // Only the change was published.
  std::size_t states = 0;
  const auto all = probe_->Messages();
  for (std::size_t i = before; i < all.size(); ++i)
    if (all[i].topic.find("/state") != std::string::npos) ++states;
  EXPECT_EQ(states, 1u);
}

TEST_F(BridgeSystemTest, TogglesSentBackToBackKeepEveryChange) {
  // With the longest poll period the bridge's last state is the one from its login.
  StartAll(60000, KONTAVO_CONTROLLER_DRIVER);
  // The controller's user switches relay 4 in, which the bridge has not seen; then two toggles
  // arrive. The byte the bridge sends must keep relay 4 and carry both toggles.
  Click("Button4");
  // 200 is 192 plus relay 4, and 203 adds relays 1 and 2 on top of it.
  ASSERT_TRUE(WaitForBoardWrite(200, 10000));
  probe_->Publish(T("relay/1/set"), "TOGGLE");
  probe_->Publish(T("relay/2/set"), "TOGGLE");
  EXPECT_TRUE(WaitForBoardWrite(203, 10000)) << "relays 1, 2 and 4";
  EXPECT_TRUE(probe_->WaitForLast(T("relay/1/state"), "ON", 10000));
  EXPECT_TRUE(probe_->WaitForLast(T("relay/2/state"), "ON", 10000));
  EXPECT_TRUE(probe_->WaitForLast(T("relay/4/state"), "ON", 10000));
  // The first toggle may go out on its own before the second arrives; relay 4 is never lost.
  for (const QByteArray& line : board_writes_)
    EXPECT_TRUE(line == "W 64+ 192+" || line == "W 64+ 200+" || line == "W 64+ 201+" || line == "W 64+ 202+" ||
                line == "W 64+ 203+")
        << line.constData();
}

// All bad payloads on a valid set topic and a valid payload on bad topics go out first, then one
// valid command for relay 5, which is 208. The board may show no write other than the first 192
// and that one.
TEST_F(BridgeSystemTest, GarbagePayloadsAndTopicsAreIgnored) {
  StartAll();
  for (const char* payload : {"on", "", "1", "TOGGLEX", "ON ", "{\"state\":\"ON\"}"}) probe_->Publish(T("relay/3/set"), payload);
  for (const char* topic : {"relay/0/set", "relay/7/set", "relay/x/set", "relay/33/set", "relay/3/state", "relay/3"})
    probe_->Publish(T(topic), "ON");
  probe_->Publish(T("relay/5/set"), "ON");
  ASSERT_TRUE(WaitForBoardWrite(208, 10000)) << "the valid command after them";
  for (const QByteArray& line : board_writes_)
    EXPECT_TRUE(line == "W 64+ 192+" || line == "W 64+ 208+") << line.constData();
  EXPECT_EQ(bridge_.state(), QProcess::Running);
  EXPECT_EQ(probe_->Last(T("availability"))->payload, "online");
  EXPECT_NE(bridge_log_.indexOf("ignored payload"), -1) << "each is logged";
}

// Killing the controller must turn availability offline. A command sent meanwhile goes nowhere, so
// relay 1 is published OFF after the controller returns. The log holds "unreachable" once for the
// whole outage.
TEST_F(BridgeSystemTest, ControllerLossTurnsAvailabilityOfflineUntilItReturns) {
  StartAll();
  controller_.kill();
  ASSERT_TRUE(controller_.waitForFinished(10000));
  EXPECT_TRUE(probe_->WaitForLast(T("availability"), "offline", 10000));
  // A command meanwhile goes nowhere and does no harm.
  probe_->Publish(T("relay/1/set"), "ON");
  // Gives the bridge time to handle the command before the count is taken.
  QTest::qWait(300);
  const std::size_t before = probe_->Count();
  ASSERT_NO_FATAL_FAILURE(StartController());
  EXPECT_TRUE(probe_->WaitForNew(before, T("availability"), "online", 20000));
  EXPECT_TRUE(probe_->WaitForNew(before, T("relay/1/state"), "OFF", 5000)) << "states once more after the reconnect";
  EXPECT_EQ(bridge_log_.count("unreachable"), 1) << "one line per outage";
}

// Clicking CheckBox7 clears remote access, and clicking it again sets it. Clearing must read as an
// orderly stop and never as a wrong password, and setting it again brings the bridge back online.
TEST_F(BridgeSystemTest, ClearingRemoteInTheControllerIsAnOrderlyStop) {
  StartAll(200, KONTAVO_CONTROLLER_DRIVER);
  Click("CheckBox7");
  EXPECT_TRUE(probe_->WaitForLast(T("availability"), "offline", 10000));
  EXPECT_NE(bridge_log_.indexOf("ended remote access"), -1) << bridge_log_.constData();
  EXPECT_EQ(bridge_log_.indexOf("wrong password"), -1);
  Click("CheckBox7");
  EXPECT_TRUE(probe_->WaitForLast(T("availability"), "online", 20000)) << "back when the server listens again";
  EXPECT_EQ(bridge_log_.indexOf("wrong password"), -1);
}

TEST_F(BridgeSystemTest, BrokerRestartRepublishesDiscoveryAndStates) {
  StartAll();
  // Relay 6 on is 224, which is 192 plus 32.
  probe_->Publish(T("relay/6/set"), "ON");
  ASSERT_TRUE(WaitForBoardWrite(224, 10000));
  // The probe is dropped before the broker stops.
  probe_.reset();
  broker_.terminate();
  ASSERT_TRUE(broker_.waitForFinished(10000));
  // The new broker holds no retained messages, so everything fresh finds below was published again
  // by the bridge after it reconnected. The 40-second wait leaves room for reconnect delays.
  ASSERT_NO_FATAL_FAILURE(StartBroker());  // nothing persisted: an empty broker
  MqttProbe fresh(broker_port_);
  ASSERT_TRUE(fresh.Ready());
  EXPECT_TRUE(fresh.WaitForLast(T("availability"), "online", 40000));
  EXPECT_TRUE(fresh.WaitForLast(T("relay/6/state"), "ON", 5000));
  EXPECT_TRUE(fresh.WaitForLast(T("relay/1/state"), "OFF", 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fresh.Last("homeassistant/switch/testpc/relay6/config").has_value(); }, 5000));
  fresh.Publish(T("relay/6/set"), "OFF");
  EXPECT_TRUE(WaitForBoardWrite(192, 10000)) << "commands work again";
}

TEST_F(BridgeSystemTest, QuitSignalsEndCleanlyWithAvailabilityOffline) {
  // The first round starts everything. The second finds the broker still running and starts only
  // the bridge again. Each signal must end the bridge normally with exit code 0 and leave
  // availability offline.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    if (broker_.state() == QProcess::NotRunning) {
      ASSERT_NO_FATAL_FAILURE(StartAll());
    } else {
      ASSERT_NO_FATAL_FAILURE(StartBridge());
      ASSERT_TRUE(probe_->WaitForLast(T("availability"), "online", 15000));
    }
    ::kill(static_cast<pid_t>(bridge_.processId()), sig);
    ASSERT_TRUE(bridge_.waitForFinished(10000));
    EXPECT_EQ(bridge_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bridge_.exitCode(), 0);
    EXPECT_TRUE(probe_->WaitForLast(T("availability"), "offline", 5000));
  }
}

// A broken file stops the bridge before it connects anywhere: the broker and the controller
// here are plain listeners that must see no connection.
TEST_F(BridgeSystemTest, MalformedConfigurationExitsNonZeroWithAClearMessage) {
  // Plain listeners stand in for the broker and the controller; any connection attempt by the
  // bridge would show up as a pending connection at the end.
  QTcpServer broker, controller;
  ASSERT_TRUE(broker.listen(QHostAddress::LocalHost));
  ASSERT_TRUE(controller.listen(QHostAddress::LocalHost));
  const QByteArray good = "[controller]\nhost = 127.0.0.1\nport = " + QByteArray::number(controller.serverPort()) +
                          "\npassword = x\n[mqtt]\nhost = 127.0.0.1\nport = " + QByteArray::number(broker.serverPort()) + "\n";
  const struct {
    QByteArray text;
    const char* message;
  } cases[] = {
      {good + "[bridge]\npoll_ms = 50\n", "bridge.ini:9: \"poll_ms\" must be a whole number from 100 to 60000"},
      {good + "[names]\nrelay7 = x\n", "bridge.ini:9: unknown key \"relay7\" in [names]"},
      {"[controller]\nport = 1\npassword = x\n[mqtt]\nhost = 127.0.0.1\n", "\"host\" in [controller] is required"},
      {good + "garbage\n", "bridge.ini:8: expected \"key = value\""},
  };
  for (const auto& c : cases) {
    Write("bridge.ini", c.text);
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.start(KONTAVO_MQTT_BINARY, {"--config", "bridge.ini"});
    // Each case must end by itself, with a non-zero exit and the expected message on stderr.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0) << c.message;
    const QByteArray err = p.readAllStandardError();
    EXPECT_NE(err.indexOf(c.message), -1) << err.constData();
  }
  QProcess missing;
  missing.start(KONTAVO_MQTT_BINARY, {"--config", dir_.filePath("none.ini")});
  ASSERT_TRUE(missing.waitForFinished(10000));
  EXPECT_NE(missing.exitCode(), 0);
  EXPECT_NE(missing.readAllStandardError().indexOf("cannot be read"), -1);
  // Without --config the bridge must also exit non-zero.
  QProcess no_args;
  no_args.start(KONTAVO_MQTT_BINARY, {});
  ASSERT_TRUE(no_args.waitForFinished(10000));
  EXPECT_NE(no_args.exitCode(), 0);
  // A short pause lets any connection attempt reach the listeners before they are checked.
  QTest::qWait(100);
  EXPECT_FALSE(broker.hasPendingConnections());
  EXPECT_FALSE(controller.hasPendingConnections());
}

// Only the broker runs. The bridge file holds a password and is readable by others, so the warning
// must appear even without a controller.
TEST_F(BridgeSystemTest, WarnsAboutAPasswordOthersCanRead) {
  ASSERT_NO_FATAL_FAILURE(StartBroker());
  Write("bridge.ini", BridgeIni(1000), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  bridge_.start(KONTAVO_MQTT_BINARY, {"--config", "bridge.ini"});
  ASSERT_TRUE(bridge_.waitForStarted(10000));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // Reads stderr directly, since this test starts the bridge without StartBridge's handler.
    bridge_log_ += bridge_.readAllStandardError();
    return bridge_log_.contains("other users can read it");
  }, 10000)) << bridge_log_.constData();
}

}  // namespace
