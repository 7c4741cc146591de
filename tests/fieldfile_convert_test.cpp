// End to end: fieldfile convert between the encodings, its refusals, and inspect's warnings and
// errors. The shipped examples/ hold the same examples in the three encodings, written from GMP's
// integers, so converting one gives the bytes of another.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::temp_dir;

// The names in a directory, . and .. left out.
std::vector<std::string> directory_entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::string shipped(const std::string& name) {
  return std::string(EXAMPLES_DIR) + "/" + name;
}

TEST(FieldfileConvert, ShippedExamplesConvertIntoEachOther) {
  const char* const ops[] = {"add", "mul", "mul2", "mul3", "square"};
  const char* const suffixes[] = {".narrow", ".wide", ".dec"};
  const temp_dir dir;
  for (const std::string op : ops) {
    for (const std::string& stem : {op, op + "-wrong"}) {
      for (const char* from : suffixes) {
        for (const char* to : suffixes) {
          const std::string out = dir.file(stem + "-converted" + to);
          const auto result =
              run_program(FIELDFILE_PATH, {"convert", op, shipped(stem + from), out});
          ASSERT_EQ(result.status, 0) << stem << from << to << ": " << result.err;
          EXPECT_EQ(result.err, "");
          EXPECT_EQ(read_file(out), read_file(shipped(stem + to))) << stem << from << " to " << to;
        }
      }
    }
  }
}

TEST(FieldfileConvert, DecimalThroughNarrowAndWideGivesTheSameBytes) {
  const temp_dir dir;
  for (const char* op : {"add", "square"}) {
    const std::string a = dir.file("a.narrow"), b = dir.file("b.wide"), c = dir.file("c.dec");
    ASSERT_EQ(
        run_program(FIELDFILE_PATH, {"convert", op, shipped(std::string(op) + ".dec"), a}).status,
        0);
    ASSERT_EQ(run_program(FIELDFILE_PATH, {"convert", op, a, b}).status, 0);
    ASSERT_EQ(run_program(FIELDFILE_PATH, {"convert", op, b, c}).status, 0);
    EXPECT_EQ(read_file(c), read_file(shipped(std::string(op) + ".dec"))) << op;
  }
}

// Files of several output blocks: the generator's three files, whose values come from GMP's
// integers, are each read whole as complete examples and convert into each other byte for byte.
TEST(FieldfileConvert, FilesOfManyBlocksConvertIntoEachOther) {
  const temp_dir dir;
  ASSERT_EQ(run_program(FIELDFILE_PATH, {"generate", "--edges", "add", "20000", "3", dir.file("g")})
                .status,
            0);
  const char* const suffixes[] = {".narrow", ".wide", ".dec"};
  for (const char* from : suffixes) {
    const std::string in = dir.file(std::string("g") + from);
    ASSERT_GT(read_file(in).size(), std::size_t{2} << 20) << from;
    const auto inspected = run_program(FIELDFILE_PATH, {"inspect", "add", in});
    EXPECT_TRUE(inspected.out.starts_with(std::string("encoding: ") + (from + 1) +
                                          "\nexamples: 20000\nends: end of file\n"))
        << from << ": " << inspected.out;
    for (const char* to : suffixes) {
      const std::string out = dir.file(std::string("c") + to);
      const auto result = run_program(FIELDFILE_PATH, {"convert", "add", in, out});
      ASSERT_EQ(result.status, 0) << from << to << ": " << result.err;
      EXPECT_EQ(read_file(out), read_file(dir.file(std::string("g") + to))) << from << " to " << to;
    }
  }
}

// Values written in other spellings come out as plain decimal lines.
TEST(FieldfileConvert, WritesPlainDecimalLines) {
  const temp_dir dir;
  // mul2 in 62-bit limbs: a = 2^62 - 1 + 16 * 2^62 (limbs 0, 0, 0, 16, 2^62 - 1), c = 2a.
  const std::string in = dir.write(
      "in.wide",
      "0\n+0\n0x0\n0o20\n4_611_686_018_427_387_903\n0\n0\n0\n0u33\n4611686018427387902\n");
  const auto result = run_program(FIELDFILE_PATH, {"convert", "mul2", in, dir.file("out.dec")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir.file("out.dec")),
            "78398662313265594367\n156797324626531188734\n");  // 17 * 2^62 - 1 and twice it
}

TEST(FieldfileConvert, RefusesWhatIsNotCanonicalOrNotReadAndLeavesNoFile) {
  const std::string p =
      "115792089237316195423570985008687907853269984665640564039457584007908834671663";
  struct row {
    const char* name;
    const char* in;
    std::string text;
    const char* out;
    std::string err;  // after "fieldfile: IN: "
    int status;
  };
  const std::string zeros8 = "0\n0\n0\n0\n0\n0\n0\n0\n";
  const row rows[] = {
      {"limb above its width", "x.narrow",
       zeros8 + "1073741824\n" + zeros8 + "0\n" + zeros8 + "0\n", "y.dec",
       "line 9: limb 8 is 1073741824, above 1073741823 (30 bits)", 1},
      {"top limb above 16 bits", "x.narrow", "65536\n" + zeros8 + zeros8 + "0\n" + zeros8 + "0\n",
       "y.dec", "line 1: limb 0 is 65536, above 65535 (16 bits)", 1},
      {"negative limb", "x.wide", "0\n0\n-1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n", "y.dec",
       "line 3: limb 2 is negative (-1)", 1},
      {"limb value p", "x.wide",
       "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n255\n4611686018427387903\n4611686018427387903\n"
       "4611686018427387903\n4611686014132419631\n",
       "y.dec", "line 11: the value is not below p", 1},
      {"decimal p", "x.dec", "1\n" + p + "\n0\n", "y.narrow", "line 2: the value is not below p",
       1},
      {"decimal negative", "x.dec", "-1\n0\n-1\n", "y.wide", "line 1: negative value", 1},
      {"decimal of 300 digits", "x.dec", "0\n" + std::string(300, '7') + "\n0\n", "y.wide",
       "line 2: the value is not below p", 1},
      {"malformed line", "x.dec", "1\n2\n3\n4\n5 \n9\n", "y.narrow",
       "line 5: blank after the number", 1},
      {"partial example", "x.dec", "1\n2\n3\n4\n5\n", "y.narrow",
       "line 4: partial example, the file ends inside it", 1},
      {"carriage return", "x.narrow", "0\r\n", "y.dec",
       "line 1: carriage return at the end of the line", 1},
      {"missing input", "missing.dec", "", "y.narrow", "No such file or directory", 2},
      {"unwritable output", "x.dec", "1\n2\n3\n", "no/such/dir/y.narrow", "", 2},
  };
  for (const row& r : rows) {
    const temp_dir dir;
    const std::string in = dir.file(r.in);
    if (std::string(r.in) != "missing.dec") dir.write(r.in, r.text);
    const auto result = run_program(FIELDFILE_PATH, {"convert", "add", in, dir.file(r.out)});
    EXPECT_EQ(result.status, r.status) << r.name;
    const std::string expected =
        r.err.empty() ? "fieldfile: " + dir.file(r.out) + ": No such file or directory\n"
                      : "fieldfile: " + in + ": " + r.err + "\n";
    EXPECT_EQ(result.err, expected) << r.name;
    EXPECT_EQ(result.out, "") << r.name;
    // Nothing at OUT, and no temporary file beside it.
    const auto left = directory_entries(dir.path());
    const std::vector<std::string> inputs = std::string(r.in) == "missing.dec"
                                                ? std::vector<std::string>{}
                                                : std::vector<std::string>{r.in};
    EXPECT_EQ(left, inputs) << r.name;
  }
}

TEST(FieldfileConvert, ARefusalLeavesAnExistingOutputAlone) {
  const temp_dir dir;
  const std::string out = dir.write("y.narrow", "what was there\n");
  const std::string in = dir.write("x.dec", "-1\n0\n-1\n");
  EXPECT_EQ(run_program(FIELDFILE_PATH, {"convert", "add", in, out}).status, 1);
  EXPECT_EQ(read_file(out), "what was there\n");
}

TEST(FieldfileConvert, EncodingsFromOptions) {
  const temp_dir dir;
  const std::string in = dir.write("in.txt", "1\n2\n3\n");
  const auto result = run_program(
      FIELDFILE_PATH, {"convert", "--to", "wide", "--from", "dec", "add", in, dir.file("out.txt")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir.file("out.txt")), "0\n0\n0\n0\n1\n0\n0\n0\n0\n2\n0\n0\n0\n0\n3\n");
  const auto unknown = run_program(FIELDFILE_PATH, {"convert", "add", in, dir.file("out.wide")});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "fieldfile: cannot tell the encoding of " + in +
                             " from its name: give --encoding narrow, wide or dec\n");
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

  const auto usage = run_program(FIELDFILE_PATH, {});
  const std::string file = dir.write("x.dec", "1\n2\n3\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"inspect"},
                                             {"inspect", "add"},
                                             {"inspect", "Add", file},
                                             {"inspect", "--encoding", "hex", "add", file},
                                             {"inspect", "--encoding", "dec", "add"},
                                             {"inspect", "add", file, file}}) {
    const auto result = run_program(FIELDFILE_PATH, args);
    EXPECT_EQ(result.status, 2) << args.back();
    EXPECT_EQ(result.err, usage.err) << args.back();
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
