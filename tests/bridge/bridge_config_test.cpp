// The bridge's configuration file: what it accepts, what stops the bridge, and where names
// and passwords come from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "bridge/bridge_config.h"

namespace kontavo::bridge {
namespace {

// The smallest file that parses: both required hosts and a controller password, with every other
// value left to the defaults checked below.
constexpr char kMinimal[] =
    "[controller]\nhost = 127.0.0.1\npassword = geheim\n"
    "[mqtt]\nhost = broker.local\n";

// Creates a private folder under /tmp on construction and removes it with all its content on
// destruction, so tests that use files leave nothing behind.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/bridge-config-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Writes the text byte for byte and then sets the permission bits, because the warning test
  // needs files that others can or cannot read; returns the full path.
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Parses the text as if it were read from bridge.ini, so every error message starts with that
// name. The default environment gives only a host name and leaves the credentials and config
// directories empty.
ConfigResult Parse(const std::string& text, const ConfigEnvironment& env = {"Keller-PC.example.org", "", ""}) {
  return ParseBridgeConfig(text, "bridge.ini", env);
}

TEST(BridgeConfigTest, MinimalFileGetsTheDefaults) {
  const ConfigResult r = Parse(kMinimal);
  ASSERT_TRUE(r.config) << r.error;
  const BridgeConfig& c = *r.config;
  EXPECT_EQ(c.controller_host, "127.0.0.1");
  EXPECT_EQ(c.controller_port, 26535);
  EXPECT_EQ(c.controller_password, "geheim");
  EXPECT_EQ(c.broker_host, "broker.local");
  EXPECT_EQ(c.broker_port, 1883);
  EXPECT_TRUE(c.ca_file.empty());
  // The device id comes from the host name, lowered and cut at the first dot, while the device
  // name keeps the full host name.
  EXPECT_EQ(c.device_id, "keller-pc");
  EXPECT_EQ(c.device_name, "Kontavo Keller-PC.example.org");
  EXPECT_EQ(c.poll_ms, 1000);
  EXPECT_EQ(c.discovery_prefix, "homeassistant");
  EXPECT_EQ(c.relay_names[0], "Relay 1");
  EXPECT_EQ(c.relay_names[5], "Relay 6");
  EXPECT_EQ(c.input_names[0], "K1");
  EXPECT_EQ(c.input_names[1], "K2");
  // A non-empty password stands in the file itself, which is the case the permission warning
  // further down is about.
  EXPECT_TRUE(r.password_in_file);
}

// Section names and keys match regardless of case. CRLF line ends and both comment signs are
// accepted, and quotes keep the spaces inside a value.
TEST(BridgeConfigTest, EveryKeyIsTaken) {
  const ConfigResult r = Parse(
      "; comment\n# comment\n"
      "[Controller]\r\nHost = pc1\r\nport=4000\r\npassword = \"  spaced  \"\r\n"
      "[mqtt]\nhost = b\nport = 1884\nusername = ha\npassword = pw\n"
      "[bridge]\ndevice_id = Keller_1\nname = Keller\npoll_ms = 100\ndiscovery_prefix = ha/disc\n"
      "[names]\nrelay1 = Licht\nrelay6 = Pumpe\nk2 = Tür\n");
  ASSERT_TRUE(r.config) << r.error;
  const BridgeConfig& c = *r.config;
  EXPECT_EQ(c.controller_host, "pc1");
  EXPECT_EQ(c.controller_port, 4000);
  EXPECT_EQ(c.controller_password, "  spaced  ");
  EXPECT_EQ(c.broker_port, 1884);
  EXPECT_EQ(c.broker_username, "ha");
  EXPECT_EQ(c.broker_password, "pw");
  EXPECT_EQ(c.device_id, "Keller_1");
  EXPECT_EQ(c.device_name, "Keller");
  EXPECT_EQ(c.poll_ms, 100);
  EXPECT_EQ(c.discovery_prefix, "ha/disc");
  EXPECT_EQ(c.relay_names[0], "Licht");
  // A [names] section that sets only some relays leaves the others at their defaults.
  EXPECT_EQ(c.relay_names[1], "Relay 2");
  EXPECT_EQ(c.relay_names[5], "Pumpe");
  EXPECT_EQ(c.input_names[1], "Tür");
}

TEST(BridgeConfigTest, EmptyControllerPasswordIsAllowed) {
  const ConfigResult r = Parse("[controller]\nhost = a\npassword =\n[mqtt]\nhost = b\n");
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_EQ(r.config->controller_password, "");
  // An empty password does not count as a password in the file, so it draws no permission warning.
  EXPECT_FALSE(r.password_in_file);
}

// One file that must be refused, together with a fragment that its error line must contain.
struct BadFile {
  const char* text;
  const char* message;  // a part of the error line
};

class BridgeConfigRejectsTest : public ::testing::TestWithParam<BadFile> {};

// Each bad file must give no config, an error holding the expected fragment, and an error that
// begins with the file name.
TEST_P(BridgeConfigRejectsTest, WithALineThatNamesTheFault) {
  const ConfigResult r = Parse(GetParam().text);
  EXPECT_FALSE(r.config);
  EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
  // rfind starting at position 0 can only match at the start, so this checks a prefix.
  EXPECT_EQ(r.error.rfind("bridge.ini", 0), 0u) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeConfigRejectsTest,
    ::testing::Values(
        BadFile{"", "\"host\" in [controller] is required"},
        BadFile{"[controller]\nhost = a\npassword = x\n", "\"host\" in [mqtt] is required"},
        BadFile{"[controller]\nhost = a\n[mqtt]\nhost = b\n", "needs \"password\""},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\n[names\n", "bridge.ini:6: a section line"},
        BadFile{"[controller]\nhost a\n", "bridge.ini:2: expected \"key = value\""},
        BadFile{"host = a\n", "bridge.ini:1: \"host\" stands before any [section]"},
        BadFile{"[controler]\nhost = a\n", "bridge.ini:1: unknown section [controler]"},
        BadFile{"[controller]\nhots = a\n", "bridge.ini:2: unknown key \"hots\""},
        BadFile{"[controller]\nhost = a\nhost = b\n", "bridge.ini:3: \"host\" appears twice"},
        BadFile{"[controller]\nhost = a\nport = 70000\npassword = x\n[mqtt]\nhost = b\n", "bridge.ini:3: \"port\" must be"},
        BadFile{"[controller]\nhost = a\nport = 26535x\npassword = x\n[mqtt]\nhost = b\n", "got \"26535x\""},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\nport =\n", "bridge.ini:6: \"port\" must be"},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\n[bridge]\npoll_ms = 99\n",
                "from 100 to 60000"},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\n[bridge]\ndevice_id = a/b\n",
                "\"device_id\" may hold only"},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\n[bridge]\ndevice_id = #\n",
                "\"device_id\" may hold only"},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\npassword = y\n", "no \"username\""},
        BadFile{"[controller]\nhost = a\npassword = x\npassword_credential = c\n[mqtt]\nhost = b\n", "not both"},
        BadFile{"[controller]\nhost = a\npassword_credential = c\n[mqtt]\nhost = b\n", "$CREDENTIALS_DIRECTORY"},
        BadFile{"[controller]\nhost = a\npassword = x\nkonf_ini = /nonexistent/konf.ini\n[mqtt]\nhost = b\n",
                "/nonexistent/konf.ini cannot be read"},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\nca_file = /nonexistent/ca.crt\n",
                "CA file /nonexistent/ca.crt cannot be read"},
        BadFile{"[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\n[bridge]\ndiscovery_prefix = ha/\n",
                "\"discovery_prefix\""}));

// Upper case is lowered and everything from the first dot is cut off. Space, "+" and "#" each
// become one "_". An empty result, as from "" or ".x", falls back to "kontavo".
TEST(BridgeConfigTest, DeviceIdFromHostName) {
  const struct {
    const char* host;
    const char* id;
  } cases[] = {{"Keller-PC", "keller-pc"}, {"pc.example.org", "pc"}, {"a b+c#", "a_b_c_"}, {"", "kontavo"}, {".x", "kontavo"}};
  for (const auto& c : cases) EXPECT_EQ(DeviceIdFromHostName(c.host), c.id) << c.host;
}

// The relative konf_ini path resolves against the environment's config directory. A [names] entry
// in the bridge file replaces the konf.ini name for that one relay only.
TEST(BridgeConfigTest, NamesComeFromTheControllersKonfIniAndTheFileOverridesThem) {
  TempDir dir;
  // Lines 4..9 relays, 10 and 11 the inputs; a Windows-1252 "ü" (0xFC) becomes UTF-8.
  dir.Write("konf.ini", "kontavo.dat\r\n$argon2id$...\r\n26535\r\nLicht\r\nPumpe\r\n\r\nT\xFCr\r\nR5\r\nR6\r\nK-eins\r\nK-zwei\r\n1\r\n");
  const ConfigEnvironment env{"pc", "", dir.path()};
  const ConfigResult r =
      Parse("[controller]\nhost = a\npassword = x\nkonf_ini = konf.ini\n[mqtt]\nhost = b\n[names]\nrelay2 = Brunnen\n", env);
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_EQ(r.config->relay_names[0], "Licht");
  EXPECT_EQ(r.config->relay_names[1], "Brunnen");
  EXPECT_EQ(r.config->relay_names[2], "Relay 3") << "an empty konf.ini name gets the default";
  // Checked as raw bytes, so the result does not depend on how this source file is encoded.
  EXPECT_EQ(r.config->relay_names[3], "T\xC3\xBCr");
  EXPECT_EQ(r.config->input_names[0], "K-eins");
  EXPECT_EQ(r.config->input_names[1], "K-zwei");
}

TEST(BridgeConfigTest, ShortKonfIniLeavesTheRestAtDefaults) {
  TempDir dir;
  // Only four lines and no final line end: relay 1 gets a name, and everything past the end of the
  // file keeps its default.
  dir.Write("konf.ini", "\r\n\r\n26535\r\nLicht");
  const ConfigResult r =
      Parse("[controller]\nhost = a\npassword = x\nkonf_ini = konf.ini\n[mqtt]\nhost = b\n", {"pc", "", dir.path()});
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_EQ(r.config->relay_names[0], "Licht");
  EXPECT_EQ(r.config->relay_names[1], "Relay 2");
  EXPECT_EQ(r.config->input_names[1], "K2");
}

// Credential names are files in the credentials directory that the environment supplies. The
// controller file ends in a newline and the broker file does not, yet both are read the same way.
TEST(BridgeConfigTest, PasswordsFromSystemdCredentials) {
  TempDir dir;
  dir.Write("controller-pw", "geheim\n");
  dir.Write("broker-pw", "s3cret");
  const ConfigResult r = Parse(
      "[controller]\nhost = a\npassword_credential = controller-pw\n"
      "[mqtt]\nhost = b\nusername = u\npassword_credential = broker-pw\n",
      {"pc", dir.path(), ""});
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_EQ(r.config->controller_password, "geheim") << "one trailing line end is not part of it";
  EXPECT_EQ(r.config->broker_password, "s3cret");
  EXPECT_FALSE(r.password_in_file);

  // A name that climbs out of the directory and a name that points to no file are both refused.
  for (const char* name : {"../etc/passwd", "missing"}) {
    const ConfigResult bad = Parse(std::string("[controller]\nhost = a\npassword_credential = ") + name + "\n[mqtt]\nhost = b\n",
                                   {"pc", dir.path(), ""});
    EXPECT_FALSE(bad.config) << name;
  }
}

// A relative CA path resolves against the config directory, and giving one moves the broker port
// default from 1883 to 8883.
TEST(BridgeConfigTest, CaFileTurnsOnTlsWithItsPort) {
  TempDir dir;
  dir.Write("ca.crt", "-----BEGIN CERTIFICATE-----\n");
  const ConfigResult r = Parse("[controller]\nhost = a\npassword = x\n[mqtt]\nhost = b\nca_file = ca.crt\n", {"pc", "", dir.path()});
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_EQ(r.config->ca_file, dir.path() + "/ca.crt");
  EXPECT_EQ(r.config->broker_port, 8883);
}

// LoadBridgeConfig reads from disk and adds warnings. Only the file that holds a real password and
// is readable by others warns. A missing file is an error whose text says it cannot be read.
TEST(BridgeConfigTest, WarnsWhenOthersCanReadAPasswordInTheFile) {
  TempDir dir;
  const std::string open_file = dir.Write("open.ini", kMinimal, 0644);
  const std::string closed_file = dir.Write("closed.ini", kMinimal, 0600);
  const std::string no_secret = dir.Write("empty.ini", "[controller]\nhost = a\npassword =\n[mqtt]\nhost = b\n", 0644);
  const ConfigResult open = LoadBridgeConfig(open_file, {"pc", "", dir.path()});
  ASSERT_TRUE(open.config) << open.error;
  ASSERT_EQ(open.warnings.size(), 1u);
  EXPECT_NE(open.warnings[0].find("other users can read it"), std::string::npos);
  EXPECT_TRUE(LoadBridgeConfig(closed_file, {"pc", "", dir.path()}).warnings.empty());
  EXPECT_TRUE(LoadBridgeConfig(no_secret, {"pc", "", dir.path()}).warnings.empty());
  // An empty environment is enough here, because the file is never read.
  const ConfigResult missing = LoadBridgeConfig(dir.path() + "/none.ini", {});
  EXPECT_FALSE(missing.config);
  EXPECT_NE(missing.error.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace kontavo::bridge
