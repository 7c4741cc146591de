// The additions inside a product keep the sum in packed words with their own reduction. Random
// products almost never reach its rare branch (a low word that overflows when 2^256 - p is
// added), so these sums are made to, and checked against GMP.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>

#include "limb/field.hpp"
#include "tools/example_files.hpp"

namespace {

template <class F>
mpz_class value_of(const typename F::reg& r) {
  mpz_class v = 0;
  for (const auto l : r)
    v = (v << F::limb_bits) + l;
  return v;
}

template <class F>
typename F::reg reg_of(const mpz_class& v) {
  typename F::reg r{};
  const mpz_class mask = (mpz_class(1) << F::limb_bits) - 1;
  for (int i = 0; i < F::limb_count; ++i) {
    const mpz_class l = (v >> (F::limb_bits * (F::limb_count - 1 - i))) & mask;
    r[static_cast<std::size_t>(i)] = static_cast<limb::limb_t>(mpz_get_ui(l.get_mpz_t()));
  }
  return r;
}

template <class F>
class ProductSumTest : public ::testing::Test {};

using Layouts = ::testing::Types<limb::field<30, 9>, limb::field<62, 5>>;
TYPED_TEST_SUITE(ProductSumTest, Layouts);

TYPED_TEST(ProductSumTest, SumsAroundTheLowWordOverflowMatchGmp) {
  using F = TypeParam;
  const mpz_class& p = examples::prime();
  const mpz_class low_word = mpz_class(1) << F::word_bits;
  const mpz_class complement = (mpz_class(1) << 256) - p;
  std::mt19937_64 random(7);
  const auto below = [&](const mpz_class& bound) {
    mpz_class v = 0;
    for (int k = 0; k < 5; ++k)
      v = (v << 64) + mpz_class(std::to_string(random()));
    return mpz_class(v % bound);
  };
  int cases = 0;
  for (int k = 0; k < 4000; ++k) {
    // The low words of a and b add up to within a few units of 2^word_bits - (2^256 - p), or
    // the whole sum lies within a few units of p; both operands stay canonical.
    mpz_class a = below(p);
    const mpz_class high_a = a - a % low_word;
    const mpz_class target_low = low_word - complement + static_cast<long>(random() % 9) - 4;
    const mpz_class low_a = below(target_low);
    a = high_a + low_a;
    const mpz_class high_b = below(p);
    const mpz_class b = (k % 2 == 0) ? mpz_class(high_b - high_b % low_word + (target_low - low_a))
                                     : mpz_class(p - a + static_cast<long>(random() % 9) - 4);
    if (a >= p || b < 0 || b >= p) continue;
    ++cases;
    auto sum = F::to_words(reg_of<F>(a));
    F::add_words(sum, F::to_words(reg_of<F>(b)));
    const typename F::reg expected = reg_of<F>((a + b) % p);
    ASSERT_EQ(F::from_words(sum), expected) << "a = " << a.get_str() << ", b = " << b.get_str();
  }
  EXPECT_GT(cases, 1000);
}

}  // namespace
