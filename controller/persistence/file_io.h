#pragma once
// Whole-file reads and crash-safe replacement of the controller's two settings files.

#include <optional>
#include <string>
#include <string_view>

namespace kontavo {

struct WriteResult {
  bool ok = true;
  std::string message;  // "Datei <name> kann nicht erstellt werden" when !ok
};

// The whole content of a regular file, or nothing when it cannot be opened or read or is
// no regular file.
// An empty name counts as a file that cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes `bytes` to a temporary file in the target's folder, flushes it to the disk and
// renames it over `path`, so that a failure at any point leaves the previous file intact.
// A symbolic link at `path` is followed: the file it points to is replaced, not the link.
WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes);

// The error text for a file that cannot be created or written.
std::string CannotCreateText(const std::string& path);

}  // namespace kontavo
