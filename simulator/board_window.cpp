/*
 * A widget shows the chip model's relay outputs, input contacts and counters, and lets the user
 * switch the inputs, the chip address and the power. Every read or write of the model goes through
 * the server's WithModel, which holds the server lock while the serving thread may be driving the
 * same model. A 50 ms timer calls Refresh, which copies what it needs into a snapshot under one
 * lock and updates the widgets after releasing it. The input and power handlers also call Refresh
 * so that their change shows at once.
 */
#include "simulator/board_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controller/core/plain_text.h"
#include "controller/core/state.h"

namespace kontavo::sim {

namespace {
// Lime marks a relay that is pulled in, red one that is released.
const char* const kLime = "background-color: #00ff00; font-weight: bold;";
const char* const kRed = "background-color: #ff0000; color: white; font-weight: bold;";

// Every label shows its text as it is; the socket path comes from the command line.
QLabel* Label(const QString& text, QWidget* parent) { return ui::PlainLabel(new QLabel(text, parent)); }
}  // namespace

BoardWindow::BoardWindow(BoardServer& server, QWidget* parent) : QWidget(parent), server_(server) {
  setObjectName("BoardWindow");
  setWindowTitle("Kontavo relay board");

  auto* relayBox = new QGroupBox("Relays", this);
  auto* relayRow = new QHBoxLayout(relayBox);
  // Labels are numbered 1 to 6, matching the relay argument of RelayPulledIn, which reads latch
  // bit relay minus one.
  for (int i = 0; i < 6; ++i) {
    relays_[i] = Label(QString("REL %1").arg(i + 1), relayBox);
    relays_[i]->setObjectName(QString("Relay%1").arg(i + 1));
    relays_[i]->setAlignment(Qt::AlignCenter);
    relays_[i]->setMinimumSize(64, 28);
    relayRow->addWidget(relays_[i]);
  }

  auto* inputBox = new QGroupBox("Inputs", this);
  auto* inputRow = new QHBoxLayout(inputBox);
  for (int i = 0; i < 2; ++i) {
    inputs_[i] = new QPushButton(inputBox);
    inputs_[i]->setObjectName(QString("K%1Switch").arg(i + 1));
    // The caption of each button is written by Refresh from the model, not from the button's own
    // checked state.
    inputs_[i]->setCheckable(true);
    inputRow->addWidget(inputs_[i]);
    // The index is captured by value and turned into the 1-based contact number that InputSwitched
    // expects.
    connect(inputs_[i], &QPushButton::toggled, this, [this, i](bool closed) { InputSwitched(i + 1, closed); });
  }

  chip_ = new QComboBox(this);
  chip_->setObjectName("ChipSelect");
  chip_->addItems({"PCF8574 (32)", "PCF8574A (56)"});
  // The selection starts from the model's current address: 56 picks the PCF8574A entry and any
  // other value picks the first.
  chip_->setCurrentIndex(server_.WithModel([](Pcf8574Model& m) { return m.ChipAddress(); }) == 56 ? 1 : 0);
  connect(chip_, &QComboBox::currentIndexChanged, this, &BoardWindow::ChipSelected);

  power_ = new QCheckBox("Power", this);
  power_->setObjectName("PowerSwitch");
  // The box is set before being connected, so this initial value does not call PowerSwitched.
  power_->setChecked(server_.WithModel([](Pcf8574Model& m) { return m.Powered(); }));
  connect(power_, &QCheckBox::toggled, this, &BoardWindow::PowerSwitched);

  transactions_ = Label(QString(), this);
  transactions_->setObjectName("TransactionCount");
  violations_ = Label(QString(), this);
  violations_->setObjectName("ViolationCount");
  controller_ = Label(QString(), this);
  controller_->setObjectName("ControllerState");
  auto* socket = Label(QString::fromStdString(server_.SocketPath()), this);
  socket->setObjectName("SocketPath");
  socket->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* settings = new QHBoxLayout;
  settings->addWidget(Label("Chip", this));
  settings->addWidget(chip_);
  settings->addWidget(power_);
  settings->addStretch();

  auto* counters = new QGridLayout;
  counters->addWidget(Label("Transactions", this), 0, 0);
  counters->addWidget(transactions_, 0, 1);
  counters->addWidget(Label("Timing violations", this), 1, 0);
  counters->addWidget(violations_, 1, 1);
  counters->addWidget(Label("Controller", this), 2, 0);
  counters->addWidget(controller_, 2, 1);
  counters->addWidget(Label("Socket", this), 3, 0);
  counters->addWidget(socket, 3, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(relayBox);
  layout->addWidget(inputBox);
  layout->addLayout(settings);
  layout->addLayout(counters);

  refresh_ = new QTimer(this);
  refresh_->setObjectName("RefreshTimer");
  refresh_->setInterval(50);
  connect(refresh_, &QTimer::timeout, this, &BoardWindow::Refresh);
  refresh_->start();
  // The first call fills the labels before the timer's first tick.
  Refresh();
}

void BoardWindow::Refresh() {
  struct Snapshot {
    bool relay[6];
    bool k1, k2;
    std::uint64_t transactions, violations;
  };
  // A single lock for the whole snapshot keeps the values consistent with one another and keeps
  // widget work outside the lock.
  const Snapshot s = server_.WithModel([](Pcf8574Model& m) {
    Snapshot snap{};
    for (int i = 0; i < 6; ++i) snap.relay[i] = m.RelayPulledIn(i + 1);
    snap.k1 = m.K1Closed();
    snap.k2 = m.K2Closed();
    snap.transactions = m.TransactionCount();
    snap.violations = m.ViolationCount();
    return snap;
  });
  for (int i = 0; i < 6; ++i) relays_[i]->setStyleSheet(s.relay[i] ? kLime : kRed);
  const bool closed[2] = {s.k1, s.k2};
  for (int i = 0; i < 2; ++i) {
    inputs_[i]->setText(QString("K%1 %2").arg(i + 1).arg(closed[i] ? "closed" : "open"));
  }
  transactions_->setText(QString::number(s.transactions));
  violations_->setText(QString::number(s.violations));
  // ControllerConnected reads an atomic, so it runs outside the model lock.
  controller_->setText(server_.ControllerConnected() ? "connected" : "waiting");
}

void BoardWindow::InputSwitched(int input, bool closed) {
  server_.WithModel([&](Pcf8574Model& m) {
    // Any input other than 1 is treated as K2.
    if (input == 1) m.SetK1Closed(closed); else m.SetK2Closed(closed);
  });
  Refresh();
}

void BoardWindow::ChipSelected(int index) {
  // Only the address changes; a transaction already running keeps the addressed decision it made
  // on its address byte. No Refresh follows because no label shows the address.
  server_.WithModel([&](Pcf8574Model& m) { m.SetChipAddress(index == 1 ? kChipPcf8574A : kChipPcf8574); });
}

void BoardWindow::PowerSwitched(bool on) {
  server_.WithModel([&](Pcf8574Model& m) { m.SetPowered(on); });
  Refresh();
}

}  // namespace kontavo::sim
