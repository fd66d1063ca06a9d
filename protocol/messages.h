#pragma once
// The fixed words of the remote-control protocol between Kontavo_i2c and Kontavo_Remote.
// A message has no terminator: one send call carries it whole.

namespace kontavo::message {

inline constexpr char kConnect[] = "connect";
inline constexpr char kLoginPrefix[] = "Pass:";
inline constexpr char kLegal[] = "legal";
inline constexpr char kNoLegal[] = "nolegal";
inline constexpr char kRepeat[] = "repeat";
inline constexpr int kDefaultPort = 26535;

}  // namespace kontavo::message
