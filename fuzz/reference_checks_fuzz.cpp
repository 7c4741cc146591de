// Fuzz target: a whole check procedure of refcheck on arbitrary bytes as the example file
// (fuzz_support::check_example_file): no crash, leak (of GMP's integers above all, on every
// ending) or read outside its buffers, and an exception at the end. Selectors "0" ... "4": add,
// mul, mul2, mul3, square; "S" ... "W" (35 to 39 above "0") the same with the file behind a
// block boundary.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support.hpp"
#include "harness/check_procedure.hpp"
#include "reference/checks.hpp"

FUZZ_TARGET_START_UP(reference::start_up)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::check_example_file(fuzz_support::input_text(data, size), reference::checks);
  return 0;
}
