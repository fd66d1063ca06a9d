#pragma once
// The controller's program-wide records. One instance of each lives as long as the
// program (owned by TForm1); routines take the records they use by reference.

#include <cstdint>
#include <string>

namespace kontavo {

constexpr int kRelayCount = 6;
constexpr int kProgramCount = 6;
constexpr int kWindowCount = 3;

// Bits 0..5 relays 1..6 (1 = pulled in); bit 6 K2, bit 7 K1 as last read (1 = open).
using StatusByte = std::uint8_t;

constexpr std::uint8_t kRelayBitsMask = 63;
constexpr std::uint8_t kInputBitsMask = 192;

// Relay operations: the only way a relay bit is changed or tested. `bit` is relay - 1;
// an index outside 0..5 changes and reports nothing.
void SetRelay(StatusByte& status, std::uint8_t bit);
void ClearRelay(StatusByte& status, std::uint8_t bit);
void ToggleRelay(StatusByte& status, std::uint8_t bit);
bool RelayIsOn(StatusByte status, std::uint8_t bit);

// Index of the entry in a relay's mode list.
using RelayMode = std::int32_t;
namespace mode {
constexpr RelayMode Toggle = 0;
constexpr RelayMode Timer = 1;
constexpr RelayMode IfK1 = 2;
constexpr RelayMode IfK2 = 3;
constexpr RelayMode IfK1AndK2 = 4;
constexpr RelayMode IfK1OrK2 = 5;
constexpr RelayMode IfK1NorK2 = 6;
constexpr RelayMode IfK1XorK2 = 7;
constexpr RelayMode SecondsTimer = 8;
constexpr RelayMode Random = 9;
constexpr RelayMode ClockPulse = 10;
}  // namespace mode
constexpr int kRelayModeCount = 11;
extern const char* const kRelayModeTexts[kRelayModeCount];

// Index of the entry in the day-rule list.
using DaySelector = std::int32_t;
constexpr int kDaySelectorCount = 11;
extern const char* const kDaySelectorTexts[kDaySelectorCount];

// One seconds timer, four int32 in file order.
struct SecondsTimer {
  std::int32_t repeat = 0;
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::int32_t counter = 0;
};

// The storage tables of the six relays' settings, indexed block, relay 0..5, column.
struct ChannelSettings {
  // Block 0 col 0: mode; block 1 col 0: selected program; block 2 col p: day rule of program p+1.
  std::int32_t ChannelIntTable[3][6][11] = {};
  // Block 0/1/2 col p: date / start / end of program p+1.
  double ChannelTimeTable[3][6][11] = {};
  SecondsTimer SecondsTimerTable[6] = {};
  // Block 0 col 0: selected window; block 1 col w: max minutes of window w+1.
  std::int32_t RandomIntTable[2][6][3] = {};
  // Block 0/1 col w: start / end of window w+1.
  double RandomTimeTable[2][6][3] = {};
  // Runtime only: [relay][window].
  std::int32_t OnCountdownTable[6][3] = {};
  std::int32_t OffCountdownTable[6][3] = {};
};

// Named views of the table cells; `relay` is 0..5.
inline std::int32_t& ModeOf(ChannelSettings& c, int relay) { return c.ChannelIntTable[0][relay][0]; }
inline std::int32_t ModeOf(const ChannelSettings& c, int relay) { return c.ChannelIntTable[0][relay][0]; }
inline std::int32_t& SelectedProgramOf(ChannelSettings& c, int relay) { return c.ChannelIntTable[1][relay][0]; }
inline std::int32_t& SelectedWindowOf(ChannelSettings& c, int relay) { return c.RandomIntTable[0][relay][0]; }

// The selected program or window if it is a valid index of the relay's own cells, else -1.
int ValidProgram(const ChannelSettings& c, int relay);
int ValidWindow(const ChannelSettings& c, int relay);

struct AdapterLink {
  std::int32_t ComNumber = 1;
  std::string PortDefinitionText;
  std::uint8_t ChipAddress = 32;
  bool PortOpen = false;
  std::int32_t Acknowledge = 0;
};

constexpr std::uint8_t kChipPcf8574 = 32;
constexpr std::uint8_t kChipPcf8574A = 56;

struct InputFilter {
  std::uint8_t LastRawInputBits = 0;
  std::uint8_t StableReadCounter = 0;
  bool K1Closed = false;
  bool K2Closed = false;
};

struct ClockState {
  double CurrentTime = 0;  // time of day, fraction of a day
  double CurrentDate = 0;  // whole days since 1899-12-30
  std::int32_t WeekdayIndex = 0;  // 0 = Sunday .. 6 = Saturday
  std::string WeekdayText;
  std::string SecondsText;
  std::int32_t SecondsInMinuteCounter = 0;
  bool MinuteFlag = false;
};

// "So".."Sa" then "Mo-Fr", "Sa-So", "Mo-So"; the tick uses entries 0..6.
extern const char* const kWeekdayTexts[10];

// true: this scan tick is a write phase.
struct ScanPhase {
  bool write = false;
};

enum class StopHandshake { Idle, StopRequested, RejectSent, CloseDue };

// The whole switching state of the controller.
struct ControllerState {
  StatusByte status = 0;
  ChannelSettings channels;
  AdapterLink link;
  InputFilter filter;
  ClockState clock;
  ScanPhase scan;
  StopHandshake stop = StopHandshake::Idle;
};

// Reset events of the controller's life.
void ResetAfterProgramStart(ControllerState& s);  // counters -1, off-countdowns 0, filter counter, minute count
void ResetOnStart(ControllerState& s);            // START: counters 0
void ResetOnReset(ControllerState& s);            // RESET: status 0, counters -1, off-countdowns 0
void SetAllSecondsCounters(ChannelSettings& c, std::int32_t value);
void ClearOffCountdowns(ChannelSettings& c);

// Defaults when no configuration file can be read: every int cell of the stored tables 0,
// every program date `today`, every start and end time `timeOfDay`. Spare columns 6..10
// and the countdowns are not part of the configuration and are left alone.
void FillDefaultChannelSettings(ChannelSettings& c, double today, double timeOfDay);

// Port definition texts: "Com" at start-up and after Load, "COM" after a port selection.
std::string StartupPortDefinition(std::int32_t comNumber);
std::string SelectedPortDefinition(std::int32_t comNumber);

}  // namespace kontavo
