#include "controller/adapter/i2c.h"

#include <algorithm>

namespace kontavo {

namespace {

using Clock = std::chrono::steady_clock;

inline Clock::time_point Counted(LineOps& lines, Clock::time_point before) {
  const Clock::time_point after = Clock::now();
  ++lines.cost.calls;
  lines.cost.spent += after - before;
  return after;
}

// The edge is taken when the call returns: the line has changed by then at the latest.
inline void Scl(LineOps& lines, bool high) {
  const Clock::time_point before = Clock::now();
  lines.setRts(lines.data, high);
  const Clock::time_point after = Counted(lines, before);
  if (high != lines.timing.sclHigh) {
    lines.timing.sclHigh = high;
    lines.timing.sclEdge = after;
  }
}

inline void Sda(LineOps& lines, bool high) {
  const Clock::time_point before = Clock::now();
  lines.setDtr(lines.data, high);
  const Clock::time_point after = Counted(lines, before);
  if (high != lines.timing.sdaHigh) {
    lines.timing.sdaHigh = high;
    lines.timing.sdaEdge = after;
  }
}

inline bool SdaIn(LineOps& lines) {
  const Clock::time_point before = Clock::now();
  const bool level = lines.getCts(lines.data);
  Counted(lines, before);
  return level;
}

}  // namespace

void BusDelay(LineOps& lines) {
  const LineOps::BusTiming& t = lines.timing;
  Clock::time_point until = Clock::now() + kBusStep;
  if (t.sclHigh)
    until = std::max({until, t.sclEdge + kSclHighMinimum, t.sdaEdge + kSclLowMinimum});
  else
    until = std::max(until, t.sclEdge + kSclLowMinimum);
  while (Clock::now() < until) {
  }
}

// Any levels before; SCL high, SDA high on return.
void I2cIdle(LineOps& lines) {
  Scl(lines, true);
  Sda(lines, true);
}

// SCL high, SDA high before; SCL low, SDA low on return.
void I2cStart(LineOps& lines) {
  BusDelay(lines);
  Sda(lines, false);
  BusDelay(lines);
  Scl(lines, false);
}

// SCL any, SDA any before; SCL high, SDA high on return.
void I2cStop(LineOps& lines) {
  BusDelay(lines);
  Scl(lines, false);
  Sda(lines, false);
  BusDelay(lines);
  Scl(lines, true);
  BusDelay(lines);
  Sda(lines, true);
}

// SCL low before; SCL low, SDA released on return; acknowledge of the byte in link.Acknowledge.
void I2cWriteByte(LineOps& lines, AdapterLink& link, std::uint8_t byte) {
  for (unsigned mask = 128; mask != 0; mask >>= 1) {
    BusDelay(lines);
    Sda(lines, (byte & mask) != 0);
    BusDelay(lines);
    Scl(lines, true);
    BusDelay(lines);
    Scl(lines, false);
  }
  BusDelay(lines);
  Scl(lines, false);
  Sda(lines, true);
  BusDelay(lines);
  Scl(lines, true);
  BusDelay(lines);
  link.Acknowledge = SdaIn(lines) ? 0 : 1;
  BusDelay(lines);
  Scl(lines, false);
}

// SCL low before; SCL low, SDA released on return, no acknowledge clock given.
std::uint8_t I2cReadByte(LineOps& lines) {
  std::uint8_t result = 0;
  BusDelay(lines);
  Scl(lines, false);
  Sda(lines, true);
  for (unsigned mask = 128; mask != 0; mask >>= 1) {
    BusDelay(lines);
    Scl(lines, true);
    Sda(lines, true);
    BusDelay(lines);
    if (SdaIn(lines)) result = static_cast<std::uint8_t>(result | mask);
    BusDelay(lines);
    Scl(lines, false);
    Sda(lines, true);
  }
  return result;
}

// SCL low before; SCL high, SDA released on return: I2cStop pulls SCL low first.
void I2cNoAck(LineOps& lines) {
  BusDelay(lines);
  Scl(lines, false);
  Sda(lines, true);
  BusDelay(lines);
  Scl(lines, true);
  BusDelay(lines);
}

bool I2cAcknowledged(const AdapterLink& link) { return link.Acknowledge == 1; }

}  // namespace kontavo
