#pragma once
// The bridge's side of one connection to the controller's remote server, as plain logic: the
// Qt link feeds it events and sends what it returns.
//
// Messages have no delimiter, so two requests in flight would merge their answers; a session
// therefore never sends while an answer is outstanding, and after a relay byte (which gets no
// answer) it stays quiet for a short guard time the link measures. A relay byte carries all
// six relays, so it is computed from a state asked for right before it: commands wait in
// PendingCommands until that answer comes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/topics.h"

namespace kontavo::bridge {

// Queued relay commands, coalesced per relay in their order of arrival.
class PendingCommands {
 public:
  void Add(int relay, RelayCommand command);
  bool Empty() const;
  // The relay byte that results from applying every queued command to `state` (the input bits
  // stay as received); the queue is left empty.
  std::uint8_t ApplyTo(std::uint8_t state);
  void Clear() { pending_.fill(Pending{}); }

 private:
  struct Pending {
    enum class Kind { kNone, kSet, kToggle } kind = Kind::kNone;
    bool on = false;
  };
  std::array<Pending, 6> pending_{};
};

// A state answer is one to three digits without a leading zero, 0 to 255: what the server
// sends. Anything else means the stream is out of step (merged or split messages).
std::optional<std::uint8_t> ParseStateAnswer(std::string_view message);

class ControllerSession {
 public:
  enum class Stage { kClosed, kGreeting, kLoggingIn, kLoggedIn };
  enum class Event {
    kNone,
    kLoggedIn,     // "legal"
    kRefused,      // "nolegal" to the login
    kStopped,      // "nolegal" while logged in: the controller's user cleared "Remote"
    kOutOfStep,    // an answer that cannot be one: the connection must be closed
    kUnexpected,   // a message nobody asked for, ignored
    kDropped,      // a command while not logged in, dropped
  };
  struct Step {
    std::optional<std::string> send;  // at most one message
    bool relay_byte = false;          // `send` is a relay byte: start the guard time
    std::optional<std::uint8_t> state;
    bool close = false;
    Event event = Event::kNone;
  };

  explicit ControllerSession(std::string password) : password_(std::move(password)) {}

  Step Connected();
  Step Received(std::string_view message);
  Step PollDue();
  Step Command(int relay, RelayCommand command);
  Step GuardOver();
  void Closed();

  Stage stage() const { return stage_; }
  bool AwaitingAnswer() const { return awaiting_; }
  bool InGuard() const { return guard_; }
  bool HasPendingCommands() const { return !pending_.Empty(); }

 private:
  Step SendRequestIfFree();
  Step Request(std::string text);

  std::string password_;
  Stage stage_ = Stage::kClosed;
  bool awaiting_ = false;
  bool guard_ = false;
  bool poll_wanted_ = false;
  PendingCommands pending_;
};

}  // namespace kontavo::bridge
