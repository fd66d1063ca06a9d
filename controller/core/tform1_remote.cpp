/*
 * The remote-control server side of the main window. The check box opens the listening server or
 * asks for it to stop, and the socket callbacks feed client connects, messages, disconnects and
 * errors into the shared state. Each message is judged by CheckRemoteMessage together with the
 * client's session and the stop and status state. Any answer is sent back, and a pending login is
 * handed to the server to verify. A stop may be deferred while clients are connected; the
 * one-second tick later calls ReleaseRemoteServer once ServerStopDue says so.
 */
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTcpSocket>

#include "controller/core/tform1.h"
#include "controller/core/tform1_runtime.h"
#include "controller/remote/server_socket.h"
#include "controller/remote/tform3.h"
#include "protocol/messages.h"

using namespace kontavo;

namespace {

// Lime while at least one client is connected, red otherwise; the palette is only set again when
// the colour actually changes.
void PaintLabel58(QLabel* label, int connections) {
  const QColor color = connections > 0 ? ui::kLime : ui::kRed;
  QPalette p = label->palette();
  if (p.color(QPalette::Window) == color) return;
  p.setColor(QPalette::Window, color);
  label->setPalette(p);
}

// The port listened on, where the user can see it.
void ShowRemotePort(TForm1& form) {
  // A port of 0 gives an empty tooltip, which clears the one shown before.
  const std::uint16_t port = form.ServerSocket1->ListeningPort();
  const QString tip = port ? QStringLiteral("Port %1").arg(port) : QString();
  form.CheckBox7->setToolTip(tip);
  form.Label58->setToolTip(tip);
}

}  // namespace

void TForm1::CheckBox7Click() {
  if (CheckBox7->isChecked()) {
    CancelStop(state_.stop);
    // If the open fails, the server is closed again and the label is painted red.
    if (!ServerSocket1->Open(RemotePortNumber(runtime_->RemotePort))) {
      ServerSocket1->CloseServer();
      PaintLabel58(Label58, 0);
      CheckBox7->setChecked(false);  // runs the stop path
    }
  } else if (RequestStop(state_.stop, ServerSocket1->Connections()) == StopDecision::CloseNow) {
    ServerSocket1->CloseServer();
  }
  // Runs after every branch, so the tooltip always matches the port just opened or closed.
  ShowRemotePort(*this);
}

void TForm1::ServerSocket1ClientConnect(QTcpSocket* socket) {
  ClientConnected(ServerSocket1->ConnectionCount());
  PaintLabel58(Label58, ServerSocket1->Connections());
  // Each new client gets the connect message first, before it sends anything.
  ServerSocket1->SendText(socket, message::kConnect);
}

void TForm1::ServerSocket1ClientRead(QTcpSocket* socket) {
  // The text is taken off the socket before the session check, so a socket without a session still
  // has its input consumed.
  RemoteSession* session = ServerSocket1->Session(socket);
  const QByteArray message = ServerSocket1->ReceiveText(socket);
  if (!session) return;
  // The view points into message's bytes, which stay alive until this method returns.
  ReadAction action = CheckRemoteMessage(std::string_view(message.constData(), static_cast<std::size_t>(message.size())),
                                         *session, state_.stop, state_.status);
  if (action.answer) ServerSocket1->SendText(socket, *action.answer);
  // The candidate is moved out; the login result is decided by the server, not here.
  if (action.kind == ReadAction::Kind::LoginPending) ServerSocket1->VerifyLogin(socket, std::move(action.candidate));
  if (action.kind == ReadAction::Kind::LoginRefused)
    qCInfo(lcRemote).noquote() << QStringLiteral("client %1 login refused").arg(ServerSocket1->PeerText(socket));
  if (action.kind == ReadAction::Kind::StopRejected)
    qCInfo(lcRemote).noquote() << QStringLiteral("client %1 asked to leave: the server stops").arg(ServerSocket1->PeerText(socket));
}

void TForm1::ServerSocket1ClientDisconnect(QTcpSocket*) {
  // The disconnect goes through the stop state as well, since a deferred stop may be waiting on
  // the connection count.
  ClientClosed(state_.stop, ServerSocket1->ConnectionCount());
  PaintLabel58(Label58, ServerSocket1->Connections());
}

void TForm1::ServerSocket1ClientError(QTcpSocket*, int code) {
  // One box at a time: a peer resetting many connections must not stack boxes.
  if (SocketErrorBox) return;
  ShowErrorBox(QStringLiteral("Asynchroner Socket-Fehler %1").arg(code));
  // The box ShowErrorBox just made is taken as the last direct message-box child. It is remembered
  // only if visible, because an unattended close sends errors to standard error instead of a box.
  const QList<QMessageBox*> boxes = findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly);
  if (!boxes.isEmpty() && boxes.last()->isVisible()) SocketErrorBox = boxes.last();
}

// Form3 is refilled each time the main window becomes active.
void TForm1::FormActivate() { Form3->Refill(); }

bool TForm1::event(QEvent* event) {
  // Every event still reaches the base class; activation is only observed here.
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(event);
}

// Closes the server whatever the connection count, then paints the label red and clears or
// refreshes the port tooltip.
void TForm1::ReleaseRemoteServer() {
  ServerSocket1->CloseServer();
  PaintLabel58(Label58, 0);
  ShowRemotePort(*this);
}
