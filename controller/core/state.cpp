/*
 * Defines the list texts for modes and day rules and the basic operations on the controller
 * records. Relay bit operations ignore bits outside 0..5. The program and window lookups return -1
 * for anything out of range. Reset events set the seconds counters and clear the off-countdowns.
 * Default settings fill the stored tables, and two helpers build the port definition texts.
 */
#include "controller/core/state.h"

namespace kontavo {

const char* const kRelayModeTexts[kRelayModeCount] = {
    "Toggle",        "Timer",         "IF  K1",       "IF  K2",
    "IF  K1 AND K2", "IF  K1 OR K2",  "IF  K1 NOR K2", "IF  K1 XOR K2",
    "Sec. - Timer",  "Random",        "Uhr - Steuerung"};

const char* const kDaySelectorTexts[kDaySelectorCount] = {
    "Date", "So", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "Mo-Fr", "Sa-So", "Mo-So"};

// The day-rule texts without the leading "Date", so index 0..6 is the weekday from Sunday.
const char* const kWeekdayTexts[10] = {"So", "Mo", "Di", "Mi", "Do",
                                       "Fr", "Sa", "Mo-Fr", "Sa-So", "Mo-So"};

namespace {
// Bits 6 and 7 carry the inputs, so this guard keeps relay operations off them.
bool IsRelayBit(std::uint8_t bit) { return bit < kRelayCount; }
}  // namespace

void SetRelay(StatusByte& status, std::uint8_t bit) {
  // The shift is done in unsigned int and cast back to the byte.
  if (IsRelayBit(bit)) status = static_cast<StatusByte>(status | (1u << bit));
}

void ClearRelay(StatusByte& status, std::uint8_t bit) {
  if (IsRelayBit(bit)) status = static_cast<StatusByte>(status & ~(1u << bit));
}

bool RelayIsOn(StatusByte status, std::uint8_t bit) {
  return IsRelayBit(bit) && (status >> bit) & 1u;
}

void ToggleRelay(StatusByte& status, std::uint8_t bit) {
  if (RelayIsOn(status, bit))
    ClearRelay(status, bit);
  else
    SetRelay(status, bit);
}

int ValidProgram(const ChannelSettings& c, int relay) {
  if (relay < 0 || relay >= kRelayCount) return -1;
  // Only column 0 of block 1 holds the selection; the lookup does not depend on the program cells.
  const std::int32_t p = c.ChannelIntTable[1][relay][0];
  return p >= 0 && p < kProgramCount ? p : -1;
}

int ValidWindow(const ChannelSettings& c, int relay) {
  if (relay < 0 || relay >= kRelayCount) return -1;
  // Same rule for windows: column 0 of block 0, valid 0..2.
  const std::int32_t w = c.RandomIntTable[0][relay][0];
  return w >= 0 && w < kWindowCount ? w : -1;
}

void SetAllSecondsCounters(ChannelSettings& c, std::int32_t value) {
  // All six timers get the same value; only the counter field changes.
  for (auto& timer : c.SecondsTimerTable) timer.counter = value;
}

void ClearOffCountdowns(ChannelSettings& c) {
  for (auto& relay : c.OffCountdownTable)
    for (auto& cell : relay) cell = 0;
}

void ResetAfterProgramStart(ControllerState& s) {
  s.filter.StableReadCounter = 0;
  s.clock.SecondsInMinuteCounter = 0;
  s.clock.MinuteFlag = false;
  SetAllSecondsCounters(s.channels, -1);
  ClearOffCountdowns(s.channels);
}

// Unlike RESET and program start, START leaves the status byte and the off-countdowns as they are.
void ResetOnStart(ControllerState& s) { SetAllSecondsCounters(s.channels, 0); }

void ResetOnReset(ControllerState& s) {
  s.status = 0;
  SetAllSecondsCounters(s.channels, -1);
  ClearOffCountdowns(s.channels);
}

void FillDefaultChannelSettings(ChannelSettings& c, double today, double timeOfDay) {
  for (int r = 0; r < kRelayCount; ++r) {
    for (int b = 0; b < 3; ++b)
      for (int col = 0; col < 6; ++col) c.ChannelIntTable[b][r][col] = 0;
    for (int col = 0; col < 6; ++col) {
      c.ChannelTimeTable[0][r][col] = today;
      c.ChannelTimeTable[1][r][col] = timeOfDay;
      c.ChannelTimeTable[2][r][col] = timeOfDay;
    }
    // A default SecondsTimer zeros repeat, start, end and counter.
    c.SecondsTimerTable[r] = SecondsTimer{};
    for (int b = 0; b < 2; ++b)
      for (int w = 0; w < kWindowCount; ++w) {
        c.RandomIntTable[b][r][w] = 0;
        c.RandomTimeTable[b][r][w] = timeOfDay;
      }
  }
}

std::string StartupPortDefinition(std::int32_t comNumber) {
  // E.g. 3 gives "Com3:4800,N,8,1"; the selected variant differs only in the capitals.
  return "Com" + std::to_string(comNumber) + ":4800,N,8,1";
}

std::string SelectedPortDefinition(std::int32_t comNumber) {
  return "COM" + std::to_string(comNumber) + ":4800,N,8,1";
}

}  // namespace kontavo
