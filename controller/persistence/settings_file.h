#pragma once
// konf.ini: twelve whole lines, meaning by position.

#include <array>
#include <string>
#include <string_view>

#include "controller/persistence/file_io.h"
#include "controller/persistence/password.h"

namespace kontavo {

constexpr const char* kSettingsFileName = "konf.ini";
constexpr int kSettingsLineCount = 12;

struct SettingsFile {
  std::string ConfigFileName;               // line 1
  RemotePassword Password;                  // line 2
  std::string RemotePort;                   // line 3, as typed
  std::array<std::string, 6> RelayNames;    // lines 4..9, relay 1 first
  std::array<std::string, 2> InputNames;    // lines 10, 11: K1, K2
  bool RemoteSwitch = false;                // line 12

  bool operator==(const SettingsFile&) const = default;
};

// Reads the twelve lines, each whole with its blanks; a line ends at CR LF, LF or a CR on
// its own. Lines missing from the file, or the whole file missing or too large, read as
// empty; `status` (when given) tells which. Line 12 sets the remote switch unless it is "0"
// or empty. A plain password on line 2 is hashed here (see RemotePassword::FromStoredLine,
// which may throw). The names of lines 4 to 11 are kept as the bytes of the file.
SettingsFile ReadSettingsFile(const std::string& path, FileReadStatus* status = nullptr);

// A name line of konf.ini as text to show, in UTF-8: the bytes themselves when they are
// valid UTF-8, else read as Windows-1252 (the files of the original Windows program).
std::string NameTextFromFile(std::string_view bytes);

// The configuration file's own name as line 1 records it: the text after the last "\" or
// "/" (a name without either stays as it is).
std::string ConfigFileNameForSettings(const std::string& name);

// The twelve lines, each ended by CR LF; line 12 is "1" or "0".
std::string SettingsText(const SettingsFile& settings);

// Replaces the file at `path` with SettingsText(settings); on failure the previous file
// stays as it was.
WriteResult WriteSettingsFile(const std::string& path, const SettingsFile& settings);

}  // namespace kontavo
