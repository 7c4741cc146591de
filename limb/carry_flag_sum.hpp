// The sum of a product on x86-64: the packed words of packed_sum.hpp added with the processor's
// carry flag, one add/adc chain an addition, in two sums that take the pairs of set bits in turn
// and are joined by one modular addition at the end. Elsewhere, and in the portable build, the
// products use packed_sum's own addition on one sum.
//
// Why two sums: one addition waits for the carry out of the top word, which decides the
// reduction of the least significant word, before the next addition can start. That chain is
// about six cycles long and leaves most of the processor idle; two independent sums fill it.
//
// The chain form of a canonical packed sum w (packed_sum's words, w[0] the top limb): the four
// lower words shifted up by shift = 64 - word_bits, so that the carry out of bit 63 is the
// carry out of the word, with zeros below (the fill); the top limb in an integer of exactly
// top_bits bits (16 or 8), so that its carry out is the processor's carry too.
//
// The chain table holds, for every entry t of pow2_table, t + (2^256 - p) in chain form (below
// 2^256, since t < p), with the fill of the three middle words all ones: a word of the sum, fill
// zero, plus such a word plus the carry in gives the right word and carry out, and leaves the
// fill zero when the carry in was 1 and all ones when it was 0, which one AND clears. The least
// significant word takes no carry in, so its table word has fill zero and needs no AND.
//
// One addition r + t, r and t canonical (r + t < 2p): the chain adds t + (2^256 - p). A carry
// out of the top means r + t >= p, and the words hold r + t - p, canonical. Otherwise the words
// hold r + t + (2^256 - p), and r + t is that less 2^256 - p, which fits in the least
// significant word unless the word is below 2^256 - p. That candidate, the low word of r plus
// the low word of t itself, is made before the chain and taken by a conditional move after it.
// When it would need a borrow from the word above (it is then at least 2^64 - ((2^256 - p) <<
// shift)), the chain stops before the addition, which packed_sum's exact rule makes instead:
// about once in 2^27 additions in the 30-bit layout and once in 2^29 in the 62-bit layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "limb/packed_sum.hpp"

#if defined(__x86_64__) && !defined(FIELDCHECK_PORTABLE)
#define LIMB_CARRY_FLAG_SUM 1
#endif

namespace limb {

// How many sums a product splits its pairs of set bits between.
#ifdef LIMB_CARRY_FLAG_SUM
inline constexpr int product_sums = 2;
#else
inline constexpr int product_sums = 1;
#endif

template <class F>
struct carry_flag_sum {
  using packed = packed_sum<F>;
  using words = typename packed::words;
  using reg = typename F::reg;

  static_assert(packed::word_count == 5, "the chain is written for a top limb and four words");
  static_assert(F::top_bits == 16 || F::top_bits == 8, "the top limb is one 16- or 8-bit integer");
  static constexpr int shift = 64 - packed::word_bits;
  using top_t = std::conditional_t<F::top_bits == 16, std::uint16_t, std::uint8_t>;
  static constexpr std::uint64_t fill = (std::uint64_t{1} << shift) - 1;

  // A sum in chain form: words[0] the least significant word, words[3] the one below the top.
  struct chain {
    std::array<std::uint64_t, 4> words;
    top_t top;
    friend constexpr bool operator==(const chain&, const chain&) = default;
  };

  static constexpr chain to_chain(const words& w) {
    chain c{};
    for (int k = 0; k < 4; ++k)
      c.words[k] = static_cast<std::uint64_t>(w[4 - k]) << shift;
    c.top = static_cast<top_t>(w[0]);
    return c;
  }

  static constexpr words from_chain(const chain& c) {
    words w{};
    for (int k = 0; k < 4; ++k)
      w[4 - k] = static_cast<typename packed::limb_t>(c.words[k] >> shift);
    w[0] = c.top;
    return w;
  }

  // Canonical: fill zero in every word, the value below p (the top's bound is its type's).
  static constexpr bool canonical(const chain& c) {
    for (const std::uint64_t w : c.words)
      if ((w & fill) != 0) return false;
    return packed::canonical(from_chain(c));
  }

  // One entry of the chain table, on a cache line of its own like packed_table's. The assembly
  // below reads its fields at the byte offsets checked after it.
  struct alignas(64) chain_entry {
    std::array<std::uint64_t, 4> words;  // t + (2^256 - p) in chain form, middle fills all ones
    std::uint64_t top;                   // its top limb, read as a top_bits-bit integer
    std::uint64_t low_of_t;              // the least significant word of t itself, shifted
    std::uint64_t borrow_bound;          // 2^64 - ((2^256 - p) << shift), the same in every entry
  };
  static_assert(offsetof(chain_entry, words) == 0 && offsetof(chain_entry, top) == 32 &&
                offsetof(chain_entry, low_of_t) == 40 && offsetof(chain_entry, borrow_bound) == 48);
  static_assert(sizeof(chain_entry) == sizeof(typename packed::packed_entry),
                "the products' offsets serve both tables");

  static constexpr chain_entry make_entry(const words& t) {
    words biased = t;
    typename packed::limb_t carry = packed::p_complement;
    for (int k = 4; k >= 1; --k) {
      biased[k] += carry;
      carry = biased[k] >> packed::word_bits;
      biased[k] &= packed::word_mask;
    }
    biased[0] += carry;  // t + (2^256 - p) < 2^256: the top limb stays within top_bits
    const chain c = to_chain(biased);
    chain_entry e{};
    e.words = c.words;
    for (int k = 1; k < 4; ++k)
      e.words[k] |= fill;
    e.top = c.top;
    e.low_of_t = to_chain(t).words[0];
    e.borrow_bound = ~(static_cast<std::uint64_t>(packed::p_complement) << shift) + 1;
    return e;
  }

  static constexpr std::array<chain_entry, 511> chain_table = [] {
    std::array<chain_entry, 511> table{};
    for (std::size_t k = 0; k < table.size(); ++k)
      table[k] = make_entry(packed::to_words(F::pow2_table[k]));
    return table;
  }();

  // The end of a list of entry offsets: no entry lies there.
  static constexpr std::uint16_t end_of_offsets = 0xFFFF;
  static_assert(packed::entry_offset(255) < end_of_offsets);

#ifdef LIMB_CARRY_FLAG_SUM
  // Adds the entries of row at offsets cur[0], cur[1], ... to first and second in turn, first
  // taking cur[0], and stops at end_of_offsets or before an addition whose least significant
  // word would need a borrow; returns where it stopped. Every addition it makes is one modular
  // addition of a canonical entry to a canonical sum, exactly as packed_sum::add_words.
  //
  // The sums live in 10 registers for the whole row; with the row, the cursor, the offset and
  // the candidate low word that is every general register but the stack and frame pointers.
  [[gnu::noinline]] static const std::uint16_t* add_in_turn(chain& first, chain& second,
                                                            const chain_entry* row,
                                                            const std::uint16_t* cur) {
    std::uint64_t a0 = first.words[0], a1 = first.words[1], a2 = first.words[2],
                  a3 = first.words[3];
    std::uint64_t b0 = second.words[0], b1 = second.words[1], b2 = second.words[2],
                  b3 = second.words[3];
    top_t at = first.top, bt = second.top;
    std::uint64_t offset, candidate;
    // One addition to the sum S, for the entry at offset; leaves to EXIT before it changes S
    // when the candidate low word would need a borrow.
    // clang-format off
#define LIMB_CHAIN_ADDITION(S, EXIT)            \
    "mov %[" S "0], %[u]\n\t"                   \
    "add 40(%[row],%[x]), %[u]\n\t"             \
    "cmp 48(%[row],%[x]), %[u]\n\t"             \
    "jae " EXIT "\n\t"                          \
    "add (%[row],%[x]), %[" S "0]\n\t"          \
    "adc 8(%[row],%[x]), %[" S "1]\n\t"         \
    "adc 16(%[row],%[x]), %[" S "2]\n\t"        \
    "adc 24(%[row],%[x]), %[" S "3]\n\t"        \
    "adc 32(%[row],%[x]), %[" S "t]\n\t"        \
    "cmovnc %[u], %[" S "0]\n\t"                \
    "and %[clear], %[" S "1]\n\t"               \
    "and %[clear], %[" S "2]\n\t"               \
    "and %[clear], %[" S "3]\n\t"
    asm("movzwl (%[cur]), %k[x]\n\t"
        "cmpl %[end], %k[x]\n\t"
        "je 3f\n"
        "1:\n\t"
        LIMB_CHAIN_ADDITION("a", "3f")
        "movzwl 2(%[cur]), %k[x]\n\t"
        "cmpl %[end], %k[x]\n\t"
        "je 2f\n\t"
        LIMB_CHAIN_ADDITION("b", "2f")
        "add $4, %[cur]\n\t"
        "movzwl (%[cur]), %k[x]\n\t"
        "cmpl %[end], %k[x]\n\t"
        "jne 1b\n\t"
        "jmp 3f\n"
        "2:\n\t"
        "add $2, %[cur]\n"
        "3:"
        : [a0] "+r"(a0), [a1] "+r"(a1), [a2] "+r"(a2), [a3] "+r"(a3), [at] "+r"(at),
          [b0] "+r"(b0), [b1] "+r"(b1), [b2] "+r"(b2), [b3] "+r"(b3), [bt] "+r"(bt),
          [cur] "+r"(cur), [x] "=&r"(offset), [u] "=&r"(candidate)
        : [row] "r"(row), [end] "i"(int{end_of_offsets}),
          [clear] "i"(-static_cast<std::int64_t>(fill) - 1)
        : "cc", "memory");
    // clang-format on
#undef LIMB_CHAIN_ADDITION
    first.words = {a0, a1, a2, a3};
    first.top = at;
    second.words = {b0, b1, b2, b3};
    second.top = bt;
    return cur;
  }

  // sums[turn] += entry row + offsets[0], sums[turn ^ 1] += the next, and so on in turn to
  // end_of_offsets; returns whose turn is next. The additions the chain leaves are made by
  // packed_sum's exact rule on the same sum, in the same place of the order.
  static int add_row(std::array<chain, 2>& sums, int turn, int row, const std::uint16_t* offsets) {
    const std::uint16_t* cur = offsets;
    for (;;) {
      const std::uint16_t* stop = add_in_turn(sums[turn], sums[turn ^ 1], &chain_table[row], cur);
      F::count_value_additions(static_cast<std::uint64_t>(stop - cur));
      turn ^= static_cast<int>((stop - cur) & 1);
      if (*stop == end_of_offsets) break;
      add_exactly(sums[turn], row + *stop / static_cast<int>(sizeof(chain_entry)));
      turn ^= 1;
      cur = stop + 1;
    }
    if constexpr (verify_build) {
      verify(canonical(sums[0]) && canonical(sums[1]), "a sum of a product is canonical");
    }
    return turn;
  }

  // s := s + pow2_table[k] mod p by packed_sum's rule.
  static void add_exactly(chain& s, int k) {
    words w = from_chain(s);
    packed::add_words(w, packed::to_words(F::pow2_table[static_cast<std::size_t>(k)]));
    s = to_chain(w);
  }

  // d := d + the sum of pow2_table[i + j] mod p over every i with outer_bit(i), ascending, and
  // every j whose entry_offset is in offsets[0 ... count - 1] (offsets[count] is
  // end_of_offsets), in that order, the pairs taken in turn by two sums that one last modular
  // addition joins: A * B + 1 modular additions for A * B >= 2 pairs, A * B for fewer (the
  // second sum then holds nothing). d canonical before and after.
  template <class OuterBit>
  static void add_products(reg& d, OuterBit outer_bit, const std::uint16_t* offsets, int count) {
    std::array<chain, 2> sums = {to_chain(packed::to_words(d)),
                                 to_chain(packed::to_words(F::zero))};
    // The rows listed first without a branch, as the products list the inner bits, since a
    // branch on random bits would be mispredicted about every other row.
    std::array<std::uint8_t, 256> rows;
    int row_count = 0;
    for (int i = 0; i < 256; ++i) {
      rows[static_cast<std::size_t>(row_count)] = static_cast<std::uint8_t>(i);
      row_count += outer_bit(i) ? 1 : 0;
    }
    int turn = 0;
    for (int r = 0; r < row_count; ++r)
      turn = add_row(sums, turn, rows[static_cast<std::size_t>(r)], offsets);
    words sum = from_chain(sums[0]);
    if (row_count * count >= 2) packed::add_words(sum, from_chain(sums[1]));
    d = packed::from_words(sum);
  }
#endif
};

}  // namespace limb
