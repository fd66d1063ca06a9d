/*
 * Builds and runs the controller's main window. The constructor creates the fixed-geometry main
 * controls and the settings panel and wires their signals to TForm1's handlers. FormCreate then
 * reads the files and opens the adapter, after which the 20 ms scan timer and the second tick
 * start. START and STOP open and close the serial port, each first waiting for a running scan
 * transaction, and toggle which controls can be used. All handlers share state_ and runtime_;
 * FormClose stops the timers, closes the port and writes both files only after a completed
 * start-up.
 */
#include "controller/core/tform1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controller/core/plain_text.h"
#include "controller/core/tform1_runtime.h"
#include "controller/core/tform1_quit.h"
#include "controller/core/tform2.h"
#include "controller/remote/server_socket.h"
#include "controller/remote/tform3.h"

#include <cstdio>
#include <type_traits>

using namespace kontavo;

// Empty until a test sets it; ShowErrorBox checks it before the unattended mode and the real box.
std::function<void(const QString&)> TForm1::errorBoxSink;

namespace {

// Creates a child of type W with its object name and absolute geometry. The compile-time check
// gives only label types the ui::PlainLabel call.
template <typename W>
W* Make(QWidget* parent, const char* name, QRect geometry) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(geometry);
  if constexpr (std::is_base_of_v<QLabel, W>) ui::PlainLabel(w);
  return w;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* b = Make<QPushButton>(parent, name, geometry);
  b->setText(text);
  return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* l = Make<QLabel>(parent, name, geometry);
  l->setText(text);
  return l;
}

void Fill(QWidget* w, QPalette::ColorRole role, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(role, color);
  w->setPalette(p);
  // A Window colour only shows when the widget fills its own background, so that flag is set just
  // for this role.
  if (role == QPalette::Window) w->setAutoFillBackground(true);
}

// A bold, centred label whose font size is given in pixels rather than points.
QLabel* MakeIndicator(QWidget* parent, const char* name, const QString& text, QRect geometry, int pixelSize,
                      const QString& family) {
  QLabel* l = MakeLabel(parent, name, text, geometry);
  QFont f(family);
  f.setPixelSize(pixelSize);
  f.setBold(true);
  l->setFont(f);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent) : QGroupBox(title, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(0);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setObjectName(QStringLiteral("%1Item%2").arg(objectName()).arg(i));
    layout->addWidget(b);
    items_.append(b);
    // Every button's click is re-emitted as the group's one clicked signal; RadioGroup1Click then
    // reads itemIndex.
    connect(b, &QRadioButton::clicked, this, [this] { emit clicked(); });
  }
}

// Returns the first checked button's index, or -1 when none is checked.
int TRadioGroup::itemIndex() const {
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i]->isChecked()) return i;
  return -1;
}

void TRadioGroup::setItemIndex(int index) {
  // Indexes out of range are ignored. setChecked sends no clicked signal, so setting the index
  // from code does not run the click handler.
  if (index >= 0 && index < items_.size()) items_[index]->setChecked(true);
}

// QList::value returns nullptr for an index outside the list.
QRadioButton* TRadioGroup::item(int index) const { return items_.value(index); }

// Order matters here: all controls exist before FormCreate reads the files, and Form2 and the
// timers start only after it.
TForm1::TForm1(QWidget* parent) : QWidget(parent), runtime_(std::make_unique<ControllerRuntime>()) {
  setObjectName("Form1");
  setWindowTitle("Kontavoadapter V4.1b");
  setFixedSize(665, 408);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The default runner counts a file as chosen only when the user accepted the dialog.
  execFileDialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };

  BuildMainControls();
  BuildSettingsPanel();
  ConnectSettingsPanel();

  FormCreate();

  Form2 = new TForm2(this);
  // Timer1 fires every 20 ms and drives the scan tick.
  Timer1->start();
  // The one-second tick starts with the message loop, at the first whole second after it.
  QTimer::singleShot(0, this, &TForm1::StartSecondTicks);
  // Set last, so a FormClose that runs before the constructor reaches this point writes no files.
  startupComplete_ = true;
}

TForm1::~TForm1() {
  // The worker may still drive the lines or post its news to this window.
  if (runtime_->bus) runtime_->bus->Wait();
  // The worker is destroyed only after Wait has returned.
  runtime_->bus.reset();
}

void TForm1::BuildMainControls() {
  Button13 = MakeButton(this, "Button13", "IP", {8, 4, 50, 25});
  Button12 = MakeButton(this, "Button12", "Load", {64, 4, 75, 25});
  Button11 = MakeButton(this, "Button11", "Save", {144, 4, 75, 25});
  Button9 = MakeButton(this, "Button9", "RESET", {224, 4, 75, 25});
  Button10 = MakeButton(this, "Button10", "Help", {304, 4, 75, 25});

  Panel1 = Make<QFrame>(this, "Panel1", {0, 32, 665, 376});
  Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Panel1->setLineWidth(2);
  Fill(Panel1, QPalette::Window, ui::kMoneyGreen);

  // Column headings at row 10, placed by x. The pointers are then looked up by object name, so
  // every heading needs a distinct name.
  struct Head { const char* name; const char* text; int x; };
  for (const Head& h : {Head{"Label21", "Status", 8}, Head{"Label20", "Key", 96}, Head{"Label14", "Mode", 128},
                        Head{"Label15", "Prog", 248}, Head{"Label16", "Day", 296}, Head{"Label17", "Date", 368},
                        Head{"Label18", "Start", 456}, Head{"Label19", "End", 544}})
    MakeLabel(Panel1, h.name, h.text, {h.x, 10, 80, 16});
  Label21 = Panel1->findChild<QLabel*>("Label21");
  Label20 = Panel1->findChild<QLabel*>("Label20");
  Label14 = Panel1->findChild<QLabel*>("Label14");
  Label15 = Panel1->findChild<QLabel*>("Label15");
  Label16 = Panel1->findChild<QLabel*>("Label16");
  Label17 = Panel1->findChild<QLabel*>("Label17");
  Label18 = Panel1->findChild<QLabel*>("Label18");
  Label19 = Panel1->findChild<QLabel*>("Label19");

  const char* relayNames[6] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6"};
  for (int r = 0; r < kRelayCount; ++r) {
    const QString text = r < 5 ? QStringLiteral(" REL %1 ").arg(r + 1) : QStringLiteral("REL 6");
    // Indicators stack 40 pixels apart, with the top edge at 32 + 40r; relay 6 (r = 5) sits at y =
    // 232.
    RelayIndicator[r] = MakeIndicator(Panel1, relayNames[r], text, {8, 32 + 40 * r, 81, 24}, 20, "Courier New");
    Fill(RelayIndicator[r], QPalette::Window, ui::kRed);
  }
  // Label1 to Label6 alias the RelayIndicator widgets, so either name paints the same indicator.
  Label1 = RelayIndicator[0];
  Label2 = RelayIndicator[1];
  Label3 = RelayIndicator[2];
  Label4 = RelayIndicator[3];
  Label5 = RelayIndicator[4];
  Label6 = RelayIndicator[5];

  Panel3 = Make<QFrame>(Panel1, "Panel3", {8, 270, 649, 3});
  Fill(Panel3, QPalette::Window, ui::kBlue);

  GroupBox1 = Make<QGroupBox>(Panel1, "GroupBox1", {8, 280, 254, 60});
  GroupBox1->setTitle("Input Channel");
  // The input indicators take the window's active highlight colour as their background.
  const QColor activeCaption = palette().color(QPalette::Active, QPalette::Highlight);
  Label7 = MakeIndicator(GroupBox1, "Label7", "K1", {5, 26, 121, 24}, 14, font().family());
  Label8 = MakeIndicator(GroupBox1, "Label8", "K2", {129, 26, 121, 24}, 14, font().family());
  Fill(Label7, QPalette::Window, activeCaption);
  Fill(Label8, QPalette::Window, activeCaption);

  RadioGroup1 = new TRadioGroup("I2C Chip", {"PCF 8574", "PCF 8574 A"}, Panel1);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->setGeometry(266, 280, 112, 60);
  // Index 0 is PCF 8574, matching the kChipPcf8574 address that FormCreate sets.
  RadioGroup1->setItemIndex(0);

  CheckBox7 = Make<QCheckBox>(Panel1, "CheckBox7", {266, 346, 72, 20});
  CheckBox7->setText("Remote");
  Fill(CheckBox7, QPalette::Window, ui::kYellow);
  CheckBox7->setStyleSheet("color: rgb(255,0,0); font-weight: bold;");
  Label58 = Make<QLabel>(Panel1, "Label58", {346, 348, 16, 16});
  Fill(Label58, QPalette::Window, ui::kRed);
  ServerSocket1 = new TServerSocket(runtime_->Password, this);
  // The IP dialog's error messages go through ShowErrorBox, so tests and the unattended mode catch
  // them too.
  Form3 = new TForm3(runtime_->RemotePort, runtime_->Password, [this](const QString& text) { ShowErrorBox(text); }, this);

  GroupBox2 = Make<QGroupBox>(Panel1, "GroupBox2", {382, 280, 104, 88});
  GroupBox2->setTitle("COM Port");
  ComboBox19 = Make<QComboBox>(GroupBox2, "ComboBox19", {6, 22, 92, 24});
  // Entries COM 1 to COM 8 sit at indexes 0 to 7; ComboBox19Change maps index i to COM number i +
  // 1.
  for (int n = 1; n <= 8; ++n) ComboBox19->addItem(QStringLiteral("COM  %1").arg(n));
  Fill(ComboBox19, QPalette::Base, ui::kAqua);
  Button7 = MakeButton(GroupBox2, "Button7", "START", {6, 52, 45, 25});
  Button8 = MakeButton(GroupBox2, "Button8", "STOP", {53, 52, 45, 25});

  Panel2 = Make<QFrame>(Panel1, "Panel2", {492, 280, 165, 88});
  Fill(Panel2, QPalette::Window, ui::kLime);
  Label10 = MakeLabel(Panel2, "Label10", "-", {4, 2, 158, 20});
  Label11 = MakeLabel(Panel2, "Label11", "-", {4, 22, 158, 20});
  Label9 = MakeLabel(Panel2, "Label9", "-", {4, 42, 158, 20});
  Label13 = MakeLabel(Panel2, "Label13", "-", {4, 62, 158, 20});
  QFont statusFont = Panel2->font();
  statusFont.setPixelSize(12);
  Panel2->setFont(statusFont);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(20);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setSingleShot(true);
  // Timer2 fires once per start. The precise timer type keeps its shot close to the requested
  // moment.
  Timer2->setTimerType(Qt::PreciseTimer);

  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
  connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
  connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
  connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
  connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
  connect(Button13, &QPushButton::clicked, this, &TForm1::Button13Click);
  // activated fires only on a user's choice, not when code sets the current index.
  connect(ComboBox19, &QComboBox::activated, this, &TForm1::ComboBox19Change);
  connect(RadioGroup1, &TRadioGroup::clicked, this, &TForm1::RadioGroup1Click);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
  // Connected before FormCreate, so that konf.ini's remote switch starts the server.
  connect(CheckBox7, &QCheckBox::toggled, this, &TForm1::CheckBox7Click);
  connect(ServerSocket1, &TServerSocket::clientConnect, this, &TForm1::ServerSocket1ClientConnect);
  connect(ServerSocket1, &TServerSocket::clientRead, this, &TForm1::ServerSocket1ClientRead);
  connect(ServerSocket1, &TServerSocket::clientDisconnect, this, &TForm1::ServerSocket1ClientDisconnect);
  connect(ServerSocket1, &TServerSocket::clientError, this, &TForm1::ServerSocket1ClientError);
}

// Three routes, tried in order: the test sink, then standard error when the window is marked for
// an unattended close, then a real box.
void TForm1::ShowErrorBox(const QString& text, bool wait) {
  if (errorBoxSink) {
    errorBoxSink(text);
    return;
  }
  if (property(kUnattendedCloseProperty).toBool()) {
    std::fprintf(stderr, "Kontavo_i2c: %s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox* box = ui::MakeErrorBox(QStringLiteral("Kontavo_i2c"), text, this);
  // The box deletes itself once closed. With wait, exec blocks in a nested event loop; otherwise
  // open returns at once and leaves the box window-modal.
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (wait)
    box->exec();
  else
    box->open();
}

void TForm1::FormCreate() {
  // An exception from any step below becomes an error box instead of leaving the constructor.
  try {
    // File dialogs are made when used and open in the working directory of that moment.
    state_.stop = StopHandshake::Idle;
    // Defaults set before the files are read.
    state_.link.ComNumber = 1;
    state_.link.ChipAddress = kChipPcf8574;
    LoadSettingsFile();
    if (!LoadConfiguration()) return;  // the error box is up; the remaining steps are skipped
    state_.filter.StableReadCounter = 0;
    state_.clock.SecondsInMinuteCounter = 0;
    state_.clock.MinuteFlag = false;
    SetAllSecondsCounters(state_.channels, -1);
    state_.link.PortDefinitionText = StartupPortDefinition(state_.link.ComNumber);
    ShowPortDevice();
    OpenAdapter();
    SetAllSecondsCounters(state_.channels, -1);
    ClearOffCountdowns(state_.channels);
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()));
  }
}

void TForm1::OpenAdapter() {
  // Waits so that no scan transaction is still using the lines when the port changes.
  WaitForScanTransaction();
  if (OpenPort(runtime_->rscom, state_.link.PortDefinitionText)) {
    // After a successful open, the line cost and the log's adapter state are reset. The next
    // transaction therefore logs the adapter line and all six relays again.
    state_.link.PortOpen = true;
    // Another port, or the same one after a pause: its cost and its adapter's answer are new.
    ResetLineCost(runtime_->lineCost);
    ForgetAdapterState(runtime_->log);
    Label13->setToolTip(QString());
  }
  // Runs whether or not the port opened.
  I2cIdle(runtime_->lines);
  // If the port did not open, the controls stay enabled so that another port or chip can be
  // chosen.
  if (!state_.link.PortOpen) return;
  // While the port is open, chip, port, START, Save and Load are disabled and only STOP is
  // enabled; Button8Click reverses this.
  for (QWidget* w : {static_cast<QWidget*>(RadioGroup1), static_cast<QWidget*>(ComboBox19),
                     static_cast<QWidget*>(Button7), static_cast<QWidget*>(Button11), static_cast<QWidget*>(Button12)})
    w->setEnabled(false);
  Button8->setEnabled(true);
}

void TForm1::Button7Click() {
  // Clears the run state first, then opens the port.
  ResetOnStart(state_);
  OpenAdapter();
}

void TForm1::Button8Click() {
  // Waits for a running transaction before the port closes under it.
  WaitForScanTransaction();
  CloseAdapterPort(runtime_->rscom, state_.link);
  for (QWidget* w : {static_cast<QWidget*>(RadioGroup1), static_cast<QWidget*>(ComboBox19),
                     static_cast<QWidget*>(Button7), static_cast<QWidget*>(Button11), static_cast<QWidget*>(Button12)})
    w->setEnabled(true);
  Button8->setEnabled(false);
}

void TForm1::ComboBox19Change() {
  // An index of -1 (no entry) gives COM number 0, which no port opens.
  state_.link.ComNumber = ComboBox19->currentIndex() + 1;
  state_.link.PortDefinitionText = SelectedPortDefinition(state_.link.ComNumber);
  ShowPortDevice();
}

void TForm1::ShowPortDevice() {
  const std::string device = ResolveComDevice(state_.link.ComNumber);
  // The tool tip stays empty when no device is resolved for that COM number.
  ComboBox19->setToolTip(device.empty() ? QString() : ui::PlainToolTip(QStringLiteral("COM %1: %2").arg(state_.link.ComNumber).arg(QString::fromStdString(device))));
}

void TForm1::RadioGroup1Click() {
  // Any index other than 0, including -1 when nothing is checked, selects the PCF 8574 A address.
  state_.link.ChipAddress = RadioGroup1->itemIndex() == 0 ? kChipPcf8574 : kChipPcf8574A;
}

void TForm1::Button9Click() { ResetOnReset(state_); }

void TForm1::Button10Click() { Form2->exec(); }

void TForm1::Button13Click() {
  FormActivate();
  Form3->exec();
}

void TForm1::PaintIndicator(QLabel* label, int winColor) {
  const QColor color = ui::FromWinColor(winColor);
  // Repaints only when the colour changes, so a tick that keeps the same colour sets no palette.
  if (label->palette().color(QPalette::Window) != color) Fill(label, QPalette::Window, color);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::FormClose() {
  // closed_ lets the work below run once, however many times FormClose is reached.
  if (closed_) return;
  closed_ = true;
  // The timers stop first so that no tick starts a new transaction while the port closes.
  Timer1->stop();
  Timer2->stop();
  WaitForScanTransaction();
  CloseAdapterPort(runtime_->rscom, state_.link);
  // A start-up that did not get through reading the files must not write them back.
  if (!startupComplete_) {
    filesWritten_ = false;
    return;
  }
  // Both files are attempted even if the first write fails; filesWritten_ is true only when both
  // succeeded.
  const bool configWritten = SaveConfiguration();
  const bool settingsWritten = SaveSettingsFile();
  ReleaseRemoteServer();
  filesWritten_ = configWritten && settingsWritten;
}
