// Reading an example file exactly as the checker of its encoding reads it: where and why the
// reading ends, the readers that read it value by value, the progress shown while a large file
// is read, the scan of a whole file, and refcheck's arithmetic on the examples read.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "fieldfile/encodings.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_failure.hpp"
#include "limb/layouts.hpp"
#include "limb/read_reg.hpp"
#include "reference/checks.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"
#include "reference/plain_lines.hpp"

namespace fieldfile {

// Where the checker's reading of an example file ends, and what it has read by then: the one
// account of it that inspect, convert, show and check give.

struct reading_end {
  enum class kind : std::uint8_t {
    not_ended,        // the caller stopped reading before the checker would have
    end_of_file,      // the end of the file, at an example boundary
    partial_example,  // the end of the file, inside an example (inside one of its values too)
    malformed_line,   // a line that the checker cannot convert
    read_error,       // the file could not be read
  };
  kind what = kind::not_ended;
  std::uint64_t examples = 0;  // the complete examples read
  std::uint64_t line = 0;      // partial_example: its first line; malformed_line: the line
  std::string reason;          // malformed_line: why, in words
  int error = 0;               // read_error: the error number

  // Whether the checker reads the file to its end as complete examples.
  bool whole() const { return what == kind::end_of_file; }
  // In the words of inspect's "ends:" line: "end of file", "partial example at line L" or
  // "malformed line L: REASON". Not for a reading that has not ended or a read error.
  std::string words() const;
};

// What a reader has read of a file, counted from the start of the file, and the reading_end
// it makes of that when it stops. A reader may start at an example boundary inside the file:
// then the examples before it count as read.
class reading_place {
 public:
  reading_place(encoding e, operation op, std::uint64_t examples_before = 0);

  // A value of lines_per_value(e) lines has been read and converted.
  void value_read() { ++values_; }
  void values_read(std::uint64_t count) { values_ += count; }
  // Reading stopped after lines_in_value lines of the next value: at the end of the input, at
  // a malformed line (the next one), or at a read error.
  reading_end end_of_input(std::uint64_t lines_in_value) const;
  reading_end malformed(std::uint64_t lines_in_value, const harness::text_failure& why) const;
  reading_end read_error(int error) const;
  // The caller stops reading here.
  reading_end not_ended() const;

  // Values read since the start of the file, from 0.
  std::uint64_t values() const { return values_; }
  // The reading goes on at another example boundary, after examples_before examples.
  void restart(std::uint64_t examples_before) { values_ = examples_before * values_per_example_; }

 private:
  std::uint64_t examples() const { return values_ / values_per_example_; }

  encoding e_;
  std::uint64_t lines_per_value_;
  std::uint64_t values_per_example_;
  std::uint64_t values_;
};

// Reading an example file value by value exactly as the checker of its encoding reads it: the
// checker's example stream, its limb reader (limb/read_reg.hpp) or its decimal line readers
// (reference/integer_line.hpp). Besides the values, a reader knows where it is in the file and,
// when it stops, where and why the checker stops there (reading_end, above).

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
      limb::read_reg<F>(input_, lines_, r, report_handle{&report_});
      place_.value_read();
      return true;
    } catch (...) {  // how the limb reader ends: harness::end_check
    }
    // Outside the handler: settling the end of a malformed line may end a reading of its own.
    stopped();
    return false;
  }
  // The next count values, limb_count limbs each, back to back, when the reader has converted
  // them ahead as the checkers' add check takes them (limb::limb_lines::take); nullptr
  // otherwise, and next() reads on from where the reading stands.
  const std::int64_t* take(std::size_t count) {
    const std::int64_t* values = lines_.take(input_, count);
    if (values != nullptr) place_.values_read(count);
    return values;
  }
  const reading_end& ended() const { return ended_; }
  const reading_place& place() const { return place_; }
  // The stream read: for a caller that asks how far it has come, or moves the reading to
  // another example boundary of the file and then calls restart.
  harness::example_stream& input() { return input_; }
  // The reading goes on where the stream stands, an example boundary after examples_before
  // examples.
  void restart(std::uint64_t examples_before) {
    place_.restart(examples_before);
    report_ = {};
    ended_ = {};
  }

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
  limb::limb_lines<F> lines_;  // the checkers' reader of limb lines, as they choose it
  report report_;
  reading_place place_;
  reading_end ended_;
};

// How much of a decimal line is kept: bounded, a line with more significant digits than any
// value below p has in any base keeps none of them (it is known not to be below p, and its
// value is not converted), so that a line of any length takes the same memory; or whole.
enum class decimal_lines { bounded, kept_whole };

// Whether a value of four 64-bit words, the least significant first, is p or above.
inline bool not_below_p(const reference::fixed_integer& w) {
  for (std::size_t i = reference::fixed_limbs; i-- > 0;) {
    if (w[i] != limb::p_words[i]) return w[i] > limb::p_words[i];
  }
  return true;
}

// What inspect looks at in a decimal line as read: its sign, whether its value is p or above,
// whether it was blank (no sign, no prefix, no digit: read as 0), and its base.
struct decimal_line {
  int sign_of;
  bool p_or_above;
  bool empty;
  unsigned base_of;

  int sign() const { return sign_of; }
  bool not_below_p() const { return p_or_above; }
  bool blank() const { return empty; }
  unsigned base() const { return base_of; }
};

class decimal_reader {
 public:
  // Reads from fd, which it takes over, from an example boundary after examples_before
  // examples (0: the start of the file).
  decimal_reader(int fd, operation op, decimal_lines keep, std::uint64_t examples_before = 0)
      : input_(fd), keep_(keep), place_(encoding::decimal, op, examples_before) {}

  // Reads the next line by refcheck's integer-line rule; false once refcheck would stop, with
  // where and why in ended().
  bool next() {
    plain_ = plain_lines_.read(input_, fixed_);
    if (!plain_) [[unlikely]]
      return next_by_the_rule();
    place_.value_read();
    return true;
  }

  // The same, but the value goes into v as refcheck holds it, as read_value does: in fixed
  // form when the line is read in place, else in the GMP integer (the reader must keep whole
  // lines). The line's accessors below are then not for this line.
  bool next_value(reference::line_value& v) {
    v.is_fixed = plain_lines_.read(input_, v.fixed);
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
  // As limb_reader's.
  harness::example_stream& input() { return input_; }
  void restart(std::uint64_t examples_before) {
    place_.restart(examples_before);
    plain_lines_.restart();
    plain_ = false;
    ended_ = {};
  }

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
  // The line last read by next_value into v, as inspect looks at it.
  decimal_line as_read(const reference::line_value& v) const;

 private:
  // next() for a line that is not read in place.
  bool next_by_the_rule();

  harness::example_stream input_;
  reference::plain_lines plain_lines_;  // refcheck's reader of plain lines, as it chose it
  decimal_lines keep_;
  bool plain_ = false;                // the line was read in place
  reference::fixed_integer fixed_{};  // its value then
  reference::integer_line line_;
  reference::integer value_;  // otherwise, its value (unless beyond_p_)
  bool beyond_p_ = false;     // the line's digits were not kept
  reading_place place_;
  reading_end ended_;
};

// A one-line progress indicator on standard error while a large file is read: bytes read and
// the total, updated a few times a second, the last time at 100 %, and erased at the end, or
// before SIGINT, SIGTERM or SIGHUP ends the process. Shown only when standard error is a
// terminal and the file is larger than 64 MiB.

// The line itself, for a reading of total bytes whose reader tells how far it has come; one at
// a time in a process.
class progress_line {
 public:
  static constexpr std::int64_t least_size = std::int64_t{64} << 20;

  // total: the file's size, or 0 when it is not a regular file.
  explicit progress_line(std::int64_t total);
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  bool shown() const { return total_ > 0; }
  // Whether the line of a file of total bytes is shown: on a terminal, for a long file.
  static bool shown_for(std::int64_t total);
  // Redraws the line with done bytes read, unless it was drawn less than a moment ago.
  void update(std::int64_t done);

 private:
  void draw(std::int64_t done);

  std::int64_t total_ = 0;
  std::int64_t next_ns_ = 0;
  bool drawn_ = false;
};

// The line for a reader of the file fd, which it reads from its start on: the position of fd
// tells how far it has come.
class progress {
 public:
  explicit progress(int fd);

  // Called once per value read; looks at the clock only every few thousand calls.
  void tick() {
    if (line_.shown() && --countdown_ == 0) update();
  }

 private:
  void update();

  int fd_;
  progress_line line_;
  std::uint32_t countdown_;
};

// Reading a whole example file value by value as the checker of its encoding does, with the
// progress indicator, for the subcommands that look at every value.

template <class F>
struct layout_tag {};

// Opens path and reads it in encoding e as the checker of op does. After each value, calls
//   visit(layout_tag<F>{}, reg, index)   in a limb encoding of layout F,
//   visit(reader, index)                 in the decimal encoding (reader: decimal_reader),
// index counting the values from 0; visit returns false to end the scan there (the reading
// then has not ended). keep says how much of a long decimal line is kept.
template <class Visit>
reading_end scan_file(const char* path, encoding e, operation op, Visit&& visit,
                      decimal_lines keep = decimal_lines::bounded) {
  const int fd = open_for_reading(path);
  const auto scan = [&](auto& reader, auto&& next_and_visit) {
    progress shown(fd);
    for (;;) {
      const std::uint64_t index = reader.place().values();
      if (!next_and_visit(index)) break;
      shown.tick();
    }
    return reader.ended().what == reading_end::kind::not_ended ? reader.place().not_ended()
                                                               : reader.ended();
  };
  const auto limbs = [&]<class F>(layout_tag<F> tag) {
    limb_reader<F> reader(fd, op);
    typename F::reg r{};
    return scan(reader, [&](std::uint64_t index) {
      return reader.next(r) && visit(tag, static_cast<const typename F::reg&>(r), index);
    });
  };
  switch (e) {
    case encoding::narrow:
      return limbs(layout_tag<limb::narrow>{});
    case encoding::wide:
      return limbs(layout_tag<limb::wide>{});
    case encoding::decimal:
      break;
  }
  decimal_reader reader(fd, op, keep);
  return scan(reader, [&](std::uint64_t index) {
    return reader.next() && visit(static_cast<const decimal_reader&>(reader), index);
  });
}

// refcheck's arithmetic on one example, as its check procedure does it, for the subcommands that
// recompute examples of a decimal file: the exact sum or product x, its remainder in truncated
// division r = x - p * trunc(x / p), and r against the stored c; on the fixed forms when every
// value of the example was read in place, on GMP's integers otherwise.

// x := a op b exactly (b unused by the one-operand operations), then r := its remainder.
void refcheck_result(operation op, const reference::integer& a, const reference::integer& b,
                     reference::integer& x, reference::integer& r);

// The values of one example as refcheck holds them, and the integers its arithmetic works in,
// made once and reused from example to example.
class refcheck_example {
 public:
  refcheck_example();
  reference::line_value a, b, c;

  // Whether the example in a, b (two-operand operations only) and c holds: of operation Op, or
  // of op.
  template <operation Op>
  bool holds() {
    if (a.is_fixed && (!harness::reads_b(Op) || b.is_fixed) && c.is_fixed) [[likely]] {
      const std::size_t size =
          reference::operations[harness::index_of(Op)].fixed(a.fixed, b.fixed, fixed_x_);
      reference::fixed_remainder_p(fixed_x_, size, fixed_r_);
      return mpn_cmp(fixed_r_.data(), c.fixed.data(), reference::fixed_limbs) == 0;
    }
    return holds_in_general(Op);
  }
  bool holds(operation op);

 private:
  // holds() on GMP's integers.
  bool holds_in_general(operation op);

  reference::integer x_, r_;
  reference::fixed_result fixed_x_{};
  reference::fixed_integer fixed_r_{};
};

}  // namespace fieldfile
