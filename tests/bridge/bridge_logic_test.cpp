// Topics, payloads, state messages, discovery and the protocol session, driven directly.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "bridge/backoff.h"
#include "bridge/controller_session.h"
#include "bridge/topics.h"

namespace kontavo::bridge {
namespace {

// The device id sits under the fixed kontavo prefix, and only the status topic uses the discovery
// prefix. Inputs are numbered 1 and 2 but appear in topics as k1 and k2.
TEST(TopicsTest, LayoutUnderTheDeviceId) {
  const Topics t("keller", "homeassistant");
  EXPECT_EQ(t.RelayState(3), "kontavo/keller/relay/3/state");
  EXPECT_EQ(t.RelaySet(6), "kontavo/keller/relay/6/set");
  EXPECT_EQ(t.RelaySetFilter(), "kontavo/keller/relay/+/set");
  EXPECT_EQ(t.InputState(1), "kontavo/keller/input/k1/state");
  EXPECT_EQ(t.InputState(2), "kontavo/keller/input/k2/state");
  EXPECT_EQ(t.Availability(), "kontavo/keller/availability");
  EXPECT_EQ(t.HomeAssistantStatus(), "homeassistant/status");
}

TEST(TopicsTest, OnlyTheSixSetTopicsAreCommands) {
  const Topics t("keller", "homeassistant");
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(t.RelayOfSetTopic(t.RelaySet(n)), n);
  // Only the exact set topic of relays 1 to 6 for this device counts. Numbers out of range,
  // non-numeric or with two digits give nothing, and so do a state topic, a trailing slash,
  // another device, an empty segment and an empty string.
  for (const char* topic : {"kontavo/keller/relay/0/set", "kontavo/keller/relay/7/set", "kontavo/keller/relay/x/set",
                            "kontavo/keller/relay/13/set", "kontavo/keller/relay/3/state", "kontavo/keller/relay/3/set/",
                            "kontavo/other/relay/3/set", "kontavo/keller/relay//set", ""})
    EXPECT_FALSE(t.RelayOfSetTopic(topic)) << topic;
}

TEST(TopicsTest, CommandPayloadsAreExact) {
  EXPECT_EQ(ParseRelayCommand("ON"), RelayCommand::kOn);
  EXPECT_EQ(ParseRelayCommand("OFF"), RelayCommand::kOff);
  EXPECT_EQ(ParseRelayCommand("TOGGLE"), RelayCommand::kToggle);
  // Payloads match with case, without trimming and without any JSON form.
  for (const char* p : {"on", "On", "ON ", " ON", "1", "", "TOGGLEX", "OFFF", "{\"state\":\"ON\"}"})
    EXPECT_FALSE(ParseRelayCommand(p)) << p;
  // This three-byte view ends in a NUL and must not match, so the comparison covers the full
  // length rather than stopping at the first NUL.
  EXPECT_FALSE(ParseRelayCommand(std::string_view("ON\0", 3)));
}

TEST(StateMirrorTest, PublishesEverythingFirstThenOnlyChanges) {
  const Topics t("d", "homeassistant");
  StateMirror mirror;
  // 193: relay 1 in, both inputs open.
  std::vector<Publication> first = mirror.Update(193, t);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[0].topic, t.RelayState(1));
  EXPECT_EQ(first[0].payload, "ON");
  EXPECT_EQ(first[1].payload, "OFF");
  EXPECT_EQ(first[6].topic, t.InputState(1));
  EXPECT_EQ(first[6].payload, "OFF") << "bit 7 set: K1 open";
  EXPECT_EQ(first[7].payload, "OFF");
  for (const Publication& p : first) EXPECT_TRUE(p.retain);

  EXPECT_TRUE(mirror.Update(193, t).empty());
  // Relay 3 in, K1 closed (bit 7 clear).
  std::vector<Publication> change = mirror.Update(0x45, t);
  // 0x45 differs from 193 only in bit 2, which is relay 3, and in bit 7, which is K1. So exactly
  // two messages go out, and relay 1 and K2 stay quiet.
  ASSERT_EQ(change.size(), 2u);
  EXPECT_EQ(change[0].topic, t.RelayState(3));
  EXPECT_EQ(change[0].payload, "ON");
  EXPECT_EQ(change[1].topic, t.InputState(1));
  EXPECT_EQ(change[1].payload, "ON");

  // Forget clears the remembered byte, so the next Update publishes all eight again, even when the
  // byte is unchanged.
  mirror.Forget();
  EXPECT_EQ(mirror.Update(0x45, t).size(), 8u) << "after a reconnect everything once more";
}

TEST(DiscoveryTest, SixSwitchesAndTwoBinarySensorsWithIdsNamesAndDevice) {
  BridgeConfig c;
  c.device_id = "keller";
  c.device_name = "Kontavo Keller";
  c.relay_names = {"Licht", "R2", "R3", "R4", "R5", "Pumpe"};
  c.input_names = {"Tür", "Fenster"};
  // discovery_prefix is left at its default, which the config topics below expect to be
  // homeassistant.
  const Topics t(c.device_id, c.discovery_prefix);
  // The third argument becomes sw_version in the device block. The payloads are parsed as JSON and
  // indexed by topic, so each entity can be checked through its config topic.
  const std::vector<Publication> messages = DiscoveryMessages(c, t, "4.1");
  ASSERT_EQ(messages.size(), 8u);
  std::map<std::string, QJsonObject> by_topic;
  for (const Publication& p : messages) {
    EXPECT_TRUE(p.retain);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(p.payload), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << p.payload;
    by_topic[p.topic] = doc.object();
  }
  const QJsonObject relay1 = by_topic.at("homeassistant/switch/keller/relay1/config");
  EXPECT_EQ(relay1["name"].toString(), "Licht");
  EXPECT_EQ(relay1["unique_id"].toString(), "kontavo_keller_relay1");
  EXPECT_EQ(relay1["state_topic"].toString(), "kontavo/keller/relay/1/state");
  EXPECT_EQ(relay1["command_topic"].toString(), "kontavo/keller/relay/1/set");
  EXPECT_EQ(relay1["availability_topic"].toString(), "kontavo/keller/availability");
  EXPECT_EQ(relay1["payload_on"].toString(), "ON");
  EXPECT_EQ(relay1["payload_off"].toString(), "OFF");
  const QJsonObject device = relay1["device"].toObject();
  EXPECT_EQ(device["manufacturer"].toString(), "Kontavo");
  EXPECT_EQ(device["name"].toString(), "Kontavo Keller");
  EXPECT_EQ(device["sw_version"].toString(), "4.1");
  EXPECT_FALSE(device["model"].toString().isEmpty());
  EXPECT_EQ(device["identifiers"].toArray().at(0).toString(), "kontavo_keller");
  EXPECT_EQ(by_topic.at("homeassistant/switch/keller/relay6/config")["name"].toString(), "Pumpe");

  const QJsonObject k1 = by_topic.at("homeassistant/binary_sensor/keller/k1/config");
  EXPECT_EQ(k1["name"].toString(), QString::fromUtf8("Tür"));
  EXPECT_EQ(k1["unique_id"].toString(), "kontavo_keller_k1");
  EXPECT_EQ(k1["state_topic"].toString(), "kontavo/keller/input/k1/state");
  // Binary sensors carry no command topic because the inputs cannot be set.
  EXPECT_FALSE(k1.contains("command_topic"));
  EXPECT_EQ(by_topic.at("homeassistant/binary_sensor/keller/k2/config")["name"].toString(), "Fenster");
}

TEST(PendingCommandsTest, CoalescesPerRelayInOrder) {
  const struct {
    std::vector<std::pair<int, RelayCommand>> commands;
    // Each case starts from a fresh PendingCommands, queues its commands and applies them to a
    // received state byte. Later commands for a relay act on the result of earlier ones: ON then
    // TOGGLE gives OFF, and three toggles equal one. Commands for different relays combine, so
    // 0x41 with relays 1 and 2 toggled becomes 0x42.
    std::uint8_t state, expected;
  } cases[] = {
      {{{3, RelayCommand::kOn}}, 192, 196},
      {{{3, RelayCommand::kOn}, {3, RelayCommand::kOff}}, 192, 192},
      {{{3, RelayCommand::kOff}, {3, RelayCommand::kOn}}, 192, 196},
      {{{3, RelayCommand::kToggle}, {3, RelayCommand::kToggle}}, 196, 196},
      {{{3, RelayCommand::kToggle}, {3, RelayCommand::kToggle}, {3, RelayCommand::kToggle}}, 196, 192},
      {{{3, RelayCommand::kOn}, {3, RelayCommand::kToggle}}, 192, 192},
      {{{3, RelayCommand::kToggle}, {3, RelayCommand::kOn}}, 196, 196},
      {{{1, RelayCommand::kToggle}, {2, RelayCommand::kToggle}}, 0x41, 0x42},
      {{{6, RelayCommand::kOn}, {1, RelayCommand::kOff}}, 0x3F, 0x3E},
      // The input bits travel as received.
      {{{1, RelayCommand::kOn}}, 0x00, 0x01},
      {{{1, RelayCommand::kOn}}, 0x80, 0x81},
  };
  for (const auto& c : cases) {
    PendingCommands pending;
    for (const auto& [relay, command] : c.commands) pending.Add(relay, command);
    EXPECT_EQ(pending.ApplyTo(c.state), c.expected) << int(c.state);
    // ApplyTo also empties the queue.
    EXPECT_TRUE(pending.Empty());
  }
}

// Only plain decimals from 0 to 255 are accepted: no leading zeros, no sign, no spaces and no hex.
// Two answers run together, like 192192, are also refused.
TEST(StateAnswerTest, OnlyWhatTheServerSends) {
  EXPECT_EQ(ParseStateAnswer("0"), 0);
  EXPECT_EQ(ParseStateAnswer("192"), 192);
  EXPECT_EQ(ParseStateAnswer("255"), 255);
  for (const char* text : {"", "256", "192192", "0192", "00", "19 ", "-1", "$C0", "legal", "192repeat", "1000"})
    EXPECT_FALSE(ParseStateAnswer(text)) << text;
}

// The session as the link drives it: what goes on the wire, one request at a time.
class SessionTest : public ::testing::Test {
 protected:
  using Event = ControllerSession::Event;
  // Runs the login as the session sees it. Connecting sends nothing until the server greets with
  // connect, and then the password goes out after "Pass:". legal brings kLoggedIn and an immediate
  // repeat, and the answer 192 leaves no request outstanding.
  void LogIn() {
    EXPECT_FALSE(s_.Connected().send);
    auto login = s_.Received("connect");
    ASSERT_EQ(login.send, "Pass:geheim");
    auto legal = s_.Received("legal");
    EXPECT_EQ(legal.event, Event::kLoggedIn);
    ASSERT_EQ(legal.send, "repeat") << "the first state at once";
    auto first = s_.Received("192");
    ASSERT_EQ(first.state, 192);
    EXPECT_FALSE(s_.AwaitingAnswer());
  }
  // The session is built with the password it sends at login.
  ControllerSession s_{"geheim"};
};

// A command first asks for the current state, and the relay byte is computed from that fresh
// answer.
TEST_F(SessionTest, AsksForTheStateRightBeforeEveryRelayByte) {
  LogIn();
  auto ask = s_.Command(3, RelayCommand::kOn);
  ASSERT_EQ(ask.send, "repeat");
  EXPECT_FALSE(ask.relay_byte);
  // The controller switched relay 1 meanwhile: the command keeps it.
  auto byte = s_.Received("193");
  EXPECT_EQ(byte.state, 193);
  // 193 with bit 2 set is 197.
  ASSERT_EQ(byte.send, "197");
  EXPECT_TRUE(byte.relay_byte);
  EXPECT_FALSE(s_.AwaitingAnswer()) << "a relay byte gets no answer";
  EXPECT_TRUE(s_.InGuard());
  // Nothing goes out during the guard time, then the result is read back.
  EXPECT_FALSE(s_.PollDue().send);
  // The command for relay 2 is queued, not dropped. After the repeat from GuardOver, the answer
  // 197 gets it applied: 197 with bit 1 set is 199.
  EXPECT_FALSE(s_.Command(2, RelayCommand::kOn).send);
  EXPECT_EQ(s_.GuardOver().send, "repeat");
  auto next = s_.Received("197");
  EXPECT_EQ(next.send, "199") << "the command that waited goes out now";
}

// While a repeat is outstanding, polls and commands send nothing. The two queued toggles are
// applied together to the answer, so 192 with bits 0 and 1 flipped gives 195, and sending that
// byte starts a guard.
TEST_F(SessionTest, NeverTwoRequestsInFlight) {
  LogIn();
  ASSERT_EQ(s_.PollDue().send, "repeat");
  EXPECT_FALSE(s_.PollDue().send);
  EXPECT_FALSE(s_.Command(1, RelayCommand::kToggle).send);
  EXPECT_FALSE(s_.Command(2, RelayCommand::kToggle).send);
  auto answer = s_.Received("192");
  EXPECT_EQ(answer.send, "195") << "both toggles in one byte from the fresh state";
  // GuardOver has something to send here, which shows that the byte opened a guard.
  EXPECT_FALSE(s_.GuardOver().send == std::nullopt);
}

// When the fresh state already matches the command, no byte is sent and no guard starts.
TEST_F(SessionTest, CommandThatChangesNothingSendsNoByte) {
  LogIn();
  ASSERT_EQ(s_.Command(3, RelayCommand::kOff).send, "repeat");
  auto answer = s_.Received("192");
  EXPECT_FALSE(answer.send);
  EXPECT_FALSE(s_.InGuard());
}

// After login, nolegal means the server ended remote access. The session reports kStopped and
// closes, which differs from the kRefused given at login.
TEST_F(SessionTest, NolegalWhileLoggedInIsAStopNotARefusal) {
  LogIn();
  ASSERT_EQ(s_.PollDue().send, "repeat");
  auto stop = s_.Received("nolegal");
  EXPECT_EQ(stop.event, Event::kStopped);
  EXPECT_TRUE(stop.close);
  EXPECT_EQ(s_.stage(), ControllerSession::Stage::kClosed);
}

// The stop is recognised even when the last thing sent was a relay byte, which expects no answer.
TEST_F(SessionTest, NolegalAfterARelayByteIsAStopToo) {
  LogIn();
  ASSERT_EQ(s_.Command(1, RelayCommand::kOn).send, "repeat");
  ASSERT_EQ(s_.Received("192").send, "193");
  EXPECT_EQ(s_.Received("nolegal").event, Event::kStopped);
}

// nolegal in answer to the password is kRefused, and it also closes the connection.
TEST_F(SessionTest, WrongPasswordIsARefusal) {
  s_.Connected();
  ASSERT_EQ(s_.Received("connect").send, "Pass:geheim");
  auto refused = s_.Received("nolegal");
  EXPECT_EQ(refused.event, Event::kRefused);
  EXPECT_TRUE(refused.close);
}

// Two answers glued into one message cannot be matched to the single request, so the session
// reports kOutOfStep, closes and yields no state.
TEST_F(SessionTest, MergedOrForeignAnswersCloseTheConnection) {
  LogIn();
  ASSERT_EQ(s_.PollDue().send, "repeat");
  auto merged = s_.Received("192192");
  EXPECT_EQ(merged.event, Event::kOutOfStep);
  EXPECT_TRUE(merged.close);
  EXPECT_FALSE(merged.state);
}

// Commands before login are dropped, not queued. Messages before the greeting, or with no request
// open, are kUnexpected and carry no state.
TEST_F(SessionTest, UnaskedMessagesAndEarlyCommandsAreIgnored) {
  EXPECT_EQ(s_.Command(1, RelayCommand::kOn).event, Event::kDropped);
  s_.Connected();
  EXPECT_EQ(s_.Received("192").event, Event::kUnexpected) << "no greeting yet";
  EXPECT_EQ(s_.Command(1, RelayCommand::kOn).event, Event::kDropped);
  ASSERT_EQ(s_.Received("connect").send, "Pass:geheim");
  EXPECT_FALSE(s_.PollDue().send) << "no poll before the login is answered";
  ASSERT_EQ(s_.Received("legal").send, "repeat");
  ASSERT_TRUE(s_.Received("192").state);
  auto stray = s_.Received("193");
  EXPECT_EQ(stray.event, Event::kUnexpected);
  EXPECT_FALSE(stray.state);
}

// Closed discards the queued commands, so after a new login nothing from the old connection is
// pending.
TEST_F(SessionTest, ClosingDropsQueuedCommands) {
  LogIn();
  ASSERT_EQ(s_.PollDue().send, "repeat");
  s_.Command(1, RelayCommand::kOn);
  s_.Closed();
  LogIn();
  EXPECT_FALSE(s_.HasPendingCommands());
}

// Next returns the current delay and then doubles it, up to the cap. 16000 would double to 32000,
// so 30000 applies from the sixth call onward, and Reset starts over at 1000.
TEST(BackoffTest, DoublesUpToTheCapAndStartsOverAfterSuccess) {
  using ms = std::chrono::milliseconds;
  Backoff b(ms(1000), ms(30000));
  std::vector<long> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(static_cast<long>(b.Next().count()));
  EXPECT_EQ(seen, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  b.Reset();
  EXPECT_EQ(b.Next(), ms(1000));
}

// Failed is true only for the first failure of an outage. Recovered returns how many failures came
// before it and starts a new count, giving 0 when there were none.
TEST(OutageTest, OneLineAtTheStartAndTheAttemptsAtTheEnd) {
  Outage o;
  EXPECT_EQ(o.Recovered(), 0);
  EXPECT_TRUE(o.Failed());
  EXPECT_FALSE(o.Failed());
  EXPECT_FALSE(o.Failed());
  EXPECT_EQ(o.Recovered(), 3);
  EXPECT_TRUE(o.Failed());
}

}  // namespace
}  // namespace kontavo::bridge
