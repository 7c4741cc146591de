// Decimal text looked at eight bytes at a time: a word loaded from the text holds its first
// byte in its lowest byte (the readers that use these take the little-endian case only). Shared
// by the limb reader's plain-decimal scan and refcheck's in-place reading of decimal lines.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace harness {

// Eight ASCII zeros, one in each byte.
inline constexpr std::uint64_t ascii_zeros = 0x3030303030303030;

// The eight bytes at `at` as a word, the first in the lowest byte on a little-endian machine.
inline std::uint64_t load_word(const void* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Bit 7 is set in the byte of the first character of word that is not a decimal digit, and in
// no byte before it (bytes after it may have it or not): a digit's byte neither carries nor
// borrows, so only a byte at or after the first other character is changed by a neighbour.
constexpr std::uint64_t not_digits(std::uint64_t word) {
  return ((word + 0x4646464646464646) | (word - ascii_zeros)) & 0x8080808080808080;
}

// The number of decimal digits at the start of a word whose not_digits bits are nonzero.
constexpr unsigned leading_digit_count(std::uint64_t not_digit_bits) {
  return static_cast<unsigned>(std::countr_zero(not_digit_bits)) / 8;
}

}  // namespace harness
