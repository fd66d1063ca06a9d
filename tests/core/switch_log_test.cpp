/*
 * Tests the switch log, which turns scan transactions into text lines, and the line cost average
 * that decides whether the bus runs off the thread. A SwitchLog remembers the adapter answer, the
 * relay bits and the accepted inputs, so the calls in a fixture form a sequence and only changes
 * produce lines. ForgetAdapterState drops the adapter and relay memory but keeps the inputs.
 * LineCostAverage takes the time per line call and tells when it switches and when a change is
 * worth reporting.
 */
#include "controller/core/switch_log.h"

#include <gtest/gtest.h>

#include "controller/core/line_cost.h"

namespace kontavo {
namespace {

using namespace std::chrono_literals;

// Slots 0 to 5 name the relays, and the last two name inputs K1 and K2. An empty name is printed
// with no quotes.
const LogNames kNames = {"Licht", "Pumpe", "", "", "", "", "Tuer", ""};

// Builds a write-phase transaction. With acknowledged false, Acknowledge is 0, as when no chip
// answers.
ScanTransaction Write(std::uint8_t bits, bool acknowledged = true) {
  ScanTransaction t;
  t.write = true;
  t.relayBits = bits;
  t.link.Acknowledge = acknowledged ? 1 : 0;
  return t;
}

// Builds an acknowledged read. accepted tells whether the filter has taken the K1 and K2 states.
ScanTransaction Read(bool accepted, bool k1Closed, bool k2Closed) {
  ScanTransaction t;
  t.link.Acknowledge = 1;
  t.accepted = accepted;
  t.filter.K1Closed = k1Closed;
  t.filter.K2Closed = k2Closed;
  return t;
}

class SwitchLogTest : public ::testing::Test {
 protected:
  std::vector<std::string> Lines(const ScanTransaction& t) {
    std::vector<LogLine> out;
    ScanLogLines(log, t, kNames, out);
    std::vector<std::string> texts;
    for (const LogLine& l : out) texts.push_back(l.text);
    return texts;
  }
  SwitchLog log;
};

using Texts = std::vector<std::string>;

TEST_F(SwitchLogTest, FirstAnsweredWriteShowsEveryRelayThenOnlyChanges) {
  // The first answered write logs the adapter and all six relays; bit 1 of 0b000010 is relay 2.
  // The later write 0b000101 differs in bits 0, 1 and 2, which gives three lines.
  EXPECT_EQ(Lines(Write(0b000010)), (Texts{"adapter answering at address 32", "relay 1 \"Licht\" off",
                                           "relay 2 \"Pumpe\" on", "relay 3 off", "relay 4 off", "relay 5 off",
                                           "relay 6 off"}));
  EXPECT_EQ(Lines(Write(0b000010)), Texts{});
  EXPECT_EQ(Lines(Read(false, false, false)), Texts{}) << "a read changes no relay";
  EXPECT_EQ(Lines(Write(0b000101)), (Texts{"relay 1 \"Licht\" on", "relay 2 \"Pumpe\" off", "relay 3 on"}));
}

// An unanswered write logs only the lost adapter. The next answered write logs all six relays
// again, and so does the first one after ForgetAdapterState.
TEST_F(SwitchLogTest, AdapterAnswerIsLoggedOnChangeAndALostChipShowsEveryRelayAgain) {
  Lines(Write(0b000001));
  EXPECT_EQ(Lines(Write(0b000011, false)), Texts{"adapter not answering at address 32"})
      << "bits that no chip took are not on the wire";
  EXPECT_EQ(Lines(Write(0b000011, false)), Texts{});
  const Texts back = Lines(Write(0b000011));
  ASSERT_EQ(back.size(), 7u);
  EXPECT_EQ(back[0], "adapter answering at address 32");
  EXPECT_EQ(back[1], "relay 1 \"Licht\" on") << "the chip may have lost its latch while away";

  ForgetAdapterState(log);  // a port opened again
  EXPECT_EQ(Lines(Write(0b000011)).size(), 7u);
}

// Input lines come only from reads the filter accepted. The first such read logs both inputs, and
// later reads log only changes.
TEST_F(SwitchLogTest, AcceptedInputChangesAreLoggedOnce) {
  EXPECT_EQ(Lines(Read(false, true, false)), Texts{"adapter answering at address 32"})
      << "K1 not yet accepted by the filter";
  EXPECT_EQ(Lines(Read(true, true, false)), (Texts{"input K1 \"Tuer\" closed", "input K2 open"}));
  EXPECT_EQ(Lines(Read(true, true, false)), Texts{});
  EXPECT_EQ(Lines(Read(true, true, true)), Texts{"input K2 closed"});
  ForgetAdapterState(log);
  EXPECT_EQ(Lines(Read(true, true, true)), Texts{"adapter answering at address 32"})
      << "the inputs' state outlives a port";
}

// Quote and backslash get a backslash in front. Control bytes, here 0x1B and 0x7F, become \x with
// two uppercase hex digits. Other bytes, including the UTF-8 of Tür, pass unchanged.
TEST(SwitchLogNames, NamesAreQuotedWithQuotesAndControlCharactersEscaped) {
  EXPECT_EQ(RelayLine(3, "Pumpe", true), "relay 3 \"Pumpe\" on");
  EXPECT_EQ(RelayLine(6, "", false), "relay 6 off");
  EXPECT_EQ(InputLine("K2", "Tür", true), "input K2 \"Tür\" closed");
  EXPECT_EQ(QuotedName("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(QuotedName("x\x1b[2Jy\x7f"), "\"x\\x1B[2Jy\\x7F\"");
}

class LineCostTest : public ::testing::Test {
 protected:
  // One transaction of 80 calls at `us` microseconds each.
  LineCostChange Add(double us) {
    // The total is us x 80 turned into steady_clock ticks, so the average per call comes back as
    // us.
    return AddLineCost(a, 80, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double, std::micro>(us * 80)));
  }
  LineCostAverage a;
};

// The first transaction only settles. The second, at 1000 us per call, moves the bus off the
// thread, reports, and leaves an average near 1000.
TEST_F(LineCostTest, ASlowPortMovesTheBusOffTheThreadAfterTheSettlingTransactions) {
  EXPECT_FALSE(Add(1000).switched);
  EXPECT_FALSE(a.offThread) << "one transaction decides nothing";
  const LineCostChange second = Add(1000);
  EXPECT_TRUE(second.switched);
  EXPECT_TRUE(second.report);
  EXPECT_TRUE(a.offThread);
  EXPECT_NEAR(a.microseconds, 1000, 1);
}

TEST_F(LineCostTest, AFastPortStaysOnTheThreadAndOneSlowTransactionDoesNotMoveIt) {
  Add(3);
  EXPECT_TRUE(Add(3).report) << "the first settled value is shown";
  EXPECT_FALSE(a.offThread);
  EXPECT_FALSE(Add(150).switched) << "a quarter of one slow transaction stays below the bound";
  EXPECT_FALSE(a.offThread);
}

// After the bus moves off at 100 us, four transactions at 30 us keep it off. Only a run at 2 us
// brings it back within 20 transactions.
TEST_F(LineCostTest, TheBusComesBackOnlyWellBelowTheBound) {
  Add(100);
  Add(100);
  ASSERT_TRUE(a.offThread);
  for (int i = 0; i < 4; ++i) Add(30);
  EXPECT_TRUE(a.offThread) << "between the two bounds nothing changes";
  bool back = false;
  for (int i = 0; i < 20 && !back; ++i) back = Add(2).switched;
  EXPECT_TRUE(back);
  EXPECT_FALSE(a.offThread);
}

// A rise from 3 to 7 us and one from 1000 to 1200 us go unreported. After ResetLineCost, a few 100
// us transactions following 1000 fall below two thirds and report, leaving reportedMicroseconds
// under 700.
TEST_F(LineCostTest, OnlyNotableChangesAreReported) {
  Add(3);
  Add(3);
  EXPECT_FALSE(Add(7).report) << "jitter of a fast port";
  ResetLineCost(a);
  Add(1000);
  Add(1000);
  EXPECT_FALSE(Add(1200).report);
  bool reported = false;
  for (int i = 0; i < 3; ++i) reported |= Add(100).report;
  EXPECT_TRUE(reported) << "a fall to less than two thirds";
  EXPECT_LT(a.reportedMicroseconds, 700);
  EXPECT_FALSE(AddLineCost(a, 0, 0s).report) << "no line calls, nothing measured";
}

}  // namespace
}  // namespace kontavo
