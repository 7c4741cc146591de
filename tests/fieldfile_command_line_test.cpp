// End to end: fieldfile's command line as a Unix tool's: --help and --version, the usual forms
// of options, "-" for standard input, and a report that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fieldfile_fixture.hpp"

namespace {

using testing_support::fieldfile;
using testing_support::read_file;
using testing_support::shipped;
using testing_support::temp_dir;

TEST(FieldfileCommandLine, HelpAndVersionOnStandardOutput) {
  const auto help = fieldfile({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* line :
       {"usage: fieldfile inspect [--encoding narrow|wide|dec] [--strict] OP FILE\n",
        "       fieldfile check [--encoding narrow|wide|dec] [--jobs N] [--max K|all] [--format "
        "text|json] [--quiet] [--strict] OP FILE...\n",
        "       fieldfile convert [--from narrow|wide|dec] [--to narrow|wide|dec] OP IN OUT\n",
        "       fieldfile show [--encoding narrow|wide|dec] [--hex] OP FILE N\n",
        "       fieldfile generate [--wrong K] [--edges] OP COUNT SEED PREFIX\n",
        "OP is one of add, mul, mul2, mul3, square.\n"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
  struct row {
    const char* name;
    const char* synopsis;
  };
  const row rows[] = {
      {"inspect", "fieldfile inspect [--encoding narrow|wide|dec] [--strict] OP FILE"},
      {"check",
       "fieldfile check [--encoding narrow|wide|dec] [--jobs N] [--max K|all] [--format "
       "text|json] [--quiet] [--strict] OP FILE..."},
      {"convert", "fieldfile convert [--from narrow|wide|dec] [--to narrow|wide|dec] OP IN OUT"},
      {"show", "fieldfile show [--encoding narrow|wide|dec] [--hex] OP FILE N"},
      {"generate", "fieldfile generate [--wrong K] [--edges] OP COUNT SEED PREFIX"},
  };
  for (const row& r : rows) {
    // --help wherever it stands, whatever else the command line holds.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {r.name, "--help"}, {r.name, "add", "--help"}, {r.name, "-h"}}) {
      const auto result = fieldfile(args);
      EXPECT_EQ(result.status, 0) << r.name;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out.starts_with(std::string("usage: ") + r.synopsis + "\n")) << result.out;
    }
  }
  // A subcommand's help lists each option with its meaning and, for one that takes a value, its
  // default; a short form where there is one.
  const auto check_help = fieldfile({"check", "--help"}).out;
  for (const char* line :
       {"\nOptions:\n",
        "\n  -e, --encoding=narrow|wide|dec\n                        read FILE in this encoding "
        "(default: the one its extension names)\n",
        "\n  -j, --jobs=N          check in N processes (default: one per processor it may run "
        "on)\n",
        "\n      --max=K|all       list the first K failing examples, or all (default: 10)\n",
        "\n  -q, --quiet           no report: the exit status alone\n",
        "\n  -h, --help            show this help and exit\n"}) {
    EXPECT_NE(check_help.find(line), std::string::npos) << line << check_help;
  }
  const auto version = fieldfile({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "fieldfile (fieldcheck) " FIELDCHECK_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// --opt=value, options after the operands (the last of an option counting), "--" ending the
// options, and "-" for standard input: each reads the shipped add.dec as the plain form does.
TEST(FieldfileCommandLine, TheUsualFormsOfOptions) {
  const temp_dir dir;
  const std::string file = dir.write("x", read_file(shipped("add.dec")));
  const std::string expected = "encoding: dec\nexamples: 8\nends: end of file\n";
  testing_support::run_options from_stdin;
  from_stdin.input_path = shipped("add.dec");
  struct row {
    std::vector<std::string> args;
    testing_support::run_options options;
  };
  const row rows[] = {
      {{"inspect", "--encoding=dec", "add", file}, {}},
      {{"inspect", "add", file, "--encoding", "dec"}, {}},
      {{"inspect", "add", "--encoding=narrow", file, "--encoding=dec"}, {}},
      {{"inspect", "--encoding", "dec", "--", "add", file}, {}},
      {{"inspect", "--encoding", "dec", "add", "-"}, from_stdin},
      {{"inspect", "-e", "dec", "add", file}, {}},
      {{"inspect", "-edec", "add", file}, {}},
      {{"inspect", "add", file, "-e", "narrow", "-e", "dec"}, {}},
      {{"inspect", "-e", "dec", "add", "-"}, from_stdin},
  };
  for (const row& r : rows) {
    const auto result = fieldfile(r.args, r.options);
    EXPECT_EQ(result.status, 0) << r.args.back() << result.err;
    EXPECT_EQ(result.out, expected) << r.args.back();
  }
  // check takes the same forms, and "-" too; letters without a value may stand together, the
  // last one before a value.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check", "add", "-", "--jobs=2", "--encoding=dec"},
                                             {"check", "-j", "2", "-e", "dec", "add", "-"},
                                             {"check", "-j2", "-edec", "add", "-"},
                                             {"check", "-qj2", "-edec", "add", "-"}}) {
    const auto checked = fieldfile(args, from_stdin);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out,
              args[1] == "-qj2"
                  ? ""
                  : "encoding: dec\nexamples: 8\nfailed: 0\nends: end of file\nwarnings: 0\n");
  }
  // After "--" an argument that starts with "-" is an operand.
  EXPECT_EQ(fieldfile({"inspect", "--encoding=dec", "--", "-add", file}).err,
            testing_support::usage_lines(
                {"inspect"}, "unknown operation '-add' (add, mul, mul2, mul3, square)"));
  EXPECT_EQ(fieldfile({"inspect", "--encoding=dec", "-add", file}).err,
            testing_support::usage_lines({"inspect"}, "inspect: unknown option '-a'"));
  EXPECT_EQ(fieldfile({"check", "-qx", "add", file}).err,
            testing_support::usage_lines({"check"}, "check: unknown option '-x'"));
  EXPECT_EQ(fieldfile({"check", "add", file, "-j"}).err,
            testing_support::usage_lines({"check"}, "check: option '-j' needs a value (N)"));
  // "-" is read as the checker reads a file: the shipped wrong file through a pipe.
  testing_support::run_options wrong_stdin;
  wrong_stdin.input_path = shipped("add-wrong.narrow");
  const auto shown = fieldfile({"show", "--encoding", "narrow", "add", "-", "3"}, wrong_stdin);
  EXPECT_EQ(shown.status, 1) << shown.err;
  EXPECT_TRUE(shown.out.starts_with("example: 3 (lines 55-81)\n")) << shown.out;
}

// A report that cannot be written is an error, never a silent success.
TEST(FieldfileCommandLine, AFullStandardOutputIsAWriteError) {
  testing_support::run_options full;
  full.output_path = "/dev/full";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"inspect", "add", shipped("add.dec")},
                                             {"show", "add", shipped("add.dec"), "1"},
                                             {"--help"},
                                             {"show", "--help"},
                                             {"--version"}}) {
    const auto result = fieldfile(args, full);
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_EQ(result.err, "fieldfile: write error: No space left on device\n") << args[0];
  }
}

}  // namespace
