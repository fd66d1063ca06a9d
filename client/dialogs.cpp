/*
 * Builds the help, password and error dialogs with fixed sizes, positions, colours and fonts, and
 * supplies the German help text. Small helpers create named labels and buttons and change single
 * palette roles. The password dialog hands its text out through the confirmed signal, while the
 * help and error dialogs end with accept. The password and error dialogs are shown through
 * ShowModalOver, which centres them on a visible owner and returns at once.
 */
#include "client/dialogs.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// A fixed-size dialog with title, system menu and close button and no maximize button; TForm2 adds
// a minimize button, and TForm3 does not use these flags at all.
constexpr Qt::WindowFlags kFixedWithSystemMenu =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
    Qt::MSWindowsFixedSizeDialogHint;

// A pixelSize of zero or less keeps the default size and only sets bold.
QFont Bold(int pixelSize = 0) {
  QFont f;
  f.setBold(true);
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  return f;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  // Plain text, so a label's text is never interpreted as rich text.
  l->setTextFormat(Qt::PlainText);
  l->setGeometry(geometry);
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(geometry);
  return b;
}

// Changes one role on a copy of the widget's palette; every other role keeps its colour.
void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  w->setPalette(p);
}

// Centred on the main window, above it, and only "Ok" or the system menu end it.
void ShowModalOver(QDialog* dialog) {
  // Only a visible owner is used for centring; without one, the dialog keeps whatever position it
  // already has.
  if (QWidget* owner = dialog->parentWidget(); owner && owner->isVisible()) {
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    dialog->move(frame.topLeft());
  }
  // Modality comes from setWindowModality in each constructor, so show() blocks the other windows
  // but returns at once instead of running a loop as exec() would.
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent, kFixedWithSystemMenu | Qt::WindowMinimizeButtonHint) {
  setObjectName("Form2");
  setWindowTitle("Help");
  setFixedSize(409, 272);
  // Application-modal: while it is shown, the main window takes no input.
  setWindowModality(Qt::ApplicationModal);
  SetColour(this, QPalette::Window, QColor(128, 0, 0));
  // Without background filling, the Window colour set just above would not be painted.
  setAutoFillBackground(true);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(8, 8, 393, 208);
  Memo1->setReadOnly(true);
  // The scroll bar is shown even when the help text fits.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetColour(Memo1, QPalette::Base, QColor(0, 0, 255));
  SetColour(Memo1, QPalette::Text, Qt::white);
  Memo1->setPlainText(ClientHelpText());

  Label1 = MakeLabel(this, "Label1", "Kontavo Remote 1.1", QRect(8, 224, 168, 18));
  Label2 = MakeLabel(this, "Label2", QString::fromUtf8("für Kontavoadapter V4.1b"), QRect(8, 244, 168, 18));
  // White text, so both labels stand out against the window colour set above.
  for (QLabel* l : {Label1, Label2}) SetColour(l, QPalette::WindowText, Qt::white);
  Button1 = MakeButton(this, "Button1", "Ok", QRect(182, 232, 70, 28));
  Label3 = MakeLabel(this, "Label3", "Kontavo", QRect(258, 228, 143, 36));
  Label3->setFont(Bold(24));
  Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetColour(Label3, QPalette::WindowText, QColor(255, 255, 0));

  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::Button1Click() { accept(); }

TForm3::TForm3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("Form3");
  setWindowTitle("Kontavo Remote");
  setFixedSize(188, 128);
  setWindowModality(Qt::ApplicationModal);

  Label1 = MakeLabel(this, "Label1", "Kennwort", QRect(16, 12, 156, 18));
  Label1->setFont(Bold());
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(16, 36, 156, 24);
  Edit1->setFont(Bold());
  Edit1->setEchoMode(QLineEdit::Password);
  Button1 = MakeButton(this, "Button1", "Ok", QRect(56, 80, 75, 28));
  Button1->setFont(Bold());
  // The default button, so Return in the password field clicks Ok.
  Button1->setDefault(true);

  connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::Button1Click() {
  // The dialog is hidden first and Accepted is recorded, so the receivers of confirmed already
  // find it closed.
  hide();
  setResult(QDialog::Accepted);
  emit confirmed(Edit1->text());
}

void TForm3::Ask() {
  ShowModalOver(this);
  // The whole old text is selected, so typing replaces the last password and Ok alone sends it
  // again.
  Edit1->setFocus();
  Edit1->selectAll();
}

void TForm3::Dismiss() { hide(); }

TForm4::TForm4(QWidget* parent) : QDialog(parent, kFixedWithSystemMenu) {
  setObjectName("Form4");
  setWindowTitle("Remote Error");
  setFixedSize(228, 120);
  setWindowModality(Qt::ApplicationModal);

  Label1 = MakeLabel(this, "Label1", QString::fromUtf8("Verbindung nicht möglich !"), QRect(16, 24, 196, 20));
  Label1->setFont(Bold());
  Label1->setAlignment(Qt::AlignCenter);
  Button1 = MakeButton(this, "Button1", "Ok", QRect(76, 72, 75, 28));
  Button1->setFont(Bold());
  Button1->setDefault(true);

  connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
}

void TForm4::Button1Click() { accept(); }

// Returns at once; the error dialog stays open until Ok or the system menu closes it.
void TForm4::ShowModal() { ShowModalOver(this); }

QString ClientHelpText() {
  // Read as UTF-8 because the text contains umlauts and a dash outside ASCII.
  return QString::fromUtf8(R"(Kontavo Remote 1.1  –  Fernbedienung für Kontavoadapter V4.1b

VERBINDUNG
Kontavo Remote spricht mit dem Steuerprogramm über TCP/IP. Der Port ist frei wählbar, sollte aber über 20000 liegen.

Kontavo Remote arbeitet nur zusammen mit dem Steuerprogramm Kontavo_i2c, das auf dem PC mit dem Relaisadapter läuft und dort seinen Fernzugriff ("Remote") eingeschaltet hat.

VORAUSSETZUNGEN
Ein Linux-Rechner mit grafischer Oberfläche (Qt 6.4 oder neuer) und Netzwerkzugang zum PC des Steuerprogramms. Die IP-Adresse oder der Domainname dieses PCs muss bekannt sein, ebenso der dort eingestellte Port und das Kennwort. Näheres zum Einrichten des Fernzugriffs steht in der Hilfe des Steuerprogramms Kontavo_i2c.

DAS STATUSFELD
  violett:  keine Verbindung (disconnected)
  gelb:     Verbindung wird aufgebaut (connecting)
  grün:     Verbindung aktiv (connected)

RELAIS UND EINGÄNGE
Die Felder REL 1 bis REL 6 zeigen die sechs Relais: rot = abgefallen, grün = angezogen. K1 und K2 sind die beiden Eingänge der Relaiskarte: grün = Kontakt geschlossen, rot = offen. Die Tasten T schalten das Relais ihrer Zeile um. Die Anzeige wird jede Sekunde aufgefrischt.

PORT
Im Feld "Port" muss der Port stehen, den das Steuerprogramm verwendet. Am besten liegt er über 20000, damit er nicht mit anderen Anwendungen kollidiert.

ADRESSE
Das Adressfeld bietet die gespeicherten IP-Adressen oder Domains zur Auswahl an oder nimmt eine neue auf. Ein Doppelklick auf eine neu eingegebene Adresse übernimmt sie in die Liste; so steht sie auch nach einem Neustart noch zur Verfügung. Die Liste liegt in der Datei remote.ini im Arbeitsordner und wird beim Beenden geschrieben.

VERBINDEN
Port und Adresse einstellen und "connect" drücken. Das Statusfeld wird gelb und die Kennworteingabe öffnet sich. Nach "Ok" und richtigem Kennwort wird das Statusfeld grün. Mit "disconnect" wird die Verbindung beendet. Ist der PC nicht erreichbar, erscheint "Verbindung nicht möglich !".

KONTAKT
Kontavo – Relaissteuerung für den PC
Fragen und Fehlermeldungen an den Betreuer Ihrer Kontavo-Installation.)");
}
