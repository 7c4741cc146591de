// The sizes of the two limb layouts and the type of a limb: the constants alone, without the
// arithmetic, for code that describes limb values in its own way (the tests' oracle).
#pragma once

#include <cstdint>

namespace limb {

using limb_t = std::int64_t;

template <int LimbBits, int LimbCount>
struct sizes {
  static constexpr int limb_bits = LimbBits;
  static constexpr int limb_count = LimbCount;
  // Bits of the top limb used by a value below 2^256.
  static constexpr int top_bits = 256 - LimbBits * (LimbCount - 1);
};

using narrow_sizes = sizes<30, 9>;  // narrowcheck: 9 limbs of 30 bits
using wide_sizes = sizes<62, 5>;    // widecheck: 5 limbs of 62 bits

// The sizes of a layout F, or of sizes themselves.
template <class F>
using sizes_of = sizes<F::limb_bits, F::limb_count>;

}  // namespace limb
