// The packed sum of a product: a second representation of a field element, held only in local
// variables while a product adds up its table entries, with an addition and reduction of its own.
//
// Layout: index 0 is the top limb as it stands; below it, the other limbs packed
// limbs_per_word = 62 / limb_bits to a word, most significant word first. The 30-bit layout
// holds its 9 limbs as the top limb and four words of two limbs (60 bits), the 62-bit layout one
// limb a word. Packing shortens the carry chain of the additions, on which every product waits,
// and changes no limb: to_words and from_words are inverse on canonical values.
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
#include <cstdint>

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

  // The reduction of an unreduced sum r below 2p when adding 2^256 - p to it carries out of
  // the least significant word: the carry runs through every word. Rare, and kept out of line
  // so that the common path keeps its sum in registers.
  [[gnu::noinline]] static constexpr words reduce_with_full_carry(words r) {
    words v = r;
    limb_t carry = p_complement;
    for (int k = word_count - 1; k >= 1; --k) {
      const limb_t t = v[k] + carry;
      carry = t >> word_bits;
      v[k] = t & word_mask;
    }
    v[0] += carry;
    if ((v[0] >> top_bits) == 0) return r;
    v[0] -= limb_t{1} << top_bits;
    return v;
  }

  // r := (r + x) mod p on canonical operands. The sum r + x is below 2p; it is at least p
  // exactly when adding 2^256 - p to it reaches 2^256. Unless that addition carries out of the
  // least significant word, it reaches 2^256 exactly when the top limb has bit top_bits set, and
  // the reduction is branch-free. The carry out happens for a low word of at least
  // 2^word_bits - (2^256 - p): for uniformly random sums about once in 2^28 in the 30-bit
  // layout and once in 2^30 in the 62-bit layout, and then a full carry chain decides.
  static constexpr void add_words(words& r, const words& x) {
    F::count_value_addition();
    limb_t carry = 0;
    for (int k = word_count - 1; k >= 1; --k) {
      const limb_t t = r[k] + x[k] + carry;  // below 2^(word_bits + 1) <= 2^63
      carry = t >> word_bits;
      r[k] = t & word_mask;
    }
    r[0] += x[0] + carry;
    constexpr int low = word_count - 1;
    if (((r[low] + p_complement) >> word_bits) != 0) [[unlikely]] {
      r = reduce_with_full_carry(r);
      return;
    }
    // Both candidates of the low word are ready before the top limb is; the choice is one
    // conditional move.
    const limb_t reduced_low = r[low] + p_complement;
    const bool at_least_p = (r[0] >> top_bits) != 0;
    r[low] = at_least_p ? reduced_low : r[low];
    r[0] &= (limb_t{1} << top_bits) - 1;
  }

  // sum + row[set_bits[0]] + ... + row[set_bits[count - 1]] mod p, in that order. A function of
  // its own, so that the sum stays in registers for the whole inner loop.
  [[gnu::noinline]] static words add_row(words sum, const intp* row, const std::uint16_t* set_bits,
                                         int count) {
    for (int k = 0; k < count; ++k)
      add_words(sum, to_words(row[set_bits[k]]));
    return sum;
  }

  // d := d + the sum of pow2_table[i + j] mod p over every i with outer_bit(i), ascending, and
  // every j of set_bits[0 ... count - 1], in that order; d canonical before and after.
  template <class OuterBit>
  static void add_products(reg& d, OuterBit outer_bit, const std::uint16_t* set_bits, int count) {
    words sum = to_words(d);
    for (int i = 0; i < 256; ++i) {
      if (outer_bit(i)) sum = add_row(sum, &F::pow2_table[i], set_bits, count);
    }
    d = from_words(sum);
  }
};

}  // namespace limb
