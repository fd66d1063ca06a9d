#pragma once
// The bridge's configuration: one INI file, checked completely before anything connects.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kontavo::bridge {

struct BridgeConfig {
  std::string controller_host;
  int controller_port = 26535;
  std::string controller_password;

  std::string broker_host;
  int broker_port = 1883;  // 8883 when a CA file turns TLS on
  std::string broker_username;
  std::string broker_password;
  std::string ca_file;  // empty: no TLS

  std::string device_id;
  std::string device_name;
  std::string discovery_prefix = "homeassistant";
  int poll_ms = 1000;

  std::array<std::string, 6> relay_names;
  std::array<std::string, 2> input_names;  // K1, K2
};

// What the file may refer to outside itself.
struct ConfigEnvironment {
  std::string host_name;        // for the default device id and name
  std::string credentials_dir;  // $CREDENTIALS_DIRECTORY, empty when unset
  std::string config_dir;       // relative paths in the file resolve against it
};

struct ConfigResult {
  std::optional<BridgeConfig> config;
  std::string error;                  // set when config is empty: one line for the user
  std::vector<std::string> warnings;  // the file still loads
  bool password_in_file = false;      // a non-empty password written into the file itself
};

inline constexpr int kMinPollMs = 100;
inline constexpr int kMaxPollMs = 60000;

// `source` names the file in messages ("bridge.ini:7: ...").
ConfigResult ParseBridgeConfig(std::string_view text, std::string_view source, const ConfigEnvironment& env);

// Reads the file, parses it and adds a warning when it holds a password that other users can read.
ConfigResult LoadBridgeConfig(const std::string& path, const ConfigEnvironment& env);

// Lower case letters, digits, "_" and "-" from the host name; "kontavo" if nothing is left.
std::string DeviceIdFromHostName(std::string_view host_name);

// Lines 4 to 11 of the controller's konf.ini: six relay names, then K1 and K2. Missing lines
// give empty names; false when the file cannot be read.
bool ReadKonfIniNames(const std::string& path, std::array<std::string, 6>& relays, std::array<std::string, 2>& inputs);

}  // namespace kontavo::bridge
