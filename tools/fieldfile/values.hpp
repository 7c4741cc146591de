// Canonical values (0 <= v < p) between the three encodings: as four 64-bit words, least
// significant first, and written as the lines of a limb layout or as one decimal line.
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>
#include <string>

#include "limb/field.hpp"
#include "reference/integer_line.hpp"
#include "tools/fieldfile/decimal_digits.hpp"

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

// Appends the decimal digits of the value and a line feed.
void append_decimal_line(std::string& out, const words& w);

// Appends the value in layout F: its limbs in decimal, one line each, most significant first.
template <class F>
void append_limb_lines(std::string& out, const words& w) {
  // A limb below 2^62 has at most 19 digits; each is followed by a line feed.
  char text[(F::limb_count - 1) * 20 + decimal_room];
  char* end = text;
  for (const limb::limb_t l : limbs_of_value<F>(w)) {
    end = write_decimal(end, static_cast<std::uint64_t>(l));
    *end++ = '\n';
  }
  out.append(text, end);
}

}  // namespace fieldfile
