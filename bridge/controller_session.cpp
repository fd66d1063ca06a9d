/*
 * A small state machine for one controller connection that turns link events (connect, message,
 * poll tick, command, guard end, close) into a Step saying what to send, whether to close and what
 * to report. Messages have no delimiter, so `awaiting_` and `guard_` together allow only one
 * exchange on the wire at a time. Relay commands collect in PendingCommands and are applied only
 * to a state answer that has just arrived. After each answer, the resulting relay byte is sent and
 * the session stays quiet until GuardOver, then reads the state back.
 */
#include "bridge/controller_session.h"

#include "protocol/messages.h"
#include "protocol/text_to_number.h"

namespace kontavo::bridge {

void PendingCommands::Add(int relay, RelayCommand command) {
  // `at` throws std::out_of_range for any relay outside 1..6, so a bad relay number never writes
  // past the six slots.
  Pending& p = pending_.at(static_cast<std::size_t>(relay - 1));
  switch (command) {
    case RelayCommand::kOn:
    case RelayCommand::kOff:
      // ON and OFF replace whatever was queued for this relay, including an earlier toggle.
      p = {Pending::Kind::kSet, command == RelayCommand::kOn};
      break;
    case RelayCommand::kToggle:
      // A toggle on a queued set flips its target, so ON then TOGGLE leaves "set off". A second
      // toggle cancels the first, so two toggles queue nothing.
      if (p.kind == Pending::Kind::kSet)
        p.on = !p.on;
      else
        p.kind = p.kind == Pending::Kind::kToggle ? Pending::Kind::kNone : Pending::Kind::kToggle;
      break;
  }
}

bool PendingCommands::Empty() const {
  for (const Pending& p : pending_)
    if (p.kind != Pending::Kind::kNone) return false;
  return true;
}

std::uint8_t PendingCommands::ApplyTo(std::uint8_t state) {
  // Only bits 0..5, the relays, are touched; the two input bits 6 and 7 pass through from `state`
  // unchanged.
  for (int bit = 0; bit < 6; ++bit) {
    const Pending& p = pending_[bit];
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
    if (p.kind == Pending::Kind::kToggle) state ^= mask;
    // Example: state 129 with "set on" for relay 2 (bit 1) gives 129 | 2 = 131.
    if (p.kind == Pending::Kind::kSet) state = p.on ? (state | mask) : (state & ~mask);
  }
  // Every call uses up the queue, even when the resulting byte equals the state.
  Clear();
  return state;
}

std::optional<std::uint8_t> ParseStateAnswer(std::string_view message) {
  if (message.empty() || message.size() > 3) return std::nullopt;
  // Rejects leading zeros such as "07" but still accepts a lone "0".
  if (message.size() > 1 && message.front() == '0') return std::nullopt;
  for (char c : message)
    if (c < '0' || c > '9') return std::nullopt;
  const std::int32_t value = TextToNumber(message);
  // Three digits can reach 999, so values such as "300" are refused here rather than wrapped by
  // the cast.
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

ControllerSession::Step ControllerSession::Connected() {
  stage_ = Stage::kGreeting;
  awaiting_ = true;  // the greeting
  // A reconnect starts with no guard, no poll wish and no queued commands from the previous
  // connection.
  guard_ = poll_wanted_ = false;
  pending_.Clear();
  return {};
}

void ControllerSession::Closed() {
  stage_ = Stage::kClosed;
  awaiting_ = guard_ = poll_wanted_ = false;
  pending_.Clear();
}

ControllerSession::Step ControllerSession::Request(std::string text) {
  Step step;
  step.send = std::move(text);
  awaiting_ = true;
  // Any request's answer is a fresh state, so it also serves as the wanted poll.
  poll_wanted_ = false;
  return step;
}

ControllerSession::Step ControllerSession::SendRequestIfFree() {
  if (stage_ != Stage::kLoggedIn || awaiting_ || guard_) return {};
  // Sends only when there is a reason: a due poll or a queued command whose byte needs a fresh
  // state.
  if (!poll_wanted_ && pending_.Empty()) return {};
  return Request(message::kRepeat);
}

ControllerSession::Step ControllerSession::Received(std::string_view message) {
  Step step;
  switch (stage_) {
    case Stage::kClosed:
      step.event = Event::kUnexpected;
      return step;
    case Stage::kGreeting:
      if (message != message::kConnect) {
        step.event = Event::kUnexpected;
        return step;
      }
      stage_ = Stage::kLoggingIn;
      // The login request is sent in reply to the greeting and sets `awaiting_` for the login
      // answer.
      return Request(std::string(message::kLoginPrefix) + password_);
    case Stage::kLoggingIn:
      if (message == message::kLegal) {
        awaiting_ = false;
        stage_ = Stage::kLoggedIn;
        // The first state request goes out right after login so the broker gets a state at once.
        step = Request(message::kRepeat);
        step.event = Event::kLoggedIn;
        return step;
      }
      if (message == message::kNoLegal) {
        Closed();
        step.close = true;
        step.event = Event::kRefused;
        return step;
      }
      step.event = Event::kUnexpected;
      return step;
    case Stage::kLoggedIn:
      break;
  }
  if (message == message::kNoLegal) {
    Closed();
    step.close = true;
    step.event = Event::kStopped;
    return step;
  }
  // A message while nothing is outstanding is reported as unexpected but does not close the
  // connection.
  if (!awaiting_) {
    step.event = Event::kUnexpected;
    return step;
  }
  const std::optional<std::uint8_t> state = ParseStateAnswer(message);
  // A malformed answer means the stream has lost its message boundaries, so the connection is
  // closed instead of guessing.
  if (!state) {
    Closed();
    step.close = true;
    step.event = Event::kOutOfStep;
    return step;
  }
  awaiting_ = false;
  step.state = state;
  if (!pending_.Empty()) {
    const std::uint8_t byte = pending_.ApplyTo(*state);
    // If the commands change no relay (for example ON for a relay already on), nothing is sent and
    // no guard starts. The queue is still cleared.
    if ((byte & 63) != (*state & 63)) {
      // The relay byte gets no answer, so `awaiting_` stays false; `guard_` alone blocks the next
      // request until GuardOver.
      step.send = DecimalText(byte);
      step.relay_byte = true;
      guard_ = true;
      poll_wanted_ = true;  // read the result back once the guard time is over
    }
  }
  return step;
}

ControllerSession::Step ControllerSession::PollDue() {
  if (stage_ != Stage::kLoggedIn) return {};
  poll_wanted_ = true;
  return SendRequestIfFree();
}

ControllerSession::Step ControllerSession::Command(int relay, RelayCommand command) {
  if (stage_ != Stage::kLoggedIn) {
    Step step;
    // Commands are not kept across a connection that is down; the caller only learns they were
    // dropped.
    step.event = Event::kDropped;
    return step;
  }
  pending_.Add(relay, command);
  return SendRequestIfFree();
}

ControllerSession::Step ControllerSession::GuardOver() {
  // A poll or command that arrived during the guard is sent now.
  guard_ = false;
  return SendRequestIfFree();
}

}  // namespace kontavo::bridge
