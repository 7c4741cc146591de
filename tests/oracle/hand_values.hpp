// The values of each limb layout written out by hand, limb by limb, checked by hand against
// their definitions: p, p - 2 and 2^32 + 977, the limits of the top limb, one negation, sums of
// limbs outside their ranges, and entries of the table of powers of two.
#pragma once

#include <utility>
#include <vector>

#include "limb/sizes.hpp"
#include "tests/oracle/limb_values.hpp"

namespace oracle {

inline constexpr limb_t m30 = 1073741823;           // 2^30 - 1
inline constexpr limb_t m62 = 4611686018427387903;  // 2^62 - 1

// (a, b) -> b after b := a + b mod p, in a layout of the given sizes.
template <class Sizes>
struct addition_row_of {
  limbs<Sizes> a, b, sum;
};
template <class F>
using addition_row = addition_row_of<limb::sizes_of<F>>;

template <class Sizes>
struct hand_values_of;

// The hand-checked values of layout F (limb::narrow, limb::wide), by its sizes.
template <class F>
using hand_values = hand_values_of<limb::sizes_of<F>>;

template <>
struct hand_values_of<limb::narrow_sizes> {
  using F = limb::narrow_sizes;
  static constexpr limbs<F> p = {65535, m30, m30, m30, m30, m30, m30, 1073741819, 1073740847};
  static constexpr limbs<F> p_minus_2 = {65535, m30, m30,        m30,       m30,
                                         m30,   m30, 1073741819, 1073740845};
  static constexpr limbs<F> two_32_plus_977 = {0, 0, 0, 0, 0, 0, 0, 4, 977};
  static constexpr limb_t top_above_p = 65536;
  static constexpr limb_t unreduced_top = 131071;
  static constexpr limbs<F> minus_in = {0, 0, 0, 0, 0, 0, m30, m30, 0};
  static constexpr limbs<F> minus_out = {65535,   m30, m30,        m30,       m30,
                                         m30 - 1, m30, 1073741820, 1073740847};
  // The only non-zero limb holds a bit just above the limb's width.
  static constexpr limbs<F> above_width = {0, 0, 0, 0, 0, 0, 0, 0, limb_t{1} << 30};

  static std::vector<addition_row<F>> out_of_range() {
    return {
        // 2^30 + 2^30: bit 30 of 2^31 is clear, so it is stored unmasked and does not carry.
        {{0, 0, 0, 0, 0, 0, 0, 0, 1 << 30},
         {0, 0, 0, 0, 0, 0, 0, 0, 1 << 30},
         {0, 0, 0, 0, 0, 0, 0, 0, limb_t{1} << 31}},
        // -1 has bit 30 set: masked to M, carrying 1.
        {{0, 0, 0, 0, 0, 0, 0, 0, -1}, {}, {0, 0, 0, 0, 0, 0, 0, 1, m30}},
        // -2^31 has bit 30 clear: stays negative, no carry.
        {{0, 0, 0, 0, 0, 0, 0, 0, -(limb_t{1} << 31)},
         {},
         {0, 0, 0, 0, 0, 0, 0, 0, -(limb_t{1} << 31)}},
        // 2^61 + 2^61 = 2^62 is stored as -2^62, whose bit 30 is clear: no carry.
        {{0, 0, 0, 0, 0, 0, 0, 0, limb_t{1} << 61},
         {0, 0, 0, 0, 0, 0, 0, 0, limb_t{1} << 61},
         {0, 0, 0, 0, 0, 0, 0, 0, -(limb_t{1} << 62)}},
        // The top limb carries out of the register: the carry is dropped.
        {{m30, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
  }

  // Entries of the table of powers of two: (k, 2^k mod p).
  static std::vector<std::pair<int, limbs<F>>> pow2_rows() {
    return {{0, {0, 0, 0, 0, 0, 0, 0, 0, 1}},     {30, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
            {62, {0, 0, 0, 0, 0, 0, 4, 0, 0}},    {255, {32768, 0, 0, 0, 0, 0, 0, 0, 0}},
            {256, {0, 0, 0, 0, 0, 0, 0, 4, 977}}, {510, {16384, 0, 0, 0, 0, 0, 4, 1953, 238388}}};
  }
};

template <>
struct hand_values_of<limb::wide_sizes> {
  using F = limb::wide_sizes;
  static constexpr limbs<F> p = {255, m62, m62, m62, 4611686014132419631};
  static constexpr limbs<F> p_minus_2 = {255, m62, m62, m62, 4611686014132419629};
  static constexpr limbs<F> two_32_plus_977 = {0, 0, 0, 0, 4294968273};
  static constexpr limb_t top_above_p = 256;
  static constexpr limb_t unreduced_top = 511;
  static constexpr limbs<F> minus_in = {0, 0, 0, m62, m62};
  static constexpr limbs<F> minus_out = {255, m62, m62 - 1, m62, 4611686014132419632};
  // The only non-zero limb holds a bit just above the limb's width.
  static constexpr limbs<F> above_width = {256, 0, 0, 0, 0};

  static std::vector<addition_row<F>> out_of_range() {
    return {
        // 2^61 + 2^61 = 2^62 leaves the 63-bit range: stored as -2^62, whose bit 62 is the
        // carry, and masked to 0, as the plain 64-bit sum would give.
        {{0, 0, 0, 0, limb_t{1} << 61}, {0, 0, 0, 0, limb_t{1} << 61}, {0, 0, 0, 1, 0}},
        // M + M + a carry is 2^63 - 1, stored as -1: it carries and is masked to M.
        {{0, 0, 0, m62, m62}, {0, 0, 0, m62, 1}, {0, 0, 1, m62, 0}},
        // -1 has bit 62 set: masked to M, carrying 1.
        {{0, 0, 0, 0, -1}, {}, {0, 0, 0, 1, m62}},
        // The top limb carries out of the register: the carry is dropped.
        {{m62, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {}},
    };
  }

  // Entries of the table of powers of two: (k, 2^k mod p).
  static std::vector<std::pair<int, limbs<F>>> pow2_rows() {
    return {{0, {0, 0, 0, 0, 1}},
            {30, {0, 0, 0, 0, limb_t{1} << 30}},
            {62, {0, 0, 0, 1, 0}},
            {255, {128, 0, 0, 0, 0}},
            {256, {0, 0, 0, 0, 4294968273}},
            {510, {64, 0, 0, 1, 2097018020660}}};
  }
};

}  // namespace oracle
