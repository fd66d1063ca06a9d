/*
 * Drives ScanCycle one tick at a time against a simulated PCF8574 whose line operations pass
 * through a counter. Each test can then check the texts and paint flags of the returned
 * ScanTickView, the chip's latch, and the exact number of line changes and samples. Ticks
 * alternate between a write phase, which sends the relay bits, and a read phase, which samples the
 * inputs and the acknowledge. The tests count ticks with that alternation in mind. The fixture
 * holds one ControllerState that every tick reads and updates, and Open must run before any tick
 * that is meant to reach the bus.
 */
#include "controller/core/scan_cycle.h"

#include <gtest/gtest.h>

#include "controller/adapter/i2c.h"
#include "counting_lines.h"
#include "simulator/pcf8574_model.h"

namespace kontavo {
namespace {

class ScanCycleTest : public ::testing::Test {
 protected:
  sim::Pcf8574Model chip;
  // counting wraps the chip's lines, and lines below is taken from counting, so every operation
  // ScanCycle performs lands in counting.calls. The declaration order matters because each member
  // is built from the one above it.
  test::CountingLines counting{chip.Lines()};
  LineOps lines = counting.Ops();
  ControllerState s;

  // Marks the port open and puts the bus into its idle state, then clears the recorded calls, so
  // the counts in a test start at the first tick and leave out the idle setup.
  void Open(int com = 1) {
    s.link.ComNumber = com;
    s.link.PortOpen = true;
    I2cIdle(lines);
    counting.calls.clear();
  }
  ScanTickView Tick() { return ScanCycle(s, lines); }
};

TEST_F(ScanCycleTest, ClosedPortOnlyRefreshesTheStatusLines) {
  // The low relay bits plus bit 6; a closed port must leave this byte exactly as it is.
  s.status = 0b000101 | 0x40;
  for (int tick = 0; tick < 2; ++tick) {
    const ScanTickView v = Tick();
    EXPECT_EQ(v.PortText, "COM 1   Close");
    EXPECT_EQ(v.AdapterText, "Adapter  not connected");
    EXPECT_FALSE(v.RelaysPainted);
    EXPECT_FALSE(v.InputsPainted);
  }
  EXPECT_EQ(s.status, 0b000101 | 0x40);
  EXPECT_TRUE(counting.calls.empty());
  // The check expects false after an even number of ticks, so each tick has to flip s.scan.write
  // even while the port is closed.
  EXPECT_FALSE(s.scan.write) << "the phase alternates while closed too";
}

TEST_F(ScanCycleTest, ClosedPortShowsConnectedNeverEvenWithAStaleAcknowledge) {
  s.link.Acknowledge = 1;
  s.link.ComNumber = 7;
  const ScanTickView v = Tick();
  EXPECT_EQ(v.PortText, "COM 7   Close");
  EXPECT_EQ(v.AdapterText, "Adapter  not connected");
}

TEST_F(ScanCycleTest, FirstTickWritesRelaysAndPaintsThemAsSent) {
  Open(2);
  SetRelay(s.status, 2);
  const ScanTickView v = Tick();
  EXPECT_EQ(v.PortText, "COM 2   Open");
  EXPECT_EQ(v.AdapterText, "Adapter  not connected") << "the acknowledge tested is the previous tick's";
  EXPECT_TRUE(v.RelaysPainted);
  EXPECT_FALSE(v.InputsPainted);
  const std::array<bool, 6> expected{false, false, true, false, false, false};
  EXPECT_EQ(v.RelayOn, expected);
  // 196 is 192 with bit 2 added: bits 6 and 7 stay high on the latch while relay index 2, which
  // RelayPulledIn numbers as 3, is pulled in.
  EXPECT_EQ(chip.Latch(), 196);
  EXPECT_TRUE(chip.RelayPulledIn(3));
  // These change and sample counts pin down the exact line sequence of one write phase and then
  // one read phase, so any change to the bus sequence shows up here.
  EXPECT_EQ(counting.Changes(), 62);

  counting.calls.clear();
  const ScanTickView read = Tick();
  EXPECT_EQ(read.AdapterText, "Adapter  connected");
  EXPECT_FALSE(read.RelaysPainted);
  EXPECT_EQ(counting.Changes(), 71);
  EXPECT_EQ(counting.Samples(), 9);
}

TEST_F(ScanCycleTest, RawInputBitsReturnToTheStatusByteOnEveryOpenTick) {
  Open();
  s.status = 0;  // a remote write of 0
  Tick();        // write phase: raw bits are still those of program start
  EXPECT_EQ(s.status, 0);
  Tick();
  // The first read phase copies the raw input bits into the status, 192 with both inputs open,
  // while the relay bits stay 0.
  EXPECT_EQ(s.status, 192);
  chip.SetK1Closed(true);
  Tick();
  // The tick after closing K1 is a write phase, which does not sample, so bit 7 is still set.
  EXPECT_EQ(s.status, 192);
  Tick();
  EXPECT_EQ(s.status, 64) << "bit 7 follows the raw reading at once";
  // The filtered input still reports K1 open while bit 7 already dropped, so the raw bits and the
  // filter are kept apart.
  EXPECT_FALSE(s.filter.K1Closed);
}

TEST_F(ScanCycleTest, InputIndicatorsAndInputModesFollowOnlyTheAcceptedInputs) {
  Open();
  ModeOf(s.channels, 0) = mode::IfK1;
  chip.SetK1Closed(true);
  int readPhases = 0;
  // Sixteen ticks give eight read phases, and the odd ticks are write phases that are skipped. The
  // closed input is accepted only on the eighth read, and only then does the IfK1 mode on channel
  // 0 switch relay 0 on.
  for (int tick = 1; tick <= 16; ++tick) {
    const ScanTickView v = Tick();
    if (tick % 2 == 1) continue;
    ++readPhases;
    EXPECT_EQ(v.InputsPainted, readPhases == 8) << "read phase " << readPhases;
    EXPECT_EQ(RelayIsOn(s.status, 0), readPhases == 8);
    if (v.InputsPainted) {
      EXPECT_TRUE(v.K1Closed);
      EXPECT_FALSE(v.K2Closed);
    }
  }
  // The relay set during the eighth read reaches the chip on the following write phase;
  // RelayPulledIn counts relays from 1.
  const ScanTickView write = Tick();
  EXPECT_TRUE(write.RelayOn[0]);
  EXPECT_TRUE(chip.RelayPulledIn(1));
}

TEST_F(ScanCycleTest, WrongChipReadsAsNotConnected) {
  Open();
  // The state now expects the A-variant address while the chip still answers at its default one,
  // so no read phase sees an acknowledge.
  s.link.ChipAddress = kChipPcf8574A;
  for (int tick = 0; tick < 4; ++tick) EXPECT_EQ(Tick().AdapterText, "Adapter  not connected");
  chip.SetChipAddress(kChipPcf8574A);
  // After the chip moves to that address, one write phase and then one read phase are needed
  // before the text changes.
  Tick();
  EXPECT_EQ(Tick().AdapterText, "Adapter  connected");
}

TEST_F(ScanCycleTest, BoardSwitchedOffAndOnAgainShowsInTheAdapterLine) {
  Open();
  Tick();
  EXPECT_EQ(Tick().AdapterText, "Adapter  connected");
  chip.SetPowered(false);
  Tick();
  EXPECT_EQ(Tick().AdapterText, "Adapter  not connected");
  EXPECT_EQ(Tick().AdapterText, "Adapter  not connected");
  chip.SetPowered(true);
  Tick();
  EXPECT_EQ(Tick().AdapterText, "Adapter  connected");
  // 192 plus the relay bits of the status: the write phase after power-on puts the relays back
  // onto the latch.
  EXPECT_EQ(chip.Latch(), 192 | (s.status & 63)) << "the next write phase restores the relays after power-on";
}

TEST(IndicatorColourTest, WindowsColourValuesMapToRgb) {
  // The colour values are Windows-style numbers with red in the low byte and green in the next
  // one, so 65280 is pure green and 255 is pure red, as the RgbOf checks below confirm.
  EXPECT_EQ(IndicatorColour(true), 65280);
  EXPECT_EQ(IndicatorColour(false), 255);
  const Rgb green = RgbOf(kColourGreen);
  const Rgb red = RgbOf(kColourRed);
  EXPECT_EQ((std::array<int, 3>{green.red, green.green, green.blue}), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ((std::array<int, 3>{red.red, red.green, red.blue}), (std::array<int, 3>{255, 0, 0}));
}

}  // namespace
}  // namespace kontavo
