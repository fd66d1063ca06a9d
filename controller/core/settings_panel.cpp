/*
 * Implements the settings panel's stores and views on ChannelSettings. Each store checks the
 * relay, or for per-program and per-window cells the current selection through ValidProgram or
 * ValidWindow, and writes one cell. ViewOfRelay reads the same cells back, and VisibilityOf and
 * TButtonEnabled derive what a row shows from its list entries. A selection has to be stored
 * before its cells, because those stores write into the column the selection names.
 */
#include "controller/core/settings_panel.h"

#include "controller/core/day_time.h"
#include "protocol/text_to_number.h"

namespace kontavo {

namespace {

bool IsRelay(int relay) { return relay >= 0 && relay < kRelayCount; }

}  // namespace

// The index is stored unchecked against ModeListCount; ViewOfRelay shows an out-of-range value as
// no entry.
void StoreMode(ChannelSettings& c, int relay, int listIndex) {
  if (IsRelay(relay)) ModeOf(c, relay) = listIndex;
}

// Any index is kept; outside 0..5 the program stores write nothing until a valid one is chosen.
void StoreSelectedProgram(ChannelSettings& c, int relay, int listIndex) {
  if (IsRelay(relay)) SelectedProgramOf(c, relay) = listIndex;
}

void StoreDayRule(ChannelSettings& c, int relay, int listIndex) {
  // ValidProgram also returns -1 for a relay outside 0..5, so no separate relay check is needed.
  const int p = ValidProgram(c, relay);
  if (p >= 0) c.ChannelIntTable[2][relay][p] = listIndex;
}

void StoreProgramDate(ChannelSettings& c, int relay, double dayNumber) {
  const int p = ValidProgram(c, relay);
  // Only the whole days are kept; the time of day lives in the start and end cells.
  if (p >= 0) c.ChannelTimeTable[0][relay][p] = WholeDays(dayNumber);
}

void StoreProgramStart(ChannelSettings& c, int relay, double dayNumber) {
  const int p = ValidProgram(c, relay);
  if (p >= 0) c.ChannelTimeTable[1][relay][p] = dayNumber;
}

void StoreProgramEnd(ChannelSettings& c, int relay, double dayNumber) {
  const int p = ValidProgram(c, relay);
  if (p >= 0) c.ChannelTimeTable[2][relay][p] = dayNumber;
}

void StoreRepeat(ChannelSettings& c, int relay, bool ticked) {
  if (IsRelay(relay)) c.SecondsTimerTable[relay].repeat = ticked ? 1 : 0;
}

void StoreStartAfter(ChannelSettings& c, int relay, std::string_view text) {
  if (IsRelay(relay)) c.SecondsTimerTable[relay].start = TextToNumber(text);
}

void StoreEndAfter(ChannelSettings& c, int relay, std::string_view text) {
  if (IsRelay(relay)) c.SecondsTimerTable[relay].end = TextToNumber(text);
}

// Any index is kept; outside 0..2 the window stores write nothing.
void StoreSelectedWindow(ChannelSettings& c, int relay, int listIndex) {
  if (IsRelay(relay)) SelectedWindowOf(c, relay) = listIndex;
}

void StoreMaxMinutes(ChannelSettings& c, int relay, std::string_view text) {
  const int w = ValidWindow(c, relay);
  if (w >= 0) c.RandomIntTable[1][relay][w] = TextToNumber(text);
}

void StoreWindowStart(ChannelSettings& c, int relay, double dayNumber) {
  const int w = ValidWindow(c, relay);
  if (w >= 0) c.RandomTimeTable[0][relay][w] = dayNumber;
}

void StoreWindowEnd(ChannelSettings& c, int relay, double dayNumber) {
  const int w = ValidWindow(c, relay);
  if (w >= 0) c.RandomTimeTable[1][relay][w] = dayNumber;
}

// Only the last relay offers all 11 modes, ClockPulse included; the others offer 10.
int ModeListCount(int relay) { return relay == kRelayCount - 1 ? kRelayModeCount : kRelayModeCount - 1; }

// E.g. ClockPulse (10) on relay 1 with count 10 yields -1, so the list shows no entry.
int ListEntry(std::int32_t value, int count) { return value >= 0 && value < count ? value : -1; }

RelayPanelView ViewOfRelay(const ChannelSettings& c, int relay) {
  RelayPanelView v;
  if (!IsRelay(relay)) return v;
  v.modeEntry = ListEntry(ModeOf(c, relay), ModeListCount(relay));
  const int p = ValidProgram(c, relay);
  v.programEntry = p;
  v.hasProgram = p >= 0;
  if (v.hasProgram) {
    v.dayRuleEntry = ListEntry(c.ChannelIntTable[2][relay][p], kDaySelectorCount);
    v.date = c.ChannelTimeTable[0][relay][p];
    v.start = c.ChannelTimeTable[1][relay][p];
    v.end = c.ChannelTimeTable[2][relay][p];
  }
  const SecondsTimer& timer = c.SecondsTimerTable[relay];
  // Only exactly 1 shows ticked; any other nonzero value shows unticked.
  v.repeatTicked = timer.repeat == 1;
  v.startAfter = timer.start;
  v.endAfter = timer.end;
  const int w = ValidWindow(c, relay);
  v.windowEntry = w;
  v.hasWindow = w >= 0;
  if (v.hasWindow) {
    v.maxMinutes = c.RandomIntTable[1][relay][w];
    v.windowStart = c.RandomTimeTable[0][relay][w];
    v.windowEnd = c.RandomTimeTable[1][relay][w];
  }
  return v;
}

// Input modes, seconds timer, random and clock pulse rewrite the bit themselves, so the button is
// disabled there.
bool TButtonEnabled(int shownMode) { return shownMode == mode::Toggle || shownMode == mode::Timer; }

RowVisibility VisibilityOf(int shownMode, int shownDayRule) {
  RowVisibility r;
  r.programColumns = shownMode == mode::Timer;
  // The date picker shows only with the Timer columns and day rule 0, the "Date" entry.
  r.datePicker = r.programColumns && shownDayRule == 0;
  r.secondsStrip = shownMode == mode::SecondsTimer;
  r.randomStrip = shownMode == mode::Random;
  return r;
}

// Before day 0 the fraction counts backwards: days -1 and 21 600 000 ms give -1.25, not -0.75.
double PickerDayNumber(std::int64_t days, std::int64_t millisecondsOfDay) {
  const double fraction = static_cast<double>(millisecondsOfDay) / kMillisecondsPerDay;
  const double whole = static_cast<double>(days);
  return days < 0 ? whole - fraction : whole + fraction;
}

}  // namespace kontavo
