#pragma once
// Whole-file reads and crash-safe replacement of the controller's two settings files.

#include <cstddef>
#include <string>
#include <string_view>

namespace kontavo {

// Far above any valid configuration file (314 short lines) or konf.ini; a larger file is
// not one of them and is never read into memory.
constexpr std::size_t kMaxReadFileBytes = 1024 * 1024;

// A temporary file of an interrupted save is removed by a later save of the same file once
// it is this old; a younger one may belong to a save still running in another process.
constexpr long kStaleTemporaryAgeSeconds = 60;

enum class FileReadStatus {
  Read,       // `bytes` holds the whole file
  NotOpened,  // missing, unreadable, no regular file or empty name
  TooLarge,   // more than the limit: not read
};

struct FileRead {
  FileReadStatus status = FileReadStatus::NotOpened;
  std::string bytes;
};

struct WriteResult {
  bool ok = true;
  std::string message;  // "Datei <name> kann nicht erstellt werden" when !ok
};

// The whole content of a regular file of at most `limit` bytes. No more than limit + 1
// bytes are ever allocated, whatever size the file claims.
FileRead ReadWholeFile(const std::string& path, std::size_t limit = kMaxReadFileBytes);

// Writes `bytes` to a temporary file in the target's folder, flushes it to the disk and
// renames it over `path`, so that a failure at any point leaves the previous file intact.
// A symbolic link at `path` is followed: the file it points to is replaced, not the link.
// Only a regular file is replaced (or a missing one created): a folder, device, FIFO or
// socket under the name, or at the end of the link, fails with CannotCreateText and is
// left alone. Stale temporary files of earlier interrupted saves of the same file are
// removed first.
WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes);

// The name part of the temporary file a save of `fileName` (a name without folder) uses,
// without the six random characters that follow it. Always short enough that the whole
// temporary name fits the file-name limit.
std::string TemporaryNamePrefix(const std::string& fileName);

struct KeepResult {
  bool ok = false;
  std::string keptPath;  // where the original's bytes are, when ok
};

// Keeps the bytes of a file the program could not read completely next to it before the
// program may replace it: "<path>.bad", or "<path>.bad.2", ".bad.3" ... when an earlier
// copy with other content is there; a copy with the same content is reused. Fails when
// the file cannot be read (too large included) or no copy can be written.
KeepResult KeepOriginalFile(const std::string& path);

// The error texts for a file that cannot be read or created.
std::string CannotOpenText(const std::string& path);
std::string CannotCreateText(const std::string& path);

}  // namespace kontavo
