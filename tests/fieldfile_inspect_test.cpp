// End to end: fieldfile inspect on spoiled example files. Each row of a table gives what inspect
// must say of a file (its examples: and ends: lines and its exit status) and, for the same file,
// checks that the real checker agrees: a wrong result placed in example N, the last one that
// inspect says is read, is reported; placed in example N + 1, it is not.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fieldfile_fixture.hpp"

namespace {

using namespace testing_support::fieldfile_run_names;

constexpr int example_count = 5;

// The examples of a file: random ones (the GMP oracle's), or all zeros; wrong (1 ... 5, or 0)
// names the example whose stored result is made wrong.
enum class values { random, zeros };
std::vector<fieldfile::example> make_examples(operation op, values v, std::uint64_t wrong) {
  if (v == values::random) {
    return fieldfile::generate({.op = op, .count = example_count, .seed = 17, .wrong = wrong});
  }
  std::vector<fieldfile::example> xs(example_count, fieldfile::example{0, 0, 0});
  if (wrong != 0) xs[wrong - 1].c = 1;
  return xs;
}

struct spoiled_file {
  std::string name;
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

std::string file_text(const spoiled_file& f, std::uint64_t wrong) {
  lines text = split_lines(fieldfile::file_text(f.written, f.op, make_examples(f.op, f.v, wrong)));
  const int per_example =
      fieldfile::lines_per_value(f.written) * (harness::operand_count(f.op) + 1);
  if (f.spoil) f.spoil(text, per_example);
  return join_lines(text);
}

class SpoiledFile : public ::testing::TestWithParam<spoiled_file> {};

TEST_P(SpoiledFile, InspectSaysWhereTheCheckerStops) {
  const spoiled_file& f = GetParam();
  const temp_dir dir;
  const std::string op(harness::operation_name(f.op));
  const std::string path = dir.write("file", file_text(f, 0));
  const auto result =
      run_program(FIELDFILE_PATH, {"inspect", "--encoding", encoding_option(f.read), op, path});
  const lines out = split_lines(result.out);
  ASSERT_GE(out.size(), 3u) << result.out << result.err;
  EXPECT_EQ(out[0], std::string("encoding: ") + encoding_option(f.read));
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
  const int L = 3 * fieldfile::lines_per_value(e);  // lines per add example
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
  const int L = 3 * fieldfile::limb_count(e);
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
           "partial example at line " + std::to_string(4 * 2 * fieldfile::limb_count(e) + 1), 1},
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

// Cuts at every line of the last example, of a binary and a unary operation: the file ends
// inside example 5, inside any of its values.
std::vector<spoiled_file> with_cut_rows(std::vector<spoiled_file> rows, encoding e) {
  for (const operation op : {operation::add, operation::mul2}) {
    const int per = fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1);
    for (int kept = 1; kept < per; ++kept) {
      const auto spoil = [kept](lines& t, int per_example) {
        t.resize(static_cast<std::size_t>(4 * per_example + kept));
      };
      rows.push_back(
          {"cut_" + std::string(harness::operation_name(op)) + "_keeping_" + std::to_string(kept),
           e, e, op, values::random, spoil, 4,
           "partial example at line " + std::to_string(4 * per + 1), 1});
    }
  }
  return rows;
}

std::string row_name(const ::testing::TestParamInfo<spoiled_file>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Narrow, SpoiledFile,
                         ::testing::ValuesIn(with_cut_rows(limb_rows(encoding::narrow),
                                                           encoding::narrow)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Wide, SpoiledFile,
                         ::testing::ValuesIn(with_cut_rows(limb_rows(encoding::wide),
                                                           encoding::wide)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Decimal, SpoiledFile,
                         ::testing::ValuesIn(with_cut_rows(decimal_rows(), encoding::decimal)),
                         row_name);

// convert refuses a file cut inside any value of its last example and leaves nothing at OUT;
// show does not reach that example.
TEST(CutFile, ConvertRefusesItAndShowDoesNotReachTheCutExample) {
  for (const encoding e : {encoding::narrow, encoding::wide, encoding::decimal}) {
    for (const operation op : {operation::add, operation::mul2}) {
      const std::string name(harness::operation_name(op));
      const int per = fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1);
      const lines whole =
          split_lines(fieldfile::file_text(e, op, make_examples(op, values::random, 0)));
      for (int kept = 1; kept < per; ++kept) {
        const temp_dir dir;
        const std::string in =
            dir.write(std::string("in") + std::string(fieldfile::suffix(e)),
                      join_lines(lines(whole.begin(), whole.begin() + 4 * per + kept)));
        const std::string line = std::to_string(4 * per + 1);
        const std::string out = dir.file(e == encoding::decimal ? "out.narrow" : "out.dec");
        const auto converted = run_program(FIELDFILE_PATH, {"convert", name, in, out});
        EXPECT_EQ(converted.status, 1) << name << " keeping " << kept;
        EXPECT_EQ(converted.err, "fieldfile: " + in + ": line " + line +
                                     ": partial example, the file ends inside it\n");
        EXPECT_EQ(testing_support::read_file(out), "");
        const auto shown = run_program(FIELDFILE_PATH, {"show", name, in, "5"});
        EXPECT_EQ(shown.status, 2);
        EXPECT_EQ(shown.err,
                  "fieldfile: " + in +
                      ": the checker does not reach example 5: partial example at line " + line +
                      "\n");
      }
    }
  }
}

// A carriage return, blank or tab that is the last byte of the first 64 KiB block is described
// as anywhere else: "inside" when the line goes on in the next block. check, whose parts start
// elsewhere in the file's blocks, gives the same words with any number of jobs.
TEST(BlockBoundary, ReasonWordsAreThoseOfTheLine) {
  struct row {
    std::string line;  // its second byte is the last byte of the first block
    const char* reason;
  };
  const row rows[] = {
      {"1\r2\n", "carriage return inside the line"},
      {"1\r\n", "carriage return at the end of the line"},
      {"1\r", "carriage return at the end of the line"},
      {"1 2\n", "blank inside the number"},
      {"1 \n", "blank after the number"},
      {"1\t2\n", "tab inside the number"},
      {"1\t", "tab after the number"},
  };
  const std::size_t block = 65536;
  // Lines "0" up to the byte before the line: it is line block / 2 (from 1).
  std::string filler;
  for (std::size_t k = 0; k < (block - 2) / 2; ++k)
    filler += "0\n";
  const std::string line_number = std::to_string(block / 2);
  for (const row& r : rows) {
    for (const char* suffix : {".narrow", ".dec"}) {
      const temp_dir dir;
      const std::string path = dir.write(std::string("x") + suffix, filler + r.line);
      const std::string ends = "ends: malformed line " + line_number + ": " + r.reason + "\n";
      const auto inspected = run_program(FIELDFILE_PATH, {"inspect", "mul2", path});
      EXPECT_NE(inspected.out.find(ends), std::string::npos) << suffix << " " << inspected.out;
      for (const char* jobs : {"1", "3"}) {
        const auto checked = run_program(FIELDFILE_PATH, {"check", "--jobs", jobs, "mul2", path});
        EXPECT_NE(checked.out.find(ends), std::string::npos) << suffix << " " << checked.out;
      }
    }
  }
}

// At most ten warnings of a kind are shown, then the count of the rest; each names its line,
// example and value.
TEST(FieldfileInspect, WarningsAreCountedBeyondTheFirstTen) {
  const temp_dir dir;
  std::string text;
  for (int k = 0; k < 12; ++k)
    text += "-1\n0\n-1\n";  // add: -1 + 0 = -1, as refcheck reads it
  text += "0x10\n\n16\n";
  const std::string path = dir.write("x.dec", text);
  const auto result = run_program(FIELDFILE_PATH, {"inspect", "add", path});
  EXPECT_EQ(result.status, 1);
  std::string expected = "encoding: dec\nexamples: 13\nends: end of file\n";
  for (int k = 0; k < 5; ++k) {
    expected += "warning: line " + std::to_string(3 * k + 1) + " (example " +
                std::to_string(k + 1) + ", a): negative value\n";
    expected += "warning: line " + std::to_string(3 * k + 3) + " (example " +
                std::to_string(k + 1) + ", c): negative value\n";
  }
  expected += "warning: line 37 (example 13, a): base prefix (base 16)\n";
  expected += "warning: line 38 (example 13, b): blank line, read as 0\n";
  expected += "warning: and 14 more negative values\n";
  EXPECT_EQ(result.out, expected);
  // refcheck reads all 13 examples and finds each to hold.
  const auto checked = run_program(REFCHECK_PATH, {"add", path});
  EXPECT_EQ(checked.err, "");
}

TEST(FieldfileInspect, FilesThatCannotBeReadAndCommandLineErrors) {
  const temp_dir dir;
  const auto missing = run_program(FIELDFILE_PATH, {"inspect", "add", dir.file("no.narrow")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "fieldfile: " + dir.file("no.narrow") + ": No such file or directory\n");
  EXPECT_EQ(missing.out, "");

  ::mkdir(dir.file("d.wide").c_str(), 0755);
  const auto directory = run_program(FIELDFILE_PATH, {"inspect", "add", dir.file("d.wide")});
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.err, "fieldfile: " + dir.file("d.wide") + ": Is a directory\n");

  const std::string file = dir.write("x.dec", "1\n2\n3\n");
  const std::string unnamed = dir.write("x.txt", "1\n2\n3\n");
  struct row {
    std::vector<std::string> args;
    std::string err;  // after "fieldfile: "
  };
  const row rows[] = {
      {{"inspect"}, "inspect: missing OP (OP FILE)"},
      {{"inspect", "add"}, "inspect: missing FILE (OP FILE)"},
      {{"inspect", "Add", file}, "unknown operation 'Add' (add, mul, mul2, mul3, square)"},
      {{"inspect", "--encoding", "hex", "add", file},
       "inspect: unknown value 'hex' for --encoding (narrow, wide, dec)"},
      {{"inspect", "-e", "hex", "add", file},
       "inspect: unknown value 'hex' for -e (narrow, wide, dec)"},
      {{"inspect", "--encoding", "add", "add.narrow"},
       "inspect: unknown value 'add' for --encoding (narrow, wide, dec)"},
      {{"inspect", "--encoding", "dec", "add"}, "inspect: missing FILE (OP FILE)"},
      {{"inspect", "add", file, file}, "inspect: extra operand '" + file + "' (OP FILE)"},
      {{"inspect", "add", unnamed},
       "inspect: cannot tell the encoding of '" + unnamed + "': give --encoding"},
      {{"inspect", "add", "-"},
       "inspect: cannot tell the encoding of standard input: give --encoding"},
      {{"inspect", "--hex", "add", file}, "inspect: unknown option '--hex'"},
      {{"inspect", "--strict=yes", "add", file}, "inspect: option '--strict' takes no value"},
      {{"inspect", "add", file, "--encoding"},
       "inspect: option '--encoding' needs a value (narrow|wide|dec)"},
  };
  for (const row& r : rows) {
    const auto result = run_program(FIELDFILE_PATH, r.args);
    EXPECT_EQ(result.status, 2) << r.err;
    EXPECT_EQ(result.err, testing_support::usage_lines(r.args, r.err));
    EXPECT_EQ(result.out, "");
  }
}

// Warnings about values the checker reads otherwise than meant make the exit status 1; those
// about how a value is written only with --strict.
TEST(FieldfileInspect, WhichWarningsCount) {
  const temp_dir dir;
  struct row {
    const char* name;
    const char* file;
    const char* text;
    int status;
    int strict_status;
  };
  const row rows[] = {
      {"plain", "x.dec", "1\n2\n3\n", 0, 0},
      {"base prefix", "x.dec", "0x1\n2\n3\n", 0, 1},
      {"leading zeros", "x.dec", "001\n2\n3\n", 0, 0},
      {"blank line", "x.dec", "\n2\n2\n", 1, 1},
      {"negative", "x.dec", "-1\n0\n-1\n", 1, 1},
      {"not below p", "x.dec",
       "115792089237316195423570985008687907853269984665640564039457584007908834671663\n0\n0\n", 1,
       1},
      {"limb outside its width", "x.wide", "256\n0\n0\n0\n0\n0\n0\n0\n0\n0\n", 1, 1},
  };
  for (const row& r : rows) {
    const std::string path = dir.write(r.file, r.text);
    const std::string op = std::string(r.file) == "x.wide" ? "mul2" : "add";
    EXPECT_EQ(run_program(FIELDFILE_PATH, {"inspect", op, path}).status, r.status) << r.name;
    EXPECT_EQ(run_program(FIELDFILE_PATH, {"inspect", "--strict", op, path}).status,
              r.strict_status)
        << r.name;
  }
}

}  // namespace
