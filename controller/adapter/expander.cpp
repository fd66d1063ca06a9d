/*
 * Writes the relay byte to the port expander and reads its inputs back over the bit-banged bus,
 * debouncing the two inputs so that K1Closed and K2Closed only follow a reading that repeats
 * unchanged.
 */
#include "controller/adapter/expander.h"

#include "controller/adapter/i2c.h"

namespace kontavo {

namespace {
// The first read of a new value counts as 1, so the eighth identical read in a row is the first
// one accepted.
constexpr std::uint8_t kStableReadsNeeded = 7;  // accepted once the counter passes this
constexpr std::uint8_t kStableCounterHeld = 100;
}  // namespace

void WriteRelayByte(LineOps& lines, AdapterLink& link, std::uint8_t relayBits) {
  // Masking keeps a stray input bit from carrying into the relay bits.
  const auto data = static_cast<std::uint8_t>((relayBits & kRelayBitsMask) | kInputBitsMask);
  I2cStart(lines);
  I2cWriteByte(lines, link, static_cast<std::uint8_t>(link.ChipAddress * 2));
  I2cWriteByte(lines, link, data);
  I2cStop(lines);
}

bool ReadInputs(LineOps& lines, AdapterLink& link, InputFilter& filter) {
  I2cStart(lines);
  I2cWriteByte(lines, link, static_cast<std::uint8_t>(link.ChipAddress * 2 + 1));
  const std::uint8_t port = I2cReadByte(lines);
  I2cNoAck(lines);
  I2cStop(lines);

  const auto raw = static_cast<std::uint8_t>(port & kInputBitsMask);
  if (raw != filter.LastRawInputBits) filter.StableReadCounter = 0;
  ++filter.StableReadCounter;
  bool accepted = false;
  if (filter.StableReadCounter > kStableReadsNeeded) {
    // Pinning the counter at 100 keeps the byte from wrapping past 255, so a steady input stays
    // accepted on every later read.
    filter.StableReadCounter = kStableCounterHeld;
    // A closed contact reads as a low bit.
    filter.K1Closed = (raw & 0x80) == 0;
    filter.K2Closed = (raw & 0x40) == 0;
    accepted = true;
  }
  filter.LastRawInputBits = raw;
  return accepted;
}

}  // namespace kontavo
