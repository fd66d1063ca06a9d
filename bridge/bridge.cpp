/*
 * Bridge connects the controller link to the MQTT link and holds one optional controller state
 * byte between them. Controller states pass through the state mirror into publications that
 * PublishAll sends, and relay set messages from the broker are parsed and handed to the controller
 * as commands. Availability is published retained: online only once a state is known, offline when
 * the controller drops out or at shutdown. Each broker connection, and each Home Assistant
 * "online" status, resends discovery and republishes from state_ after forgetting the mirror.
 */
#include "bridge/bridge.h"

namespace kontavo::bridge {

// topics_ is built from config_, and both are read by the mqtt_ and controller_ initialisers
// below. That works only because bridge.h declares config_ and topics_ before mqtt_ and
// controller_, and members are initialised in declaration order. The availability topic is handed
// to the link here and is also published by this class.
Bridge::Bridge(BridgeConfig config, std::string sw_version, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      sw_version_(std::move(sw_version)),
      topics_(config_.device_id, config_.discovery_prefix),
      mqtt_(MqttLink::Options{config_.broker_host, config_.broker_port, config_.broker_username, config_.broker_password,
                              config_.ca_file, "kontavo-mqtt-" + config_.device_id, topics_.Availability(), 30},
            this),
      controller_(config_.controller_host, config_.controller_port, config_.controller_password, config_.poll_ms, this) {
  connect(&mqtt_, &MqttLink::Connected, this, &Bridge::BrokerConnected);
  // The mirror is dropped on every broker loss; BrokerConnected forgets it again before rebuilding
  // from state_.
  connect(&mqtt_, &MqttLink::Disconnected, this, [this] { mirror_.Forget(); });
  connect(&mqtt_, &MqttLink::MessageReceived, this, &Bridge::BrokerMessage);
  connect(&controller_, &ControllerLink::StateReceived, this, &Bridge::ControllerState);
  connect(&controller_, &ControllerLink::Offline, this, &Bridge::ControllerOffline);
}

void Bridge::Start() {
  qCInfo(lcBridge).noquote() << "device" << QString::fromStdString(config_.device_id) << "- topics under"
                             << QString::fromStdString(topics_.Base());
  mqtt_.Start();
  controller_.Start();
}

void Bridge::PublishAll(const std::vector<Publication>& publications) {
  for (const Publication& p : publications) mqtt_.Publish(p.topic, p.payload, p.retain);
}

void Bridge::PublishDiscovery() { PublishAll(DiscoveryMessages(config_, topics_, sw_version_)); }

void Bridge::BrokerConnected() {
  mqtt_.Subscribe(topics_.RelaySetFilter());
  mqtt_.Subscribe(topics_.HomeAssistantStatus());
  PublishDiscovery();
  mirror_.Forget();
  if (state_) PublishAll(mirror_.Update(*state_, topics_));
  // With no controller state yet, the retained availability stays offline; ControllerState
  // publishes online once the first state arrives.
  mqtt_.Publish(topics_.Availability(), state_ ? kOnline : kOffline, true);
}

void Bridge::BrokerMessage(const QString& topic, const QByteArray& payload) {
  const std::string name = topic.toStdString();
  if (name == topics_.HomeAssistantStatus()) {
    if (payload == "online") {
      // Home Assistant restarted: it wants the config messages again.
      PublishDiscovery();
      if (state_) {
        mirror_.Forget();
        PublishAll(mirror_.Update(*state_, topics_));
      }
    }
    // Status payloads other than exactly "online" are ignored without a log line.
    return;
  }
  const std::optional<int> relay = topics_.RelayOfSetTopic(name);
  if (!relay) {
    qCInfo(lcBridge).noquote() << "ignored a message on" << topic;
    return;
  }
  const std::optional<RelayCommand> command = ParseRelayCommand(std::string_view(payload.constData(), payload.size()));
  if (!command) {
    qCInfo(lcBridge) << "ignored payload" << payload.left(40) << "on" << topic << "(expected ON, OFF or TOGGLE)";
    return;
  }
  controller_.Command(*relay, *command);
}

void Bridge::ControllerState(quint8 state) {
  const bool first = !state_;
  state_ = state;
  PublishAll(mirror_.Update(state, topics_));
  // Online goes out only on the first state after startup or after ControllerOffline cleared
  // state_, and after that state's publications, so the values are on the broker before
  // availability turns online.
  if (first) mqtt_.Publish(topics_.Availability(), kOnline, true);
}

void Bridge::ControllerOffline() {
  // ControllerLink emits Offline on every close and retry, so this guard publishes offline once
  // per outage.
  if (!state_) return;
  state_.reset();
  mirror_.Forget();
  mqtt_.Publish(topics_.Availability(), kOffline, true);
}

void Bridge::Shutdown() {
  // Offline is published while the broker link is still up, and the controller is closed before
  // the broker.
  mqtt_.Publish(topics_.Availability(), kOffline, true);
  controller_.Stop();
  mqtt_.Stop(2000);
  qCInfo(lcBridge).noquote() << "stopped";
}

}  // namespace kontavo::bridge
