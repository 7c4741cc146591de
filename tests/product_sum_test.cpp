// The additions inside a product keep the sum in packed words with their own carries and
// reduction. Random products almost never reach their rare branches (a low word that overflows
// when 2^256 - p is added, a word that reaches 2^word_bits only through the carry from the word
// below), so these sums are made to, and checked against GMP. The same for the rows of the
// products' sums in every form (the portable one with one to three sums, and on x86-64 the
// assembly), whose rare branch is a least significant word that borrows from the words above.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/oracle/limb_values.hpp"
#include "tests/support/layouts.hpp"
#include "tests/support/sum_forms.hpp"

namespace {

using namespace oracle;

template <class F>
class ProductSumTest : public ::testing::Test {};

LAYOUT_TYPED_TEST_SUITE(ProductSumTest);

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

// The chain table holds t + (2^256 - p) for every entry t of pow2_table, t's own low word and
// the bound of that low word beyond which 2^256 - p added to it carries.
TYPED_TEST(ProductSumTest, ChainTableHoldsThePowersOfTwoPlusTheComplementOfP) {
  using F = TypeParam;
  using chains = limb::carry_flag_sum<F>;
  using packed = limb::packed_sum<F>;
  const mpz_class complement = (mpz_class(1) << 256) - prime();
  const int shift = 64 - packed::word_bits;
  const auto word = [](const mpz_class& v, int lowest, int width) {
    return mpz_class((v >> lowest) & ((mpz_class(1) << width) - 1)).get_ui();
  };
  const mpz_class bound = (mpz_class(1) << 64) - (complement << shift);
  for (int k = 0; k < 511; ++k) {
    const auto& e = chains::chain_table[static_cast<std::size_t>(k)];
    const mpz_class t = mod_p(mpz_class(1) << k);
    const mpz_class biased = t + complement;
    for (int w = 0; w < 4; ++w) {
      const std::uint64_t fill = w == 0 ? 0 : (std::uint64_t{1} << shift) - 1;
      ASSERT_EQ(e.words[w],
                (word(biased, w * packed::word_bits, packed::word_bits) << shift) | fill)
          << "k = " << k << ", word " << w;
    }
    ASSERT_EQ(e.top, word(biased, 4 * packed::word_bits, F::top_bits)) << "k = " << k;
    ASSERT_EQ(e.low_of_t, word(t, 0, packed::word_bits) << shift) << "k = " << k;
    ASSERT_EQ(e.borrow_bound, bound.get_ui()) << "k = " << k;
  }
}

// Every form of the rows of the products' sums against GMP.
template <class F>
void expect_rows_agree(const std::vector<mpz_class>& starts, int row, const std::vector<int>& js) {
  using forms = testing_support::sum_forms<F>;
  for (const typename forms::form& f : forms::all()) {
    EXPECT_TRUE(forms::agrees_with_gmp(f, starts, row, js))
        << f.name << " from " << hex(starts[0]) << ", " << hex(starts[1]) << ", " << hex(starts[2])
        << ", row " << row << ", " << js.size() << " entries";
  }
}

// Random canonical sums and entries, rows of every length up to 40: nearly every addition
// takes the short path.
TYPED_TEST(ProductSumTest, RowsAgreeWithGmp) {
  using F = TypeParam;
  random_operands random(17);
  for (int n = 0; n < 300; ++n) {
    const int row = static_cast<int>(random.below(256).get_ui());
    std::vector<int> js(static_cast<std::size_t>(n % 41));
    for (int& j : js)
      j = static_cast<int>(random.below(256).get_ui());
    expect_rows_agree<F>({random.canonical(), random.canonical(), random.canonical()}, row, js);
  }
}

// Every form of the products' sums over several rows against GMP.
template <class F>
void expect_stream_agrees(const std::vector<mpz_class>& starts,
                          const std::vector<std::uint8_t>& rows, const std::vector<int>& js) {
  using forms = testing_support::sum_forms<F>;
  for (const typename forms::form& f : forms::all()) {
    EXPECT_TRUE(forms::agrees_with_gmp(f, starts, rows, js))
        << f.name << " from " << hex(starts[0]) << ", " << hex(starts[1]) << ", " << hex(starts[2])
        << ", " << rows.size() << " rows of " << js.size() << " entries";
  }
}

// A sum r whose addition of t = 2^k mod p makes a least significant word (of r + t + 2^256 - p)
// a small distance from 2^256 - p, with r + t below p (low) or near p (not low), and whether
// that addition borrows from the words above the low word; a random sum where the aim would
// leave r at or above p.
struct aimed_start {
  mpz_class start;
  bool borrows;
};
template <class F>
aimed_start aim_first_addition(random_operands& random, int k, bool low) {
  const mpz_class& p = prime();
  const mpz_class complement = (mpz_class(1) << 256) - p;
  const mpz_class low_word = mpz_class(1) << limb::packed_sum<F>::word_bits;
  const mpz_class t = mod_p(mpz_class(1) << k);
  const mpz_class target = complement + random.below(9) - 6;
  const mpz_class high =
      low ? mpz_class(random.below(p - t)) : mpz_class(p - 1 - random.below(t + 1));
  const mpz_class low_bits = ((target - t - complement) % low_word + low_word) % low_word;
  mpz_class a = high - high % low_word + low_bits;
  if (a >= p) a = random.canonical();
  return {a, target < complement && a + t < p};
}

// Sums whose least significant word, with t + (2^256 - p) added, lands just below or at
// 2^256 - p: below it, a sum under p needs a borrow from the word above, which the step takes
// within its rare branch. The first entry of each sum is aimed so, in turn; half the sums reach
// p (no borrow is needed), half stay below. Every form sees the aimed entries first.
TYPED_TEST(ProductSumTest, RowsWhereTheLowWordBorrowsAgreeWithGmp) {
  using F = TypeParam;
  random_operands random(19);
  int borrows = 0;
  for (int n = 0; n < 2000; ++n) {
    const int row = static_cast<int>(random.below(256).get_ui());
    std::vector<int> js;
    for (int k = 0; k < 5; ++k)
      js.push_back(static_cast<int>(random.below(256).get_ui()));
    std::vector<mpz_class> starts;
    for (int m = 0; m < 3; ++m) {
      const aimed_start aimed =
          aim_first_addition<F>(random, row + js[static_cast<std::size_t>(m)], (n + m) % 2 == 0);
      borrows += aimed.borrows ? 1 : 0;
      starts.push_back(aimed.start);
    }
    expect_rows_agree<F>(starts, row, js);
  }
  EXPECT_GT(borrows, 1500);
}

// Streams of one to six rows of up to seven entries, the turn of the sums going on from row to
// row: a row that ends after every position of the turn, and streams of no pair to a few pairs
// (the end of the stream reached before the entries made ahead of it). Random sums and entries,
// and sums whose first addition is aimed to borrow, as in the test above.
TYPED_TEST(ProductSumTest, StreamsOfRowsAgreeWithGmp) {
  using F = TypeParam;
  random_operands random(29);
  for (int n = 0; n < 600; ++n) {
    std::vector<std::uint8_t> rows(1 + static_cast<std::size_t>(n % 6));
    for (std::uint8_t& row : rows)
      row = static_cast<std::uint8_t>(random.below(256).get_ui());
    std::vector<int> js(static_cast<std::size_t>(n / 6 % 8));
    for (int& j : js)
      j = static_cast<int>(random.below(256).get_ui());
    std::vector<mpz_class> starts = {random.canonical(), random.canonical(), random.canonical()};
    const std::size_t pairs = rows.size() * js.size();
    if (n % 2 == 1) {
      // The first addition to sum m is pair m.
      for (std::size_t m = 0; m < 3 && m < pairs; ++m) {
        const int k = rows[m / js.size()] + js[m % js.size()];
        starts[m] = aim_first_addition<F>(random, k, true).start;
      }
    }
    expect_stream_agrees<F>(starts, rows, js);
  }
}

// Sums r + t whose low word borrows and whose words above it are all ones over a run of 0 to 3
// words, so that the borrow runs through them to the word above the run, up to the top limb.
TYPED_TEST(ProductSumTest, RowsWhereTheBorrowRunsThroughWholeWordsAgreeWithGmp) {
  using F = TypeParam;
  using packed = limb::packed_sum<F>;
  const mpz_class& p = prime();
  const int word_bits = packed::word_bits;
  const mpz_class low_word = mpz_class(1) << word_bits;
  const mpz_class complement = (mpz_class(1) << 256) - p;
  random_operands random(23);
  int cases = 0;
  for (int run = 0; run <= 3; ++run) {
    for (int n = 0; n < 200; ++n) {
      // t = 2^(row + j) within the low word; r + t: a low word of at least 2^word_bits -
      // complement, then run words of all ones, then random words below p.
      const int row = static_cast<int>(random.below(16).get_ui());
      const int j = static_cast<int>(random.below(16).get_ui());
      const mpz_class t = mpz_class(1) << (row + j);
      const int above = word_bits * (1 + run);
      const mpz_class ones = ((mpz_class(1) << above) - 1) - (low_word - 1);
      const mpz_class low = low_word - complement + random.below(complement);
      const mpz_class sum = (random.below(p) >> above << above) + ones + low;
      if (sum >= p) continue;
      ++cases;
      const mpz_class r = sum - t;
      expect_rows_agree<F>({r, r, r}, row, {j, j, j, j, j, j});
    }
  }
  EXPECT_GT(cases, 700);
}

}  // namespace
