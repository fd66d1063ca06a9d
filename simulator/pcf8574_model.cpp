/*
 * A PCF8574 port expander is simulated on a two-wire bus, driven edge by edge. The master sets SCL
 * and its own SDA level, and the chip may pull SDA; SDA as seen on the bus combines the two. SDA
 * changes while SCL is high are START and STOP. SCL rises sample bits, and SCL falls advance a
 * state machine through the address, the acknowledges, written data bytes and read bytes. Each
 * edge is timestamped from the injected time source to check minimum timing rules, and finished
 * transactions and violations go into bounded histories next to running totals.
 */
#include "simulator/pcf8574_model.h"

#include <utility>

namespace kontavo::sim {

using std::chrono::nanoseconds;

TimeSource SteadyTime() {
  // The steady clock never goes backwards, so measured intervals cannot turn negative when the
  // wall clock is set.
  return [] { return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()); };
}

const char* NameOf(TimingRule rule) {
  switch (rule) {
    case TimingRule::SclHigh: return "SCL high";
    case TimingRule::SclLow: return "SCL low";
    case TimingRule::StartHold: return "START hold";
    case TimingRule::StartSetup: return "START setup";
    case TimingRule::StopSetup: return "STOP setup";
    case TimingRule::BusFree: return "bus free";
  }
  return "?";
}

Pcf8574Model::Pcf8574Model(TimeSource now) : now_(std::move(now)) {}

void Pcf8574Model::SetChipAddress(std::uint8_t address) { address_ = address; }

void Pcf8574Model::SetPowered(bool on) {
  // Powering on from off sets every latch bit high, while a repeated "on" keeps the latch as it
  // is.
  if (on && !powered_) latch_ = 0xFF;
  powered_ = on;
  if (!on) {
    // Losing power records an open transaction as not ended by STOP and releases SDA.
    if (busy_) EndTransaction(false);
    state_ = State::Idle;
    busy_ = false;
    chipPull_ = false;
  }
}

std::uint8_t Pcf8574Model::PortPins() const {
  std::uint8_t pins = latch_;
  // A closed contact grounds its pin, K1 bit 7 and K2 bit 6: a latch of 0xFF with K1 closed reads
  // 0x7F.
  if (k1Closed_) pins &= static_cast<std::uint8_t>(~0x80);
  if (k2Closed_) pins &= static_cast<std::uint8_t>(~0x40);
  return pins;
}

bool Pcf8574Model::RelayPulledIn(int relay) const {
  // Relay n follows latch bit n minus one, and a board without power shows every relay released.
  return powered_ && relay >= 1 && relay <= 6 && (latch_ >> (relay - 1) & 1) != 0;
}

void Pcf8574Model::ResetMasterLines(bool sclHigh, bool sdaHigh) {
  if (busy_) EndTransaction(false);
  scl_ = sclHigh;
  masterSda_ = sdaHigh;
  chipPull_ = false;
  state_ = State::Idle;
  busy_ = false;
  haveSclRise_ = haveSclFall_ = haveStop_ = false;
}

void Pcf8574Model::DriveScl(bool high) {
  // Only a real change of SCL counts as an edge, so repeated requests for the same level leave the
  // timing untouched.
  if (high == scl_) return;
  const nanoseconds t = now_();
  scl_ = high;
  if (high) OnSclRise(t); else OnSclFall(t);
}

void Pcf8574Model::DriveSda(bool high) {
  const bool before = BusSda();
  masterSda_ = high;
  const bool after = BusSda();
  // An SDA change counts only while SCL is high, the chip is powered and the bus level actually
  // changes: a fall is START and a rise is STOP.
  if (!scl_ || before == after || !powered_) return;
  const nanoseconds t = now_();
  if (!after) OnStart(t); else OnStop(t);
}

bool Pcf8574Model::ReadSda() { return BusSda(); }

// Each interval below its rule's minimum adds one violation; the history keeps only the newest
// historyLimit_ entries while the count keeps growing.
void Pcf8574Model::Check(TimingRule rule, nanoseconds from, nanoseconds to) {
  const nanoseconds measured = to - from;
  if (measured >= MinimumOf(rule)) return;
  ++violationCount_;
  violations_.push_back({rule, measured});
  if (violations_.size() > historyLimit_) violations_.pop_front();
}

void Pcf8574Model::OnStart(nanoseconds t) {
  if (haveSclRise_) Check(TimingRule::StartSetup, sclRise_, t);
  // A START inside a transaction is a repeated START: the open transaction is recorded as not
  // stopped, and bus-free time is measured only from a STOP.
  if (busy_) {
    EndTransaction(false);
  } else if (haveStop_) {
    Check(TimingRule::BusFree, stop_, t);
  }
  busy_ = true;
  start_ = t;
  firstFallAfterStart_ = true;
  state_ = State::Receiving;
  addressPhase_ = true;
  bit_ = 0;
  shift_ = 0;
  chipPull_ = false;
  current_ = BusTransaction{};
}

void Pcf8574Model::OnStop(nanoseconds t) {
  // A STOP on an idle bus (the master raising its lines after opening the port) ends nothing.
  if (!busy_) return;
  if (haveSclRise_) Check(TimingRule::StopSetup, sclRise_, t);
  EndTransaction(true);
  busy_ = false;
  state_ = State::Idle;
  chipPull_ = false;
  haveStop_ = true;
  stop_ = t;
}

void Pcf8574Model::EndTransaction(bool stopped) {
  current_.stopped = stopped;
  ++transactionCount_;
  transactions_.push_back(std::move(current_));
  if (transactions_.size() > historyLimit_) transactions_.pop_front();
  current_ = BusTransaction{};
}

void Pcf8574Model::OnSclRise(nanoseconds t) {
  if (busy_ && haveSclFall_) Check(TimingRule::SclLow, sclFall_, t);
  haveSclRise_ = true;
  sclRise_ = t;
  if (!busy_ || !powered_) return;
  if (state_ == State::Receiving && bit_ < 8) {
    // Bits arrive most significant first, and the eighth rise completes the byte.
    shift_ = static_cast<std::uint8_t>(shift_ << 1 | (BusSda() ? 1 : 0));
  } else if (state_ == State::Transmitting && bit_ == 8) {
    // The master acknowledges by holding SDA low during the ninth clock.
    masterAcked_ = !masterSda_;
  }
}

void Pcf8574Model::LoadTransmitByte() {
  outByte_ = PortPins();
  bit_ = 0;
  // The most significant bit goes on the line at once: with pins 0x7F the first bit is 0, so the
  // chip pulls SDA low.
  chipPull_ = (outByte_ & 0x80) == 0;
}

void Pcf8574Model::OnSclFall(nanoseconds t) {
  // The flag is read before being cleared, because the first fall after a START belongs to the
  // START and must not advance the bit count.
  const bool afterStart = firstFallAfterStart_;
  if (busy_) {
    if (haveSclRise_) Check(TimingRule::SclHigh, sclRise_, t);
    if (afterStart) Check(TimingRule::StartHold, start_, t);
  }
  firstFallAfterStart_ = false;
  haveSclFall_ = true;
  sclFall_ = t;
  // The fall that completes a START ends no bit.
  if (!busy_ || !powered_ || afterStart) return;

  switch (state_) {
    case State::Receiving:
      if (bit_ < 8) {
        if (++bit_ < 8) break;
        // Eighth bit clocked in: decide the acknowledge driven during the ninth clock.
        current_.bytes.push_back(shift_);
        bool ack = true;
        if (addressPhase_) {
          // The upper seven bits are compared with the chip address, and bit 0 is the read flag:
          // 0x41 reads from address 32.
          current_.addressed = (shift_ >> 1) == address_;
          current_.read = (shift_ & 1) != 0;
          // Data bytes written to the chip are always acknowledged; the address byte only when it
          // matches.
          ack = current_.addressed;
        }
        current_.acks.push_back(ack);
        chipPull_ = ack;
      } else {
        // On the ninth fall the acknowledge is released and the next phase is chosen.
        chipPull_ = false;
        const std::uint8_t byte = current_.bytes.back();
        if (addressPhase_ && !current_.addressed) {
          state_ = State::Ignoring;
        } else if (addressPhase_ && current_.read) {
          state_ = State::Transmitting;
          LoadTransmitByte();
        } else {
          // A data byte reaches the latch only after its acknowledge clock, and the address byte
          // never does; each further data byte in the same write replaces the latch again.
          if (!addressPhase_) latch_ = byte;
          addressPhase_ = false;
          bit_ = 0;
          shift_ = 0;
        }
      }
      break;
    case State::Transmitting:
      if (bit_ < 8) {
        ++bit_;
        if (bit_ < 8) {
          // Transfer bit n is bit 7 minus n of the byte, set after the fall so that it is stable
          // for the next rise.
          chipPull_ = (outByte_ >> (7 - bit_) & 1) == 0;
        } else {
          chipPull_ = false;  // released for the master's acknowledge
          // The byte counts as sent after its eighth bit, and the master's answer is sampled on
          // the ninth rise.
          current_.bytes.push_back(outByte_);
        }
      } else {
        current_.acks.push_back(masterAcked_);
        // An acknowledge asks for another byte, read from the pins afresh; without one the chip
        // ignores the bus until the next START or STOP.
        if (masterAcked_) {
          LoadTransmitByte();
        } else {
          state_ = State::Ignoring;
        }
      }
      break;
    case State::Idle:
    case State::Ignoring:
      break;
  }
}

// Only the histories and counts are cleared; the latch and the bus state stay as they are.
void Pcf8574Model::ClearRecords() {
  transactions_.clear();
  violations_.clear();
  transactionCount_ = 0;
  violationCount_ = 0;
}

// Returns plain function pointers bound to this model: DTR drives SDA, RTS drives SCL and CTS
// reads the bus SDA. Both setters report success in every case, and the model must outlive the
// table.
LineOps Pcf8574Model::Lines() {
  LineOps ops;
  ops.data = this;
  ops.setDtr = [](void* d, bool level) {
    static_cast<Pcf8574Model*>(d)->DriveSda(level);
    return true;
  };
  ops.setRts = [](void* d, bool level) {
    static_cast<Pcf8574Model*>(d)->DriveScl(level);
    return true;
  };
  ops.getCts = [](void* d) { return static_cast<Pcf8574Model*>(d)->ReadSda(); };
  return ops;
}

}  // namespace kontavo::sim
