/*
 * Reads and writes the configuration as one value per line. ForEachFileValue sets the order for
 * both directions, so the reader and the writer always agree on which line feeds which cell.
 * Reading supplies lambdas that take the next value from a ValueReader and parse it. It stops at
 * the first bad value and records that value's physical line. Writing supplies lambdas that append
 * each value followed by CR LF.
 */
#include "controller/persistence/config_file.h"

#include <string_view>

#include "controller/persistence/number_text.h"

namespace kontavo {

namespace {

// Characters past the limit are dropped together with the rest of the line.
constexpr std::size_t kIntegerTextLimit = 32;
constexpr std::size_t kFloatTextLimit = 64;
// Ctrl-Z: ValueReader cuts the text at the first byte with this value, so nothing after it is
// read.
constexpr char kEndOfFile = 26;

// Calls onInt(int32&), onChip(uint8&) and onTime(double&) for every value of the file in
// line order, while they return true. Works for reading and for writing.
template <class State, class OnInt, class OnChip, class OnTime>
void ForEachFileValue(State& s, OnInt onInt, OnChip onChip, OnTime onTime) {
  auto& c = s.channels;
  // This order is the file format: COM number, chip, the three int tables and the three time
  // tables of six columns per relay, the seconds timers, then the random int and random time
  // tables.
  if (!onInt(s.link.ComNumber) || !onChip(s.link.ChipAddress)) return;
  for (int b = 0; b < 3; ++b)
    for (int r = 0; r < kRelayCount; ++r)
      for (int col = 0; col < 6; ++col)
        if (!onInt(c.ChannelIntTable[b][r][col])) return;
  for (int b = 0; b < 3; ++b)
    for (int r = 0; r < kRelayCount; ++r)
      for (int col = 0; col < 6; ++col)
        if (!onTime(c.ChannelTimeTable[b][r][col])) return;
  for (int r = 0; r < kRelayCount; ++r) {
    auto& t = c.SecondsTimerTable[r];
    // Short-circuit evaluation stops at the first failing value, so later fields keep their
    // previous contents.
    if (!onInt(t.repeat) || !onInt(t.start) || !onInt(t.end) || !onInt(t.counter)) return;
  }
  for (int b = 0; b < 2; ++b)
    for (int r = 0; r < kRelayCount; ++r)
      for (int w = 0; w < kWindowCount; ++w)
        if (!onInt(c.RandomIntTable[b][r][w])) return;
  for (int b = 0; b < 2; ++b)
    for (int r = 0; r < kRelayCount; ++r)
      for (int w = 0; w < kWindowCount; ++w)
        if (!onTime(c.RandomTimeTable[b][r][w])) return;
}

// Reads values one after the other: blanks and control characters are skipped across line
// ends, the value is the following run of visible characters, and the rest of its line goes.
class ValueReader {
 public:
  // When no byte 26 is present, find returns npos and substr keeps the whole text.
  explicit ValueReader(std::string_view text) : text_(text.substr(0, text.find(kEndOfFile))) {}

  // The next value's text, cut at `limit` characters; empty at the end of the file.
  std::string_view Next(std::size_t limit) {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= 32) SkipOne();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > 32 && pos_ - start < limit) ++pos_;
    // The line of the value is recorded before SkipRestOfLine moves on, so an error names the line
    // that holds the bad text.
    valueLine_ = line_;
    const std::string_view value = text_.substr(start, pos_ - start);
    SkipRestOfLine();
    return value;
  }

  int ValueLine() const { return valueLine_; }

 private:
  // One character; a line end is CR LF, LF or a CR on its own.
  void SkipOne() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
    } else if (c == '\r') {
      // CR LF counts as a single line end, so mixed line endings still give correct line numbers.
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      ++line_;
    }
  }

  void SkipRestOfLine() {
    while (pos_ < text_.size()) {
      const int before = line_;
      SkipOne();
      // Returns right after the first line end, so whatever follows a value on its line is
      // ignored.
      if (line_ != before) return;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int valueLine_ = 1;
};

}  // namespace

std::uint8_t ChipAddressFromFileValue(std::int64_t value) {
  // Only an exact 32 keeps the PCF8574; 0, 33 or any other value selects the A chip.
  return value == kChipPcf8574 ? kChipPcf8574 : kChipPcf8574A;
}

ConfigReadResult ReadConfiguration(const std::string& path, ControllerState& state) {
  const FileRead file = ReadWholeFile(path);
  ConfigReadResult result;
  if (file.status == FileReadStatus::NotOpened) return result;
  if (file.status == FileReadStatus::TooLarge) {
    result.status = ConfigReadStatus::TooLarge;
    return result;
  }
  // The status starts as Read, and the fail lambda downgrades it.
  result.status = ConfigReadStatus::Read;
  ValueReader reader(file.bytes);
  const auto fail = [&](std::string_view text, const char* kind) {
    result.status = ConfigReadStatus::Failed;
    result.errorLine = reader.ValueLine();
    result.errorText = "'" + std::string(text) + "' ist kein gültiger " + kind;
    return false;
  };
  const auto readInt = [&](std::int32_t& cell) {
    const std::string_view text = reader.Next(kIntegerTextLimit);
    // An empty text occurs only at the end of the file, so missing trailing values are set to 0
    // instead of left unchanged.
    if (text.empty()) return (cell = 0), true;
    const auto value = ParseFileInteger(text);
    // fail returns false, which stops ForEachFileValue. Cells read before this one keep their new
    // values.
    if (!value) return fail(text, "Integerwert");
    cell = *value;
    return true;
  };
  const auto readChip = [&](std::uint8_t& cell) {
    std::int32_t value = 0;
    if (!readInt(value)) return false;
    // The chip value is read as an integer first, so a bad chip line is reported as Integerwert.
    cell = ChipAddressFromFileValue(value);
    return true;
  };
  const auto readTime = [&](double& cell) {
    const std::string_view text = reader.Next(kFloatTextLimit);
    if (text.empty()) return (cell = 0), true;
    const auto value = ParseFileDouble(text);
    if (!value) return fail(text, "Gleitkommawert");
    cell = *value;
    return true;
  };
  ForEachFileValue(state, readInt, readChip, readTime);
  return result;
}

std::string ConfigurationText(const ControllerState& state) {
  std::string out;
  // A formatted double is 23 characters, plus CR LF, which gives about 25 characters per line.
  out.reserve(kConfigurationLineCount * 25);
  ForEachFileValue(
      state,
      [&](std::int32_t v) { return out.append(std::to_string(v)).append("\r\n"), true; },
      [&](std::uint8_t v) { return out.append(std::to_string(v)).append("\r\n"), true; },
      [&](double v) { return out.append(FormatFileDouble(v)).append("\r\n"), true; });
  return out;
}

WriteResult WriteConfiguration(const std::string& path, const ControllerState& state) {
  return WriteFileAtomically(path, ConfigurationText(state));
}

}  // namespace kontavo
