#include "controller/persistence/settings_file.h"

#include <sodium.h>

#include <string_view>
#include <vector>

namespace kontavo {

namespace {

std::vector<std::string_view> SplitLines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < count) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    if (end < text.size()) {
      const bool cr = text[end++] == '\r';
      if (cr && end < text.size() && text[end] == '\n') ++end;
    }
    start = end;
  }
  lines.resize(count);
  return lines;
}

// Windows-1252 at 0x80..0x9F; everywhere else it is Latin-1. The five codes it leaves
// undefined stay the C1 controls, as Windows' own conversion gives them.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only values below 0x10000 are passed in (a byte or an entry of kWindows1252High), so no
// four-byte form is needed. Example: 0xE9 gives 0xC3 0xA9.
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
    std::size_t length;
    char32_t c;
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF fall to the final else. Continuation bytes cannot start
    // a sequence, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and above would exceed
    // U+10FFFF.
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07;
    } else {
      return false;
    }
    // Rejects a sequence cut off by the end of the text before any continuation byte is read.
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto cont = static_cast<unsigned char>(bytes[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    // Overlong two-byte forms are already excluded by the 0xC2 lead minimum. This check catches
    // overlong three- and four-byte forms, surrogates, and values above U+10FFFF that an 0xF4 lead
    // can still reach.
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

}  // namespace

SettingsFile ReadSettingsFile(const std::string& path, FileReadStatus* status) {
  SettingsFile s;
  FileRead file = ReadWholeFile(path);
  if (status) *status = file.status;
  // On any status other than Read the result stays default: all lines empty, empty password,
  // switch off.
  if (file.status != FileReadStatus::Read) return s;
  std::string* content = &file.bytes;
  try {
    const auto lines = SplitLines(*content, kSettingsLineCount);
    s.ConfigFileName = std::string(lines[0]);
    s.Password = RemotePassword::FromStoredLine(lines[1]);
    s.RemotePort = std::string(lines[2]);
    for (int i = 0; i < 6; ++i) s.RelayNames[i] = std::string(lines[3 + i]);
    for (int i = 0; i < 2; ++i) s.InputNames[i] = std::string(lines[9 + i]);
    // Any other text, such as " 0" or "yes", turns the switch on.
    s.RemoteSwitch = !(lines[11].empty() || lines[11] == "0");
  } catch (...) {
    sodium_memzero(content->data(), content->size());
    throw;
  }
  // The buffer may hold a plain password from an older file.
  sodium_memzero(content->data(), content->size());
  return s;
}

std::string NameTextFromFile(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Invalid input is reinterpreted as a whole, not only its bad sequences. Each byte becomes one
    // code point: 0x80..0x9F through the table, every other byte its own value.
    AppendUtf8(text, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
  }
  return text;
}

std::string ConfigFileNameForSettings(const std::string& name) {
  const std::size_t last = name.find_last_of("\\/");
  // Example: "C:\data\a.kfg" gives "a.kfg"; a name ending in a separator gives an empty line.
  return last == std::string::npos ? name : name.substr(last + 1);
}

std::string SettingsText(const SettingsFile& s) {
  std::string out;
  const auto line = [&](std::string_view text) { out.append(text).append("\r\n"); };
  line(ConfigFileNameForSettings(s.ConfigFileName));
  line(s.Password.StoredLine());
  line(s.RemotePort);
  for (const auto& name : s.RelayNames) line(name);
  for (const auto& name : s.InputNames) line(name);
  line(s.RemoteSwitch ? "1" : "0");
  return out;
}

WriteResult WriteSettingsFile(const std::string& path, const SettingsFile& settings) {
  return WriteFileAtomically(path, SettingsText(settings));
}

}  // namespace kontavo
