/*
 * Builds the MQTT names and payloads of one device from its identifier and the discovery prefix.
 * Topics derives the topic strings and recognises incoming set topics. StateMirror compares each
 * state byte with the last one published and returns only the changed ON/OFF messages, and
 * DiscoveryMessages produces the retained Home Assistant config for six switches and two binary
 * sensors. Every Publication defaults to retained.
 */
#include "bridge/topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kontavo::bridge {

Topics::Topics(const std::string& device_id, const std::string& discovery_prefix)
    : base_("kontavo/" + device_id + "/"), prefix_(discovery_prefix) {}

// Example: device "abc", relay 3 gives "kontavo/abc/relay/3/state".
std::string Topics::RelayState(int relay) const { return base_ + "relay/" + std::to_string(relay) + "/state"; }
std::string Topics::RelaySet(int relay) const { return base_ + "relay/" + std::to_string(relay) + "/set"; }
// The "+" wildcard matches one level, so one subscription covers relays 1 to 6, and also any other
// single level that RelayOfSetTopic rejects.
std::string Topics::RelaySetFilter() const { return base_ + "relay/+/set"; }
// Inputs get a "k" before their number: "input/k1/state".
std::string Topics::InputState(int input) const { return base_ + "input/k" + std::to_string(input) + "/state"; }
std::string Topics::Availability() const { return base_ + "availability"; }
std::string Topics::HomeAssistantStatus() const { return prefix_ + "/status"; }

std::optional<int> Topics::RelayOfSetTopic(std::string_view topic) const {
  const std::string head = base_ + "relay/";
  // Five characters are exactly one digit plus "/set", so "relay/12/set" is rejected on its
  // length.
  if (topic.size() != head.size() + 5 || topic.substr(0, head.size()) != head) return std::nullopt;
  const char digit = topic[head.size()];
  // Example: "kontavo/abc/relay/3/set" passes both checks and yields 3; "relay/7/set" and
  // "relay/3/get" do not.
  if (digit < '1' || digit > '6' || topic.substr(head.size() + 1) != "/set") return std::nullopt;
  return digit - '0';
}

std::optional<RelayCommand> ParseRelayCommand(std::string_view payload) {
  if (payload == "ON") return RelayCommand::kOn;
  if (payload == "OFF") return RelayCommand::kOff;
  if (payload == "TOGGLE") return RelayCommand::kToggle;
  return std::nullopt;
}

// Relay n is bit n-1; for example, state 5 has relays 1 and 3 on.
bool RelayIsOnIn(std::uint8_t state, int relay) { return (state >> (relay - 1)) & 1; }
// K1 is bit 7 and K2 bit 6, and a cleared bit means closed. Example: state 64 has K1 closed and K2
// open.
bool InputIsClosedIn(std::uint8_t state, int input) { return !((state >> (input == 1 ? 7 : 6)) & 1); }

std::vector<Publication> StateMirror::Update(std::uint8_t state, const Topics& topics) {
  std::vector<Publication> out;
  const auto word = [](bool on) { return std::string(on ? "ON" : "OFF"); };
  for (int relay = 1; relay <= 6; ++relay)
    if (!published_ || RelayIsOnIn(*published_, relay) != RelayIsOnIn(state, relay))
      out.push_back({topics.RelayState(relay), word(RelayIsOnIn(state, relay))});
  for (int input = 1; input <= 2; ++input)
    if (!published_ || InputIsClosedIn(*published_, input) != InputIsClosedIn(state, input))
      out.push_back({topics.InputState(input), word(InputIsClosedIn(state, input))});
  // The whole byte is remembered, so the next call compares all eight bits against it.
  published_ = state;
  return out;
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::vector<Publication> DiscoveryMessages(const BridgeConfig& config, const Topics& topics, std::string_view sw_version) {
  const QString id = Q(config.device_id);
  // This device object is embedded in every config so Home Assistant groups all eight entities
  // under one device.
  QJsonObject device{
      {"identifiers", QJsonArray{"kontavo_" + id}},
      {"name", Q(config.device_name)},
      {"manufacturer", "Kontavo"},
      {"model", "Kontavo relay board (6 relays, 2 inputs)"},
      {"sw_version", Q(std::string(sw_version))},
  };
  const auto common = [&](const QString& object, const std::string& name, const std::string& state_topic) {
    // The same string serves as unique_id and object_id, for example "kontavo_abc_relay1".
    return QJsonObject{
        {"name", Q(name)},
        {"unique_id", "kontavo_" + id + "_" + object},
        {"object_id", "kontavo_" + id + "_" + object},
        {"state_topic", Q(state_topic)},
        {"payload_on", "ON"},
        {"payload_off", "OFF"},
        {"availability_topic", Q(topics.Availability())},
        {"payload_available", kOnline},
        {"payload_not_available", kOffline},
        {"device", device},
    };
  };
  std::vector<Publication> out;
  const std::string prefix = config.discovery_prefix + "/";
  for (int relay = 1; relay <= 6; ++relay) {
    const QString object = "relay" + QString::number(relay);
    // `relay_names` is indexed from zero, so relay 1 takes the first name.
    QJsonObject body = common(object, config.relay_names[relay - 1], topics.RelayState(relay));
    body.insert("command_topic", Q(topics.RelaySet(relay)));
    body.insert("state_on", "ON");
    body.insert("state_off", "OFF");
    // Example: prefix "homeassistant" and device "abc" give
    // "homeassistant/switch/abc/relay1/config".
    out.push_back({prefix + "switch/" + config.device_id + "/" + object.toStdString() + "/config", Compact(body)});
  }
  for (int input = 1; input <= 2; ++input) {
    const QString object = "k" + QString::number(input);
    // Inputs have no command topic, so they are binary sensors with the shared fields only.
    out.push_back({prefix + "binary_sensor/" + config.device_id + "/" + object.toStdString() + "/config",
                   Compact(common(object, config.input_names[input - 1], topics.InputState(input)))});
  }
  return out;
}

}  // namespace kontavo::bridge
