// Canonical values (0 <= v < p) between the three encodings: as four 64-bit words, least
// significant first, and written as the lines of a limb layout or as one decimal line.
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>

#include "fieldfile/decimal_digits.hpp"
#include "limb/field.hpp"
#include "reference/integer_line.hpp"

namespace fieldfile {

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
  typename F::reg r{};
  for (int i = F::limb_count - 1, at = 0; i >= 0; --i, at += F::limb_bits) {
    const int word = at / 64, shift = at % 64;
    std::uint64_t l = w[static_cast<std::size_t>(word)] >> shift;
    if (shift + F::limb_bits > 64 && word + 1 < 4) {
      l |= w[static_cast<std::size_t>(word + 1)] << (64 - shift);
    }
    r[static_cast<std::size_t>(i)] =
        static_cast<limb::limb_t>(l & static_cast<std::uint64_t>(F::mask));
  }
  return r;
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
