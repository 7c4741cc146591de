// End to end: refcheck on decimal example files, and the three checkers on one set of examples
// in the three encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tools/example_files.hpp"

namespace {

using testing_support::run_options;
using testing_support::run_program;
using testing_support::temp_dir;

constexpr examples::operation operations[] = {examples::operation::add, examples::operation::mul,
                                              examples::operation::mul2, examples::operation::mul3,
                                              examples::operation::square};

std::string repeated(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += line;
  return out;
}

TEST(Refcheck, CommandLineErrorsWriteItsUsageText) {
  const auto result = run_program(REFCHECK_PATH, {"add"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "expected <numiters> [add|mul|mul2|mul3|square] <filename>\n");
  EXPECT_EQ(result.out, "");
}

class RefcheckOperation : public ::testing::TestWithParam<examples::operation> {};

TEST_P(RefcheckOperation, GeneratedExamplesPassAndTheWrongOneIsNamedOncePerRepetition) {
  const temp_dir dir;
  examples::generation g{.op = GetParam(), .count = 500, .seed = 21, .edges = true};
  const auto good = dir.write(
      "good", examples::file_text(examples::encoding::decimal, g.op, examples::generate(g)));
  g.wrong = 377;
  const auto bad = dir.write(
      "bad", examples::file_text(examples::encoding::decimal, g.op, examples::generate(g)));
  const std::string op(examples::operation_name(g.op));

  const auto pass = run_program(REFCHECK_PATH, {"2", op, good});
  EXPECT_EQ(pass.status, 0);
  EXPECT_EQ(pass.err, "");
  EXPECT_EQ(pass.out, "");

  const auto fail = run_program(REFCHECK_PATH, {"3", op, bad});
  EXPECT_EQ(fail.status, 0);
  EXPECT_EQ(fail.err, repeated("Example 377 failed.\n", 3));
  EXPECT_EQ(fail.out, "");
}

INSTANTIATE_TEST_SUITE_P(Operations, RefcheckOperation, ::testing::ValuesIn(operations),
                         [](const auto& info) {
                           return std::string(examples::operation_name(info.param));
                         });

// Hand-made files. Where the first example holds, a wrong second example (0 + 0 = 1, 0 * 0 = 1,
// 2 * 0 = 1, ...) follows it, so that a file read to its end is told from one given up early.
struct hand_case {
  const char* name;
  const char* op;
  std::string file;
  const char* err;
};

std::string decimal(const mpz_class& v) {
  return v.get_str() + "\n";
}

TEST(Refcheck, HandMadeFilesGiveTheirVerdicts) {
  const mpz_class& p = examples::prime();
  const std::string two_wrong = "0\n0\n1\n";
  const std::string one_wrong = "0\n1\n";
  const std::vector<hand_case> cases = {
      {"empty file", "add", "", ""},
      {"p - 2 + 3 = 1", "add", decimal(p - 2) + "3\n1\n" + two_wrong, "Example 2 failed.\n"},
      {"p + 1 + 0 = 1: operands need not be below p", "add", decimal(p + 1) + "0\n1\n" + two_wrong,
       "Example 2 failed.\n"},
      {"-1 + 0 = -1: the truncated remainder", "add", "-1\n0\n-1\n" + two_wrong,
       "Example 2 failed.\n"},
      {"-1 + 0 = p - 1 fails", "add", "-1\n0\n" + decimal(p - 1), "Example 1 failed.\n"},
      {"1 + 1 = 2 + p fails", "add", "1\n1\n" + decimal(p + 2), "Example 1 failed.\n"},
      {"p * 5 = 0", "mul", decimal(p) + "5\n0\n" + two_wrong, "Example 2 failed.\n"},
      {"p * 5 = p fails", "mul", decimal(p) + "5\n" + decimal(p), "Example 1 failed.\n"},
      {"-p * p = 0", "mul", decimal(-p) + decimal(p) + "0\n" + two_wrong, "Example 2 failed.\n"},
      {"2 * -1 = -2", "mul2", "-1\n-2\n" + one_wrong, "Example 2 failed.\n"},
      {"3 * (p - 1) = p - 3", "mul3", decimal(p - 1) + decimal(p - 3) + one_wrong,
       "Example 2 failed.\n"},
      {"(-1)^2 = 1", "square", "-1\n1\n" + one_wrong, "Example 2 failed.\n"},
      {"(p + 1)^2 = 1", "square", decimal(p + 1) + "1\n" + one_wrong, "Example 2 failed.\n"},
      {"2^256 + 0 = 2^32 + 977: an operand of more than four limbs", "add",
       decimal(mpz_class(1) << 256) + "0\n4294968273\n" + two_wrong, "Example 2 failed.\n"},
      {"(p - 1) + 1 = 0 with a leading zero: 79 digits", "add",
       std::string("0").append(decimal(p - 1)) + "1\n0\n" + two_wrong, "Example 2 failed.\n"},
      {"80 zeros * 5 = 0", "mul", std::string(80, '0') + "\n5\n0\n" + two_wrong,
       "Example 2 failed.\n"},
      {"2 * +(p + 1) = 2: one operand with a sign", "mul2",
       std::string("+").append(decimal(p + 1)) + "2\n" + one_wrong, "Example 2 failed.\n"},
      {"spellings of the prefixes and signs", "add", "0x10\n-+0b11\n0o15\n" + two_wrong,
       "Example 2 failed.\n"},
      {"last line without a line feed", "add", "1\n2\n4", "Example 1 failed.\n"},
      {"CRLF: the first line is malformed", "add", "1\r\n2\r\n4\r\n", ""},
      {"a malformed line ends the check", "add", "1\n2\n3\n1_0\n0\n1\n", ""},
      {"a blank line reads as 0 and shifts the examples", "add", "1\n2\n3\n\n4\n5\n9\n",
       "Example 2 failed.\n"},
      {"a blank line at the end starts an example that is never finished", "add", "1\n2\n3\n\n",
       ""},
      {"a partial example at the end is ignored", "add", "1\n2\n3\n0\n0\n", ""},
      {"nothing after the failing example is read", "add", "1\n2\n4\nx\n0\n0\n1\n",
       "Example 1 failed.\n"},
  };
  const temp_dir dir;
  for (const auto& c : cases) {
    const auto result = run_program(REFCHECK_PATH, {"2", c.op, dir.write("file", c.file)});
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.err, repeated(c.err, 2)) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }
}

// The same examples, one of them wrong, in the three encodings: the three checkers name the
// same example.
TEST(CrossEncoding, TheThreeCheckersNameTheSameWrongExample) {
  const temp_dir dir;
  for (const auto op : operations) {
    const examples::generation g{.op = op, .count = 300, .seed = 31, .wrong = 123, .edges = true};
    const auto xs = examples::generate(g);
    const std::string name(examples::operation_name(op));
    const struct {
      const char* program;
      examples::encoding encoding;
    } checkers[] = {{NARROWCHECK_PATH, examples::encoding::narrow},
                    {WIDECHECK_PATH, examples::encoding::wide},
                    {REFCHECK_PATH, examples::encoding::decimal}};
    for (const auto& c : checkers) {
      const auto file = dir.write(name + std::string(examples::suffix(c.encoding)),
                                  examples::file_text(c.encoding, op, xs));
      const auto result = run_program(c.program, {name, file});
      EXPECT_EQ(result.status, 0) << c.program << " " << name;
      EXPECT_EQ(result.err, "Example 123 failed.\n") << c.program << " " << name;
    }
  }
}

// A build with AddressSanitizer reserves far more address space than any small limit allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Under a 64 MiB address space: a line of 24 million significant digits can be held, but not
// the memory GMP would need to convert it; one of 80 million digits cannot even be held. Both
// end their repetition silently, and the run goes on to the next. A line of 80 million leading
// zeros holds no digits and reads as its small value.
TEST(Refcheck, ExhaustedMemoryEndsTheRepetitionSilently) {
  if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under a small RLIMIT_AS";
  constexpr std::size_t limit = std::size_t{64} << 20;
  const struct {
    const char* name;
    std::string first_line;
    const char* err;
  } cases[] = {
      {"24 million digits", std::string("1").append(24'000'000, '0'), ""},
      {"80 million digits", std::string("1").append(80'000'000, '0'), ""},
      {"80 million leading zeros", std::string(80'000'000, '0') + "7", "Example 2 failed.\n"},
  };
  const temp_dir dir;
  for (const auto& c : cases) {
    const auto file = dir.write("file", c.first_line + "\n0\n7\n0\n0\n1\n");
    const auto result =
        run_program(REFCHECK_PATH, {"2", "add", file}, run_options{.address_space_limit = limit});
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.err, repeated(c.err, 2)) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }
}

}  // namespace
