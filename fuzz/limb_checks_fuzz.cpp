// Fuzz target: a whole check procedure of either limb checker on arbitrary bytes as the example
// file (fuzz_support::check_example_file): no crash, leak or read outside its buffers, and an
// exception at the end. The ten procedures, by selector "0" ... "9": add, mul, mul2, mul3 and
// square of the 30-bit layout, then the same of the 62-bit layout; "v" ... "\x7f" (70 to 79 above
// "0") select them in the same order with the file behind a block boundary.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support.hpp"
#include "harness/check_procedure.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"

namespace {

using limb::narrow;
using limb::wide;

constexpr auto procedures = [] {
  std::array<harness::check_procedure, 2 * harness::operation_count> all{};
  std::copy(limb::checks<narrow>.begin(), limb::checks<narrow>.end(), all.begin());
  std::copy(limb::checks<wide>.begin(), limb::checks<wide>.end(),
            all.begin() + harness::operation_count);
  return all;
}();

}  // namespace

FUZZ_TARGET_START_UP(fuzz_support::start_up_layouts)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::check_example_file(fuzz_support::input_text(data, size), procedures);
  return 0;
}
