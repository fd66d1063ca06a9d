/*
 * Drives Pcf8574Model through its LineOps using the controller's own I2C routines, so the bus
 * sequences checked are exactly those the adapter code produces. ChipTimingTest gives the model a
 * clock that advances by `step` on each reading, so consecutive line changes are exactly `step`
 * apart, and checks the timing violations it records. ChipTest uses the default model to check
 * port levels, addressing, power and the per-transaction records.
 */
#include "simulator/pcf8574_model.h"

#include <gtest/gtest.h>

#include "controller/adapter/expander.h"
#include "controller/adapter/i2c.h"

namespace kontavo::sim {
namespace {

using std::chrono::nanoseconds;

// Fake time: every line change happens `step` after the previous one.
class ChipTimingTest : public ::testing::Test {
 protected:
  nanoseconds now{0};
  nanoseconds step{0};
  // Each clock reading adds `step` to `now`; with step 1000 ns the readings are 1000, 2000, 3000
  // ns and so on.
  Pcf8574Model chip{[this] { return now += step; }};
  LineOps lines = chip.Lines();
  AdapterLink link;
  InputFilter filter;

  // Adds one for each recorded violation of `rule`, since the bool comparison converts to 0 or 1.
  int CountOf(TimingRule rule) const {
    int n = 0;
    for (const auto& v : chip.Violations()) n += v.rule == rule;
    return n;
  }
};

// One microsecond between changes breaks all six rules, each measured below its minimum, yet the
// write still lands: relay byte 0 is sent as 192, the top two pins kept high.
TEST_F(ChipTimingTest, ReportsEveryRuleWhenLinesChangeTooFast) {
  step = nanoseconds(1000);
  I2cIdle(lines);
  WriteRelayByte(lines, link, 0);
  ReadInputs(lines, link, filter);
  for (const TimingRule rule : {TimingRule::SclHigh, TimingRule::SclLow, TimingRule::StartHold,
                                TimingRule::StartSetup, TimingRule::StopSetup, TimingRule::BusFree}) {
    EXPECT_GT(CountOf(rule), 0) << NameOf(rule);
  }
  for (const auto& v : chip.Violations()) EXPECT_LT(v.measured, MinimumOf(v.rule));
  EXPECT_EQ(chip.Latch(), 192) << "too fast is reported, not refused";
}

TEST_F(ChipTimingTest, LinesChangingAtTheMinimumPassEveryRule) {
  // Passing at 4.7 µs shows every rule's minimum is at most 4700 ns.
  step = nanoseconds(4700);
  I2cIdle(lines);
  WriteRelayByte(lines, link, 0);
  ReadInputs(lines, link, filter);
  EXPECT_EQ(chip.ViolationCount(), 0u);
}

// Raising the lines from the low state set by ResetMasterLines is counted neither as a stop, a
// transaction nor a timing fault, even at 1 ns steps.
TEST_F(ChipTimingTest, IdlingAfterThePortOpensIsNoStop) {
  step = nanoseconds(1);
  chip.ResetMasterLines(false, false);
  I2cIdle(lines);
  EXPECT_EQ(chip.ViolationCount(), 0u);
  EXPECT_EQ(chip.TransactionCount(), 0u);
}

class ChipTest : public ::testing::Test {
 protected:
  Pcf8574Model chip;
  LineOps lines = chip.Lines();
  AdapterLink link;
  InputFilter filter;
  void SetUp() override { I2cIdle(lines); }
  // The address byte is the address doubled plus the read bit, 65 for address 32; the
  // no-acknowledge after the one byte ends the read before the stop.
  std::uint8_t ReadPort() {
    I2cStart(lines);
    I2cWriteByte(lines, link, static_cast<std::uint8_t>(link.ChipAddress * 2 + 1));
    const std::uint8_t value = I2cReadByte(lines);
    I2cNoAck(lines);
    I2cStop(lines);
    return value;
  }
};

TEST_F(ChipTest, PowersUpWithAllPinsHighAndRelaysIn) {
  EXPECT_EQ(chip.Latch(), 0xFF);
  EXPECT_EQ(ReadPort(), 0xFF);
  for (int relay = 1; relay <= 6; ++relay) EXPECT_TRUE(chip.RelayPulledIn(relay));
}

// K1 pulls bit 7 low, giving 0x7F. Relay byte 0b010101 is sent with the top two pins high, and K1
// and K2 then pull bits 7 and 6 low, reading 0b010101. A raw 0x00 to address byte 64 drives every
// pin low, which stays low after the contacts open.
TEST_F(ChipTest, PortIsQuasiBidirectional) {
  chip.SetK1Closed(true);
  EXPECT_EQ(ReadPort(), 0x7F);
  chip.SetK2Closed(true);
  WriteRelayByte(lines, link, 0b010101);
  EXPECT_EQ(ReadPort(), 0b010101) << "closed contacts pull their weakly high pins low";
  I2cStart(lines);
  I2cWriteByte(lines, link, 64);
  I2cWriteByte(lines, link, 0x00);  // inputs written low read low whatever the contacts do
  I2cStop(lines);
  chip.SetK1Closed(false);
  chip.SetK2Closed(false);
  EXPECT_EQ(ReadPort(), 0x00);
}

// Every pairing of chip address and asked address is tried; only a match is acknowledged, and even
// an unanswered read is recorded with its address byte.
TEST_F(ChipTest, AnswersOnlyItsOwnAddress) {
  for (const std::uint8_t address : {kChipPcf8574, kChipPcf8574A}) {
    chip.SetChipAddress(address);
    for (const std::uint8_t asked : {kChipPcf8574, kChipPcf8574A}) {
      link.ChipAddress = asked;
      WriteRelayByte(lines, link, 1);
      EXPECT_EQ(I2cAcknowledged(link), asked == address);
      ReadInputs(lines, link, filter);
      EXPECT_EQ(I2cAcknowledged(link), asked == address);
      EXPECT_EQ(chip.Transactions().back().bytes.front(), asked * 2 + 1);
    }
  }
}

// Powered off, CTS reads high whatever DTR does, nothing is acknowledged, and the port reads 0xFF.
// Only the write made while powered is counted, and power-on resets the latch to 0xFF.
TEST_F(ChipTest, PoweredOffAnswersNothingAndSdaReadsHigh) {
  WriteRelayByte(lines, link, 0);
  chip.SetPowered(false);
  EXPECT_FALSE(chip.RelayPulledIn(1));
  lines.setDtr(lines.data, false);
  EXPECT_TRUE(lines.getCts(lines.data));
  lines.setDtr(lines.data, true);
  WriteRelayByte(lines, link, 0);
  EXPECT_FALSE(I2cAcknowledged(link));
  EXPECT_EQ(ReadPort(), 0xFF);
  chip.SetPowered(true);
  EXPECT_EQ(chip.Latch(), 0xFF) << "power-on latch";
  EXPECT_EQ(chip.TransactionCount(), 1u);
}

// Relay byte 3 goes out as 195 (3 plus 192). In the read, the chip acknowledges address byte 65
// and the master declines the data byte, giving acks {true, false}.
TEST_F(ChipTest, RecordsWhatEachTransactionCarried) {
  WriteRelayByte(lines, link, 3);
  ReadInputs(lines, link, filter);
  ASSERT_EQ(chip.Transactions().size(), 2u);
  const BusTransaction& write = chip.Transactions()[0];
  EXPECT_FALSE(write.read);
  EXPECT_EQ(write.bytes, (std::vector<std::uint8_t>{64, 195}));
  const BusTransaction& read = chip.Transactions()[1];
  EXPECT_TRUE(read.read && read.addressed && read.stopped);
  EXPECT_EQ(read.bytes, (std::vector<std::uint8_t>{65, 195}));
  EXPECT_EQ(read.acks, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace kontavo::sim
