/*
 * Drives the main window of the remote client. Each readyRead is taken as one whole controller
 * message: "connect" opens the password dialog, whose confirmed signal sends the login only to the
 * connection it was asked for; "legal" starts the one-second timer that requests the state; any
 * other text is a status number kept in receivedStatus_ and painted onto the relay and input
 * fields. A T button flips one bit of that number and sends it back as decimal text. The address
 * list is read from remote.ini at creation and written back on close.
 */
#include "client/tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

#include "client/dialogs.h"
#include "client/remote_logic.h"
#include "protocol/messages.h"
#include "protocol/text_to_number.h"

Q_LOGGING_CATEGORY(lcClient, "kontavo.client")

using namespace kontavo;
using namespace kontavo::client;

namespace {

// Red and lime paint the eight fields; yellow, lime and fuchsia paint the status panel; blue is
// the background of the entry fields.
const QColor kRed{255, 0, 0};
const QColor kLime{0, 255, 0};
const QColor kYellow{255, 255, 0};
const QColor kFuchsia{255, 0, 255};
const QColor kBlue{0, 0, 255};

QFont BoldFont(int pixelSize = 0) {
  QFont f;
  f.setBold(true);
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  return f;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, const QFont& font) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::PlainText);
  l->setGeometry(geometry);
  l->setFont(font);
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry, const QFont& font) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(geometry);
  b->setFont(font);
  b->setAutoDefault(false);
  return b;
}

// Background filling is switched on as well, because without it a label would not paint its Window
// colour.
void Fill(QWidget* w, const QColor& colour) {
  // A poll that changes nothing repaints nothing.
  if (w->autoFillBackground() && w->palette().color(QPalette::Window) == colour) return;
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// A blue entry field with yellow text.
void BlueField(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, kBlue);
  p.setColor(QPalette::Text, kYellow);
  p.setColor(QPalette::Button, kBlue);
  p.setColor(QPalette::ButtonText, kYellow);
  w->setPalette(p);
}

// Copies with the explicit length, so zero bytes and bytes that are not UTF-8 stay as they are.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Each combo item keeps the raw bytes of its entry under this role, while its shown text is
// DisplayText of them; Addresses and the double-click read the bytes from here.
constexpr int kEntryBytesRole = Qt::UserRole;

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("Form1");
  setWindowTitle("Kontavo Remote 1.1");
  setFixedSize(195, 364);
  // Turns on background filling for the window itself, in the application's button colour.
  Fill(this, QApplication::palette().color(QPalette::Button));

  const QFont bold = BoldFont();
  const QFont large = BoldFont(18);

  Label11 = MakeLabel(this, "Label11", "Port : ", QRect(8, 10, 48, 18), bold);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(56, 8, 72, 22);
  // Five characters at most; whether the text is a number is still decided by StrictNumber when
  // connect is clicked.
  Edit1->setMaxLength(5);
  Edit1->setText(QString::number(message::kDefaultPort));
  Edit1->setFont(bold);
  BlueField(Edit1);
  Button9 = MakeButton(this, "Button9", "?", QRect(162, 8, 25, 22), bold);

  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(8, 36, 179, 24);
  ComboBox1->setEditable(true);
  // Only a double-click takes a typed address into the list.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  BlueField(ComboBox1);
  BlueField(ComboBox1->lineEdit());
  // Double-clicks go to the combo's line edit, so this filter routes them to eventFilter and from
  // there to ComboBox1DblClick.
  ComboBox1->lineEdit()->installEventFilter(this);

  Button2 = MakeButton(this, "Button2", "connect", QRect(8, 66, 86, 26), bold);
  Button3 = MakeButton(this, "Button3", "disconnect", QRect(100, 66, 87, 26), bold);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 98, 195, 26);
  Label1 = MakeLabel(Panel1, "Label1", "Status : ", QRect(8, 4, 64, 18), bold);
  Label2 = MakeLabel(Panel1, "Label2", "disconnected", QRect(72, 4, 115, 18), bold);

  QLabel** relayLabels[6] = {&Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
  QPushButton** toggles[6] = {&Button1, &Button4, &Button5, &Button6, &Button7, &Button8};
  const char* labelNames[6] = {"Label3", "Label4", "Label5", "Label6", "Label7", "Label8"};
  const char* buttonNames[6] = {"Button1", "Button4", "Button5", "Button6", "Button7", "Button8"};
  for (int i = 0; i < 6; ++i) {
    // Rows are 34 pixels apart: row 1 is at y 132 and row 6 at y 302.
    const int y = 132 + i * 34;
    *relayLabels[i] = MakeLabel(this, labelNames[i], QString("REL %1").arg(i + 1), QRect(8, y, 120, 28), large);
    (*relayLabels[i])->setAlignment(Qt::AlignCenter);
    *toggles[i] = MakeButton(this, buttonNames[i], "T", QRect(140, y, 47, 28), large);
    // Captured by value as 1..6, so each T button toggles the bit of its own row.
    const int relay = i + 1;
    connect(*toggles[i], &QPushButton::clicked, this, [this, relay] { ToggleClick(relay); });
  }
  Label9 = MakeLabel(this, "Label9", "K1", QRect(8, 334, 70, 26), large);
  Label10 = MakeLabel(this, "Label10", "K2", QRect(117, 334, 70, 26), large);
  for (QLabel* l : {Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10}) {
    l->setAlignment(Qt::AlignCenter);
    Fill(l, kRed);
  }
  // Starts with all eight fields red and the status panel fuchsia, matching a status of zero.
  SetStatus("disconnected", kFuchsia);

  ClientSocket1 = new QTcpSocket(this);
  ClientSocket1->setObjectName("ClientSocket1");
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // One-second interval, but the timer only starts when the controller answers "legal".
  Timer1->setInterval(1000);

  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(ClientSocket1, &QTcpSocket::connected, this, [this] {
    // Counts each established connection, so a password typed for an earlier connection is never
    // sent on a later one.
    ++connection_;
    // Small messages go out at once instead of waiting to be merged with the next one.
    ClientSocket1->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    qCInfo(lcClient) << "connected to" << ClientSocket1->peerName() << ClientSocket1->peerPort();
  });
  connect(ClientSocket1, &QTcpSocket::readyRead, this, &TForm1::ClientSocket1Read);
  connect(ClientSocket1, &QTcpSocket::errorOccurred, this, &TForm1::ClientSocket1Error);
  connect(ClientSocket1, &QTcpSocket::disconnected, this, &TForm1::ClientSocket1Disconnect);

  FormCreate();
}

TForm1::~TForm1() {
  // The socket closes while the window's children are deleted: no handler may run then.
  ClientSocket1->disconnect(this);
  Timer1->stop();
}

void TForm1::FormCreate() {
  Form2 = new TForm2(this);
  Form3 = new TForm3(this);
  Form4 = new TForm4(this);
  // The password is stored first, then sent for the connection that was current when the dialog
  // opened.
  connect(Form3, &TForm3::confirmed, this, [this](const QString& password) {
    loginPassword_ = password.toStdString();
    SendLogin(passwordFor_);
  });
  LoadAddresses();
}

void TForm1::LoadAddresses() {
  std::optional<AddressList> list = ReadAddressFile(kAddressFileName);
  // When remote.ini cannot be read, the error is reported and the designed list with its presets
  // is used instead.
  if (!list) {
    ShowErrorBox(QString("Datei %1 kann nicht geöffnet werden").arg(kAddressFileName));
    list = DesignedAddressList();
  }
  // Sorted before filling, so the combo's order is the one SortedInsertPosition expects later.
  SortAddresses(*list);
  ComboBox1->clear();
  for (const auto& entry : *list) ComboBox1->addItem(QString::fromStdString(DisplayText(entry)), Bytes(entry));
  // The empty entry sorts first, so with the designed list the field starts empty.
  if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
}

AddressList TForm1::Addresses() const {
  AddressList list;
  list.reserve(static_cast<std::size_t>(ComboBox1->count()));
  // Built from the stored bytes in combo order, not from the shown text.
  for (int i = 0; i < ComboBox1->count(); ++i) list.push_back(ComboBox1->itemData(i, kEntryBytesRole).toByteArray().toStdString());
  return list;
}

void TForm1::AddAddress(const std::string& bytes) {
  // The entry is not checked against existing ones: each double-click inserts one more item.
  const std::size_t at = SortedInsertPosition(Addresses(), bytes);
  const QString shown = ComboBox1->currentText();
  ComboBox1->insertItem(static_cast<int>(at), QString::fromStdString(DisplayText(bytes)), Bytes(bytes));
  // The edit text shown before the insert is put back, so the field keeps showing what was there.
  ComboBox1->setEditText(shown);
}

void TForm1::ComboBox1DblClick() {
  const QString text = ComboBox1->currentText();
  // An empty field adds nothing.
  if (text.isEmpty()) return;
  // An entry of the list keeps its bytes, also when they are not UTF-8.
  const int known = ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Text that matches no shown entry is taken as UTF-8 bytes.
  AddAddress(known >= 0 ? ComboBox1->itemData(known, kEntryBytesRole).toByteArray().toStdString() : text.toStdString());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The event is always passed on; the filter never swallows the double-click.
  if (watched == ComboBox1->lineEdit() && event->type() == QEvent::MouseButtonDblClick) ComboBox1DblClick();
  return QWidget::eventFilter(watched, event);
}

void TForm1::SetStatus(const QString& text, const QColor& colour) {
  Label2->setText(text);
  // The panel and both of its labels get the same colour.
  for (QWidget* w : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2)}) Fill(w, colour);
}

void TForm1::PaintFields() {
  const FieldColours colours = ColoursForStatus(receivedStatus_);
  QLabel* relays[6] = {Label3, Label4, Label5, Label6, Label7, Label8};
  const auto colour = [](FieldColour c) { return c == FieldColour::Lime ? kLime : kRed; };
  for (int i = 0; i < 6; ++i) Fill(relays[i], colour(colours.relays[i]));
  Fill(Label9, colour(colours.k1));
  Fill(Label10, colour(colours.k2));
}

void TForm1::Button2Click() {
  const QString text = Edit1->text();
  const std::optional<std::int32_t> port = StrictNumber(text.toStdString());
  if (!port) {
    ShowErrorBox(QString("'%1' ist kein gültiger Integerwert").arg(text));
    return;
  }
  // An open connection stays as it is, whether the address and port are the same or not.
  if (ClientSocket1->state() != QAbstractSocket::UnconnectedState) return;
  // Only the low 16 bits become the port: 70000 gives 4464, and -1 gives 65535.
  const auto lowBits = static_cast<quint16>(static_cast<std::uint32_t>(*port) & 0xFFFFu);
  qCInfo(lcClient) << "connecting to" << ComboBox1->currentText() << lowBits;
  ClientSocket1->connectToHost(ComboBox1->currentText(), lowBits);
}

void TForm1::Button3Click() {
  Timer1->stop();
  SetStatus("disconnected", kFuchsia);
  Form3->Dismiss();
  // Status and dialog are reset even when there is no connection; only the socket steps need one.
  if (ClientSocket1->state() == QAbstractSocket::UnconnectedState) return;
  // A relay byte just clicked still leaves before the connection closes.
  ClientSocket1->flush();
  // abort closes the socket at once, discarding anything still unsent.
  ClientSocket1->abort();
}

void TForm1::ClientSocket1Disconnect() {
  // Closed by the controller or lost: no more polls, and no login for a connection that is gone.
  qCInfo(lcClient) << "connection ended";
  Timer1->stop();
  SetStatus("disconnected", kFuchsia);
  Form3->Dismiss();
}

void TForm1::ClientSocket1Read() {
  // Everything available is taken as one message; an empty read is ignored.
  const QByteArray message = ClientSocket1->readAll();
  if (message.isEmpty()) return;
  switch (ClassifyMessage(std::string_view(message.constData(), static_cast<std::size_t>(message.size())))) {
    case MessageAction::AskPassword:
      SetStatus("connecting", kYellow);
      AskPassword();
      break;
    case MessageAction::StartPolling:
      qCInfo(lcClient) << "logged in";
      Timer1->start();
      SetStatus("connected", kLime);
      break;
    case MessageAction::Disconnect:
      qCInfo(lcClient) << "login refused or server stopped";
      Button3Click();
      break;
    case MessageAction::ShowState:
      // The whole message text goes through TextToNumber and replaces the stored status.
      receivedStatus_ = TextToNumber(std::string_view(message.constData(), static_cast<std::size_t>(message.size())));
      PaintFields();
      break;
  }
}

void TForm1::AskPassword() {
  // A second "connect" while the dialog is open asks nothing more.
  if (Form3->isVisible()) return;
  // Records the connection the password is being asked for, so SendLogin can compare it later.
  passwordFor_ = connection_;
  Form3->Ask();
}

void TForm1::SendLogin(quint64 connection) {
  // Example: the dialog opened for connection 3, then the link dropped and connection 4 was made;
  // the confirmed password is then dropped, not sent.
  if (connection != connection_ || ClientSocket1->state() != QAbstractSocket::ConnectedState) return;
  Send(QByteArray(message::kLoginPrefix) + Bytes(loginPassword_));
}

void TForm1::ClientSocket1Error(QAbstractSocket::SocketError error) {
  // The controller closing its end is the normal end of a connection, not an error.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  qCWarning(lcClient) << "socket error:" << ClientSocket1->errorString();
  // The error dialog opens and this returns at once; socket handling goes on behind it.
  Form4->ShowModal();
}

// Sent every second while logged in; Send drops it when the socket is not connected.
void TForm1::Timer1Timer() { Send(message::kRepeat); }

void TForm1::ToggleClick(int relay) {
  // The stored status changes before the controller answers; the next status message overwrites
  // it.
  receivedStatus_ = ToggledStatus(receivedStatus_, relay);
  Send(QByteArray::fromStdString(DecimalText(receivedStatus_)));
}

void TForm1::Send(const QByteArray& message) {
  // Not connected: the message is dropped without notice.
  if (ClientSocket1->state() != QAbstractSocket::ConnectedState) return;
  ClientSocket1->write(message);
  // Out now, in one send: two messages queued together would reach the controller as one.
  ClientSocket1->flush();
}

void TForm1::Button9Click() {
  // Shown with show(), so this returns at once; raise and activate bring an already open help
  // window to the front.
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}

void TForm1::ShowErrorBox(const QString& text) {
  // When unattended, the text goes to stderr instead of a box that nobody might close.
  if (property(kUnattendedCloseProperty).toBool()) {
    std::fprintf(stderr, "Kontavo_Remote: %s\n", text.toLocal8Bit().constData());
    return;
  }
  auto* box = new QMessageBox(this);
  box->setObjectName("ErrorBox");
  box->setIcon(QMessageBox::Critical);
  box->setWindowTitle("Kontavo_Remote");
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setStandardButtons(QMessageBox::Ok);
  // The box deletes itself when closed; show() returns at once.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

bool TForm1::FormClose() {
  Timer1->stop();
  Form3->Dismiss();
  if (ClientSocket1->state() != QAbstractSocket::UnconnectedState) {
    ClientSocket1->flush();
    ClientSocket1->abort();
  }
  // True only when remote.ini was written; the result is kept for main's exit status.
  listWritten_ = WriteAddressFile(kAddressFileName, Addresses());
  if (!listWritten_) ShowErrorBox(QString("Datei %1 kann nicht erstellt werden").arg(kAddressFileName));
  return listWritten_;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // After a quit signal nobody may be there to fix the folder: the window closes regardless.
  if (FormClose() || property(kUnattendedCloseProperty).toBool()) {
    // Help and error dialogs are hidden here; the password dialog was already dismissed in
    // FormClose.
    Form2->hide();
    Form4->hide();
    event->accept();
  } else {
    // The window stays open after a failed write, so closing it can be tried again.
    event->ignore();
  }
}
