// Fuzz target: fieldfile check against the model of what the checker reads and computes
// (tests/oracle/checker_model.hpp) on arbitrary bytes as the example file: the same complete
// examples, the same failing ones in the same order, and the same ending at the same line,
// whatever the number of parts the file is split into. The parts are checked one after the
// other in this process, as the workers check them each in its own.
//
// Input: the selector byte (fuzz_support::selector), then the example file. pick(3) is the
// encoding (narrow, wide, dec), pick(5) the operation (add, mul, mul2, mul3, square), 1 + pick(8)
// the number of parts asked for, counted in two threads, and pick(2) whether the last part is cut
// large, as for two workers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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
  const auto jobs = static_cast<unsigned>(1 + s->pick(8));
  const double last_share = s->pick(2) == 1 ? 0.38 : 0;

  const int fd = fuzz_support::memory_file({input});
  const auto per_example =
      static_cast<std::uint64_t>(fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1));
  const auto parts = fieldfile::split_at_examples(fd, static_cast<std::int64_t>(input.size()),
                                                  per_example, jobs, 2, last_share);
  fieldfile::part_findings joined;
  for (const fieldfile::file_part& part : parts) {
    const int part_fd = ::dup(fd);
    require(part_fd >= 0 && ::lseek(part_fd, part.offset, SEEK_SET) == part.offset);
    if (!fieldfile::join_findings(
            joined, fieldfile::check_part(part_fd, e, op, part, UINT64_MAX, nullptr), UINT64_MAX)) {
      break;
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
