// End to end: what refcheck alone does: hand-made decimal files with their verdicts, and lines
// too long for the memory it may use.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fieldfile/example_files.hpp"
#include "tests/oracle/prime.hpp"
#include "tests/support/checker_fixtures.hpp"

namespace {

using testing_support::expect_run;
using testing_support::failure_lines;

class RefcheckTest : public testing_support::CheckerTest {};

// Hand-made files. Where the first example holds, a wrong second example (0 + 0 = 1, 0 * 0 = 1,
// 2 * 0 = 1, ...) follows it, so that a file read to its end is told from one given up early.
struct hand_case {
  const char* name;
  const char* op;
  std::string file;
  int failed;  // the example named in each repetition, 0 for none
};

TEST_P(RefcheckTest, HandMadeFilesGiveTheirVerdicts) {
  const mpz_class& p = oracle::prime();
  const std::string two_wrong = "0\n0\n1\n";
  const std::string one_wrong = "0\n1\n";
  const std::vector<hand_case> cases = {
      {"empty file", "add", "", 0},
      {"p - 2 + 3 = 1", "add", value(p - 2) + "3\n1\n" + two_wrong, 2},
      {"p + 1 + 0 = 1: operands need not be below p", "add", value(p + 1) + "0\n1\n" + two_wrong,
       2},
      {"-1 + 0 = -1: the truncated remainder", "add", "-1\n0\n-1\n" + two_wrong, 2},
      {"-1 + 0 = p - 1 fails", "add", "-1\n0\n" + value(p - 1), 1},
      {"1 + 1 = 2 + p fails", "add", "1\n1\n" + value(p + 2), 1},
      {"p * 5 = 0", "mul", value(p) + "5\n0\n" + two_wrong, 2},
      {"p * 5 = p fails", "mul", value(p) + "5\n" + value(p), 1},
      {"-p * p = 0", "mul", value(-p) + value(p) + "0\n" + two_wrong, 2},
      {"2 * -1 = -2", "mul2", "-1\n-2\n" + one_wrong, 2},
      {"3 * (p - 1) = p - 3", "mul3", value(p - 1) + value(p - 3) + one_wrong, 2},
      {"(-1)^2 = 1", "square", "-1\n1\n" + one_wrong, 2},
      {"(p + 1)^2 = 1", "square", value(p + 1) + "1\n" + one_wrong, 2},
      {"2^256 + 0 = 2^32 + 977: an operand of more than four limbs", "add",
       value(mpz_class(1) << 256) + "0\n4294968273\n" + two_wrong, 2},
      {"(p - 1) + 1 = 0 with a leading zero: 79 digits", "add",
       std::string("0").append(value(p - 1)) + "1\n0\n" + two_wrong, 2},
      {"80 zeros * 5 = 0", "mul", std::string(80, '0') + "\n5\n0\n" + two_wrong, 2},
      {"2 * +(p + 1) = 2: one operand with a sign", "mul2",
       std::string("+").append(value(p + 1)) + "2\n" + one_wrong, 2},
      {"spellings of the prefixes and signs", "add", "0x10\n-+0b11\n0o15\n" + two_wrong, 2},
      {"last line without a line feed", "add", "1\n2\n4", 1},
      {"CRLF: the first line is malformed", "add", "1\r\n2\r\n4\r\n", 0},
      {"a malformed line ends the check", "add", "1\n2\n3\n1_0\n0\n1\n", 0},
      {"a blank line reads as 0 and shifts the examples", "add", "1\n2\n3\n\n4\n5\n9\n", 2},
      {"a blank line at the end starts an example that is never finished", "add", "1\n2\n3\n\n", 0},
      {"a partial example at the end is ignored", "add", "1\n2\n3\n0\n0\n", 0},
      {"nothing after the failing example is read", "add", "1\n2\n4\nx\n0\n0\n1\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run({"2", c.op, dir.write("file", c.file)}),
               c.failed == 0 ? "" : failure_lines(static_cast<std::uint64_t>(c.failed), 2), 0);
  }
}

// Under a 64 MiB address space: a line of 24 million significant digits can be held, but not
// the memory GMP would need to convert it; one of 80 million digits cannot even be held. Both
// end their repetition silently, and the run goes on to the next. A line of 80 million leading
// zeros holds no digits and reads as its small value.
TEST_P(RefcheckTest, ExhaustedMemoryEndsTheRepetitionSilently) {
  if (testing_support::address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer cannot run under a small RLIMIT_AS";
  }
  constexpr std::size_t limit = std::size_t{64} << 20;
  const struct {
    const char* name;
    std::string first_line;
    std::string err;
  } cases[] = {
      {"24 million digits", "1" + std::string(24'000'000, '0'), ""},
      {"80 million digits", "1" + std::string(80'000'000, '0'), ""},
      {"80 million leading zeros", std::string(80'000'000, '0') + "7", failure_lines(2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.write("file", c.first_line + "\n0\n7\n0\n0\n1\n");
    expect_run(run({"2", "add", file}, {.address_space_limit = limit}), c.err, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Checkers, RefcheckTest, ::testing::Values(testing_support::refcheck),
                         testing_support::checker_name);

}  // namespace
