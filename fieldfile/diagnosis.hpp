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
#include "harness/digit_words.hpp"
#include "harness/text_failure.hpp"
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

#if defined(HARNESS_DIGIT_VECTORS)
// Whether the first two of every three values are plainly canonical, in `examples` examples of
// three values each laid back to back (an add example's a, b and c, as the add lanes take them,
// limb/add_lanes.hpp, where the processor has AVX-512): the same test, eight limbs at a time,
// without branches. A top limb below p's as an unsigned number is one within its width too. It
// may read up to seven limbs past the examples.
template <class F>
[[HARNESS_TARGET_AVX512]] inline bool operands_plainly_canonical(const limb::limb_t* values,
                                                                 std::size_t examples) {
  constexpr std::size_t n = F::limb_count, width = 8, vectors = (2 * n + width - 1) / width;
  // For each of the first vectors * width limbs of an example: the bits outside its width, none
  // for a top limb or one of c's; and which of them are top limbs of a or b.
  static constexpr auto outside_bits = [] {
    std::array<limb::limb_t, vectors * width> bits{};
    for (std::size_t i = 0; i < 2 * n; ++i)
      bits[i] = i % n == 0 ? 0 : ~F::mask;
    return bits;
  }();
  static constexpr auto tops = [] {
    std::array<__mmask8, vectors> lanes{};
    for (std::size_t i = 0; i < 2 * n; i += n)
      lanes[i / width] = static_cast<__mmask8>(lanes[i / width] | 1U << (i % width));
    return lanes;
  }();
  const __m512i top_below = _mm512_set1_epi64(F::p[0]);
  __m512i outside = _mm512_setzero_si512();
  __mmask8 top_not_below = 0;
  for (std::size_t e = 0; e < examples; ++e) {
    for (std::size_t k = 0; k < vectors; ++k) {
      const __m512i v = _mm512_loadu_si512(values + 3 * n * e + width * k);
      outside =
          _mm512_ternarylogic_epi64(outside, v, _mm512_loadu_si512(outside_bits.data() + width * k),
                                    0xf8);  // outside | (v & bits)
      top_not_below |= _mm512_mask_cmpge_epu64_mask(tops[k], v, top_below);
    }
  }
  return _mm512_test_epi64_mask(outside, outside) == 0 && top_not_below == 0;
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
