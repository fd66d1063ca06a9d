#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "controller/persistence/config_file.h"
#include "controller/persistence/settings_file.h"
#include "temp_folder.h"

namespace kontavo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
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

INSTANTIATE_TEST_SUITE_P(BothFiles, FileReplacementTest, ::testing::Values(WriteConfig, WriteSettings));

}  // namespace
}  // namespace kontavo
