// Decimal text looked at eight bytes at a time: a word loaded from the text holds its first
// byte in its lowest byte (the readers that use these take the little-endian case only). Shared
// by the limb reader's plain-decimal scan and refcheck's in-place reading of decimal lines.
// Below them, the conversion of digit words by vector instructions, for the vector readers.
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

// Bit 7 is set in the byte of the first character of word that is not a decimal digit, and in
// no byte before it (bytes after it may have it or not): a digit's byte neither carries nor
// borrows, so only a byte at or after the first other character is changed by a neighbour.
constexpr std::uint64_t not_digits(std::uint64_t word) {
  return ((word + 0x4646464646464646) | (word - ascii_zeros)) & 0x8080808080808080;
}

// The number of decimal digits at the start of a word whose not_digits bits are nonzero.
constexpr unsigned leading_digit_count(std::uint64_t not_digit_bits) {
  return static_cast<unsigned>(std::countr_zero(not_digit_bits)) / 8;
}

// The value of a word's eight digits, byte 0 the most significant (at most 99999999): each
// byte less '0' is a digit value; neighbours are combined into pairs (10 * high + low, in every
// 16-bit lane's low byte), and the pairs into the whole by one multiply each for the even and
// the odd pairs, whose weights (10^6 and 10^2 for pairs 0 and 2, 10^4 and 1 for pairs 1 and 3)
// put the sum in the upper 32 bits of the product.
constexpr std::uint64_t eight_digits_value(std::uint64_t word) {
  word -= ascii_zeros;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FF) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ull << 32)))) >>
         32;
}

// The value of the first count (0 to 7) digits of a word: the others are shifted out and
// zeros, leading now, shifted in. The shift is made in two steps because a single shift by
// 8 * (8 - count) would be by 64 for count 0, which is undefined.
constexpr std::uint64_t first_digits_value(std::uint64_t word, unsigned count) {
  return eight_digits_value(((word << (8 * (7 - count))) << 8) | (ascii_zeros >> (8 * count)));
}

// 10^0 ... 10^7, the weights of the digits of a word.
inline constexpr std::uint64_t word_powers_of_ten[8] = {1,     10,     100,     1000,
                                                        10000, 100000, 1000000, 10000000};

#if defined(HARNESS_DIGIT_VECTORS)
// Sixteen digit values (bytes 0 to 9, byte 0 the most significant) in each 128-bit lane of a
// vector become the number they write, in the lane's low 64 bits (its high 64 bits mean
// nothing), by the same four steps in every width:
//   pairs   10 * d0 + d1 per 16-bit lane (at most 99): an unsigned-by-signed byte multiply-add
//           with the weights 10, 1 (pair_weights);
//   fours   100 * p0 + p1 per 32-bit lane (at most 9999): a 16-bit multiply-add with the weights
//           100, 1 (four_weights);
//   eights  10^4 * f0 + f1 per 64-bit lane (at most 99999999): the low four times 10^4 by a
//           32-bit multiply, plus the high four shifted down;
//   sixteen 10^8 * e0 + e1 (below 10^16): the low eight times 10^8, plus the high eight moved
//           down from the lane's upper half.
// The widths are compiled for the instructions they need (gnu::target), so that a program
// built for any x86 processor holds them and runs them only where the processor has them.
#define HARNESS_TARGET_AVX2 gnu::target("avx2,bmi,bmi2")
#define HARNESS_TARGET_AVX512 \
  gnu::target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")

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

// The fours step alone: the values of the four-digit groups of sixteen digit values, one a
// 32-bit lane, the most significant group lowest.
[[HARNESS_TARGET_AVX512]] inline __m512i digit_fours(__m512i values) {
  return _mm512_madd_epi16(_mm512_maddubs_epi16(values, _mm512_set1_epi16(pair_weights)),
                           _mm512_set1_epi32(four_weights));
}

[[HARNESS_TARGET_AVX512]] inline __m512i sixteen_digits(__m512i values) {
  const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi16(pair_weights));
  const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(four_weights));
  const __m512i eights = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                          _mm512_srli_epi64(fours, 32));
  return _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)),
                          _mm512_bsrli_epi128(eights, 8));
}
#endif

}  // namespace harness
