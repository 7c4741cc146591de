// The add check of eight examples at once, one a 64-bit lane of AVX-512 vectors: the same steps
// as the layout's modular addition (field::add_limbs: limb by limb from the least significant,
// each sum reduced modulo 2^63, the carry bit limb_bits of the sum, then one comparison with p
// and at most one subtraction of p, field::ensure_reg_modp) and the same limb by limb comparison
// with the expected value (same_limbs), on every limb value that a line can give, canonical or
// not. Only branches become lane masks. The block reader's window holds the examples' values
// converted ahead and back to back, which makes the lanes cheap to fill.
#pragma once

#include <cstdint>

#include "harness/digit_words.hpp"
#include "harness/int63.hpp"

// Wherever the vector readers are built (limb/read_reg.hpp): the block reader is the only one
// that converts examples ahead.
#if defined(HARNESS_DIGIT_VECTORS)
#define LIMB_ADD_LANES 1

namespace limb::add_lanes {

// The examples of one check.
inline constexpr unsigned examples = 8;

// Each lane reduced modulo 2^63 into -2^62 ... 2^62 - 1, as harness::reduce_to_int63.
[[HARNESS_TARGET_AVX512]] inline __m512i reduce63(__m512i v) {
  return _mm512_srai_epi64(_mm512_slli_epi64(v, 1), 1);
}

// The 8 x 8 limbs rows[0][0 ... 7] ... rows[7][0 ... 7] transposed: lane e of column j is
// rows[e][j].
[[HARNESS_TARGET_AVX512]] inline void transpose(const __m512i (&rows)[8], __m512i (&columns)[8]) {
  // Pairs of rows: lanes 2i and 2i + 1 hold limb 2i (lo) or 2i + 1 (hi) of the two.
  __m512i pairs[8];
  for (int k = 0; k < 4; ++k) {
    pairs[2 * k] = _mm512_unpacklo_epi64(rows[2 * k], rows[2 * k + 1]);
    pairs[2 * k + 1] = _mm512_unpackhi_epi64(rows[2 * k], rows[2 * k + 1]);
  }
  // Fours of rows, then all eight: the 128-bit lanes gathered across the pairs and the fours.
  __m512i fours[8];
  for (int k = 0; k < 2; ++k)
    for (int h = 0; h < 2; ++h) {
      fours[4 * k + h] = _mm512_shuffle_i64x2(pairs[4 * k + h], pairs[4 * k + 2 + h], 0x88);
      fours[4 * k + 2 + h] = _mm512_shuffle_i64x2(pairs[4 * k + h], pairs[4 * k + 2 + h], 0xdd);
    }
  for (int h = 0; h < 4; ++h) {
    columns[h] = _mm512_shuffle_i64x2(fours[h], fours[4 + h], 0x88);
    columns[4 + h] = _mm512_shuffle_i64x2(fours[h], fours[4 + h], 0xdd);
  }
}

// The limbs of eight examples in columns: lane e of column j is limb j of example e, whose
// values a, b, c, each limb_count limbs, are from values + 3 * limb_count * e on, so that columns
// 0 ... limb_count - 1 hold a's limbs, the next limb_count b's and the next c's, each value's
// most significant limb first. The rows of examples are transposed eight limbs at a time: the
// last eight may read up to seven limbs past the examples, which must be readable.
template <class F>
inline constexpr int column_count = 8 * ((3 * F::limb_count + 7) / 8);
template <class F>
using columns = __m512i[column_count<F>];

template <class F>
[[HARNESS_TARGET_AVX512]] inline void to_columns(const std::int64_t* values, columns<F>& limbs) {
  constexpr int row = 3 * F::limb_count;
  for (int b = 0; b < column_count<F> / 8; ++b) {
    __m512i rows[8];
    for (int e = 0; e < 8; ++e)
      rows[e] = _mm512_loadu_si512(values + e * row + 8 * b);
    __m512i block[8];
    transpose(rows, block);
    for (int j = 0; j < 8; ++j)
      limbs[8 * b + j] = block[j];
  }
}

// Bit e set for each example e of the eight in limbs (to_columns) whose c is not (a + b) mod p
// as layout F computes it.
template <class F>
[[HARNESS_TARGET_AVX512]] inline unsigned failing(const columns<F>& limbs) {
  constexpr int limb_count = F::limb_count;
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i mask = _mm512_set1_epi64(F::mask);

  // b := a + b, limb by limb from the least significant. The carry out of a limb is bit
  // limb_bits of its sum before the reduction modulo 2^63 too (limb_bits < 62), which keeps
  // the reduction off the carry's chain; the sums of a and b without the carry are off it too.
  __m512i sum[limb_count];
  __m512i carry = _mm512_setzero_si512();
  for (int i = limb_count - 1; i >= 0; --i) {
    const __m512i u = _mm512_add_epi64(_mm512_add_epi64(limbs[limb_count + i], limbs[i]), carry);
    carry = _mm512_and_si512(_mm512_srli_epi64(u, F::limb_bits), one);
    const __m512i s = reduce63(u);
    sum[i] = _mm512_mask_and_epi64(s, _mm512_test_epi64_mask(carry, carry), s, mask);
  }

  // Below p: the limbs compared as signed integers, most significant first, which is the
  // comparison of the first limb that differs; found from the least significant limb up, so
  // that every limb's comparison is made at once.
  __mmask8 below =
      _mm512_cmplt_epi64_mask(sum[limb_count - 1], _mm512_set1_epi64(F::p[limb_count - 1]));
  for (int i = limb_count - 2; i >= 0; --i) {
    const __m512i p = _mm512_set1_epi64(F::p[i]);
    below = static_cast<__mmask8>(_mm512_cmplt_epi64_mask(sum[i], p) |
                                  (~_mm512_cmpgt_epi64_mask(sum[i], p) & below));
  }

  // The others less p, least significant limb first, a negative limb masked and borrowing from
  // the next (negative after the reduction modulo 2^63 when bit 62 is set before it); then
  // every limb against c's.
  const auto subtract = static_cast<__mmask8>(~below);
  __m512i borrow = _mm512_setzero_si512();
  __mmask8 differ = 0;
  for (int i = limb_count - 1; i >= 0; --i) {
    const __m512i x =
        _mm512_sub_epi64(_mm512_sub_epi64(sum[i], _mm512_set1_epi64(F::p_reg[i])), borrow);
    borrow = _mm512_and_si512(_mm512_srli_epi64(x, 62), one);
    const __m512i d = reduce63(x);
    const __m512i r = _mm512_mask_mov_epi64(
        sum[i], subtract,
        _mm512_mask_and_epi64(d, _mm512_test_epi64_mask(borrow, borrow), d, mask));
    differ |= _mm512_cmpneq_epi64_mask(r, limbs[2 * limb_count + i]);
  }
  return differ;
}

// The same for the eight examples at values, read as to_columns reads them.
template <class F>
[[HARNESS_TARGET_AVX512]] unsigned failing(const std::int64_t* values) {
  columns<F> limbs;
  to_columns<F>(values, limbs);
  return failing<F>(limbs);
}

}  // namespace limb::add_lanes
#endif
