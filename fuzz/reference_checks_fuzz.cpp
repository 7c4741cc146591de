// Fuzz target: a whole check procedure of refcheck on arbitrary bytes as the example file
// (fuzz_support::check_example_file): no crash, leak (of GMP's integers above all, on every
// ending) or read outside its buffers, and an exception at the end. Selectors "0" ... "4": add,
// mul, mul2, mul3, square; "S" ... "W" (35 to 39 above "0") the same with the file behind a
// block boundary.
//
// Then the remainder the checks take, on the values of the same file's lines (after the selector
// byte) up to its first malformed line, against GMP's truncated division (mpz_tdiv_r): of each
// value as it stands, of any size and sign, and of every operation's exact result on each value
// and the one before it.
#include <gmp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support.hpp"
#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "reference/checks.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"
#include "reference/working_memory.hpp"

namespace {

using fuzz_support::require;
using reference::integer;

// remainder_p(x) is what mpz_tdiv_r makes of x; r and expected are the integers to work in.
void check_remainder(const integer& x, integer& r, integer& expected) {
  reference::remainder_p(x, r);
  reference::secure_working_memory(std::max(x.size(), reference::p.size()), expected);
  mpz_tdiv_r(expected.get(), x.get(), reference::p.get());
  require(mpz_cmp(r.get(), expected.get()) == 0);
}

void check_remainders(std::string_view file) {
  harness::example_stream input(fuzz_support::memory_file({file}));
  reference::integer_line line;
  std::array<integer, 2> values;
  integer x, r, expected;
  try {
    for (std::size_t n = 0;; ++n) {
      integer& value = values[n % 2];
      reference::read_integer(input, line, value);
      check_remainder(value, r, expected);
      if (n == 0) continue;
      for (const reference::reference_operation& op : reference::operations) {
        op.exact(values[(n + 1) % 2], value, x);
        check_remainder(x, r, expected);
      }
    }
  } catch (...) {  // the end of input or a malformed line
  }
}

}  // namespace

FUZZ_TARGET_START_UP(reference::start_up)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz_support::input_text(data, size);
  fuzz_support::check_example_file(input, reference::checks);
  if (!input.empty()) check_remainders(input.substr(1));
  return 0;
}
