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

#include "tests/support/checker_fixtures.hpp"

namespace {

using testing_support::checker;
using testing_support::failure_lines;
using testing_support::run_options;
using testing_support::run_program;
using testing_support::temp_dir;

class Faults : public ::testing::TestWithParam<checker> {};

// Every failure line reaches a non-blocking standard error whose reader is slow: a full pipe is
// waited for, not taken as an error that drops the block (360,000 bytes, several blocks).
TEST_P(Faults, ANonBlockingStandardErrorGetsEveryByte) {
  const checker& c = GetParam();
  const temp_dir dir;
  const auto file =
      dir.write("wrong", testing_support::failing_example(c.encoding, examples::operation::add));
  const auto result =
      run_program(c.path, {"20000", "add", file}, run_options{.nonblocking_error = true});
  testing_support::expect_run(result, failure_lines(1, 20000), 0);
}

// Whether text is made of whole lines with which whole starts.
bool whole_line_prefix(std::string_view text, std::string_view whole) {
  return whole.starts_with(text) && (text.empty() || text.back() == '\n');
}

// From the smallest address-space limit at which the program starts up to 16 MiB, in steps of
// 64 KiB: every run exits 0, and what it writes is a whole-line prefix of the unlimited run's,
// which is the oracle's. Below that limit the system cannot set the program up: first the kernel
// kills it, then the dynamic loader refuses it with status 127. Example 2 is of 200,000 digits
// in refcheck's file, so that its repetitions run out of memory over part of the range; the limb
// checkers need no memory.
TEST_P(Faults, UnderATightAddressSpaceNoLineIsLostAndNothingAborts) {
  if (testing_support::address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer cannot run under a small RLIMIT_AS";
  }
  const checker& c = GetParam();
  const auto op = examples::operation::add;
  const mpz_class& p = examples::prime();
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 200000);
  big -= 7;
  const std::string text =
      testing_support::example_text(c.encoding, op, 1, 2, 3) +
      (c.encoding == examples::encoding::decimal
           ? testing_support::example_text(c.encoding, op, big, big, mpz_class((2 * big) % p))
           : testing_support::example_text(c.encoding, op, p - 1, 2, 1)) +
      testing_support::failing_example(c.encoding, op);
  const temp_dir dir;
  const std::vector<std::string> args = {"3", "add", dir.write("file", text)};
  const std::string expected = failure_lines(3, 3);
  testing_support::expect_run(run_program(c.path, args), expected, 0);

  constexpr std::size_t step = std::size_t{64} << 10;
  constexpr std::size_t most = std::size_t{16} << 20;
  const auto status_under = [&](std::size_t limit) {
    return run_program(c.path, args, {.address_space_limit = limit}).status;
  };
  constexpr int killed = 128;
  constexpr int aborted = killed + 6;
  constexpr int not_loaded = 127;
  std::size_t limit = step;
  while (limit <= most && status_under(limit) > killed && status_under(limit) != aborted) {
    limit += step;
  }
  while (limit <= most && status_under(limit) == not_loaded) {
    limit += step;
  }
  ASSERT_LE(limit, most) << c.name << " does not start under 16 MiB";
  for (; limit <= most; limit += step) {
    const auto result = run_program(c.path, args, {.address_space_limit = limit});
    EXPECT_EQ(result.status, 0) << c.name << " under " << limit << " bytes: " << result.err;
    EXPECT_TRUE(whole_line_prefix(result.err, expected))
        << c.name << " under " << limit << " bytes: " << result.err;
    EXPECT_EQ(result.out, "") << c.name << " under " << limit << " bytes";
  }
}

#if defined(STRACE_PATH)
// How many of the system's memory calls (mmap, mremap, brk) refcheck makes with args.
std::size_t memory_calls(const std::vector<std::string>& args) {
  std::vector<std::string> traced = {"-o", "/dev/stdout", "-e", "trace=mmap,mremap,brk",
                                     REFCHECK_PATH};
  traced.insert(traced.end(), args.begin(), args.end());
  const auto result = run_program(STRACE_PATH, traced);
  std::size_t calls = 0;
  for (const auto& line : testing_support::split_lines(result.out)) {
    if (line.starts_with("mmap(") || line.starts_with("mremap(") || line.starts_with("brk(")) {
      ++calls;
    }
  }
  return calls;
}
#endif

// refcheck on operands of a million digits, with ENOMEM injected into every memory call of the
// system from the k-th on, for every k after those of start-up (the calls a run that only
// writes its usage text makes): every run exits 0, and what it writes is a whole-line prefix of
// the faultless run's, which is the oracle's. Example 1 holds, example 2 fails, three
// repetitions.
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
  const mpz_class& p = examples::prime();
  const examples::encoding decimal = examples::encoding::decimal;
  const temp_dir dir;
  const std::size_t start_up = memory_calls({});
  const std::string expected = failure_lines(2, 3);
  for (const auto op :
       {examples::operation::add, examples::operation::mul, examples::operation::square}) {
    const mpz_class x = op == examples::operation::add   ? mpz_class(a + b)
                        : op == examples::operation::mul ? mpz_class(a * b)
                                                         : mpz_class(a * a);
    const std::string name(examples::operation_name(op));
    const std::vector<std::string> args = {
        "3", name,
        dir.write(name, testing_support::example_text(decimal, op, a, b, mpz_class(x % p)) +
                            testing_support::failing_example(decimal, op))};
    testing_support::expect_run(run_program(REFCHECK_PATH, args), expected, 0);
    const std::size_t calls = memory_calls(args);
    ASSERT_GT(calls, start_up) << name;
    for (std::size_t k = start_up + 1; k <= calls; ++k) {
      std::vector<std::string> injected = {
          "-o",         "/dev/null",
          "-e",         "trace=mmap,mremap,brk",
          "-e",         "inject=mmap,mremap,brk:error=ENOMEM:when=" + std::to_string(k) + "+",
          REFCHECK_PATH};
      injected.insert(injected.end(), args.begin(), args.end());
      const auto result = run_program(STRACE_PATH, injected);
      EXPECT_EQ(result.status, 0) << name << ", refused from call " << k << ": " << result.err;
      EXPECT_TRUE(whole_line_prefix(result.err, expected))
          << name << ", refused from call " << k << ": " << result.err;
    }
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Checkers, Faults,
                         ::testing::Values(testing_support::narrowcheck, testing_support::widecheck,
                                           testing_support::refcheck),
                         testing_support::checker_name);

}  // namespace
