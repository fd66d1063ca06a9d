// libFuzzer target: a sequence of server events (accepts, messages, login verdicts, closes,
// the Remote box, ticks) through the server's routines, checking what may come out.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "controller/remote/remote_server_logic.h"
#include "protocol/text_to_number.h"

using namespace kontavo;

namespace {

// Tracks one accepted connection. pending is set while a login verdict is outstanding, and no
// message is fed to the connection during that time.
struct Conn {
  RemoteSession session;
  bool pending = false;
  bool rejected = false;  // got the stop's "nolegal"
};

// Aborting makes libFuzzer record the input as a crash.
void Require(bool ok) {
  if (!ok) std::abort();
}

// Accepts decimal 0 to 255 written with one to three digits and no leading zero: "0" and "255"
// pass, while "007" and "256" fail.
bool IsStateText(const std::string& s) {
  if (s.empty() || s.size() > 3) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return std::stoi(s) <= 255;
}

}  // namespace

// Each step reads an op byte, then a connection-select byte if any connection exists. next returns
// 0 once the input is used up.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Conn> conns;
  int connections = 0;
  bool listening = true;
  StopHandshake stop = StopHandshake::Idle;
  StatusByte status = 0;
  LoginThrottle throttle;
  auto now = LoginThrottle::Clock::time_point{} + std::chrono::hours(1);
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const std::uint8_t op = next();
    Conn* c = conns.empty() ? nullptr : &conns[next() % conns.size()];
    switch (op % 8) {
      case 0:  // accept
        if (!listening) break;
        conns.push_back({});
        ClientConnected(connections);
        break;
      case 1: {  // a message
        if (!c || c->pending) break;
        const std::size_t len = next() % 24;
        std::string message;
        for (std::size_t k = 0; k < len && i < size; ++k) message += static_cast<char>(next());
        const StopHandshake before = stop;
        const StatusByte statusBefore = status;
        const bool wasLoggedIn = c->session.LoggedIn;
        // A message alone must never change LoggedIn; only FinishLogin may.
        ReadAction a = CheckRemoteMessage(message, c->session, stop, status);
        Require(c->session.LoggedIn == wasLoggedIn);
        if (before == StopHandshake::RejectSent) Require(!a.answer && a.kind == ReadAction::Kind::Ignored);
        if (before == StopHandshake::StopRequested) {
          Require(a.answer == std::optional<std::string>("nolegal") && stop == StopHandshake::RejectSent);
          c->rejected = true;
        }
        if (a.kind == ReadAction::Kind::StateSent) Require(wasLoggedIn && a.answer && IsStateText(*a.answer));
        if (a.kind == ReadAction::Kind::StatusSet)
          Require(wasLoggedIn && status == static_cast<StatusByte>(TextToNumber(message) & 0xFF));
        else
          Require(status == statusBefore);
        if (a.kind == ReadAction::Kind::LoginPending) {
          Require(message.rfind("Pass:", 0) == 0 && a.candidate == message.substr(5));
          c->pending = true;
          // op % 3 picks one of three addresses, so logins from different connections share
          // throttle entries.
          throttle.Reserve("10.0.0." + std::to_string(op % 3), now);
          // The verdict comes at once here; the server gets it from its workers.
          const bool right = a.candidate == "secret";
          throttle.Record("10.0.0." + std::to_string(op % 3), right, now);
          Require(FinishLogin(c->session, right) == (right ? "legal" : "nolegal"));
          Require(c->session.LoggedIn == (right || wasLoggedIn));
          c->pending = false;
        }
        break;
      }
      case 2:  // a close
        if (!c) break;
        ClientClosed(stop, connections);
        // c points into conns, so its index is its distance from data().
        conns.erase(conns.begin() + (c - conns.data()));
        break;
      case 3:  // box cleared
        if (RequestStop(stop, connections) == StopDecision::CloseNow) {
          listening = false;
          conns.clear();
          connections = 0;
        }
        break;
      case 4:  // box ticked
        CancelStop(stop);
        listening = true;
        break;
      case 5:  // one-second tick
        if (ServerStopDue(stop)) {
          listening = false;
          conns.clear();
          connections = 0;
        }
        // After the tick, the handshake must never be left in CloseDue.
        Require(stop != StopHandshake::CloseDue);
        now += std::chrono::seconds(1);
        break;
      case 6:  // time passes
        // Advances time by 0 to 25.5 s.
        now += std::chrono::milliseconds(next() * 100);
        break;
      case 7:  // a port text
        // Passes up to 12 bytes without advancing i, so those same bytes are read again as ops.
        // The result is discarded; only a crash or abort would show.
        RemotePortNumber(std::string(reinterpret_cast<const char*>(data + i), std::min<std::size_t>(size - i, 12)));
        break;
    }
    // The server's connection counter must equal the number of tracked connections after every op.
    Require(connections == static_cast<int>(conns.size()));
    Require(connections >= 0);
  }
  return 0;
}
