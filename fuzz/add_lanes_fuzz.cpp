// Fuzz target: the add check of eight examples in vector lanes against the layout's modular
// addition and limb comparison, example by example, on limbs of any value a line can give.
//
// Input, read with FuzzedDataProvider: the layout, then for each limb of the eight examples a
// kind and its bytes: a 63-bit limb of up to eight bytes, or a limb within the layout's width;
// and for each example whether its c is the sum the rule makes, with one bit flipped or not.
// The same examples' operands are judged plainly canonical or not, eight at once, as fieldfile
// check judges them, against the rule for one value.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fieldfile/diagnosis.hpp"
#include "fuzz/support.hpp"
#include "harness/digit_words.hpp"
#include "harness/int63.hpp"
#include "limb/add_lanes.hpp"
#include "limb/layouts.hpp"
#include "tests/support/add_lanes_examples.hpp"

namespace {

#if defined(LIMB_ADD_LANES)

template <class F>
limb::limb_t any_limb(FuzzedDataProvider& provider) {
  const bool within = provider.ConsumeBool();
  const auto bits = provider.ConsumeIntegral<std::uint64_t>();
  return within ? static_cast<limb::limb_t>(bits & F::mask) : harness::reduce_to_int63(bits);
}

template <class F>
void check_lanes(FuzzedDataProvider& provider) {
  constexpr int limb_count = F::limb_count;
  std::array<testing_support::add_example<F>, limb::add_lanes::examples> examples{};
  for (testing_support::add_example<F>& x : examples) {
    for (int k = 0; k < 2; ++k)
      for (auto& l : x[k])
        l = any_limb<F>(provider);
    const auto c = provider.ConsumeIntegral<std::uint8_t>();
    if (c % 4 == 0) {
      for (auto& l : x[2])
        l = any_limb<F>(provider);
    } else {
      x[2] = x[1];
      F::add_reg_reg_intp(x[0], x[2]);
      if (c % 4 == 1) x[2][c / 4 % limb_count] ^= limb::limb_t{1} << (c % 62);
    }
  }
  const auto [found, expected] = testing_support::lanes_and_rule<F>(examples);
  fuzz_support::require(found == expected);

  // check's test of the eight examples' operands at once against its rule, value by value.
  std::vector<limb::limb_t> values(3 * limb_count * limb::add_lanes::examples + 7, 0);
  bool plain = true;
  for (std::size_t e = 0; e < examples.size(); ++e) {
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t i = 0; i < std::size_t{limb_count}; ++i)
        values[(3 * e + k) * limb_count + i] = examples[e][k][i];
    plain = plain && fieldfile::plainly_canonical<F>(examples[e][0]) &&
            fieldfile::plainly_canonical<F>(examples[e][1]);
  }
  fuzz_support::require(
      fieldfile::operands_plainly_canonical<F>(values.data(), limb::add_lanes::examples) == plain);
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(LIMB_ADD_LANES)
  if (!harness::cpu_has_avx512()) return 0;
  FuzzedDataProvider provider(data, size);
  if (provider.ConsumeBool()) {
    check_lanes<limb::wide>(provider);
  } else {
    check_lanes<limb::narrow>(provider);
  }
#else
  (void)data;
  (void)size;
#endif
  return 0;
}
