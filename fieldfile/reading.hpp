// Reading an example file value by value exactly as the checker of its encoding reads it: the
// checker's example stream, its limb reader (limb/read_reg.hpp) or its decimal line readers
// (reference/integer_line.hpp). Besides the values, a reader knows where it is in the file and,
// when it stops, where and why the checker stops there (reading_end.hpp).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <type_traits>

#include "fieldfile/reading_end.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_failure.hpp"
#include "limb/layouts.hpp"
#include "limb/read_reg.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"

namespace fieldfile {

// Opens path read-only for a reader, which takes the descriptor over ("-": a descriptor of
// standard input); throws file_error when it cannot.
int open_for_reading(const char* path);

// Called when a line broke its rule at the last character of a piece: makes the failure say
// whether the line ended there (at a line feed or at the end of the input) or goes on in the
// next block, so that a block boundary does not change the words for it. Reads at most one
// block more.
void settle_line_end(harness::example_stream& input, harness::text_failure& failure);

template <class F>
class limb_reader {
 public:
  // Reads from fd, which it takes over, from an example boundary after examples_before
  // examples (0: the start of the file).
  limb_reader(int fd, operation op, std::uint64_t examples_before = 0)
      : input_(fd),
        place_(std::is_same_v<F, limb::narrow> ? encoding::narrow : encoding::wide, op,
               examples_before) {}

  // Reads the next value into r by the limb checkers' read_reg; false once the checker would
  // stop, with where and why in ended().
  bool next(typename F::reg& r) {
    try {
      limb::read_reg<F>(input_, r, report_handle{&report_});
      place_.value_read();
      return true;
    } catch (...) {  // how the limb reader ends: harness::end_check
    }
    // Outside the handler: settling the end of a malformed line may end a reading of its own.
    stopped();
    return false;
  }
  const reading_end& ended() const { return ended_; }
  const reading_place& place() const { return place_; }

 private:
  struct report {
    std::size_t line_in_value = 0;  // of the last line read by the general rule
    bool malformed_line = false;
    harness::text_failure failure{};
  };
  // What the limb reader is given: a handle on the report.
  struct report_handle {
    report* to;
    void reading_line(std::size_t index) { to->line_in_value = index; }
    void malformed(const harness::int_text_parser& parser) {
      to->malformed_line = true;
      to->failure = parser.failure();
    }
  };

  void stopped() {
    if (const int error = input_.read_error(); error != 0) {
      ended_ = place_.read_error(error);
    } else if (report_.malformed_line) {
      settle_line_end(input_, report_.failure);
      ended_ = place_.malformed(report_.line_in_value, report_.failure);
    } else {
      ended_ = place_.end_of_input(report_.line_in_value);
    }
  }

  harness::example_stream input_;
  report report_;
  reading_place place_;
  reading_end ended_;
};

// How much of a decimal line is kept: bounded, a line with more significant digits than any
// value below p has in any base keeps none of them (it is known not to be below p, and its
// value is not converted), so that a line of any length takes the same memory; or whole.
enum class decimal_lines { bounded, kept_whole };

class decimal_reader {
 public:
  // Reads from fd, which it takes over, from an example boundary after examples_before
  // examples (0: the start of the file).
  decimal_reader(int fd, operation op, decimal_lines keep, std::uint64_t examples_before = 0)
      : input_(fd), keep_(keep), place_(encoding::decimal, op, examples_before) {}

  // Reads the next line by refcheck's integer-line rule; false once refcheck would stop, with
  // where and why in ended().
  bool next() {
    plain_ = reference::read_plain_decimal(input_, fixed_);
    if (!plain_) [[unlikely]]
      return next_by_the_rule();
    place_.value_read();
    return true;
  }

  // The same, but the value goes into v as refcheck holds it, as read_value does: in fixed
  // form when the line is read in place, else in the GMP integer (the reader must keep whole
  // lines). The line's accessors below are then not for this line.
  bool next_value(reference::line_value& v) {
    v.is_fixed = reference::read_plain_decimal(input_, v.fixed);
    if (!v.is_fixed) [[unlikely]] {
      plain_ = false;
      if (!next_by_the_rule()) return false;
      mpz_swap(v.general.get(), value_.get());
      return true;
    }
    place_.value_read();
    return true;
  }

  const reading_end& ended() const { return ended_; }
  const reading_place& place() const { return place_; }

  // The line last read by next(). A plain line of decimal digits below 2^256 is read in place as
  // refcheck reads it, its value in fixed form; any other line by the integer-line rule.
  int sign() const;
  // Whether a value of sign 0 or 1 is p or above.
  bool not_below_p() const;
  // Whether the line was empty: no sign, no prefix, no digit (so read as 0).
  bool blank() const { return !plain_ && line_.skipped() == 0 && sign() == 0; }
  unsigned base() const { return plain_ ? 10 : line_.base(); }
  // The value of a line below 2^256 and not negative, in four 64-bit words, the least
  // significant first.
  reference::fixed_integer value_words() const;
  // The value, when the line's digits were kept.
  mpz_class value() const;

 private:
  // next() for a line that is not read in place.
  bool next_by_the_rule();

  harness::example_stream input_;
  decimal_lines keep_;
  bool plain_ = false;                // the line was read in place
  reference::fixed_integer fixed_{};  // its value then
  reference::integer_line line_;
  reference::integer value_;  // otherwise, its value (unless beyond_p_)
  bool beyond_p_ = false;     // the line's digits were not kept
  reading_place place_;
  reading_end ended_;
};

}  // namespace fieldfile
