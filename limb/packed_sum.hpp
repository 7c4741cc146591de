// The packed sum of a product: a second representation of a field element, held only in local
// variables while a product adds up its table entries, with an addition and reduction of its own.
//
// Layout: index 0 is the top limb as it stands; below it, the other limbs packed
// limbs_per_word = 62 / limb_bits to a word, most significant word first. The 30-bit layout
// holds its 9 limbs as the top limb and four words of two limbs (60 bits), the 62-bit layout one
// limb a word. Packing shortens the carry chain of the additions, on which every product waits,
// and changes no limb: to_words and from_words are inverse on canonical values. The products add
// their table entries to these words in the chain form of carry_flag_sum.hpp, and join their
// sums with add_words, the exact rule of a packed addition.
//
// Invariants, between two additions:
//   - the sum is canonical: every word below 2^word_bits, the top limb below 2^top_bits, the
//     value below p;
//   - every addend is canonical (the products add only entries of pow2_table).
// Within an addition the sum of two canonical values lies below 2p, its words below
// 2^(word_bits + 1) <= 2^63 before the carry is taken out and its top limb below
// 2^(top_bits + 1), so no step overflows a 64-bit signed word.
//
// What this keeps equal to add_reg_intp: each add_words is one modular addition of a canonical
// value to a canonical sum, counted as one, made in the same order, and its result is the
// canonical form of the same sum modulo p. A canonical form is unique, so unpacked it is limb for
// limb what add_reg_intp would have left, although the carries and the reduction are made on
// words instead of limbs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "limb/verify.hpp"

namespace limb {

template <class F>
struct packed_sum {
  using limb_t = typename F::reg::value_type;
  using reg = typename F::reg;
  using intp = typename F::intp;

  static constexpr int limbs_per_word = 62 / F::limb_bits;
  static_assert((F::limb_count - 1) % limbs_per_word == 0);
  static constexpr int word_count = 1 + (F::limb_count - 1) / limbs_per_word;
  static constexpr int word_bits = limbs_per_word * F::limb_bits;
  static constexpr limb_t word_mask = (limb_t{1} << word_bits) - 1;
  static constexpr int top_bits = F::top_bits;
  using words =
      std::array<limb_t, word_count>;  // index 0 the top limb, then most significant first

  static constexpr words to_words(const std::array<limb_t, F::limb_count>& x) {
    words w{};
    w[0] = x[0];
    for (int k = 1; k < word_count; ++k) {
      for (int m = 0; m < limbs_per_word; ++m) {
        w[k] = (w[k] << F::limb_bits) | x[1 + (k - 1) * limbs_per_word + m];
      }
    }
    return w;
  }

  static constexpr reg from_words(const words& w) {
    reg r{};
    r[0] = w[0];
    for (int k = 1; k < word_count; ++k) {
      for (int m = limbs_per_word - 1; m >= 0; --m) {
        r[1 + (k - 1) * limbs_per_word + m] =
            (w[k] >> (F::limb_bits * (limbs_per_word - 1 - m))) & F::mask;
      }
    }
    return r;
  }

  // 2^256 - p, which fits in the least significant word.
  static constexpr limb_t p_complement = (limb_t{1} << 32) + 977;
  static constexpr limb_t top_mask = (limb_t{1} << top_bits) - 1;
  static_assert(
      [] {
        // p + p_complement, carried through the words of p, is 2^256: bit top_bits of the top.
        words w = to_words(F::p);
        limb_t carry = p_complement;
        for (int k = word_count - 1; k >= 1; --k) {
          w[k] += carry;
          carry = w[k] >> word_bits;
          w[k] &= word_mask;
        }
        w[0] += carry;
        return w == words{limb_t{1} << top_bits};
      }(),
      "p_complement is 2^256 - p");

  // Canonical: every word below 2^word_bits, the top limb below 2^top_bits, the value below p.
  static constexpr bool canonical(const words& w) {
    if (w[0] < 0 || w[0] > top_mask) return false;
    for (int k = 1; k < word_count; ++k)
      if (w[k] < 0 || w[k] > word_mask) return false;
    return w < to_words(F::p);  // words most significant first: their order is the values'
  }

  // The canonical form of a sum of two canonical values given as its word sums (sum[0] the sum
  // of the top limbs, sum[k] that of words k, each below 2^(word_bits + 1)): the carry taken
  // through every word in turn, and the reduction decided by a second full carry chain. The
  // exact rule, for the rare sums that the short path of add_words leaves to it.
  static constexpr words carry_exactly(words sum) {
    limb_t carry = 0;
    for (int k = word_count - 1; k >= 1; --k) {
      const limb_t t = sum[k] + carry;
      carry = t >> word_bits;
      sum[k] = t & word_mask;
    }
    sum[0] += carry;
    // The sum is at least p exactly when adding 2^256 - p to it reaches 2^256.
    words v = sum;
    carry = p_complement;
    for (int k = word_count - 1; k >= 1; --k) {
      const limb_t t = v[k] + carry;
      carry = t >> word_bits;
      v[k] = t & word_mask;
    }
    v[0] += carry;
    if ((v[0] >> top_bits) == 0) return sum;
    v[0] -= limb_t{1} << top_bits;
    return v;
  }

  // r := (r + x) mod p on canonical operands. The sum r + x is below 2p.
  //
  // Carries: every word takes its carry-in from the sum of the word below alone (that sum's bit
  // word_bits), not from that word's result. The two differ only when a word's own sum is
  // 2^word_bits - 1 and a carry comes in, so that the word reaches 2^word_bits after its carry-in;
  // then the short path leaves the addition to carry_exactly. Otherwise the carries are exact
  // and no word waits for the carry of the word below it.
  //
  // Reduction: the sum is at least p exactly when adding 2^256 - p to it reaches 2^256. Unless
  // that addition carries out of the least significant word, it reaches 2^256 exactly when the
  // top limb has bit top_bits set, and the reduction is branch-free. The carry out happens for a
  // low word of at least 2^word_bits - (2^256 - p), and is left to carry_exactly too.
  //
  // For uniformly random sums the short path is left about once in 2^28 additions in the 30-bit
  // layout and once in 2^30 in the 62-bit layout, nearly always for the reduction.
  static constexpr void add_words(words& r, const words& x) {
    F::count_value_addition();
    if constexpr (verify_build) {
      verify(canonical(r) && canonical(x), "the operands of a packed addition are canonical");
    }
    constexpr int low = word_count - 1;
    words sum{};  // each below 2^(word_bits + 1) <= 2^63
    for (int k = 0; k <= low; ++k)
      sum[k] = r[k] + x[k];
    words carried{};               // the words after their carry-in
    limb_t leaves_short_path = 0;  // a bit above word_mask is set when some word does
    for (int k = 1; k < low; ++k) {
      carried[k] = (sum[k] & word_mask) + (sum[k + 1] >> word_bits);
      leaves_short_path |= carried[k];
    }
    carried[low] = sum[low] & word_mask;
    const limb_t reduced_low = carried[low] + p_complement;
    leaves_short_path |= reduced_low;
    if ((leaves_short_path & ~word_mask) != 0) [[unlikely]] {
      const words exact = carry_exactly(sum);
      for (int k = 0; k <= low; ++k)
        r[k] = exact[k];
      if constexpr (verify_build) verify(canonical(r), "a packed sum is canonical");
      return;
    }
    const limb_t top = sum[0] + (sum[1] >> word_bits);  // below 2^(top_bits + 1)
    // Both candidates of the low word are ready before the top limb is; the choice is one
    // conditional move.
    const bool at_least_p = (top >> top_bits) != 0;
    r[0] = top & top_mask;
    for (int k = 1; k < low; ++k)
      r[k] = carried[k];
    r[low] = at_least_p ? reduced_low : carried[low];
    if constexpr (verify_build) verify(canonical(r), "a packed sum is canonical");
  }
};

}  // namespace limb
