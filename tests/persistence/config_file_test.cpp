/*
 * Tests the 314-line configuration file: writing it byte for byte, reading it back and stopping at
 * bad values. CellsByLine maps each line number to the state cell it stores, and the tests use it
 * to fill, compare and print cells. FilledState gives every cell a distinct value, and MarkedState
 * gives values no read produces, so cells a read leaves alone stay visible. Most tests save a
 * state with WriteConfiguration, edit or join its lines, and read them back with ReadConfiguration
 * into a fresh or marked state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "controller/persistence/config_file.h"
#include "controller/persistence/number_text.h"
#include "temp_folder.h"

namespace kontavo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

using Cell = std::variant<std::int32_t*, std::uint8_t*, double*>;

// The cell of every file line (index 1..314), from the line formulas of the file layout.
std::vector<Cell> CellsByLine(ControllerState& s) {
  std::vector<Cell> cells(kConfigurationLineCount + 1);
  auto& c = s.channels;
  cells[1] = &s.link.ComNumber;
  cells[2] = &s.link.ChipAddress;
  for (int r = 0; r < 6; ++r) {
    for (int b = 0; b < 3; ++b)
      for (int col = 0; col < 6; ++col) {
        cells[3 + 36 * b + 6 * r + col] = &c.ChannelIntTable[b][r][col];
        cells[111 + 36 * b + 6 * r + col] = &c.ChannelTimeTable[b][r][col];
      }
    cells[219 + 4 * r + 0] = &c.SecondsTimerTable[r].repeat;
    cells[219 + 4 * r + 1] = &c.SecondsTimerTable[r].start;
    cells[219 + 4 * r + 2] = &c.SecondsTimerTable[r].end;
    cells[219 + 4 * r + 3] = &c.SecondsTimerTable[r].counter;
    for (int b = 0; b < 2; ++b)
      for (int w = 0; w < 3; ++w) {
        cells[243 + 18 * b + 3 * r + w] = &c.RandomIntTable[b][r][w];
        cells[279 + 18 * b + 3 * r + w] = &c.RandomTimeTable[b][r][w];
      }
  }
  return cells;
}

// The double-valued lines: the channel time table and the random time table.
bool IsTimeLine(int line) { return (line >= 111 && line <= 218) || line >= 279; }

// Every stored cell different, spare cells included; integers of both signs and wide
// magnitudes, dates and times with a full mantissa.
ControllerState FilledState() {
  ControllerState s;
  auto cells = CellsByLine(s);
  for (int line = 1; line <= kConfigurationLineCount; ++line) {
    std::visit(
        [&](auto* cell) {
          using T = std::remove_pointer_t<decltype(cell)>;
          // Odd time lines get large day numbers with many digits, and even ones small negative
          // fractions.
          if constexpr (std::is_same_v<T, double>)
            *cell = line % 2 ? 45000 + line * 1.000123456789012 : -line / 86400.0 * 7.123456789;
          else if constexpr (std::is_same_v<T, std::uint8_t>)
            *cell = kChipPcf8574A;
          else
            *cell = line % 3 == 0 ? -line * 9973 : line * 1000003;
        },
        cells[line]);
  }
  s.channels.ChannelIntTable[0][5][0] = INT32_MIN;
  s.channels.ChannelIntTable[2][5][5] = INT32_MAX;
  return s;
}

// A state whose every cell holds a value no file line produces here.
ControllerState MarkedState() {
  ControllerState s;
  s.link.ComNumber = 424242;
  s.link.ChipAddress = 99;
  auto cells = CellsByLine(s);
  for (int line = 3; line <= kConfigurationLineCount; ++line)
    std::visit([](auto* cell) { *cell = static_cast<std::remove_pointer_t<decltype(cell)>>(77); }, cells[line]);
  return s;
}

std::string Value(ControllerState& s, int line) {
  return std::visit(
      [](auto* cell) {
        // Doubles are formatted as the file writes them. The unary plus makes the uint8_t chip
        // cell print as a number.
        if constexpr (std::is_same_v<std::remove_pointer_t<decltype(cell)>, double>)
          return FormatFileDouble(*cell);
        else
          return std::to_string(+*cell);
      },
      CellsByLine(s)[line]);
}

// Splits on CRLF only. Text after the last CRLF is dropped, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Puts a CRLF after every line, the last included, as saved files end.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

class ConfigurationFileTest : public ::testing::Test {
 protected:
  // The file the program writes for `source`.
  std::string SavedLines(ControllerState& source) {
    // Saves to a separate file, so path_ stays free for the text under test.
    const std::string path = folder_.File("source.dat");
    EXPECT_TRUE(WriteConfiguration(path, source).ok);
    return ReadBytes(path);
  }

  ConfigReadResult ReadText(const std::string& text, ControllerState& into) {
    WriteBytes(path_, text);
    return ReadConfiguration(path_, into);
  }

  TempFolder folder_;
  // Declared after folder_, so it is initialised after it.
  std::string path_ = folder_.File("kontavo.dat");
};

TEST_F(ConfigurationFileTest, FileHoldsTheLayoutByteForByte) {
  ControllerState s;
  s.link.ComNumber = 7;
  s.link.ChipAddress = 56;
  std::vector<std::string> expected(kConfigurationLineCount + 1);
  expected[1] = "7";
  expected[2] = "56";
  auto cells = CellsByLine(s);
  for (int line = 3; line <= kConfigurationLineCount; ++line) {
    const std::string d = std::to_string(line);  // three digits
    if (!IsTimeLine(line)) {
      const int value = line % 2 ? line : -line;
      *std::get<std::int32_t*>(cells[line]) = value;
      expected[line] = std::to_string(value);
    } else if (line % 2) {
      *std::get<double*>(cells[line]) = line;
      expected[line] = std::string(" ") + d[0] + "." + d.substr(1) + "000000000000E+0002";
    } else {
      *std::get<double*>(cells[line]) = -line / 1000.0;
      expected[line] = std::string("-") + d[0] + "." + d.substr(1) + "000000000000E-0001";
    }
  }
  // Drops the unused index 0, so the vector holds the file's lines in order.
  expected.erase(expected.begin());

  ASSERT_TRUE(WriteConfiguration(path_, s).ok);
  EXPECT_EQ(ReadBytes(path_), Join(expected));
}

TEST_F(ConfigurationFileTest, RoundTripRestoresEveryCell) {
  ControllerState source = FilledState();
  ASSERT_TRUE(WriteConfiguration(path_, source).ok);

  ControllerState back;
  // The status field and the cells outside the file must come through a read unchanged.
  back.channels.ChannelIntTable[0][0][6] = 5;  // columns 6..10 are not in the file
  back.channels.ChannelTimeTable[1][2][10] = 2.5;
  back.status = 0x2A;
  const auto result = ReadConfiguration(path_, back);
  ASSERT_TRUE(result.ok()) << result.errorLine << " " << result.errorText;

  auto from = CellsByLine(source);
  auto to = CellsByLine(back);
  for (int line = 1; line <= kConfigurationLineCount; ++line) {
    if (IsTimeLine(line)) {
      const double a = *std::get<double*>(from[line]), b = *std::get<double*>(to[line]);
      // The relative tolerance of 5e-15 fits the 15 significant digits written. Reformatting must
      // give the very same text.
      EXPECT_NEAR(b, a, std::fabs(a) * 5e-15) << "line " << line;
      EXPECT_EQ(FormatFileDouble(b), FormatFileDouble(a)) << "line " << line;
    } else {
      EXPECT_EQ(Value(back, line), Value(source, line)) << "line " << line;
    }
  }
  EXPECT_EQ(back.channels.ChannelIntTable[0][0][6], 5);
  EXPECT_EQ(back.channels.ChannelTimeTable[1][2][10], 2.5);
  EXPECT_EQ(back.status, 0x2A);
  // The same text again: nothing drifts over repeated saves.
  EXPECT_EQ(ConfigurationText(back), ConfigurationText(source));
}

TEST_F(ConfigurationFileTest, SavingReplacesALongerFileCompletely) {
  // 50000 bytes, much longer than any saved configuration.
  WriteBytes(path_, std::string(50000, 'x'));
  const ControllerState s = FilledState();
  ASSERT_TRUE(WriteConfiguration(path_, s).ok);
  const std::string text = ReadBytes(path_);
  EXPECT_EQ(text, ConfigurationText(s));
  EXPECT_EQ(Lines(text).size(), 314u);
  // No temporary or backup file is left beside the saved one.
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"kontavo.dat"});
}

TEST_F(ConfigurationFileTest, FileOfHundredLinesGivesZeroForTheRest) {
  ControllerState source = FilledState();
  auto lines = Lines(SavedLines(source));
  lines.resize(100);
  ControllerState back = MarkedState();
  const auto result = ReadText(Join(lines), back);
  // A short file is still read, with status Read. Every line it lacks sets its cell to zero.
  EXPECT_EQ(result.status, ConfigReadStatus::Read);
  for (int line = 1; line <= 100; ++line) EXPECT_EQ(Value(back, line), Value(source, line)) << line;
  for (int line = 101; line <= kConfigurationLineCount; ++line)
    EXPECT_EQ(Value(back, line), IsTimeLine(line) ? FormatFileDouble(0) : "0") << line;
}

struct BadValueCase {
  int line;         // line of the saved file replaced by `text`
  const char* text;
  const char* message;
};

// Lets gtest print each case as its line and text instead of raw bytes.
void PrintTo(const BadValueCase& c, std::ostream* os) { *os << "line " << c.line << " \"" << c.text << '"'; }

class ConfigurationBadValueTest : public ConfigurationFileTest,
                                  public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(ConfigurationBadValueTest, StopsAtTheLineAndKeepsLaterCells) {
  const auto& c = GetParam();
  ControllerState source = FilledState();
  auto lines = Lines(SavedLines(source));
  // Replaces one line of a saved file, so only that line is malformed.
  lines[c.line - 1] = c.text;
  ControllerState back = MarkedState();
  ControllerState marked = MarkedState();

  const auto result = ReadText(Join(lines), back);
  EXPECT_EQ(result.status, ConfigReadStatus::Failed);
  EXPECT_TRUE(result.opened());
  EXPECT_EQ(result.errorLine, c.line);
  EXPECT_EQ(result.errorText, c.message);
  // Lines before the bad one are read. The bad line and every later one keep their marked values,
  // as reading stops there.
  for (int line = 1; line < c.line; ++line) EXPECT_EQ(Value(back, line), Value(source, line)) << line;
  for (int line = c.line; line <= kConfigurationLineCount; ++line)
    EXPECT_EQ(Value(back, line), Value(marked, line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationBadValueTest,
    ::testing::Values(BadValueCase{50, "abc", "'abc' ist kein gültiger Integerwert"},
                      BadValueCase{1, "COM3", "'COM3' ist kein gültiger Integerwert"},
                      BadValueCase{2, "2147483648", "'2147483648' ist kein gültiger Integerwert"},
                      BadValueCase{240, "-2147483649", "'-2147483649' ist kein gültiger Integerwert"},
                      BadValueCase{77, "12.5", "'12.5' ist kein gültiger Integerwert"},
                      BadValueCase{150, "  1.5.3 rest", "'1.5.3' ist kein gültiger Gleitkommawert"},
                      BadValueCase{314, "12:00:00", "'12:00:00' ist kein gültiger Gleitkommawert"}));

TEST_F(ConfigurationFileTest, ErrorNamesThePhysicalLineAfterBlankLines) {
  ControllerState source = FilledState();
  auto lines = Lines(SavedLines(source));
  lines[49] = "abc";
  lines.insert(lines.begin() + 10, {"", "   \t"});
  ControllerState back;
  const auto result = ReadText(Join(lines), back);
  EXPECT_EQ(result.errorLine, 52);
}

TEST_F(ConfigurationFileTest, ReadsThroughBlankLinesTrailingTextAndOtherLineEnds) {
  ControllerState source = FilledState();
  auto lines = Lines(SavedLines(source));
  lines[0] += " COM port";
  lines[120] += "\tStart Relais 1";
  lines.insert(lines.begin() + 60, "");
  lines.insert(lines.begin() + 200, " \t ");
  // Trailing words after a value, blank lines, a lone CR and alternating LF and CRLF endings are
  // all read past.
  lines.insert(lines.begin() + 5, "\r");  // a CR on its own line
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 2 ? "\n" : "\r\n");

  ControllerState back;
  ASSERT_TRUE(ReadText(text, back).ok());
  EXPECT_EQ(ConfigurationText(back), ConfigurationText(source));
}

TEST_F(ConfigurationFileTest, DatesAndTimesMayUseShortForms) {
  ControllerState source;
  auto lines = Lines(SavedLines(source));
  lines[110] = "45000";
  lines[111] = "0.5";
  lines[112] = "+4.5e4";
  lines[278] = "-.25";
  lines[313] = "1e-400";
  ControllerState back = MarkedState();
  ASSERT_TRUE(ReadText(Join(lines), back).ok());
  EXPECT_EQ(back.channels.ChannelTimeTable[0][0][0], 45000);
  EXPECT_EQ(back.channels.ChannelTimeTable[0][0][1], 0.5);
  EXPECT_EQ(back.channels.ChannelTimeTable[0][0][2], 45000);
  EXPECT_EQ(back.channels.RandomTimeTable[0][0][0], -0.25);
  EXPECT_EQ(back.channels.RandomTimeTable[1][5][2], 0);
}

TEST_F(ConfigurationFileTest, CtrlZEndsTheFile) {
  ControllerState source = FilledState();
  auto lines = Lines(SavedLines(source));
  lines[119] = "\x1A" + lines[119];
  ControllerState back = MarkedState();
  ASSERT_TRUE(ReadText(Join(lines), back).ok());
  for (int line = 1; line < 120; ++line) EXPECT_EQ(Value(back, line), Value(source, line)) << line;
  for (int line = 120; line <= kConfigurationLineCount; ++line)
    EXPECT_EQ(Value(back, line), IsTimeLine(line) ? FormatFileDouble(0) : "0") << line;
}

TEST_F(ConfigurationFileTest, OverlongRunIsCutAtItsLimit) {
  ControllerState source;
  auto lines = Lines(SavedLines(source));
  lines[2] = std::string(32, '0') + "12345";               // 32 zeros read as 0, the rest skipped
  lines[3] = "1" + std::string(35, '0');                   // 32 digits: beyond the range
  ControllerState back = MarkedState();
  const auto result = ReadText(Join(lines), back);
  EXPECT_EQ(back.channels.ChannelIntTable[0][0][0], 0);
  EXPECT_EQ(result.errorLine, 4);
  // The message quotes only the first 32 characters of the run.
  EXPECT_EQ(result.errorText, "'1" + std::string(31, '0') + "' ist kein gültiger Integerwert");
}

TEST_F(ConfigurationFileTest, MissingEmptyFolderOrPipeNameIsNotOpened) {
  std::filesystem::create_directory(folder_.File("folder.dat"));
  // A FIFO, which could block an ordinary read, must be reported as not opened.
  ASSERT_EQ(::mkfifo(folder_.File("pipe.dat").c_str(), 0600), 0);
  for (const std::string& path :
       {folder_.File("none.dat"), std::string(), folder_.File("folder.dat"), folder_.File("pipe.dat")}) {
    ControllerState s = MarkedState();
    const auto result = ReadConfiguration(path, s);
    EXPECT_EQ(result.status, ConfigReadStatus::NotOpened) << path;
    EXPECT_FALSE(result.opened());
    // None of the four paths changes any cell.
    EXPECT_EQ(ConfigurationText(s), ConfigurationText(MarkedState()));
    EXPECT_EQ(s.link.ComNumber, 424242);
  }
}

// A file far larger than any configuration is an error and is not read at all.
TEST_F(ConfigurationFileTest, HugeFileIsTooLargeAndChangesNothing) {
  WriteBytes(path_, "3\r\n56\r\n");
  // Extends the file to 100 GiB without writing its contents, so only its size can be checked.
  ASSERT_EQ(::truncate(path_.c_str(), 100LL << 30), 0);
  ControllerState s = MarkedState();
  const auto result = ReadConfiguration(path_, s);
  EXPECT_EQ(result.status, ConfigReadStatus::TooLarge);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(ConfigurationText(s), ConfigurationText(MarkedState()));
}

TEST_F(ConfigurationFileTest, EmptyFileReadsAsZeros) {
  ControllerState s = MarkedState();
  // An empty file succeeds and reads every line as zero, so the chip becomes kChipPcf8574A.
  EXPECT_TRUE(ReadText("", s).ok());
  EXPECT_EQ(s.link.ComNumber, 0);
  EXPECT_EQ(s.link.ChipAddress, kChipPcf8574A);
  EXPECT_EQ(s.channels.RandomTimeTable[1][5][2], 0);
}

TEST_F(ConfigurationFileTest, ChipLineSelectsPcf8574OnlyFor32) {
  const struct {
    const char* text;
    std::uint8_t chip;
  } cases[] = {{"32", 32}, {"56", 56}, {"0", 56}, {"33", 56}, {"288", 56}, {"-224", 56}, {"+32", 32}};
  for (const auto& c : cases) {
    ControllerState s;
    s.link.ChipAddress = 1;
    ASSERT_TRUE(ReadText(std::string("3\r\n") + c.text + "\r\n", s).ok()) << c.text;
    EXPECT_EQ(s.link.ChipAddress, c.chip) << c.text;
    EXPECT_EQ(s.link.ComNumber, 3);
  }
}

TEST_F(ConfigurationFileTest, OutOfRangeSettingsAreKeptAndWrittenBack) {
  ControllerState s;
  s.link.ComNumber = 12;
  // Out-of-range values are written and read back as they are, not clamped.
  ModeOf(s.channels, 2) = 12;
  s.channels.ChannelIntTable[2][1][3] = -7;     // day rule outside the list
  s.channels.SecondsTimerTable[4].end = -30;
  ASSERT_TRUE(WriteConfiguration(path_, s).ok);
  ControllerState back;
  ASSERT_TRUE(ReadConfiguration(path_, back).ok());
  EXPECT_EQ(back.link.ComNumber, 12);
  EXPECT_EQ(ModeOf(back.channels, 2), 12);
  EXPECT_EQ(back.channels.ChannelIntTable[2][1][3], -7);
  EXPECT_EQ(back.channels.SecondsTimerTable[4].end, -30);
}

}  // namespace
}  // namespace kontavo
