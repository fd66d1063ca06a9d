#pragma once
// Single-master I2C bus bit-banged on the serial control lines: RTS is SCL, DTR drives SDA,
// CTS reads SDA back. No clock stretching, no arbitration, no timeout.

#include <chrono>
#include <cstdint>

#include "controller/core/seams.h"
#include "controller/core/state.h"

namespace kontavo {

// Standard-mode minimums of the PCF8574: SCL low 4.7 us; SCL high, START hold and STOP setup
// 4.0 us. Every delay also lasts at least kBusStep, which covers the data setup time.
inline constexpr std::chrono::nanoseconds kSclLowMinimum{4700};
inline constexpr std::chrono::nanoseconds kSclHighMinimum{4000};
inline constexpr std::chrono::nanoseconds kBusStep{1000};

// Busy-waits against the steady clock until the level now on SCL has lasted its minimum
// (with SCL high, also 4.7 us since SDA last changed: START hold, bus free time after a STOP),
// and at least kBusStep. Time the line calls themselves took counts, so a slow port adds no delay.
void BusDelay(LineOps& lines);

void I2cIdle(LineOps& lines);
void I2cStart(LineOps& lines);
void I2cStop(LineOps& lines);
void I2cWriteByte(LineOps& lines, AdapterLink& link, std::uint8_t byte);
std::uint8_t I2cReadByte(LineOps& lines);
void I2cNoAck(LineOps& lines);
bool I2cAcknowledged(const AdapterLink& link);

}  // namespace kontavo
