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

}  // namespace

SettingsFile ReadSettingsFile(const std::string& path) {
  SettingsFile s;
  auto content = ReadWholeFile(path);
  if (!content) return s;
  try {
    const auto lines = SplitLines(*content, kSettingsLineCount);
    s.ConfigFileName = std::string(lines[0]);
    s.Password = RemotePassword::FromStoredLine(lines[1]);
    s.RemotePort = std::string(lines[2]);
    for (int i = 0; i < 6; ++i) s.RelayNames[i] = std::string(lines[3 + i]);
    for (int i = 0; i < 2; ++i) s.InputNames[i] = std::string(lines[9 + i]);
    s.RemoteSwitch = !(lines[11].empty() || lines[11] == "0");
  } catch (...) {
    sodium_memzero(content->data(), content->size());
    throw;
  }
  // The buffer may hold a plain password from an older file.
  sodium_memzero(content->data(), content->size());
  return s;
}

std::string ConfigFileNameForSettings(const std::string& name) {
  const std::size_t last = name.find_last_of("\\/");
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
