/*
 * ControllerLink drives a ControllerSession over a QTcpSocket. Socket events and timer expiries
 * are handed to the session, and each Step it returns goes through Apply, which writes any
 * message, arms the guard and answer timers, acts on the session's event and emits StateReceived.
 * Every failure ends in CloseAndRetry, which resets socket, timers and session, emits Offline and
 * arms retry_; retry_ then calls Attempt to reconnect. Backoff stretches the delays, and Outage
 * keeps logging to one line at an outage's start and one at its end.
 */
#include "bridge/controller_link.h"

// Defines the category declared in the header; Bridge logs under it too.
Q_LOGGING_CATEGORY(lcBridge, "kontavo.bridge")

namespace kontavo::bridge {

ControllerLink::ControllerLink(std::string host, int port, std::string password, int poll_ms, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port), poll_ms_(poll_ms), session_(std::move(password)) {
  // poll_ is the only repeating timer; the other three fire once per start.
  poll_.setInterval(poll_ms_);
  guard_.setSingleShot(true);
  guard_.setInterval(kGuardMs);
  answer_.setSingleShot(true);
  retry_.setSingleShot(true);
  poll_.setTimerType(Qt::PreciseTimer);
  guard_.setTimerType(Qt::PreciseTimer);

  connect(&poll_, &QTimer::timeout, this, [this] { Apply(session_.PollDue()); });
  connect(&guard_, &QTimer::timeout, this, [this] { Apply(session_.GuardOver()); });
  connect(&answer_, &QTimer::timeout, this, [this] {
    Failed(session_.stage() == ControllerSession::Stage::kLoggedIn ? "no answer to a state request"
                                                                   : "no greeting or login answer");
  });
  connect(&retry_, &QTimer::timeout, this, &ControllerLink::Attempt);

  connect(&socket_, &QTcpSocket::connected, this, [this] {
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Apply(session_.Connected());
  });
  connect(&socket_, &QTcpSocket::readyRead, this, [this] {
    // Whatever one read event offers is one message.
    const QByteArray message = socket_.readAll();
    if (!message.isEmpty()) Apply(session_.Received(std::string_view(message.constData(), message.size())));
  });
  connect(&socket_, &QTcpSocket::disconnected, this, [this] {
    if (!closing_) Failed("the controller closed the connection");
  });
  connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    // A remote close is left to disconnected(), so one close is reported only once.
    if (closing_ || error == QAbstractSocket::RemoteHostClosedError) return;  // disconnected() follows
    Failed(socket_.errorString());
  });
}

QString ControllerLink::Peer() const { return QStringLiteral("%1:%2").arg(QString::fromStdString(host_)).arg(port_); }

void ControllerLink::Start() { Attempt(); }

void ControllerLink::Attempt() {
  if (stopping_) return;
  had_state_ = false;
  // Started before connecting, so a connect that hangs, or a server that never greets, ends in the
  // answer timeout after 10 s.
  answer_.start(kLoginTimeoutMs);
  socket_.connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_));
}

void ControllerLink::Apply(const ControllerSession::Step& step) {
  using Event = ControllerSession::Event;
  if (step.send) {
    socket_.write(step.send->data(), static_cast<qint64>(step.send->size()));
    socket_.flush();  // one message, one send
    if (step.relay_byte) guard_.start();
  }
  // The answer timeout restarts only when this step sent something the session awaits. While the
  // session waits and nothing is sent, the running deadline is kept, and the timer stops once
  // nothing is awaited.
  if (session_.AwaitingAnswer()) {
    if (step.send) answer_.start(session_.stage() == ControllerSession::Stage::kLoggedIn ? kAnswerTimeoutMs : kLoginTimeoutMs);
  } else {
    answer_.stop();
  }
  switch (step.event) {
    case Event::kNone:
      break;
    case Event::kLoggedIn:
      backoff_.Reset();
      refusals_ = 0;
      if (const int attempts = outage_.Recovered())
        qCInfo(lcBridge).noquote() << "logged in to the controller at" << Peer() << "again after" << attempts
                                   << "failed attempt(s)";
      else
        qCInfo(lcBridge).noquote() << "logged in to the controller at" << Peer();
      poll_.start();
      break;
    case Event::kRefused:
      ++refusals_;
      if (refusals_ == 1) {
        // A server that is just being stopped answers a login "nolegal" too, and stops listening
        // a second later: asking once more tells that apart from a wrong password.
        qCInfo(lcBridge).noquote() << "the controller at" << Peer() << "refused the login; asking once more in"
                                   << kRecheckRefusalMs / 1000 << "s";
        CloseAndRetry(kRecheckRefusalMs);
      } else {
        // From the third refusal on nothing more is logged; refusals_ is reset only by a
        // successful login.
        if (refusals_ == 2)
          qCWarning(lcBridge).noquote() << "wrong password: the controller at" << Peer()
                                        << "answers the login \"nolegal\"; trying again every"
                                        << kRefusedRetryMs / 1000 << "s";
        outage_.Failed();
        CloseAndRetry(kRefusedRetryMs);
      }
      return;
    case Event::kStopped:
      qCInfo(lcBridge).noquote() << "the controller at" << Peer()
                                 << "ended remote access (its \"Remote\" switch was cleared); trying again later";
      outage_.Failed();
      // With the default Backoff the delays run 1, 2, 4, 8 and 16 s, then 30 s for each further
      // retry until a login resets them.
      CloseAndRetry(static_cast<int>(backoff_.Next().count()));
      return;
    case Event::kOutOfStep:
      qCWarning(lcBridge).noquote() << "the controller's answer is no state; reconnecting";
      outage_.Failed();
      CloseAndRetry(static_cast<int>(backoff_.Next().count()));
      return;
    case Event::kUnexpected:
      qCInfo(lcBridge).noquote() << "ignored an unexpected message from the controller";
      break;
    case Event::kDropped:
      qCInfo(lcBridge).noquote() << "relay command dropped: the controller is not connected";
      break;
  }
  // The refused, stopped and out-of-step cases return above, so they never emit a state.
  if (step.state) {
    had_state_ = true;
    emit StateReceived(*step.state);
  }
}

void ControllerLink::Failed(const QString& why) {
  // A second failure from the same close, while the retry is pending, or any failure after Stop is
  // ignored.
  if (retry_.isActive() || stopping_) return;
  if (outage_.Failed())
    qCWarning(lcBridge).noquote() << "controller at" << Peer() << "unreachable:" << why
                                  << "- retrying with growing delays (at most 30 s)";
  CloseAndRetry(static_cast<int>(backoff_.Next().count()));
}

void ControllerLink::CloseAndRetry(int delay_ms) {
  poll_.stop();
  guard_.stop();
  answer_.stop();
  // closing_ spans the abort, so disconnected and error signals emitted during it do not reach
  // Failed.
  closing_ = true;
  socket_.abort();
  closing_ = false;
  session_.Closed();
  had_state_ = false;
  // Offline is emitted on every close, even when already offline; Bridge ignores the repeats.
  emit Offline();
  if (!stopping_) retry_.start(delay_ms);
}

void ControllerLink::Command(int relay, RelayCommand command) { Apply(session_.Command(relay, command)); }

void ControllerLink::Stop() {
  stopping_ = true;
  retry_.stop();
  poll_.stop();
  guard_.stop();
  answer_.stop();
  closing_ = true;
  // A connected socket gets up to 1 s to close gracefully before the abort. closing_ and stopping_
  // stay set afterwards, so nothing reconnects, and Stop emits no Offline.
  if (socket_.state() == QAbstractSocket::ConnectedState) {
    socket_.disconnectFromHost();
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.waitForDisconnected(1000);
  }
  socket_.abort();
  session_.Closed();
}

}  // namespace kontavo::bridge
