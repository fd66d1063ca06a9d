#pragma once
// ServerSocket1: the controller's TCP server on all local IPv4 addresses. It accepts
// connections, keeps a RemoteSession for each, and turns socket events into the window's
// handlers (clientConnect, clientRead, clientDisconnect, clientError), one message per
// receive event. Password checks run on a small worker pool; a connection's next messages
// wait until its verdict is answered, so its answers keep the order of its messages.

#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "controller/persistence/password.h"
#include "controller/remote/remote_server_logic.h"
#include "controller/remote/verification_pool.h"


Q_DECLARE_LOGGING_CATEGORY(lcRemote)

class TServerSocket : public QTcpServer {
  Q_OBJECT
 public:
  // Bounds on what one peer can make the server hold. A receive event takes at most
  // kMaxMessageBytes (longer runs of bytes arrive as several messages); while a connection
  // waits for its verdict at most kMaxWaitingMessages messages are taken from it, the rest
  // waits in the kernel, which then slows the peer down. A peer that does not read its
  // answers is not read from while kMaxUnsentBytes of them are unsent.
  static constexpr qint64 kMaxMessageBytes = 4096;
  static constexpr std::size_t kMaxWaitingMessages = 16;
  static constexpr qint64 kMaxUnsentBytes = 16384;
  // Accepting pauses when the process has no file descriptor left, and tries again after this.
  static constexpr int kAcceptRetryMs = 250;
  static constexpr int kListenBacklog = 1024;

  // `password` is the program's RemotePassword; it is read at every login.
  TServerSocket(const kontavo::RemotePassword& password, QObject* parent);
  ~TServerSocket() override;

  // Listens on all local IPv4 addresses at `port` (0: a port of the system's choice). Already
  // listening: true when `port` is the port asked for at the start, false otherwise.
  bool Open(std::uint16_t port);
  // Closes the listening socket and every connection. No handler runs for those connections.
  void CloseServer();
  // The port listened on (the system's choice for 0), 0 while closed.
  std::uint16_t ListeningPort() const;
  int Connections() const { return connections_; }
  int& ConnectionCount() { return connections_; }

  kontavo::RemoteSession* Session(QTcpSocket* socket);
  // The message to handle now: every byte of the receive event that announced it.
  QByteArray ReceiveText(QTcpSocket* socket);
  // One message, whole, with one write.
  void SendText(QTcpSocket* socket, std::string_view text);
  // Completes a "Pass:" message: checks `candidate` off this thread and answers "legal" or
  // "nolegal"; until then the connection's further messages wait.
  void VerifyLogin(QTcpSocket* socket, std::string candidate);
  // "address:port" of the peer, for the log.
  QString PeerText(QTcpSocket* socket) const;

  // Logins checked now or waiting for a worker; tests use it to wait for the pool.
  int LoginsInProgress() const { return inFlight_; }

 signals:
  void clientConnect(QTcpSocket* socket);
  void clientRead(QTcpSocket* socket);
  void clientDisconnect(QTcpSocket* socket);
  // A connection failed with an error other than the peer's close; `code` is Qt's
  // QAbstractSocket::SocketError. The connection closes right after (clientDisconnect).
  void clientError(QTcpSocket* socket, int code);

 private:
  struct Connection {
    std::uint64_t id = 0;
    QTcpSocket* socket = nullptr;
    kontavo::RemoteSession session;
    QString peer;
    bool awaitingVerdict = false;
    bool taken = false;  // the handler took the current message
    std::deque<QByteArray> waiting;
  };

  void AcceptConnections();
  void AcceptFailed(QAbstractSocket::SocketError error);
  void Readable(Connection& c);
  void Pump(std::uint64_t id);
  void Closed(std::uint64_t id);
  void Failed(std::uint64_t id, QAbstractSocket::SocketError error);
  void Drop(Connection& c);
  void StartCheck(std::uint64_t id, std::string candidate);
  void FeedPool();
  void Deliver(const kontavo::Verdict& verdict);
  Connection* Find(QTcpSocket* socket);
  Connection* Find(std::uint64_t id);
  bool Blocked(const Connection& c) const;

  const kontavo::RemotePassword& password_;
  std::uint16_t askedPort_ = 0;
  int connections_ = 0;
  int inFlight_ = 0;
  std::uint64_t nextId_ = 1;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> byId_;
  std::unordered_map<QTcpSocket*, std::uint64_t> bySocket_;
  kontavo::LoginThrottle throttle_;
  // Logins waiting for room in the pool's queue, at most one per connection.
  std::deque<kontavo::VerificationJob> deferred_;
  QTimer acceptRetry_;
  bool acceptPaused_ = false;  // logged once per run of failed accepts
  std::unique_ptr<kontavo::VerificationPool> pool_;
};
