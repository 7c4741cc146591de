// Fuzz target: fieldfile check against the model of what the checker reads and computes
// (tests/oracle/checker_model.hpp) on arbitrary bytes as the example file: the same complete
// examples, the same failing ones in the same order, and the same ending at the same line,
// however the file is split. The parts are checked one after the other in this process, as the
// workers check them each in its own: those of the segments taken from the back first, from the
// last, with one reader, as a worker at the back takes them one after another; then the front
// part, which meets them where its first look finds it, or stops there to have them checked
// again, numbered from the file's line feeds.
//
// Input: the selector byte (fuzz_support::selector), then the example file. pick(3) is the
// encoding (narrow, wide, dec), pick(5) the operation (add, mul, mul2, mul3, square), 1 + pick(8)
// the number of segments, 1 + pick(8) the examples the front part reads before it looks, and
// 1 + pick(8) the first segment taken from the back (none when there are fewer).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fieldfile/check_part.hpp"
#include "fieldfile/split.hpp"
#include "fuzz/support.hpp"
#include "reference/checks.hpp"
#include "tests/oracle/checker_model.hpp"

using fuzz_support::require;

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  reference::start_up();
  fuzz_support::start_up_layouts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz_support::input_text(data, size);
  std::optional<fuzz_support::selector> s = fuzz_support::take_selector(input);
  if (!s) return 0;
  constexpr fieldfile::encoding encodings[] = {
      fieldfile::encoding::narrow, fieldfile::encoding::wide, fieldfile::encoding::decimal};
  const fieldfile::encoding e = encodings[s->pick(3)];
  const harness::operation op = harness::operations[s->pick(5)];
  const std::size_t count = 1 + s->pick(8);
  const std::uint64_t first_look = 1 + s->pick(8);
  const std::size_t taken_to = 1 + s->pick(8);

  const int fd = fuzz_support::memory_file({input});
  const auto per_example =
      static_cast<std::uint64_t>(fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1));
  const auto file_size = static_cast<std::int64_t>(input.size());
  const fieldfile::file_segments segments(file_size, count, 1);
  const fieldfile::counted_from_end from_end(file_size, input.empty() || input.back() == '\n',
                                             per_example);
  const auto reader_fd = [&] {
    const int part_fd = ::dup(fd);
    require(part_fd >= 0 && ::lseek(part_fd, 0, SEEK_SET) == 0);
    return part_fd;
  };

  // The segments from the back, each counted where the reader reads it, its part found once the
  // line feeds after it are known, and checked; their findings joined as one run.
  struct back_run {
    std::optional<fieldfile::back_part> first;
    fieldfile::part_findings found;
    std::uint64_t feeds = 0;
  };
  const auto check_back = [&](const fieldfile::counted_from_end& count) {
    back_run run;
    fieldfile::part_checker back(reader_fd(), e, op, UINT64_MAX);
    for (std::size_t j = segments.count(); j-- > taken_to;) {
      std::string_view bytes;
      std::uint64_t feeds = 0;
      require(fieldfile::count_segment(back, fd, segments, j, bytes, feeds));
      const auto found = fieldfile::find_back_part(fd, segments, j, bytes, feeds, run.feeds, count);
      require(found.has_value());
      run.feeds += feeds;
      require(back.move_to(found->part.offset));
      fieldfile::part_findings f = back.check(found->part);
      if (run.first) fieldfile::join_following(f, std::move(run.found), UINT64_MAX);
      run.found = std::move(f);
      run.first = found;
    }
    return run;
  };
  back_run back = check_back(from_end);

  // The front part, which meets them at the first of them unless it has read past it; or, when
  // the counts disagree, reads up to where they are checked again with the file's line feeds.
  std::optional<fieldfile::meeting> met;
  std::optional<fieldfile::renumbering> renumbered;
  const fieldfile::part_watch watch = [&](std::int64_t offset, std::uint64_t checked,
                                          std::uint64_t& next) {
    next = 0;
    const std::uint64_t feeds = checked * per_example;
    if (back.first && back.first->part.offset >= offset) {
      met = fieldfile::meet(fd, file_size, offset, feeds, *back.first, per_example);
      if (met) return checked + met->examples;
      renumbered =
          fieldfile::renumber(fd, segments, taken_to, offset, feeds, back.feeds, per_example);
      if (renumbered) return checked + renumbered->examples;
    }
    return fieldfile::file_part::to_the_end;
  };
  fieldfile::part_findings joined;
  if (fieldfile::join_findings(
          joined, fieldfile::check_part(reader_fd(), e, op, {}, UINT64_MAX, watch, first_look),
          UINT64_MAX)) {
    if (met) {
      back.found.shift(met->shift_examples, met->shift_lines);
      fieldfile::join_findings(joined, std::move(back.found), UINT64_MAX);
    } else if (renumbered) {
      back = check_back(fieldfile::counted_from_end::of_feeds(
          renumbered->feeds, input.empty() || input.back() == '\n', per_example));
      fieldfile::join_findings(joined, std::move(back.found), UINT64_MAX);
    }
  }
  ::close(fd);

  const oracle::checked_file model = oracle::check_model(input, e, op);
  using kind = fieldfile::reading_end::kind;
  using ending = oracle::checked_file::ending;
  const fieldfile::reading_end& end = joined.end;
  require(end.examples == model.examples);
  require(joined.failed == model.failing.size() && joined.listed == model.failing);
  switch (model.ends) {
    case ending::end_of_file:
      require(end.what == kind::end_of_file);
      break;
    case ending::partial_example:
      require(end.what == kind::partial_example && end.line == model.line);
      break;
    case ending::malformed_line:
      require(end.what == kind::malformed_line && end.line == model.line && !end.reason.empty());
      break;
  }
  return 0;
}
