// Reading an example file value by value exactly as the checker of its encoding reads it: the
// checker's example stream, its limb reader (limb/read_reg.hpp) or its decimal line readers
// (reference/integer_line.hpp). Besides the values, a reader knows how many lines it has read
// and, when it stops, why: the end of the input, a malformed line and the rule's reason, or a
// read error.
#pragma once

#include <gmpxx.h>

#include <cstdint>

#include "harness/example_stream.hpp"
#include "harness/text_failure.hpp"
#include "limb/read_reg.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"

namespace fieldfile {

struct stop {
  enum class kind : std::uint8_t { none, end_of_input, malformed, read_error };
  kind what = kind::none;
  harness::text_failure failure{};  // malformed: why
  int error = 0;                    // read_error: the error number
};

// Opens path read-only for a reader, which takes the descriptor over ("-": a descriptor of
// standard input); throws file_error when it cannot.
int open_for_reading(const char* path);

template <class F>
class limb_reader {
 public:
  explicit limb_reader(int fd) : input_(fd) {}

  // Reads the next value into r by the limb checkers' read_reg; false once the checker would
  // stop, with the reason in stopped().
  bool next(typename F::reg& r) {
    try {
      limb::read_reg<F>(input_, r, report_handle{&report_});
      lines_ += F::limb_count;
      return true;
    } catch (...) {  // how the limb reader ends: harness::end_check
      lines_ += report_.line_in_value;
      stop_.error = input_.read_error();
      stop_.what = stop_.error != 0         ? stop::kind::read_error
                   : report_.malformed_line ? stop::kind::malformed
                                            : stop::kind::end_of_input;
      stop_.failure = report_.failure;
      return false;
    }
  }
  // Lines read and converted.
  std::uint64_t lines() const { return lines_; }
  const stop& stopped() const { return stop_; }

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

  harness::example_stream input_;
  report report_;
  std::uint64_t lines_ = 0;
  stop stop_;
};

// How much of a decimal line is kept: bounded, a line with more significant digits than any
// value below p has in any base keeps none of them (it is known not to be below p, and its
// value is not converted), so that a line of any length takes the same memory; or whole.
enum class decimal_lines { bounded, kept_whole };

class decimal_reader {
 public:
  decimal_reader(int fd, decimal_lines keep) : input_(fd), keep_(keep) {}

  // Reads the next line by refcheck's integer-line rule; false once refcheck would stop, with
  // the reason in stopped().
  bool next();

  std::uint64_t lines() const { return lines_; }
  const stop& stopped() const { return stop_; }

  // The line last read. A plain line of decimal digits below 2^256 is read in place as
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
  harness::example_stream input_;
  decimal_lines keep_;
  bool plain_ = false;                // the line was read in place
  reference::fixed_integer fixed_{};  // its value then
  reference::integer_line line_;
  reference::integer value_;  // otherwise, its value (unless beyond_p_)
  bool beyond_p_ = false;     // the line's digits were not kept
  std::uint64_t lines_ = 0;
  stop stop_;
};

}  // namespace fieldfile
