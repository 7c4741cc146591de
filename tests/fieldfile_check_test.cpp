// End to end: fieldfile check on spoiled example files, against the model of what the checker
// reads and computes (tests/oracle/checker_model.hpp, GMP's integers), with one job and with
// several; and the checker itself names the first failing example that check lists.
#include <fcntl.h>
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "harness/example_stream.hpp"
#include "tests/oracle/checker_model.hpp"
#include "tests/oracle/prime.hpp"
#include "tests/support/fieldfile_fixture.hpp"

namespace {

using namespace testing_support::fieldfile_run_names;

// The rows below count on this number: they name wrong examples up to 40, and the cut rows shorten
// example 40, the last one.
constexpr int example_count = 40;

struct spoiled_file {
  std::string name;
  encoding e;
  operation op;
  std::vector<std::uint64_t> wrong;  // examples whose stored result is made wrong
  // Spoils the lines of the file; per is the lines per example.
  std::function<void(lines&, int per)> spoil;
  std::vector<std::string> options = {};  // --max, --strict
  // inspect's warnings of the kinds that make its exit status 1 (with --strict, of every kind),
  // counted by hand.
  std::uint64_t warnings = 0;
};

// GoogleTest finds this overload by argument lookup and shows the name of a failing row instead of
// the bytes of the struct.
void PrintTo(const spoiled_file& f, std::ostream* out) {
  *out << f.name;
}

std::string file_text(const spoiled_file& f) {
  // The seed is fixed, so every run and every encoding starts from the same generated examples for
  // an operation.
  std::vector<fieldfile::example> xs =
      fieldfile::generate({.op = f.op, .count = example_count, .seed = 29, .edges = true});
  for (const std::uint64_t n : f.wrong)
    xs[n - 1].c = (xs[n - 1].c + 1) % oracle::prime();
  lines text = split_lines(fieldfile::file_text(f.e, f.op, xs));
  const int per = fieldfile::lines_per_value(f.e) * (harness::operand_count(f.op) + 1);
  // The text is spoiled after the wrong results are written, so line numbers refer to the finished
  // file. Clean rows carry an empty function, which must not be called.
  if (f.spoil) f.spoil(text, per);
  return join_lines(text);
}

// check's report as the model has it, but for the reason of a malformed line.
std::string expected_report(const spoiled_file& f, const oracle::checked_file& m,
                            std::uint64_t most_listed) {
  std::string r = std::string("encoding: ") + encoding_option(f.e) + "\n";
  r += "examples: " + std::to_string(m.examples) + "\n";
  r += "failed: " + std::to_string(m.failing.size()) + "\n";
  r += "ends: " + m.ending_words() + "\n";
  r += "warnings: " + std::to_string(f.warnings) + "\n";
  const std::uint64_t per = static_cast<std::uint64_t>(fieldfile::lines_per_value(f.e) *
                                                       (harness::operand_count(f.op) + 1));
  for (std::size_t k = 0; k < m.failing.size() && k < most_listed; ++k) {
    const std::uint64_t n = m.failing[k];
    r += "example " + std::to_string(n) + " fails (lines " + std::to_string((n - 1) * per + 1) +
         "-" + std::to_string(n * per) + ")\n";
  }
  if (m.failing.size() > most_listed) {
    const std::uint64_t more = m.failing.size() - most_listed;
    r += "and " + std::to_string(more) +
         (more == 1 ? " more example fails\n" : " more examples fail\n");
  }
  return r;
}

// check's JSON object as the model has it, but for the reason of a malformed line, which is
// inspect's (read from the text report's "ends:" line).
// The exit status of check on the file: the model's, or 1 for a file that inspect warns of.
int status_of(const spoiled_file& f, const oracle::checked_file& m) {
  return f.warnings == 0 ? m.status() : 1;
}

nlohmann::json expected_json(const spoiled_file& f, const std::string& path,
                             const oracle::checked_file& m, std::uint64_t most_listed) {
  using ending = oracle::checked_file::ending;
  nlohmann::json ends = {{"why", m.ends == ending::end_of_file       ? "end of file"
                                 : m.ends == ending::partial_example ? "partial example"
                                                                     : "malformed line"}};
  if (m.ends != ending::end_of_file) ends["line"] = m.line;
  if (m.ends == ending::malformed_line) {
    const auto text =
        run_program(FIELDFILE_PATH, {"inspect", "--encoding", encoding_option(f.e),
                                     std::string(harness::operation_name(f.op)), path});
    const std::string key = "ends: malformed line " + std::to_string(m.line) + ": ";
    const std::size_t at = text.out.find(key) + key.size();
    ends["reason"] = text.out.substr(at, text.out.find('\n', at) - at);
  }
  const std::uint64_t per = static_cast<std::uint64_t>(fieldfile::lines_per_value(f.e) *
                                                       (harness::operand_count(f.op) + 1));
  nlohmann::json failing = nlohmann::json::array();
  for (std::size_t k = 0; k < m.failing.size() && k < most_listed; ++k) {
    const std::uint64_t n = m.failing[k];
    failing.push_back({{"example", n}, {"lines", {(n - 1) * per + 1, n * per}}});
  }
  return {{"file", path},
          {"encoding", encoding_option(f.e)},
          {"operation", harness::operation_name(f.op)},
          {"examples", m.examples},
          {"failed", m.failing.size()},
          {"ends", ends},
          {"warnings", f.warnings},
          {"failing", failing},
          {"unlisted", m.failing.size() - failing.size()},
          {"status", status_of(f, m)}};
}

// The report without the reason of a malformed line: "ends: malformed line L: ..." cut at L.
std::string without_reason(std::string report) {
  const std::size_t at = report.find("ends: malformed line ");
  if (at == std::string::npos) return report;
  const std::size_t colon = report.find(':', at + 6);
  const std::size_t end = report.find('\n', at);
  report.erase(colon, end - colon);
  return report;
}

class SpoiledFile : public ::testing::TestWithParam<spoiled_file> {};

TEST_P(SpoiledFile, CheckListsWhatTheModelFinds) {
  const spoiled_file& f = GetParam();
  const temp_dir dir;
  const std::string op(harness::operation_name(f.op));
  const std::string text = file_text(f);
  const std::string path = dir.write("file", text);
  const oracle::checked_file model = oracle::check_model(text, f.e, f.op);
  std::uint64_t most_listed = 10;
  for (std::size_t k = 0; k + 1 < f.options.size(); ++k) {
    if (f.options[k] == "--max") {
      most_listed = f.options[k + 1] == "all" ? UINT64_MAX : std::stoull(f.options[k + 1]);
    }
  }
  const std::string expected = expected_report(f, model, most_listed);

  std::string first_report;
  for (const char* jobs : {"1", "2", "4", "7"}) {
    std::vector<std::string> args = {"check", "--encoding", encoding_option(f.e), "--jobs", jobs};
    args.insert(args.end(), f.options.begin(), f.options.end());
    args.insert(args.end(), {op, path});
    const auto result = run_program(FIELDFILE_PATH, args);
    EXPECT_EQ(without_reason(result.out), expected) << "--jobs " << jobs;
    EXPECT_EQ(result.status, status_of(f, model)) << "--jobs " << jobs;
    EXPECT_EQ(result.err, "");
    if (first_report.empty()) first_report = result.out;
    EXPECT_EQ(result.out, first_report) << "--jobs " << jobs << " against --jobs 1";
  }
  // The same findings as one JSON object, read by a JSON parser.
  std::vector<std::string> args = {"check", "--format=json", "-j3", "--encoding",
                                   encoding_option(f.e)};
  args.insert(args.end(), f.options.begin(), f.options.end());
  args.insert(args.end(), {op, path});
  const auto json_run = run_program(FIELDFILE_PATH, args);
  EXPECT_EQ(json_run.status, status_of(f, model));
  EXPECT_EQ(json_run.err, "");
  ASSERT_TRUE(json_run.out.ends_with("}\n")) << json_run.out;
  EXPECT_EQ(json_run.out.find('\n'), json_run.out.size() - 1) << "one line";
  EXPECT_EQ(nlohmann::json::parse(json_run.out), expected_json(f, path, model, most_listed));

  // The checker names the first failing example, and nothing when none fails.
  const auto run = run_program(checker_of(f.e).path, {op, path});
  EXPECT_EQ(run.err, model.failing.empty() ? "" : testing_support::failure_lines(model.failing[0]));
}

// Spoils, at example 20 unless said otherwise; per is the lines per example.
const auto at_example = [](int n, int line_in_example, std::function<void(std::string&)> change) {
  return [=](lines& t, int per) {
    change(t[static_cast<std::size_t>((n - 1) * per + line_in_example)]);
  };
};

std::vector<spoiled_file> rows_of(encoding e) {
  const bool limbs = e != encoding::decimal;
  std::vector<spoiled_file> rows = {
      {"clean_add", e, operation::add, {}, nullptr},
      {"clean_square", e, operation::square, {}, nullptr},
      {"wrong_1_17_40", e, operation::mul, {1, 17, 40}, nullptr},
      {"many_wrong_max_3", e, operation::mul3, {2, 3, 5, 8, 13, 21, 34}, nullptr, {"--max", "3"}},
      {"one_more_wrong_max_2", e, operation::add, {4, 9, 11}, nullptr, {"--max", "2"}},
      {"wrong_max_0", e, operation::mul2, {6, 7}, nullptr, {"--max", "0"}},
      {"wrong_max_all",
       e,
       operation::mul,
       {1, 2, 3, 5, 8, 13, 21, 34, 35, 36, 40},
       nullptr,
       {"--max", "all"}},
      {"crlf_in_example_20_after_wrong_3",
       e,
       operation::add,
       {3, 25},
       at_example(20, 1, [](std::string& l) { l += '\r'; })},
      {"blank_inside_example_30",
       e,
       operation::square,
       {10, 31},
       at_example(
           30, 0,
           [](std::string& l) { l = l.substr(0, l.size() / 2) + " " + l.substr(l.size() / 2); })},
      {"cut_after_wrong_39",
       e,
       operation::mul,
       {39},
       [](lines& t, int per) { t.resize(t.size() - static_cast<std::size_t>(per) / 2); }},
      {"blank_line_in_example_12",
       e,
       operation::mul2,
       {11, 12, 13},
       [](lines& t, int per) { t.insert(t.begin() + 11 * per + 1, ""); },
       {},
       limbs ? 0u : 1u},  // a decimal blank line is read as 0
      {"bom", e, operation::add, {}, [](lines& t, int) { t[0].insert(0, "\xEF\xBB\xBF"); }},
      {"empty", e, operation::add, {}, [](lines& t, int) { t.clear(); }},
      {"digit_not_of_base",
       e,
       operation::mul3,
       {1},
       at_example(33, 0, [](std::string& l) { l = "0b102"; })},
  };
  if (limbs) {
    rows.push_back({"limb_above_its_width_in_a",
                    e,
                    operation::add,
                    {},
                    [](lines& t, int per) {
                      // a of example 5: its last limb raised by 2^limb_bits, the one before
                      // lowered by 1, the same value outside canonical form.
                      const std::size_t last = static_cast<std::size_t>(4 * per + per / 3 - 1);
                      const int bits = per == 27 ? 30 : 62;
                      const long long raised = std::stoll(t[last]) + (1LL << bits);
                      const long long before = std::stoll(t[last - 1]);
                      if (before > 0 && raised < (1LL << 62)) {
                        t[last] = std::to_string(raised);
                        t[last - 1] = std::to_string(before - 1);
                      }
                    },
                    {},
                    e == encoding::narrow ? 1u : 0u});  // a wide limb has no room for it
    rows.push_back({"negative_limbs_mul",
                    e,
                    operation::mul,
                    {},
                    at_example(8, 3, [](std::string& l) { l = "-" + l; }),
                    {},
                    1});
    rows.push_back(
        {"hex_limb_square", e, operation::square, {2}, at_example(9, 1, [](std::string& l) {
           l = "0x" + mpz_class(l).get_str(16);
         })});
    rows.push_back({"limb_of_64_bits", e, operation::add, {}, at_example(14, 2, [](std::string& l) {
                      l = "18446744073709551616";
                    })});
  } else {
    rows.push_back(
        {"operand_plus_p",
         e,
         operation::add,
         {},
         at_example(
             6, 0, [](std::string& l) { l = mpz_class(mpz_class(l) + oracle::prime()).get_str(); }),
         {},
         1});
    rows.push_back({"negative_operand",
                    e,
                    operation::mul,
                    {},
                    at_example(7, 1, [](std::string& l) { l = "-" + l; }),
                    {},
                    1});
    rows.push_back(
        {"result_plus_p",
         e,
         operation::square,
         {},
         at_example(
             8, 1, [](std::string& l) { l = mpz_class(mpz_class(l) + oracle::prime()).get_str(); }),
         {},
         1});
    // The blank line is read otherwise than meant; the prefix counts with --strict.
    const auto prefixed_and_blank = [](lines& t, int) {
      t[4] = "0x" + mpz_class(t[4]).get_str(16);
      t[9] = "";
    };
    rows.push_back({"prefixed_and_blank", e, operation::mul2, {}, prefixed_and_blank, {}, 1});
    rows.push_back(
        {"prefixed_and_blank_strict", e, operation::mul2, {}, prefixed_and_blank, {"--strict"}, 2});
    rows.push_back({"underscore", e, operation::add, {}, at_example(15, 2, [](std::string& l) {
                      l = l.substr(0, 1) + "_" + l.substr(1);
                    })});
  }
  // Cuts at every line of the last example, for a binary and a unary operation.
  for (const operation op : {operation::mul, operation::mul3}) {
    const int per = fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1);
    for (int kept = 1; kept < per; ++kept) {
      rows.push_back(
          {"cut_" + std::string(harness::operation_name(op)) + "_keeping_" + std::to_string(kept),
           e,
           op,
           {38},
           [kept, per](lines& t, int) {
             t.resize(t.size() - static_cast<std::size_t>(per - kept));
           }});
    }
  }
  return rows;
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within one instantiation, so the name of a new row has to keep to that.
std::string row_name(const ::testing::TestParamInfo<spoiled_file>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Narrow, SpoiledFile, ::testing::ValuesIn(rows_of(encoding::narrow)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Wide, SpoiledFile, ::testing::ValuesIn(rows_of(encoding::wide)), row_name);
INSTANTIATE_TEST_SUITE_P(Decimal, SpoiledFile, ::testing::ValuesIn(rows_of(encoding::decimal)),
                         row_name);

// Examples of op in encoding e, drawn from seed, that fill one block of the checkers' reader
// exactly: every line padded with leading zeros to the width of the longest limb or value, and
// one more zero on the first lines to make up the last bytes, so that the block ends at an
// example boundary. Example `wrong` (from 1; 0 for none) fails. Returns the block and the
// examples it holds.
std::pair<std::string, std::uint64_t> block_of_examples(encoding e, operation op,
                                                        std::uint64_t seed, std::uint64_t wrong) {
  constexpr std::size_t block = harness::example_stream::block_size;
  const std::size_t width = e == encoding::narrow ? 10 : e == encoding::wide ? 19 : 78;
  const auto per =
      static_cast<std::size_t>(fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1));
  const std::size_t examples = block / (per * (width + 1));
  lines text = split_lines(fieldfile::file_text(
      e, op, fieldfile::generate({.op = op, .count = examples, .seed = seed, .wrong = wrong})));
  std::size_t slack = block - examples * per * (width + 1);
  for (std::string& line : text) {
    line.insert(0, width - line.size() + (slack > 0 ? 1 : 0), '0');
    slack -= slack > 0 ? 1 : 0;
  }
  std::string joined = join_lines(text);
  EXPECT_EQ(joined.size(), block);
  return {joined, examples};
}

// Files whose every block edge is an example edge, of as many blocks as make segments of whole
// blocks for some numbers of jobs: a worker's reader that moves to another segment starts there
// at the same place in its buffer as where it read the last one, and must take nothing it kept
// of the bytes it read there. The blocks are drawn from three seeds in turn, one of them with a
// wrong example late in the file.
TEST(FieldfileCheck, BlockAlignedFilesAtEveryNumberOfJobs) {
  const temp_dir dir;
  const std::pair<encoding, operation> files[] = {{encoding::narrow, operation::add},
                                                  {encoding::wide, operation::square},
                                                  {encoding::decimal, operation::mul2}};
  for (const auto& [e, op] : files) {
    std::vector<std::string> blocks_of_seed;
    std::uint64_t per_block = 0;
    for (const std::uint64_t seed : {41, 42, 43}) {
      auto [block, examples] = block_of_examples(e, op, seed, 0);
      blocks_of_seed.push_back(std::move(block));
      per_block = examples;
    }
    const std::uint64_t wrong_in_block = per_block / 2 + 1;
    const auto lines_per_example = static_cast<std::uint64_t>(fieldfile::lines_per_value(e) *
                                                              (harness::operand_count(op) + 1));
    for (const unsigned jobs : {1u, 2u, 3u, 4u, 5u, 7u, 16u}) {
      const std::uint64_t blocks = 64 * jobs, wrong_block = blocks - blocks / 5;
      std::string text;
      for (std::uint64_t k = 0; k < blocks; ++k) {
        text += k == wrong_block ? block_of_examples(e, op, 41 + k % 3, wrong_in_block).first
                                 : blocks_of_seed[k % 3];
      }
      const std::string path = dir.write("aligned", text);
      const std::uint64_t n = wrong_block * per_block + wrong_in_block;
      const std::string expected =
          "encoding: " + encoding_option(e) + "\nexamples: " + std::to_string(blocks * per_block) +
          "\nfailed: 1\nends: end of file\nwarnings: 0\nexample " + std::to_string(n) +
          " fails (lines " + std::to_string((n - 1) * lines_per_example + 1) + "-" +
          std::to_string(n * lines_per_example) + ")\n";
      const std::string op_name(harness::operation_name(op));
      const auto result =
          run_program(FIELDFILE_PATH, {"check", "--encoding", encoding_option(e), "--jobs",
                                       std::to_string(jobs), op_name, path});
      EXPECT_EQ(result.out, expected) << op_name << " " << path << ", --jobs " << jobs;
      EXPECT_EQ(result.status, 1);
    }
  }
}

// Files that inspect warns of and whose examples all hold: check counts the same warnings and
// exits with 1, at every number of jobs. A blank line read as 0 and a prefix stand in c too.
TEST(FieldfileCheck, WarnsOfWhatInspectWarnsOf) {
  const temp_dir dir;
  const struct {
    std::string text;
    std::vector<std::string> options;
    const char* warnings;
  } rows[] = {
      {"5\n\n5\n", {}, "1"},               // b blank
      {"0\n0\n\n", {}, "1"},               // c blank
      {"1\n2\n0x3\n", {}, "0"},            // c prefixed: a style warning only
      {"1\n2\n0x3\n", {"--strict"}, "1"},  // counted with --strict
  };
  for (const auto& row : rows) {
    std::vector<std::string> inspect = {"inspect", "--encoding", "dec"};
    inspect.insert(inspect.end(), row.options.begin(), row.options.end());
    inspect.insert(inspect.end(), {"add", dir.write("x", row.text)});
    const int inspected = run_program(FIELDFILE_PATH, inspect).status;
    for (const char* jobs : {"1", "2"}) {
      std::vector<std::string> args = {"check", "--jobs", jobs, "--encoding", "dec"};
      args.insert(args.end(), row.options.begin(), row.options.end());
      args.insert(args.end(), {"add", dir.file("x")});
      const auto checked = run_program(FIELDFILE_PATH, args);
      EXPECT_EQ(checked.out, std::string("encoding: dec\nexamples: 1\nfailed: 0\nends: end of "
                                         "file\nwarnings: ") +
                                 row.warnings + "\n")
          << row.text;
      EXPECT_EQ(checked.status, inspected) << row.text;
    }
  }
}

// The reason of a malformed line, which the model does not give, is inspect's.
TEST(FieldfileCheck, EndsInInspectsWords) {
  const temp_dir dir;
  const std::string path = dir.write("x.dec", "1\n2\n3\n4\n5 \n6\n");
  for (const char* jobs : {"1", "3"}) {
    const auto checked = run_program(FIELDFILE_PATH, {"check", "--jobs", jobs, "add", path});
    EXPECT_EQ(checked.out,
              "encoding: dec\nexamples: 1\nfailed: 0\nends: malformed line 5: blank after the "
              "number\nwarnings: 0\n");
    EXPECT_EQ(checked.status, 1);
  }
}

TEST(FieldfileCheck, ReadsStandardInputWithAnEncoding) {
  const temp_dir dir;
  const std::string path = dir.write("x.dec", "1\n2\n3\n1\n2\n4\n");
  const std::string expected =
      "encoding: dec\nexamples: 2\nfailed: 1\nends: end of file\nwarnings: 0\n"
      "example 2 fails (lines 4-6)\n";
  auto piped = run_program(
      "/bin/sh", {"-c", std::string(FIELDFILE_PATH) + " check --encoding dec add - < " + path});
  EXPECT_EQ(piped.out, expected);
  EXPECT_EQ(piped.status, 1);
  piped = run_program("/bin/sh", {"-c", "cat " + path + " | " + FIELDFILE_PATH +
                                            " check --jobs 4 --encoding dec add -"});
  EXPECT_EQ(piped.out, expected);
  EXPECT_EQ(piped.status, 1);
}

// The messages that name what is wrong, rather than what a parser met next.
TEST(FieldfileCheck, MessagesNameTheFault) {
  const temp_dir dir;
  EXPECT_EQ(run_program(FIELDFILE_PATH, {"check", "add", dir.path()}).err,
            "fieldfile: " + dir.path() + ": Is a directory\n");
  EXPECT_EQ(run_program(FIELDFILE_PATH, {"check", "--encoding", "add", "add.narrow"}).err,
            testing_support::usage_lines(
                {"check"}, "check: unknown value 'add' for --encoding (narrow, wide, dec)"));
}

TEST(FieldfileCheck, CommandLineAndFileErrorsExitWith2) {
  const temp_dir dir;
  const std::string path = dir.write("x.dec", "1\n2\n3\n");
  const std::vector<std::vector<std::string>> rows = {
      {"check", "add"},
      {"check", "--jobs", "0", "add", path},
      {"check", "--jobs", "-1", "add", path},
      {"check", "--jobs", "2x", "add", path},
      {"check", "--max", "", "add", path},
      {"check", "--max", "+1", "add", path},
      {"check", "--encoding", "hex", "add", path},
      {"check", "ADD", path},
      {"check", "add", "-"},
      {"check", "add", dir.file("missing.dec")},
      {"check", "--encoding", "dec", "add", dir.path()},
      {"check", "add", dir.path()},
      {"check", "--encoding", "add", "add.narrow"},
      {"check", "--format", "xml", "add", path},
      {"check", "--max", "al", "add", path},
  };
  for (const auto& args : rows) {
    const auto result = run_program(FIELDFILE_PATH, args);
    EXPECT_EQ(result.status, 2) << args[args.size() - 2] << " " << args.back();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
}

// A decimal file of two lines of `digits` digits each, whose values take GMP some time and much
// memory to convert.
std::string long_lines(std::size_t digits) {
  std::string text;
  for (const char first : {'1', '2'}) {
    text += first;
    for (std::size_t k = 1; k < digits; ++k)
      text += static_cast<char>('0' + (k * 7 + k / 13) % 10);
    text += '\n';
  }
  return text;
}

// Memory that runs out, in the process or in a worker, GMP's conversions included: status 2
// and the file's name, never an abort or a lost worker.
TEST(FieldfileCheck, MemoryExhaustedIsAnErrorOfTheFile) {
  if (testing_support::address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer cannot run under a small RLIMIT_AS";
  }
  const temp_dir dir;
  const std::string path = dir.write("long.dec", long_lines(20'000'000));
  for (const char* jobs : {"1", "3"}) {
    const auto result = run_program(FIELDFILE_PATH, {"check", "--jobs", jobs, "mul2", path},
                                    {.address_space_limit = std::size_t{96} << 20});
    EXPECT_EQ(result.status, 2) << "--jobs " << jobs;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "fieldfile: " + path + ": Cannot allocate memory\n");
  }
}

// Workers that cannot all be started, for want of descriptors for their pipes: the report of
// every job, from the workers started or from the process itself, and a word of it on standard
// error.
TEST(FieldfileCheck, FewerWorkersThanAskedGiveTheSameReport) {
  const temp_dir dir;
  std::vector<fieldfile::example> xs =
      fieldfile::generate({.op = operation::mul, .count = 3000, .seed = 8, .wrong = 2500});
  const std::string path =
      dir.write("x.narrow", fieldfile::file_text(encoding::narrow, operation::mul, xs));
  const auto whole = run_program(FIELDFILE_PATH, {"check", "--jobs", "1", "mul", path});
  ASSERT_EQ(whole.status, 1);
  // The descriptors the program finds open depend on what runs the tests: limits from too few
  // to load the program or open the file up, the first pipe taking two, each after it one more.
  const std::string prefix = "fieldfile: " + path + ": ";
  bool in_one_process = false, by_some = false;
  for (std::size_t descriptors = 3; descriptors < 12; ++descriptors) {
    const auto result = run_program(FIELDFILE_PATH, {"check", "--jobs", "4", "mul", path},
                                    {.open_files_limit = descriptors});
    if (result.status != 1) continue;  // too few to load the program or open the file
    EXPECT_EQ(result.out, whole.out) << descriptors << " descriptors";
    if (result.err == prefix + "checked in one process (pipe: Too many open files)\n") {
      in_one_process = true;
    } else if (result.err.empty()) {
      break;
    } else {
      EXPECT_TRUE(result.err.starts_with(prefix + "checked by ") &&
                  result.err.ends_with(" of 4 jobs (pipe: Too many open files)\n"))
          << result.err;
      by_some = true;
    }
  }
  EXPECT_TRUE(in_one_process);
  EXPECT_TRUE(by_some);
}

// Whether process pid has a descriptor open on path.
bool has_open(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : testing_support::directory_entries(fds)) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == path) return true;
  }
  return false;
}

// A file appended to, or replaced by another under its name, while it is checked: status 2 and
// no report, for every number of jobs. The long lines keep the check busy for a while after the
// file is open.
TEST(FieldfileCheck, AFileChangedWhileItIsCheckedHasNoReport) {
  const temp_dir dir;
  const std::string text = long_lines(8'000'000);
  const std::string path = dir.file("long.dec");
  for (const bool replace : {false, true}) {
    for (const char* jobs : {"1", "2", "4"}) {
      SCOPED_TRACE(std::string(replace ? "replaced" : "appended to") + ", --jobs " + jobs);
      dir.write("long.dec", text);
      const std::string out = dir.file("out"), err = dir.file("err");
      const pid_t check = ::fork();
      ASSERT_GE(check, 0);
      if (check == 0) {
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        ::execl(FIELDFILE_PATH, FIELDFILE_PATH, "check", "--jobs", jobs, "mul2", path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // Waits until check has the file open, and a moment more, so that it has looked at the
      // file as it was, well before it is done with the long lines; then changes it.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!has_open(check, path)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "check did not open the file";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (replace) {
        dir.write("new.dec", "1\n2\n");
        ASSERT_EQ(::rename(dir.file("new.dec").c_str(), path.c_str()), 0);
      } else {
        std::ofstream(path, std::ios::app) << "1\n2\n";
      }
      int status = 0;
      ASSERT_EQ(::waitpid(check, &status, 0), check);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 2);
      EXPECT_EQ(testing_support::read_file(out), "");
      EXPECT_EQ(testing_support::read_file(err),
                "fieldfile: " + path + ": changed while it was checked\n");
    }
  }
}

// Several files: each report in turn under a "==> FILE <==" line, or one JSON object a line; a
// file that cannot be read is told on standard error (and by an object of its own) and the
// others are checked all the same; the exit status is the worst of them.
TEST(FieldfileCheck, SeveralFiles) {
  const temp_dir dir;
  const std::string clean = dir.write("clean.dec", "1\n2\n3\n");
  const std::string wrong = dir.write("wrong.dec", "1\n2\n4\n");
  const std::string cut = dir.write("cut.dec", "1\n2\n3\n1\n");
  const std::string missing = dir.file("missing.dec");
  const std::string clean_report =
      "encoding: dec\nexamples: 1\nfailed: 0\nends: end of file\nwarnings: 0\n";
  const std::string wrong_report =
      "encoding: dec\nexamples: 1\nfailed: 1\nends: end of file\nwarnings: 0\nexample 1 fails "
      "(lines 1-3)\n";
  const std::string cut_report =
      "encoding: dec\nexamples: 1\nfailed: 0\nends: partial example at line 4\nwarnings: 0\n";
  struct row {
    std::vector<std::string> files;
    std::string out;
    std::string err;
    int status;
  };
  const row rows[] = {
      {{clean, clean},
       "==> " + clean + " <==\n" + clean_report + "\n==> " + clean + " <==\n" + clean_report,
       "",
       0},
      {{clean, wrong, cut},
       "==> " + clean + " <==\n" + clean_report + "\n==> " + wrong + " <==\n" + wrong_report +
           "\n==> " + cut + " <==\n" + cut_report,
       "",
       1},
      {{missing, wrong},
       "==> " + wrong + " <==\n" + wrong_report,
       "fieldfile: " + missing + ": No such file or directory\n",
       2},
      {{wrong, dir.path(), clean},
       "==> " + wrong + " <==\n" + wrong_report + "\n==> " + clean + " <==\n" + clean_report,
       "fieldfile: " + dir.path() + ": Is a directory\n",
       2},
  };
  for (const row& r : rows) {
    for (const char* jobs : {"1", "3"}) {
      std::vector<std::string> args = {"check", "-j", jobs, "add"};
      args.insert(args.end(), r.files.begin(), r.files.end());
      const auto text = run_program(FIELDFILE_PATH, args);
      EXPECT_EQ(text.out, r.out) << r.files.size() << " files, -j " << jobs;
      EXPECT_EQ(text.err, r.err);
      EXPECT_EQ(text.status, r.status);

      args.insert(args.begin() + 1, "--format=json");
      const auto json = run_program(FIELDFILE_PATH, args);
      EXPECT_EQ(json.err, r.err);
      EXPECT_EQ(json.status, r.status);
      const std::vector<std::string> objects = split_lines(json.out);
      ASSERT_EQ(objects.size(), r.files.size()) << json.out;
      for (std::size_t k = 0; k < objects.size(); ++k) {
        const nlohmann::json o = nlohmann::json::parse(objects[k]);
        EXPECT_EQ(o["file"], r.files[k]);
        EXPECT_EQ(o.contains("error"), o["status"] == 2) << objects[k];
      }

      args[1] = "--quiet";
      const auto quiet = run_program(FIELDFILE_PATH, args);
      EXPECT_EQ(quiet.out, "");
      EXPECT_EQ(quiet.err, r.err);
      EXPECT_EQ(quiet.status, r.status);
    }
  }
}

// The JSON object of a file that cannot be opened, and of one whose name is not UTF-8: its
// bytes that are not come out as U+FFFD, so that the line is JSON all the same.
TEST(FieldfileCheck, JsonOfAnyFile) {
  const temp_dir dir;
  const std::string missing = dir.file("missing.narrow");
  EXPECT_EQ(
      run_program(FIELDFILE_PATH, {"check", "--format", "json", "add", missing}).out,
      "{\"file\":\"" + missing + "\",\"error\":\"No such file or directory\",\"status\":2}\n");
  const std::string latin1 = dir.write("caf\xE9\n.dec", "1\n2\n3\n");
  const auto result = run_program(FIELDFILE_PATH, {"check", "--format=json", "add", latin1});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\"file\":\"" + dir.file("caf\xEF\xBF\xBD\\n.dec") +
                "\",\"encoding\":\"dec\",\"operation\":\"add\",\"examples\":1,\"failed\":0,"
                "\"ends\":{\"why\":\"end of "
                "file\"},\"warnings\":0,\"failing\":[],\"unlisted\":0,\"status\":0}\n");
}

// A worker killed while the others wait for what it took: check ends with status 2 and says so,
// and does not wait for ever.
TEST(FieldfileCheck, AWorkerThatDiesIsReported) {
  const temp_dir dir;
  // The file is this large so that the workers are still busy when the loop below looks for them.
  const std::vector<fieldfile::example> xs =
      fieldfile::generate({.op = operation::add, .count = 240'000, .seed = 3});
  const std::string path =
      dir.write("big.narrow", fieldfile::file_text(encoding::narrow, operation::add, xs));
  const std::string err_path = dir.file("err");
  // Whether a worker is seen in time is a race with check, so the test gets five tries.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The test forks by itself because it needs the process id while check is still running. Each
    // attempt truncates the error file, so only the last run's message is in it.
    const pid_t check = ::fork();
    ASSERT_GE(check, 0);
    if (check == 0) {
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(err, STDERR_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::execl(FIELDFILE_PATH, FIELDFILE_PATH, "check", "--jobs", "3", "add", path.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Kills a worker as soon as there are two: a lone child may be one that a sanitizer makes
    // as the process exits.
    const std::string children =
        "/proc/" + std::to_string(check) + "/task/" + std::to_string(check) + "/children";
    bool killed = false;
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // WNOHANG makes waitpid return 0 as long as check runs, so the loop can look for workers
    // between calls. The time limit turns a check that waits for ever into a failed test.
    while (::waitpid(check, &status, WNOHANG) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "check did not end";
      if (!killed) {
        std::ifstream in(children);
        pid_t worker = 0, another = 0;
        // Both reads must succeed, so nothing is killed while there is only one child. The test
        // for a positive number matters because kill with 0 would signal the whole process group,
        // this test included. killed is set only if the signal was sent, and then no second worker
        // is touched.
        if (in >> worker >> another && worker > 0) killed = ::kill(worker, SIGKILL) == 0;
      }
    }
    if (!killed) continue;  // it ended before a worker could be seen: once more
    // check itself must end by a normal exit; the signal may end the worker only.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(
        testing_support::read_file(err_path).find("a worker process ended before it reported"),
        std::string::npos);
    // One run in which a worker was killed settles the test, and the other attempts are not
    // needed.
    return;
  }
  GTEST_SKIP() << "check ended each time before a worker could be killed";
}

}  // namespace
