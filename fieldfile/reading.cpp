#include "fieldfile/reading.hpp"

#include <fcntl.h>
#include <gmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string_view>

#include "fieldfile/command.hpp"
#include "fieldfile/line_rule.hpp"
#include "limb/field.hpp"
#include "reference/checks.hpp"
#include "reference/working_memory.hpp"

namespace fieldfile {

std::string reading_end::words() const {
  switch (what) {
    case kind::end_of_file:
      return "end of file";
    case kind::partial_example:
      return "partial example at line " + std::to_string(line);
    case kind::malformed_line:
      return "malformed line " + std::to_string(line) + ": " + reason;
    case kind::not_ended:
    case kind::read_error:
      break;
  }
  return "";
}

reading_place::reading_place(encoding e, operation op, std::uint64_t examples_before)
    : e_(e),
      lines_per_value_(static_cast<std::uint64_t>(lines_per_value(e))),
      values_per_example_(static_cast<std::uint64_t>(values_per_example(op))),
      values_(examples_before * values_per_example_) {}

reading_end reading_place::end_of_input(std::uint64_t lines_in_value) const {
  reading_end end = not_ended();
  // The file ends at an example boundary only when no line of the next example was read: a
  // limb file can end inside the first value of an example, after whole examples.
  if (values_ % values_per_example_ == 0 && lines_in_value == 0) {
    end.what = reading_end::kind::end_of_file;
  } else {
    end.what = reading_end::kind::partial_example;
    end.line = end.examples * values_per_example_ * lines_per_value_ + 1;
  }
  return end;
}

reading_end reading_place::malformed(std::uint64_t lines_in_value,
                                     const harness::text_failure& why) const {
  reading_end end = not_ended();
  end.what = reading_end::kind::malformed_line;
  // The line after those accepted, counted from 1: with 7 values of 5 lines read and 2 lines into
  // the next, 7 * 5 + 2 + 1 = 38. It is set before malformed_reason, which takes it.
  end.line = values_ * lines_per_value_ + lines_in_value + 1;
  end.reason = malformed_reason(why, e_ == encoding::decimal ? line_rule::decimal : line_rule::limb,
                                end.line);
  return end;
}

reading_end reading_place::read_error(int error) const {
  reading_end end = not_ended();
  end.what = reading_end::kind::read_error;
  end.error = error;
  return end;
}

reading_end reading_place::not_ended() const {
  reading_end end;
  end.examples = examples();
  return end;
}

int open_for_reading(const char* path) {
  // Standard input is duplicated, so the caller owns the descriptor in both cases and may close it
  // without closing standard input itself. The duplicate shares its file position.
  const int fd = std::string_view(path) == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                               : ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw file_error{path, errno};
  return fd;
}

void settle_line_end(harness::example_stream& input, harness::text_failure& failure) {
  if (failure.what != harness::text_failure::kind::bad_character || !failure.ends_piece) return;
  // The piece that failed ended at a line feed, just consumed, or at the end of the block.
  if (input.buffered()[-1] == '\n') return;
  bool goes_on = false;
  try {
    // Looks at one more piece to tell a line end from a block end. If the block stopped right
    // after the bad character and the next piece is "12", the line goes on and ends_piece becomes
    // false. goes_on is set first because end_check leaves the sink by an exception.
    input.read_line([&goes_on](std::string_view piece) {
      goes_on = !piece.empty();  // an empty piece ends at the line feed
      harness::end_check();
    });
  } catch (...) {  // the sink's harness::end_check, or a read error: the line is taken as ended
  }
  failure.ends_piece = !goes_on;
}

namespace {
// No value below p has more significant digits than this in any of the rule's bases.
constexpr std::size_t most_digits_below_p = 256;
}  // namespace

bool decimal_reader::next_by_the_rule() {
  line_.restart();
  beyond_p_ = false;
  bool got_line = false;
  bool failed = false;
  try {
    got_line = input_.read_line([this](std::string_view piece) {
      if (!line_.feed(piece)) harness::end_check();
      // A bounded reader drops the digits of such a long value but goes on feeding the line, so a
      // bad character further on is still found. value_ is not set for it, which is why sign() and
      // not_below_p() ask beyond_p_ first.
      if (keep_ == decimal_lines::bounded && line_.significant_digits() > most_digits_below_p) {
        line_.forget_digits();
        beyond_p_ = true;
      }
    });
    if (got_line && !beyond_p_) line_.convert(value_);
  } catch (...) {  // how the rule's reading ends: harness::end_check
    failed = true;
  }
  // Outside the handler: settling the end of a malformed line may end a reading of its own.
  if (failed) {
    // The order tells the causes apart: a read error comes first, then a fault in the line's text,
    // and what is neither is reported as lack of memory.
    if (const int error = input_.read_error(); error != 0) {
      ended_ = place_.read_error(error);
    } else if (harness::text_failure why = line_.failure();
               why.what != harness::text_failure::kind::none) {
      settle_line_end(input_, why);
      ended_ = place_.malformed(0, why);
    } else {
      ended_ = place_.read_error(ENOMEM);  // no memory for the line's digits or its value
    }
    return false;
  }
  if (!got_line) {
    ended_ = place_.end_of_input(0);
    return false;
  }
  place_.value_read();
  return true;
}

int decimal_reader::sign() const {
  if (plain_) return (fixed_[0] | fixed_[1] | fixed_[2] | fixed_[3]) != 0 ? 1 : 0;
  if (beyond_p_) return line_.negative() ? -1 : 1;
  return mpz_sgn(value_.get());
}

bool decimal_reader::not_below_p() const {
  if (plain_) return fieldfile::not_below_p(fixed_);
  return beyond_p_ || mpz_cmp(value_.get(), reference::p.get()) >= 0;
}

decimal_line decimal_reader::as_read(const reference::line_value& v) const {
  if (v.is_fixed) {
    const bool zero = (v.fixed[0] | v.fixed[1] | v.fixed[2] | v.fixed[3]) == 0;
    return {zero ? 0 : 1, fieldfile::not_below_p(v.fixed), false, 10};
  }
  const int sign = mpz_sgn(v.general.get());
  return {sign, mpz_cmp(v.general.get(), reference::p.get()) >= 0,
          line_.skipped() == 0 && sign == 0, line_.base()};
}

reference::fixed_integer decimal_reader::value_words() const {
  if (plain_) return fixed_;
  reference::fixed_integer w{};
  // mpz_getlimbn ignores the sign, so these are the low words of the magnitude. Words past the
  // value's size stay 0, and limbs past the array are left out.
  for (std::size_t i = 0; i < w.size() && i < value_.size(); ++i) {
    w[i] = mpz_getlimbn(value_.get(), static_cast<mp_size_t>(i));
  }
  return w;
}

mpz_class decimal_reader::value() const {
  if (!plain_) return mpz_class(value_.get());
  mpz_class v;
  // The words go in least significant first (-1), in native byte order and with no unused bits.
  mpz_import(v.get_mpz_t(), fixed_.size(), -1, sizeof fixed_[0], 0, 0, fixed_.data());
  return v;
}

namespace {

constexpr std::uint32_t ticks_between_looks = 4096;
constexpr std::int64_t ns_between_updates = 250'000'000;

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The size of the regular file fd, or 0.
std::int64_t regular_size(int fd) {
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return 0;
  return s.st_size;
}

}  // namespace

namespace {

// The signals by which a terminal or another process ends a reading, each of which leaves the
// line standing where it ends the process as the default action does: the line is erased first.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction actions_before_line[std::size(ending_signals)];
volatile std::sig_atomic_t line_on_screen = 0;
constexpr char erase_line[] = "\r\033[K";

void erase_line_and_end(int signal) {
  if (line_on_screen != 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, erase_line, sizeof erase_line - 1);
  }
  ::raise(signal);  // with the default action, which SA_RESETHAND has put back
}

}  // namespace

bool progress_line::shown_for(std::int64_t total) {
  return total > least_size && ::isatty(STDERR_FILENO) == 1;
}

progress_line::progress_line(std::int64_t total) {
  if (!shown_for(total)) return;
  total_ = total;
  next_ns_ = now_ns() + ns_between_updates;
  // A signal that is ignored, or handled by the program, stays so.
  struct sigaction erase {};
  erase.sa_handler = erase_line_and_end;
  erase.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&erase.sa_mask);
  for (std::size_t k = 0; k < std::size(ending_signals); ++k) {
    ::sigaction(ending_signals[k], nullptr, &actions_before_line[k]);
    if (actions_before_line[k].sa_handler == SIG_DFL)
      ::sigaction(ending_signals[k], &erase, nullptr);
  }
}

void progress_line::update(std::int64_t done) {
  if (!shown()) return;
  const std::int64_t now = now_ns();
  if (now < next_ns_) return;
  next_ns_ = now + ns_between_updates;
  draw(done);
}

void progress_line::draw(std::int64_t done) {
  std::fprintf(stderr, "\rfieldfile: %lld of %lld MB read (%d %%)",
               static_cast<long long>(done / 1'000'000), static_cast<long long>(total_ / 1'000'000),
               static_cast<int>(done * 100 / total_));
  std::fflush(stderr);
  drawn_ = true;
  line_on_screen = 1;
}

progress_line::~progress_line() {
  if (drawn_) {
    // The reading is over: its last update tells the whole file, then the line goes.
    draw(total_);
    std::fputs(erase_line, stderr);
    std::fflush(stderr);
    line_on_screen = 0;
  }
  if (!shown()) return;
  for (std::size_t k = 0; k < std::size(ending_signals); ++k)
    ::sigaction(ending_signals[k], &actions_before_line[k], nullptr);
}

progress::progress(int fd) : fd_(fd), line_(regular_size(fd)), countdown_(ticks_between_looks) {}

void progress::update() {
  countdown_ = ticks_between_looks;
  // Moving by 0 from the current position only asks where it is. That counts bytes fetched from
  // the descriptor, including buffered ones not yet parsed.
  const off_t read = ::lseek(fd_, 0, SEEK_CUR);
  if (read >= 0) line_.update(read);
}

void refcheck_result(operation op, const reference::integer& a, const reference::integer& b,
                     reference::integer& x, reference::integer& r) {
  reference::operations[harness::index_of(op)].exact(a, b, x);
  reference::remainder_p(x, r);
}

refcheck_example::refcheck_example() {
  for (reference::integer* v : {&a.general, &b.general, &c.general, &x_, &r_})
    reference::secure_presized(*v);
}

bool refcheck_example::holds(operation op) {
  using holds_of = bool (refcheck_example::*)();
  // One instance of holds per operation, in a table built at compile time, so that a run-time op
  // selects its instance by index.
  static constexpr harness::per_operation<holds_of> by_operation = harness::table_of<holds_of>(
      [](auto k) { return &refcheck_example::holds<decltype(k)::value>; });
  return (this->*by_operation[harness::index_of(op)])();
}

bool refcheck_example::holds_in_general(operation op) {
  reference::copy_fixed_to_general(a);
  if (harness::reads_b(op)) reference::copy_fixed_to_general(b);
  reference::copy_fixed_to_general(c);
  refcheck_result(op, a.general, b.general, x_, r_);
  // c is compared as stored, not reduced: a remainder of 5 does not match c = p + 5.
  return mpz_cmp(r_.get(), c.general.get()) == 0;
}

}  // namespace fieldfile
