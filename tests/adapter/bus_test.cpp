/*
 * Tests the bit-banged I2C routines and the relay and input transactions built on them against two
 * kinds of wire. FixedLines answers every SDA read with one chosen level and has no device on it.
 * Wrapped in CountingLines, it shows the exact order of line changes and samples. The simulated
 * Pcf8574Model records the bytes, acknowledges, latch and timing violations a chip would see.
 * InputFilterTest drives ReadInputs from either kind of wire to follow the debounce counter, and
 * BusDelayTest checks how long BusDelay waits for given line histories.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controller/adapter/expander.h"
#include "controller/adapter/i2c.h"
#include "counting_lines.h"
#include "simulator/pcf8574_model.h"

namespace kontavo {
namespace {

using test::CountingLines;
using test::FixedLines;

// Each test gets a powered chip at its default address 32, with lines bound to that chip.
class BusOnChipTest : public ::testing::Test {
 protected:
  sim::Pcf8574Model chip;
  LineOps lines = chip.Lines();
  AdapterLink link;
  InputFilter filter;

  // Both lines are raised before any test, so the first I2cStart is seen as SDA falling under a
  // high SCL.
  void SetUp() override { I2cIdle(lines); }
};

// 0xA5 is 10100101, clocked most significant bit first; the ninth clocked level is the released,
// high SDA of the acknowledge clock, after which SCL is left low.
TEST(I2cBusTest, WriteByteA5ClocksBitsMostSignificantFirstThenReleasesSda) {
  FixedLines wire;
  CountingLines counting(wire.Ops());
  LineOps lines = counting.Ops();
  AdapterLink link;
  I2cIdle(lines);
  I2cStart(lines);
  I2cWriteByte(lines, link, 0xA5);
  const std::vector<bool> expected = {true, false, true, false, false, true, false, true, true};
  EXPECT_EQ(counting.ClockedSda(), expected);
  EXPECT_FALSE(wire.scl);
  EXPECT_TRUE(wire.dtr);
}

TEST(I2cBusTest, ReadByteReturnsEveryBitThatReadHigh) {
  for (const bool high : {true, false}) {
    FixedLines wire;
    wire.sda = high;
    LineOps lines = wire.Ops();
    I2cIdle(lines);
    I2cStart(lines);
    EXPECT_EQ(I2cReadByte(lines), high ? 255 : 0);
  }
}

// The calls made by I2cIdle are cleared, so only the START's own two changes are counted: SDA
// falls first, while SCL is still high, and only then does SCL fall.
TEST(I2cBusTest, StartDropsSdaWhileSclHighThenPullsSclLow) {
  FixedLines wire;
  CountingLines counting(wire.Ops());
  LineOps lines = counting.Ops();
  I2cIdle(lines);
  counting.calls.clear();
  I2cStart(lines);
  ASSERT_EQ(counting.calls.size(), 2u);
  EXPECT_EQ(counting.calls[0].line, 'D');
  EXPECT_FALSE(counting.calls[0].level);
  EXPECT_EQ(counting.calls[1].line, 'R');
  EXPECT_FALSE(counting.calls[1].level);
}

// Both lines start low, so the first check shows that I2cIdle raises them.
TEST(I2cBusTest, StopAndIdleLeaveBothLinesHigh) {
  FixedLines wire;
  LineOps lines = wire.Ops();
  AdapterLink link;
  wire.scl = wire.dtr = false;
  I2cIdle(lines);
  EXPECT_TRUE(wire.scl && wire.dtr);
  I2cStart(lines);
  I2cWriteByte(lines, link, 0x00);
  I2cStop(lines);
  EXPECT_TRUE(wire.scl && wire.dtr);
  I2cStart(lines);
  I2cReadByte(lines);
  I2cNoAck(lines);
  EXPECT_TRUE(wire.scl) << "the not-acknowledge clock is left high for I2cStop";
  I2cStop(lines);
  EXPECT_TRUE(wire.scl && wire.dtr);
}

// 65 is 32 * 2 + 1, a read of the chip, and the read that follows leaves the flag as the address
// byte set it. 113 is 56 * 2 + 1, and with no chip there, nothing pulls SDA low, so the read gives
// 255.
TEST_F(BusOnChipTest, AcknowledgeFollowsTheLastByteWrittenNotTheRead) {
  I2cStart(lines);
  I2cWriteByte(lines, link, 65);
  EXPECT_TRUE(I2cAcknowledged(link));
  I2cReadByte(lines);
  EXPECT_TRUE(I2cAcknowledged(link));
  I2cNoAck(lines);
  I2cStop(lines);

  I2cStart(lines);
  I2cWriteByte(lines, link, 113);  // nobody at 56
  EXPECT_FALSE(I2cAcknowledged(link));
  EXPECT_EQ(I2cReadByte(lines), 255);
  EXPECT_FALSE(I2cAcknowledged(link));
  I2cNoAck(lines);
  I2cStop(lines);
}

// The two samples are the acknowledge clocks of the address byte and the data byte.
TEST_F(BusOnChipTest, WriteTickMakes62ChangesAnd2Samples) {
  CountingLines counting(lines);
  LineOps counted = counting.Ops();
  WriteRelayByte(counted, link, 5);
  EXPECT_EQ(counting.Changes(), 62);
  EXPECT_EQ(counting.Samples(), 2);
}

// Nine samples: the address byte's acknowledge plus the eight data bits read back.
TEST_F(BusOnChipTest, ReadTickMakes71ChangesAnd9Samples) {
  CountingLines counting(lines);
  LineOps counted = counting.Ops();
  ReadInputs(counted, link, filter);
  EXPECT_EQ(counting.Changes(), 71);
  EXPECT_EQ(counting.Samples(), 9);
}

// With the chip unpowered, both transactions still run every line change. 192 is 0xC0, input bits
// 6 and 7 high.
TEST_F(BusOnChipTest, TransactionsRunToTheEndWithoutADevice) {
  chip.SetPowered(false);
  CountingLines counting(lines);
  LineOps counted = counting.Ops();
  WriteRelayByte(counted, link, 63);
  ReadInputs(counted, link, filter);
  EXPECT_EQ(counting.Changes(), 62 + 71);
  EXPECT_FALSE(I2cAcknowledged(link));
  EXPECT_EQ(filter.LastRawInputBits, 192) << "an unanswered read counts as both inputs open";
}

// Every violation is reported with its rule and measured time before the count is checked, so a
// failure names the minimum that was missed.
TEST_F(BusOnChipTest, RealBusDelayMeetsEveryTimingMinimum) {
  for (int i = 0; i < 5; ++i) {
    WriteRelayByte(lines, link, static_cast<std::uint8_t>(i * 13));
    ReadInputs(lines, link, filter);
  }
  EXPECT_EQ(chip.TransactionCount(), 10u);
  for (const auto& v : chip.Violations()) ADD_FAILURE() << sim::NameOf(v.rule) << " " << v.measured.count() << " ns";
  EXPECT_EQ(chip.ViolationCount(), 0u);
}

struct WriteCase {
  std::uint8_t chipAddress;
  std::uint8_t relayBits;
  std::uint8_t addressByte;
  std::uint8_t dataByte;
};

class WriteRelayByteTest : public BusOnChipTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteRelayByteTest, SendsAddressAndRelayBitsWithInputBitsHigh) {
  const WriteCase c = GetParam();
  chip.SetChipAddress(c.chipAddress);
  link.ChipAddress = c.chipAddress;
  WriteRelayByte(lines, link, c.relayBits);
  ASSERT_EQ(chip.Transactions().size(), 1u);
  const sim::BusTransaction& t = chip.Transactions().front();
  EXPECT_EQ(t.bytes, (std::vector<std::uint8_t>{c.addressByte, c.dataByte}));
  EXPECT_EQ(t.acks, (std::vector<bool>{true, true}));
  EXPECT_TRUE(t.stopped);
  EXPECT_EQ(chip.Latch(), c.dataByte);
  EXPECT_TRUE(I2cAcknowledged(link));
}

// The address byte is the chip address times two with the read bit clear (32 to 64, 56 to 112).
// The data byte is the relay bits with bits 6 and 7 high, e.g. 42 + 192 = 234; 0xC5 gives the same
// 197 as 5.
INSTANTIATE_TEST_SUITE_P(Bytes, WriteRelayByteTest,
                         ::testing::Values(WriteCase{32, 0b101010, 64, 234}, WriteCase{32, 0, 64, 192},
                                           WriteCase{32, 63, 64, 255}, WriteCase{56, 5, 112, 197},
                                           WriteCase{32, 0xC5, 64, 197}));

// The chip stays at 32 while the link targets the other variant, so the chip records only the
// unacknowledged address byte.
TEST_F(BusOnChipTest, WrongChipLeavesLatchAndAcknowledgeDown) {
  link.ChipAddress = kChipPcf8574A;
  WriteRelayByte(lines, link, 0);
  EXPECT_EQ(chip.Latch(), 0xFF);
  EXPECT_FALSE(I2cAcknowledged(link));
  ASSERT_EQ(chip.Transactions().size(), 1u);
  EXPECT_FALSE(chip.Transactions().front().addressed);
  EXPECT_EQ(chip.Transactions().front().acks, std::vector<bool>{false});
}

// K2 pulls bit 6 low, so the chip sends 0xBF; the filter keeps bits 6 and 7 only, 0xBF & 0xC0 =
// 0x80. ClearRecords keeps one transaction per pass.
TEST_F(BusOnChipTest, ReadInputsUsesReadAddressAndEndsWithNotAcknowledge) {
  for (const std::uint8_t address : {kChipPcf8574, kChipPcf8574A}) {
    chip.ClearRecords();
    chip.SetChipAddress(address);
    link.ChipAddress = address;
    chip.SetK2Closed(true);
    ReadInputs(lines, link, filter);
    ASSERT_EQ(chip.Transactions().size(), 1u);
    const sim::BusTransaction& t = chip.Transactions().front();
    EXPECT_EQ(t.bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(address * 2 + 1), 0xBF}));
    EXPECT_EQ(t.acks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(I2cAcknowledged(link));
    EXPECT_EQ(filter.LastRawInputBits, 0x80);
  }
}

// The filter alone, fed by a wire that answers every read with a chosen byte.
class InputFilterTest : public ::testing::Test {
 protected:
  FixedLines wire;  // SDA low answers every bit (and the acknowledge) with 0
  LineOps lines = wire.Ops();
  AdapterLink link;
  InputFilter filter;
  sim::Pcf8574Model chip;
  LineOps chipLines = chip.Lines();
  bool ReadChip() { return ReadInputs(chipLines, link, filter); }
};

// K1 closed gives raw bits 0x40; the counter climbs 1..7 without acceptance, and the eighth equal
// read is accepted and sets it to 100.
TEST_F(InputFilterTest, ReadInputsAcceptsEighthEqualRead) {
  chip.SetK1Closed(true);
  for (int read = 1; read <= 7; ++read) {
    EXPECT_FALSE(ReadChip()) << "read " << read;
    EXPECT_FALSE(filter.K1Closed);
    EXPECT_EQ(filter.LastRawInputBits, 0x40);
    EXPECT_EQ(filter.StableReadCounter, read);
  }
  EXPECT_TRUE(ReadChip());
  EXPECT_TRUE(filter.K1Closed);
  EXPECT_FALSE(filter.K2Closed);
  EXPECT_EQ(filter.StableReadCounter, 100);
}

TEST_F(InputFilterTest, CounterStaysAt100AndEveryUnchangedReadIsAccepted) {
  for (int read = 0; read < 8; ++read) ReadChip();
  for (int read = 0; read < 300; ++read) {
    ASSERT_TRUE(ReadChip());
    ASSERT_EQ(filter.StableReadCounter, 100);
  }
  EXPECT_FALSE(filter.K1Closed);
  EXPECT_FALSE(filter.K2Closed);
}

// K2 flips every read, so the raw bits never repeat. K1 stays closed throughout, yet it is never
// accepted either, because the count runs on both bits together.
TEST_F(InputFilterTest, BouncingInputIsNeverAcceptedAndHoldsTheOtherBack) {
  chip.SetK1Closed(true);
  for (int read = 0; read < 30; ++read) {
    chip.SetK2Closed(read % 2 == 0);
    EXPECT_FALSE(ReadChip());
  }
  EXPECT_FALSE(filter.K1Closed);
  EXPECT_FALSE(filter.K2Closed);
}

// After 0xC0 is accepted, five reads with K1 closed change the raw bits. Returning to 0xC0 still
// restarts at 1, so six more refusals and an eighth read are needed.
TEST_F(InputFilterTest, ChangeWithinEightReadsRestartsTheCount) {
  for (int read = 0; read < 8; ++read) ReadChip();
  chip.SetK1Closed(true);
  for (int read = 0; read < 5; ++read) EXPECT_FALSE(ReadChip());
  chip.SetK1Closed(false);
  EXPECT_FALSE(ReadChip()) << "back to the accepted state, but the count restarted";
  EXPECT_EQ(filter.StableReadCounter, 1);
  for (int read = 0; read < 6; ++read) EXPECT_FALSE(ReadChip());
  EXPECT_TRUE(ReadChip());
  EXPECT_FALSE(filter.K1Closed);
}

// The chip's 0x3F and the wire's 0 share raw bits 0, so switching wires keeps the count at 100.
// Only a change of bits 6 or 7 restarts it.
TEST_F(InputFilterTest, OnlyBitsSixAndSevenOfTheReadByteCount) {
  wire.sda = false;  // read byte 0: both inputs closed, relay bits 0
  for (int read = 0; read < 8; ++read) ReadInputs(lines, link, filter);
  EXPECT_TRUE(filter.K1Closed && filter.K2Closed);
  EXPECT_EQ(filter.LastRawInputBits, 0);

  // 0x3F on the chip: relays all in, both contacts closed. Same raw bits, so still accepted.
  chip.SetK1Closed(true);
  chip.SetK2Closed(true);
  EXPECT_TRUE(ReadChip());
  EXPECT_EQ(filter.StableReadCounter, 100);

  wire.sda = true;  // 0xFF: both open
  ReadInputs(lines, link, filter);
  EXPECT_EQ(filter.LastRawInputBits, 192);
  EXPECT_EQ(filter.StableReadCounter, 1);
}

struct BusDelayCase {
  const char* name;
  bool sclHigh;
  std::chrono::nanoseconds sclEdgeAgo;
  std::chrono::nanoseconds sdaEdgeAgo;
  std::chrono::nanoseconds lastsUntilSinceEntry;  // the delay ends no earlier than this
};

class BusDelayTest : public ::testing::TestWithParam<BusDelayCase> {};

// Each of the 50 runs fakes SCL and SDA edges the given times before entry, and BusDelay must not
// return earlier than the case's lower bound after entry.
TEST_P(BusDelayTest, WaitsUntilTheLevelHasLastedItsMinimum) {
  using namespace std::chrono;
  const BusDelayCase c = GetParam();
  LineOps lines;
  for (int i = 0; i < 50; ++i) {
    const auto entry = steady_clock::now();
    lines.timing.sclHigh = c.sclHigh;
    lines.timing.sclEdge = entry - c.sclEdgeAgo;
    lines.timing.sdaEdge = entry - c.sdaEdgeAgo;
    BusDelay(lines);
    ASSERT_GE(steady_clock::now() - entry, c.lastsUntilSinceEntry) << c.name;
  }
}

using std::chrono::microseconds;
// SCL having been low for 3 µs shortens the wait by those 3 µs. Levels that settled long ago still
// cost one kBusStep.
INSTANTIATE_TEST_SUITE_P(
    Levels, BusDelayTest,
    ::testing::Values(
        BusDelayCase{"SclJustFell", false, microseconds(0), microseconds(100), kSclLowMinimum},
        BusDelayCase{"SclFellAWhileAgo", false, microseconds(3), microseconds(100), kSclLowMinimum - microseconds(3)},
        BusDelayCase{"SclJustRose", true, microseconds(0), microseconds(100), kSclHighMinimum},
        BusDelayCase{"SdaJustFellUnderHighScl", true, microseconds(100), microseconds(0), kSclLowMinimum},
        BusDelayCase{"LevelsLongSettled", true, microseconds(100), microseconds(100), kBusStep}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kontavo
