// The remote server's decisions without sockets: the checks of a message, the stop, the
// connection count, the login throttle and the verification pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "controller/remote/remote_server_logic.h"
#include "controller/remote/verification_pool.h"

using namespace kontavo;
using namespace std::chrono_literals;

namespace {

// One row of the message table: the session, stop and status before, the message, and the stored
// password the check compares with. Then come the expected answer, where none means nothing is
// sent back, and the state after.
struct MessageCase {
  const char* name;
  bool loggedIn;
  StopHandshake stop;
  StatusByte status;
  std::string message;
  const char* storedPassword;
  std::optional<std::string> answer;
  bool loggedInAfter;
  StatusByte statusAfter;
  StopHandshake stopAfter;
};

constexpr auto Idle = StopHandshake::Idle;
constexpr auto Requested = StopHandshake::StopRequested;
constexpr auto Rejected = StopHandshake::RejectSent;
// Expected answer for rows where the server sends nothing back.
const std::optional<std::string> kNone;

class ReadCheckTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ReadCheckTest, AnswersAndChangesAsTheChecksSay) {
  const MessageCase& c = GetParam();
  RemoteSession session{c.loggedIn};
  StopHandshake stop = c.stop;
  StatusByte status = c.status;
  const std::string stored = c.storedPassword;
  // The password check is a plain string comparison here, so these rows test only the message
  // rules and not hashing.
  const auto answer = HandleRemoteMessage(c.message, session, stop, status,
                                          [&](std::string_view candidate) { return candidate == stored; });
  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(session.LoggedIn, c.loggedInAfter);
  EXPECT_EQ(int(status), int(c.statusAfter));
  EXPECT_EQ(stop, c.stopAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReadCheckTest,
    ::testing::Values(
        MessageCase{"RepeatBeforeLoginIsIgnored", false, Idle, 193, "repeat", "geheim", kNone, false, 193, Idle},
        MessageCase{"RepeatAfterLoginSendsTheState", true, Idle, 193, "repeat", "geheim", "193", true, 193, Idle},
        MessageCase{"StateZeroIsOneDigit", true, Idle, 0, "repeat", "geheim", "0", true, 0, Idle},
        MessageCase{"State255", true, Idle, 255, "repeat", "geheim", "255", true, 255, Idle},
        MessageCase{"NumberBeforeLoginIsIgnored", false, Idle, 193, "197", "geheim", kNone, false, 193, Idle},
        MessageCase{"NumberAfterLoginSetsTheStateSilently", true, Idle, 193, "197", "geheim", kNone, true, 197, Idle},
        MessageCase{"Number256GivesZero", true, Idle, 193, "256", "geheim", kNone, true, 0, Idle},
        MessageCase{"MinusOneGives255", true, Idle, 0, "-1", "geheim", kNone, true, 255, Idle},
        MessageCase{"DollarHex", true, Idle, 0, "$3F", "geheim", kNone, true, 63, Idle},
        MessageCase{"XHex", true, Idle, 0, "x1f", "geheim", kNone, true, 31, Idle},
        MessageCase{"DigitsThenLetters", true, Idle, 0, "12abc", "geheim", kNone, true, 12, Idle},
        MessageCase{"LettersGiveZero", true, Idle, 255, "hello", "geheim", kNone, true, 0, Idle},
        MessageCase{"RepeatWithABlankIsARelayByte", true, Idle, 255, "repeat ", "geheim", kNone, true, 0, Idle},
        MessageCase{"BinaryBytesGiveZero", true, Idle, 255, std::string("\0\xff\x01", 3), "geheim", kNone, true, 0, Idle},
        MessageCase{"RightPassword", false, Idle, 193, "Pass:geheim", "geheim", "legal", true, 193, Idle},
        MessageCase{"WrongPassword", false, Idle, 193, "Pass:falsch", "geheim", "nolegal", false, 193, Idle},
        MessageCase{"PasswordWithATrailingBlank", false, Idle, 193, "Pass:geheim ", "geheim", "nolegal", false, 193, Idle},
        MessageCase{"JustPa", false, Idle, 193, "Pa", "geheim", "nolegal", false, 193, Idle},
        MessageCase{"PassWithoutColon", false, Idle, 193, "Pass", "geheim", "nolegal", false, 193, Idle},
        MessageCase{"PaWithoutPass", false, Idle, 193, "Pas:geheim", "geheim", "nolegal", false, 193, Idle},
        MessageCase{"LowerCasePassBeforeLoginIsIgnored", false, Idle, 193, "pass:geheim", "geheim", kNone, false, 193, Idle},
        MessageCase{"LowerCasePassAfterLoginIsZero", true, Idle, 193, "pass:geheim", "geheim", kNone, true, 0, Idle},
        MessageCase{"EmptyPasswordWithNoneStored", false, Idle, 193, "Pass:", "", "legal", true, 193, Idle},
        MessageCase{"EmptyPasswordWithOneStored", false, Idle, 193, "Pass:", "geheim", "nolegal", false, 193, Idle},
        MessageCase{"FailedLoginKeepsALogin", true, Idle, 193, "Pass:falsch", "geheim", "nolegal", true, 193, Idle},
        MessageCase{"StopRequestedAnswersNolegal", true, Requested, 193, "repeat", "geheim", "nolegal", true, 193, Rejected},
        MessageCase{"StopRequestedDoesNotHandleTheMessage", true, Requested, 193, "7", "geheim", "nolegal", true, 193, Rejected},
        MessageCase{"StopRequestedBeforeLogin", false, Requested, 193, "Pass:geheim", "geheim", "nolegal", false, 193, Rejected},
        MessageCase{"RejectSentIgnoresALogin", false, Rejected, 193, "Pass:geheim", "geheim", kNone, false, 193, Rejected},
        MessageCase{"RejectSentIgnoresAPoll", true, Rejected, 193, "repeat", "geheim", kNone, true, 193, Rejected},
        MessageCase{"RejectSentIgnoresARelayByte", true, Rejected, 193, "0", "geheim", kNone, true, 193, Rejected}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(ReadCheck, ALoginIsCompletedByItsVerdict) {
  RemoteSession session;
  StopHandshake stop = Idle;
  StatusByte status = 1;
  // CheckRemoteMessage does not verify the password itself: it hands back the candidate with
  // LoginPending, and the session stays logged out until FinishLogin gets the verdict.
  ReadAction action = CheckRemoteMessage("Pass:geheim", session, stop, status);
  EXPECT_EQ(action.kind, ReadAction::Kind::LoginPending);
  EXPECT_EQ(action.candidate, "geheim");
  EXPECT_FALSE(action.answer);
  EXPECT_FALSE(session.LoggedIn);
  // A false verdict answers nolegal, and a true one answers legal and logs the session in.
  EXPECT_EQ(FinishLogin(session, false), "nolegal");
  EXPECT_FALSE(session.LoggedIn);
  EXPECT_EQ(FinishLogin(session, true), "legal");
  EXPECT_TRUE(session.LoggedIn);
}

TEST(ReadCheck, SessionsAreSeparate) {
  RemoteSession first, second;
  StopHandshake stop = Idle;
  StatusByte status = 5;
  auto check = [](std::string_view c) { return c == "pw"; };
  // The login state lives in each RemoteSession, while the stop and the status are shared by both
  // sessions.
  EXPECT_EQ(HandleRemoteMessage("Pass:pw", first, stop, status, check), "legal");
  EXPECT_EQ(HandleRemoteMessage("repeat", second, stop, status, check), std::nullopt);
  EXPECT_EQ(HandleRemoteMessage("repeat", first, stop, status, check), "5");
}

TEST(RemotePort, TakesTheLow16BitsOfTheNumber) {
  EXPECT_EQ(RemotePortNumber("26535"), 26535);
  // 65536 has zero low 16 bits and 65537 has 1; -1 has all bits set, giving 65535, and $1F90 is
  // 8080 in hexadecimal.
  EXPECT_EQ(RemotePortNumber("65536"), 0);
  EXPECT_EQ(RemotePortNumber("65537"), 1);
  EXPECT_EQ(RemotePortNumber("-1"), 65535);
  EXPECT_EQ(RemotePortNumber("abc"), 0);
  EXPECT_EQ(RemotePortNumber(""), 0);
  EXPECT_EQ(RemotePortNumber(" 8080x"), 8080);
  EXPECT_EQ(RemotePortNumber("$1F90"), 8080);
}

TEST(OrderlyStop, WithTwoClientsWaitsForTheRejectedOneToLeave) {
  StopHandshake stop = Idle;
  int connections = 0;
  ClientConnected(connections);
  ClientConnected(connections);
  // With clients still connected the stop is only requested, so a client can first be told
  // nolegal.
  EXPECT_EQ(RequestStop(stop, connections), StopDecision::StopWhenClientLeft);
  EXPECT_EQ(stop, Requested);
  ClientClosed(stop, connections);  // one leaves before anything was sent to it
  EXPECT_EQ(stop, Requested);
  EXPECT_EQ(connections, 1);
  RemoteSession session{true};
  StatusByte status = 0;
  // The remaining client's next message gets nolegal, and the stop then waits for that client to
  // leave.
  EXPECT_EQ(CheckRemoteMessage("repeat", session, stop, status).answer, "nolegal");
  EXPECT_FALSE(ServerStopDue(stop));
  // The last client leaving turns the stop into CloseDue.
  ClientClosed(stop, connections);
  EXPECT_EQ(stop, StopHandshake::CloseDue);
  EXPECT_EQ(connections, 0);
  // ServerStopDue reports a due stop once and sets the handshake back to Idle, so a second call is
  // false.
  EXPECT_TRUE(ServerStopDue(stop));
  EXPECT_EQ(stop, Idle);
  EXPECT_FALSE(ServerStopDue(stop));
}

TEST(OrderlyStop, ClosesAtOnceWithoutClients) {
  StopHandshake stop = Idle;
  // With no connections the server closes at once, and the handshake never leaves Idle.
  EXPECT_EQ(RequestStop(stop, 0), StopDecision::CloseNow);
  EXPECT_EQ(stop, Idle);
}

TEST(OrderlyStop, TheLastClientLeavingUnaskedCompletesTheStop) {
  StopHandshake stop = Idle;
  int connections = 1;
  RequestStop(stop, connections);
  // The last client leaving makes the close due even if it was never sent nolegal.
  ClientClosed(stop, connections);
  EXPECT_EQ(stop, StopHandshake::CloseDue);
}

TEST(OrderlyStop, TickingTheBoxCancelsAPendingStop) {
  for (StopHandshake pending : {Requested, Rejected, StopHandshake::CloseDue}) {
    StopHandshake stop = pending;
    // CancelStop returns every pending state to Idle, and no close is due afterwards.
    CancelStop(stop);
    EXPECT_EQ(stop, Idle);
    EXPECT_FALSE(ServerStopDue(stop));
  }
}

TEST(OrderlyStop, ACloseOutsideAStopChangesNothing) {
  StopHandshake stop = Idle;
  int connections = 0;
  ClientClosed(stop, connections);  // never below zero
  EXPECT_EQ(connections, 0);
  EXPECT_EQ(stop, Idle);
}

class LoginThrottleTest : public ::testing::Test {
 protected:
  LoginThrottle throttle;
  // The throttle takes the time as an argument, so the tests move time by adding to t0 and never
  // wait.
  LoginThrottle::Clock::time_point t0 = LoginThrottle::Clock::now();
  void Fail(const std::string& address, int times, LoginThrottle::Clock::time_point at) {
    for (int i = 0; i < times; ++i) throttle.Record(address, false, at);
  }
};

TEST_F(LoginThrottleTest, TheFirstFailuresCostNoDelay) {
  // One failure fewer than kFreeFailures leaves the address unthrottled, and reserving does not
  // push its time forward.
  Fail("10.0.0.1", LoginThrottle::kFreeFailures - 1, t0);
  EXPECT_EQ(throttle.Reserve("10.0.0.1", t0), t0);
  EXPECT_EQ(throttle.Reserve("10.0.0.1", t0), t0);
}

TEST_F(LoginThrottleTest, DelaysGrowAndAreCapped) {
  // The delay starts at 250 ms after kFreeFailures failures and doubles with each further one,
  // through 500, 1000 and 2000 to 4000 ms, where it stays.
  EXPECT_EQ(LoginThrottle::DelayAfter(0), 0ms);
  EXPECT_EQ(LoginThrottle::DelayAfter(LoginThrottle::kFreeFailures), 250ms);
  EXPECT_EQ(LoginThrottle::DelayAfter(LoginThrottle::kFreeFailures + 1), 500ms);
  EXPECT_EQ(LoginThrottle::DelayAfter(LoginThrottle::kFreeFailures + 4), 4000ms);
  EXPECT_EQ(LoginThrottle::DelayAfter(1000), 4000ms);
}

TEST_F(LoginThrottleTest, AThrottledAddressGetsOneCheckPerDelay) {
  Fail("10.0.0.1", LoginThrottle::kFreeFailures, t0);
  // Several connections from that address at once are served one after another.
  EXPECT_EQ(throttle.Reserve("10.0.0.1", t0), t0 + 250ms);
  EXPECT_EQ(throttle.Reserve("10.0.0.1", t0), t0 + 500ms);
  // Another address is not slowed.
  EXPECT_EQ(throttle.Reserve("10.0.0.2", t0), t0);
  // One more failure raises the delay to 500 ms, and the next slot lies at least at t0 plus 750
  // ms, after the slots already handed out.
  throttle.Record("10.0.0.1", false, t0 + 250ms);
  EXPECT_GE(throttle.Reserve("10.0.0.1", t0 + 260ms), t0 + 750ms);
}

TEST_F(LoginThrottleTest, ARightPasswordResetsTheAddress) {
  Fail("10.0.0.1", 10, t0);
  // A success removes the whole entry for the address, not just its failure count.
  throttle.Record("10.0.0.1", true, t0);
  EXPECT_EQ(throttle.Reserve("10.0.0.1", t0), t0);
  EXPECT_EQ(throttle.Addresses(), 0u);
}

TEST_F(LoginThrottleTest, AQuietAddressIsForgotten) {
  Fail("10.0.0.1", 10, t0);
  // Reserve at a time past kForget finds the entry stale, drops it and returns the time unchanged.
  const auto later = t0 + LoginThrottle::kForget + 1min;
  EXPECT_EQ(throttle.Reserve("10.0.0.1", later), later);
  EXPECT_EQ(throttle.Addresses(), 0u);
}

TEST_F(LoginThrottleTest, TheTableIsBounded) {
  for (std::size_t i = 0; i < LoginThrottle::kMaxAddresses + 500; ++i)
    throttle.Record("10.1." + std::to_string(i), false, t0 + std::chrono::milliseconds(i));
  EXPECT_LE(throttle.Addresses(), LoginThrottle::kMaxAddresses);
  // The newest address is kept.
  Fail("10.1." + std::to_string(LoginThrottle::kMaxAddresses + 499), 5, t0 + 1h);
  // That address is still throttled after the overflow, so it was not the one dropped to keep the
  // bound.
  EXPECT_GT(throttle.Reserve("10.1." + std::to_string(LoginThrottle::kMaxAddresses + 499), t0 + 1h), t0 + 1h);
}

// Collects the verdicts the workers deliver.
struct Verdicts {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Verdict> list;
  std::set<std::thread::id> threads;
  // Records the verdict and the thread it arrived on, so a test can count the worker threads.
  void Add(Verdict v) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(v));
    threads.insert(std::this_thread::get_id());
    arrived.notify_all();
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex);
    // Waits at most 60 s so that a hang fails the test instead of blocking it; returns false on
    // timeout.
    return arrived.wait_for(lock, 60s, [&] { return list.size() >= n; });
  }
};

TEST(VerificationPool, ChecksOffTheCallersThreadWithAtMostTwoWorkers) {
  RemotePassword password;
  password.SetNew("geheim");
  Verdicts verdicts;
  {
    VerificationPool pool([&](Verdict v) { verdicts.Add(std::move(v)); });
    for (std::uint64_t id = 1; id <= 6; ++id)
      ASSERT_TRUE(pool.Submit({id, "127.0.0.1", password, id % 2 ? "geheim" : "falsch"}));
    ASSERT_TRUE(verdicts.WaitFor(6));
  }
  // At most two distinct threads delivered verdicts, and none of them is the test's own thread.
  EXPECT_LE(verdicts.threads.size(), 2u);
  EXPECT_EQ(verdicts.threads.count(std::this_thread::get_id()), 0u);
  for (const Verdict& v : verdicts.list) EXPECT_EQ(v.passwordMatches, v.connection % 2 == 1) << v.connection;
}

TEST(VerificationPool, RefusesWorkBeyondItsQueue) {
  RemotePassword password;
  password.SetNew("geheim");
  Verdicts verdicts;
  int accepted = 0, refused = 0;
  {
    // The last argument bounds the waiting queue, and Waiting() is checked against it below, so
    // submitting 40 jobs quickly must overflow it.
    VerificationPool pool([&](Verdict v) { verdicts.Add(std::move(v)); }, 1, 2);
    for (std::uint64_t id = 1; id <= 40; ++id) {
      VerificationJob job{id, "a", password, "x"};
      if (pool.Submit(std::move(job))) {
        ++accepted;
      } else {
        ++refused;
        EXPECT_EQ(job.candidate, "x");  // still there to be submitted later
      }
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(pool.Waiting(), 2u);
    // Only accepted jobs produce verdicts; waiting for that many and then matching the count shows
    // that refused jobs never ran.
    ASSERT_TRUE(verdicts.WaitFor(static_cast<std::size_t>(accepted)));
  }
  EXPECT_EQ(verdicts.list.size(), static_cast<std::size_t>(accepted));
}

TEST(VerificationPool, DestructionDropsWaitingChecks) {
  RemotePassword password;
  password.SetNew("geheim");
  std::atomic<int> delivered{0};
  {
    VerificationPool pool([&](Verdict) { ++delivered; }, 1, 64);
    // Thirty checks are queued for one worker, and the pool is destroyed at the end of the block,
    // so fewer verdicts than jobs arrive.
    for (std::uint64_t id = 1; id <= 30; ++id) pool.Submit({id, "a", password, "x"});
  }
  EXPECT_LT(delivered.load(), 30);
}

}  // namespace
