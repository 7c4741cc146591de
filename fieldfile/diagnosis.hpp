// What fieldfile tells a user about what a checker makes of a file (why a line is malformed:
// line_rule.hpp): the warnings about what a checker reads but a user most likely did not mean, and
// what makes a value as read not canonical.
#pragma once

#include <gmp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fieldfile/line_rule.hpp"
#include "fieldfile/reading.hpp"
#include "harness/text_failure.hpp"
#include "limb/add_lanes.hpp"
#include "limb/layouts.hpp"
#include "reference/checks.hpp"

namespace fieldfile {

// Warnings about what a checker reads but a user most likely did not mean, a few of each kind:
// the first shown_per_kind of a kind are kept, the rest only counted, so a file of any size
// needs the same memory.

class warnings {
 public:
  static constexpr std::uint64_t shown_per_kind = 10;

  // plurals[k] names many warnings of kind k, as in "negative limbs".
  explicit warnings(std::vector<std::string> plurals);

  // A warning of kind k; text() makes its words, and is called only for one that is shown.
  template <class Text>
  void add(std::size_t k, Text&& text) {
    if (kinds_[k].count++ < shown_per_kind) shown_.push_back(text());
  }

  std::size_t kinds() const { return kinds_.size(); }
  // Whether a warning of a kind below k was added.
  bool any_below(std::size_t k) const {
    for (std::size_t i = 0; i < k && i < kinds_.size(); ++i) {
      if (kinds_[i].count != 0) return true;
    }
    return false;
  }
  // "warning: TEXT" lines in the order they were added, then for each kind with more than
  // shown_per_kind the count of the rest.
  std::string lines() const;

 private:
  struct kind {
    std::string plural;
    std::uint64_t count = 0;
  };
  std::vector<kind> kinds_;
  std::vector<std::string> shown_;
};

// What makes a value as read not canonical (0 <= v < p, every limb within its width), and in a
// decimal file what else a user most likely did not mean. Each finder calls
//   found(kind, line_in_value, words)
// for every such thing, words() giving its description; kinds are numbered per encoding.
//
// The kinds come in two classes. The first ones are values that the checker reads otherwise
// than the user most likely meant: a limb outside its width, a value not below p, a blank
// decimal line that is read as 0. inspect's exit status counts them and convert refuses them.
// The rest only say how a value is written (a base prefix): it is read as meant, inspect warns
// (counting it with --strict) and convert writes it plainly.

// Every kind of a limb file is read otherwise than meant.
enum limb_problem : std::size_t { negative_limb, limb_outside_width, limb_value_not_below_p };
inline constexpr std::size_t limb_problem_kinds = 3;

// The usual value, in one test: every limb within its width (no bit outside it, the sign bit
// included), and the top limb below p's, which makes the value below p. limb_problems finds
// nothing in it; it may find nothing in others. r is a register, or the limbs of a value back to
// back.
template <class F, class Limbs>
[[gnu::always_inline]] inline bool plainly_canonical(const Limbs& r) {
  constexpr limb::limb_t top_max = (limb::limb_t{1} << F::top_bits) - 1;
  limb::limb_t outside = 0;
  for (int i = 1; i < F::limb_count; ++i)
    outside |= r[static_cast<std::size_t>(i)];
  return ((outside & ~F::mask) | (r[0] & ~top_max)) == 0 && r[0] < F::p[0];
}

#if defined(LIMB_ADD_LANES)
// Bit e set for each lane e in which the value of limb_count columns from first on, every limb
// within its width, is below p. The limbs from the most significant on in which p's limb is
// the largest of its width (all but p's lowest few) make it below p as soon as one of them
// differs from p's; the rest are compared as unsigned numbers, one by one, as the value is.
template <class F>
[[HARNESS_TARGET_AVX512]] inline __mmask8 below_p_lanes(const limb::add_lanes::columns<F>& columns,
                                                        int first) {
  constexpr int n = F::limb_count;
  constexpr int largest = [] {
    int k = 0;
    while (k < n && F::p[k] == (k == 0 ? (limb::limb_t{1} << F::top_bits) - 1 : F::mask))
      ++k;
    return k;
  }();
  __mmask8 below = 0;
  for (int i = n - 1; i >= largest; --i) {
    const __m512i p = _mm512_set1_epi64(F::p[i]);
    below = static_cast<__mmask8>(_mm512_cmplt_epu64_mask(columns[first + i], p) |
                                  (_mm512_cmpeq_epu64_mask(columns[first + i], p) & below));
  }
  __m512i differ = _mm512_setzero_si512();
  for (int i = 0; i < largest; ++i)
    differ = _mm512_ternarylogic_epi64(differ, columns[first + i], _mm512_set1_epi64(F::p[i]),
                                       0xf6);  // differ | (limb ^ p's)
  return below | _mm512_test_epi64_mask(differ, differ);
}

// Bit e set for each example e of the eight in columns (limb/add_lanes.hpp, where the processor
// has AVX-512) whose a and b are both canonical, in which limb_problems finds nothing: every
// limb within its width (no bit outside it, the sign bit included; a top limb no more than its
// largest as an unsigned number) and the value below p. At first the test of
// plainly_canonical on all sixteen values at once; only when one of them fails it, the test
// below p, lane by lane.
template <class F>
[[HARNESS_TARGET_AVX512]] inline unsigned canonical_operands(
    const limb::add_lanes::columns<F>& columns) {
  constexpr int n = F::limb_count;
  const __m512i top_below = _mm512_set1_epi64(F::p[0]);
  __m512i outside = _mm512_setzero_si512();
  for (int i = 1; i < n; ++i)
    outside = _mm512_ternarylogic_epi64(outside, columns[i], columns[n + i], 0xfe);  // or
  const __mmask8 others_within = _mm512_testn_epi64_mask(outside, _mm512_set1_epi64(~F::mask));
  const __mmask8 plain = others_within & _mm512_cmplt_epu64_mask(columns[0], top_below) &
                         _mm512_cmplt_epu64_mask(columns[n], top_below);
  if (plain == 0xff) [[likely]]
    return plain;
  const __m512i top_max = _mm512_set1_epi64((limb::limb_t{1} << F::top_bits) - 1);
  const __mmask8 within = others_within & _mm512_cmple_epu64_mask(columns[0], top_max) &
                          _mm512_cmple_epu64_mask(columns[n], top_max);
  return within & below_p_lanes<F>(columns, 0) & below_p_lanes<F>(columns, n);
}

// The same for the eight examples at values, read as add_lanes::to_columns reads them.
template <class F>
[[HARNESS_TARGET_AVX512]] unsigned canonical_operands(const limb::limb_t* values) {
  limb::add_lanes::columns<F> columns;
  limb::add_lanes::to_columns<F>(values, columns);
  return canonical_operands<F>(columns);
}
#endif

template <class F, class Found>
void limb_problems(const typename F::reg& r, Found&& found) {
  constexpr limb::limb_t top_max = (limb::limb_t{1} << F::top_bits) - 1;
  if (plainly_canonical<F>(r)) [[likely]]
    return;

  bool in_width = true;
  for (int i = 0; i < F::limb_count; ++i) {
    const limb::limb_t top = i == 0 ? top_max : F::mask;
    const limb::limb_t l = r[static_cast<std::size_t>(i)];
    if (l >= 0 && l <= top) continue;
    in_width = false;
    if (l < 0) {
      found(negative_limb, i, [&] {
        return "limb " + std::to_string(i) + " is negative (" + std::to_string(l) + ")";
      });
    } else {
      found(limb_outside_width, i, [&] {
        return "limb " + std::to_string(i) + " is " + std::to_string(l) + ", above " +
               std::to_string(top) + " (" + std::to_string(i == 0 ? F::top_bits : F::limb_bits) +
               " bits)";
      });
    }
  }
  // Within their widths the limbs compare with p's as the value does.
  if (in_width && !F::lt_reg_p(r)) {
    found(limb_value_not_below_p, 0, [] { return std::string("the value is not below p"); });
  }
}

enum decimal_problem : std::size_t { negative_value, value_not_below_p, blank_line, base_prefix };
// The kinds before base_prefix are read otherwise than meant.
inline constexpr std::size_t decimal_misread_kinds = base_prefix;
inline constexpr std::size_t decimal_problem_kinds = base_prefix + 1;

// line: a decimal_reader, of the line that next() read, or the decimal_line of one.
template <class Line, class Found>
void decimal_problems(const Line& reader, Found&& found) {
  const int sign = reader.sign();
  if (sign < 0) {
    found(negative_value, 0, [] { return std::string("negative value"); });
  } else if (reader.not_below_p()) {
    found(value_not_below_p, 0, [] { return std::string("the value is not below p"); });
  } else if (reader.blank()) {
    found(blank_line, 0, [] { return std::string("blank line, read as 0"); });
  }
  if (reader.base() != 10) [[unlikely]] {
    found(base_prefix, 0,
          [&] { return "base prefix (base " + std::to_string(reader.base()) + ")"; });
  }
}

}  // namespace fieldfile
