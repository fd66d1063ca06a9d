#pragma once
// What the settings panel stores and shows, without the controls: each store writes one cell
// of the relay's own settings, and the view says what a relay's row shows.

#include <cstdint>
#include <string_view>

#include "controller/core/state.h"

namespace kontavo {

// Stores of the panel's handlers; `relay` is 0..5. A store that needs the selected program or
// window writes nothing while that selection is not a valid index of the relay's own cells.
void StoreMode(ChannelSettings& c, int relay, int listIndex);
void StoreSelectedProgram(ChannelSettings& c, int relay, int listIndex);
void StoreDayRule(ChannelSettings& c, int relay, int listIndex);
void StoreProgramDate(ChannelSettings& c, int relay, double dayNumber);  // cut to whole days
void StoreProgramStart(ChannelSettings& c, int relay, double dayNumber);
void StoreProgramEnd(ChannelSettings& c, int relay, double dayNumber);
void StoreRepeat(ChannelSettings& c, int relay, bool ticked);
void StoreStartAfter(ChannelSettings& c, int relay, std::string_view text);
void StoreEndAfter(ChannelSettings& c, int relay, std::string_view text);
void StoreSelectedWindow(ChannelSettings& c, int relay, int listIndex);
void StoreMaxMinutes(ChannelSettings& c, int relay, std::string_view text);
void StoreWindowStart(ChannelSettings& c, int relay, double dayNumber);
void StoreWindowEnd(ChannelSettings& c, int relay, double dayNumber);

// Entries of the panel's lists.
int ModeListCount(int relay);  // relays 1..5 offer "Toggle".."Random", relay 6 also "Uhr - Steuerung"
constexpr int kProgramListCount = kProgramCount;
constexpr int kWindowListCount = kWindowCount;

// The entry a list shows for a stored value: the value itself, or -1 (no entry) when the list
// has no such entry.
int ListEntry(std::int32_t value, int count);

// Everything one row shows. A field of the selected program or window is present only while
// that selection is valid; otherwise the row shows no program or window and edits none.
struct RelayPanelView {
  int modeEntry = -1;
  int programEntry = -1;
  bool hasProgram = false;
  int dayRuleEntry = -1;
  double date = 0;
  double start = 0;
  double end = 0;
  bool repeatTicked = false;
  std::int32_t startAfter = 0;
  std::int32_t endAfter = 0;
  int windowEntry = -1;
  bool hasWindow = false;
  std::int32_t maxMinutes = 0;
  double windowStart = 0;
  double windowEnd = 0;
};
RelayPanelView ViewOfRelay(const ChannelSettings& c, int relay);

// The T button from the mode entry its list shows: usable in "Toggle" and "Timer" only (an
// input mode rewrites the relay's bit at the next scan tick, "IF  K1 XOR K2" included).
bool TButtonEnabled(int shownMode);

// Which parts of a row are seen, from the entries its mode and day-rule lists show.
struct RowVisibility {
  bool programColumns = false;  // program list, day-rule list, start and end pickers
  bool datePicker = false;
  bool secondsStrip = false;
  bool randomStrip = false;
};
RowVisibility VisibilityOf(int shownMode, int shownDayRule);

// A picker's value as a day number: whole days since 1899-12-30 and milliseconds into the day
// (before that day the fraction counts backwards, as for every day number here).
double PickerDayNumber(std::int64_t days, std::int64_t millisecondsOfDay);

}  // namespace kontavo
