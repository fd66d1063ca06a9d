/*
 * Tests reading and writing konf.ini through ReadSettingsFile and WriteSettingsFile. The file has
 * twelve lines in fixed order: the configuration file name, the stored password line, the remote
 * port, six relay names, two input names and the remote switch. Lines are kept byte for byte, and
 * missing lines read as empty. An oversized or absent file yields an empty SettingsFile, and a
 * plain password line is written back as its hash. NameTextFromFile and ConfigFileNameForSettings
 * are checked on their own, for showing names and for shortening line one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "controller/persistence/settings_file.h"
#include "temp_folder.h"

namespace kontavo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

class SettingsFileTest : public ::testing::Test {
 protected:
  // Writes `text` as the whole file and reads it back, so each test starts from exactly the bytes
  // it gives.
  SettingsFile ReadText(const std::string& text) {
    WriteBytes(path_, text);
    return ReadSettingsFile(path_);
  }

  TempFolder folder_;
  // Initialised after folder_, which is declared first, so the folder exists when the path is
  // built.
  std::string path_ = folder_.File("konf.ini");
};

TEST_F(SettingsFileTest, ReadsWholeLinesAndWritesThemBackUnchanged) {
  RemotePassword stored;
  stored.SetNew("geheim");
  // Leading and trailing blanks and a line of only blanks are part of the names, so writing the
  // same SettingsFile back must give identical bytes.
  const std::string text = "setup.dat\r\n" + stored.StoredLine() +
                           "\r\n26535\r\n REL 1 \r\nPumpe\r\n  \r\nLicht  \r\nTor\r\nHeizung\r\n K1\r\nKontakt 2\r\n1\r\n";
  const SettingsFile s = ReadText(text);
  EXPECT_EQ(s.ConfigFileName, "setup.dat");
  EXPECT_EQ(s.Password, stored);
  EXPECT_EQ(s.RemotePort, "26535");
  EXPECT_EQ(s.RelayNames, (std::array<std::string, 6>{" REL 1 ", "Pumpe", "  ", "Licht  ", "Tor", "Heizung"}));
  EXPECT_EQ(s.InputNames, (std::array<std::string, 2>{" K1", "Kontakt 2"}));
  EXPECT_TRUE(s.RemoteSwitch);

  ASSERT_TRUE(WriteSettingsFile(path_, s).ok);
  EXPECT_EQ(ReadBytes(path_), text);
}

TEST_F(SettingsFileTest, RemoteSwitchIsClearOnlyForZeroEmptyOrMissing) {
  const std::string first11 = "a.dat\r\n\r\n26535\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nK1\r\nK2\r\n";
  const struct {
    std::string line12;
    bool on;
  } cases[] = {{"0\r\n", false}, {"\r\n", false}, {"", false}, {"0", false},  {"1\r\n", true},
               {"2\r\n", true},  {"ja\r\n", true}, {" 0\r\n", true}, {"1", true}};
  for (const auto& c : cases) {
    const SettingsFile s = ReadText(first11 + c.line12);
    EXPECT_EQ(s.RemoteSwitch, c.on) << '"' << c.line12 << '"';
    EXPECT_EQ(s.InputNames[1], "K2");
    ASSERT_TRUE(WriteSettingsFile(path_, s).ok);
    // Writing turns the twelfth line into 1 or 0 followed by CRLF, whatever it held before.
    EXPECT_EQ(ReadBytes(path_), first11 + (c.on ? "1\r\n" : "0\r\n"));
  }
}

TEST_F(SettingsFileTest, MissingLinesReadAsEmpty) {
  // The file ends inside line four without a line end, and R1 still counts as that line.
  const SettingsFile s = ReadText("x.dat\r\n\r\n4000\r\nR1");
  EXPECT_EQ(s.ConfigFileName, "x.dat");
  EXPECT_TRUE(s.Password.IsEmpty());
  EXPECT_EQ(s.RemotePort, "4000");
  EXPECT_EQ(s.RelayNames[0], "R1");
  for (int i = 1; i < 6; ++i) EXPECT_EQ(s.RelayNames[i], "");
  EXPECT_EQ(s.InputNames[0], "");
  EXPECT_FALSE(s.RemoteSwitch);
}

TEST_F(SettingsFileTest, MissingFileReadsAsAllEmpty) {
  // An empty path reads the same as an absent file.
  EXPECT_EQ(ReadSettingsFile(folder_.File("none.ini")), SettingsFile{});
  EXPECT_EQ(ReadSettingsFile(""), SettingsFile{});
}

TEST_F(SettingsFileTest, FileLargerThanAnyKonfIniReadsAsEmptyAndSaysSo) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "a.dat\r\n", 7), 7);
  // Extends the file to 100 GiB after a short first line, so the reader must refuse it by its size
  // instead of loading it.
  ASSERT_EQ(::ftruncate(fd, 100LL << 30), 0);
  ::close(fd);
  FileReadStatus status = FileReadStatus::Read;
  EXPECT_EQ(ReadSettingsFile(path_, &status), SettingsFile{});
  EXPECT_EQ(status, FileReadStatus::TooLarge);
  // The status is set again on every call, here to NotOpened for an absent file.
  ReadSettingsFile(folder_.File("none.ini"), &status);
  EXPECT_EQ(status, FileReadStatus::NotOpened);
}

// Names are kept as the file's bytes, whatever their encoding.
TEST_F(SettingsFileTest, NamesAreKeptAsTheirBytes) {
  // Names that mix single high bytes and multi-byte sequences must come back unchanged after
  // reading and writing.
  const std::string text = "a.dat\r\n\r\n26535\r\nK\xfc" "che\r\nK\xc3\xbc" "che\r\n\x80\r\n\xff\xfe\r\nR5\r\nR6\r\n\xe4\r\nK2\r\n0\r\n";
  const SettingsFile s = ReadText(text);
  EXPECT_EQ(s.RelayNames[0], "K\xfc" "che");
  EXPECT_EQ(s.RelayNames[2], "\x80");
  ASSERT_TRUE(WriteSettingsFile(path_, s).ok);
  EXPECT_EQ(ReadBytes(path_), text);
}

// Shown as UTF-8 when the bytes are valid UTF-8, else as Windows-1252.
TEST(NameTextTest, ValidUtf8StaysElseWindows1252) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"Licht", "Licht"},
      {"K\xc3\xbc" "che", "K\xc3\xbc" "che"},                   // UTF-8 ü
      {"K\xfc" "che", "K\xc3\xbc" "che"},                         // Latin-1 ü
      {"\x80", "\xe2\x82\xac"},                                 // €, not U+0080
      {"\x84\x93\x9f", "\xe2\x80\x9e\xe2\x80\x9c\xc5\xb8"},  // „ “ Ÿ
      {"\x81", "\xc2\x81"},                                      // undefined in 1252: stays C1
      {"\xf0\x9f\x92\xa1", "\xf0\x9f\x92\xa1"},                 // UTF-8 outside the BMP
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                          // overlong: not UTF-8
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},          // surrogate: not UTF-8
      {"Gr\xc3", "Gr\xc3\x83"},                                  // cut UTF-8 character
      {"", ""},
  };
  // Each failing case prints its input bytes so it can be identified.
  for (const auto& c : cases) EXPECT_EQ(NameTextFromFile(c.bytes), c.text) << c.bytes;
}

TEST_F(SettingsFileTest, LfAndLoneCrEndLinesToo) {
  // Mixes LF, CR and CRLF endings. CR followed by LF is one line end, while two CRs in a row end
  // two lines, which gives the empty fifth relay name.
  const SettingsFile s = ReadText("a.dat\n\n1234\rR1\r\nR2\n\nR4\r\rR6\nK1\nK2\n1\r");
  EXPECT_EQ(s.RemotePort, "1234");
  EXPECT_EQ(s.RelayNames, (std::array<std::string, 6>{"R1", "R2", "", "R4", "", "R6"}));
  EXPECT_EQ(s.InputNames, (std::array<std::string, 2>{"K1", "K2"}));
  EXPECT_TRUE(s.RemoteSwitch);
}

TEST_F(SettingsFileTest, PlainPasswordFromAnOlderFileIsWrittenAsItsHash) {
  // The stored line has no hash form, so it is taken as a plain password, including its blanks.
  const SettingsFile s = ReadText("a.dat\r\n Alt Passwort \r\n26535\r\n");
  EXPECT_TRUE(s.Password.Verify(" Alt Passwort "));
  EXPECT_FALSE(s.Password.Verify("Alt Passwort"));

  ASSERT_TRUE(WriteSettingsFile(path_, s).ok);
  const std::string written = ReadBytes(path_);
  EXPECT_EQ(written.find("Passwort"), std::string::npos);
  const SettingsFile again = ReadSettingsFile(path_);
  EXPECT_TRUE(IsPasswordHashLine(again.Password.StoredLine()));
  EXPECT_TRUE(again.Password.Verify(" Alt Passwort "));
  // Line two of the written file is the new hash line itself, directly after line one and its
  // CRLF, 7 bytes in all.
  EXPECT_EQ(written.substr(0, 7 + again.Password.StoredLine().size()), "a.dat\r\n" + again.Password.StoredLine());
}

TEST(SettingsFileNameTest, LineOneKeepsOnlyTheFileName) {
  // Folders of 150 characters make a long path; only the last part of it may reach line one.
  const std::string longFolder(150, 'f');
  const struct {
    std::string name, line;
  } cases[] = {
      {"D:\\conf\\setup.dat", "setup.dat"},
      {"/home/anna/kontavo/setup.dat", "setup.dat"},
      {"C:/mixed\\path/setup.dat", "setup.dat"},
      {"setup.dat", "setup.dat"},
      {" leer zeichen.dat ", " leer zeichen.dat "},
      {"/" + longFolder + "/" + longFolder + "/setup.dat", "setup.dat"},
      {std::string(120, 'n') + ".dat", std::string(120, 'n') + ".dat"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigFileNameForSettings(c.name), c.line) << c.name;
    SettingsFile s;
    s.ConfigFileName = c.name;
    // SettingsText must begin with the same shortened name followed by CRLF.
    EXPECT_EQ(SettingsText(s).substr(0, c.line.size() + 2), c.line + "\r\n");
  }
}

}  // namespace
}  // namespace kontavo
