// The digit tricks of the decimal readers, each named once: the digit test, the conversion of
// eight digits in a 64-bit word, the powers of ten, and the conversion of sixteen digits in each
// 128-bit lane of a vector. Shared by the limb readers (limb/read_reg.hpp) and refcheck's
// readers of decimal lines (reference/integer_line.cpp, reference/plain_lines.cpp); fieldfile's
// decimal writers (fieldfile/encodings.hpp) turn digit values into characters with ascii_zeros.
//
// A word loaded from the text holds its first byte in its lowest byte (the readers that use the
// word forms take the little-endian case only); in a vector, lane 0 is the first byte. Either
// way the first digit is the most significant.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The vector forms on x86-64 processors, unless the build asks for the portable form alone
// (FIELDCHECK_PORTABLE). GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined value, which its own uninitialized-value warnings then report inside the header.
#if defined(__x86_64__) && !defined(FIELDCHECK_PORTABLE)
#define HARNESS_DIGIT_VECTORS 1
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace harness {

// Eight ASCII zeros, one in each byte.
inline constexpr std::uint64_t ascii_zeros = 0x3030303030303030;

// The eight bytes at `at` as a word, the first in the lowest byte on a little-endian machine.
inline std::uint64_t load_word(const void* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The digit test of a word: bit 7 is set in the byte of the first character of word that is not
// a decimal digit, and in no byte before it (bytes after it may have it or not). A byte from
// 0x30 ('0') to 0x39 ('9') has bit 7 clear both plus 0x46 (at most 0x7f) and less 0x30 (at least
// 0); a byte above '9' has it set plus 0x46, one below '0' less 0x30, one of 0x80 or more in
// both. A digit's byte neither carries nor borrows, so only a byte at or after the first other
// character is changed by a neighbour.
constexpr std::uint64_t not_digits(std::uint64_t word) {
  return ((word + 0x4646464646464646) | (word - ascii_zeros)) & 0x8080808080808080;
}

// The number of decimal digits at the start of a word whose not_digits bits are nonzero.
constexpr unsigned leading_digit_count(std::uint64_t not_digit_bits) {
  return static_cast<unsigned>(std::countr_zero(not_digit_bits)) / 8;
}

// The number that eight digit values (0 to 9, one a byte, byte 0 the most significant) write,
// at most 99999999, in three steps:
//   pairs   word * 10 + (word >> 8) holds 10 * d[i] + d[i + 1] (at most 99) in byte i: bytes
//           0, 2, 4 and 6 are the pairs, the others mean nothing and are masked off below;
//   weights the pairs, as p0 at bit 0 and p2 at bit 32, times 100 + 10^6 * 2^32, and p1 at bit
//           16 and p3 at bit 48, shifted to bits 0 and 32, times 1 + 10^4 * 2^32: each product
//           holds p0 * 10^6 + p2 * 10^2 (resp. p1 * 10^4 + p3) in its upper 32 bits, below the
//           partial products that fall off its top;
//   sum     the two added and shifted down by 32 (the lower halves, p0 * 100 and p1, are too
//           small to carry into the upper).
constexpr std::uint64_t eight_digits_number(std::uint64_t values) {
  values = values * 10 + (values >> 8);
  return (((values & 0x000000FF000000FF) * (100 + (1000000ull << 32))) +
          (((values >> 16) & 0x000000FF000000FF) * (1 + (10000ull << 32)))) >>
         32;
}

// The value of a word's eight decimal digits: each byte less '0' is its digit value.
constexpr std::uint64_t eight_digits_value(std::uint64_t word) {
  return eight_digits_number(word - ascii_zeros);
}

// The value of the first count (0 to 7) digits of a word: the others are shifted out and
// zeros, leading now, shifted in. The shift is made in two steps because a single shift by
// 8 * (8 - count) would be by 64 for count 0, which is undefined.
constexpr std::uint64_t first_digits_value(std::uint64_t word, unsigned count) {
  return eight_digits_value(((word << (8 * (7 - count))) << 8) | (ascii_zeros >> (8 * count)));
}

// 10^0 ... 10^19, every power of ten below 2^64: the weight of the digit count places from the
// end of a number.
inline constexpr auto powers_of_ten = [] {
  struct table {
    std::uint64_t power[20];
    constexpr std::uint64_t operator[](unsigned n) const { return power[n]; }
  } t{};
  std::uint64_t p = 1;
  for (std::uint64_t& entry : t.power) {
    entry = p;
    p *= 10;  // the last product, 10^20, wraps and is not kept
  }
  return t;
}();
static_assert(powers_of_ten[19] == 10000000000000000000u);

#if defined(HARNESS_DIGIT_VECTORS)
// The vector forms are compiled for the instructions they need (gnu::target), so that a program
// built for any x86-64 processor holds them and runs them only where the processor has them
// (cpu_has_avx2, cpu_has_avx512). A vector reader is compiled for the same set as the forms it
// calls, so that they are compiled into it.
#define HARNESS_TARGET_AVX2 gnu::target("avx2,bmi,bmi2,popcnt")
#define HARNESS_TARGET_AVX512 \
  gnu::target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")

inline bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

inline bool cpu_has_avx512() {
  __builtin_cpu_init();
  return cpu_has_avx2() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2");
}

// The digit test of a vector of byte values, each a byte less '0': a byte is a decimal digit
// when that value, unsigned, is at most 9. 0xff in the lanes of digits, 0 in the others.
[[HARNESS_TARGET_AVX2]] inline __m128i digit_lanes(__m128i values) {
  return _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
}

[[HARNESS_TARGET_AVX2]] inline __m256i digit_lanes(__m256i values) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values);
}

// The same as a bitmap, bit i for lane i.
[[HARNESS_TARGET_AVX512]] inline std::uint64_t digit_mask(__m512i values) {
  return _mm512_cmple_epu8_mask(values, _mm512_set1_epi8(9));
}

// Sixteen digit values (0 to 9, lane 0 the most significant) in each 128-bit lane of a vector
// become the number they write, in the lane's low 64 bits (its high 64 bits mean nothing), by
// the same four steps in every width:
//   pairs   10 * d0 + d1 per 16-bit lane (at most 99): an unsigned-by-signed byte multiply-add
//           with the weights 10, 1 (pair_weights);
//   fours   100 * p0 + p1 per 32-bit lane (at most 9999): a 16-bit multiply-add with the weights
//           100, 1 (four_weights);
//   eights  10^4 * f0 + f1 per 64-bit lane (at most 99999999): the low four times 10^4 by a
//           32-bit multiply, plus the high four shifted down;
//   sixteen 10^8 * e0 + e1 (below 10^16): the low eight times 10^8, plus the high eight moved
//           down from the lane's upper half.
// No step overflows its lanes, whatever the lanes hold: the byte multiply-add saturates, and the
// others' results are exact. The fours and eights steps of 512-bit vectors are named too, for
// the readers that need them.
inline constexpr std::int16_t pair_weights = 0x010a;      // bytes 10, 1
inline constexpr std::int32_t four_weights = 0x00010064;  // 16-bit words 100, 1

[[HARNESS_TARGET_AVX2]] inline __m128i sixteen_digits(__m128i values) {
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi16(pair_weights));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(four_weights));
  const __m128i eights =
      _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi64x(10000)), _mm_srli_epi64(fours, 32));
  return _mm_add_epi64(_mm_mul_epu32(eights, _mm_set1_epi64x(100000000)),
                       _mm_bsrli_si128(eights, 8));
}

[[HARNESS_TARGET_AVX2]] inline __m256i sixteen_digits(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(pair_weights));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(four_weights));
  const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)),
                                          _mm256_srli_epi64(fours, 32));
  return _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
                          _mm256_bsrli_epi128(eights, 8));
}

// The fours step: the values of the four-digit groups, one a 32-bit lane, the most significant
// group lowest.
[[HARNESS_TARGET_AVX512]] inline __m512i digit_fours(__m512i values) {
  return _mm512_madd_epi16(_mm512_maddubs_epi16(values, _mm512_set1_epi16(pair_weights)),
                           _mm512_set1_epi32(four_weights));
}

// The eights step: the values of the eight-digit groups, one a 64-bit lane.
[[HARNESS_TARGET_AVX512]] inline __m512i digit_eights(__m512i values) {
  const __m512i fours = digit_fours(values);
  return _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                          _mm512_srli_epi64(fours, 32));
}

[[HARNESS_TARGET_AVX512]] inline __m512i sixteen_digits(__m512i values) {
  const __m512i eights = digit_eights(values);
  return _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)),
                          _mm512_bsrli_epi128(eights, 8));
}
#endif

}  // namespace harness
