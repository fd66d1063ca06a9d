/*
 * Adapts libmosquitto to a Qt event loop: it connects and reconnects to a broker and turns library
 * callbacks into Qt signals. Attempt starts a non-blocking connect, and WatchSocket then keeps
 * read and write notifiers on the library's current socket. Lost is the single path for every
 * failure: it tears the socket down, emits Disconnected if the link had been connected, and
 * schedules the next Attempt with a backoff delay. The state is shared through `session_up_` and
 * `connected_`. Stop marks the link as stopping so that no failure path schedules a retry, then
 * flushes an orderly disconnect synchronously.
 */
#include "bridge/mqtt_link.h"

#include <mosquitto.h>
#include <poll.h>

#include <QDeadlineTimer>

Q_LOGGING_CATEGORY(lcMqtt, "kontavo.mqtt")

namespace kontavo::bridge {
namespace {

// Limits how long a connect may wait for the broker's answer before Misc counts it as lost.
constexpr int kConnectTimeoutMs = 10000;

void InitLibraryOnce() {
  // A function-local static initialiser runs once even when several links are built, and C++ makes
  // it thread-safe.
  static const bool done = [] {
    mosquitto_lib_init();
    return true;
  }();
  (void)done;
}

}  // namespace

MqttLink::MqttLink(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  InitLibraryOnce();
  // `this` becomes the user data that the static callbacks cast back to their MqttLink.
  mosq_ = mosquitto_new(options_.client_id.c_str(), true, this);
  mosquitto_connect_callback_set(mosq_, &MqttLink::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &MqttLink::OnDisconnect);
  mosquitto_message_callback_set(mosq_, &MqttLink::OnMessage);
  if (!options_.will_topic.empty())
    mosquitto_will_set(mosq_, options_.will_topic.c_str(), 7, "offline", 1, true);
  if (!options_.username.empty())
    mosquitto_username_pw_set(mosq_, options_.username.c_str(),
                              options_.password.empty() ? nullptr : options_.password.c_str());
  if (!options_.ca_file.empty()) {
    const int rc = mosquitto_tls_set(mosq_, options_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    // A TLS setup failure is only logged, and the connection is still attempted.
    if (rc != MOSQ_ERR_SUCCESS) qCWarning(lcMqtt) << "TLS setup failed:" << mosquitto_strerror(rc);
  }
  misc_.setInterval(1000);
  connect(&misc_, &QTimer::timeout, this, &MqttLink::Misc);
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &MqttLink::Attempt);
}

MqttLink::~MqttLink() {
  // The notifiers are deleted before the mosquitto object that owns their socket.
  read_.reset();
  write_.reset();
  mosquitto_destroy(mosq_);
}

void MqttLink::Start() {
  misc_.start();
  Attempt();
}

void MqttLink::Attempt() {
  if (stopping_) return;
  // Pending connects are negative, so only a positive `rc` below counts as failure.
  static_assert(MOSQ_ERR_CONN_PENDING < 0, "a pending connect is no failure");
  // `session_up_` is set before connecting so that Lost, called on a failure, does not return
  // early.
  session_up_ = true;
  connected_ = false;
  connect_deadline_ = QDeadlineTimer(kConnectTimeoutMs);
  // The first call uses host and port; later ones reuse what libmosquitto kept.
  const int rc = first_attempt_done_ ? mosquitto_reconnect_async(mosq_)
                                     : mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port,
                                                               options_.keepalive_s);
  first_attempt_done_ = true;
  if (rc > 0) {
    Lost(QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc)));
    return;
  }
  WatchSocket();
}

void MqttLink::WatchSocket() {
  const int fd = mosquitto_socket(mosq_);
  // The socket changes with each reconnect, so the notifiers are rebuilt only when the descriptor
  // differs. A -1 descriptor leaves none.
  if (fd != watched_fd_) {
    DropNotifiers();
    if (fd >= 0) {
      read_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      write_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      connect(read_.get(), &QSocketNotifier::activated, this, &MqttLink::ReadReady);
      connect(write_.get(), &QSocketNotifier::activated, this, &MqttLink::WriteReady);
      watched_fd_ = fd;
    }
  }
  // Write readiness would fire constantly on an idle socket, so the write notifier follows
  // libmosquitto's wish to write.
  if (write_) write_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttLink::DropNotifiers() {
  // May run inside a notifier's own signal: switch both off now, delete them later.
  for (auto* n : {&read_, &write_})
    if (*n) {
      (*n)->setEnabled(false);
      (*n)->disconnect(this);
      // release() gives up ownership before deleteLater, so the unique_ptr never deletes an object
      // whose signal may still be on the stack.
      n->release()->deleteLater();
    }
  watched_fd_ = -1;
}

void MqttLink::ReadReady() {
  // A read may fire callbacks that call Lost, which is why WatchSocket runs afterwards on whatever
  // socket remains.
  Check(mosquitto_loop_read(mosq_, 1), "read");
  WatchSocket();
}

void MqttLink::WriteReady() {
  Check(mosquitto_loop_write(mosq_, 1), "write");
  WatchSocket();
}

void MqttLink::Misc() {
  if (!session_up_) return;
  // Example: a connect started at time t with no CONNACK gives up on the first tick after t + 10
  // s.
  if (!connected_ && connect_deadline_.hasExpired()) {
    Lost("no answer to the connect within 10 s");
    return;
  }
  Check(mosquitto_loop_misc(mosq_), "keep-alive");
  WatchSocket();
}

void MqttLink::Check(int rc, const char* what) {
  // After Lost has run, later loop errors on the dead session are ignored.
  if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_CONN_PENDING || !session_up_) return;
  Lost(QStringLiteral("%1 failed: %2").arg(what, rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc)));
}

void MqttLink::Lost(const QString& why) {
  // A loss already being handled is not handled twice, so one failure yields one retry and one
  // Disconnected.
  if (!session_up_) return;
  session_up_ = false;
  const bool was_connected = connected_;
  connected_ = false;
  // libmosquitto may still hold the socket (a connect that never finished).
  if (mosquitto_socket(mosq_) >= 0) mosquitto_disconnect(mosq_);
  DropNotifiers();
  // Disconnected is only emitted after a Connected, so listeners see them in pairs.
  if (was_connected) emit Disconnected();
  if (stopping_) return;
  const auto delay = backoff_.Next();
  // Failed() decides when the warning is logged, so repeated failures during one outage need not
  // each print a line.
  if (outage_.Failed())
    qCWarning(lcMqtt).noquote() << QStringLiteral("broker %1:%2 %3: %4; retrying with growing delays (at most 30 s)")
                                       .arg(QString::fromStdString(options_.host))
                                       .arg(options_.port)
                                       .arg(was_connected ? "lost" : "unreachable", why);
  // The retry runs Attempt from the single-shot timer, outside the current callback.
  retry_.start(static_cast<int>(delay.count()));
}

void MqttLink::OnConnect(mosquitto*, void* self, int rc) {
  auto* link = static_cast<MqttLink*>(self);
  if (rc != 0) {
    // A refused CONNACK goes through Lost and is retried like an unreachable broker.
    link->Lost(QStringLiteral("connection refused: %1").arg(mosquitto_connack_string(rc)));
    return;
  }
  link->connected_ = true;
  // Backoff restarts from its shortest delay only after a successful connect.
  link->backoff_.Reset();
  // A non-zero count means this connect ends an outage, so a recovery line replaces the plain
  // connected line.
  if (const int attempts = link->outage_.Recovered())
    qCInfo(lcMqtt).noquote() << QStringLiteral("broker reachable again after %1 failed attempt(s)").arg(attempts);
  else
    qCInfo(lcMqtt).noquote() << QStringLiteral("connected to broker %1:%2")
                                    .arg(QString::fromStdString(link->options_.host))
                                    .arg(link->options_.port);
  emit link->Connected();
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc) {
  auto* link = static_cast<MqttLink*>(self);
  if (link->stopping_) {
    // During Stop the disconnect is expected, so no Lost and no retry.
    link->session_up_ = link->connected_ = false;
    return;
  }
  link->Lost(rc == 0 ? QStringLiteral("closed") : QString::fromUtf8(mosquitto_strerror(rc)));
}

void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* link = static_cast<MqttLink*>(self);
  emit link->MessageReceived(QString::fromUtf8(message->topic),
                             QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

void MqttLink::Publish(const std::string& topic, const std::string& payload, bool retain) {
  // Nothing is queued while offline; the header notes that callers republish on Connected.
  if (!connected_) return;
  const int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
  if (rc != MOSQ_ERR_SUCCESS) qCWarning(lcMqtt) << "publish to" << topic.c_str() << "failed:" << mosquitto_strerror(rc);
  // Publishing queues bytes, so the write notifier may need switching on.
  WatchSocket();
}

void MqttLink::Subscribe(const std::string& filter) {
  if (!connected_) return;
  const int rc = mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1);
  if (rc != MOSQ_ERR_SUCCESS) qCWarning(lcMqtt) << "subscribe to" << filter.c_str() << "failed:" << mosquitto_strerror(rc);
  WatchSocket();
}

void MqttLink::Stop(int timeout_ms) {
  stopping_ = true;
  retry_.stop();
  misc_.stop();
  // The notifiers are dropped because the loop below drives the socket itself.
  DropNotifiers();
  if (connected_) {
    mosquitto_disconnect(mosq_);
    // The DISCONNECT goes out after everything queued before it; libmosquitto closes the
    // socket once it is written.
    for (QDeadlineTimer deadline(timeout_ms); mosquitto_socket(mosq_) >= 0 && !deadline.hasExpired();) {
      // Reading is polled too, so the broker closing its side ends the loop early through
      // loop_read.
      pollfd p{mosquitto_socket(mosq_), static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0};
      // At least 1 ms is passed, because a zero timeout would make poll return at once and spin
      // until the deadline.
      if (::poll(&p, 1, static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))) < 0) break;
      if (p.revents & POLLOUT) mosquitto_loop_write(mosq_, 1);
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) mosquitto_loop_read(mosq_, 1);
    }
  }
  // The link ends marked down whether the socket closed or the deadline passed.
  session_up_ = connected_ = false;
}

}  // namespace kontavo::bridge
