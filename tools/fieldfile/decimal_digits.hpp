// Writing a 64-bit number in decimal, eight digits at a time: the number is cut into groups of
// eight digits by divisions by 10^8 (multiplications, to the compiler), and each group becomes
// eight characters inside one 64-bit word. It writes the same text as std::to_chars, which the
// tests and a fuzz target check it against.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace fieldfile {

// Room that write_decimal needs at out: the 20 digits of the largest number, rounded up to
// whole words.
inline constexpr std::size_t decimal_room = 24;

namespace decimal_detail {

constexpr std::uint64_t zeros = 0x3030303030303030;

// The eight digits of v < 10^8 with leading zeros, as the characters of a word stored in
// little-endian order: the first digit in the lowest byte.
constexpr std::uint64_t eight_digits(std::uint64_t v) {
  // Lanes of 32 bits: v / 10^4 in the low lane, v % 10^4 in the high one.
  const std::uint64_t fours = (v / 10000) | ((v % 10000) << 32);
  // Lanes of 16 bits: each four-digit lane as its value / 100 and its value % 100; x * 10486 >>
  // 20 is x / 100 for x < 43699.
  const std::uint64_t hundreds_of = ((fours * 10486) >> 20) & 0x0000007F0000007F;
  const std::uint64_t twos = hundreds_of | ((fours - 100 * hundreds_of) << 16);
  // Lanes of 8 bits: each two-digit lane as its tens and its ones; y * 103 >> 10 is y / 10 for
  // y < 179.
  const std::uint64_t tens = ((twos * 103) >> 10) & 0x000F000F000F000F;
  return (tens | ((twos - 10 * tens) << 8)) + zeros;
}

// Writes v < 10^8 without leading zeros (v > 0), storing a whole word; returns the end.
inline char* short_group(char* out, std::uint64_t v) {
  const std::uint64_t word = eight_digits(v);
  const int leading = std::countr_zero(word - zeros) / 8;
  const std::uint64_t shifted = word >> (8 * leading);
  std::memcpy(out, &shifted, sizeof shifted);
  return out + 8 - leading;
}

inline char* full_group(char* out, std::uint64_t v) {
  const std::uint64_t word = eight_digits(v);
  std::memcpy(out, &word, sizeof word);
  return out + 8;
}

}  // namespace decimal_detail

// Writes the digits of n at out, which has decimal_room bytes; returns the end of the digits.
// Bytes after the end may have been written.
inline char* write_decimal(char* out, std::uint64_t n) {
  using namespace decimal_detail;
  constexpr std::uint64_t e8 = 100000000;
  if (n < e8) {
    if (n == 0) {
      *out = '0';
      return out + 1;
    }
    return short_group(out, n);
  }
  if (n < e8 * e8) return full_group(short_group(out, n / e8), n % e8);
  return full_group(full_group(short_group(out, n / (e8 * e8)), n / e8 % e8), n % e8);
}

}  // namespace fieldfile
