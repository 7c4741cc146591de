// What the fuzz targets share: the failed-check exit and the two limb layouts side by side.
#pragma once

#include <cstdlib>

#include "limb/field.hpp"

namespace fuzz_support {

// A failed check aborts, which the fuzzer reports with the input that caused it.
inline void require(bool condition) {
  if (!condition) std::abort();
}

using narrow = limb::field<30, 9>;
using wide = limb::field<62, 5>;

// Start-up of both layouts: the tables of the products.
inline void start_up_layouts() {
  narrow::start_up();
  wide::start_up();
}

}  // namespace fuzz_support
