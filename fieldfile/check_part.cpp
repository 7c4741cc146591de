#include "fieldfile/check_part.hpp"

#include <unistd.h>

#include "fieldfile/reading.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"
#include "reference/plain_lines.hpp"

namespace fieldfile {
namespace {

// Records the failing examples, and now and then the bytes read.
class recorder {
 public:
  recorder(int fd, const file_part& part, std::uint64_t most_listed,
           std::atomic<std::int64_t>* bytes_read)
      : fd_(fd), start_(part.offset), most_listed_(most_listed), bytes_read_(bytes_read) {}

  void failed(std::uint64_t example_number) {
    if (found_.failed++ < most_listed_) found_.listed.push_back(example_number);
  }
  // Called once per example; looks at the file's position every few thousand calls.
  void example_done() {
    if (--countdown_ != 0) [[likely]]
      return;
    countdown_ = examples_between_looks;
    if (bytes_read_ == nullptr) return;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0) bytes_read_->store(at - start_, std::memory_order_relaxed);
  }
  part_findings done(reading_end end) {
    found_.end = std::move(end);
    return std::move(found_);
  }

 private:
  static constexpr std::uint32_t examples_between_looks = 4096;
  int fd_;
  std::int64_t start_;
  std::uint64_t most_listed_;
  std::atomic<std::int64_t>* bytes_read_;
  std::uint32_t countdown_ = examples_between_looks;
  part_findings found_;
};

// The limb check procedure's steps (limb/checks.hpp) on every example of the part: a into reg0,
// b into reg1 (two-operand operations only), c into reg2, the operation on (reg0, reg1), and
// reg1 against reg2, limb by limb.
template <class F, bool reads_b, void (*operation)(const typename F::reg&, typename F::reg&)>
reading_end check_limb_examples(limb_reader<F>& reader, const file_part& part, recorder& found) {
  for (std::uint64_t n = 0; n < part.examples; ++n) {
    if (!reader.next(F::reg0)) return reader.ended();
    if constexpr (reads_b) {
      if (!reader.next(F::reg1)) return reader.ended();
    }
    if (!reader.next(F::reg2)) return reader.ended();
    operation(F::reg0, F::reg1);
    if (!limb::same_limbs<F>(F::reg1, F::reg2)) [[unlikely]]
      found.failed(part.examples_before + n + 1);
    found.example_done();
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
  for (std::uint64_t n = 0; n < part.examples; ++n) {
    if (!reader.next_value(x.a)) return reader.ended();
    if (reads_b && !reader.next_value(x.b)) return reader.ended();
    if (!reader.next_value(x.c)) return reader.ended();
    if (!x.holds(op)) [[unlikely]]
      found.failed(part.examples_before + n + 1);
    found.example_done();
  }
  return reader.place().not_ended();
}

}  // namespace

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
                         std::uint64_t most_listed, std::atomic<std::int64_t>* bytes_read) {
  recorder found(fd, part, most_listed, bytes_read);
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
