#pragma once
// A stand-in for the controller's server on 127.0.0.1: takes client connections and records
// every receive event of the newest one as one message, as the protocol reads them.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class FakeController : public QObject {
 public:
  FakeController() {
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++accepted_;
        peer_ = s;
        messages_.clear();
        taken_ = 0;
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
          const QByteArray m = s->readAll();
          if (s == peer_) messages_ << m;
        });
      }
    });
    server_.listen(QHostAddress::LocalHost);
  }

  quint16 Port() const { return server_.serverPort(); }
  int Accepted() const { return accepted_; }
  QTcpSocket* Peer() { return peer_; }
  const QList<QByteArray>& Messages() const { return messages_; }

  bool WaitForConnections(int count, int ms = 5000) {
    return QTest::qWaitFor([&] { return accepted_ >= count; }, ms);
  }
  void Send(const QByteArray& message) {
    peer_->write(message);
    peer_->flush();
  }
  // The next message not yet taken; empty when none came within the time.
  QByteArray Next(int ms = 5000) {
    if (!QTest::qWaitFor([&] { return taken_ < messages_.size(); }, ms)) return {};
    return messages_[taken_++];
  }
  // Drops the messages received so far.
  void Skip() { taken_ = messages_.size(); }
  // True once the client has closed its end of the newest connection.
  bool WaitForClose(int ms = 5000) {
    return QTest::qWaitFor([&] { return !peer_ || peer_->state() == QAbstractSocket::UnconnectedState; }, ms);
  }

 private:
  QTcpServer server_;
  QPointer<QTcpSocket> peer_;
  QList<QByteArray> messages_;
  int accepted_ = 0;
  qsizetype taken_ = 0;
};
