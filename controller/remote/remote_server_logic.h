#pragma once
// The remote server's decisions as plain routines over the records they change: the checks a
// received message goes through, the login verdict, the connection count behind the
// indicator, the orderly stop, and the slowing down of repeated wrong logins.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "controller/core/state.h"

namespace kontavo {

// One per accepted connection; the login belongs to the connection and ends with it.
struct RemoteSession {
  bool LoggedIn = false;
};

// What handling one message asks of the socket layer.
struct ReadAction {
  enum class Kind {
    Ignored,        // nothing is sent
    StopRejected,   // "nolegal" of the orderly stop; the message itself was not handled
    StateSent,      // answer: decimal text of StatusByte
    LoginPending,   // a "Pass:" message whose password must be checked: `candidate`
    LoginRefused,   // a message beginning with "Pa" that is no "Pass:" message: "nolegal"
    StatusSet,      // a relay-byte command replaced StatusByte; nothing is sent
  };
  Kind kind = Kind::Ignored;
  std::optional<std::string> answer;
  std::string candidate;
};

// The six checks of a received message, in their order; the first that applies ends the
// handling. A login comes back as LoginPending: the password check may take milliseconds, so
// its verdict completes the handling later through FinishLogin.
ReadAction CheckRemoteMessage(std::string_view message, RemoteSession& session, StopHandshake& stop,
                              StatusByte& status);

// The verdict of a pending login: "legal" (and the connection is logged in) or "nolegal"
// (the connection stays as it was, logged in or not).
std::string FinishLogin(RemoteSession& session, bool passwordMatches);

// Both steps at once, with a password check that answers at once: the answer, if any.
std::optional<std::string> HandleRemoteMessage(std::string_view message, RemoteSession& session,
                                               StopHandshake& stop, StatusByte& status,
                                               const std::function<bool(std::string_view)>& passwordMatches);

// The port a port text names: the low 16 bits of its number.
std::uint16_t RemotePortNumber(std::string_view portText);

// Connection events and the stop. `connections` counts the open connections; the indicator
// is lime while it is above 0.
void ClientConnected(int& connections);
// A connection closed (by its peer, after an error, or dropped by the server).
void ClientClosed(StopHandshake& stop, int& connections);

enum class StopDecision { CloseNow, StopWhenClientLeft };
// The box was cleared: with a connection open the server asks its clients to leave first.
StopDecision RequestStop(StopHandshake& stop, int connections);
// The box was ticked: a pending stop is called off.
void CancelStop(StopHandshake& stop);
// End of a one-second tick: true when the server must close now (StopHandshake back to Idle).
bool ServerStopDue(StopHandshake& stop);

// Slows down wrong logins per peer address. The first kFreeFailures wrong logins of an
// address are checked at once; after that the address gets one check per delay, which
// doubles with every further failure up to kMaxDelay. A right password resets the address.
// Entries of addresses that stayed quiet for kForget are dropped, and the table holds at
// most kMaxAddresses of them, so a peer with many addresses cannot grow it without bound.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::milliseconds kFirstDelay{250};
  static constexpr std::chrono::milliseconds kMaxDelay{4000};
  static constexpr std::chrono::minutes kForget{15};
  static constexpr std::size_t kMaxAddresses = 4096;

  // When a login from `address` that arrives at `now` may be checked; reserves that moment.
  Clock::time_point Reserve(const std::string& address, Clock::time_point now);
  // The verdict of a check for `address`.
  void Record(const std::string& address, bool passwordMatches, Clock::time_point now);

  // The delay between two checks of an address after `failures` wrong logins.
  static std::chrono::milliseconds DelayAfter(int failures);
  std::size_t Addresses() const { return entries_.size(); }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point nextSlot{};
    Clock::time_point lastSeen{};
  };
  void Prune(Clock::time_point now);
  std::map<std::string, Entry> entries_;
};

}  // namespace kontavo
