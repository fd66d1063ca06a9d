#pragma once
// Single-master I2C bus bit-banged on the serial control lines: RTS is SCL, DTR drives SDA,
// CTS reads SDA back. No clock stretching, no arbitration, no timeout.

#include <chrono>
#include <cstdint>

#include "controller/core/seams.h"
#include "controller/core/state.h"

namespace kontavo {

// The shortest gap the bus sequences leave between two line changes is one delay plus one
// line call (SCL low between two read bits), and SCL must stay low at least 4.7 us.
inline constexpr std::chrono::nanoseconds kBusDelay{4700};

// Busy-waits kBusDelay against the steady clock.
void BusDelay();

void I2cIdle(LineOps& lines);
void I2cStart(LineOps& lines);
void I2cStop(LineOps& lines);
void I2cWriteByte(LineOps& lines, AdapterLink& link, std::uint8_t byte);
std::uint8_t I2cReadByte(LineOps& lines);
void I2cNoAck(LineOps& lines);
bool I2cAcknowledged(const AdapterLink& link);

}  // namespace kontavo
