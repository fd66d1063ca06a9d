/*
 * Handles the client's list of controller addresses: it splits and joins CRLF text, sorts
 * case-insensitively, and reads and writes the list file. Reading accepts only regular files.
 * Writing goes through a fresh temporary file in the same folder that is synced and then renamed
 * over the target, so a failure leaves the old file in place. DisplayText turns stored bytes into
 * UTF-8 for showing, decoding invalid input byte by byte with Windows-1252.
 */
#include "client/address_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

namespace kontavo::client {

AddressList SplitAddressLines(std::string_view text) {
  AddressList lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size()) {
      const bool cr = text[end++] == '\r';
      // A CR followed by LF is one terminator, while "a\r\rb" gives "a", "" and "b".
      if (cr && end < text.size() && text[end] == '\n') ++end;
    }
    start = end;
  }
  // A final terminator adds no empty last line, and empty text gives an empty list.
  return lines;
}

std::string AddressFileText(const AddressList& list) {
  std::string text;
  // Each entry gets its own CRLF, so splitting the result gives back the same entries.
  for (const auto& entry : list) text.append(entry).append("\r\n");
  return text;
}

namespace {

unsigned char Folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Only ASCII letters fold; bytes of 0x80 and above compare by value.
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

}  // namespace

bool AddressLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Folded(a[i]), y = Folded(b[i]);
    if (x != y) return x < y;
  }
  // When one string is a prefix of the other, the shorter sorts first: "host" before "hostname".
  if (a.size() != b.size()) return a.size() < b.size();
  // Strings equal apart from case still get a fixed order by plain byte comparison, so "Host"
  // sorts before "host".
  return a < b;
}

// A stable sort keeps entries that compare equal in their present order, which is only identical
// duplicates here.
void SortAddresses(AddressList& list) { std::stable_sort(list.begin(), list.end(), AddressLess); }

std::size_t SortedInsertPosition(const AddressList& list, std::string_view entry) {
  // upper_bound places a new entry after any entry equal to it, so the list stays sorted for
  // AddressLess.
  const auto at = std::upper_bound(list.begin(), list.end(), entry,
                                   [](std::string_view e, const std::string& x) { return AddressLess(e, x); });
  return static_cast<std::size_t>(at - list.begin());
}

AddressList DesignedAddressList() {
  // The list starts with 50 empty entries, and the four examples follow them.
  AddressList list(50);
  // The controller on this PC, two typical home-network hosts, and a web address as a
  // reminder that a host name with its domain works too.
  list.insert(list.end(), {"127.0.0.1", "192.168.0.10", "192.168.178.20", "http://kontavo.example.com"});
  return list;
}

std::optional<AddressList> ReadAddressFile(const std::string& path) {
  // Non-blocking, so that a pipe under that name cannot stall the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Directories, devices and pipes are refused as if the file were missing.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // A regular file never blocks, so O_NONBLOCK does not affect this read loop.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return SplitAddressLines(bytes);
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept only part of the data, so the rest is sent in later rounds.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A fresh name in the folder of `path`, created exclusively with the permissions the umask allows.
int CreateTemporary(const std::string& path, std::string* name) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    // Example suffix: ".00000000000000ff.tmp", a dot, sixteen hex digits and ".tmp".
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    *name = path + suffix;
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name clash is retried; any other error returns -1 at once, with errno kept from open.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // Sixteen clashes in a row also give -1.
  return -1;
}

}  // namespace

bool WriteAddressFile(const std::string& path, const AddressList& list) {
  std::string temporary;
  const int fd = CreateTemporary(path, &temporary);
  if (fd < 0) return false;
  struct stat old {};
  // The new file takes over the permission bits of the file it replaces, and a new file keeps what
  // the umask allows.
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  // fsync before rename makes the data reach disk before the name points at it.
  const bool written = WriteAll(fd, AddressFileText(list)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // rename within one folder swaps the file in one step, so readers see the old list or the new
  // one, never a partial one.
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

namespace {

// Windows-1252 at 0x80..0x9F; the five codes it leaves undefined stay the C1 controls.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t c;
    // C0 and C1 are left out because they can only start overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto cont = static_cast<unsigned char>(bytes[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    // E0 and F0 sequences can still be overlong, and ED and F4 can reach surrogates or values
    // above U+10FFFF, so the decoded value is checked here.
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
  // Valid UTF-8 is returned unchanged, and so is pure ASCII.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x80..0x9F go through the table, and all other bytes become the code point of the same
    // value. Every result is below U+10000, so AppendUtf8's three-byte limit is enough.
    AppendUtf8(text, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
  }
  return text;
}

}  // namespace kontavo::client
