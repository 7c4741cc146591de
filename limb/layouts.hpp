// The two limb layouts of the system, one for each limb checker.
#pragma once

#include "limb/field.hpp"

namespace limb {

using narrow = field<narrow_sizes::limb_bits, narrow_sizes::limb_count>;
using wide = field<wide_sizes::limb_bits, wide_sizes::limb_count>;

// Rows of pow2_table, limb 0 first, checked by hand against 2^k mod p.
static_assert(narrow::pow2_table[0] == narrow::intp{0, 0, 0, 0, 0, 0, 0, 0, 1});
static_assert(narrow::pow2_table[30] == narrow::intp{0, 0, 0, 0, 0, 0, 0, 1, 0});
static_assert(narrow::pow2_table[62] == narrow::intp{0, 0, 0, 0, 0, 0, 4, 0, 0});
static_assert(narrow::pow2_table[255] == narrow::intp{32768, 0, 0, 0, 0, 0, 0, 0, 0});
static_assert(narrow::pow2_table[256] == narrow::intp{0, 0, 0, 0, 0, 0, 0, 4, 977});
static_assert(narrow::pow2_table[510] == narrow::intp{16384, 0, 0, 0, 0, 0, 4, 1953, 238388});
static_assert(wide::pow2_table[0] == wide::intp{0, 0, 0, 0, 1});
static_assert(wide::pow2_table[30] == wide::intp{0, 0, 0, 0, limb_t{1} << 30});
static_assert(wide::pow2_table[62] == wide::intp{0, 0, 0, 1, 0});
static_assert(wide::pow2_table[255] == wide::intp{128, 0, 0, 0, 0});
static_assert(wide::pow2_table[256] == wide::intp{0, 0, 0, 0, 4294968273});
static_assert(wide::pow2_table[510] == wide::intp{64, 0, 0, 1, 2097018020660});

}  // namespace limb
