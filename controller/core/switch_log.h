#pragma once
// What the scan cycle tells the log: the adapter answering or not, each relay bit that reached
// the expander, each input change the filter accepted. The scan tick compares a few integers
// with the last logged state; text is made only when something changed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/core/scan_cycle.h"

namespace kontavo {

enum class LogTopic { Adapter, Relay, Input };

struct LogLine {
  LogTopic topic;
  std::string text;
};

struct SwitchLog {
  int answering = -1;     // last logged acknowledge state; -1: none since the port opened
  int relaysOnWire = -1;  // relay bits of the last acknowledged write; -1: unknown
  int k1Closed = -1;      // last logged accepted input states; -1: none yet
  int k2Closed = -1;
};

// The names as the log shows them, decoded: relays 1 to 6, then K1 and K2.
using LogNames = std::array<std::string, 8>;

// After opening a port: the adapter's answer and the expander's relays are unknown again.
void ForgetAdapterState(SwitchLog& log);

// Lines for one finished transaction, appended to `out`.
void ScanLogLines(SwitchLog& log, const ScanTransaction& t, const LogNames& names, std::vector<LogLine>& out);

// `relay 3 "Pumpe" on`, `input K1 "Tuer" closed`; a name is quoted with its quotes, backslashes
// and control characters escaped, and left out when empty.
std::string RelayLine(int relay, const std::string& name, bool on);
std::string InputLine(const char* input, const std::string& name, bool closed);
std::string QuotedName(const std::string& name);

}  // namespace kontavo
