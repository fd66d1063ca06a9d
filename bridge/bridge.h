#pragma once
// Kontavo_Mqtt: the controller's state and commands on an MQTT broker, with Home Assistant
// discovery. Everything runs on the thread that owns this object.

#include <QObject>
#include <optional>

#include "bridge/bridge_config.h"
#include "bridge/controller_link.h"
#include "bridge/mqtt_link.h"
#include "bridge/topics.h"

namespace kontavo::bridge {

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(BridgeConfig config, std::string sw_version, QObject* parent = nullptr);
  void Start();
  // "offline" to the broker, then both connections closed in order.
  void Shutdown();

 private:
  void BrokerConnected();
  void BrokerMessage(const QString& topic, const QByteArray& payload);
  void ControllerState(quint8 state);
  void ControllerOffline();
  void PublishDiscovery();
  void PublishAll(const std::vector<Publication>& publications);

  BridgeConfig config_;
  std::string sw_version_;
  Topics topics_;
  StateMirror mirror_;
  MqttLink mqtt_;
  ControllerLink controller_;
  std::optional<quint8> state_;
};

}  // namespace kontavo::bridge
