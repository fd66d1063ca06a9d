#include "controller/persistence/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

namespace kontavo {

namespace {

// The random part mkostemp puts at the end of a temporary name: six of [A-Za-z0-9].
constexpr std::size_t kRandomPartLength = 6;
constexpr char kTemporaryMarker[] = "tmp-";
constexpr int kMaxKeptCopies = 100;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Wipe(std::string& bytes) {
  ::explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

// The file a write to `path` replaces: the end of a symbolic link that leads to an existing
// file, else `path` itself (a link that leads nowhere is replaced by the new file).
std::filesystem::path ReplacedFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0) {
    std::error_code ec;
    auto target = std::filesystem::canonical(path, ec);
    if (!ec) return target;
  }
  return path;
}

// Only a regular file, or nothing at all, may be replaced: renaming over a device node,
// FIFO or socket would destroy it.
bool MayReplace(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

mode_t ModeForNewFile() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::optional<mode_t> RegularFileMode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return std::nullopt;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool IsRandomPart(std::string_view text) {
  return text.size() == kRandomPartLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

// Removes what an interrupted save of the same file left behind: regular files of this
// user, named exactly like its temporaries and older than kStaleTemporaryAgeSeconds.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + kRandomPartLength || name.substr(0, prefix.size()) != prefix ||
        !IsRandomPart(name.substr(prefix.size())))
      continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now - st.st_mtime < kStaleTemporaryAgeSeconds) continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

WriteResult ReplaceFile(const std::string& path, std::string_view bytes, std::optional<mode_t> newMode) {
  const WriteResult failed{false, CannotCreateText(path)};
  if (path.empty()) return failed;

  const std::filesystem::path target = ReplacedFile(path);
  const std::filesystem::path folder = target.parent_path();
  if (target.filename().empty() || !MayReplace(target)) return failed;
  const std::string prefix = TemporaryNamePrefix(target.filename().string());
  RemoveStaleTemporaries(folder, prefix);

  std::string pattern = (folder / (prefix + std::string(kRandomPartLength, 'X'))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return failed;
  const mode_t mode = RegularFileMode(target).value_or(newMode.value_or(ModeForNewFile()));
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // Checked again right before the rename: the name may have changed while we wrote.
  if (!written || !closed || !MayReplace(target) || std::rename(name.data(), target.c_str()) != 0) {
    ::unlink(name.data());
    return failed;
  }
  SyncFolder(folder);
  return {};
}

}  // namespace

std::string CannotOpenText(const std::string& path) { return "Datei " + path + " kann nicht geöffnet werden"; }

std::string CannotCreateText(const std::string& path) {
  return "Datei " + path + " kann nicht erstellt werden";
}

FileRead ReadWholeFile(const std::string& path, std::size_t limit) {
  FileRead result;
  if (path.empty()) return result;
  // Only a regular file is opened at all: opening a device can have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return result;
  // Non-blocking, so that a FIFO swapped in under the name cannot hang the user-interface thread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return result;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return result;
  }
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    result.status = FileReadStatus::TooLarge;
    return result;
  }
  // Read straight into the result: konf.ini may hold a plain password, which the caller
  // wipes from this one buffer; a buffer that had to grow is wiped here.
  std::string& content = result.bytes;
  content.assign(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used > limit) {  // the file grew past the limit while we read it
        ::close(fd);
        Wipe(content);
        result.status = FileReadStatus::TooLarge;
        return result;
      }
      std::string bigger(std::min(std::max<std::size_t>(content.size() * 2, 4096), limit + 1), '\0');
      std::memcpy(bigger.data(), content.data(), used);
      Wipe(content);
      content.swap(bigger);
    }
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      Wipe(content);
      return result;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(used);
  result.status = FileReadStatus::Read;
  return result;
}

std::string TemporaryNamePrefix(const std::string& fileName) {
  std::string plain = "." + fileName + "." + kTemporaryMarker;
  if (plain.size() + kRandomPartLength <= NAME_MAX) return plain;
  // Too long: a cut name plus a hash of the whole name, so that two long names with the
  // same beginning still have temporaries of their own.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(fileName)));
  const std::size_t fixed = 1 + 1 + 16 + 1 + (sizeof kTemporaryMarker - 1) + kRandomPartLength;  // ".", "~", hash, "."
  std::size_t keep = NAME_MAX - fixed;
  while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80) --keep;  // not inside a UTF-8 character
  return "." + fileName.substr(0, keep) + "~" + hash + "." + kTemporaryMarker;
}

WriteResult WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return ReplaceFile(path, bytes, std::nullopt);
}

KeepResult KeepOriginalFile(const std::string& path) {
  FileRead original = ReadWholeFile(path);
  if (original.status != FileReadStatus::Read) return {};
  const mode_t mode = RegularFileMode(path).value_or(0600);
  KeepResult result;
  for (int n = 1; n <= kMaxKeptCopies; ++n) {
    const std::string candidate = path + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n));
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) break;
      if (ReplaceFile(candidate, original.bytes, mode).ok) result = {true, candidate};
      break;
    }
    FileRead earlier = ReadWholeFile(candidate);
    const bool same = S_ISREG(st.st_mode) && earlier.status == FileReadStatus::Read && earlier.bytes == original.bytes;
    Wipe(earlier.bytes);
    if (same) {
      result = {true, candidate};
      break;
    }
  }
  Wipe(original.bytes);
  return result;
}

}  // namespace kontavo
