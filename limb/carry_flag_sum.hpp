// The sum of a product: the packed words of packed_sum.hpp added with a carry taken from one
// word to the next as the processor takes it, in product_sums sums that take the pairs of set
// bits in turn and are joined by modular additions at the end. Every build deals the pairs and
// joins the sums alike; on x86-64 the rows of two sums are added in assembly
// (add_rows_in_assembly), elsewhere and in the portable build by the same step in C++ (add_row).
//
// Why several sums: one addition waits for the carry out of the top word, which decides the
// reduction of the least significant word, before the next addition to the same sum can start.
// That chain is about six cycles long and leaves most of the processor idle; independent sums
// fill it. Two do on the processors measured: a third sum no longer fits in the registers, and
// keeping its top limbs on the stack cost more than it gained when measured.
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
// out of the top means r + t >= p, and the words hold r + t - p, canonical. Otherwise r + t is
// the words less 2^256 - p. Its least significant word, the low word of r plus that of t, is
// made beside the chain and taken by a conditional move after it. The words above it are the
// chain's unless adding 2^256 - p to that low word carried into them, which it does when the
// low word is at least 2^word_bits - (2^256 - p) (the borrow bound): then they are one less.
// For random sums that is about once in 2^27 additions in the 30-bit layout and once in 2^29 in
// the 62-bit layout; sums of runs of ones and powers of two, which test vectors are full of,
// have low words of all ones or just below 2^word_bits - (2^256 - p) for long stretches. So the
// one less is taken within the step, by a subtraction from the word above the low word with the
// borrow carried up, on a branch of its own that needs neither another sum nor another rule.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "limb/packed_sum.hpp"

#if defined(__x86_64__) && !defined(FIELDCHECK_PORTABLE)
#define LIMB_CARRY_FLAG_ASM 1
#endif

namespace limb {

// How many sums a product deals its pairs of set bits to.
inline constexpr int product_sums = 2;

// a + b + carry, the carry out left in carry. Written out rather than with a compiler's
// add-with-carry builtin, which is not faster here in the portable form (bench/limb_bench.cpp).
constexpr std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, bool& carry) {
  const std::uint64_t partial = a + b;
  const std::uint64_t sum = partial + (carry ? 1 : 0);
  carry = partial < a || sum < partial;
  return sum;
}

template <class F>
struct carry_flag_sum {
  using packed = packed_sum<F>;
  using words = typename packed::words;
  using reg = typename F::reg;

  static_assert(packed::word_count == 5, "the chain is written for a top limb and four words");
  static constexpr int shift = 64 - packed::word_bits;
  static constexpr std::uint64_t fill = (std::uint64_t{1} << shift) - 1;
  static_assert(F::top_bits == 16 || F::top_bits == 8, "the top limb is one 16- or 8-bit integer");
  using top_t = std::conditional_t<F::top_bits == 16, std::uint16_t, std::uint8_t>;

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
    w[0] = static_cast<typename packed::limb_t>(c.top);
    return w;
  }

  // Canonical: fill zero in every word, the value below p (the top's bound is its type's).
  static constexpr bool canonical(const chain& c) {
    for (const std::uint64_t w : c.words)
      if ((w & fill) != 0) return false;
    return packed::canonical(from_chain(c));
  }

  // One entry of the chain table, on a cache line of its own, so that an addition touches one.
  struct alignas(64) chain_entry {
    std::array<std::uint64_t, 4> words;  // t + (2^256 - p) in chain form, middle fills all ones
    std::uint64_t top;                   // its top limb, read as a top_bits-bit integer
    std::uint64_t low_of_t;              // the least significant word of t itself, shifted
    std::uint64_t borrow_bound;          // the same in every entry
  };
  // The assembly reads the fields at these offsets.
  static_assert(offsetof(chain_entry, words) == 0 && offsetof(chain_entry, top) == 32 &&
                offsetof(chain_entry, low_of_t) == 40 && offsetof(chain_entry, borrow_bound) == 48);

  // 2^64 - ((2^256 - p) << shift): a low word of r + t at or above it carries when 2^256 - p is
  // added to it.
  static constexpr std::uint64_t borrow_bound =
      ~(static_cast<std::uint64_t>(packed::p_complement) << shift) + 1;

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
    e.borrow_bound = borrow_bound;
    return e;
  }

  static constexpr std::array<chain_entry, 511> chain_table = [] {
    std::array<chain_entry, 511> table{};
    for (std::size_t k = 0; k < table.size(); ++k)
      table[k] = make_entry(packed::to_words(F::pow2_table[k]));
    return table;
  }();

  // The positions of the set bits of one factor, as byte offsets into chain_table, so that an
  // addition finds its entry without scaling an index.
  static constexpr std::uint16_t entry_offset(int j) {
    return static_cast<std::uint16_t>(j * sizeof(chain_entry));
  }
  static_assert(255 * sizeof(chain_entry) <= 0xFFFF);

  // The entry offset bytes after row.
  static const chain_entry& entry(const chain_entry* row, std::uint16_t offset) {
    return *reinterpret_cast<const chain_entry*>(reinterpret_cast<const char*>(row) + offset);
  }

  // s := s + t mod p for the entry e of t: one modular addition of a canonical entry to a
  // canonical sum, whose result is the canonical form of the same sum as packed_sum::add_words.
  [[gnu::always_inline]] static void add_entry(chain& s, const chain_entry& e) {
    F::count_value_addition();
    if constexpr (verify_build) verify(canonical(s), "a sum of a product is canonical");
    const std::uint64_t low = s.words[0] + e.low_of_t;  // r + t's low word, if r + t < p
    bool carry = false;
    for (int k = 0; k < 4; ++k)
      s.words[k] = add_with_carry(s.words[k], e.words[k], carry);
    const unsigned top = s.top + static_cast<top_t>(e.top) + (carry ? 1u : 0u);
    const bool at_least_p = (top >> F::top_bits) != 0;
    s.top = static_cast<top_t>(top);
    s.words[0] = at_least_p ? s.words[0] : low;
    for (int k = 1; k < 4; ++k)
      s.words[k] &= ~fill;
    if (low >= e.borrow_bound) [[unlikely]] {
      if (!at_least_p) subtract_above_low(s);
    }
    if constexpr (verify_build) verify(canonical(s), "a sum of a product is canonical");
  }

  // The words above the low word, less one: a word of value zero becomes all ones and borrows
  // from the next. The sum is r + t + 2^word_bits there, so the borrow stops below the top.
  static constexpr void subtract_above_low(chain& s) {
    std::uint64_t borrow = 1;
    for (int k = 1; k < 4; ++k) {
      const std::uint64_t w = s.words[k];
      s.words[k] = w - (borrow << shift);
      borrow &= w == 0 ? 1 : 0;
    }
    s.top = static_cast<top_t>(s.top - borrow);
  }

  // The sums' pairs of one row, n = 0 ... count - 1, for the entry row + offsets[n]: to
  // sums[n % Sums] in turn by add_entry, each sum's next entry address made one addition ahead
  // so that no addition waits for the load of its offset; then the sums turned so that the next
  // pair goes to sums[0]. offsets must be readable up to offsets[count + Sums - 1]. A function
  // of its own, working on local copies that nothing else can reach, so that the sums stay in
  // registers for the whole row.
  template <int Sums>
  [[gnu::noinline]] static void add_row(std::array<chain, Sums>& sums, const chain_entry* row,
                                        const std::uint16_t* offsets, int count) {
    std::array<chain, Sums> s = sums;
    std::array<const chain_entry*, Sums> next;
    for (int m = 0; m < Sums; ++m)
      next[m] = &entry(row, offsets[m]);
    const std::uint16_t* cur = offsets + Sums;
    const std::uint16_t* const end = offsets + count - count % Sums + Sums;
    for (; cur != end; cur += Sums) {
      for (int m = 0; m < Sums; ++m) {
        const chain_entry& e = *next[m];
        next[m] = &entry(row, cur[m]);
        add_entry(s[m], e);
      }
    }
    const int rest = count % Sums;
    for (int m = 0; m < Sums; ++m) {
      if (m < rest) add_entry(s[m], *next[m]);
    }
    sums = s;
    std::rotate(sums.begin(), sums.begin() + rest, sums.end());
  }

#ifdef LIMB_CARRY_FLAG_ASM
  // The rows of a product of two sums on x86-64, in assembly: for each row of chain_table
  // named in rows[0 ... row_count - 1], the additions of add_row<2> in the same turn, the sums
  // turned after a row of odd length. Compilers keep a sum word or an address on the stack,
  // which the chain then waits for. The two sums live in 10 registers for all the rows; the
  // cursor, the two entry addresses and the candidate low word take four more, which is every
  // general register but the stack and frame pointers, so the row, the end of the pairs and
  // whether a last entry follows them are read from the stack. That is why the function is left
  // out of AddressSanitizer's instrumentation: it would move them off the stack frame, to be
  // addressed through a register that is not there. It calls nothing, so that no instrumented
  // code is inlined into it; the assembly itself is never instrumented in any build.
  //
  // One addition, as add_entry: the candidate low word r + t is made first and compared with
  // the bound; below it (nearly always) the chain runs and its carry out keeps or replaces the
  // low word. At or above it the chain runs too, and where it does not carry out the words
  // above the low word are made one less, a borrow carried up from the word above it.
  __attribute__((noinline, no_sanitize("address"))) static void add_rows_in_assembly(
      std::array<chain, 2>& sums, const std::uint8_t* rows, int row_count,
      const std::uint16_t* offsets, int count) {
    std::uint64_t a0 = sums[0].words[0], a1 = sums[0].words[1], a2 = sums[0].words[2],
                  a3 = sums[0].words[3];
    std::uint64_t b0 = sums[1].words[0], b1 = sums[1].words[1], b2 = sums[1].words[2],
                  b3 = sums[1].words[3];
    top_t at = sums[0].top, bt = sums[1].top;
    const std::uint16_t* const end = offsets + (count - count % 2);
    const bool odd = count % 2 != 0;
    for (int r = 0; r < row_count; ++r) {
      const chain_entry* const row = chain_table.data() + rows[r];
      const std::uint16_t* cur = offsets;
      std::uint64_t xa, xb, low;
      // clang-format off
    // The chain of one addition to the sum S, entry address X: the carry out keeps the
    // chain's low word, no carry out takes the candidate low.
#define LIMB_CHAIN(S, X)                      \
    "add (%[" X "]), %[" S "0]\n\t"           \
    "adc 8(%[" X "]), %[" S "1]\n\t"          \
    "adc 16(%[" X "]), %[" S "2]\n\t"         \
    "adc 24(%[" X "]), %[" S "3]\n\t"         \
    "adc 32(%[" X "]), %[" S "t]\n\t"         \
    "cmovnc %[low], %[" S "0]\n\t"            \
    "and %[clear], %[" S "1]\n\t"             \
    "and %[clear], %[" S "2]\n\t"             \
    "and %[clear], %[" S "3]\n\t"
    // One addition to the sum S, entry address X; RARE the label of its rare path, BACK where
    // that returns to.
#define LIMB_CHAIN_ADDITION(S, X, RARE, BACK) \
    "mov %[" S "0], %[low]\n\t"               \
    "add 40(%[" X "]), %[low]\n\t"            \
    "cmp 48(%[" X "]), %[low]\n\t"            \
    "jae " RARE "\n\t"                        \
    LIMB_CHAIN(S, X)                          \
    BACK ":\n\t"
    // The rare path of the sum S: the chain; no carry out leaves r + t, whose low word is
    // low and whose words above are the chain's less one.
#define LIMB_CHAIN_RARE(S, X, RARE, BACK)     \
    RARE ":\n\t"                              \
    LIMB_CHAIN(S, X)                          \
    "cmp %[low], %[" S "0]\n\t"               \
    "jne " BACK "\n\t"                        \
    "sub %[unit], %[" S "1]\n\t"              \
    "jnc " BACK "\n\t"                        \
    "sub %[unit], %[" S "2]\n\t"              \
    "jnc " BACK "\n\t"                        \
    "sub %[unit], %[" S "3]\n\t"              \
    "jnc " BACK "\n\t"                        \
    "sub $1, %[" S "t]\n\t"                   \
    "jmp " BACK "\n\t"
    asm("movzwl (%[cur]), %k[xa]\n\t"
        "add %[row], %[xa]\n\t"
        "movzwl 2(%[cur]), %k[xb]\n\t"
        "add %[row], %[xb]\n\t"
        "cmp %[end], %[cur]\n\t"
        "je 8f\n"
        "1:\n\t"
        LIMB_CHAIN_ADDITION("a", "xa", "5f", "2")
        "movzwl 4(%[cur]), %k[xa]\n\t"
        "add %[row], %[xa]\n\t"
        LIMB_CHAIN_ADDITION("b", "xb", "6f", "3")
        "movzwl 6(%[cur]), %k[xb]\n\t"
        "add %[row], %[xb]\n\t"
        "add $4, %[cur]\n\t"
        "cmp %[end], %[cur]\n\t"
        "jne 1b\n"
        // The last entry of a row of odd length, to the first sum, whose turn it is; then the
        // second sum's turn comes first.
        "8:\n\t"
        "testb $1, %[odd]\n\t"
        "jz 10f\n\t"
        LIMB_CHAIN_ADDITION("a", "xa", "7f", "4")
        "xchg %[a0], %[b0]\n\t"
        "xchg %[a1], %[b1]\n\t"
        "xchg %[a2], %[b2]\n\t"
        "xchg %[a3], %[b3]\n\t"
        "xchg %[at], %[bt]\n\t"
        "jmp 10f\n"
        LIMB_CHAIN_RARE("a", "xa", "5", "2b")
        LIMB_CHAIN_RARE("b", "xb", "6", "3b")
        LIMB_CHAIN_RARE("a", "xa", "7", "4b")
        "10:"
        : [a0] "+r"(a0), [a1] "+r"(a1), [a2] "+r"(a2), [a3] "+r"(a3), [at] "+r"(at),
          [b0] "+r"(b0), [b1] "+r"(b1), [b2] "+r"(b2), [b3] "+r"(b3), [bt] "+r"(bt),
          [cur] "+r"(cur), [xa] "=&r"(xa), [xb] "=&r"(xb), [low] "=&r"(low)
        : [row] "m"(row), [end] "m"(end), [odd] "m"(odd),
          [clear] "i"(-static_cast<std::int64_t>(fill) - 1),
          [unit] "i"(std::int64_t{1} << shift)
        : "cc", "memory");
      // clang-format on
#undef LIMB_CHAIN_RARE
#undef LIMB_CHAIN_ADDITION
#undef LIMB_CHAIN
    }
    sums[0] = {{a0, a1, a2, a3}, at};
    sums[1] = {{b0, b1, b2, b3}, bt};
  }
#endif

  // Whether the products add their rows in assembly.
#ifdef LIMB_CARRY_FLAG_ASM
  static constexpr bool in_assembly = true;
#else
  static constexpr bool in_assembly = false;
#endif

  // How far a list of offsets must be readable past its last entry: for up to three sums.
  static constexpr int offsets_padding = 3;

  // d := d + the sum of pow2_table[i + j] mod p over every i with outer_bit(i), ascending, and
  // every j whose entry_offset is in offsets[0 ... count - 1], in that order, the pairs dealt in
  // turn to Sums sums that Sums - 1 modular additions join at the end: A * B + Sums - 1 modular
  // additions for a product of A * B pairs, whatever A * B is, so that the count of the
  // additions depends on the operands' set bits alone. offsets must be readable up to
  // offsets[count + offsets_padding - 1]. The rows are added in assembly where Assembly asks
  // for it (two sums, on x86-64), otherwise by add_row. d canonical before and after.
  template <int Sums = product_sums, bool Assembly = in_assembly&& Sums == 2, class OuterBit>
  static void add_products(reg& d, OuterBit outer_bit, const std::uint16_t* offsets, int count) {
    static_assert(Sums >= 1 && Sums <= offsets_padding);
    static_assert(!Assembly || (in_assembly && Sums == 2), "the assembly adds to two sums");
    std::array<chain, Sums> sums;
    sums.fill(to_chain(packed::to_words(F::zero)));
    sums[0] = to_chain(packed::to_words(d));
    // The rows listed first without a branch, as the products list the inner bits, since a
    // branch on random bits would be mispredicted about every other row.
    std::array<std::uint8_t, 256> rows;
    int row_count = 0;
    for (int i = 0; i < 256; ++i) {
      rows[static_cast<std::size_t>(row_count)] = static_cast<std::uint8_t>(i);
      row_count += outer_bit(i) ? 1 : 0;
    }
    if (count == 0) row_count = 0;  // no pairs: no row adds anything
#ifdef LIMB_CARRY_FLAG_ASM
    if constexpr (Assembly) {
      F::count_value_additions(static_cast<std::uint64_t>(row_count) *
                               static_cast<std::uint64_t>(count));
      if (row_count > 0) add_rows_in_assembly(sums, rows.data(), row_count, offsets, count);
    }
#endif
    if constexpr (!Assembly) {
      for (int r = 0; r < row_count; ++r)
        add_row<Sums>(sums, &chain_table[rows[static_cast<std::size_t>(r)]], offsets, count);
    }
    if constexpr (verify_build) {
      for (const chain& c : sums)
        verify(canonical(c), "a sum of a product is canonical");
    }
    words sum = from_chain(sums[0]);
    for (int m = 1; m < Sums; ++m)
      packed::add_words(sum, from_chain(sums[m]));
    d = packed::from_words(sum);
  }
};

}  // namespace limb
