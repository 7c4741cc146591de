// The cost model of the products, in a build that counts the modular additions of a value: a
// product of factors with A and B set bits makes exactly A * B of them, a square A^2, and
// product_sums - 1 more: the pairs are dealt to product_sums sums, which that many additions
// join at the end, whatever the number of pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/oracle/limb_values.hpp"
#include "tests/support/layouts.hpp"

#ifndef LIMB_COUNT_ADDITIONS
#error "the cost model is measured by the counting build of the limb arithmetic"
#endif

namespace {

using namespace oracle;

template <class F>
class CostModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { F::start_up(); }
};
LAYOUT_TYPED_TEST_SUITE(CostModelTest);

TYPED_TEST(CostModelTest, AProductMakesOneAdditionPerPairOfSetBits) {
  using F = TypeParam;
  const auto of = [](const mpz_class& v) { return limbs_of<F>(v); };
  const auto set_bits = [](const limbs<F>& x) {
    return std::uint64_t{mpz_popcount(seen_by_products<F>(x).get_mpz_t())};
  };
  const mpz_class& p = prime();
  const limbs<F> p_minus_1 = of(p - 1);
  ASSERT_EQ(set_bits(p_minus_1), 249u);

  random_operands random(3);
  std::vector<std::pair<limbs<F>, limbs<F>>> pairs = {
      {{}, p_minus_1},
      {F::one, p_minus_1},
      {of(mpz_class(1) << 255), of(mpz_class(1) << 255)},
      {p_minus_1, p_minus_1},
      {of((mpz_class(1) << 256) - 1), of((mpz_class(1) << 256) - 1)},
  };
  for (int k = 0; k < 3; ++k)
    pairs.emplace_back(of(random.canonical()), of(random.canonical()));
  pairs.emplace_back(random.template wild<F>(), random.template wild<F>());

  // One modular addition per pair, then one for each sum joined to the first, even an empty one,
  // so that the count depends on the set bits alone.
  const auto cost = [](std::uint64_t pairs) {
    return pairs + static_cast<std::uint64_t>(limb::product_sums - 1);
  };
  const auto additions = [](auto&& product) {
    F::value_additions = 0;
    product();
    return F::value_additions;
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(::testing::Message()
                 << "a " << ::testing::PrintToString(a) << " b " << ::testing::PrintToString(b));
    const std::uint64_t expected = cost(set_bits(a) * set_bits(b));
    const typename F::reg ra = a;
    typename F::reg d{};
    EXPECT_EQ(additions([&, b = b] { F::mul_reg_intp(ra, b, d); }), expected);
    typename F::reg rb = b;
    EXPECT_EQ(additions([&] { F::mul_reg_reg_intp(ra, rb); }), expected);
    EXPECT_EQ(additions([&] { F::square_reg_intp(ra, d); }), cost(set_bits(a) * set_bits(a)));
  }

  // The figures of the cost model: (p - 1)^2 and two factors of all ones.
  typename F::reg d{};
  EXPECT_EQ(additions([&] { F::square_reg_intp(p_minus_1, d); }), cost(62001));
  const typename F::reg ones = of((mpz_class(1) << 256) - 1);
  EXPECT_EQ(additions([&] { F::mul_reg_intp(ones, ones, d); }), cost(65536));
}

}  // namespace
