// Fuzz target: fieldfile check's plan, run as its workers run it, against the model of what the
// checker reads and computes (tests/oracle/checker_model.hpp) and against one reading of the
// whole file: the same complete examples, the same failing ones in the same order, the same
// ending at the same line and the same warnings, however the file is cut into segments, however
// many workers take them and in whatever order their findings come.
//
// The workers are check's segment_workers in this process, stepped one at a time in an order
// drawn at random (tests/support/stepped_workers.hpp), so that they take the segments, count
// them, count those before them not yet counted and finish their parts in every order; their
// findings are joined by file_findings in the order they are sent, and those after it is complete
// are left out, as check leaves them.
//
// Input: the selector byte (fuzz_support::selector), four bytes that seed the random choices,
// then a text. pick(3) is the encoding (narrow, wide, dec), pick(5) the operation (add, mul,
// mul2, mul3, square), pick(3) whether the file is the text alone, or the text put at a place
// drawn at random into a file of generated examples of some hundreds of KiB, or into one of
// regular lines (regular() below). The random choices
// are also the segment length (a few bytes to a few KiB, a multiple of 1 KiB, one block of the
// reader less 1 KiB, one block, two blocks; at least a 48th of the file), the workers (1 to 16) and
// which of them takes each step.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fieldfile/check_part.hpp"
#include "fieldfile/example_files.hpp"
#include "fieldfile/split.hpp"
#include "fuzz/support.hpp"
#include "reference/checks.hpp"
#include "tests/oracle/checker_model.hpp"
#include "tests/support/stepped_workers.hpp"

using fuzz_support::require;

namespace {

constexpr fieldfile::encoding encodings[] = {fieldfile::encoding::narrow, fieldfile::encoding::wide,
                                             fieldfile::encoding::decimal};

// A file of generated examples of e and op, long enough for many blocks of the reader; made once.
const std::string& generated(fieldfile::encoding e, harness::operation op) {
  static std::map<std::pair<fieldfile::encoding, harness::operation>, std::string> made;
  std::string& text = made[{e, op}];
  if (text.empty()) {
    text = fieldfile::file_text(
        e, op, fieldfile::generate({.op = op, .count = 600, .seed = 7, .wrong = 450}));
  }
  return text;
}

// A file of examples whose lines all have the same length, padded with leading zeros, and one
// that divides the reader's block: every block of it starts with the same lines at the same
// places, and a reader that moves to another block finds its lines where those it left were.
// The values are below 10^31, so that a decimal line of 63 digits holds every result.
const std::string& regular(fieldfile::encoding e, harness::operation op) {
  static std::map<std::pair<fieldfile::encoding, harness::operation>, std::string> made;
  std::string& text = made[{e, op}];
  if (!text.empty()) return text;
  const std::size_t width = e == fieldfile::encoding::narrow ? 15
                            : e == fieldfile::encoding::wide ? 31
                                                             : 63;
  gmp_randclass random(gmp_randinit_default);
  random.seed(11);
  mpz_class bound;
  mpz_ui_pow_ui(bound.get_mpz_t(), 10, 31);
  // About six blocks.
  const auto lines = static_cast<std::size_t>(fieldfile::lines_per_example(e, op));
  for (std::size_t n = 0; n < 400'000 / (lines * (width + 1)); ++n) {
    fieldfile::example x{random.get_z_range(bound), random.get_z_range(bound), 0};
    x.c = fieldfile::expected_result(op, x.a, x.b);
    if (n % 300 == 299) x.c += 1;
    std::string example;
    fieldfile::append_example(example, e, op, x);
    for (std::size_t at = 0; at < example.size();) {
      const std::size_t end = example.find('\n', at);
      text.append(width - (end - at), '0').append(example, at, end + 1 - at);
      at = end + 1;
    }
  }
  return text;
}

bool same(const fieldfile::part_findings& a, const fieldfile::part_findings& b) {
  return a.end.what == b.end.what && a.end.examples == b.end.examples && a.end.line == b.end.line &&
         a.end.reason == b.end.reason && a.failed == b.failed && a.listed == b.listed &&
         a.warnings == b.warnings;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  reference::start_up();
  fuzz_support::start_up_layouts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t input_size) {
  std::string_view input = fuzz_support::input_text(data, input_size);
  std::optional<fuzz_support::selector> s = fuzz_support::take_selector(input);
  if (!s) return 0;
  const fieldfile::encoding e = encodings[s->pick(3)];
  const harness::operation op = harness::operations[s->pick(5)];
  const std::size_t build = s->pick(3);
  std::uint32_t seed = 0;
  for (int k = 0; k < 4 && !input.empty(); ++k) {
    seed = seed << 8 | static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
  }
  std::mt19937_64 random(seed);
  const auto below = [&random](std::uint64_t n) { return random() % n; };

  std::string text(input);
  if (build != 0) {
    const std::string& g = build == 1 ? generated(e, op) : regular(e, op);
    const std::size_t at = below(g.size() + 1);
    text = g.substr(0, at) + text + g.substr(at + below(g.size() - at + 1));
  }
  constexpr std::int64_t block = harness::example_stream::block_size;
  const std::int64_t lengths[] = {1 + static_cast<std::int64_t>(below(4096)),
                                  1024 * (1 + static_cast<std::int64_t>(below(16))), block - 1024,
                                  block, 2 * block};
  // At most a few dozen segments, each of which reads a block.
  const auto size = static_cast<std::int64_t>(text.size());
  const fieldfile::file_segments segments(
      size, std::max(lengths[below(std::size(lengths))], (size + 47) / 48));
  const auto per = static_cast<std::uint64_t>(fieldfile::lines_per_example(e, op));
  const fieldfile::check_request request{op, 1000, below(2) == 1};

  const int fd = fuzz_support::memory_file({text});
  // The workers, stepped in an order drawn at random: check's own worker loop.
  const auto shared = testing_support::check_stepped(fd, e, request, segments, per, 1 + below(16),
                                                     [&](std::size_t n) { return below(n); });
  require(shared->sound());
  const fieldfile::file_findings& file = shared->findings();
  require(file.complete());
  const fieldfile::part_findings& joined = file.joined();
  require(same(joined, fieldfile::part_checker(::dup(fd), e, request).check({})));
  ::close(fd);

  const oracle::checked_file model = oracle::check_model(text, e, op);
  using kind = fieldfile::reading_end::kind;
  using ending = oracle::checked_file::ending;
  const fieldfile::reading_end& end = joined.end;
  require(end.examples == model.examples);
  require(joined.failed == model.failing.size());
  require(std::vector<std::uint64_t>(
              model.failing.begin(),
              model.failing.begin() + static_cast<std::ptrdiff_t>(joined.listed.size())) ==
          joined.listed);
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
