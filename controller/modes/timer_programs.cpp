/*
 * Relays in mode 1 follow programs that each hold a day rule, a start second and an end second. On
 * admitted days the relay is set when the current hh:mm:ss text equals the start and cleared when
 * it equals the end. Programs run in order, so a later program's action in the same second wins.
 * If start equals end, the clear wins.
 */
#include "controller/modes/timer_programs.h"

#include "controller/core/day_time.h"

namespace kontavo {

bool DayRuleAdmits(DaySelector rule, std::int32_t weekdayIndex, double currentDate, double programDate) {
  switch (rule) {
    case 0: return WholeDays(currentDate) == WholeDays(programDate);
    // With 0 = Sunday, rule 1 means Sunday and rule 7 means Saturday. Rule 8 admits Monday to
    // Friday, and rule 9 admits Saturday and Sunday.
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: return weekdayIndex + 1 == rule;
    case 8: return weekdayIndex >= 1 && weekdayIndex <= 5;
    case 9: return weekdayIndex == 6 || weekdayIndex == 0;
    case 10: return true;
    default: return false;
  }
}

void ApplyTimerPrograms(ControllerState& s) {
  ChannelSettings& c = s.channels;
  const std::string now = TimeText(s.clock.CurrentTime);
  for (int r = 0; r < kRelayCount; ++r) {
    if (ModeOf(c, r) != mode::Timer) continue;
    const auto bit = static_cast<std::uint8_t>(r);
    for (int p = 0; p < kProgramCount; ++p) {
      if (!DayRuleAdmits(c.ChannelIntTable[2][r][p], s.clock.WeekdayIndex, s.clock.CurrentDate,
                         c.ChannelTimeTable[0][r][p])) {
        continue;
      }
      if (TimeText(c.ChannelTimeTable[1][r][p]) == now) SetRelay(s.status, bit);
      if (TimeText(c.ChannelTimeTable[2][r][p]) == now) ClearRelay(s.status, bit);
    }
  }
}

}  // namespace kontavo
