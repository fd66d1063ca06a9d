#pragma once
// A PCF8574 / PCF8574A port expander simulated at the wire level: the hardware fixture of the
// adapter tests and the heart of the simulated relay board.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "controller/core/seams.h"

namespace kontavo::sim {

// Monotonic time as the chip sees it; tests pass a fake clock.
using TimeSource = std::function<std::chrono::nanoseconds()>;
TimeSource SteadyTime();

// One START .. STOP on the bus, as the chip saw it.
struct BusTransaction {
  std::vector<std::uint8_t> bytes;  // address byte first, then data bytes in either direction
  std::vector<bool> acks;           // acknowledge of each byte (by the chip, or by the master when reading)
  bool addressed = false;           // the address byte matched this chip
  bool read = false;                // the address byte asked to read
  bool stopped = false;             // ended with STOP (not with a repeated START)
};

// Standard-mode minimums of the chip's data sheet, in nanoseconds.
enum class TimingRule { SclHigh, SclLow, StartHold, StartSetup, StopSetup, BusFree };
constexpr std::chrono::nanoseconds MinimumOf(TimingRule rule) {
  switch (rule) {
    case TimingRule::SclHigh: return std::chrono::nanoseconds(4000);
    case TimingRule::SclLow: return std::chrono::nanoseconds(4700);
    case TimingRule::StartHold: return std::chrono::nanoseconds(4000);
    case TimingRule::StartSetup: return std::chrono::nanoseconds(4700);
    case TimingRule::StopSetup: return std::chrono::nanoseconds(4000);
    case TimingRule::BusFree: return std::chrono::nanoseconds(4700);
  }
  return {};
}
const char* NameOf(TimingRule rule);

struct TimingViolation {
  TimingRule rule;
  std::chrono::nanoseconds measured;
};

class Pcf8574Model {
 public:
  explicit Pcf8574Model(TimeSource now = SteadyTime());

  // 7-bit address with the three address pins low: 32 (PCF8574) or 56 (PCF8574A).
  void SetChipAddress(std::uint8_t address);
  std::uint8_t ChipAddress() const { return address_; }

  // Power off: the chip answers nothing and SDA reads high. Power on: latch 0xFF.
  void SetPowered(bool on);
  bool Powered() const { return powered_; }

  // Inputs: K1 pulls port bit 7 low while closed, K2 port bit 6.
  void SetK1Closed(bool closed) { k1Closed_ = closed; }
  void SetK2Closed(bool closed) { k2Closed_ = closed; }
  bool K1Closed() const { return k1Closed_; }
  bool K2Closed() const { return k2Closed_; }

  std::uint8_t Latch() const { return latch_; }
  // Levels of the eight port pins (quasi-bidirectional: a latch 1 reads what the outside pulls).
  std::uint8_t PortPins() const;
  // Relay 1..6 pulled in: powered and its latch bit 1.
  bool RelayPulledIn(int relay) const;

  // The master's side of the wires: SCL is RTS, SDA out is DTR, SDA in is CTS.
  void DriveScl(bool high);
  void DriveSda(bool high);
  bool ReadSda();
  bool Scl() const { return scl_; }
  bool MasterSda() const { return masterSda_; }
  // A master attaching or leaving sets the wires without any bus condition being seen.
  void ResetMasterLines(bool sclHigh, bool sdaHigh);

  // Line operations bound to this model, for the bus code to drive directly.
  LineOps Lines();

  // Records: the latest transactions (up to the history limit) and every timing violation.
  const std::deque<BusTransaction>& Transactions() const { return transactions_; }
  const std::deque<TimingViolation>& Violations() const { return violations_; }
  std::uint64_t TransactionCount() const { return transactionCount_; }
  std::uint64_t ViolationCount() const { return violationCount_; }
  void SetHistoryLimit(std::size_t limit) { historyLimit_ = limit; }
  void ClearRecords();

 private:
  enum class State { Idle, Receiving, Transmitting, Ignoring };

  bool BusSda() const { return !powered_ || (masterSda_ && !chipPull_); }
  void OnStart(std::chrono::nanoseconds t);
  void OnStop(std::chrono::nanoseconds t);
  void OnSclRise(std::chrono::nanoseconds t);
  void OnSclFall(std::chrono::nanoseconds t);
  void Check(TimingRule rule, std::chrono::nanoseconds from, std::chrono::nanoseconds to);
  void EndTransaction(bool stopped);
  void LoadTransmitByte();

  TimeSource now_;
  std::uint8_t address_ = 32;
  bool powered_ = true;
  bool k1Closed_ = false;
  bool k2Closed_ = false;
  std::uint8_t latch_ = 0xFF;

  bool scl_ = true;
  bool masterSda_ = true;
  bool chipPull_ = false;

  State state_ = State::Idle;
  bool busy_ = false;  // between START and STOP
  bool addressPhase_ = false;
  int bit_ = 0;        // 0..7 data bits, 8 the acknowledge clock
  std::uint8_t shift_ = 0;
  std::uint8_t outByte_ = 0;
  bool masterAcked_ = false;
  bool firstFallAfterStart_ = false;
  BusTransaction current_;

  bool haveSclRise_ = false, haveSclFall_ = false, haveStop_ = false;
  std::chrono::nanoseconds sclRise_{}, sclFall_{}, start_{}, stop_{};

  std::deque<BusTransaction> transactions_;
  std::deque<TimingViolation> violations_;
  std::uint64_t transactionCount_ = 0;
  std::uint64_t violationCount_ = 0;
  std::size_t historyLimit_ = 4096;
};

}  // namespace kontavo::sim
