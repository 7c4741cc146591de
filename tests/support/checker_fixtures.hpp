// Fixtures of the checkers' end-to-end tests: the checkers under test, example texts built with
// GMP's integers as the oracle, the special files of the failure cases, the comparison of a run
// with what it must write and how it must end, and the fixture of a test run for each checker.
#pragma once

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fieldfile/example_files.hpp"
#include "tests/support/run_program.hpp"

namespace testing_support {

// The usage texts of narrowcheck and widecheck, and of refcheck.
inline constexpr std::string_view limb_usage = "expected [add|mul|mul2|mul3|square] <filename>\n";
inline constexpr std::string_view reference_usage =
    "expected <numiters> [add|mul|mul2|mul3|square] <filename>\n";

// A checker under test: its program, the encoding of the files it reads and its usage text.
struct checker {
  const char* name;
  const char* path;
  fieldfile::encoding encoding;
  std::string_view usage;
};

inline const checker narrowcheck{"narrowcheck", NARROWCHECK_PATH, fieldfile::encoding::narrow,
                                 limb_usage};
inline const checker widecheck{"widecheck", WIDECHECK_PATH, fieldfile::encoding::wide, limb_usage};
inline const checker refcheck{"refcheck", REFCHECK_PATH, fieldfile::encoding::decimal,
                              reference_usage};

inline void PrintTo(const checker& c, std::ostream* out) {
  *out << c.name;
}
inline std::string checker_name(const ::testing::TestParamInfo<checker>& info) {
  return info.param.name;
}

// The checker of the files of encoding e, and the encoding's name in fieldfile's options.
const checker& checker_of(fieldfile::encoding e);
std::string encoding_option(fieldfile::encoding e);

// Texts of example files. Every line ends in a line feed.
std::string value_text(fieldfile::encoding e, const mpz_class& v);
// One example: a, then b for the two-operand operations, then c (stored as given).
std::string example_text(fieldfile::encoding e, harness::operation op, const mpz_class& a,
                         const mpz_class& b, const mpz_class& c);
// The examples of a generation: random, seeded, optionally with example g.wrong wrong.
std::string generated_text(fieldfile::encoding e, const fieldfile::generation& g);
// An example that fails for every operation: a = 1, b = 1, c = 5.
std::string failing_example(fieldfile::encoding e, harness::operation op);

std::vector<std::string> split_lines(std::string_view text);
std::string join_lines(const std::vector<std::string>& lines);

// What the checkers write: failure lines and the fatal line of a failed open.
std::string failure_lines(std::uint64_t example_number, std::uint64_t times = 1);
std::string fatal_line(const std::string& filename, int error_number);

// Binds a Unix socket at path; the socket file stays after the socket is closed.
void make_socket(const std::string& path);

// Runs program with args on a FIFO created at path: the FIFO serves content to the program's
// first open and is removed right after it, so that every later open finds no file.
run_result run_with_file_removed_after_first_open(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& path,
                                                  const std::string& content);

// Expects the run to have written exactly err to standard error, nothing to standard output, and
// to have ended with status.
void expect_run(const run_result& result, std::string_view err, int status);

// Tests of one checker, the parameter: its runs, example texts in its encoding, and a fresh
// directory for their files.
class CheckerTest : public ::testing::TestWithParam<checker> {
 protected:
  fieldfile::encoding encoding() const { return GetParam().encoding; }
  std::string usage() const { return std::string(GetParam().usage); }

  run_result run(const std::vector<std::string>& args, const run_options& options = {}) const {
    return run_program(GetParam().path, args, options);
  }

  std::string value(const mpz_class& v) const { return value_text(encoding(), v); }
  std::string example(harness::operation op, const mpz_class& a, const mpz_class& b,
                      const mpz_class& c) const {
    return example_text(encoding(), op, a, b, c);
  }
  std::string failing(harness::operation op) const { return failing_example(encoding(), op); }

  const temp_dir dir;
};

// The three checkers, as the values of a parameterised test.
inline auto all_checkers() {
  return ::testing::Values(narrowcheck, widecheck, refcheck);
}
inline auto limb_checkers() {
  return ::testing::Values(narrowcheck, widecheck);
}

}  // namespace testing_support
