// Signed 63-bit integers held in 64 bits: the range -2^62 ... 2^62 - 1 of a limb and of
// every number read from a text.
#pragma once

#include <cstdint>

namespace harness {

inline constexpr std::int64_t int63_max = (std::int64_t{1} << 62) - 1;

// Reduces a 64-bit value modulo 2^63 into -2^62 ... 2^62 - 1: bits 0 to 62 are kept and bit 62
// becomes the sign. Works on the unsigned form, so no signed overflow can occur.
constexpr std::int64_t reduce_to_int63(std::uint64_t v) {
  return static_cast<std::int64_t>(v << 1) >> 1;
}
constexpr std::int64_t reduce_to_int63(std::int64_t v) {
  return reduce_to_int63(static_cast<std::uint64_t>(v));
}

}  // namespace harness
