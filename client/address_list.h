#pragma once
// The address list of the address field and its file remote.ini: one entry per line, 8-bit
// text kept byte for byte, read with CR LF, CR or LF, written with CR LF after every line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kontavo::client {

using AddressList = std::vector<std::string>;

inline constexpr char kAddressFileName[] = "remote.ini";

// Every line is an entry, an empty line an empty entry, a last line without a line end too;
// the line end after the last line adds none.
AddressList SplitAddressLines(std::string_view text);

std::string AddressFileText(const AddressList& list);

// Ascending, case-insensitive for A-Z/a-z and otherwise by byte value; entries that differ only
// in case are ordered by their bytes (upper case first). The empty entry sorts first.
bool AddressLess(std::string_view a, std::string_view b);

void SortAddresses(AddressList& list);

// Where a new entry goes: after every entry that does not sort behind it.
std::size_t SortedInsertPosition(const AddressList& list, std::string_view entry);

// The list the window holds before remote.ini is read: 50 empty entries and four presets.
AddressList DesignedAddressList();

// No value when the file cannot be opened for reading (missing, a folder, not a regular file).
std::optional<AddressList> ReadAddressFile(const std::string& path);

// Writes a new file next to the old one and renames it over it: a failed write leaves the old
// file as it was. False when any step fails.
bool WriteAddressFile(const std::string& path, const AddressList& list);

// The text an entry shows as, in UTF-8: the bytes themselves when they are valid UTF-8, else
// read as Windows-1252.
std::string DisplayText(std::string_view bytes);

}  // namespace kontavo::client
