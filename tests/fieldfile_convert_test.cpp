// End to end: fieldfile convert between the encodings, its refusals, and how it replaces its
// output. The shipped examples/ hold the same examples in the three encodings, written from GMP's
// integers, so converting one gives the bytes of another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fieldfile_fixture.hpp"

namespace {

using testing_support::directory_entries;
using testing_support::fieldfile;
using testing_support::operation_names;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::shipped;
using testing_support::suffixes;
using testing_support::temp_dir;

TEST(FieldfileConvert, ShippedExamplesConvertIntoEachOther) {
  const temp_dir dir;
  for (const std::string op : operation_names) {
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
      {"decimal blank line", "x.dec", "1\n\n1\n", "y.narrow", "line 2: blank line, read as 0", 1},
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
  EXPECT_EQ(unknown.err, testing_support::usage_lines(
                             {"convert"}, "convert: cannot tell the input encoding of '" + in +
                                              "': give --from"));
}

// --to against the extension of OUT: a file named for one encoding is never written in another.
TEST(FieldfileConvert, ToMustAgreeWithTheExtensionOfOut) {
  const temp_dir dir;
  const std::string in = dir.write("in.dec", "1\n2\n3\n");
  const auto refused = fieldfile({"convert", "--to", "narrow", "add", in, dir.file("out.wide")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, testing_support::usage_lines({"convert"}, "convert: --to narrow but '" +
                                                                       dir.file("out.wide") +
                                                                       "' is named for wide"));
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"in.dec"});
  EXPECT_EQ(fieldfile({"convert", "--to=wide", "add", in, dir.file("out.wide")}).status, 0);
  const auto unnamed = fieldfile({"convert", "add", in, dir.file("noext")});
  EXPECT_EQ(unnamed.err, testing_support::usage_lines(
                             {"convert"}, "convert: cannot tell the output encoding of '" +
                                              dir.file("noext") + "': give --to"));
}

// Any name the file system takes will do for OUT: here one of 255 bytes, the most it takes.
TEST(FieldfileConvert, AnOutOfTheLongestName) {
  const temp_dir dir;
  const std::string name = std::string(255 - 7, 'n') + ".narrow";
  const auto result = fieldfile({"convert", "add", shipped("add.dec"), dir.file(name)});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir.file(name)), read_file(shipped("add.narrow")));
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{name});
}

// A replaced OUT keeps its mode; a new one has the mode the umask leaves of 0666; a symbolic
// link at OUT is replaced by the new file, and the file it pointed to is left alone.
TEST(FieldfileConvert, ReplacingOutKeepsItsModeAndReplacesALink) {
  const temp_dir dir;
  const auto mode = [](const std::string& path) {
    struct stat s {};
    ::lstat(path.c_str(), &s);
    return s.st_mode;
  };
  const std::string out = dir.write("out.narrow", "earlier\n");
  ::chmod(out.c_str(), 0640);
  ASSERT_EQ(fieldfile({"convert", "add", shipped("add.dec"), out}).status, 0);
  EXPECT_EQ(read_file(out), read_file(shipped("add.narrow")));
  EXPECT_EQ(mode(out) & 07777, 0640u);

  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(fieldfile({"convert", "add", shipped("add.dec"), dir.file("new.wide")}).status, 0);
  EXPECT_EQ(mode(dir.file("new.wide")) & 07777, 0666u & ~mask);

  const std::string target = dir.write("target.dec", "earlier\n");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("link.dec").c_str()), 0);
  ASSERT_EQ(fieldfile({"convert", "add", shipped("add.wide"), dir.file("link.dec")}).status, 0);
  EXPECT_TRUE(S_ISREG(mode(dir.file("link.dec"))));
  EXPECT_EQ(read_file(dir.file("link.dec")), read_file(shipped("add.dec")));
  EXPECT_EQ(read_file(target), "earlier\n");
}

// An OUT that is no regular file, here a link to standard output, is written as it stands, not
// replaced.
TEST(FieldfileConvert, AnOutThatIsNoRegularFileIsWrittenDirectly) {
  const temp_dir dir;
  ASSERT_EQ(::symlink("/dev/stdout", dir.file("out.dec").c_str()), 0);
  const auto result = fieldfile({"convert", "add", shipped("add.narrow"), dir.file("out.dec")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, read_file(shipped("add.dec")));
  struct stat s {};
  ASSERT_EQ(::lstat(dir.file("out.dec").c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"out.dec"});
}

// A convert ended by SIGHUP, SIGINT or SIGTERM while it writes removes its temporary. Its input
// is a pipe that the test writes, so the signal comes while it reads.
TEST(FieldfileConvert, AnInterruptedConvertLeavesNothing) {
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
    const temp_dir dir;
    const std::string in = dir.file("in.dec");
    ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
    const std::string out = dir.file("out.narrow");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(FIELDFILE_PATH, FIELDFILE_PATH, "convert", "add", in.c_str(), out.c_str(), nullptr);
      ::_exit(126);
    }
    // The fifo opens once convert opens it, after it made its temporary; a convert that ended
    // before it fails the test rather than hang it.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 10000; ++tries) {
      fd = ::open(in.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0 && ::waitpid(pid, nullptr, WNOHANG) != 0) break;
      if (fd < 0) ::usleep(1000);
    }
    if (fd < 0) ::kill(pid, SIGKILL);
    ASSERT_GE(fd, 0) << "convert did not open its input";
    const std::string examples = "1\n2\n3\n";
    ASSERT_EQ(::write(fd, examples.data(), examples.size()), ssize_t(examples.size()));
    EXPECT_EQ(directory_entries(dir.path()).size(), 2u);  // the fifo and the temporary
    ::kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"in.dec"}) << signal_number;
  }
}

// A file size limit ends convert with SIGXFSZ: its temporary is removed too.
TEST(FieldfileConvert, AConvertEndedByTheFileSizeLimitLeavesNothing) {
  const temp_dir dir;
  ASSERT_EQ(fieldfile({"generate", "add", "20000", "1", dir.file("g")}).status, 0);
  for (const char* suffix : {".narrow", ".wide"})
    ::unlink(dir.file(std::string("g") + suffix).c_str());
  testing_support::run_options limited;
  limited.file_size_limit = 1 << 20;
  const auto result =
      fieldfile({"convert", "add", dir.file("g.dec"), dir.file("out.narrow")}, limited);
  EXPECT_EQ(result.status, 128 + SIGXFSZ) << result.err;
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"g.dec"});
}

}  // namespace
