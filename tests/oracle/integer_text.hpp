// The two rules of integer lines written out plainly, as models for the tests and fuzz targets
// of their fast implementations: the integer text of the limb lines and of numiters (the
// grammar first, then exact arithmetic in 128 bits), and refcheck's integer-line rule (the
// grammar, then GMP's conversion of the digits it has checked).
#pragma once

#include <gmpxx.h>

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

// The value of a decimal example file's line by the integer-line rule (optional '-', then
// optional '+', optional prefix 0x, 0o or 0b in either case, digits of that base, none at all
// being 0), or nothing when the line is malformed.
std::optional<mpz_class> integer_line_value(std::string_view line);

}  // namespace oracle
