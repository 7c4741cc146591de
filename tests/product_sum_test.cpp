// The additions inside a product keep the sum in packed words with their own reduction. Random
// products almost never reach its rare branch (a low word that overflows when 2^256 - p is
// added), so these sums are made to, and checked against GMP.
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

}  // namespace
