#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "controller/persistence/config_file.h"
#include "controller/persistence/settings_file.h"
#include "temp_folder.h"
#include "time_limit.h"

namespace kontavo {
namespace {

using namespace std::chrono_literals;
using testing::ReadBytes;
using testing::TempFolder;
using testing::TimeLimit;
using testing::WriteBytes;

std::string Expected(const std::string& path) { return "Datei " + path + " kann nicht erstellt werden"; }

// Both files go through the same replacement; each case runs for both writers.
struct Writer {
  const char* name;
  WriteResult (*write)(const std::string& path);
  WriteResult operator()(const std::string& path) const { return write(path); }
};
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }
const Writer WriteConfig{"configuration", [](const std::string& path) { return WriteConfiguration(path, ControllerState{}); }};
const Writer WriteSettings{"konf.ini", [](const std::string& path) { return WriteSettingsFile(path, SettingsFile{}); }};

class FileReplacementTest : public ::testing::TestWithParam<Writer> {
 protected:
  TempFolder folder_;
};

TEST_P(FileReplacementTest, TargetThatIsAFolderFailsWithTheCreateText) {
  const std::string path = folder_.File("setup.dat");
  std::filesystem::create_directory(path);
  WriteBytes(path + "/inside", "kept");
  const WriteResult result = GetParam()(path);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, Expected(path));
  EXPECT_EQ(ReadBytes(path + "/inside"), "kept");
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"setup.dat"});
}

TEST_P(FileReplacementTest, MissingFolderOrEmptyNameFailsWithTheCreateText) {
  for (const std::string& path : {folder_.File("gone/setup.dat"), std::string()}) {
    const WriteResult result = GetParam()(path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, Expected(path));
  }
  EXPECT_TRUE(folder_.Entries().empty());
}

// A write that fails half-way (the file size limit stops it with EFBIG) leaves the old
// file as it was and no temporary file behind.
TEST_P(FileReplacementTest, FailedWriteKeepsThePreviousFile) {
  const std::string path = folder_.File("setup.dat");
  WriteBytes(path, "old\r\n");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const WriteResult result = GetParam()(path);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, Expected(path));
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"setup.dat"});
}

TEST_P(FileReplacementTest, LinkedFileIsReplacedAndTheLinkKept) {
  std::filesystem::create_directory(folder_.File("real"));
  const std::string target = folder_.File("real/setup.dat");
  WriteBytes(target, "old");
  ::chmod(target.c_str(), 0640);
  const std::string link = folder_.File("setup.dat");
  std::filesystem::create_symlink(target, link);

  ASSERT_TRUE(GetParam()(link).ok);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(ReadBytes(target), "old");
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"real", "setup.dat"}));
}

// Something that is no regular file, made safely inside the test folder.
enum class Node { Fifo, Socket, Folder };
void PrintTo(Node n, std::ostream* os) { *os << (n == Node::Fifo ? "FIFO" : n == Node::Socket ? "socket" : "folder"); }

// Makes the node; returns its file type bits. A bound socket stays a socket after its
// descriptor is closed.
mode_t MakeNode(Node node, const std::string& path) {
  switch (node) {
    case Node::Fifo:
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      return S_IFIFO;
    case Node::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      EXPECT_LT(path.size(), sizeof address.sun_path);
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
      return S_IFSOCK;
    }
    case Node::Folder:
      std::filesystem::create_directory(path);
      return S_IFDIR;
  }
  return 0;
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A save may replace only a regular file: a node of another kind under the name, or at the
// end of a link, is left as it is, and so is the link.
TEST_P(FileReplacementTest, NodeThatIsNoRegularFileIsLeftAloneDirectlyOrThroughALink) {
  for (const Node node : {Node::Fifo, Node::Socket, Node::Folder}) {
    for (const bool viaLink : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(node) + (viaLink ? " through a link" : ""));
      TempFolder folder;
      const std::string nodePath = folder.File("node");
      const mode_t type = MakeNode(node, nodePath);
      const std::string path = viaLink ? folder.File("setup.dat") : nodePath;
      if (viaLink) std::filesystem::create_symlink("node", path);

      const WriteResult result = GetParam()(path);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, Expected(path));
      EXPECT_EQ(TypeOf(nodePath), type);
      if (viaLink) {
        EXPECT_EQ(TypeOf(path), S_IFLNK);
      }
      EXPECT_EQ(folder.Entries().size(), viaLink ? 2u : 1u);  // no temporary file left
    }
  }
}

// A link that leads nowhere is replaced by the file, as before.
TEST_P(FileReplacementTest, DanglingLinkIsReplacedByTheFile) {
  const std::string link = folder_.File("setup.dat");
  std::filesystem::create_symlink("missing-target", link);
  ASSERT_TRUE(GetParam()(link).ok);
  EXPECT_EQ(TypeOf(link), S_IFREG);
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"setup.dat"});
}

void MakeOld(const std::string& path) {
  const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a save killed with SIGKILL leaves behind is removed by the next save of the same
// file once it is stale; everything that merely resembles it stays.
TEST_P(FileReplacementTest, StaleTemporariesOfTheSameFileAreRemovedAndNothingElse) {
  const std::string own = TemporaryNamePrefix("setup.dat");
  const std::vector<std::string> stale = {own + "Ab3dE9", own + "000000"};
  const std::vector<std::string> kept = {
      own + "Fresh1",                            // young: a save that may still be running
      TemporaryNamePrefix("other.dat") + "Ab3dE9",  // another file's
      own + "Ab3dE",  own + "Ab3dE9x", own + "Ab_dE9", own + "Ab3dE9.bak",  // similar names
      ".setup.dat.Ab3dE9",  ".setup.dat.backup",  "setup.dat.tmp-Ab3dE9",
      own + "Folder", own + "Linked",  // a folder and a link of the pattern
      "target"};
  for (const auto& name : stale) WriteBytes(folder_.File(name), "x");
  for (const auto& name : kept) {
    if (name == own + "Folder") {
      std::filesystem::create_directory(folder_.File(name));
    } else if (name == own + "Linked") {
      std::filesystem::create_symlink("target", folder_.File(name));
    } else {
      WriteBytes(folder_.File(name), "x");
    }
  }
  for (const auto& name : stale) MakeOld(folder_.File(name));
  for (const auto& name : kept)
    if (name != own + "Fresh1") MakeOld(folder_.File(name));

  ASSERT_TRUE(GetParam()(folder_.File("setup.dat")).ok);
  std::vector<std::string> expected = kept;
  expected.push_back("setup.dat");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_.Entries(), expected);
  EXPECT_EQ(ReadBytes(folder_.File("target")), "x");
}

// A name of 255 bytes, the longest a folder entry may have, can still be saved, and its
// stale temporaries are still recognised.
TEST_P(FileReplacementTest, LongestFileNameCanBeSaved) {
  const std::string name(NAME_MAX - 4, 'n');
  const std::string path = folder_.File(name + ".dat");
  const std::string staleTemporary = TemporaryNamePrefix(name + ".dat") + "Ab3dE9";
  WriteBytes(folder_.File(staleTemporary), "x");
  MakeOld(folder_.File(staleTemporary));
  ASSERT_TRUE(GetParam()(path).ok);
  ASSERT_TRUE(GetParam()(path).ok);  // and replaced
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{name + ".dat"});
}

INSTANTIATE_TEST_SUITE_P(BothFiles, FileReplacementTest, ::testing::Values(WriteConfig, WriteSettings));

TEST(TemporaryNameTest, FitsTheNameLimitAndKeepsLongNamesApart) {
  for (std::size_t length = 1; length <= NAME_MAX; ++length) {
    const std::string name(length, 'a');
    EXPECT_LE(TemporaryNamePrefix(name).size() + 6, static_cast<std::size_t>(NAME_MAX)) << length;
    EXPECT_EQ(TemporaryNamePrefix(name), TemporaryNamePrefix(name)) << length;
  }
  EXPECT_EQ(TemporaryNamePrefix("konf.ini"), ".konf.ini.tmp-");
  const std::string common(250, 'c');
  EXPECT_NE(TemporaryNamePrefix(common + "1.dat"), TemporaryNamePrefix(common + "2.dat"));
  // A long name is never cut inside a UTF-8 character.
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 127; ++i) s += "\xc3\xbc";
    return s;
  }();
  const std::string prefix = TemporaryNamePrefix("x" + umlauts);
  EXPECT_EQ(prefix.find("\xc3~"), std::string::npos);
}

class ReadWholeFileTest : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(ReadWholeFileTest, FileAboveTheLimitIsTooLargeAndNotRead) {
  const std::string path = folder_.File("file");
  const struct {
    std::size_t size, limit;
    FileReadStatus status;
  } cases[] = {{10, 10, FileReadStatus::Read}, {11, 10, FileReadStatus::TooLarge}, {0, 0, FileReadStatus::Read},
               {kMaxReadFileBytes, kMaxReadFileBytes, FileReadStatus::Read},
               {kMaxReadFileBytes + 1, kMaxReadFileBytes, FileReadStatus::TooLarge}};
  for (const auto& c : cases) {
    WriteBytes(path, std::string(c.size, 'z'));
    const FileRead read = ReadWholeFile(path, c.limit);
    EXPECT_EQ(read.status, c.status) << c.size << " of " << c.limit;
    EXPECT_EQ(read.bytes.size(), c.status == FileReadStatus::Read ? c.size : 0u);
  }
}

// A sparse file of 100 GB costs no disk space; reading it whole would end the program.
TEST_F(ReadWholeFileTest, HugeSparseFileIsTooLargeWithoutBeingAllocated) {
  const std::string path = folder_.File("huge.dat");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 100LL << 30), 0);
  ::close(fd);
  TimeLimit limit(30s, "reading a 100 GB sparse file");
  EXPECT_EQ(ReadWholeFile(path).status, FileReadStatus::TooLarge);
}

// A file that claims size 0 but holds more (as /proc files do) is still cut at the limit.
TEST_F(ReadWholeFileTest, FileLargerThanItsStatedSizeIsStillBounded) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/maps", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  EXPECT_EQ(ReadWholeFile("/proc/self/maps", 16).status, FileReadStatus::TooLarge);
  const FileRead whole = ReadWholeFile("/proc/self/maps");
  EXPECT_EQ(whole.status, FileReadStatus::Read);
  EXPECT_GT(whole.bytes.size(), 16u);
}

class KeepOriginalTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  std::string path_ = folder_.File("kontavo.dat");
};

TEST_F(KeepOriginalTest, KeepsTheBytesBesideTheFileWithItsPermissions) {
  WriteBytes(path_, "1\r\nabc\r\n");
  ::chmod(path_.c_str(), 0640);
  const KeepResult kept = KeepOriginalFile(path_);
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ(kept.keptPath, path_ + ".bad");
  EXPECT_EQ(ReadBytes(path_ + ".bad"), "1\r\nabc\r\n");
  EXPECT_EQ(ReadBytes(path_), "1\r\nabc\r\n");
  EXPECT_EQ(std::filesystem::status(path_ + ".bad").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
}

// Earlier copies are never overwritten: one with the same bytes is reused, one with other
// bytes (or one that is no regular file) makes the next number be used.
TEST_F(KeepOriginalTest, EarlierCopiesAreReusedOrKept) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;  // name suffix, bytes ("->" a link)
    std::string keptSuffix;
  } cases[] = {
      {"same copy reused", {{".bad", "now"}}, ".bad"},
      {"other copy kept", {{".bad", "earlier"}}, ".bad.2"},
      {"second copy reused", {{".bad", "earlier"}, {".bad.2", "now"}}, ".bad.2"},
      {"third number", {{".bad", "earlier"}, {".bad.2", "older"}}, ".bad.3"},
      {"link is skipped", {{".bad", "->elsewhere"}}, ".bad.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.File("kontavo.dat");
    WriteBytes(path, "now");
    WriteBytes(folder.File("elsewhere"), "other");
    for (const auto& [suffix, bytes] : c.before) {
      if (bytes.rfind("->", 0) == 0)
        std::filesystem::create_symlink(bytes.substr(2), path + suffix);
      else
        WriteBytes(path + suffix, bytes);
    }
    const KeepResult kept = KeepOriginalFile(path);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.keptPath, path + c.keptSuffix);
    EXPECT_EQ(ReadBytes(path + c.keptSuffix), "now");
    for (const auto& [suffix, bytes] : c.before) {
      if (bytes.rfind("->", 0) != 0) {
        EXPECT_EQ(ReadBytes(path + suffix), bytes);
      }
    }
    EXPECT_EQ(ReadBytes(folder.File("elsewhere")), "other");
  }
}

TEST_F(KeepOriginalTest, FileThatCannotBeReadIsNotCopied) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 100LL << 30), 0);
  ::close(fd);
  EXPECT_FALSE(KeepOriginalFile(path_).ok);
  EXPECT_FALSE(KeepOriginalFile(folder_.File("missing.dat")).ok);
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"kontavo.dat"});
}

}  // namespace
}  // namespace kontavo
