/*
 * Turns each finished scan transaction into log lines by comparing it with the last logged state
 * held in SwitchLog, so text is built only when something changed. ScanLogLines updates that state
 * as it appends lines. ForgetAdapterState resets the adapter and relay parts after a port opens.
 * RelayLine and InputLine build the text, adding an optional quoted name.
 */
#include "controller/core/switch_log.h"

#include <cstdio>

namespace kontavo {

namespace {

// Appends a space and the quoted name; an empty name adds nothing, so the line reads `relay 3 on`
// with no empty quotes.
void Named(std::string& line, const std::string& name) {
  if (name.empty()) return;
  line += ' ';
  line += QuotedName(name);
}

}  // namespace

void ForgetAdapterState(SwitchLog& log) {
  log.answering = -1;
  log.relaysOnWire = -1;
}

std::string QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string RelayLine(int relay, const std::string& name, bool on) {
  std::string line = "relay " + std::to_string(relay);
  Named(line, name);
  line += on ? " on" : " off";
  return line;
}

std::string InputLine(const char* input, const std::string& name, bool closed) {
  std::string line = std::string("input ") + input;
  Named(line, name);
  line += closed ? " closed" : " open";
  return line;
}

void ScanLogLines(SwitchLog& log, const ScanTransaction& t, const LogNames& names, std::vector<LogLine>& out) {
  // Any Acknowledge value other than 1 counts as not answering, so the comparison below works on 0
  // or 1 only.
  const int answering = t.link.Acknowledge == 1 ? 1 : 0;
  if (answering != log.answering) {
    log.answering = answering;
    if (!answering) log.relaysOnWire = -1;  // a chip that was away may have lost its latch
    out.push_back({LogTopic::Adapter, answering ? "adapter answering at address " + std::to_string(t.link.ChipAddress)
                                                : "adapter not answering at address " + std::to_string(t.link.ChipAddress)});
  }
  // Relay lines come only from a write that the chip acknowledged and whose bits differ from the
  // last acknowledged ones.
  if (t.write && answering && t.relayBits != log.relaysOnWire) {
    for (int relay = 0; relay < 6; ++relay) {
      const bool on = (t.relayBits >> relay & 1) != 0;
      // With relaysOnWire at -1 (unknown), every one of the six relays is logged. Otherwise only
      // flipped bits are logged: 0b000101 after 0b000001 logs only `relay 3 on`.
      if (log.relaysOnWire < 0 || on != ((log.relaysOnWire >> relay & 1) != 0))
        out.push_back({LogTopic::Relay, RelayLine(relay + 1, names[relay], on)});
    }
    log.relaysOnWire = t.relayBits;
  }
  // Input lines come only from accepted reads. The first accepted read after the states were -1
  // logs both K1 and K2.
  if (!t.write && t.accepted) {
    const int k1 = t.filter.K1Closed ? 1 : 0;
    const int k2 = t.filter.K2Closed ? 1 : 0;
    if (k1 != log.k1Closed) out.push_back({LogTopic::Input, InputLine("K1", names[6], k1 != 0)});
    if (k2 != log.k2Closed) out.push_back({LogTopic::Input, InputLine("K2", names[7], k2 != 0)});
    log.k1Closed = k1;
    log.k2Closed = k2;
  }
}

}  // namespace kontavo
