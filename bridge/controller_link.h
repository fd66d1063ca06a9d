#pragma once
// The connection to the controller's remote server: a QTcpSocket on this thread around a
// ControllerSession, with the poll, guard, answer and retry timers.

#include <QLoggingCategory>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <string>

#include "bridge/backoff.h"
#include "bridge/controller_session.h"

Q_DECLARE_LOGGING_CATEGORY(lcBridge)

namespace kontavo::bridge {

class ControllerLink : public QObject {
  Q_OBJECT
 public:
  // Quiet time after a relay byte, which gets no answer, so that the next message cannot
  // reach the server in the same read.
  static constexpr int kGuardMs = 50;
  static constexpr int kLoginTimeoutMs = 10000;  // the server spaces repeated logins up to 4 s
  static constexpr int kAnswerTimeoutMs = 5000;
  static constexpr int kRefusedRetryMs = 60000;  // a wrong password is retried only slowly
  static constexpr int kRecheckRefusalMs = 2000;

  ControllerLink(std::string host, int port, std::string password, int poll_ms, QObject* parent = nullptr);

  void Start();
  void Stop();
  void Command(int relay, RelayCommand command);
  bool IsLoggedIn() const { return session_.stage() == ControllerSession::Stage::kLoggedIn; }

 signals:
  void StateReceived(quint8 state);
  void Offline();  // logged out: lost, refused, stopped or closed

 private:
  void Attempt();
  void Apply(const ControllerSession::Step& step);
  void Failed(const QString& why);
  void CloseAndRetry(int delay_ms);
  QString Peer() const;

  std::string host_;
  int port_;
  int poll_ms_;
  QTcpSocket socket_;
  ControllerSession session_;
  QTimer poll_, guard_, answer_, retry_;
  Backoff backoff_;
  Outage outage_;
  int refusals_ = 0;
  bool closing_ = false;
  bool stopping_ = false;
  bool had_state_ = false;
};

}  // namespace kontavo::bridge
