// The three encodings of an example file (encoding.hpp) as fieldfile's commands take them and
// the values written in them: what fixes the encoding of a file, decimal digits written eight at
// a time, and canonical values between the encodings.
#pragma once

#include <gmp.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fieldfile/command.hpp"
#include "fieldfile/encoding.hpp"
#include "harness/digit_words.hpp"
#include "harness/operations.hpp"
#include "limb/field.hpp"
#include "reference/integer_line.hpp"

namespace fieldfile {

// What fixes the encoding of a file (encoding.hpp): an option, else the file name's extension.

using harness::operation;

// The encoding of a name that encoding_name gives.
std::optional<encoding> parse_encoding(std::string_view name);

// The encoding that the extension of path names, if any.
std::optional<encoding> encoding_of_name(std::string_view path);

// The encoding given by the value of c's option `option_name`, else by the extension of path
// ("-", standard input, has none); a usage error when there is no option and no known
// extension, a file_error (EISDIR) when path is then a directory. role, as "input " or
// "output ", says which file the message is about.
encoding choose_encoding(const command_line& c, std::string_view option_name, std::string_view path,
                         std::string_view role = "");

// The operation named on the command line; a usage error for any other name.
operation parse_operation(std::string_view name);
// "add, mul, mul2, mul3, square".
std::string operation_names();

// Values per example: 3 for add and mul, 2 for the others. (Lines per value: the limb count of
// a limb layout, 1 for decimal lines, as the oracle's example files have it.)
int values_per_example(operation op);

// Lines per example: values_per_example(op) values of lines_per_value(e) lines.
int lines_per_example(encoding e, operation op);

// The name of value k (0, 1, 2) of an example of op: "a", "b", "c" ("a", "c" without b).
std::string_view value_name(operation op, int k);

// Where a value stands: its example (from 1), its place in the example and its first line
// (from 1), counting values from 0 in file order.
struct value_place {
  std::uint64_t example;
  int index;
  std::uint64_t first_line;
};
value_place place_of_value(encoding e, operation op, std::uint64_t value_index);

// Writing a 64-bit or a 256-bit number in decimal, eight digits at a time: the number is cut
// into groups of eight digits by divisions by 10^8 (multiplications, to the compiler), and each
// group becomes eight characters inside one 64-bit word. A 256-bit number is first cut into
// pieces of nineteen digits, by divisions by 10^19. It writes the same text as std::to_chars and
// GMP, which the tests and a fuzz target check it against.

// Room that write_decimal needs at out: the 20 digits of the largest number, rounded up to
// whole words.
inline constexpr std::size_t decimal_room = 24;

namespace decimal_detail {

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
  return (tens | ((twos - 10 * tens) << 8)) + harness::ascii_zeros;
}

// Writes v < 10^8 without leading zeros (v > 0), storing a whole word; returns the end.
inline char* short_group(char* out, std::uint64_t v) {
  const std::uint64_t word = eight_digits(v);
  const int leading = std::countr_zero(word - harness::ascii_zeros) / 8;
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

// Room that write_decimal_256 needs at out: the 78 digits of the largest number, and the whole
// words stored past them.
inline constexpr std::size_t decimal_256_room = 88;

namespace decimal_detail {

__extension__ using double_word = unsigned __int128;

// 10^19, the largest power of ten below 2^64. Its top bit is set, so that a two-word number is
// divided by it with a multiplication by its inverse, floor((2^128 - 1) / 10^19) - 2^64, and at
// most two corrections (Moller and Granlund, "Improved division by invariant integers").
constexpr std::uint64_t e19 = 10000000000000000000u;
constexpr auto e19_inverse =
    static_cast<std::uint64_t>(~double_word{0} / e19 - (double_word{1} << 64));
static_assert(e19 >> 63 == 1);

// The quotient of high * 2^64 + low by 10^19, for high < 10^19; the remainder goes to rest.
inline std::uint64_t divide_by_e19(std::uint64_t high, std::uint64_t low, std::uint64_t& rest) {
  const double_word estimate =
      static_cast<double_word>(e19_inverse) * high + ((static_cast<double_word>(high) << 64) | low);
  auto quotient = static_cast<std::uint64_t>(estimate >> 64) + 1;
  std::uint64_t remainder = low - quotient * e19;
  // The first correction is as likely as not: made without a branch.
  const std::uint64_t over = 0 - std::uint64_t{remainder > static_cast<std::uint64_t>(estimate)};
  quotient += over;
  remainder += over & e19;
  if (remainder >= e19) [[unlikely]] {
    ++quotient;
    remainder -= e19;
  }
  rest = remainder;
  return quotient;
}

// Writes v < 10^19 as nineteen digits, with leading zeros, storing whole words; returns the end.
inline char* nineteen_digits(char* out, std::uint64_t v) {
  constexpr std::uint64_t e8 = 100000000;
  const std::uint64_t low = v % (e8 * e8);
  // The first three digits are the last three of an eight-digit group.
  const std::uint64_t first = eight_digits(v / (e8 * e8)) >> 40;
  std::memcpy(out, &first, sizeof first);
  return full_group(full_group(out + 3, low / e8), low % e8);
}

}  // namespace decimal_detail

// Writes the digits of the number whose 64-bit words, least significant first, are w, at out,
// which has decimal_256_room bytes; returns the end of the digits. Bytes after the end may have
// been written.
inline char* write_decimal_256(char* out, std::array<std::uint64_t, 4> w) {
  using namespace decimal_detail;
  // The number in base 10^19, least significant digit first: each the remainder of dividing
  // what is left of it by 10^19, five at most.
  std::uint64_t digits[5];
  int count = 0;
  std::size_t used = 4;
  do {
    while (used > 1 && w[used - 1] == 0)
      --used;
    std::uint64_t rest = 0;
    for (std::size_t i = used; i-- > 0;)
      w[i] = divide_by_e19(rest, w[i], rest);
    digits[count++] = rest;
  } while (used > 1 || w[0] != 0);
  out = write_decimal(out, digits[--count]);
  while (count > 0)
    out = nineteen_digits(out, digits[--count]);
  return out;
}

// Canonical values (0 <= v < p) between the three encodings: as four 64-bit words, least
// significant first, and written as the lines of a limb layout or as one decimal line.

// As refcheck holds a plain decimal line's value: GMP's limbs, 64-bit words.
using words = reference::fixed_integer;

// The value of limbs each within its width (limb 0 within the top limb's bits).
template <class F>
words words_of_limbs(const typename F::reg& r) {
  words w{};
  for (int i = F::limb_count - 1, at = 0; i >= 0; --i, at += F::limb_bits) {
    const auto l = static_cast<std::uint64_t>(r[static_cast<std::size_t>(i)]);
    const int word = at / 64, shift = at % 64;
    w[static_cast<std::size_t>(word)] |= l << shift;
    if (shift + F::limb_bits > 64 && word + 1 < 4) {
      w[static_cast<std::size_t>(word + 1)] |= l >> (64 - shift);
    }
  }
  return w;
}

// The limbs of a value below 2^256 in layout F.
template <class F>
typename F::reg limbs_of_value(const words& w) {
  return limb::limbs_of_words<F::limb_bits, F::limb_count>(w);
}

// Room that write_decimal_line needs at out.
inline constexpr std::size_t decimal_line_room = decimal_256_room + 1;

// Writes the decimal digits of the value and a line feed at out, which has decimal_line_room
// bytes; returns the end. Bytes after the end may have been written.
inline char* write_decimal_line(char* out, const words& w) {
  char* end = write_decimal_256(out, w);
  *end = '\n';
  return end + 1;
}

// Room that write_limb_lines<F> needs at out: each limb, below 2^62, has at most 19 digits and
// a line feed; the last one has decimal_room for its digits.
template <class F>
inline constexpr std::size_t limb_lines_room = (F::limb_count - 1) * 20 + decimal_room;

// Writes the value in layout F at out, which has limb_lines_room<F> bytes: its limbs in decimal,
// one line each, most significant first. Returns the end; bytes after it may have been written.
template <class F>
char* write_limb_lines(char* out, const words& w) {
  for (const limb::limb_t l : limbs_of_value<F>(w)) {
    out = write_decimal(out, static_cast<std::uint64_t>(l));
    *out++ = '\n';
  }
  return out;
}

}  // namespace fieldfile
