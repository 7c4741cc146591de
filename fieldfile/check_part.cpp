#include "fieldfile/check_part.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "fieldfile/diagnosis.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"
#include "reference/plain_lines.hpp"

namespace fieldfile {
namespace {

// The examples between two looks of a watch.
constexpr std::uint64_t examples_between_looks = 4096;

// Records the failing examples and inspect's warnings, and looks at the reading now and then
// when watched.
class recorder {
 public:
  recorder(const check_request& request, std::size_t counted_kinds, const part_watch& watch)
      : most_listed_(request.most_listed),
        counted_kinds_(counted_kinds),
        watch_(watch),
        countdown_(watch ? examples_between_looks : 0) {}

  void failed(std::uint64_t example_number) {
    if (found_.failed++ < most_listed_) found_.listed.push_back(example_number);
  }
  template <class F>
  [[gnu::noinline]] void value(const typename F::reg& r) {
    limb_problems<F>(r, [this](std::size_t kind, int, auto&&) { count(kind); });
  }
  // The same for a value of limb_count limbs at limbs.
  template <class F>
  void value(const std::int64_t* limbs) {
    typename F::reg r;
    std::copy_n(limbs, F::limb_count, r.begin());
    value<F>(r);
  }
  // The value that reader's next_value has just read into v; true for a canonical one.
  bool value(const decimal_reader& reader, const reference::line_value& v) {
    // A plain line has no sign, no prefix and a digit: only its size can be what inspect warns of.
    if (v.is_fixed && !not_below_p(v.fixed)) [[likely]]
      return true;
    decimal_problems(reader.as_read(v), [this](std::size_t kind, int, auto&&) { count(kind); });
    return false;
  }
  // Called after each example.
  void example_done(const harness::example_stream& input, std::uint64_t examples = 1) {
    if (countdown_ == 0 || (countdown_ -= std::min(countdown_, examples)) != 0) [[likely]]
      return;
    countdown_ = examples_between_looks;
    watch_(input.position());
  }
  part_findings done(reading_end end) {
    found_.end = std::move(end);
    return std::move(found_);
  }

 private:
  void count(std::size_t kind) { found_.warnings += kind < counted_kinds_ ? 1 : 0; }

  std::uint64_t most_listed_;
  std::size_t counted_kinds_;
  const part_watch& watch_;
  std::uint64_t countdown_;  // examples to the next look; 0: none
  part_findings found_;
};

#if defined(LIMB_ADD_LANES)
// The examples that the add lanes find failing among the eight at values, and whether their
// operands are all plainly canonical, in one call, which shares their loads.
struct checked_lanes {
  unsigned failed;
  bool plain_operands;
};
template <class F>
[[HARNESS_TARGET_AVX512, gnu::flatten]] checked_lanes check_lanes(const std::int64_t* values) {
  return {limb::add_lanes::failing<F>(values),
          operands_plainly_canonical<F>(values, limb::add_lanes::examples)};
}
#endif

// The limb check procedure's steps (limb/checks.hpp) on every example of the part: a into reg0,
// b into reg1 (two-operand operations only), c into reg2, the operation on (reg0, reg1), and
// reg1 against reg2, limb by limb. The operations give canonical results of canonical operands
// (limb/field.hpp), so that c, equal to one, needs no look of its own.
template <class F, operation k>
reading_end check_limb_examples(limb_reader<F>& reader, const file_part& part, recorder& found) {
  constexpr bool reads_b = harness::reads_b(k);
  constexpr auto compute = limb::operations<F>[harness::index_of(k)].run;
  for (std::uint64_t n = 0; n < part.examples; ++n) {
#if defined(LIMB_ADD_LANES)
    // The add check of eight examples at once, in vector lanes, as the checker makes it wherever
    // its reader has converted them ahead (limb/checks.hpp); the values that are not plainly
    // canonical, and the c of a failing example, are looked at one by one as below.
    if constexpr (k == harness::operation::add) {
      constexpr std::size_t lanes = limb::add_lanes::examples;
      constexpr std::size_t value_limbs = F::limb_count;
      const std::int64_t* values = nullptr;
      while (part.examples - n >= lanes && (values = reader.take(3 * lanes)) != nullptr) {
        const auto [failed, plain_operands] = check_lanes<F>(values);
        if (failed == 0 && plain_operands) [[likely]] {
          n += lanes;
          found.example_done(reader.input(), lanes);
          continue;
        }
        for (std::size_t e = 0; e < lanes; ++e) {
          const std::int64_t* a = values + 3 * value_limbs * e;
          const std::int64_t* b = a + value_limbs;
          const bool plain = plainly_canonical<F>(a) && plainly_canonical<F>(b);
          const bool holds = (failed >> e & 1U) == 0;
          if (!holds) [[unlikely]]
            found.failed(part.examples_before + n + e + 1);
          if (!plain) [[unlikely]] {
            found.value<F>(a);
            found.value<F>(b);
          }
          if (!plain || !holds) [[unlikely]]
            found.value<F>(b + value_limbs);
        }
        n += lanes;
        found.example_done(reader.input(), lanes);
      }
      if (n == part.examples) break;
    }
#endif
    if (!reader.next(F::reg0)) {
      return reader.ended();
    }
    if constexpr (reads_b) {
      if (!reader.next(F::reg1)) {
        found.value<F>(F::reg0);
        return reader.ended();
      }
    }
    const bool plain = plainly_canonical<F>(F::reg0) && (!reads_b || plainly_canonical<F>(F::reg1));
    if (!plain) [[unlikely]] {
      found.value<F>(F::reg0);
      if (reads_b) found.value<F>(F::reg1);
    }
    if (!reader.next(F::reg2)) return reader.ended();
    compute(F::reg0, F::reg1);
    const bool holds = limb::same_limbs<F>(F::reg1, F::reg2);
    if (!holds) [[unlikely]]
      found.failed(part.examples_before + n + 1);
    if (!plain || !holds) [[unlikely]]
      found.value<F>(F::reg2);
    found.example_done(reader.input());
  }
  return reader.place().not_ended();
}

template <class F>
reading_end check_limbs(limb_reader<F>& reader, operation op, const file_part& part,
                        recorder& found) {
  using check_of = reading_end (*)(limb_reader<F>&, const file_part&, recorder&);
  constexpr harness::per_operation<check_of> checks = harness::table_of<check_of>(
      [](auto k) { return check_limb_examples<F, decltype(k)::value>; });
  return checks[harness::index_of(op)](reader, part, found);
}

// refcheck's check procedure's steps on every example of the part: a, then b (two-operand
// operations only), then c, each line read and converted before the next, then the arithmetic.
// The remainder of canonical operands is canonical, so that c, equal to it, needs no look of
// its own when it was read in place (a line read by the rule may be blank or prefixed).
template <operation Op>
reading_end check_decimal_of(decimal_reader& reader, refcheck_example& x, const file_part& part,
                             recorder& found) {
  for (std::uint64_t n = 0; n < part.examples; ++n) {
    if (!reader.next_value(x.a)) return reader.ended();
    bool plain = found.value(reader, x.a);
    if constexpr (harness::reads_b(Op)) {
      if (!reader.next_value(x.b)) return reader.ended();
      plain = found.value(reader, x.b) && plain;
    }
    if (!reader.next_value(x.c)) return reader.ended();
    const bool holds = x.holds<Op>();
    if (!holds) [[unlikely]]
      found.failed(part.examples_before + n + 1);
    if (!plain || !holds || !x.c.is_fixed) [[unlikely]]
      found.value(reader, x.c);
    found.example_done(reader.input());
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

part_findings read_failure(int error) {
  part_findings f;
  f.end.what = reading_end::kind::read_error;
  f.end.error = error;
  return f;
}

bool join_findings(part_findings& joined, part_findings next, std::uint64_t most_listed) {
  joined.failed += next.failed;
  joined.warnings += next.warnings;
  for (const std::uint64_t n : next.listed) {
    if (joined.listed.size() == most_listed) break;
    joined.listed.push_back(n);
  }
  joined.end = std::move(next.end);
  return joined.end.what == reading_end::kind::not_ended;
}

void file_findings::add(std::size_t part, part_findings found) {
  if (ended_ || part < next_ || part >= parts_) return;
  if (part == next_) {
    ended_ = !join_findings(joined_, std::move(found), most_listed_);
    ++next_;
    if (!waiting_.empty()) waiting_.pop_front();
  } else {
    if (part - next_ >= waiting_.size()) waiting_.resize(part - next_ + 1);
    waiting_[part - next_] = std::move(found);
  }
  for (; !ended_ && !waiting_.empty() && waiting_.front(); waiting_.pop_front(), ++next_) {
    ended_ = !join_findings(joined_, std::move(*waiting_.front()), most_listed_);
  }
  if (ended_) waiting_.clear();
}

// The reader of the file's encoding, made once, and what it reads a decimal example into.
struct part_checker::readers {
  std::variant<limb_reader<limb::narrow>, limb_reader<limb::wide>, decimal_reader> reader;
  refcheck_example decimal_example;
  std::size_t counted_kinds;  // of inspect's warnings

  static readers* make(int fd, encoding e, const check_request& r) {
    switch (e) {
      case encoding::narrow:
        limb::narrow::start_up();
        return new readers{limb_problem_kinds, std::in_place_type<limb_reader<limb::narrow>>, fd,
                           r.op};
      case encoding::wide:
        limb::wide::start_up();
        return new readers{limb_problem_kinds, std::in_place_type<limb_reader<limb::wide>>, fd,
                           r.op};
      case encoding::decimal:
        break;
    }
    return new readers{r.strict ? decimal_problem_kinds : decimal_misread_kinds,
                       std::in_place_type<decimal_reader>, fd, r.op, decimal_lines::kept_whole};
  }
  template <class... A>
  explicit readers(std::size_t kinds, A&&... a)
      : reader(std::forward<A>(a)...), counted_kinds(kinds) {}
  harness::example_stream& input() {
    return std::visit([](auto& r) -> harness::example_stream& { return r.input(); }, reader);
  }
};

part_checker::part_checker(int fd, encoding e, const check_request& request)
    : request_(request), readers_(readers::make(fd, e, request)) {}

// Defined here, where readers is complete, as unique_ptr needs that to delete it.
part_checker::~part_checker() = default;

std::string_view part_checker::read_from(std::int64_t offset) {
  harness::example_stream& input = readers_->input();
  input.read_at(offset);
  block_offset_ = -1;
  try {
    if (!input.fill()) return {};
  } catch (...) {  // a read error: the part's reading finds it again
    return {};
  }
  block_offset_ = offset;
  block_ = {input.buffered(), static_cast<std::size_t>(input.buffered_end() - input.buffered())};
  return block_;
}

void part_checker::move_to(std::int64_t offset) {
  harness::example_stream& input = readers_->input();
  if (block_offset_ >= 0 && offset >= block_offset_ &&
      offset - block_offset_ <= static_cast<std::int64_t>(block_.size())) {
    input.consume_to(block_.data() + (offset - block_offset_));
  } else {
    input.read_at(offset);
  }
}

part_findings part_checker::check(const file_part& part, const part_watch& watch) {
  block_offset_ = -1;  // the part's reading moves the block on
  recorder found(request_, readers_->counted_kinds, watch);
  return found.done(std::visit(
      [&]<class Reader>(Reader& reader) {
        reader.restart(part.examples_before);
        if constexpr (std::is_same_v<Reader, decimal_reader>) {
          return check_decimal(reader, readers_->decimal_example, request_.op, part, found);
        } else {
          return check_limbs(reader, request_.op, part, found);
        }
      },
      readers_->reader));
}

bool count_segment(part_checker& checker, int fd, const file_segments& segments, std::size_t j,
                   std::string_view& bytes, std::uint64_t& feeds) {
  const std::int64_t start = segments.start(j), length = segments.length(j);
  bytes = checker.read_from(start).substr(0, static_cast<std::size_t>(length));
  std::uint64_t rest = 0;
  if (!count_line_feeds(fd, start + static_cast<std::int64_t>(bytes.size()), start + length,
                        rest)) {
    return false;
  }
  feeds = line_feeds(bytes.data(), bytes.size()) + rest;
  return true;
}

part_findings check_segment(part_checker& checker, int fd, const file_segments& segments,
                            std::size_t j, std::string_view bytes, std::uint64_t feeds_before,
                            std::uint64_t feeds, std::uint64_t lines_per_example) {
  const segment_part p = part_of_segment(segments, j, feeds_before, feeds, lines_per_example);
  file_part part;
  if (p.examples == 0) {  // nothing starts here: the examples read so far, and no end
    part_findings none;
    none.end.examples = p.examples_before;
    return none;
  }
  if (!find_part(fd, segments, j, bytes, p, part)) return read_failure(errno);
  checker.move_to(part.offset);
  try {
    return checker.check(part);
  } catch (...) {  // no memory for what the part finds
    return read_failure(ENOMEM);
  }
}

segment_worker::segment_worker(int fd, const file_segments& segments,
                               std::uint64_t lines_per_example, const reader_maker& make_reader)
    : fd_(fd), segments_(segments), lines_per_example_(lines_per_example) {
  try {
    for (auto& r : readers_)
      r = make_reader();
  } catch (...) {  // no memory for them: the first segment taken ends the reading
  }
}

part_findings segment_worker::check_before() const {
  return check_segment(*readers_[1 - k_], fd_, segments_, before_->j, before_->bytes, feeds_before_,
                       before_->feeds, lines_per_example_);
}

}  // namespace fieldfile
