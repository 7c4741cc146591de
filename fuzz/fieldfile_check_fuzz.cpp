// Fuzz target: fieldfile check against the model of what the checker reads and computes
// (tests/oracle/checker_model.hpp) on arbitrary bytes as the example file: the same complete
// examples, the same failing ones in the same order, and the same ending at the same line,
// whatever the number of parts the file is split into. The parts are checked one after the
// other in this process, as the workers check them each in its own.
//
// Input: a selector byte, then the example file. With k = selector - '0' (modulo 256), k % 3 is
// the encoding (narrow, wide, dec), k / 3 % 5 the operation (add, mul, mul2, mul3, square) and
// 1 + k / 15 % 8 the number of parts asked for, counted in two threads.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const unsigned k = static_cast<unsigned char>(input[0] - '0');
  input.remove_prefix(1);
  constexpr fieldfile::encoding encodings[] = {
      fieldfile::encoding::narrow, fieldfile::encoding::wide, fieldfile::encoding::decimal};
  const fieldfile::encoding e = encodings[k % 3];
  const harness::operation op = harness::operations[k / 3 % 5];
  const unsigned jobs = 1 + k / 15 % 8;

  const int fd = fuzz_support::memory_file({input});
  const auto per_example =
      static_cast<std::uint64_t>(fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1));
  const auto parts = fieldfile::split_at_examples(fd, static_cast<std::int64_t>(input.size()),
                                                  per_example, jobs, 2);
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
