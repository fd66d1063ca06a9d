#pragma once
// The MQTT side of the bridge: topic layout under kontavo/<device id>/, payloads, the state
// messages that a new relay byte calls for, and Home Assistant's discovery messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_config.h"

namespace kontavo::bridge {

struct Publication {
  std::string topic;
  std::string payload;
  bool retain = true;
};

class Topics {
 public:
  Topics(const std::string& device_id, const std::string& discovery_prefix);
  std::string Base() const { return base_; }  // "kontavo/<id>/"
  std::string RelayState(int relay) const;    // relay 1..6
  std::string RelaySet(int relay) const;
  std::string RelaySetFilter() const;         // one subscription for the six set topics
  std::string InputState(int input) const;    // 1 = K1, 2 = K2
  std::string Availability() const;
  std::string HomeAssistantStatus() const;    // "<prefix>/status"
  std::string DiscoveryPrefix() const { return prefix_; }
  // The relay (1..6) whose set topic this is.
  std::optional<int> RelayOfSetTopic(std::string_view topic) const;

 private:
  std::string base_;
  std::string prefix_;
};

enum class RelayCommand { kOn, kOff, kToggle };

// "ON", "OFF" and "TOGGLE", exactly; anything else is no command.
std::optional<RelayCommand> ParseRelayCommand(std::string_view payload);

inline constexpr char kOnline[] = "online";
inline constexpr char kOffline[] = "offline";

// Bits 0..5 relays 1..6 (1 = pulled in), bit 7 K1 and bit 6 K2 (1 = contact open).
bool RelayIsOnIn(std::uint8_t state, int relay);
bool InputIsClosedIn(std::uint8_t state, int input);

// Remembers what the broker was last told, so that only changes are published.
class StateMirror {
 public:
  // The state messages (relays 1..6, then K1 and K2) whose value differs from the last ones
  // published; all eight after Forget().
  std::vector<Publication> Update(std::uint8_t state, const Topics& topics);
  void Forget() { published_.reset(); }
  std::optional<std::uint8_t> Published() const { return published_; }

 private:
  std::optional<std::uint8_t> published_;
};

// Retained config messages for six switches and two binary sensors.
std::vector<Publication> DiscoveryMessages(const BridgeConfig& config, const Topics& topics, std::string_view sw_version);

}  // namespace kontavo::bridge
