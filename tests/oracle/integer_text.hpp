// The integer text of the limb lines and of numiters, written out plainly as a model for the
// tests and fuzz targets of the rule's fast implementation: the grammar first, then exact
// arithmetic in 128 bits. Its digit helper is shared with the model of refcheck's lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oracle {

// The value of c as a digit of base (0-9, a-f, A-F), or -1: written out again for the models,
// apart from the tables of the code under test.
constexpr int digit_of(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < base ? d : -1;
}

// The signed 63-bit value of an integer text (optional sign, optional prefix 0x, 0o, 0b or 0u
// in either case, digits with underscores after the first), or nothing when the text fails.
std::optional<std::int64_t> int_text_value(std::string_view text);

}  // namespace oracle
