#include "fieldfile/check_part.hpp"

#include <unistd.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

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
  void example_done(Reader& reader, std::uint64_t checked) {
    if (--countdown_ != 0) [[likely]]
      return;
    const harness::example_stream& input = reader.input();
    look(static_cast<std::size_t>(input.buffered_end() - input.buffered()), checked);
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
reading_end check_limbs(limb_reader<F>& reader, operation op, const file_part& part,
                        recorder& found) {
  using check_of = reading_end (*)(limb_reader<F>&, const file_part&, recorder&);
  constexpr harness::per_operation<check_of> checks =
      harness::table_of<check_of>([](auto k) { return check_limbs_of<F, decltype(k)::value>; });
  return checks[harness::index_of(op)](reader, part, found);
}

// refcheck's check procedure's steps on every example of the part: a, then b (two-operand
// operations only), then c, each line read and converted before the next, then the arithmetic.
template <operation Op>
reading_end check_decimal_of(decimal_reader& reader, refcheck_example& x, const file_part& part,
                             recorder& found) {
  for (std::uint64_t n = 0; n < found.examples(); ++n) {
    if (!reader.next_value(x.a)) return reader.ended();
    if constexpr (harness::reads_b(Op)) {
      if (!reader.next_value(x.b)) return reader.ended();
    }
    if (!reader.next_value(x.c)) return reader.ended();
    if (!x.holds<Op>()) [[unlikely]]
      found.failed(part.examples_before + n + 1);
    found.example_done(reader, n + 1);
  }
  return reader.place().not_ended();
}

reading_end check_decimal(decimal_reader& reader, refcheck_example& x, operation op,
                          const file_part& part, recorder& found) {
  using check_of = reading_end (*)(decimal_reader&, refcheck_example&, const file_part&, recorder&);
  constexpr harness::per_operation<check_of> checks =
      harness::table_of<check_of>([](auto k) { return check_decimal_of<decltype(k)::value>; });
  return checks[harness::index_of(op)](reader, x, part, found);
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

// The reader of the file's encoding, made once, and what it reads a decimal example into.
struct part_checker::readers {
  std::variant<limb_reader<limb::narrow>, limb_reader<limb::wide>, decimal_reader> reader;
  refcheck_example decimal_example;

  static readers* make(int fd, encoding e, operation op) {
    switch (e) {
      case encoding::narrow:
        limb::narrow::start_up();
        return new readers{std::in_place_type<limb_reader<limb::narrow>>, fd, op};
      case encoding::wide:
        limb::wide::start_up();
        return new readers{std::in_place_type<limb_reader<limb::wide>>, fd, op};
      case encoding::decimal:
        break;
    }
    return new readers{std::in_place_type<decimal_reader>, fd, op, decimal_lines::kept_whole};
  }
  template <class... A>
  explicit readers(A&&... a) : reader(std::forward<A>(a)...) {}
  harness::example_stream& input() {
    return std::visit([](auto& r) -> harness::example_stream& { return r.input(); }, reader);
  }
};

part_checker::part_checker(int fd, encoding e, operation op, std::uint64_t most_listed)
    : fd_(fd), op_(op), most_listed_(most_listed), readers_(readers::make(fd, e, op)) {}

part_checker::~part_checker() = default;

std::string_view part_checker::read_from(std::int64_t offset) {
  harness::example_stream& input = readers_->input();
  input.consume_to(input.buffered_end());
  block_offset_ = -1;
  if (::lseek(fd_, offset, SEEK_SET) != offset) return {};
  try {
    if (!input.fill()) return {};
  } catch (...) {  // a read error: the part's reading finds it again
    return {};
  }
  block_offset_ = offset;
  block_ = {input.buffered(), static_cast<std::size_t>(input.buffered_end() - input.buffered())};
  return block_;
}

bool part_checker::move_to(std::int64_t offset) {
  harness::example_stream& input = readers_->input();
  if (block_offset_ >= 0 && offset >= block_offset_ &&
      offset - block_offset_ <= static_cast<std::int64_t>(block_.size())) {
    input.consume_to(block_.data() + (offset - block_offset_));
    return true;
  }
  input.consume_to(input.buffered_end());
  return ::lseek(fd_, offset, SEEK_SET) == offset;
}

part_findings part_checker::check(const file_part& part, const part_watch& watch,
                                  std::uint64_t first_look) {
  block_offset_ = -1;  // the part's reading moves the block on
  recorder found(fd_, part, most_listed_, watch, first_look);
  return found.done(std::visit(
      [&]<class Reader>(Reader& reader) {
        reader.restart(part.examples_before);
        if constexpr (std::is_same_v<Reader, decimal_reader>) {
          return check_decimal(reader, readers_->decimal_example, op_, part, found);
        } else {
          return check_limbs(reader, op_, part, found);
        }
      },
      readers_->reader));
}

bool count_segment(part_checker& checker, int fd, const file_segments& segments, std::size_t j,
                   std::string_view& bytes, std::uint64_t& feeds) {
  const std::int64_t start = segments.start(j), length = segments.start(j + 1) - start;
  bytes = checker.read_from(start).substr(0, static_cast<std::size_t>(length));
  std::uint64_t rest = 0;
  if (!count_line_feeds(fd, start + static_cast<std::int64_t>(bytes.size()), start + length,
                        rest)) {
    return false;
  }
  feeds = line_feeds(bytes.data(), bytes.size()) + rest;
  return true;
}

part_findings check_part(int fd, encoding e, operation op, const file_part& part,
                         std::uint64_t most_listed, const part_watch& watch,
                         std::uint64_t first_look) {
  return part_checker(fd, e, op, most_listed).check(part, watch, first_look);
}

void join_following(part_findings& joined, part_findings next, std::uint64_t most_listed) {
  if (joined.end.what == reading_end::kind::not_ended) {
    join_findings(joined, std::move(next), most_listed);
  }
}

}  // namespace fieldfile
