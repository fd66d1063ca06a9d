/*
 * Decision routines for the remote server that change only the session, stop state, status byte
 * and connection count handed to them. CheckRemoteMessage sorts a message into a ReadAction. A
 * login is returned pending, so the caller can check the password elsewhere and finish with
 * FinishLogin; HandleRemoteMessage does both at once. ClientClosed, RequestStop and CancelStop
 * move StopHandshake among Idle, StopRequested, RejectSent and CloseDue, and ServerStopDue
 * consumes CloseDue. LoginThrottle keeps per-address failure counts and the next allowed check
 * time.
 */
#include "controller/remote/remote_server_logic.h"

#include <algorithm>

#include "protocol/messages.h"
#include "protocol/text_to_number.h"

namespace kontavo {

ReadAction CheckRemoteMessage(std::string_view message, RemoteSession& session, StopHandshake& stop,
                              StatusByte& status) {
  ReadAction action;
  // Once the rejection has been sent, every further message is ignored until the close completes.
  if (stop == StopHandshake::RejectSent) return action;
  // The first message after a stop request is answered "nolegal" whatever it contains, and is not
  // otherwise handled.
  if (stop == StopHandshake::StopRequested) {
    stop = StopHandshake::RejectSent;
    action.kind = ReadAction::Kind::StopRejected;
    action.answer = message::kNoLegal;
    return action;
  }
  // A repeat request from a connection that is not logged in gets no answer, so the status is sent
  // only to logged-in connections.
  if (message == message::kRepeat) {
    if (session.LoggedIn) {
      action.kind = ReadAction::Kind::StateSent;
      action.answer = DecimalText(status);
    }
    return action;
  }
  // Any "Pa" prefix counts as a login attempt, even on a connection already logged in. Only the
  // exact login prefix yields a candidate, taken from the text after that prefix.
  if (message.starts_with("Pa")) {
    if (message.starts_with(message::kLoginPrefix)) {
      action.kind = ReadAction::Kind::LoginPending;
      action.candidate = std::string(message.substr(std::string_view(message::kLoginPrefix).size()));
    } else {
      action.kind = ReadAction::Kind::LoginRefused;
      action.answer = message::kNoLegal;
    }
    return action;
  }
  if (session.LoggedIn) {
    // Any other message from a logged-in connection replaces the status with the low byte of its
    // number; a number of 300 gives 300 & 0xFF = 44.
    status = static_cast<StatusByte>(static_cast<std::uint32_t>(TextToNumber(message)) & 0xFFu);
    action.kind = ReadAction::Kind::StatusSet;
  }
  return action;
}

std::string FinishLogin(RemoteSession& session, bool passwordMatches) {
  if (!passwordMatches) return message::kNoLegal;
  session.LoggedIn = true;
  return message::kLegal;
}

std::optional<std::string> HandleRemoteMessage(std::string_view message, RemoteSession& session,
                                               StopHandshake& stop, StatusByte& status,
                                               const std::function<bool(std::string_view)>& passwordMatches) {
  ReadAction action = CheckRemoteMessage(message, session, stop, status);
  if (action.kind == ReadAction::Kind::LoginPending) return FinishLogin(session, passwordMatches(action.candidate));
  return action.answer;
}

std::uint16_t RemotePortNumber(std::string_view portText) {
  // Example: a number of 70000 gives 70000 & 0xFFFF = 4464.
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(TextToNumber(portText)) & 0xFFFFu);
}

void ClientConnected(int& connections) { ++connections; }

void ClientClosed(StopHandshake& stop, int& connections) {
  // The count never drops below zero, even for a close without a matching ClientConnected.
  if (connections > 0) --connections;
  if (stop == StopHandshake::RejectSent) stop = StopHandshake::CloseDue;
  // Nobody is left to be told to leave: the stop completes at the next tick.
  else if (stop == StopHandshake::StopRequested && connections == 0)
    stop = StopHandshake::CloseDue;
}

// With no connection open, any pending handshake is reset and the server closes at once. With
// connections open, a handshake already under way keeps its state.
StopDecision RequestStop(StopHandshake& stop, int connections) {
  if (connections > 0) {
    if (stop == StopHandshake::Idle) stop = StopHandshake::StopRequested;
    return StopDecision::StopWhenClientLeft;
  }
  stop = StopHandshake::Idle;
  return StopDecision::CloseNow;
}

void CancelStop(StopHandshake& stop) { stop = StopHandshake::Idle; }

bool ServerStopDue(StopHandshake& stop) {
  if (stop != StopHandshake::CloseDue) return false;
  stop = StopHandshake::Idle;
  return true;
}

// With kFreeFailures 3 and kFirstDelay 250 ms: 3 failures give 250 ms, 4 give 500, 5 give 1000,
// and 7 or more give the 4000 ms cap. The shift is limited to 16 so it cannot overflow.
std::chrono::milliseconds LoginThrottle::DelayAfter(int failures) {
  if (failures < kFreeFailures) return std::chrono::milliseconds(0);
  const int doublings = std::min(failures - kFreeFailures, 16);
  const std::chrono::milliseconds delay(kFirstDelay.count() << doublings);
  return std::min(delay, kMaxDelay);
}

LoginThrottle::Clock::time_point LoginThrottle::Reserve(const std::string& address, Clock::time_point now) {
  auto it = entries_.find(address);
  if (it == entries_.end()) return now;
  Entry& e = it->second;
  // An entry quiet for longer than kForget whose reserved slot has passed is forgotten, so the
  // login runs at once with a fresh count.
  if (now - e.lastSeen > kForget && e.nextSlot <= now) {
    entries_.erase(it);
    return now;
  }
  if (e.failures < kFreeFailures) return now;
  // Each reservation pushes nextSlot on by the current delay, so several quick attempts from one
  // address get spaced slots rather than the same one.
  const Clock::time_point slot = std::max(now, e.nextSlot);
  e.nextSlot = slot + DelayAfter(e.failures);
  e.lastSeen = now;
  return slot;
}

void LoginThrottle::Record(const std::string& address, bool passwordMatches, Clock::time_point now) {
  if (passwordMatches) {
    entries_.erase(address);
    return;
  }
  // Pruning happens only before a new address is added, which keeps the table at or below
  // kMaxAddresses.
  if (entries_.find(address) == entries_.end() && entries_.size() >= kMaxAddresses) Prune(now);
  Entry& e = entries_[address];
  // The count is capped at 1000 so the int cannot overflow; the delay reaches its own cap long
  // before that.
  e.failures = std::min(e.failures + 1, 1000);
  e.lastSeen = now;
  // max keeps a later slot that Reserve already handed out.
  e.nextSlot = std::max(e.nextSlot, now + DelayAfter(e.failures));
}

void LoginThrottle::Prune(Clock::time_point now) {
  // First drops forgotten entries. If the table is still full, the one least recently seen is
  // evicted to make room.
  std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.lastSeen > kForget && kv.second.nextSlot <= now; });
  if (entries_.size() < kMaxAddresses) return;
  auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                 [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
  entries_.erase(oldest);
}

}  // namespace kontavo
