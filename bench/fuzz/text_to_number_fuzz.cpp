// libFuzzer target: TextToNumber on any bytes, and the round trip of decimal text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "protocol/text_to_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int32_t value = kontavo::TextToNumber(text);
  // Whatever the text, the number's own decimal text reads back as the number.
  if (kontavo::TextToNumber(kontavo::DecimalText(value)) != value) std::abort();
  // Leading blanks change nothing.
  std::string padded = "   ";
  padded.append(text);
  if (kontavo::TextToNumber(padded) != value) std::abort();
  return 0;
}
