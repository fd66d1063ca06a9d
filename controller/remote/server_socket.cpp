/*
 * A Qt server that owns each accepted QTcpSocket through a Connection record, found by id or by
 * socket, and runs password checks off the event loop. Socket signals are bound to a connection
 * id, so a signal arriving after Drop finds nothing and does nothing. Messages flow from Readable
 * through Pump to clientRead, whose handler calls ReceiveText and may call VerifyLogin. A login
 * then waits for its LoginThrottle slot, passes through deferred_ into the VerificationPool, and
 * returns as a queued Deliver that answers and pumps the messages held meanwhile. inFlight_ counts
 * each login from VerifyLogin until Deliver, or until its connection is found gone.
 */
#include "controller/remote/server_socket.h"

#include <sodium.h>

#include <QTcpSocket>
#include <chrono>

#include "protocol/messages.h"

Q_LOGGING_CATEGORY(lcRemote, "kontavo.remote")

using namespace kontavo;

TServerSocket::TServerSocket(const RemotePassword& password, QObject* parent)
    : QTcpServer(parent), password_(password) {
  setObjectName("ServerSocket1");
  // A burst of connections waits in the kernel until the loop accepts it; a short queue
  // would drop the handshakes beyond it, and a client waiting for "connect" never learns.
  setListenBacklogSize(kListenBacklog);
  acceptRetry_.setSingleShot(true);
  acceptRetry_.setInterval(kAcceptRetryMs);
  connect(&acceptRetry_, &QTimer::timeout, this, [this] {
    // Resumes only if the server was not closed meanwhile.
    if (isListening()) resumeAccepting();
  });
  connect(this, &QTcpServer::newConnection, this, &TServerSocket::AcceptConnections);
  connect(this, &QTcpServer::acceptError, this, &TServerSocket::AcceptFailed);
  // The pool reports from its worker threads; the queued invokeMethod runs Deliver on this
  // object's thread, where all other members are used.
  pool_ = std::make_unique<VerificationPool>([this](Verdict verdict) {
    QMetaObject::invokeMethod(this, [this, verdict = std::move(verdict)] { Deliver(verdict); }, Qt::QueuedConnection);
  });
}

TServerSocket::~TServerSocket() {
  pool_.reset();  // no worker posts to this object any more
  // Deferred candidates hold plain passwords, so they are wiped before the deque frees them.
  for (VerificationJob& job : deferred_) sodium_memzero(job.candidate.data(), job.candidate.size());
  CloseServer();
}

bool TServerSocket::Open(std::uint16_t port) {
  // A second Open with the same port succeeds without listening again; a port of 0 matches only if
  // 0 was asked at the start.
  if (isListening()) return port == askedPort_;
  if (!listen(QHostAddress::AnyIPv4, port)) {
    qCWarning(lcRemote).noquote() << QStringLiteral("server failed to start on port %1: %2").arg(port).arg(errorString());
    close();
    return false;
  }
  askedPort_ = port;
  qCInfo(lcRemote).noquote() << QStringLiteral("server started on port %1").arg(serverPort());
  return true;
}

void TServerSocket::CloseServer() {
  const bool wasListening = isListening();
  close();
  acceptRetry_.stop();
  acceptPaused_ = false;
  // disconnect(this) comes before abort, so the abort reaches neither Closed nor Failed and no
  // handler runs. deleteLater defers the deletion to the event loop.
  for (auto& [id, c] : byId_) {
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
  }
  byId_.clear();
  bySocket_.clear();
  // None of the dropped connections reports its close, so the count is reset here.
  connections_ = 0;
  askedPort_ = 0;
  if (wasListening) qCInfo(lcRemote) << "server stopped";
}

std::uint16_t TServerSocket::ListeningPort() const { return isListening() ? serverPort() : 0; }

TServerSocket::Connection* TServerSocket::Find(QTcpSocket* socket) {
  auto it = bySocket_.find(socket);
  return it == bySocket_.end() ? nullptr : Find(it->second);
}

TServerSocket::Connection* TServerSocket::Find(std::uint64_t id) {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.get();
}

RemoteSession* TServerSocket::Session(QTcpSocket* socket) {
  Connection* c = Find(socket);
  return c ? &c->session : nullptr;
}

QString TServerSocket::PeerText(QTcpSocket* socket) const {
  return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

void TServerSocket::AcceptConnections() {
  while (QTcpSocket* socket = nextPendingConnection()) {
    // A successful accept ends a paused run, so the next failure is logged again.
    if (acceptPaused_) {
      acceptPaused_ = false;
      qCInfo(lcRemote) << "accepting resumed";
    }
    auto c = std::make_unique<Connection>();
    c->id = nextId_++;
    c->socket = socket;
    c->peer = PeerText(socket);
    // Caps what Qt buffers for the socket, so one readAll yields at most kMaxMessageBytes and the
    // rest stays in the kernel.
    socket->setReadBufferSize(kMaxMessageBytes);
    const std::uint64_t id = c->id;
    // The lambdas capture the id, not the Connection, because the record may be erased while the
    // socket can still emit.
    connect(socket, &QTcpSocket::readyRead, this, [this, id] {
      if (Connection* c = Find(id)) Readable(*c);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { Pump(id); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { Closed(id); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
      // A peer's orderly close (and a reset, which Qt reports the same way) is a close.
      if (error != QAbstractSocket::RemoteHostClosedError) Failed(id, error);
    });
    qCInfo(lcRemote).noquote() << QStringLiteral("client %1 connected").arg(c->peer);
    bySocket_[socket] = id;
    byId_[id] = std::move(c);
    emit clientConnect(socket);
  }
}

void TServerSocket::AcceptFailed(QAbstractSocket::SocketError error) {
  // QTcpServer has paused accepting already; the pending connection stays in the kernel's
  // queue until a descriptor is free again.
  if (!acceptPaused_)
    qCWarning(lcRemote).noquote() << QStringLiteral("accepting paused, retried every %1 ms: %2 (%3)")
                                         .arg(kAcceptRetryMs)
                                         .arg(errorString())
                                         .arg(int(error));
  // A single-shot timer resumes accepting; if descriptors are still short, the next failure lands
  // here again.
  acceptPaused_ = true;
  pauseAccepting();
  acceptRetry_.start();
}

bool TServerSocket::Blocked(const Connection& c) const {
  // A connection is held back while its verdict is outstanding, or while more than kMaxUnsentBytes
  // of answers are unread. bytesWritten pumps it again as that backlog drains.
  return c.awaitingVerdict || c.socket->bytesToWrite() > kMaxUnsentBytes;
}

void TServerSocket::Readable(Connection& c) {
  if (!Blocked(c)) {
    Pump(c.id);
    return;
  }
  // Kept as messages of their own, so that merging is no worse than without the wait.
  if (c.waiting.size() < kMaxWaitingMessages) c.waiting.push_back(c.socket->readAll());
}

// Waiting messages go first, in arrival order, because ReceiveText takes from waiting before the
// socket. Find is repeated after each emit because the handler may close the connection. Blocked
// is checked each round, so a login among the waiting messages stops the drain. Once waiting is
// empty, at most one message is read from the socket.
void TServerSocket::Pump(std::uint64_t id) {
  for (;;) {
    Connection* c = Find(id);
    if (!c || Blocked(*c)) return;
    if (c->waiting.empty() && c->socket->bytesAvailable() == 0) return;
    const bool fromSocket = c->waiting.empty();
    // taken is reset before the emit, so it tells whether this handler called ReceiveText.
    c->taken = false;
    emit clientRead(c->socket);
    c = Find(id);
    if (!c) return;
    if (!c->taken) ReceiveText(c->socket);  // a message no handler took is dropped
    if (fromSocket) return;                 // one receive event, one message
  }
}

QByteArray TServerSocket::ReceiveText(QTcpSocket* socket) {
  Connection* c = Find(socket);
  // A socket missing from the table still has its bytes read out.
  if (!c) return socket->readAll();
  c->taken = true;
  if (c->waiting.empty()) return socket->readAll();
  QByteArray message = std::move(c->waiting.front());
  c->waiting.pop_front();
  return message;
}

void TServerSocket::SendText(QTcpSocket* socket, std::string_view text) {
  socket->write(text.data(), static_cast<qint64>(text.size()));
}

void TServerSocket::VerifyLogin(QTcpSocket* socket, std::string candidate) {
  Connection* c = Find(socket);
  if (!c) {
    sodium_memzero(candidate.data(), candidate.size());
    return;
  }
  // Set before the throttle wait, so further messages go to waiting and the answers keep message
  // order.
  c->awaitingVerdict = true;
  ++inFlight_;
  const auto now = LoginThrottle::Clock::now();
  const auto slot = throttle_.Reserve(socket->peerAddress().toString().toStdString(), now);
  // ceil rounds a wait of 0.3 ms up to 1 ms, so the timer never fires before the reserved slot.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(slot - now);
  // Never started from inside the handler: a busy refusal then arrives as an event as well.
  QTimer::singleShot(std::max<qint64>(0, wait.count()), this,
                     [this, id = c->id, candidate = std::move(candidate)]() mutable { StartCheck(id, std::move(candidate)); });
}

void TServerSocket::StartCheck(std::uint64_t id, std::string candidate) {
  Connection* c = Find(id);
  // A connection closed during the throttle wait ends its login here: the count is released and
  // the plain candidate wiped.
  if (!c) {
    --inFlight_;
    sodium_memzero(candidate.data(), candidate.size());
    return;
  }
  deferred_.push_back({id, c->socket->peerAddress().toString().toStdString(), password_, std::move(candidate)});
  FeedPool();
}

void TServerSocket::FeedPool() {
  // Jobs are submitted in order. When Submit returns false the front job stays queued and the loop
  // stops until the next Deliver calls it again. A job whose connection is gone is discarded with
  // its candidate wiped.
  while (!deferred_.empty()) {
    VerificationJob& job = deferred_.front();
    if (!Find(job.connection)) {
      --inFlight_;
      sodium_memzero(job.candidate.data(), job.candidate.size());
    } else if (!pool_->Submit(std::move(job))) {
      return;
    }
    deferred_.pop_front();
  }
}

void TServerSocket::Deliver(const Verdict& verdict) {
  // Each verdict frees room in the pool, so deferred jobs are fed first. The throttle records the
  // verdict even when the connection has already closed.
  --inFlight_;
  FeedPool();
  throttle_.Record(verdict.address, verdict.passwordMatches, LoginThrottle::Clock::now());
  Connection* c = Find(verdict.connection);
  if (!c) return;
  const std::string answer = FinishLogin(c->session, verdict.passwordMatches);
  if (verdict.passwordMatches)
    qCInfo(lcRemote).noquote() << QStringLiteral("client %1 logged in").arg(c->peer);
  else
    qCInfo(lcRemote).noquote() << QStringLiteral("client %1 login refused").arg(c->peer);
  SendText(c->socket, answer);
  // The connection is unblocked only after its answer is written; Pump then handles the messages
  // that waited.
  c->awaitingVerdict = false;
  Pump(verdict.connection);
}

void TServerSocket::Closed(std::uint64_t id) {
  Connection* c = Find(id);
  if (!c) return;
  qCInfo(lcRemote).noquote() << QStringLiteral("client %1 closed").arg(c->peer);
  emit clientDisconnect(c->socket);
  // The handler may already have dropped the connection, so it is looked up again.
  if ((c = Find(id))) Drop(*c);
}

void TServerSocket::Failed(std::uint64_t id, QAbstractSocket::SocketError error) {
  Connection* c = Find(id);
  if (!c) return;
  qCWarning(lcRemote).noquote() << QStringLiteral("client %1 error %2: %3").arg(c->peer).arg(int(error)).arg(c->socket->errorString());
  emit clientError(c->socket, int(error));
  // Closed follows every error, so clientError is always followed by clientDisconnect.
  Closed(id);
}

void TServerSocket::Drop(Connection& c) {
  QTcpSocket* socket = c.socket;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  bySocket_.erase(socket);
  // Erasing from byId_ frees the Connection through its unique_ptr, so c must not be used
  // afterwards.
  byId_.erase(c.id);
}
