// The bitwise products of both layouts: the table of powers of two, the bit access, the named
// products, doubling and tripling, random products against GMP, and the Lisp text of the 30-bit
// layout.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "tests/oracle/hand_values.hpp"
#include "tests/oracle/limb_values.hpp"
#include "tests/support/layouts.hpp"

namespace {

using namespace oracle;
using limb::narrow;
using limb::wide;

template <class F>
class ProductsTest : public ::testing::Test {
 protected:
  using hand = hand_values<F>;
  static void SetUpTestSuite() { F::start_up(); }
  static limbs<F> of(const mpz_class& v) { return limbs_of<F>(v); }

  // a * b through every product that takes two factors, in both orders, each destination
  // first filled with limbs that must leave no trace; a square too when the factors are equal.
  static void expect_product(const limbs<F>& a, const limbs<F>& b, const limbs<F>& product) {
    SCOPED_TRACE(::testing::Message()
                 << "a " << ::testing::PrintToString(a) << " b " << ::testing::PrintToString(b));
    const limbs<F> leftover = random_operands(99).wild<F>();
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      const typename F::reg rx = x;
      typename F::reg d = leftover;
      F::mul_reg_intp(rx, y, d);
      EXPECT_EQ(d, product);
      EXPECT_EQ(rx, x);

      // The second register is both factor and destination.
      typename F::reg ry = y;
      F::mul_reg_reg_intp(rx, ry);
      EXPECT_EQ(ry, product);
      EXPECT_EQ(rx, x);
    }
    if (a == b) {
      const typename F::reg ra = a;
      typename F::reg d = leftover;
      F::square_reg_intp(ra, d);
      EXPECT_EQ(d, product);
      EXPECT_EQ(ra, a);
    }
  }
};
LAYOUT_TYPED_TEST_SUITE(ProductsTest);

TYPED_TEST(ProductsTest, Pow2TableHoldsThePowersOfTwoModuloP) {
  using F = TypeParam;
  for (const auto& [k, entry] : TestFixture::hand::pow2_rows()) {
    EXPECT_EQ(F::pow2_table[k], entry) << k;
  }
  ASSERT_EQ(F::pow2_table.size(), 511u);
  for (int k = 0; k < 511; ++k) {
    EXPECT_EQ(F::pow2_table[k], this->of(mod_p(mpz_class(1) << k))) << k;
  }
}

TYPED_TEST(ProductsTest, BitAccessReadsEachLimbWithinItsWidthInTwosComplement) {
  using F = TypeParam;
  random_operands random(5);
  std::vector<limbs<F>> values = {this->of(prime()), TestFixture::hand::above_width, {}};
  values.push_back(limbs<F>{});
  values.back().fill(-1);
  for (int k = 0; k < 20; ++k)
    values.push_back(random.template wild<F>());
  for (const limbs<F>& x : values) {
    const mpz_class seen = seen_by_products<F>(x);
    const std::array<bool, 256> all = F::reg_bits(x);
    for (int k = 0; k < 256; ++k) {
      const bool bit = mpz_tstbit(seen.get_mpz_t(), k) != 0;
      EXPECT_EQ(F::reg_bit(x, k), bit) << ::testing::PrintToString(x) << " bit " << k;
      EXPECT_EQ(F::intp_bit(x, k), bit) << ::testing::PrintToString(x) << " bit " << k;
      EXPECT_EQ(all[static_cast<std::size_t>(k)], bit)
          << ::testing::PrintToString(x) << " bit " << k;
    }
  }
}

TYPED_TEST(ProductsTest, NamedProducts) {
  using F = TypeParam;
  const mpz_class& p = prime();
  const limbs<F> p_minus_1 = this->of(p - 1);
  const limbs<F> two_255 = this->of(mpz_class(1) << 255);
  limbs<F> low_limb_minus_1{}, top_limb_minus_1{};
  low_limb_minus_1[F::limb_count - 1] = -1;
  top_limb_minus_1[0] = -1;
  const struct {
    limbs<F> a, b, product;
  } rows[] = {
      {{}, p_minus_1, {}},
      {{}, {}, {}},
      {F::one, p_minus_1, p_minus_1},
      {F::one, this->of(p + 5), this->of(5)},  // reduced modulo p
      {F::p, p_minus_1, {}},
      {F::p, F::p, {}},
      {p_minus_1, p_minus_1, F::one},
      {this->of(p + 5), this->of(7), this->of(35)},
      {two_255, two_255, TestFixture::hand::pow2_rows().back().second},
      // Bits above a limb's width are invisible.
      {TestFixture::hand::above_width, p_minus_1, {}},
      {TestFixture::hand::above_width, TestFixture::hand::above_width, {}},
      // Negative limbs are read in two's complement, within the limb's width.
      {low_limb_minus_1, F::one, this->of(mpz_class(F::mask))},
      {top_limb_minus_1, F::one,
       this->of(((mpz_class(1) << F::top_bits) - 1) << weight_bits<F>(0))},
  };
  for (const auto& row : rows)
    this->expect_product(row.a, row.b, row.product);
}

TYPED_TEST(ProductsTest, RandomProductsAgreeWithGmp) {
  using F = TypeParam;
  random_operands random(31);
  // Canonical operands, the square of each as well.
  for (int k = 0; k < 8; ++k) {
    const mpz_class a = random.canonical(), b = random.canonical();
    this->expect_product(this->of(a), this->of(b), this->of(mod_p(a * b)));
    this->expect_product(this->of(a), this->of(a), this->of(mod_p(a * a)));
  }
  // Any limbs at all multiply as the bits the products read from them.
  for (int k = 0; k < 4; ++k) {
    const limbs<F> a = random.template wild<F>(), b = random.template wild<F>();
    const mpz_class product = seen_by_products<F>(a) * seen_by_products<F>(b);
    this->expect_product(a, b, this->of(mod_p(product)));
    this->expect_product(a, a, this->of(mod_p(seen_by_products<F>(a) * seen_by_products<F>(a))));
  }
}

// Operands whose partial sums keep a least significant word of all ones, or just below
// 2^word_bits - (2^256 - p), for long stretches: runs of ones, powers of two, p - 1 and
// (2^32 + 977) * 2^k, each against the others and itself.
TYPED_TEST(ProductsTest, StructuredProductsAgreeWithGmp) {
  const mpz_class& p = prime();
  const mpz_class one = 1;
  std::vector<mpz_class> values = {
      one,   one << 255, (one << 255) - 1, (one << 64) - 1, (one << 128) - 1,
      p - 1, p - 2,      (one << 256) - p};
  for (const int k : {1, 30, 62, 100, 191, 222})
    values.push_back(mod_p(((one << 32) + 977) << k));
  for (const int k : {29, 30, 31, 60, 61, 62, 63, 120, 124, 240, 248})
    values.push_back(((one << k) - 1) << (255 - k));  // a run of ones up to bit 254
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i; j < values.size(); ++j) {
      this->expect_product(this->of(values[i]), this->of(values[j]),
                           this->of(mod_p(values[i] * values[j])));
    }
  }
}

TYPED_TEST(ProductsTest, DoublingAndTripling) {
  using F = TypeParam;
  random_operands random(17);
  const auto expect = [&](const mpz_class& a) {
    SCOPED_TRACE(::testing::Message() << "a 0x" << hex(a));
    const typename F::reg ra = this->of(a);
    typename F::reg b = random.template wild<F>();
    F::mul2_reg_intp(ra, b);
    EXPECT_EQ(b, this->of(mod_p(2 * a)));
    b = random.template wild<F>();
    F::mul3_reg_intp(ra, b);
    EXPECT_EQ(b, this->of(mod_p(3 * a)));
    EXPECT_EQ(ra, this->of(a));
  };
  expect(prime() - 1);  // p - 2 and p - 3
  for (int k = 0; k < 2000; ++k)
    expect(random.canonical());
}

template <class F>
concept renders_lisp = requires(const typename F::intp& v) {
  F::intp_lisp(v);
};
static_assert(renders_lisp<narrow> && !renders_lisp<wide>);

TEST(LispTest, RendersTheLimbsLeastSignificantFirst) {
  EXPECT_EQ(narrow::intp_lisp(narrow::p),
            "(+ 1073740847 (* 1073741819 (ash 1 30)) (* 1073741823 (ash 1 60)) (* 1073741823 "
            "(ash 1 90)) (* 1073741823 (ash 1 120)) (* 1073741823 (ash 1 150)) (* 1073741823 "
            "(ash 1 180)) (* 1073741823 (ash 1 210)) (* 65535 (ash 1 240)))");
  EXPECT_EQ(narrow::intp_lisp(narrow::zero),
            "(+ 0 (* 0 (ash 1 30)) (* 0 (ash 1 60)) (* 0 (ash 1 90)) (* 0 (ash 1 120)) (* 0 "
            "(ash 1 150)) (* 0 (ash 1 180)) (* 0 (ash 1 210)) (* 0 (ash 1 240)))");
  // Limbs are printed as they stand, negative or wider than 30 bits.
  const narrow::intp wild = {
      -1, limb_t{1} << 40, 0, 0, 0, 0, 0, -4611686018427387904, 4611686018427387903};
  EXPECT_EQ(narrow::intp_lisp(wild),
            "(+ 4611686018427387903 (* -4611686018427387904 (ash 1 30)) (* 0 (ash 1 60)) (* 0 "
            "(ash 1 90)) (* 0 (ash 1 120)) (* 0 (ash 1 150)) (* 0 (ash 1 180)) (* 1099511627776 "
            "(ash 1 210)) (* -1 (ash 1 240)))");
}

}  // namespace
