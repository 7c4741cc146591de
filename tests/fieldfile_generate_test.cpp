// End to end: fieldfile generate writes the files that the example generator has always written
// for the same arguments, refuses a --wrong that names no example and any number that is not
// plain decimal digits, makes its files whole or not at all, and runs in the same memory for any
// count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fieldfile_fixture.hpp"

namespace {

using testing_support::directory_entries;
using testing_support::operation_names;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::shipped;
using testing_support::suffixes;
using testing_support::temp_dir;

bool exists(const std::string& path) {
  return std::ifstream(path).good();
}

// fieldfile generate ARGS... PREFIX, with PREFIX the file "x" in dir.
testing_support::run_result generate_into(const temp_dir& dir,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> all = {"generate"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(dir.file("x"));
  return run_program(FIELDFILE_PATH, all);
}

// The shipped examples/ were written by the generator before it moved into fieldfile, with
// these arguments (tools/make-shipped-examples.sh): every operation, --edges, 8 examples, seeds
// 1 to 5, and each once more with --wrong 3.
TEST(FieldfileGenerate, WritesTheShippedExamplesAgain) {
  const temp_dir dir;
  for (int k = 0; k < 5; ++k) {
    const std::string op = operation_names[k], seed = std::to_string(k + 1);
    for (const bool wrong : {false, true}) {
      const std::string name = wrong ? op + "-wrong" : op;
      std::vector<std::string> args = {"generate", "--edges"};
      if (wrong) args.insert(args.end(), {"--wrong", "3"});
      args.insert(args.end(), {op, "8", seed, dir.file(name)});
      const auto result = run_program(FIELDFILE_PATH, args);
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, "");
      for (const char* suffix : suffixes) {
        EXPECT_EQ(read_file(dir.file(name + suffix)), read_file(shipped(name + suffix)))
            << name << suffix;
      }
    }
  }
}

// SHA-256 of the files that the generator wrote, before it moved, for larger runs: without
// --edges, with --wrong at the first and at the last example.
struct recorded_run {
  std::vector<std::string> args;
  const char* sha256[3];  // .narrow, .wide, .dec
};

const recorded_run recorded_runs[] = {
    {{"add", "3000", "7"},
     {"e19c38e5a6ae75ca0c1b03763604529b9acee34c4f9c9164213521d5d0006e33",
      "66b0ee62ea0e340753a331fbb386e1129a9eae14093cfcd1f2b25ebad9a7488b",
      "6a1faa871183f253b90055855d275b13052b936de21497d78e62e460eea60908"}},
    {{"--wrong", "1", "mul", "1000", "11"},
     {"f4826efbf88dbafe1edf723042f4facdd3c046d230c14ab1aee5a19a95e57d26",
      "3a457f9d1b4f72b2e29029fb75472efcd6c64a49bf7668ee87dffa0294e1087a",
      "b6a7951400096ee02c7cb9a78c1eae99aea2d034309fe6f0d3d34c48ea21d549"}},
    {{"--edges", "--wrong", "500", "square", "500", "5"},
     {"8c233b7770a3482f744fb2ec333252d50c3d12557bc80c4caaca47ea599da10f",
      "edd3b038001b2e1764ac3f4097cb700e1de9cbd2b63fb1a88d925e0de04d56c4",
      "0a565886fb37f742994828d4f8b968f173dc1a9eb85bebba4cfa672b552bbbda"}},
};

TEST(FieldfileGenerate, WritesTheRecordedBytesOfLargerRuns) {
  for (const recorded_run& r : recorded_runs) {
    const temp_dir dir;
    const auto result = generate_into(dir, r.args);
    ASSERT_EQ(result.status, 0) << result.err;
    for (int e = 0; e < 3; ++e) {
      const std::string path = dir.file(std::string("x") + suffixes[e]);
      const auto sum = run_program("/usr/bin/sha256sum", {path});
      ASSERT_EQ(sum.status, 0);
      EXPECT_EQ(sum.out.substr(0, 64), r.sha256[e]) << r.args.back() << suffixes[e];
    }
  }
}

TEST(FieldfileGenerate, RefusesAWrongExampleOutsideTheFile) {
  struct row {
    std::vector<std::string> args;
    const char* err;
  };
  const row rows[] = {
      {{"--wrong", "0", "add", "8", "1"}, "generate: --wrong 0: not an example number from 1 to 8"},
      {{"--wrong", "9", "add", "8", "1"}, "generate: --wrong 9: not an example number from 1 to 8"},
      {{"--wrong", "1", "mul2", "0", "1"},
       "generate: --wrong 1: not an example number from 1 to 0"},
      {{"--edges", "--wrong", "18446744073709551615", "square", "3", "1"},
       "generate: --wrong 18446744073709551615: not an example number from 1 to 3"},
  };
  for (const row& r : rows) {
    const temp_dir dir;
    const auto result = generate_into(dir, r.args);
    EXPECT_EQ(result.status, 2) << r.args[1];
    EXPECT_EQ(result.err, testing_support::usage_lines({"generate"}, r.err));
    EXPECT_EQ(result.out, "");
    for (const char* suffix : suffixes)
      EXPECT_FALSE(exists(dir.file(std::string("x") + suffix)));
  }
}

// Each number is decimal digits and nothing else. A file size limit stops a run that would take
// ' -1' as 2^64 - 1 examples.
TEST(FieldfileGenerate, CommandLineErrorsNameTheirFault) {
  struct row {
    std::vector<std::string> args;
    std::string err;  // after "fieldfile: "
  };
  const row rows[] = {
      {{}, "missing subcommand (inspect, check, convert, show, generate)"},
      {{"generate"}, "generate: missing OP (OP COUNT SEED PREFIX)"},
      {{"generate", "add", "8", "1"}, "generate: missing PREFIX (OP COUNT SEED PREFIX)"},
      {{"generate", "add", "8", "1", "x", "y"},
       "generate: extra operand 'y' (OP COUNT SEED PREFIX)"},
      {{"generate", "ADD", "8", "1", "x"},
       "unknown operation 'ADD' (add, mul, mul2, mul3, square)"},
      {{"generate", "add", " -1", "1", "x"}, "generate: COUNT ' -1' is not a decimal number"},
      {{"generate", "add", "8", " -3", "x"}, "generate: SEED ' -3' is not a decimal number"},
      {{"generate", "add", "+8", "1", "x"}, "generate: COUNT '+8' is not a decimal number"},
      {{"generate", "add", "8 ", "1", "x"}, "generate: COUNT '8 ' is not a decimal number"},
      {{"generate", "add", "0x8", "1", "x"}, "generate: COUNT '0x8' is not a decimal number"},
      {{"generate", "add", "8x", "1", "x"}, "generate: COUNT '8x' is not a decimal number"},
      {{"generate", "add", "", "1", "x"}, "generate: COUNT '' is not a decimal number"},
      {{"generate", "add", "8", "18446744073709551616", "x"},
       "generate: SEED '18446744073709551616' is too large (at most 18446744073709551615)"},
      {{"generate", "add", "-8", "1", "x"}, "generate: unknown option '-8'"},
      {{"generate", "--wrong", " 1", "add", "8", "1", "x"},
       "generate: --wrong ' 1' is not a decimal number"},
      {{"generate", "add", "8", "1", "x", "--wrong"},
       "generate: option '--wrong' needs a value (K)"},
      {{"generate", "--sharp", "add", "8", "1", "x"}, "generate: unknown option '--sharp'"},
      {{"frobnicate", "add", "8", "1", "x"},
       "unknown subcommand 'frobnicate' (inspect, check, convert, show, generate)"},
  };
  testing_support::run_options limited;
  limited.file_size_limit = 1 << 20;
  for (const row& r : rows) {
    const temp_dir dir;
    std::vector<std::string> args = r.args;
    if (!args.empty() && args.back() == "x") args.back() = dir.file("x");
    const auto result = run_program(FIELDFILE_PATH, args, limited);
    EXPECT_EQ(result.status, 2) << r.err;
    EXPECT_EQ(result.err, testing_support::usage_lines(args, r.err));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{}) << r.err;
  }
}

// A PREFIX that ends where a file name would start would make hidden files such as .narrow:
// nothing is written, in the working directory or in the one named.
TEST(FieldfileGenerate, RefusesAPrefixWithoutAFileName) {
  for (const std::string prefix : {"", "sub/", "./"}) {
    const temp_dir dir;
    ::mkdir(dir.file("sub").c_str(), 0755);
    const std::string command =
        "cd '" + dir.path() + "' && exec " + FIELDFILE_PATH + " generate add 8 1 '" + prefix + "'";
    const auto result = run_program("/bin/sh", {"-c", command});
    EXPECT_EQ(result.status, 2) << prefix;
    EXPECT_EQ(result.err, testing_support::usage_lines(
                              {"generate"}, "generate: PREFIX '" + prefix +
                                                "' has no file name: give one, such as '" + prefix +
                                                "examples'"));
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"sub"}) << prefix;
    EXPECT_EQ(directory_entries(dir.file("sub")), std::vector<std::string>{}) << prefix;
  }
}

// On a full disk (a file size limit stands in for it) nothing is made and nothing is cut:
// earlier files of the prefix keep their bytes, and no temporary is left.
TEST(FieldfileGenerate, AFullDiskLeavesEarlierFilesAlone) {
  const temp_dir dir;
  for (const char* suffix : suffixes)
    dir.write(std::string("x") + suffix, std::string("earlier") + suffix + "\n");
  testing_support::run_options limited;
  limited.file_size_limit = 1 << 20;
  limited.ignore_file_size_signal = true;
  const auto result =
      run_program(FIELDFILE_PATH, {"generate", "add", "20000", "1", dir.file("x")}, limited);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.starts_with("fieldfile: " + dir.file("x.")) &&
              result.err.ends_with(": File too large\n"))
      << result.err;
  EXPECT_EQ(directory_entries(dir.path()),
            (std::vector<std::string>{"x.dec", "x.narrow", "x.wide"}));
  for (const char* suffix : suffixes) {
    EXPECT_EQ(read_file(dir.file(std::string("x") + suffix)),
              std::string("earlier") + suffix + "\n");
  }
}

// The examples are drawn and written one at a time: the peak memory of a run of 600,000 is
// within 1 MiB of that of a run of 1,000. (AddressSanitizer keeps freed memory in quarantine.)
TEST(FieldfileGenerate, MemoryDoesNotGrowWithTheCount) {
  if (testing_support::address_sanitizer) GTEST_SKIP() << "freed memory is held in quarantine";
  const temp_dir dir;
  long peak[2] = {};
  const char* const counts[] = {"1000", "600000"};
  for (int k = 0; k < 2; ++k) {
    const auto result =
        run_program(FIELDFILE_PATH, {"generate", "mul2", counts[k], "1", dir.file("x")});
    ASSERT_EQ(result.status, 0) << result.err;
    peak[k] = result.peak_rss_kib;
  }
  EXPECT_LE(peak[1] - peak[0], 1024) << peak[0] << " KiB, then " << peak[1] << " KiB";
}

TEST(FieldfileGenerate, AnUnwritableFileIsNamed) {
  const temp_dir dir;
  const auto result =
      run_program(FIELDFILE_PATH, {"generate", "add", "2", "1", dir.file("missing/x")});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "fieldfile: " + dir.file("missing/x.narrow") + ": No such file or directory\n");
}

}  // namespace
