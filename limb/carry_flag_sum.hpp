// The sum of a product: the packed words of packed_sum.hpp added with a carry taken from one
// word to the next as the processor takes it, in product_sums sums that take the pairs of set
// bits in turn and are joined by modular additions at the end. Every build deals the pairs and
// joins the sums alike; on x86-64 the rows of two sums are added in assembly
// (add_rows_in_assembly), elsewhere and in the portable build by the same step in C++ (add_row).
//
// Why several sums: one addition waits for the carry out of the top word, which decides the
// reduction of the least significant word, before the next addition to the same sum can start.
// That chain is six cycles long and leaves most of the processor idle; independent sums fill
// it. Two do on the processors measured: with two, an addition takes about 3.25 cycles against
// the chain's 3, and a third sum, whose words fill the last registers and whose top limbs must
// then live on the stack, needs more instructions and loads an addition than the processor
// issues in 3 cycles; measured in every arrangement tried (the top limbs added into memory,
// entry addresses made one to five additions ahead, in registers or on the stack), it was at
// best as fast as two.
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
// made beside the chain (or, in the assembly, from the chain's low word plus the borrow bound
// below, the same word modulo 2^64) and taken by a conditional move after it. The words above are
// the chain's unless adding 2^256 - p to that low word carried into them, which it does when the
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
#include <utility>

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
  // What the assembly starts from and leaves: the sums; the first two entries' addresses;
  // where the look-ahead (below) goes on: the row it is in, the next row and the end of the
  // rows, the offsets and their end, its cursor in them; and, when the pairs are two or fewer,
  // how far it is into the end of the stream.
  struct assembly_frame {
    std::array<std::array<std::uint64_t, 4>, 2> words;
    std::array<std::uint64_t, 2> tops;
    const chain_entry* row;
    const std::uint8_t* next_row;
    const std::uint8_t* rows_end;
    const std::uint16_t* offsets;
    const std::uint16_t* offsets_end;
    const chain_entry* table;
    const std::uint16_t* cursor;
    std::uint64_t drain;
    std::array<const chain_entry*, 2> first;
  };
  static_assert(offsetof(assembly_frame, tops) == 64 && offsetof(assembly_frame, row) == 80 &&
                offsetof(assembly_frame, next_row) == 88 &&
                offsetof(assembly_frame, rows_end) == 96 &&
                offsetof(assembly_frame, offsets) == 104 &&
                offsetof(assembly_frame, offsets_end) == 112 &&
                offsetof(assembly_frame, table) == 120 && offsetof(assembly_frame, cursor) == 128 &&
                offsetof(assembly_frame, drain) == 136 && offsetof(assembly_frame, first) == 144);

  // The rows of a product of two sums on x86-64, in assembly: for each row of chain_table
  // named in rows[0 ... row_count - 1], the additions of add_row<2> in the same turn, and the
  // sums turned at the end as add_row turns them.
  //
  // The pairs run as one stream over all the rows, the additions going to the two sums in
  // turn, so that a row ends without leaving the loop or turning the sums. Each sum has its own
  // entry address, made two additions ahead (the look-ahead), so that no addition waits for
  // the load of its offset. At the end of a row the look-ahead goes on into the next; after the
  // last row, the additions whose addresses it has made end the stream.
  //
  // The sums take 10 registers; the two entry addresses, the look-ahead's cursor and row and
  // the borrow bound take five more, which is every general register but the stack pointer:
  // the block saves the frame pointer itself (the compiler saves the others, which it names as
  // clobbered) and keeps the rest of its state below the red zone.
  static void add_rows_in_assembly(std::array<chain, 2>& sums, const std::uint8_t* rows,
                                   int row_count, const std::uint16_t* offsets, int count) {
    if (row_count == 0 || count == 0) return;
    assembly_frame frame;
    for (int m = 0; m < 2; ++m) {
      frame.words[m] = sums[m].words;
      frame.tops[m] = sums[m].top;
    }
    frame.table = chain_table.data();
    frame.rows_end = rows + row_count;
    frame.offsets = offsets;
    frame.offsets_end = offsets + count;
    // The look-ahead's first two steps, made here so that the block starts with the third: pair
    // k is entry n of row r (counted up rather than divided, as k is at most 2).
    const std::int64_t pairs = std::int64_t{row_count} * count;
    const auto row_and_entry = [count](int k) {
      int r = 0;
      for (; k >= count; k -= count)
        ++r;
      return std::pair{r, k};
    };
    frame.first = {};
    for (int k = 0; k < 2 && k < pairs; ++k) {
      const auto [r, n] = row_and_entry(k);
      frame.first[k] = &entry(&chain_table[rows[r]], offsets[n]);
    }
    if (pairs > 2) {
      const auto [r, n] = row_and_entry(2);
      frame.row = &chain_table[rows[r]];
      frame.next_row = rows + r + 1;
      frame.cursor = offsets + n;
      frame.drain = 0;
    } else {
      // The stream ends within the first two: the look-ahead starts at the end.
      frame.row = chain_table.data();
      frame.next_row = frame.rows_end;
      frame.cursor = frame.offsets_end;
      frame.drain = static_cast<std::uint64_t>(3 - pairs);
    }
    assembly_frame* state = &frame;
    // clang-format off
    // Below the red zone: the saved frame pointer and the frame (0, 8), the look-ahead's next
    // row and the end of the rows (24, 32), the offsets and their end (40, 48), the table (56),
    // how far the look-ahead is into the end of the stream (64: 0 before it, then 2, 3) and the
    // ends of the row as the two positions see them (72, 80).
#define LIMB_FRAME_SIZE "224"
    // Position P (1, 2) of the stream reads its next offset at LIMB_DISP(P) from the cursor,
    // which advances by two offsets after position 2; the row has ended there when the cursor
    // equals LIMB_END(P), the end less that offset.
#define LIMB_DISP(P) "2*" P "-2"
#define LIMB_END(P) "64+8*" P
    // The addition at position P to the sum S0 ... S3, ST (its top limb), entry address in X:
    // the chain, whose carry out keeps the chain's low word, and no carry out takes the
    // candidate, the chain's low word less 2^256 - p (plus the bound in rax, modulo 2^64),
    // which is r + t's low word; the rare path where the candidate is at or above the bound;
    // then the look-ahead, the address of the entry two additions ahead into X, from the next
    // offset of the row (in rdx) or the end of the row.
#define LIMB_ADDITION(P, S0, S1, S2, S3, ST16, ST8, X, X32)         \
    "add (" X "), " S0 "\n\t"                                       \
    "adc 8(" X "), " S1 "\n\t"                                      \
    "adc 16(" X "), " S2 "\n\t"                                     \
    "adc 24(" X "), " S3 "\n\t"                                     \
    "adc 32(" X "), " LIMB_TOP(ST16, ST8) "\n\t"                    \
    "lea (" S0 ", %%rax), " X "\n\t"                                \
    "cmovnc " X ", " S0 "\n\t"                                      \
    "and %[clear], " S1 "\n\t"                                      \
    "and %[clear], " S2 "\n\t"                                      \
    "and %[clear], " S3 "\n\t"                                      \
    "cmp %%rax, " X "\n\t"                                          \
    "jae " P "1f\n"                                                 \
    P "2:\n\t"                                                      \
    "cmp " LIMB_END(P) "(%%rsp), %%rbp\n\t"                         \
    "je " P "3f\n\t"                                                \
    "movzwl " LIMB_DISP(P) "(%%rbp), " X32 "\n\t"                   \
    "add %%rdx, " X "\n"                                            \
    P "4:\n\t"
    // The rare path at P: where the chain did not carry out (the low word is the candidate),
    // the words above are the chain's less one, a borrow carried up from the word above the low
    // word (adding -2^shift to a word carries unless it borrows).
#define LIMB_RARE(P, S0, S1, S2, S3, ST16, ST8, X, X32)             \
    P "1:\n\t"                                                      \
    "cmp " X ", " S0 "\n\t"                                         \
    "jne " P "2b\n\t"                                               \
    "add %[clear], " S1 "\n\t"                                      \
    "jc " P "2b\n\t"                                                \
    "add %[clear], " S2 "\n\t"                                      \
    "jc " P "2b\n\t"                                                \
    "add %[clear], " S3 "\n\t"                                      \
    "jc " P "2b\n\t"                                                \
    "sub $1, " LIMB_TOP(ST16, ST8) "\n\t"                           \
    "jmp " P "2b\n"
    // The end of a row for the look-ahead at P: the first entry of the next row, the cursor
    // set for the position after P. After the last row, the end of the stream: the look-ahead
    // stays at the end (its cursor moved back an offset for each position so that every
    // position finds the end), and the position after the one that found the end first makes
    // the last addition and ends the block.
#define LIMB_ROW_END(P, X, X32)                                     \
    P "3:\n\t"                                                      \
    "cmpq $0, 64(%%rsp)\n\t"                                        \
    "jne " P "6f\n\t"                                               \
    "mov 24(%%rsp), %%rbp\n\t"                                      \
    "cmp 32(%%rsp), %%rbp\n\t"                                      \
    "je " P "5f\n\t"                                                \
    "movzbl (%%rbp), %%edx\n\t"                                     \
    "add $1, %%rbp\n\t"                                             \
    "mov %%rbp, 24(%%rsp)\n\t"                                      \
    "shl $6, %%rdx\n\t"                                             \
    "add 56(%%rsp), %%rdx\n\t"                                      \
    "mov 40(%%rsp), %%rbp\n\t"                                      \
    "movzwl (%%rbp), " X32 "\n\t"                                   \
    "add %%rdx, " X "\n\t"                                          \
    "lea 2-2*" P "(%%rbp), %%rbp\n\t"                               \
    "jmp " P "4b\n"                                                 \
    P "5:\n\t"                                                      \
    "movq $2, 64(%%rsp)\n\t"                                        \
    "mov 48(%%rsp), %%rbp\n\t"                                      \
    "lea -2*" P "(%%rbp), %%rbp\n\t"                                \
    "jmp " P "4b\n"                                                 \
    P "6:\n\t"                                                      \
    "addq $1, 64(%%rsp)\n\t"                                        \
    "cmpq $3, 64(%%rsp)\n\t"                                        \
    "je 9f\n\t"                                                     \
    "lea -2(%%rbp), %%rbp\n\t"                                      \
    "jmp " P "4b\n"
#define LIMB_A "%%r8", "%%r9", "%%r10", "%%r11", "%%r12w", "%%r12b", "%%rdi", "%%edi"
#define LIMB_B "%%r13", "%%r14", "%%r15", "%%rbx", "%%cx", "%%cl", "%%rsi", "%%esi"
#define LIMB_EXPAND(M, ...) M(__VA_ARGS__)
#define LIMB_ROWS                                                   \
    "lea -" LIMB_FRAME_SIZE "(%%rsp), %%rsp\n\t"                    \
    "mov %%rbp, 0(%%rsp)\n\t"                                       \
    "mov %%rdi, 8(%%rsp)\n\t"                                       \
    "mov 88(%%rdi), %%rax\n\t"                                      \
    "mov %%rax, 24(%%rsp)\n\t"                                      \
    "mov 96(%%rdi), %%rax\n\t"                                      \
    "mov %%rax, 32(%%rsp)\n\t"                                      \
    "mov 104(%%rdi), %%rax\n\t"                                     \
    "mov %%rax, 40(%%rsp)\n\t"                                      \
    "mov 112(%%rdi), %%rax\n\t"                                     \
    "mov %%rax, 48(%%rsp)\n\t"                                      \
    "mov %%rax, " LIMB_END("1") "(%%rsp)\n\t"                       \
    "lea -2(%%rax), %%rax\n\t"                                      \
    "mov %%rax, " LIMB_END("2") "(%%rsp)\n\t"                       \
    "mov 120(%%rdi), %%rax\n\t"                                     \
    "mov %%rax, 56(%%rsp)\n\t"                                      \
    "mov 136(%%rdi), %%rax\n\t"                                     \
    "mov %%rax, 64(%%rsp)\n\t"                                      \
    "mov 80(%%rdi), %%rdx\n\t"                                      \
    "mov 128(%%rdi), %%rbp\n\t"                                     \
    "mov 0(%%rdi), %%r8\n\t"                                        \
    "mov 8(%%rdi), %%r9\n\t"                                        \
    "mov 16(%%rdi), %%r10\n\t"                                      \
    "mov 24(%%rdi), %%r11\n\t"                                      \
    "mov 64(%%rdi), %%r12\n\t"                                      \
    "mov 32(%%rdi), %%r13\n\t"                                      \
    "mov 40(%%rdi), %%r14\n\t"                                      \
    "mov 48(%%rdi), %%r15\n\t"                                      \
    "mov 56(%%rdi), %%rbx\n\t"                                      \
    "mov 72(%%rdi), %%rcx\n\t"                                      \
    "mov 152(%%rdi), %%rsi\n\t"                                     \
    "mov 144(%%rdi), %%rdi\n\t"                                     \
    "movabs %[bound], %%rax\n\t"                                    \
    ".p2align 5\n"                                                  \
    "0:\n\t"                                                        \
    LIMB_EXPAND(LIMB_ADDITION, "1", LIMB_A)                         \
    LIMB_EXPAND(LIMB_ADDITION, "2", LIMB_B)                         \
    "add $4, %%rbp\n\t"                                             \
    "jmp 0b\n"                                                      \
    LIMB_EXPAND(LIMB_RARE, "1", LIMB_A)                             \
    LIMB_EXPAND(LIMB_RARE, "2", LIMB_B)                             \
    LIMB_ROW_END("1", "%%rdi", "%%edi")                             \
    LIMB_ROW_END("2", "%%rsi", "%%esi")                             \
    "9:\n\t"                                                        \
    "mov 8(%%rsp), %%rdi\n\t"                                       \
    "mov %%r8, 0(%%rdi)\n\t"                                        \
    "mov %%r9, 8(%%rdi)\n\t"                                        \
    "mov %%r10, 16(%%rdi)\n\t"                                      \
    "mov %%r11, 24(%%rdi)\n\t"                                      \
    "mov %%r12, 64(%%rdi)\n\t"                                      \
    "mov %%r13, 32(%%rdi)\n\t"                                      \
    "mov %%r14, 40(%%rdi)\n\t"                                      \
    "mov %%r15, 48(%%rdi)\n\t"                                      \
    "mov %%rbx, 56(%%rdi)\n\t"                                      \
    "mov %%rcx, 72(%%rdi)\n\t"                                      \
    "mov 0(%%rsp), %%rbp\n\t"                                       \
    "lea " LIMB_FRAME_SIZE "(%%rsp), %%rsp"
#define LIMB_ROWS_OPERANDS                                                                     \
    : "+D"(state)                                                                              \
    : [clear] "i"(-static_cast<std::int64_t>(fill) - 1), [bound] "i"(borrow_bound)            \
    : "rax", "rbx", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", \
      "cc", "memory"
    if constexpr (F::top_bits == 16) {
#define LIMB_TOP(ST16, ST8) ST16
      asm volatile(LIMB_ROWS LIMB_ROWS_OPERANDS);
#undef LIMB_TOP
    } else {
#define LIMB_TOP(ST16, ST8) ST8
      asm volatile(LIMB_ROWS LIMB_ROWS_OPERANDS);
#undef LIMB_TOP
    }
    // clang-format on
#undef LIMB_ROWS_OPERANDS
#undef LIMB_ROWS
#undef LIMB_EXPAND
#undef LIMB_B
#undef LIMB_A
#undef LIMB_ROW_END
#undef LIMB_RARE
#undef LIMB_ADDITION
#undef LIMB_END
#undef LIMB_DISP
#undef LIMB_FRAME_SIZE
    for (int m = 0; m < 2; ++m)
      sums[m] = {frame.words[m], static_cast<top_t>(frame.tops[m])};
    std::rotate(sums.begin(), sums.begin() + pairs % 2, sums.end());
  }
#endif

  // Whether the products add their rows in assembly.
#ifdef LIMB_CARRY_FLAG_ASM
  static constexpr bool in_assembly = true;
#else
  static constexpr bool in_assembly = false;
#endif

  // The fewest pairs a product adds in assembly: on fewer, the assembly's set-up costs more than
  // it saves, and add_row adds them (bench/limb_bench.cpp's edge rows of one pair to a few).
  static constexpr std::uint64_t assembly_pairs = 16;

  // How far a list of offsets must be readable past its last entry: for up to three sums.
  static constexpr int offsets_padding = 3;

  // d := d + the sum of pow2_table[i + j] mod p over every i with outer_bit(i), ascending, and
  // every j whose entry_offset is in offsets[0 ... count - 1], in that order, the pairs dealt in
  // turn to Sums sums that Sums - 1 modular additions join at the end: A * B + Sums - 1 modular
  // additions for a product of A * B pairs, whatever A * B is, so that the count of the
  // additions depends on the operands' set bits alone. offsets must be readable up to
  // offsets[count + offsets_padding - 1]. The rows are added in assembly where Assembly asks
  // for it (two sums, on x86-64) and the pairs are at least assembly_pairs, otherwise by
  // add_row. d canonical before and after.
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
      const auto pairs = static_cast<std::uint64_t>(row_count) * static_cast<std::uint64_t>(count);
      if (pairs >= assembly_pairs) {
        F::count_value_additions(pairs);
        add_rows_in_assembly(sums, rows.data(), row_count, offsets, count);
        row_count = 0;
      }
    }
#endif
    for (int r = 0; r < row_count; ++r)
      add_row<Sums>(sums, &chain_table[rows[static_cast<std::size_t>(r)]], offsets, count);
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
