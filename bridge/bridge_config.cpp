/*
 * Turns the bridge's INI text into a BridgeConfig in two passes. ReadEntries splits lines into
 * section.key entries and rejects unknown sections, unknown keys and duplicates. Build then checks
 * and converts those entries into fields, stopping at the first problem with a single
 * "source:line: message" error. Passwords come either from the file or from a credential file
 * under the environment's credentials directory. Relay and input names come from the controller's
 * konf.ini, then the [names] section, then defaults, with non-UTF-8 bytes read as a single-byte
 * code page. LoadBridgeConfig wraps the parser with the file read and a permission warning.
 */
#include "bridge/bridge_config.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kontavo::bridge {
namespace {

// Strips spaces and tabs from both ends and a carriage return from the end, so CRLF lines parse
// like LF lines.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Absolute paths, empty paths and an empty directory leave the path unchanged; e.g. dir
// "/etc/kontavo" with "ca.pem" gives "/etc/kontavo/ca.pem".
std::string JoinPath(const std::string& dir, const std::string& path) {
  if (path.empty() || path.front() == '/' || dir.empty()) return path;
  return dir + "/" + path;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file still succeeds; only a hard read error (badbit) fails.
  if (in.bad()) return false;
  out = buffer.str();
  return true;
}

// Checks each lead byte and the number of continuation bytes it needs: below 0x80 stands alone,
// 0xC2..0xDF takes one, 0xE0..0xEF two, 0xF0..0xF4 three. A lead byte of 0x80..0xC1 or above 0xF4
// fails at once.
bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t more = 0;
    if (b < 0x80) more = 0;
    else if (b >= 0xC2 && b <= 0xDF) more = 1;
    else if ((b & 0xF0) == 0xE0) more = 2;
    else if (b >= 0xF0 && b <= 0xF4) more = 3;
    else return false;
    // A sequence that would run past the end fails; e.g. a lone final 0xC3 has i + 1 equal to the
    // size.
    if (i + more >= s.size() && more) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Windows-1252 at 0x80..0x9F; Latin-1 elsewhere. Codes it leaves undefined keep their value.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Valid UTF-8 passes through unchanged. Otherwise each byte is one character: 0x80..0x9F goes
// through the table, and every other byte is taken as its own code point. Each character is then
// encoded as one to three UTF-8 bytes. Example: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
std::string NameAsUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  for (unsigned char b : bytes) {
    const char32_t c = b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b;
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
  return out;
}

// One value together with the line it came from, so Build can point errors at the right line.
struct Entry {
  std::string value;
  int line = 0;
};

// The keys each section knows; anything else is a mistake worth stopping for.
const std::map<std::string, std::set<std::string>>& KnownKeys() {
  static const std::map<std::string, std::set<std::string>> keys = {
      {"controller", {"host", "port", "password", "password_credential", "konf_ini"}},
      {"mqtt", {"host", "port", "username", "password", "password_credential", "ca_file"}},
      {"bridge", {"device_id", "name", "poll_ms", "discovery_prefix"}},
      {"names", {"relay1", "relay2", "relay3", "relay4", "relay5", "relay6", "k1", "k2"}},
  };
  return keys;
}

// Collects every entry before building, so Build reads keys in its own order whatever their order
// in the file. error_ holds the message of the first Fail.
class Parser {
 public:
  Parser(std::string_view source, const ConfigEnvironment& env) : source_(source), env_(env) {}

  // The config and password_in_file are set only when both passes succeed; otherwise only error
  // is.
  ConfigResult Run(std::string_view text) {
    ConfigResult result;
    if (!ReadEntries(text)) {
      result.error = error_;
      return result;
    }
    BridgeConfig config;
    if (!Build(config)) {
      result.error = error_;
      return result;
    }
    result.config = std::move(config);
    result.password_in_file = password_in_file_;
    return result;
  }

 private:
  bool Fail(int line, const std::string& message) {
    error_ = source_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + message;
    return false;
  }

  bool ReadEntries(std::string_view text) {
    std::string section;
    int line_number = 0;
    while (!text.empty()) {
      // A last line without a newline gets npos here, which takes the rest and empties text.
      const std::size_t end = text.find('\n');
      std::string_view line = Trim(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++line_number;
      // These three leading bytes are dropped from the first line only, before the comment and
      // empty-line checks.
      if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line = Trim(line.substr(3));
      if (line.empty() || line.front() == '#' || line.front() == ';') continue;
      if (line.front() == '[') {
        // A lone "[" fails here; "[]" and any other name fall through to the known-section check.
        if (line.back() != ']') return Fail(line_number, "a section line must end with \"]\"");
        section = Lower(Trim(line.substr(1, line.size() - 2)));
        if (!KnownKeys().count(section))
          return Fail(line_number, "unknown section [" + section + "] (known: [controller], [mqtt], [bridge], [names])");
        continue;
      }
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) return Fail(line_number, "expected \"key = value\", got \"" + std::string(line) + "\"");
      const std::string key = Lower(Trim(line.substr(0, eq)));
      std::string_view value = Trim(line.substr(eq + 1));
      // One pair of surrounding double quotes is removed, and a single quote character is kept.
      // Values keep their case, while section names and keys are lower-cased.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (section.empty()) return Fail(line_number, "\"" + key + "\" stands before any [section]");
      if (key.empty()) return Fail(line_number, "a key is missing before \"=\"");
      if (!KnownKeys().at(section).count(key)) return Fail(line_number, "unknown key \"" + key + "\" in [" + section + "]");
      const std::string full = section + "." + key;
      // Duplicates are found per section.key, so the same key may appear in different sections.
      if (entries_.count(full)) return Fail(line_number, "\"" + key + "\" appears twice in [" + section + "]");
      entries_[full] = Entry{std::string(value), line_number};
    }
    return true;
  }

  const Entry* Find(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }

  bool Required(const std::string& key, std::string& out) {
    const Entry* e = Find(key);
    const std::size_t dot = key.find('.');
    if (!e || e->value.empty())
      return Fail(e ? e->line : 0, "\"" + key.substr(dot + 1) + "\" in [" + key.substr(0, dot) + "] is required");
    out = e->value;
    return true;
  }

  // An absent key leaves out untouched, so the field's default stands. from_chars must consume the
  // whole value and the result must lie in range; e.g. "80x" stops early and fails, and "70000"
  // fails for a port.
  bool Integer(const std::string& key, int low, int high, int& out) {
    const Entry* e = Find(key);
    if (!e) return true;
    int value = 0;
    const char* first = e->value.data();
    const char* last = first + e->value.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (e->value.empty() || ec != std::errc() || ptr != last || value < low || value > high)
      return Fail(e->line, "\"" + key.substr(key.find('.') + 1) + "\" must be a whole number from " + std::to_string(low) +
                               " to " + std::to_string(high) + ", got \"" + e->value + "\"");
    out = value;
    return true;
  }

  // A password written into the file, or one read from a systemd credential.
  bool Password(const std::string& section, bool required, std::string& out) {
    const Entry* plain = Find(section + ".password");
    const Entry* credential = Find(section + ".password_credential");
    if (plain && credential)
      return Fail(credential->line, "give either \"password\" or \"password_credential\" in [" + section + "], not both");
    // A plain password may be empty and still satisfies a required password, but only a non-empty
    // one sets password_in_file_.
    if (plain) {
      out = plain->value;
      password_in_file_ = password_in_file_ || !out.empty();
      return true;
    }
    if (!credential) {
      if (required)
        return Fail(0, "[" + section + "] needs \"password\" (may be empty) or \"password_credential\"");
      return true;
    }
    const std::string& name = credential->value;
    // The name must be a single file name, so the path built below stays inside the credentials
    // directory.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      return Fail(credential->line, "\"password_credential\" must be a credential name, not a path");
    if (env_.credentials_dir.empty())
      return Fail(credential->line, "\"password_credential\" needs $CREDENTIALS_DIRECTORY (LoadCredential= in the systemd unit)");
    const std::string path = env_.credentials_dir + "/" + name;
    if (!ReadWholeFile(path, out)) return Fail(credential->line, "credential " + path + " cannot be read");
    // One trailing newline is dropped, then one carriage return, so a file holding "secret\r\n"
    // gives "secret".
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
  }

  // Order matters: a CA file sets the broker port to 8883 before mqtt.port is read, so an explicit
  // port still wins. The CA path is opened here only to confirm it can be read.
  bool Build(BridgeConfig& c) {
    if (!Required("controller.host", c.controller_host)) return false;
    if (!Integer("controller.port", 1, 65535, c.controller_port)) return false;
    if (!Password("controller", true, c.controller_password)) return false;

    if (!Required("mqtt.host", c.broker_host)) return false;
    if (const Entry* e = Find("mqtt.username")) c.broker_username = e->value;
    if (!Password("mqtt", false, c.broker_password)) return false;
    if (!c.broker_password.empty() && c.broker_username.empty())
      return Fail(0, "[mqtt] has a password but no \"username\"");
    if (const Entry* e = Find("mqtt.ca_file"); e && !e->value.empty()) {
      c.ca_file = JoinPath(env_.config_dir, e->value);
      std::ifstream probe(c.ca_file);
      if (!probe) return Fail(e->line, "CA file " + c.ca_file + " cannot be read");
      c.broker_port = 8883;
    }
    if (!Integer("mqtt.port", 1, 65535, c.broker_port)) return false;

    // The id derived from the host name is only the default. A given device_id must already be in
    // the allowed form and is not rewritten.
    c.device_id = DeviceIdFromHostName(env_.host_name);
    if (const Entry* e = Find("bridge.device_id")) {
      if (e->value.empty() || e->value.size() > 64 ||
          e->value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos)
        return Fail(e->line, "\"device_id\" may hold only letters, digits, \"_\" and \"-\" (1 to 64 of them), got \"" + e->value + "\"");
      c.device_id = e->value;
    }
    // The default name uses the host name as given, e.g. "Kontavo pc.example.com", or the device
    // id when the host name is empty.
    c.device_name = "Kontavo " + (env_.host_name.empty() ? c.device_id : env_.host_name);
    if (const Entry* e = Find("bridge.name"); e && !e->value.empty()) c.device_name = e->value;
    if (const Entry* e = Find("bridge.discovery_prefix")) {
      if (e->value.empty() || e->value.find_first_of("+#") != std::string::npos || e->value.front() == '/' ||
          e->value.back() == '/')
        return Fail(e->line, "\"discovery_prefix\" must be a topic without \"+\", \"#\" or a leading or trailing \"/\"");
      c.discovery_prefix = e->value;
    }
    if (!Integer("bridge.poll_ms", kMinPollMs, kMaxPollMs, c.poll_ms)) return false;

    // Names are layered: konf.ini first, then [names] entries override single slots, then empty
    // slots get "Relay n" or "Kn".
    if (const Entry* e = Find("controller.konf_ini"); e && !e->value.empty()) {
      const std::string path = JoinPath(env_.config_dir, e->value);
      if (!ReadKonfIniNames(path, c.relay_names, c.input_names))
        return Fail(e->line, "the controller's settings file " + path + " cannot be read");
    }
    for (int n = 1; n <= 6; ++n)
      if (const Entry* e = Find("names.relay" + std::to_string(n))) c.relay_names[n - 1] = NameAsUtf8(e->value);
    for (int k = 1; k <= 2; ++k)
      if (const Entry* e = Find("names.k" + std::to_string(k))) c.input_names[k - 1] = NameAsUtf8(e->value);
    for (int n = 1; n <= 6; ++n)
      if (c.relay_names[n - 1].empty()) c.relay_names[n - 1] = "Relay " + std::to_string(n);
    for (int k = 1; k <= 2; ++k)
      if (c.input_names[k - 1].empty()) c.input_names[k - 1] = "K" + std::to_string(k);
    return true;
  }

  std::string source_;
  const ConfigEnvironment& env_;
  std::map<std::string, Entry> entries_;
  std::string error_;
  bool password_in_file_ = false;
};

}  // namespace

// Lower-cases each character and keeps a-z, 0-9, "_" and "-". It stops at the first dot and turns
// any other character into "_"; e.g. "My Host.lan" gives "my_host". The result is cut to 64
// characters, the same limit Build puts on device_id.
std::string DeviceIdFromHostName(std::string_view host_name) {
  std::string id;
  for (char ch : host_name) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      id += c;
    else if (c == '.')
      break;  // the short host name: "pc.example.com" is "pc"
    else
      id += '_';
  }
  if (id.size() > 64) id.resize(64);
  return id.empty() ? "kontavo" : id;
}

bool ReadKonfIniNames(const std::string& path, std::array<std::string, 6>& relays, std::array<std::string, 2>& inputs) {
  std::string text;
  if (!ReadWholeFile(path, text)) return false;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Reads at most the first 11 lines. CRLF counts as one break, and a lone CR or LF as one break
  // each. Because start may equal the size, text ending in a newline yields a final empty line;
  // e.g. "a\n" gives "a" and "".
  while (start <= text.size() && lines.size() < 11) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  for (int i = 0; i < 6; ++i) relays[i] = lines.size() > std::size_t(3 + i) ? NameAsUtf8(lines[3 + i]) : std::string();
  for (int i = 0; i < 2; ++i) inputs[i] = lines.size() > std::size_t(9 + i) ? NameAsUtf8(lines[9 + i]) : std::string();
  return true;
}

ConfigResult ParseBridgeConfig(std::string_view text, std::string_view source, const ConfigEnvironment& env) {
  return Parser(source, env).Run(text);
}

// An unreadable file gives an error without a line number and never reaches the parser.
ConfigResult LoadBridgeConfig(const std::string& path, const ConfigEnvironment& env) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    ConfigResult result;
    result.error = path + ": cannot be read";
    return result;
  }
  ConfigResult result = ParseBridgeConfig(text, path, env);
  struct stat st {};
  // The warning needs a non-empty password in the file and a group or other read bit; a failed
  // stat gives no warning.
  if (result.password_in_file && ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)))
    result.warnings.push_back(path + " holds a password and other users can read it: chmod 600 it, or use "
                              "\"password_credential\" with systemd's LoadCredential=");
  return result;
}

}  // namespace kontavo::bridge
