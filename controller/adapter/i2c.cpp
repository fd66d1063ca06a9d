#include "controller/adapter/i2c.h"

namespace kontavo {

namespace {

inline void Scl(LineOps& lines, bool high) { lines.setRts(lines.data, high); }
inline void Sda(LineOps& lines, bool high) { lines.setDtr(lines.data, high); }
inline bool SdaIn(LineOps& lines) { return lines.getCts(lines.data); }

}  // namespace

void BusDelay() {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kBusDelay) {
  }
}

// Any levels before; SCL high, SDA high on return.
void I2cIdle(LineOps& lines) {
  Scl(lines, true);
  Sda(lines, true);
}

// SCL high, SDA high before; SCL low, SDA low on return.
void I2cStart(LineOps& lines) {
  BusDelay();
  Sda(lines, false);
  BusDelay();
  Scl(lines, false);
}

// SCL any, SDA any before; SCL high, SDA high on return.
void I2cStop(LineOps& lines) {
  BusDelay();
  Scl(lines, false);
  Sda(lines, false);
  BusDelay();
  Scl(lines, true);
  BusDelay();
  Sda(lines, true);
}

// SCL low before; SCL low, SDA released on return; acknowledge of the byte in link.Acknowledge.
void I2cWriteByte(LineOps& lines, AdapterLink& link, std::uint8_t byte) {
  for (unsigned mask = 128; mask != 0; mask >>= 1) {
    BusDelay();
    Sda(lines, (byte & mask) != 0);
    BusDelay();
    Scl(lines, true);
    BusDelay();
    Scl(lines, false);
  }
  BusDelay();
  Scl(lines, false);
  Sda(lines, true);
  BusDelay();
  Scl(lines, true);
  BusDelay();
  link.Acknowledge = SdaIn(lines) ? 0 : 1;
  BusDelay();
  Scl(lines, false);
}

// SCL low before; SCL low, SDA released on return, no acknowledge clock given.
std::uint8_t I2cReadByte(LineOps& lines) {
  std::uint8_t result = 0;
  BusDelay();
  Scl(lines, false);
  Sda(lines, true);
  for (unsigned mask = 128; mask != 0; mask >>= 1) {
    BusDelay();
    Scl(lines, true);
    Sda(lines, true);
    BusDelay();
    if (SdaIn(lines)) result = static_cast<std::uint8_t>(result | mask);
    BusDelay();
    Scl(lines, false);
    Sda(lines, true);
  }
  return result;
}

// SCL low before; SCL high, SDA released on return: I2cStop pulls SCL low first.
void I2cNoAck(LineOps& lines) {
  BusDelay();
  Scl(lines, false);
  Sda(lines, true);
  BusDelay();
  Scl(lines, true);
  BusDelay();
}

bool I2cAcknowledged(const AdapterLink& link) { return link.Acknowledge == 1; }

}  // namespace kontavo
