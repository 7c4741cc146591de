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
#include <vector>

#include "tests/oracle/checker_model.hpp"
#include "tests/oracle/prime.hpp"
#include "tests/support/fieldfile_fixture.hpp"

namespace {

using namespace testing_support::fieldfile_run_names;

constexpr int example_count = 40;

struct spoiled_file {
  std::string name;
  encoding e;
  operation op;
  std::vector<std::uint64_t> wrong;  // examples whose stored result is made wrong
  // Spoils the lines of the file; per is the lines per example.
  std::function<void(lines&, int per)> spoil;
  std::vector<std::string> options = {};  // --max
};

void PrintTo(const spoiled_file& f, std::ostream* out) {
  *out << f.name;
}

std::string file_text(const spoiled_file& f) {
  std::vector<fieldfile::example> xs =
      fieldfile::generate({.op = f.op, .count = example_count, .seed = 29, .edges = true});
  for (const std::uint64_t n : f.wrong)
    xs[n - 1].c = (xs[n - 1].c + 1) % oracle::prime();
  lines text = split_lines(fieldfile::file_text(f.e, f.op, xs));
  const int per = fieldfile::lines_per_value(f.e) * (harness::operand_count(f.op) + 1);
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
          {"failing", failing},
          {"unlisted", m.failing.size() - failing.size()},
          {"status", m.status()}};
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
  if (!f.options.empty()) {
    most_listed = f.options.back() == "all" ? UINT64_MAX : std::stoull(f.options.back());
  }
  const std::string expected = expected_report(f, model, most_listed);

  std::string first_report;
  for (const char* jobs : {"1", "2", "4", "7"}) {
    std::vector<std::string> args = {"check", "--encoding", encoding_option(f.e), "--jobs", jobs};
    args.insert(args.end(), f.options.begin(), f.options.end());
    args.insert(args.end(), {op, path});
    const auto result = run_program(FIELDFILE_PATH, args);
    EXPECT_EQ(without_reason(result.out), expected) << "--jobs " << jobs;
    EXPECT_EQ(result.status, model.status()) << "--jobs " << jobs;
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
  EXPECT_EQ(json_run.status, model.status());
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
       [](lines& t, int per) { t.insert(t.begin() + 11 * per + 1, ""); }},
      {"bom", e, operation::add, {}, [](lines& t, int) { t[0].insert(0, "\xEF\xBB\xBF"); }},
      {"empty", e, operation::add, {}, [](lines& t, int) { t.clear(); }},
      {"digit_not_of_base",
       e,
       operation::mul3,
       {1},
       at_example(33, 0, [](std::string& l) { l = "0b102"; })},
  };
  if (limbs) {
    rows.push_back({"limb_above_its_width_in_a", e, operation::add, {}, [](lines& t, int per) {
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
                    }});
    rows.push_back(
        {"negative_limbs_mul", e, operation::mul, {}, at_example(8, 3, [](std::string& l) {
           l = "-" + l;
         })});
    rows.push_back(
        {"hex_limb_square", e, operation::square, {2}, at_example(9, 1, [](std::string& l) {
           l = "0x" + mpz_class(l).get_str(16);
         })});
    rows.push_back({"limb_of_64_bits", e, operation::add, {}, at_example(14, 2, [](std::string& l) {
                      l = "18446744073709551616";
                    })});
  } else {
    rows.push_back({"operand_plus_p", e, operation::add, {}, at_example(6, 0, [](std::string& l) {
                      l = mpz_class(mpz_class(l) + oracle::prime()).get_str();
                    })});
    rows.push_back({"negative_operand", e, operation::mul, {}, at_example(7, 1, [](std::string& l) {
                      l = "-" + l;
                    })});
    rows.push_back({"result_plus_p", e, operation::square, {}, at_example(8, 1, [](std::string& l) {
                      l = mpz_class(mpz_class(l) + oracle::prime()).get_str();
                    })});
    rows.push_back({"prefixed_and_blank", e, operation::mul2, {}, [](lines& t, int) {
                      t[4] = "0x" + mpz_class(t[4]).get_str(16);
                      t[9] = "";
                    }});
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

std::string row_name(const ::testing::TestParamInfo<spoiled_file>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Narrow, SpoiledFile, ::testing::ValuesIn(rows_of(encoding::narrow)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(Wide, SpoiledFile, ::testing::ValuesIn(rows_of(encoding::wide)), row_name);
INSTANTIATE_TEST_SUITE_P(Decimal, SpoiledFile, ::testing::ValuesIn(rows_of(encoding::decimal)),
                         row_name);

// The reason of a malformed line, which the model does not give, is inspect's.
TEST(FieldfileCheck, EndsInInspectsWords) {
  const temp_dir dir;
  const std::string path = dir.write("x.dec", "1\n2\n3\n4\n5 \n6\n");
  for (const char* jobs : {"1", "3"}) {
    const auto checked = run_program(FIELDFILE_PATH, {"check", "--jobs", jobs, "add", path});
    EXPECT_EQ(checked.out,
              "encoding: dec\nexamples: 1\nfailed: 0\nends: malformed line 5: blank after the "
              "number\n");
    EXPECT_EQ(checked.status, 1);
  }
}

TEST(FieldfileCheck, ReadsStandardInputWithAnEncoding) {
  const temp_dir dir;
  const std::string path = dir.write("x.dec", "1\n2\n3\n1\n2\n4\n");
  const std::string expected =
      "encoding: dec\nexamples: 2\nfailed: 1\nends: end of file\n"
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

// Several files: each report in turn under a "==> FILE <==" line, or one JSON object a line; a
// file that cannot be read is told on standard error (and by an object of its own) and the
// others are checked all the same; the exit status is the worst of them.
TEST(FieldfileCheck, SeveralFiles) {
  const temp_dir dir;
  const std::string clean = dir.write("clean.dec", "1\n2\n3\n");
  const std::string wrong = dir.write("wrong.dec", "1\n2\n4\n");
  const std::string cut = dir.write("cut.dec", "1\n2\n3\n1\n");
  const std::string missing = dir.file("missing.dec");
  const std::string clean_report = "encoding: dec\nexamples: 1\nfailed: 0\nends: end of file\n";
  const std::string wrong_report =
      "encoding: dec\nexamples: 1\nfailed: 1\nends: end of file\nexample 1 fails (lines 1-3)\n";
  const std::string cut_report =
      "encoding: dec\nexamples: 1\nfailed: 0\nends: partial example at line 4\n";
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
                "\"ends\":{\"why\":\"end of file\"},\"failing\":[],\"unlisted\":0,\"status\":0}\n");
}

// A worker killed while the others wait for what it took: check ends with status 2 and says so,
// and does not wait for ever.
TEST(FieldfileCheck, AWorkerThatDiesIsReported) {
  const temp_dir dir;
  const std::vector<fieldfile::example> xs =
      fieldfile::generate({.op = operation::add, .count = 240'000, .seed = 3});
  const std::string path =
      dir.write("big.narrow", fieldfile::file_text(encoding::narrow, operation::add, xs));
  const std::string err_path = dir.file("err");
  for (int attempt = 0; attempt < 5; ++attempt) {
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
    while (::waitpid(check, &status, WNOHANG) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "check did not end";
      if (!killed) {
        std::ifstream in(children);
        pid_t worker = 0, another = 0;
        if (in >> worker >> another && worker > 0) killed = ::kill(worker, SIGKILL) == 0;
      }
    }
    if (!killed) continue;  // it ended before a worker could be seen: once more
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(
        testing_support::read_file(err_path).find("a worker process ended before it reported"),
        std::string::npos);
    return;
  }
  GTEST_SKIP() << "check ended each time before a worker could be killed";
}

}  // namespace
