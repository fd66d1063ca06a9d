#pragma once
// The simulated relay board's window: six relays, the K1 and K2 switches, chip type, power
// and the counters of transactions and timing violations.

#include <QWidget>

#include "simulator/board_server.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace kontavo::sim {

class BoardWindow : public QWidget {
  Q_OBJECT
 public:
  explicit BoardWindow(BoardServer& server, QWidget* parent = nullptr);

  // Repaints everything from the chip model; also runs every 50 ms.
  void Refresh();

 private:
  void InputSwitched(int input, bool closed);
  void ChipSelected(int index);
  void PowerSwitched(bool on);

  BoardServer& server_;
  QLabel* relays_[6] = {};
  QPushButton* inputs_[2] = {};
  QComboBox* chip_ = nullptr;
  QCheckBox* power_ = nullptr;
  QLabel* transactions_ = nullptr;
  QLabel* violations_ = nullptr;
  QLabel* controller_ = nullptr;
  QTimer* refresh_ = nullptr;
};

}  // namespace kontavo::sim
