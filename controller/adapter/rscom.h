#pragma once
// RSCOM: the serial port whose modem-control lines carry the adapter's I2C bus. COM n is the
// device a link `comN` in the working directory points to, else /dev/ttyS(n-1); a link to the
// simulated board's socket makes the same operations talk to the board.

#include <QLoggingCategory>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "controller/core/seams.h"

class QSerialPort;

namespace kontavo {

// The adapter's events: port opened, closed or failed, the adapter answering, the line-call cost.
Q_DECLARE_LOGGING_CATEGORY(lcAdapter)

inline constexpr int kInvalidPortHandle = -1;

// The simulated board answers a request in well under a millisecond. A board slower than these
// bounds is taken as gone, so that a broken or hostile peer never holds the user-interface
// thread for long.
// One answer (and the greeting) must be complete within this time ...
inline constexpr int kBoardAnswerTimeoutMs = 250;
// ... and no longer than this without its line end (the longest valid answer is 5 bytes).
inline constexpr std::size_t kBoardAnswerMaxBytes = 64;
// The time one bus transaction (from its START condition, SDA falling while SCL is high, to
// the next START) spends waiting for the board is limited to this. A healthy tick waits about
// 1.5 ms, but up to some 50 ms when a loaded 2-core machine is slow to schedule the board's
// thread (seen with sanitizers at a load of 6); four times that leaves a healthy board a wide
// margin, and a slow one freezes the window only once, no longer than one answer may take.
inline constexpr int kBoardBurstBudgetMs = 200;

struct Rscom {
  Rscom();
  ~Rscom();
  Rscom(const Rscom&) = delete;
  Rscom& operator=(const Rscom&) = delete;

  // 0: no port held. A failed open leaves kInvalidPortHandle, which counts as held.
  int PortHandle = 0;
  int ComNumber = 0;               // COM n of the last OpenPort, for display
  std::string Device;              // what the last OpenPort resolved, for display
  int TimeoutConstantMs = 0;       // as given to SetPortTimeouts
  std::unique_ptr<QSerialPort> Serial;  // a real tty
  int BoardSocket = -1;            // the simulated board
  bool BoardLost = false;          // the board stopped answering; ops fail until the next open
  std::string BoardInput;          // answer bytes received but not yet taken
  bool BoardRtsHigh = false;       // the clock line as last set, to see a START condition
  std::chrono::steady_clock::duration BoardBurstWaited{};  // waited for answers in this transaction
};

// Device behind COM n (1..8): the target of a link `comN` in the working directory (made
// absolute), else /dev/ttyS(n-1); empty for any other n.
std::string ResolveComDevice(int comNumber);

// Opens the port named by the first four characters of the definition text ("Com1".."COM8",
// any case) exclusively at 4800 8N1 without flow control, then clears DTR and RTS. True when
// the line settings were applied.
bool OpenPort(Rscom& port, const std::string& definitionText);
void ClosePort(Rscom& port);
// The serial-port timeouts have no counterpart here: no byte is ever read or written, and
// Qt Serial Port owns the tty's read settings. The constant is only recorded.
bool SetPortTimeouts(Rscom& port, int constantMs);

// One platform call each (ioctl on a tty, one request and answer to the board).
bool SetDtr(Rscom& port, bool level);
bool SetRts(Rscom& port, bool level);
// True when CTS is on; true also when it cannot be read, as an idle bus reads high.
bool GetCts(Rscom& port);

LineOps LinesOf(Rscom& port);

}  // namespace kontavo
