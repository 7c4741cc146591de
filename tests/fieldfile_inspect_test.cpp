// End to end: fieldfile inspect on spoiled example files. Each row of a table gives what inspect
// must say of a file (its examples: and ends: lines and its exit status) and, for the same file,
// checks that the real checker agrees: a wrong result placed in example N, the last one that
// inspect says is read, is reported; placed in example N + 1, it is not.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/checker_fixtures.hpp"

namespace {

using oracle::encoding;
using oracle::operation;
using testing_support::join_lines;
using testing_support::run_program;
using testing_support::split_lines;
using testing_support::temp_dir;

using lines = std::vector<std::string>;

constexpr int example_count = 5;

// The examples of a file: random ones (the GMP oracle's), or all zeros; wrong (1 ... 5, or 0)
// names the example whose stored result is made wrong.
enum class values { random, zeros };
std::vector<oracle::example> make_examples(operation op, values v, std::uint64_t wrong) {
  if (v == values::random) {
    return oracle::generate({.op = op, .count = example_count, .seed = 17, .wrong = wrong});
  }
  std::vector<oracle::example> xs(example_count, oracle::example{0, 0, 0});
  if (wrong != 0) xs[wrong - 1].c = 1;
  return xs;
}

struct spoiled_file {
  const char* name;
  encoding written;  // the encoding the examples are written in
  encoding read;     // the encoding inspect and the checker read it in
  operation op;
  values v;
  std::function<void(lines&, int lines_per_example)> spoil;
  std::uint64_t examples;  // inspect's examples: line
  std::string ends;        // inspect's ends: line
  int status;
  // Read in another encoding than it is written in: the written example whose wrong result
  // lands in the checker's example N.
  std::uint64_t written_example_n = 0;
};

void PrintTo(const spoiled_file& f, std::ostream* out) {
  *out << f.name;
}

const testing_support::checker& checker_of(encoding e) {
  switch (e) {
    case encoding::narrow:
      return testing_support::narrowcheck;
    case encoding::wide:
      return testing_support::widecheck;
    case encoding::decimal:
      break;
  }
  return testing_support::refcheck;
}

std::string file_text(const spoiled_file& f, std::uint64_t wrong) {
  lines text = split_lines(oracle::file_text(f.written, f.op, make_examples(f.op, f.v, wrong)));
  const int per_example = oracle::lines_per_value(f.written) * (oracle::operand_count(f.op) + 1);
  if (f.spoil) f.spoil(text, per_example);
  return join_lines(text);
}

const char* option_of(encoding e) {
  return e == encoding::narrow ? "narrow" : e == encoding::wide ? "wide" : "dec";
}

class SpoiledFile : public ::testing::TestWithParam<spoiled_file> {};

TEST_P(SpoiledFile, InspectSaysWhereTheCheckerStops) {
  const spoiled_file& f = GetParam();
  const temp_dir dir;
  const std::string op(oracle::operation_name(f.op));
  const std::string path = dir.write("file", file_text(f, 0));
  const auto result =
      run_program(FIELDFILE_PATH, {"inspect", "--encoding", option_of(f.read), op, path});
  const lines out = split_lines(result.out);
  ASSERT_GE(out.size(), 3u) << result.out << result.err;
  EXPECT_EQ(out[0], std::string("encoding: ") + option_of(f.read));
  EXPECT_EQ(out[1], "examples: " + std::to_string(f.examples));
  EXPECT_EQ(out[2], "ends: " + f.ends);
  EXPECT_EQ(result.status, f.status) << result.out;
  EXPECT_EQ(result.err, "");

  // The checker on the same file: a wrong example N is reported, a wrong example N + 1 is not.
  const auto& checker = checker_of(f.read);
  const bool same_encoding = f.written == f.read;
  if (f.examples >= 1) {
    const std::uint64_t n = same_encoding ? f.examples : f.written_example_n;
    const std::string wrong = dir.write("wrong-n", file_text(f, n));
    const auto run = run_program(checker.path, {op, wrong});
    EXPECT_EQ(run.err, testing_support::failure_lines(f.examples)) << checker.name;
  }
  if (f.examples < example_count && (same_encoding || f.examples == 0)) {
    const std::string wrong = dir.write("wrong-next", file_text(f, f.examples + 1));
    const auto run = run_program(checker.path, {op, wrong});
    EXPECT_EQ(run.err, "") << checker.name;
  }
  const auto clean = run_program(checker.path, {op, path});
  EXPECT_EQ(clean.err, "") << checker.name;
}

// Spoils, each applied to the lines of a file of five examples; e is the lines per example.
void crlf(lines& t, int) {
  for (auto& l : t)
    l += '\r';
}
void bom(lines& t, int) {
  t[0].insert(0, "\xEF\xBB\xBF");
}
void blank_before_example_3(lines& t, int e) {
  t.insert(t.begin() + 2 * e, "");
}
void blank_at_end(lines& t, int) {
  t.push_back("");
}
void trailing_blank_in_example_3(lines& t, int e) {
  t[2 * e] += ' ';
}
void leading_blank_in_example_3(lines& t, int e) {
  t[2 * e].insert(0, 1, ' ');
}
void cut_last_example(lines& t, int) {
  t.resize(t.size() - 2);
}
void octal_nine_in_example_3(lines& t, int e) {
  t[2 * e + 1] = "0o79";
}
void overflow_in_example_3(lines& t, int e) {
  t[2 * e] = "99999999999999999999";
}
void two_62_in_example_3(lines& t, int e) {
  t[2 * e] = "4611686018427387904";
}
void lone_sign_in_example_3(lines& t, int e) {
  t[2 * e].assign(1, '-');  // (assigning "-" trips a false -Wrestrict of g++ 12)
}
void underscore_in_example_3(lines& t, int e) {
  t[2 * e] = "1_0";
}

// The rows that every encoding has, the spoils at example 3 standing at its first line or the
// line after.
std::vector<spoiled_file> common_rows(encoding e) {
  const int L = 3 * oracle::lines_per_value(e);  // lines per add example
  const auto at = [](int line) { return "malformed line " + std::to_string(line) + ": "; };
  const auto row = [e](const char* name, void (*spoil)(lines&, int), std::uint64_t n,
                       std::string ends, int status) {
    return spoiled_file{name,  e, e, operation::add, values::random, spoil, n, std::move(ends),
                        status};
  };
  return {
      row("clean", nullptr, 5, "end of file", 0),
      row("crlf", crlf, 0, at(1) + "carriage return at the end of the line", 1),
      row("bom", bom, 0, at(1) + "byte-order mark at the start of the file", 1),
      row("trailing_blank", trailing_blank_in_example_3, 2,
          at(2 * L + 1) + "blank after the number", 1),
      row("leading_blank", leading_blank_in_example_3, 2, at(2 * L + 1) + "blank before the number",
          1),
      row("partial_example", cut_last_example, 4,
          "partial example at line " + std::to_string(4 * L + 1), 1),
      row("digit_not_of_base", octal_nine_in_example_3, 2,
          at(2 * L + 2) + "'9' is not a digit in base 8", 1),
  };
}

std::vector<spoiled_file> limb_rows(encoding e) {
  const int L = 3 * oracle::limb_count(e);
  const auto at = [](int line) { return "malformed line " + std::to_string(line) + ": "; };
  const operation add = operation::add;
  std::vector<spoiled_file> rows = common_rows(e);
  rows.insert(
      rows.end(),
      {
          {"blank_line", e, e, add, values::random, blank_before_example_3, 2,
           at(2 * L + 1) + "blank line", 1},
          {"overflow_64_bits", e, e, add, values::random, overflow_in_example_3, 2,
           at(2 * L + 1) + "more than 63 bits", 1},
          {"two_to_the_62", e, e, add, values::random, two_62_in_example_3, 2,
           at(2 * L + 1) + "more than 63 bits", 1},
          {"sign_without_digits", e, e, add, values::random, lone_sign_in_example_3, 2,
           at(2 * L + 1) + "sign without digits", 1},
          {"dec_file_read_as_limbs", encoding::decimal, e, add, values::random, nullptr, 0,
           at(1) + "more than 63 bits", 1},
          // mul2: a, c in 2 values per example.
          {"mul2_partial", e, e, operation::mul2, values::random, cut_last_example, 4,
           "partial example at line " + std::to_string(4 * 2 * oracle::limb_count(e) + 1), 1},
      });
  return rows;
}

std::vector<spoiled_file> decimal_rows() {
  const encoding d = encoding::decimal;
  const operation add = operation::add;
  std::vector<spoiled_file> rows = common_rows(d);
  rows.insert(
      rows.end(),
      {
          // A blank line reads as 0: at the end it starts a sixth example that the end cuts short.
          {"blank_line_at_end", d, d, add, values::random, blank_at_end, 5,
           "partial example at line 16", 1},
          {"underscore", d, d, add, values::random, underscore_in_example_3, 2,
           "malformed line 7: underscore (decimal lines take none)", 1},
          // Every limb line is a decimal line, so refcheck reads a limb file as three lines an
          // example: 5 * 27 / 3 and 5 * 15 / 3 of them. With all values 0 each of them holds, and a
          // wrong result 1 in written example 5 is the last line, in refcheck's last example.
          {"narrow_file_read_as_dec", encoding::narrow, d, add, values::zeros, nullptr, 45,
           "end of file", 0, 5},
          {"wide_file_read_as_dec", encoding::wide, d, add, values::zeros, nullptr, 25,
           "end of file", 0, 5},
      });
  return rows;
}

std::string row_name(const ::testing::TestParamInfo<spoiled_file>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Narrow, SpoiledFile, ::testing::ValuesIn(limb_rows(encoding::narrow)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Wide, SpoiledFile, ::testing::ValuesIn(limb_rows(encoding::wide)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Decimal, SpoiledFile, ::testing::ValuesIn(decimal_rows()), row_name);

}  // namespace
