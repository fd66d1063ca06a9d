/*
 * Tests the address list helpers and the file that stores the list: splitting text on any line-end
 * form, writing each entry with CRLF, a case-insensitive order with exact bytes breaking ties, the
 * insert position for a new entry, the preset list, the conversion of stored bytes for display,
 * and reading and replacing the file. The file tests each work in a fresh folder under /tmp, so a
 * folder or pipe can be put under the file name and the folder's entries can be counted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/address_list.h"

namespace {

namespace fs = std::filesystem;
using kontavo::client::AddressFileText;
using kontavo::client::AddressLess;
using kontavo::client::AddressList;
using kontavo::client::DesignedAddressList;
using kontavo::client::DisplayText;
using kontavo::client::ReadAddressFile;
using kontavo::client::SortAddresses;
using kontavo::client::SortedInsertPosition;
using kontavo::client::SplitAddressLines;
using kontavo::client::WriteAddressFile;

// CR, LF and CRLF each end one line. A final line end adds no empty entry, but text after the last
// end still forms one, so "a" gives one entry and "" gives none.
TEST(SplitAddressLinesTest, EveryLineEndFormEndsALine) {
  const struct {
    std::string text;
    AddressList lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n\r\nx\r\n", {"", "", "x"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two line ends
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAddressLines(c.text), c.lines) << c.text;
}

// Writing puts CRLF after each entry, so a list holding one empty entry becomes one bare line end,
// not an empty file.
TEST(AddressFileTextTest, EndsEveryLineWithCrLf) {
  EXPECT_EQ(AddressFileText({}), "");
  EXPECT_EQ(AddressFileText({""}), "\r\n");
  EXPECT_EQ(AddressFileText({"", "a", "b"}), "\r\na\r\nb\r\n");
}

TEST(AddressOrderTest, AscendingIgnoringCaseEmptyFirstExactBytesBreakTies) {
  AddressList list{"zeta", "", "Beta", "beta", "alpha", "10.0.0.2", "10.0.0.10", "BETA", "", "\xE4rger", "Alpha"};
  SortAddresses(list);
  const AddressList want{"", "", "10.0.0.10", "10.0.0.2", "Alpha", "alpha", "BETA", "Beta", "beta", "zeta", "\xE4rger"};
  EXPECT_EQ(list, want);
  EXPECT_FALSE(AddressLess("a", "a"));
  EXPECT_TRUE(AddressLess("ab", "AC"));
  EXPECT_TRUE(AddressLess("a", "ab"));
}

// The position lies behind every fully equal entry, so "b" goes to 4. "B" ties with "b" only when
// case is ignored and is smaller in bytes, so it goes before both, at 2.
TEST(AddressOrderTest, NewEntryGoesBehindEqualOnes) {
  const AddressList list{"", "a", "b", "b", "c"};
  EXPECT_EQ(SortedInsertPosition(list, "b"), 4u);
  EXPECT_EQ(SortedInsertPosition(list, "B"), 2u);
  EXPECT_EQ(SortedInsertPosition(list, ""), 1u);
  EXPECT_EQ(SortedInsertPosition(list, "zz"), 5u);
  EXPECT_EQ(SortedInsertPosition({}, "x"), 0u);
}

// Sorting a copy leaves it unchanged, which shows the empty entries and the presets already stand
// in list order.
TEST(DesignedAddressListTest, FiftyEmptyEntriesThenFourSortedPresets) {
  const AddressList list = DesignedAddressList();
  ASSERT_EQ(list.size(), 54u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(list[i], "");
  for (int i = 50; i < 54; ++i) EXPECT_FALSE(list[i].empty());
  EXPECT_EQ(list[50], "127.0.0.1");
  EXPECT_EQ(list[53].rfind("http://", 0), 0u) << "the web address carries its scheme";
  AddressList sorted = list;
  SortAddresses(sorted);
  EXPECT_EQ(sorted, list);
}

// Valid UTF-8 passes through unchanged. Any other input is read byte by byte as Windows-1252, and
// a byte with no character there, as \x81, becomes the code point of the same value.
TEST(DisplayTextTest, Utf8AsItIsOtherwiseWindows1252) {
  EXPECT_EQ(DisplayText("host.example"), "host.example");
  EXPECT_EQ(DisplayText("m\xC3\xBC" "ller"), "m\xC3\xBC" "ller");
  EXPECT_EQ(DisplayText("m\xFCller"), "m\xC3\xBC" "ller");
  EXPECT_EQ(DisplayText("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(DisplayText("\x81"), "\xC2\x81");
  EXPECT_EQ(DisplayText("\xC0\xAF"), "\xC3\x80\xC2\xAF") << "an overlong form is no UTF-8";
}

class AddressFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so afterwards pattern holds the name of the folder it
    // created.
    char pattern[] = "/tmp/kontavo-remote-ini-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "remote.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Get() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Counting the folder's entries shows whether a write left a temporary file next to remote.ini.
  std::size_t FilesInFolder() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
  std::string path_;
};

TEST_F(AddressFileTest, MissingFileCannotBeOpened) { EXPECT_FALSE(ReadAddressFile(path_).has_value()); }

TEST_F(AddressFileTest, FolderOrPipeUnderTheNameCannotBeOpened) {
  fs::create_directory(path_);
  EXPECT_FALSE(ReadAddressFile(path_).has_value());
  fs::remove(path_);
  // Opening a FIFO that has no writer would block a plain open, so this also checks that
  // ReadAddressFile returns at once with no value.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_FALSE(ReadAddressFile(path_).has_value()) << "a pipe must not block the start";
}

TEST_F(AddressFileTest, BytesComeBackUnchanged) {
  const AddressList list{"", "\xE4rger.local", "m\xC3\xBC" "ller", "host\t1", "192.168.0.1"};
  ASSERT_TRUE(WriteAddressFile(path_, list));
  EXPECT_EQ(Get(), "\r\n\xE4rger.local\r\nm\xC3\xBC" "ller\r\nhost\t1\r\n192.168.0.1\r\n");
  // The read returns the stored bytes, not the display form that DisplayText would make of them.
  EXPECT_EQ(ReadAddressFile(path_), list);
}

TEST_F(AddressFileTest, EmptyFileIsAnEmptyList) {
  Put("");
  ASSERT_TRUE(ReadAddressFile(path_).has_value());
  EXPECT_TRUE(ReadAddressFile(path_)->empty());
  ASSERT_TRUE(WriteAddressFile(path_, {}));
  EXPECT_EQ(Get(), "");
}

TEST_F(AddressFileTest, WriteReplacesTheFileKeepsItsModeAndLeavesNoTemporary) {
  Put("old\r\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(WriteAddressFile(path_, {"new"}));
  EXPECT_EQ(Get(), "new\r\n");
  // After the replacement the file keeps mode 0640, and the folder holds only remote.ini.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::mask, fs::perms(0640));
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(AddressFileTest, FailedWriteLeavesWhatStoodThere) {
  // A folder under the name cannot be replaced by a file.
  fs::create_directory(path_);
  std::ofstream(fs::path(path_) / "inside") << "kept";
  // The write must fail without replacing the folder or touching what it holds.
  EXPECT_FALSE(WriteAddressFile(path_, {"a"}));
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_TRUE(fs::exists(fs::path(path_) / "inside"));
  EXPECT_EQ(FilesInFolder(), 1u) << "the temporary file is removed";
  EXPECT_FALSE(WriteAddressFile((dir_ / "no-such-folder" / "remote.ini").string(), {"a"}));
}

}  // namespace
