// The additive limb arithmetic of both layouts: the constants, the comparison with p, the one
// subtraction of p, the modular additions, negation and the copies, on the boundary values, on
// limbs far outside their ranges, and on random canonical operands against GMP.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/oracle/hand_values.hpp"
#include "tests/oracle/limb_values.hpp"
#include "tests/support/layouts.hpp"

namespace {

using namespace oracle;

// F is one limb layout, and every test below runs once for each. The base class depends on F, so
// the tests reach its members through TestFixture and this.
template <class F>
class FieldTest : public ::testing::Test {
 protected:
  using hand = hand_values<F>;
  static limbs<F> of(const mpz_class& v) { return limbs_of<F>(v); }
};
LAYOUT_TYPED_TEST_SUITE(FieldTest);

TYPED_TEST(FieldTest, ConstantsAndRegistersHoldTheirValues) {
  using F = TypeParam;
  using hand = typename TestFixture::hand;
  // The hand-written limbs are p and p - 2.
  EXPECT_EQ(hex(value_of<F>(hand::p)), hex(prime()));
  EXPECT_EQ(hex(value_of<F>(hand::p_minus_2)), hex(prime() - 2));
  // Together with the two checks above, this ties both directions of the conversion, value_of and
  // limbs_of, to limbs written by hand. The other tests build their expected values on them.
  EXPECT_EQ(this->of(prime()), hand::p);

  EXPECT_EQ(F::zero, limbs<F>{});
  EXPECT_EQ(F::one, this->of(1));
  EXPECT_EQ(F::two, this->of(2));
  EXPECT_EQ(F::p, hand::p);
  EXPECT_EQ(F::p_reg, hand::p);
  EXPECT_EQ(F::p_minus_2, hand::p_minus_2);
  // No test of this program touches the global registers: they are as start-up left them.
  for (const auto* r :
       {&F::reg0, &F::reg1, &F::reg2, &F::reg3, &F::reg4, &F::reg5, &F::reg6, &F::reg7}) {
    EXPECT_EQ(*r, limbs<F>{});
  }
}

// Both additions on the same rows: the register is the accumulator b, the addend a.
template <class F>
void expect_sums(const std::vector<addition_row<F>>& rows) {
  // Each row goes through both forms of the addition, which must give the same limbs. The
  // comparison is limb by limb, so a sum of the right value in other limbs fails.
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "a " << ::testing::PrintToString(row.a) << " b "
                                      << ::testing::PrintToString(row.b));
    typename F::reg a = row.a, b = row.b;
    F::add_reg_reg_intp(a, b);
    EXPECT_EQ(b, row.sum);
    // Only b may change; the addend register must come out as it went in.
    EXPECT_EQ(a, row.a);

    typename F::reg r = row.b;
    F::add_reg_intp(r, row.a);
    EXPECT_EQ(r, row.sum);
  }
}

TYPED_TEST(FieldTest, AdditionAtTheBoundaries) {
  using F = TypeParam;
  using hand = typename TestFixture::hand;
  const auto of = [](const mpz_class& v) { return limbs_of<F>(v); };
  const mpz_class& p = prime();
  const mpz_class two_255 = mpz_class(1) << 255;
  // The sums are reduced by one subtraction of p at most, not taken modulo p. For p - 1 and p - 2
  // the sum 2p - 3 becomes p - 3, while p + p stops at p.
  expect_sums<F>({
      {of(p - 1), of(1), {}},                             // the sum is p, reduced once
      {of(p - 1), of(p - 1), hand::p_minus_2},            //
      {of(two_255), of(two_255), hand::two_32_plus_977},  // 2^256, reduced once
      {hand::p, hand::p, hand::p},                        // 2p is reduced once only
      {of(p - 1), of(p - 2), of(p - 3)},                  //
      {{}, {}, {}},                                       //
  });
}

TYPED_TEST(FieldTest, LimbsOutsideTheirRangesGoThroughTheSameSteps) {
  // These operands are rows of limbs rather than numbers, because limbs_of gives a number only one
  // form. The expected sums are therefore fixed limb by limb too.
  expect_sums<TypeParam>(TestFixture::hand::out_of_range());
}

TYPED_TEST(FieldTest, LtRegPComparesLimbsSignedMostSignificantFirst) {
  using F = TypeParam;
  using hand = typename TestFixture::hand;
  constexpr int n = F::limb_count;
  // Gives p with one limb replaced, so that the comparison is decided at that limb: all limbs
  // before it are equal to p's.
  const auto p_with = [](int i, limb_t v) {
    limbs<F> x = hand::p;
    x[i] = v;
    return x;
  };
  // Limb 0 is the most significant. The first two values share a top limb above p's, with the
  // lower limbs all zero or all full, so the answer must not depend on what follows the top.
  limbs<F> top_above{}, top_above_full{}, negative_top{};
  top_above[0] = top_above_full[0] = hand::top_above_p;
  for (int i = 1; i < n; ++i)
    top_above_full[i] = negative_top[i] = F::mask;
  // The lower limbs are full here, yet the negative top limb alone must make the value count as
  // below p.
  negative_top[0] = -1;
  const struct {
    limbs<F> r;
    bool below;
  } rows[] = {
      {hand::p, false},
      {this->of(prime() - 1), true},
      {{}, true},
      {p_with(n - 1, hand::p[n - 1] + 1), false},
      {top_above, false},
      {top_above_full, false},
      {p_with(1, -1), true},  // signed: -1 is below M
      {negative_top, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(F::lt_reg_p(row.r), row.below) << ::testing::PrintToString(row.r);
  }
}

TYPED_TEST(FieldTest, EnsureRegModpSubtractsPAtMostOnce) {
  using F = TypeParam;
  using hand = typename TestFixture::hand;
  const mpz_class& p = prime();
  // 2p - 1 is the largest value that one subtraction brings below p. Its top limb is pinned by
  // hand, so that the row below is known to start from an unreduced register.
  ASSERT_EQ(this->of(2 * p - 1)[0], hand::unreduced_top);
  // 2p - 1 becomes p - 1, but 2p becomes p and not 0, since there is no second subtraction. p
  // itself becomes 0.
  const struct {
    limbs<F> r, reduced;
  } rows[] = {
      {hand::p, {}},
      {this->of(p - 1), this->of(p - 1)},
      {this->of(2 * p - 1), this->of(p - 1)},
      {this->of(2 * p), hand::p},
      {{}, {}},
  };
  for (const auto& row : rows) {
    typename F::reg r = row.r;
    F::ensure_reg_modp(r);
    EXPECT_EQ(r, row.reduced) << ::testing::PrintToString(row.r);
  }
}

TYPED_TEST(FieldTest, SubRegPSubtractsPAndDropsTheLastBorrow) {
  using F = TypeParam;
  typename F::reg r = F::p;
  F::sub_reg_p(r);
  EXPECT_EQ(r, limbs<F>{});

  // Below p the borrow out of the top limb is lost: 1 - p + 2^(limb_bits * limb_count).
  r = F::one;
  // sub_reg_p makes no comparison of its own. The result is the true difference only for a
  // register of at least p; from 1 it wraps round the full width of the limbs.
  F::sub_reg_p(r);
  EXPECT_EQ(r, this->of(1 - prime() + (mpz_class(1) << (F::limb_bits * F::limb_count))));
}

TYPED_TEST(FieldTest, MinusRegIntpGivesPMinusR) {
  using F = TypeParam;
  using hand = typename TestFixture::hand;
  // The result is p - r without a reduction, so zero gives p rather than zero. Code that needs a
  // canonical value after a negation has to reduce it.
  const struct {
    limbs<F> r, negated;
  } rows[] = {
      {{}, hand::p},  // not reduced
      {hand::p, {}},
      {this->of(1), this->of(prime() - 1)},
      {hand::minus_in, hand::minus_out},
  };
  for (const auto& row : rows) {
    typename F::reg r = row.r;
    F::minus_reg_intp(r);
    EXPECT_EQ(r, row.negated) << ::testing::PrintToString(row.r);
  }
  // Checks the hand-written pair against plain integer arithmetic, so that a slip in the table
  // cannot pass as the expected result.
  EXPECT_EQ(hex(value_of<F>(hand::minus_out)), hex(prime() - value_of<F>(hand::minus_in)));
}

TYPED_TEST(FieldTest, IntpIRGivesTheLastLimbForEveryIndexOutsideTheOthers) {
  using F = TypeParam;
  constexpr int n = F::limb_count;
  limbs<F> x{};
  for (int i = 0; i < n; ++i)
    x[i] = 100 + i;
  // Each limb holds its own index plus 100, so a wrong answer shows which limb was read.
  for (int i = 0; i < n - 1; ++i)
    EXPECT_EQ(F::intp_i_r(x, i), 100 + i) << i;
  // Index n - 1 is the last limb itself; past the end, below zero and at both ends of int, the
  // same limb must come back instead of a read outside the array.
  for (const int i : {n - 1, n, n + 1, -1, INT_MAX, INT_MIN}) {
    EXPECT_EQ(F::intp_i_r(x, i), 100 + n - 1) << i;
  }
}

TYPED_TEST(FieldTest, ConversionsAndCopiesKeepEveryLimb) {
  using F = TypeParam;
  random_operands random(7);
  const limbs<F> wild = random.template wild<F>();
  const typename F::intp v = F::reg_to_intp(wild);
  EXPECT_EQ(v, wild);
  typename F::reg r{};
  F::set_reg_intp(r, v);
  EXPECT_EQ(r, wild);
  typename F::reg dst = F::p;
  F::copy_reg_reg_intp(r, dst);
  EXPECT_EQ(dst, wild);
  EXPECT_EQ(r, wild);
  // Source and destination are the same register here, and the copy must leave it unchanged.
  F::copy_reg_reg_intp(r, r);
  EXPECT_EQ(r, wild);
}

TYPED_TEST(FieldTest, RandomCanonicalOperandsAgreeWithGmp) {
  using F = TypeParam;
  random_operands random(2024);
  for (int k = 0; k < 3000; ++k) {
    const mpz_class a = random.canonical(), b = random.canonical();
    SCOPED_TRACE(::testing::Message() << "a 0x" << hex(a) << " b 0x" << hex(b));
    // GMP gives the expected sum fully reduced. Canonical operands add up to at most 2p - 2, so a
    // single subtraction in the limb code is enough to match it.
    const limbs<F> sum = this->of(mod_p(a + b));

    typename F::reg ra = this->of(a), rb = this->of(b);
    F::add_reg_reg_intp(ra, rb);
    EXPECT_EQ(rb, sum);
    EXPECT_EQ(ra, this->of(a));

    typename F::reg r = this->of(b);
    F::add_reg_intp(r, this->of(a));
    EXPECT_EQ(r, sum);

    r = this->of(a);
    // The register is both addend and accumulator, so the addition must not read a limb of the
    // addend after overwriting it with a limb of the sum.
    F::add_reg_reg_intp(r, r);
    EXPECT_EQ(r, this->of(mod_p(2 * a)));

    r = this->of(a);
    F::minus_reg_intp(r);
    // The expected value is not passed through mod_p, because negation leaves p for a zero
    // operand.
    EXPECT_EQ(r, this->of(prime() - a));
  }
}

}  // namespace
