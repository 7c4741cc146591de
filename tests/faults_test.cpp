// End to end: the three checkers under faults of their surroundings. A non-blocking standard
// error that fills up, an address space limited to little more than a program needs to start,
// and memory that the system refuses from some request on lose no line already written and
// never abort.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fieldfile/example_files.hpp"
#include "tests/oracle/prime.hpp"
#include "tests/support/checker_fixtures.hpp"

namespace {

using testing_support::expect_run;
using testing_support::failure_lines;
using testing_support::run_program;

// Whether text is made of whole lines with which whole starts.
bool whole_line_prefix(std::string_view text, std::string_view whole) {
  return whole.starts_with(text) && (text.empty() || text.back() == '\n');
}

class FaultsTest : public testing_support::CheckerTest {};

// Every failure line reaches a non-blocking standard error whose reader is slow: a full pipe is
// waited for, not taken as an error that drops the block (360,000 bytes, several blocks).
TEST_P(FaultsTest, ANonBlockingStandardErrorGetsEveryByte) {
  const auto file = dir.write("wrong", failing(harness::operation::add));
  expect_run(run({"20000", "add", file}, {.nonblocking_error = true}), failure_lines(1, 20000), 0);
}

// From the smallest address-space limit at which the program starts up to 16 MiB, in steps of
// 64 KiB: every run exits 0, and what it writes is a whole-line prefix of the unlimited run's,
// which is the oracle's. Below that limit the system cannot set the program up: first the kernel
// kills it, then the dynamic loader refuses it with status 127. Example 2 is of 200,000 digits
// in refcheck's file, so that its repetitions run out of memory over part of the range; the limb
// checkers need no memory.
TEST_P(FaultsTest, UnderATightAddressSpaceNoLineIsLostAndNothingAborts) {
  if (testing_support::address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer cannot run under a small RLIMIT_AS";
  }
  const auto op = harness::operation::add;
  const mpz_class& p = oracle::prime();
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 200000);
  big -= 7;
  const std::string second = encoding() == fieldfile::encoding::decimal
                                 ? example(op, big, big, oracle::mod_p(2 * big))
                                 : example(op, p - 1, 2, 1);
  const std::vector<std::string> args = {
      "3", "add", dir.write("file", example(op, 1, 2, 3) + second + failing(op))};
  const std::string expected = failure_lines(3, 3);
  expect_run(run(args), expected, 0);

  constexpr std::size_t step = std::size_t{64} << 10;
  constexpr std::size_t most = std::size_t{16} << 20;
  const auto status_under = [&](std::size_t limit) {
    return run(args, {.address_space_limit = limit}).status;
  };
  constexpr int killed = 128;
  constexpr int aborted = killed + 6;
  constexpr int not_loaded = 127;
  std::size_t limit = step;
  int status = status_under(limit);
  while (limit <= most && status > killed && status != aborted) {
    limit += step;
    status = status_under(limit);
  }
  while (limit <= most && status == not_loaded) {
    limit += step;
    status = status_under(limit);
  }
  ASSERT_LE(limit, most) << "the program does not start under 16 MiB";
  for (; limit <= most; limit += step) {
    SCOPED_TRACE("under " + std::to_string(limit) + " bytes");
    const auto result = run(args, {.address_space_limit = limit});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(whole_line_prefix(result.err, expected)) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Checkers, FaultsTest, testing_support::all_checkers(),
                         testing_support::checker_name);

#if defined(STRACE_PATH)
// refcheck with args under strace, which traces its memory calls (mmap, mremap, brk) into
// standard output and, from the call refused_from on, fails them with ENOMEM (never, for 0).
testing_support::run_result refcheck_under_strace(const std::vector<std::string>& args,
                                                  std::size_t refused_from) {
  const std::string calls = "mmap,mremap,brk";
  std::vector<std::string> traced = {"-o", "/dev/stdout", "-e", "trace=" + calls};
  if (refused_from != 0) {
    traced.insert(
        traced.end(),
        {"-e", "inject=" + calls + ":error=ENOMEM:when=" + std::to_string(refused_from) + "+"});
  }
  traced.push_back(REFCHECK_PATH);
  traced.insert(traced.end(), args.begin(), args.end());
  return run_program(STRACE_PATH, traced);
}

// How many memory calls refcheck makes with args.
std::size_t memory_calls(const std::vector<std::string>& args) {
  std::size_t calls = 0;
  for (const auto& line : testing_support::split_lines(refcheck_under_strace(args, 0).out)) {
    if (line.starts_with("mmap(") || line.starts_with("mremap(") || line.starts_with("brk(")) {
      ++calls;
    }
  }
  return calls;
}
#endif

// refcheck on operands of a million digits, with ENOMEM injected into every memory call of the
// system from the k-th on, for every k after those of start-up (the calls of a run that only
// writes its usage text): every run exits 0, and what it writes is a whole-line prefix of the
// faultless run's, which is the oracle's. Example 1 holds, example 2 fails, three repetitions.
TEST(FaultsInRefcheck, MemoryRefusedFromAnyCallOnNeverAborts) {
#if !defined(STRACE_PATH)
  GTEST_SKIP() << "strace, which injects the failures, is not installed";
#else
  if (testing_support::address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer's own mappings fail under the injected failures";
  }
  mpz_class a, b;
  mpz_ui_pow_ui(a.get_mpz_t(), 10, 1'000'000);
  b = a / 3;
  a -= 1;
  const auto decimal = fieldfile::encoding::decimal;
  const testing_support::temp_dir dir;
  const std::size_t start_up = memory_calls({});
  const std::string expected = failure_lines(2, 3);
  const struct {
    harness::operation op;
    mpz_class x;
  } cases[] = {{harness::operation::add, a + b},
               {harness::operation::mul, a * b},
               {harness::operation::square, a * a}};
  for (const auto& c : cases) {
    const std::string name(harness::operation_name(c.op));
    SCOPED_TRACE(name);
    const std::string text =
        testing_support::example_text(decimal, c.op, a, b, oracle::mod_p(c.x)) +
        testing_support::failing_example(decimal, c.op);
    const std::vector<std::string> args = {"3", name, dir.write(name, text)};
    expect_run(run_program(REFCHECK_PATH, args), expected, 0);
    const std::size_t calls = memory_calls(args);
    ASSERT_GT(calls, start_up);
    for (std::size_t k = start_up + 1; k <= calls; ++k) {
      SCOPED_TRACE("refused from call " + std::to_string(k));
      const auto result = refcheck_under_strace(args, k);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(whole_line_prefix(result.err, expected)) << result.err;
    }
  }
#endif
}

}  // namespace
