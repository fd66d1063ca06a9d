#pragma once
// libmosquitto driven from Qt's event loop on the calling thread: socket notifiers call
// mosquitto_loop_read / mosquitto_loop_write, a timer calls mosquitto_loop_misc (keep-alive),
// and the write notifier is on only while libmosquitto has bytes to send.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

#include "bridge/backoff.h"

struct mosquitto;
struct mosquitto_message;

Q_DECLARE_LOGGING_CATEGORY(lcMqtt)

namespace kontavo::bridge {

class MqttLink : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::string host;
    int port = 1883;
    std::string username;
    std::string password;
    std::string ca_file;
    std::string client_id;
    std::string will_topic;  // gets "offline", retained, when the bridge vanishes
    int keepalive_s = 30;
  };

  explicit MqttLink(Options options, QObject* parent = nullptr);
  ~MqttLink() override;

  void Start();
  bool IsConnected() const { return connected_; }
  // QoS 1. Dropped (with no error) while not connected: every caller republishes on Connected.
  void Publish(const std::string& topic, const std::string& payload, bool retain);
  void Subscribe(const std::string& filter);
  // Sends what is queued, then an orderly DISCONNECT (so the broker keeps the last will to
  // itself); returns once the socket is closed or `timeout_ms` has passed.
  void Stop(int timeout_ms);

 signals:
  void Connected();
  void Disconnected();
  void MessageReceived(const QString& topic, const QByteArray& payload);

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

  void Attempt();
  void ReadReady();
  void WriteReady();
  void Misc();
  void Check(int rc, const char* what);  // a failed loop call ends the connection
  void Lost(const QString& why);
  void WatchSocket();
  void DropNotifiers();

  Options options_;
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
  bool session_up_ = false;  // the socket exists (connected or connecting)
  bool stopping_ = false;
  bool first_attempt_done_ = false;
  QDeadlineTimer connect_deadline_;
  int watched_fd_ = -1;
  std::unique_ptr<QSocketNotifier> read_;
  std::unique_ptr<QSocketNotifier> write_;
  QTimer misc_;
  QTimer retry_;
  Backoff backoff_;
  Outage outage_;
};

}  // namespace kontavo::bridge
