#pragma once
// The configuration file: COM number, chip address and the stored channel tables, one
// value per line in a fixed order.

#include <cstdint>
#include <string>

#include "controller/core/state.h"
#include "controller/persistence/file_io.h"

namespace kontavo {

constexpr int kConfigurationLineCount = 314;

enum class ConfigReadStatus {
  NotOpened,  // missing, unreadable or empty name: the caller fills the defaults
  Read,       // every value read (values past the end of the file read as 0)
  Failed,     // a value could not be read; earlier values are in effect, later ones unchanged
  TooLarge,   // larger than any configuration file: nothing read, every value unchanged
};

struct ConfigReadResult {
  ConfigReadStatus status = ConfigReadStatus::NotOpened;
  int errorLine = 0;      // physical line of the file (1-based) holding the bad value
  std::string errorText;  // "'<text>' ist kein gültiger Integerwert" or "... Gleitkommawert"

  bool opened() const { return status != ConfigReadStatus::NotOpened; }
  bool ok() const { return status == ConfigReadStatus::Read; }
};

// The chip address a file value stands for: 32 selects the PCF8574, any other value the
// PCF8574A (56). Wider than uint8 so that 288 cannot pass for 32.
std::uint8_t ChipAddressFromFileValue(std::int64_t value);

// Reads the file into state.link.ComNumber, state.link.ChipAddress and the stored cells of
// state.channels, in file order. Nothing else of `state` is touched.
ConfigReadResult ReadConfiguration(const std::string& path, ControllerState& state);

// The 314 lines, each ended by CR LF.
std::string ConfigurationText(const ControllerState& state);

// Replaces the file at `path` with ConfigurationText(state); on failure the previous file
// stays as it was.
WriteResult WriteConfiguration(const std::string& path, const ControllerState& state);

}  // namespace kontavo
