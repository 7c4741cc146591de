// End to end: the three checkers under faults of their surroundings. A non-blocking standard
// error that fills up loses no line already written.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Checkers, Faults,
                         ::testing::Values(testing_support::narrowcheck, testing_support::widecheck,
                                           testing_support::refcheck),
                         testing_support::checker_name);

}  // namespace
