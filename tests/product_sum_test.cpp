// The additions inside a product keep the sum in packed words with their own carries and
// reduction. Random products almost never reach their rare branches (a low word that overflows
// when 2^256 - p is added, a word that reaches 2^word_bits only through the carry from the word
// below), so these sums are made to, and checked against GMP.
#include <gtest/gtest.h>

#include "tests/support/layouts.hpp"
#include "tools/oracle/limb_values.hpp"

namespace {

using namespace oracle;
using testing_support::layout_name;
using testing_support::layouts;

template <class F>
class ProductSumTest : public ::testing::Test {};

TYPED_TEST_SUITE(ProductSumTest, layouts, layout_name);

TYPED_TEST(ProductSumTest, SumsAroundTheLowWordOverflowMatchGmp) {
  using F = TypeParam;
  using packed = limb::packed_sum<F>;
  const mpz_class& p = prime();
  const mpz_class low_word = mpz_class(1) << packed::word_bits;
  const mpz_class complement = (mpz_class(1) << 256) - p;
  random_operands random(7);
  int cases = 0;
  for (int k = 0; k < 4000; ++k) {
    // The low words of a and b add up to within a few units of 2^word_bits - (2^256 - p), or
    // the whole sum lies within a few units of p; both operands stay canonical.
    const mpz_class target_low = low_word - complement + random.below(9) - 4;
    const mpz_class high_a = random.below(p);
    const mpz_class low_a = random.below(target_low);
    const mpz_class a = high_a - high_a % low_word + low_a;
    const mpz_class high_b = random.below(p);
    const mpz_class b = (k % 2 == 0) ? mpz_class(high_b - high_b % low_word + (target_low - low_a))
                                     : mpz_class(p - a + random.below(9) - 4);
    if (a >= p || b < 0 || b >= p) continue;
    ++cases;
    auto sum = packed::to_words(limbs_of<F>(a));
    packed::add_words(sum, packed::to_words(limbs_of<F>(b)));
    ASSERT_EQ(packed::from_words(sum), limbs_of<F>(mod_p(a + b)))
        << "a = " << hex(a) << ", b = " << hex(b);
  }
  EXPECT_GT(cases, 1000);
}

// Sums in which words k ... k + run - 1 of a and b add up to exactly 2^word_bits - 1 each while
// the words below them carry, so that the carry runs through them; and, for comparison, the
// same without the carry from below.
TYPED_TEST(ProductSumTest, SumsWhereACarryRunsThroughAFullWordMatchGmp) {
  using F = TypeParam;
  using packed = limb::packed_sum<F>;
  const mpz_class& p = prime();
  const int word_bits = packed::word_bits;
  const int words_below_top = packed::word_count - 1;
  const auto lowest_bit = [&](int word) { return word_bits * (words_below_top - word); };
  random_operands random(11);
  int cases = 0;
  for (int k = 1; k < words_below_top; ++k) {
    for (int run = 1; k + run - 1 < words_below_top; ++run) {
      for (const bool carry_from_below : {true, false}) {
        for (int n = 0; n < 200; ++n) {
          // Bits [below, above) are the full words, the bits under `below` the carrying part.
          const int below = lowest_bit(k + run - 1);
          const int above = lowest_bit(k) + word_bits;
          const mpz_class a = random.canonical();
          const mpz_class full = (mpz_class(1) << above) - (mpz_class(1) << below);
          const mpz_class a_low = a % (mpz_class(1) << below);
          const mpz_class a_full = a % (mpz_class(1) << above) - a_low;
          mpz_class b_low;
          if (carry_from_below) {
            if (a_low == 0) continue;
            b_low = (mpz_class(1) << below) - a_low + random.below(a_low);
          } else {
            b_low = random.below((mpz_class(1) << below) - a_low);
          }
          const mpz_class b_high = random.below(p) >> above << above;
          const mpz_class b = b_high + (full - a_full) + b_low;
          if (b >= p) continue;
          ++cases;
          auto sum = packed::to_words(limbs_of<F>(a));
          packed::add_words(sum, packed::to_words(limbs_of<F>(b)));
          ASSERT_EQ(packed::from_words(sum), limbs_of<F>(mod_p(a + b)))
              << "a = " << hex(a) << ", b = " << hex(b) << ", word " << k << ", run " << run;
        }
      }
    }
  }
  EXPECT_GT(cases, 1000);
}

// Random canonical sums, most of which take the short path.
TYPED_TEST(ProductSumTest, RandomSumsMatchGmp) {
  using F = TypeParam;
  using packed = limb::packed_sum<F>;
  random_operands random(13);
  for (int n = 0; n < 5000; ++n) {
    const mpz_class a = random.canonical();
    const mpz_class b = random.canonical();
    auto sum = packed::to_words(limbs_of<F>(a));
    packed::add_words(sum, packed::to_words(limbs_of<F>(b)));
    ASSERT_EQ(packed::from_words(sum), limbs_of<F>(mod_p(a + b)))
        << "a = " << hex(a) << ", b = " << hex(b);
  }
}

// The packed table holds pow2_table entry for entry.
TYPED_TEST(ProductSumTest, PackedTableHoldsThePowersOfTwo) {
  using F = TypeParam;
  using packed = limb::packed_sum<F>;
  F::start_up();
  for (int k = 0; k < 511; ++k) {
    ASSERT_EQ(packed::from_words(packed::packed_table[static_cast<std::size_t>(k)].w),
              limbs_of<F>(mod_p(mpz_class(1) << k)))
        << "k = " << k;
  }
}

}  // namespace
