#pragma once
// The simulated relay board's local-socket protocol: one text line per line operation, one
// line in answer. The board greets a new controller with kBoardReady, or with kBoardBusy and
// closes when another controller already holds it.

namespace kontavo::board_wire {

inline constexpr char kBoardReady[] = "READY";
inline constexpr char kBoardBusy[] = "BUSY";

inline constexpr char kDtrOn[] = "D1";
inline constexpr char kDtrOff[] = "D0";
inline constexpr char kRtsOn[] = "R1";
inline constexpr char kRtsOff[] = "R0";
inline constexpr char kReadCts[] = "C";

// Answers: "1" (done, or CTS on), "0" (CTS off), "E" (request not understood).
inline constexpr char kYes[] = "1";
inline constexpr char kNo[] = "0";
inline constexpr char kError[] = "E";

}  // namespace kontavo::board_wire
