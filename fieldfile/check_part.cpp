#include "fieldfile/check_part.hpp"

#include <unistd.h>

#include <algorithm>

#include "fieldfile/reading.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"
#include "reference/plain_lines.hpp"

namespace fieldfile {
namespace {

// Records the failing examples, and looks at the reading now and then when watched.
class recorder {
 public:
  recorder(int fd, const file_part& part, std::uint64_t most_listed, const part_watch& watch,
           std::uint64_t first_look)
      : fd_(fd),
        most_listed_(most_listed),
        watch_(watch),
        examples_(part.examples),
        countdown_(watch ? std::max<std::uint64_t>(first_look, 1) : 0) {}

  // The examples of the part to read.
  std::uint64_t examples() const { return examples_; }
  void failed(std::uint64_t example_number) {
    if (found_.failed++ < most_listed_) found_.listed.push_back(example_number);
  }
  // Called after each example, checked of the part so far.
  template <class Reader>
  void example_done(const Reader& reader, std::uint64_t checked) {
    if (--countdown_ != 0) [[likely]]
      return;
    look(reader.unread(), checked);
  }
  part_findings done(reading_end end) {
    found_.end = std::move(end);
    return std::move(found_);
  }

 private:
  void look(std::size_t unread, std::uint64_t checked) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    countdown_ = 0;  // no more looks, unless the watch asks for them
    if (at < 0) return;
    examples_ = watch_(at - static_cast<off_t>(unread), checked, countdown_);
  }

  int fd_;
  std::uint64_t most_listed_;
  const part_watch& watch_;
  std::uint64_t examples_;
  std::uint64_t countdown_;  // examples to the next look; 0: none
  part_findings found_;
};

// The limb check procedure's steps (limb/checks.hpp) on every example of the part: a into reg0,
// b into reg1 (two-operand operations only), c into reg2, the operation on (reg0, reg1), and
// reg1 against reg2, limb by limb.
template <class F, bool reads_b, void (*operation)(const typename F::reg&, typename F::reg&)>
reading_end check_limb_examples(limb_reader<F>& reader, const file_part& part, recorder& found) {
  for (std::uint64_t n = 0; n < found.examples(); ++n) {
    if (!reader.next(F::reg0)) return reader.ended();
    if constexpr (reads_b) {
      if (!reader.next(F::reg1)) return reader.ended();
    }
    if (!reader.next(F::reg2)) return reader.ended();
    operation(F::reg0, F::reg1);
    if (!limb::same_limbs<F>(F::reg1, F::reg2)) [[unlikely]]
      found.failed(part.examples_before + n + 1);
    found.example_done(reader, n + 1);
  }
  return reader.place().not_ended();
}

template <class F, operation k>
reading_end check_limbs_of(limb_reader<F>& reader, const file_part& part, recorder& found) {
  return check_limb_examples<F, harness::reads_b(k), limb::operations<F>[harness::index_of(k)].run>(
      reader, part, found);
}

template <class F>
reading_end check_limbs(int fd, operation op, const file_part& part, recorder& found) {
  F::start_up();
  limb_reader<F> reader(fd, op, part.examples_before);
  using check_of = reading_end (*)(limb_reader<F>&, const file_part&, recorder&);
  constexpr harness::per_operation<check_of> checks =
      harness::table_of<check_of>([](auto k) { return check_limbs_of<F, decltype(k)::value>; });
  return checks[harness::index_of(op)](reader, part, found);
}

// refcheck's check procedure's steps on every example of the part: a, then b (two-operand
// operations only), then c, each line read and converted before the next, then the arithmetic.
reading_end check_decimal(int fd, operation op, const file_part& part, recorder& found) {
  reference::choose_plain_reader();  // the fastest that this processor runs, as refcheck
  decimal_reader reader(fd, op, decimal_lines::kept_whole, part.examples_before);
  refcheck_example x;
  const bool reads_b = harness::reads_b(op);
  for (std::uint64_t n = 0; n < found.examples(); ++n) {
    if (!reader.next_value(x.a)) return reader.ended();
    if (reads_b && !reader.next_value(x.b)) return reader.ended();
    if (!reader.next_value(x.c)) return reader.ended();
    if (!x.holds(op)) [[unlikely]]
      found.failed(part.examples_before + n + 1);
    found.example_done(reader, n + 1);
  }
  return reader.place().not_ended();
}

}  // namespace

void part_findings::shift(std::int64_t examples, std::int64_t lines) {
  // In modular arithmetic, so that a shift down is an addition too.
  const auto by = [](std::uint64_t& n, std::int64_t d) { n += static_cast<std::uint64_t>(d); };
  by(end.examples, examples);
  if (end.what == reading_end::kind::partial_example ||
      end.what == reading_end::kind::malformed_line) {
    by(end.line, lines);
  }
  for (std::uint64_t& n : listed)
    by(n, examples);
}

bool join_findings(part_findings& joined, part_findings next, std::uint64_t most_listed) {
  joined.failed += next.failed;
  for (const std::uint64_t n : next.listed) {
    if (joined.listed.size() == most_listed) break;
    joined.listed.push_back(n);
  }
  joined.end = std::move(next.end);
  return joined.end.what == reading_end::kind::not_ended;
}

part_findings check_part(int fd, encoding e, operation op, const file_part& part,
                         std::uint64_t most_listed, const part_watch& watch,
                         std::uint64_t first_look) {
  recorder found(fd, part, most_listed, watch, first_look);
  switch (e) {
    case encoding::narrow:
      return found.done(check_limbs<limb::narrow>(fd, op, part, found));
    case encoding::wide:
      return found.done(check_limbs<limb::wide>(fd, op, part, found));
    case encoding::decimal:
      break;
  }
  return found.done(check_decimal(fd, op, part, found));
}

}  // namespace fieldfile
