// The scan cycle with the chip model behind it: inputs debounced on the wire drive relays in
// the input modes, and the result reaches the expander's latch.
#include <gtest/gtest.h>

#include "controller/core/scan_cycle.h"
#include "simulator/pcf8574_model.h"

namespace kontavo {
namespace {

class InputModesOnTheWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.link.PortOpen = true;
    ModeOf(state_.channels, 0) = mode::IfK1;
    ModeOf(state_.channels, 5) = mode::IfK1NorK2;
  }
  ScanTickView Tick() { return ScanCycle(state_, lines_); }
  // Runs ticks until the filter has accepted the current inputs.
  void Settle() {
    for (int i = 0; i < 20; ++i) Tick();
  }

  ControllerState state_;
  sim::Pcf8574Model chip_;
  LineOps lines_ = chip_.Lines();
};

TEST_F(InputModesOnTheWireTest, ClosingK1PullsInOnTheEighthReadAndReachesTheWireAtTheNextWrite) {
  Settle();
  EXPECT_FALSE(chip_.RelayPulledIn(1));
  EXPECT_TRUE(chip_.RelayPulledIn(6));  // NOR with both inputs open

  chip_.SetK1Closed(true);
  int reads = 0;
  while (true) {
    const bool write = !state_.scan.write;  // the phase this tick will have
    const ScanTickView view = Tick();
    if (write) continue;
    ++reads;
    EXPECT_EQ(state_.status & 0x80, 0) << "the raw bit follows at once";
    if (reads < 8) {
      EXPECT_FALSE(RelayIsOn(state_.status, 0)) << "read " << reads;
      EXPECT_FALSE(view.K1Closed);
      continue;
    }
    EXPECT_TRUE(view.InputsPainted);
    EXPECT_TRUE(view.K1Closed);
    EXPECT_TRUE(RelayIsOn(state_.status, 0));
    EXPECT_FALSE(RelayIsOn(state_.status, 5));
    break;
  }
  EXPECT_FALSE(chip_.RelayPulledIn(1)) << "not on the wire before the next write phase";
  const ScanTickView write = Tick();
  EXPECT_TRUE(write.RelaysPainted);
  EXPECT_TRUE(write.RelayOn[0]);
  EXPECT_TRUE(chip_.RelayPulledIn(1));
  EXPECT_FALSE(chip_.RelayPulledIn(6));
  EXPECT_EQ(chip_.Latch(), 192 | 1);
}

TEST_F(InputModesOnTheWireTest, ForeignChangeIsUndoneAtTheNextTick) {
  Settle();
  state_.status |= 1;  // a remote write pulls relay 1 in although K1 is open
  Tick();
  EXPECT_FALSE(RelayIsOn(state_.status, 0));
}

TEST_F(InputModesOnTheWireTest, NothingHappensWhileThePortIsClosed) {
  Settle();
  state_.link.PortOpen = false;
  chip_.SetK1Closed(true);
  state_.status = 0x01;
  const std::size_t before = chip_.TransactionCount();
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(chip_.TransactionCount(), before);
  EXPECT_EQ(state_.status, 0x01);
}

}  // namespace
}  // namespace kontavo
