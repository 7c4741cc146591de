// End to end: the run loop that the three checkers share, one table for every checker: the
// command line, the existence test and the fatal line of a failed open. Every run is compared on
// standard error byte for byte, on standard output (always empty) and on its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fieldfile/example_files.hpp"
#include "tests/support/checker_fixtures.hpp"
#include "tests/support/run_program.hpp"

namespace {

using harness::operation;
using testing_support::expect_run;
using testing_support::failure_lines;
using testing_support::run_result;

class RunLoopTest : public testing_support::CheckerTest {};

TEST_P(RunLoopTest, EmptyArgumentVectorGivesTheUsageText) {
  expect_run(testing_support::run_program_argv(GetParam().path, {}), usage(), 1);
}

// Placeholders in the argument rows below.
constexpr const char* file = "<file>";      // an add file whose example 2 fails
constexpr const char* socket = "<socket>";  // exists, but opening it is fatal
constexpr const char* missing = "<missing>";
constexpr int usage_exit = -1;

TEST_P(RunLoopTest, CommandLine) {
  struct row {
    std::vector<std::string> args;
    int repetitions;  // of the file's failure line, or usage_exit
  };
  const std::vector<row> rows = {
      // Fewer than three entries.
      {{}, usage_exit},
      {{file}, usage_exit},
      {{"add"}, usage_exit},
      {{"add", file}, 1},
      // numiters: the integer text rule; a failure means 1, a value below 1 means none.
      {{"word", "add", file}, 1},
      {{"+3", "add", file}, 3},
      {{"0x10", "add", file}, 16},
      {{"1_0", "add", file}, 10},
      {{"0b11", "add", file}, 3},
      {{"0u7", "add", file}, 7},
      {{"0O7", "add", file}, 7},
      {{"-0", "add", file}, 0},
      {{"00", "add", file}, 0},
      {{"0", "add", file}, 0},
      {{"-5", "add", file}, 0},
      {{" 2", "add", file}, 1},
      {{"2 ", "add", file}, 1},
      {{"", "add", file}, 1},
      {{"4611686018427387904", "add", file}, 1},  // 2^62
      {{"0x7fffffffffffffff", "add", file}, 0},   // reads as -1
      {{"-0x7fffffffffffffff", "add", file}, 1},  // reads as 1
      {{"0x8000000000000002", "add", file}, 1},   // 2^63 + 2 is out of range
      // Failure lines of many repetitions fill the error buffer more than once.
      {{"4000", "add", file}, 4000},
      // Only the last three entries count.
      {{"junk", "3", "add", file}, 3},
      {{"5", "word", "add", file}, 1},
      {{"9", "9", "9", "0", "add", file}, 0},
      {{"a", "b", "c", "2", "add", file}, 2},
      // Two entries whose first is a number: the number is the operation.
      {{"5", file}, usage_exit},
      {{"5", missing}, usage_exit},
      // The existence test comes before the repetitions, whatever their number.
      {{"0", "add", missing}, usage_exit},
      {{"-2", "nope", missing}, usage_exit},
      // An operation that is none of the five names: the usage text once, before any open, when
      // there is a repetition; never examined when there is none.
      {{"ADD", socket}, usage_exit},
      {{"2", "nope", socket}, usage_exit},
      {{"3", "Add", socket}, usage_exit},
      {{"mu", socket}, usage_exit},
      {{"squares", socket}, usage_exit},
      {{"add ", socket}, usage_exit},
      {{"", socket}, usage_exit},
      {{"0", "nope", socket}, 0},
      {{"-3", "ADD", socket}, 0},
  };

  const std::string failing_file =
      dir.write("file", example(operation::add, 1, 2, 3) + failing(operation::add));
  const std::string socket_path = dir.file("socket");
  testing_support::make_socket(socket_path);
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    std::string trace = "args:";
    for (auto& a : args) {
      trace += " [" + a + "]";
      if (a == file) a = failing_file;
      if (a == socket) a = socket_path;
      if (a == missing) a = dir.file("missing");
    }
    SCOPED_TRACE(trace);
    if (r.repetitions == usage_exit) {
      expect_run(run(args), usage(), 1);
    } else {
      expect_run(run(args), failure_lines(2, static_cast<std::uint64_t>(r.repetitions)), 0);
    }
  }
}

TEST_P(RunLoopTest, FileThatDoesNotExistGivesTheUsageText) {
  expect_run(run({"add", dir.file("missing")}), usage(), 1);
  expect_run(run({"add", ""}), usage(), 1);

  // A path through a directory without search permission.
  const std::string locked = dir.file("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  const std::string behind_lock = dir.write("locked/file", failing(operation::add));
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  expect_run(run({"add", behind_lock}, {.unprivileged = true}), usage(), 1);
  if (::geteuid() == 0) expect_run(run({"add", behind_lock}), failure_lines(1), 0);
  ::chmod(locked.c_str(), 0755);
}

// Makes directories below base so that the returned path has exactly `length` characters; its
// last component is not created.
std::string path_of_length(const std::string& base, std::size_t length) {
  std::string path = base;
  while (length - path.size() > 201) {
    path += "/" + std::string(100, 'd');
    ::mkdir(path.c_str(), 0755);
  }
  return path + "/" + std::string(length - path.size() - 1, 'f');
}

TEST_P(RunLoopTest, FatalLineDescriptionIsCutAt255Characters) {
  const std::string socket_path = dir.file("socket");
  testing_support::make_socket(socket_path);
  // Sys_error("<filename>: <error text>")
  const std::size_t frame = std::strlen("Sys_error(\"") + 2 + std::strlen(std::strerror(ENXIO)) + 2;
  for (const std::size_t description : {254u, 255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE("description of " + std::to_string(description) + " characters");
    const std::string link = path_of_length(dir.path(), description - frame);
    ASSERT_EQ(::symlink(socket_path.c_str(), link.c_str()), 0);
    const run_result r = run({"add", link});
    expect_run(r, testing_support::fatal_line(link, ENXIO), 2);
    EXPECT_EQ(r.err.size(),
              std::strlen("Fatal error: exception ") + std::min<std::size_t>(description, 255) + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Checkers, RunLoopTest, testing_support::all_checkers(),
                         testing_support::checker_name);

}  // namespace
