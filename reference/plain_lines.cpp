#include "reference/plain_lines.hpp"

#include <gmp.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "harness/digit_words.hpp"

// The vector readers wherever the vector forms of the digit words are built (on x86-64, unless
// the build asks for the portable form alone, so that the tests can check that form on this
// machine too).
#if defined(HARNESS_DIGIT_VECTORS)
#define REFERENCE_VECTOR_READERS 1
#endif

namespace reference {
namespace {

bool read_portable(plain_window&, harness::example_stream& input, fixed_integer& value) {
  return read_plain_decimal(input, value);
}

#if defined(REFERENCE_VECTOR_READERS)

__extension__ using double_limb = unsigned __int128;

// The lines the readers take: 1 to 79 digits (10^79 > 2^256 > 10^77: no more significant
// digits than that are below 2^256, and a few leading zeros may come before them).
constexpr std::size_t most_digits = 79;

// The number of sixteen-digit groups of such a line, counted from its end: the first holds
// what is left over, at most fifteen digits.
constexpr std::size_t groups = 5;
static_assert(16 * groups >= most_digits + 1);

// The limbs of the vector readers' arithmetic, the type that _addcarry_u64 takes.
using limb_type = unsigned long long;

constexpr limb_type ten_to_16 = harness::powers_of_ten[16];
constexpr double_limb ten_to_32 = double_limb{ten_to_16} * ten_to_16;

// 10^64 in four limbs, the least significant first: 10^64 = 5^64 * 2^64, so its lowest limb is
// zero and three limbs of 5^64 stand above it.
constexpr std::array<limb_type, 4> ten_to_64 = [] {
  std::array<limb_type, 4> limbs{1, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    limb_type carry = 0;
    for (limb_type& limb : limbs) {
      const double_limb t = double_limb{limb} * 10 + carry;
      limb = static_cast<limb_type>(t);
      carry = static_cast<limb_type>(t >> 64);
    }
  }
  return limbs;
}();
static_assert(ten_to_64[0] == 0);

// The bytes of one piece of a window, as bitmaps: bit i for the byte from + i.
struct byte_kinds {
  std::uint64_t feeds;   // line feeds
  std::uint64_t others;  // bytes that are neither a decimal digit nor a line feed
};

// The window reader with a Kernel that gives
//   classify(from, count): the byte_kinds of count (1 ... 64) bytes, reading no byte beyond them
//     that the stream's padding does not cover;
//   convert_lines(window, readable_from): for each listed line of the window, whether it is
//     1 ... most_digits digits of a value below 2^256 (taken) and its value; it may read the
//     bytes from readable_from on up to the last line feed of the window.
//
// fill_window checks the window that starts at from and lists its lines.
// Each kernel's fill calls it, so that its classify and convert_lines are compiled into it.
template <class Kernel>
[[gnu::always_inline]] inline void fill_window(plain_window& window, const char* from,
                                               const char* buffer_end) {
  constexpr std::size_t most_words = plain_window::window_words;
  // A window that follows on from the last one, whose lines have all been read, may read the
  // bytes that one could: the stream has not refilled its buffer since.
  const bool follows_on = window.count != 0 && window.next == window.count &&
                          window.feeds[window.count - 1] + 1 == from;
  if (!follows_on) window.readable_from = from;
  // Pieces up to the batch's worth of line feeds, the window's size or the buffer's end.
  const std::size_t available = static_cast<std::size_t>(buffer_end - from);
  std::array<std::uint64_t, most_words> feeds;
  std::array<std::uint64_t, most_words> others;
  std::uint64_t any_other = 0;
  std::size_t words = 0;
  for (std::size_t lines = 0;
       words < most_words && 64 * words < available && lines < plain_window::batch; ++words) {
    const std::size_t rest = available - 64 * words;
    const byte_kinds kinds = Kernel::classify(from + 64 * words, rest < 64 ? rest : 64);
    feeds[words] = kinds.feeds;
    others[words] = kinds.others;
    any_other |= kinds.others;
    lines += static_cast<std::size_t>(std::popcount(kinds.feeds));
  }
  // The one check of the window; when it fails, the window ends at its first other byte.
  if (any_other != 0) [[unlikely]] {
    std::size_t k = 0;
    while (others[k] == 0)
      ++k;
    feeds[k] &= (std::uint64_t{1} << std::countr_zero(others[k])) - 1;
    words = k + 1;
  }
  std::size_t n = 0;
  const char* start = from;
  for (std::size_t k = 0; k < words && n < plain_window::batch; ++k) {
    for (std::uint64_t bits = feeds[k]; bits != 0 && n < plain_window::batch; bits &= bits - 1) {
      const char* const feed = from + 64 * k + std::countr_zero(bits);
      window.starts[n] = start;
      window.feeds[n] = feed;
      start = feed + 1;
      ++n;
    }
  }
  window.count = n;
  window.next = 0;
  Kernel::convert_lines(window, window.readable_from);
}

template <class Kernel>
bool read_in_window(plain_window& window, harness::example_stream& input, fixed_integer& value) {
  const char* const at = input.buffered();
  if (window.next == window.count || window.starts[window.next] != at) {
    Kernel::fill(window, at, input.buffered_end());
    // No line feed before another byte or the end of the buffer: the rule reads the line,
    // and the stream may refill its buffer doing so; the window is empty.
    if (window.count == 0) return false;
  }
  return plain_lines::take_listed(window, input, value);
}

// Whether a line of count bytes may be taken: from_groups declines the values above.
constexpr bool plain_length(std::size_t count) {
  return count - 1 < most_digits;
}

constexpr std::uint64_t low(double_limb x) {
  return static_cast<std::uint64_t>(x);
}
constexpr std::uint64_t high(double_limb x) {
  return static_cast<std::uint64_t>(x >> 64);
}

// 10^(8n) for n = 0 ... 9 in 32-bit limbs, the least significant first: 10^72 < 2^240 needs
// eight, and the ninth limb holds what the carries of a sum of them bring beyond 2^256.
constexpr std::size_t eighths_limbs = 9;
constexpr auto powers_of_ten_to_8 = [] {
  std::array<std::array<std::uint32_t, eighths_limbs>, 10> powers{};
  std::array<std::uint32_t, eighths_limbs> power{1};
  for (auto& p : powers) {
    p = power;
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : power) {
      const std::uint64_t t = std::uint64_t{limb} * 100000000 + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
  }
  return powers;
}();

// The limbs of a 64-by-64-bit product: returns the low one, puts the high one into hi.
inline limb_type multiply(limb_type a, limb_type b, limb_type& hi) {
  const double_limb product = double_limb{a} * b;
  hi = high(product);
  return low(product);
}

// value := g[0] 10^64 + g[1] 10^48 + g[2] 10^32 + g[3] 10^16 + g[4], each g[i] below 10^16, as
// x + y 10^32 + g[0] 10^64 with x = g[3] 10^16 + g[4] and y = g[1] 10^16 + g[2]: the products
// run side by side, and their sums are three short carry chains. False, with value unchanged,
// when the number is 2^256 or more.
inline bool from_groups(const limb_type (&g)[groups], fixed_integer& value) {
  constexpr limb_type p0 = low(ten_to_32);
  constexpr limb_type p1 = high(ten_to_32);  // below 2^43
  limb_type x1, y1, a1, b1, c1, d1, e1, f1, h1;
  limb_type x0 = multiply(g[3], ten_to_16, x1);
  unsigned char carry = _addcarry_u64(0, x0, g[4], &x0);
  x1 += carry;
  limb_type y0 = multiply(g[1], ten_to_16, y1);  // y1 below 2^43
  carry = _addcarry_u64(0, y0, g[2], &y0);
  y1 += carry;
  // y 10^32 in four partial products, at limbs 0, 1, 1 and 2.
  const limb_type a0 = multiply(y0, p0, a1);
  const limb_type b0 = multiply(y0, p1, b1);
  const limb_type c0 = multiply(y1, p0, c1);
  const limb_type d0 = multiply(y1, p1, d1);  // d1 below 2^22
  // g[0] 10^64 in three, at limbs 1, 2 and 3 (the lowest limb of 10^64 is zero).
  const limb_type e0 = multiply(g[0], ten_to_64[1], e1);
  const limb_type f0 = multiply(g[0], ten_to_64[2], f1);  // f1 below 2^54
  const limb_type h0 = multiply(g[0], ten_to_64[3], h1);
  // s := a + x + d 2^128 + h 2^192, the parts that do not overlap.
  limb_type s0, s1, s2, s3;
  carry = _addcarry_u64(0, a0, x0, &s0);
  carry = _addcarry_u64(carry, a1, x1, &s1);
  carry = _addcarry_u64(carry, d0, 0, &s2);
  carry = _addcarry_u64(carry, d1, h0, &s3);
  limb_type s4 = h1 + carry;
  // t := b + c + e + f 2^64, to be added one limb up; its top limb stays below 2^55.
  limb_type t1, t2, t3;
  carry = _addcarry_u64(0, b0, c0, &t1);
  carry = _addcarry_u64(carry, b1, c1, &t2);
  t3 = carry;
  carry = _addcarry_u64(0, t1, e0, &t1);
  carry = _addcarry_u64(carry, t2, e1, &t2);
  t3 += carry;
  carry = _addcarry_u64(0, t2, f0, &t2);
  t3 += f1 + carry;
  carry = _addcarry_u64(0, s1, t1, &s1);
  carry = _addcarry_u64(carry, s2, t2, &s2);
  carry = _addcarry_u64(carry, s3, t3, &s3);
  s4 += carry;
  if (s4 != 0) return false;
  value = {s0, s1, s2, s3};
  return true;
}

// AVX2: a window piece is two 32-byte vectors, and a line's five groups are loaded backwards
// from its line feed, the lanes before its first digit cleared: the loads start up to 96 bytes
// before the line feed, and where those bytes may lie outside the buffer (at the start of a
// window) the line is copied first.
struct avx2_kernel {
  [[HARNESS_TARGET_AVX2]] static byte_kinds classify(const char* from, std::size_t count) {
    alignas(32) char copy[64];
    if (count < 64) {
      // The stream's padding does not cover a whole piece beyond its last bytes.
      std::memset(copy, 0, sizeof copy);
      std::memcpy(copy, from, count);
      from = copy;
    }
    const __m256i feed = _mm256_set1_epi8('\n');
    std::uint64_t feeds = 0;
    std::uint64_t digits = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * half));
      const __m256i values = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
      const __m256i is_digit = harness::digit_lanes(values);
      const auto f =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, feed)));
      const auto d = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_digit));
      feeds |= std::uint64_t{f} << (32 * half);
      digits |= std::uint64_t{d} << (32 * half);
    }
    const std::uint64_t valid = count < 64 ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
    return {feeds & valid, ~(feeds | digits) & valid};
  }

  // The digit values of the 32 bytes that start back bytes before the end of count digits, the
  // lanes before the first digit cleared: lane j holds a digit when j >= back - count.
  [[HARNESS_TARGET_AVX2]] static __m256i digit_values(const char* end, std::size_t count,
                                                      std::size_t back) {
    const __m256i lanes =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const auto before = static_cast<char>(static_cast<int>(back) - static_cast<int>(count) - 1);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - back));
    return _mm256_and_si256(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')),
                            _mm256_cmpgt_epi8(lanes, _mm256_set1_epi8(before)));
  }

  [[HARNESS_TARGET_AVX2]] static bool convert(const char* digits, std::size_t count,
                                              const char* readable_from, fixed_integer& value) {
    // The first group is the upper half of the 32 bytes that start 96 bytes before the end.
    constexpr std::size_t reach = 96;
    alignas(32) char copy[reach];
    if (static_cast<std::size_t>(digits + count - readable_from) < reach) {
      std::memset(copy, '0', reach - count);
      std::memcpy(copy + reach - count, digits, count);
      digits = copy + reach - count;
    }
    const char* const end = digits + count;
    const __m256i last = harness::sixteen_digits(digit_values(end, count, 32));
    const __m256i middle = harness::sixteen_digits(digit_values(end, count, 64));
    const __m128i first =
        harness::sixteen_digits(_mm256_extracti128_si256(digit_values(end, count, reach), 1));
    const limb_type g[groups] = {static_cast<limb_type>(_mm_cvtsi128_si64(first)),
                                 static_cast<limb_type>(_mm256_extract_epi64(middle, 0)),
                                 static_cast<limb_type>(_mm256_extract_epi64(middle, 2)),
                                 static_cast<limb_type>(_mm256_extract_epi64(last, 0)),
                                 static_cast<limb_type>(_mm256_extract_epi64(last, 2))};
    return from_groups(g, value);
  }

  [[HARNESS_TARGET_AVX2]] static void fill(plain_window& window, const char* from,
                                           const char* buffer_end) {
    fill_window<avx2_kernel>(window, from, buffer_end);
  }

  [[HARNESS_TARGET_AVX2]] static void convert_lines(plain_window& window,
                                                    const char* readable_from) {
    for (std::size_t i = 0; i < window.count; ++i) {
      const auto count = static_cast<std::size_t>(window.feeds[i] - window.starts[i]);
      window.taken[i] =
          plain_length(count) && convert(window.starts[i], count, readable_from, window.values[i]);
    }
  }
};

// AVX-512: a window piece is one 64-byte vector, read with a masked load that reads nothing
// beyond the buffered bytes, and the lines are converted eight at a time (convert_eight).
struct avx512_kernel {
  [[HARNESS_TARGET_AVX512]] static byte_kinds classify(const char* from, std::size_t count) {
    const __mmask64 valid = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
    const __m512i bytes = _mm512_maskz_loadu_epi8(valid, from);
    const __mmask64 feeds = _mm512_mask_cmpeq_epi8_mask(valid, bytes, _mm512_set1_epi8('\n'));
    const __mmask64 digits = harness::digit_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')));
    return {feeds, valid & ~(feeds | digits)};
  }

  // Four 128-bit values, one to each 128-bit lane in order.
  [[HARNESS_TARGET_AVX512]] static __m512i four_heads(const __m128i* h) {
    const auto all = static_cast<__mmask16>(0xffff);  // zero-masking, as in convert_eight
    __m512i v = _mm512_zextsi128_si512(h[0]);
    v = _mm512_maskz_inserti32x4(all, v, h[1], 1);
    v = _mm512_maskz_inserti32x4(all, v, h[2], 2);
    return _mm512_maskz_inserti32x4(all, v, h[3], 3);
  }

  // Eight lines at once, one in each 64-bit lane, from `first` on: lane i holds line first + i.
  // A line is read as ten groups of eight digits, counted from its end (the first groups are
  // leading zeros for a line of fewer than 80 digits): two masked loads that end at its line
  // feed, the last 64 bytes and the 16 before them, read only the line's own bytes and put '0'
  // in the lanes before it. Then the groups are rearranged so that each vector holds group k of
  // all eight lines, each 32-bit limb j of a value is the sum, over the groups, of the group's
  // value times limb j of its power of 10^8, and one pass of carries makes the limbs exact.
  // Returns the lanes of `lanes` whose lines were taken.
  [[HARNESS_TARGET_AVX512]] static __mmask8 convert_eight(plain_window& window, std::size_t first,
                                                          __mmask8 lanes) {
    // The zero-masking forms throughout: GCC 12 warns that the plain ones leave lanes undefined.
    const auto all = static_cast<__mmask8>(0xff);
    const __m512i zeros = _mm512_set1_epi8('0');
    __m512i rows[8];   // groups 2 ... 9 of line i
    __m128i heads[8];  // groups 0 and 1
    for (std::size_t i = 0; i < 8; ++i) {
      rows[i] = zeros;
      heads[i] = _mm_set1_epi8('0');
      if (((lanes >> i) & 1) == 0) continue;
      const auto end = reinterpret_cast<std::uintptr_t>(window.feeds[first + i]);
      const auto count =
          static_cast<std::size_t>(window.feeds[first + i] - window.starts[first + i]);
      const std::size_t row_count = count < 64 ? count : 64;
      const std::size_t head_count = count - row_count;  // 0 ... 15
      const __mmask64 row_lanes = ~std::uint64_t{0} << (64 - row_count);
      const auto head_lanes = static_cast<__mmask16>((0xffff << (16 - head_count)) & 0xffff);
      rows[i] = _mm512_mask_loadu_epi8(zeros, row_lanes, reinterpret_cast<const void*>(end - 64));
      heads[i] = _mm_mask_loadu_epi8(_mm_set1_epi8('0'), head_lanes,
                                     reinterpret_cast<const void*>(end - 80));
    }
    // The 8 x 8 transposition of the rows, in three steps: pairs of 64-bit lanes, pairs of
    // 128-bit lanes, halves.
    __m512i pairs_of_rows[8];
    for (std::size_t i = 0; i < 8; i += 2) {
      pairs_of_rows[i] = _mm512_maskz_unpacklo_epi64(all, rows[i], rows[i + 1]);
      pairs_of_rows[i + 1] = _mm512_maskz_unpackhi_epi64(all, rows[i], rows[i + 1]);
    }
    const __m512i low_blocks = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i high_blocks = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    __m512i fours_of_rows[8];
    for (std::size_t h = 0; h < 8; h += 4) {
      for (std::size_t odd = 0; odd < 2; ++odd) {
        const __m512i a = pairs_of_rows[h + odd];
        const __m512i b = pairs_of_rows[h + 2 + odd];
        fours_of_rows[h + odd] = _mm512_permutex2var_epi64(a, low_blocks, b);
        fours_of_rows[h + 2 + odd] = _mm512_permutex2var_epi64(a, high_blocks, b);
      }
    }
    __m512i columns[10];
    for (std::size_t j = 0; j < 4; ++j) {
      columns[2 + j] =
          _mm512_maskz_shuffle_i64x2(all, fours_of_rows[j], fours_of_rows[4 + j], 0x44);
      columns[6 + j] =
          _mm512_maskz_shuffle_i64x2(all, fours_of_rows[j], fours_of_rows[4 + j], 0xee);
    }
    // The heads of lines 0 ... 3 and of lines 4 ... 7, one to each 128-bit lane.
    const __m512i heads_low = four_heads(heads);
    const __m512i heads_high = four_heads(heads + 4);
    columns[0] = _mm512_permutex2var_epi64(heads_low, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14),
                                           heads_high);
    columns[1] = _mm512_permutex2var_epi64(heads_low, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15),
                                           heads_high);
    __m512i groups[10];
    for (std::size_t k = 0; k < 10; ++k) {
      // The eight digits of each lane.
      groups[k] = harness::digit_eights(_mm512_sub_epi8(columns[k], zeros));
    }
    __m512i limbs[eighths_limbs];
#pragma GCC unroll 9
    for (std::size_t j = 0; j < eighths_limbs; ++j) {
      __m512i sum = _mm512_setzero_si512();
#pragma GCC unroll 10
      for (std::size_t k = 0; k < 10; ++k) {
        const std::uint32_t factor = powers_of_ten_to_8[9 - k][j];
        if (factor != 0) {
          sum = _mm512_add_epi64(sum,
                                 _mm512_maskz_mul_epu32(all, groups[k], _mm512_set1_epi64(factor)));
        }
      }
      limbs[j] = sum;
    }
    // The carries, from the lowest limb up; a limb beyond the eighth means 2^256 or more.
    const __m512i low_half = _mm512_set1_epi64(0xffffffff);
    for (std::size_t j = 0; j + 1 < eighths_limbs; ++j) {
      limbs[j + 1] = _mm512_add_epi64(limbs[j + 1], _mm512_maskz_srli_epi64(all, limbs[j], 32));
      limbs[j] = _mm512_and_si512(limbs[j], low_half);
    }
    const __mmask8 taken =
        _mm512_mask_cmpeq_epi64_mask(lanes, limbs[eighths_limbs - 1], _mm512_setzero_si512());
    alignas(64) std::uint64_t words[fixed_limbs][8];
    for (std::size_t m = 0; m < fixed_limbs; ++m) {
      _mm512_store_si512(words[m], _mm512_or_si512(limbs[2 * m], _mm512_maskz_slli_epi64(
                                                                     all, limbs[2 * m + 1], 32)));
    }
    for (std::size_t i = 0; i < 8; ++i) {
      if ((taken >> i) & 1) {
        window.values[first + i] = {words[0][i], words[1][i], words[2][i], words[3][i]};
      }
    }
    return taken;
  }

  [[HARNESS_TARGET_AVX512]] static void fill(plain_window& window, const char* from,
                                             const char* buffer_end) {
    fill_window<avx512_kernel>(window, from, buffer_end);
  }

  [[HARNESS_TARGET_AVX512]] static void convert_lines(plain_window& window, const char*) {
    const std::size_t count = window.count;
    for (std::size_t first = 0; first < count; first += 8) {
      __mmask8 lanes = 0;
      for (std::size_t i = 0; i < 8 && first + i < count; ++i) {
        const auto length =
            static_cast<std::size_t>(window.feeds[first + i] - window.starts[first + i]);
        if (plain_length(length)) lanes = static_cast<__mmask8>(lanes | (1u << i));
      }
      const __mmask8 taken = convert_eight(window, first, lanes);
      for (std::size_t i = 0; i < 8 && first + i < count; ++i)
        window.taken[first + i] = ((taken >> i) & 1) != 0;
    }
  }
};

#endif

constexpr plain_reader readers[] = {
#if defined(REFERENCE_VECTOR_READERS)
    {"avx512", harness::cpu_has_avx512, read_in_window<avx512_kernel>},
    {"avx2", harness::cpu_has_avx2, read_in_window<avx2_kernel>},
#endif
    {"portable", harness::always_supported, read_portable},
};

}  // namespace

std::span<const plain_reader> plain_readers() {
  return readers;
}

const plain_reader& chosen_plain_reader() {
  return harness::chosen_reader<readers>();
}

}  // namespace reference
