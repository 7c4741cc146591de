// The add check of eight examples in vector lanes against the layout's modular addition and
// limb comparison (add_reg_reg_intp, same_limbs), example by example: canonical operands with
// their sums, near sums and sums moved by p, and limbs of every kind a line can give (negative,
// outside their widths, at the ends of the 63-bit range), so that every carry, comparison with
// p and borrow of the scalar steps is met in the lanes.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "harness/digit_words.hpp"
#include "harness/int63.hpp"
#include "limb/add_lanes.hpp"
#include "tests/support/add_lanes_examples.hpp"
#include "tests/support/layouts.hpp"

namespace {

#if defined(LIMB_ADD_LANES)

using limb::limb_t;

template <class F>
using example = testing_support::add_example<F>;

// Checks the examples eight at a time, lanes against the rule; the last eight padded with the
// first examples.
template <class F>
void expect_lanes_as_the_rule(const std::vector<example<F>>& examples) {
  if (!harness::cpu_has_avx512()) GTEST_SKIP() << "no AVX-512 here";
  for (std::size_t first = 0; first < examples.size(); first += limb::add_lanes::examples) {
    std::array<example<F>, limb::add_lanes::examples> eight;
    for (std::size_t e = 0; e < eight.size(); ++e)
      eight[e] = examples[(first + e) % examples.size()];
    const auto [found, expected] = testing_support::lanes_and_rule<F>(eight);
    ASSERT_EQ(found, expected) << "examples from " << first;
  }
}

// Limbs of every kind: the edges of the layout's widths and of p's limbs, negative limbs, the
// ends of the 63-bit range that a line's value lies in.
template <class F>
std::vector<limb_t> edge_limbs() {
  std::vector<limb_t> limbs = {0,
                               1,
                               2,
                               F::mask - 1,
                               F::mask,
                               F::mask + 1,
                               -F::carry_bit,
                               -1,
                               -F::mask,
                               harness::int63_max,
                               -harness::int63_max - 1,
                               harness::int63_max - 1,
                               -harness::int63_max};
  for (const limb_t l : F::p)
    for (const limb_t d : {-1, 0, 1})
      limbs.push_back(l + d);
  // Only what a line can give: 2^62 (a mask plus one in the 62-bit layout) wraps to -2^62.
  for (limb_t& l : limbs)
    l = harness::reduce_to_int63(l);
  return limbs;
}

template <class F>
class AddLanesTest : public ::testing::Test {};
LAYOUT_TYPED_TEST_SUITE(AddLanesTest);

TYPED_TEST(AddLanesTest, CanonicalSumsAndNearSumsAreFoundAsTheRuleFindsThem) {
  using F = TypeParam;
  std::mt19937_64 random(261);
  std::vector<example<F>> examples;
  for (int n = 0; n < 4000; ++n) {
    example<F> x{};
    for (int k = 0; k < 2; ++k) {
      // Canonical values: random limbs within their widths, then below p; some at p - 1 or
      // with every limb at its mask but the top, so that sums reach p and 2p - 2.
      for (int i = 0; i < F::limb_count; ++i)
        x[k][i] = static_cast<limb_t>(random() & F::mask);
      x[k][0] &= (limb_t{1} << F::top_bits) - 1;
      if (random() % 8 == 0) x[k] = F::p_reg, x[k][F::limb_count - 1] -= 1 + random() % 3;
      if (!F::lt_reg_p(x[k])) x[k] = F::p_reg, x[k][F::limb_count - 1] -= 1;
    }
    x[2] = x[1];
    F::add_reg_reg_intp(x[0], x[2]);
    // The right sum, or one limb off by one, or the sum not reduced.
    switch (random() % 4) {
      case 0:
        x[2][random() % F::limb_count] += random() % 2 == 0 ? 1 : -1;
        break;
      case 1:
        for (int i = 0; i < F::limb_count; ++i)
          x[2][i] = x[0][i] + x[1][i];
        break;
      default:
        break;
    }
    examples.push_back(x);
  }
  expect_lanes_as_the_rule<F>(examples);
}

TYPED_TEST(AddLanesTest, LimbsOfEveryKindAreFoundAsTheRuleFindsThem) {
  using F = TypeParam;
  const std::vector<limb_t> edges = edge_limbs<F>();
  std::mt19937_64 random(262);
  std::vector<example<F>> examples;
  for (int n = 0; n < 20000; ++n) {
    example<F> x{};
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < F::limb_count; ++i) {
        x[k][i] =
            random() % 2 == 0 ? edges[random() % edges.size()] : harness::reduce_to_int63(random());
      }
    // Half of them with the sum the rule makes, so that passing lanes are met as often.
    x[2] = x[1];
    F::add_reg_reg_intp(x[0], x[2]);
    if (random() % 2 == 0) x[2][random() % F::limb_count] ^= limb_t{1} << (random() % 62);
    examples.push_back(x);
  }
  expect_lanes_as_the_rule<F>(examples);
}

#endif

}  // namespace
