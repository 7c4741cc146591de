// End to end: every kind of bad input a checker can be given, one table for every checker.
//
// A case builds its input in a fresh directory from the checker's encoding and says what the
// checker must write to standard error and with which status it must end. Most inputs are built
// around the same two add examples: example 1 holds and example 2 fails, so that a run which
// goes on past the bad spot reports example 2, and one that stops early says nothing. A checker
// is one row of the instantiation at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fieldfile/example_files.hpp"
#include "tests/support/checker_fixtures.hpp"
#include "tests/support/run_program.hpp"

namespace {

using testing_support::checker;
using testing_support::failure_lines;
using testing_support::fatal_line;
using testing_support::join_lines;
using testing_support::temp_dir;

struct trial {
  std::vector<std::string> args;  // the last is the file name
  std::string err;
  int status = 0;
  testing_support::run_options options = {};
  // When set, the file is a FIFO that serves this content to the first open only.
  std::optional<std::string> served_once = std::nullopt;
};

struct bad_input {
  const char* name;
  trial (*prepare)(const checker&, const temp_dir&);
};

// The lines of two add examples: example 1 holds, example 2 fails.
std::vector<std::string> two_examples(const checker& c) {
  const fieldfile::generation g{.op = harness::operation::add, .count = 2, .seed = 5, .wrong = 2};
  return testing_support::split_lines(testing_support::generated_text(c.encoding, g));
}

// Index of the first line of example 2 in two_examples.
std::size_t second_example(const checker& c) {
  return 3 * static_cast<std::size_t>(fieldfile::lines_per_value(c.encoding));
}

// Decimal example files read a blank line as 0 and allow no underscores; in limb files both
// end the check.
bool decimal(const checker& c) {
  return c.encoding == fieldfile::encoding::decimal;
}

trial add_run(const temp_dir& dir, const std::string& content, std::string err) {
  return {.args = {"add", dir.write("file", content)}, .err = std::move(err)};
}

trial with_line_inserted(const checker& c, const temp_dir& dir, std::size_t index,
                         const std::string& line, std::string err) {
  auto lines = two_examples(c);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), line);
  return add_run(dir, join_lines(lines), std::move(err));
}

// Writes the lines of two_examples with line `index` replaced by head, then `length` bytes
// taken over and over from filler, then tail.
std::string write_long_line(const checker& c, const temp_dir& dir, std::size_t index,
                            const std::string& head, const std::string& filler, std::size_t length,
                            const std::string& tail) {
  const auto lines = two_examples(c);
  const std::string path = dir.file("file");
  std::ofstream out(path, std::ios::binary);
  for (std::size_t k = 0; k < index; ++k)
    out << lines[k] << '\n';
  out << head;
  std::string chunk;
  while (chunk.size() < (1u << 20))
    chunk += filler;
  for (std::size_t left = length; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << tail << '\n';
  for (std::size_t k = index + 1; k < lines.size(); ++k)
    out << lines[k] << '\n';
  return path;
}

constexpr std::size_t long_line = 100'000'000;

const std::vector<bad_input> bad_inputs = {
    {"empty file", [](const checker&, const temp_dir& dir) { return add_run(dir, "", ""); }},
    {"no final line feed",
     [](const checker& c, const temp_dir& dir) {
       std::string text = join_lines(two_examples(c));
       text.pop_back();
       return add_run(dir, text, failure_lines(2));
     }},
    {"carriage return and line feed at every line end",
     [](const checker& c, const temp_dir& dir) {
       std::string text;
       for (const auto& line : two_examples(c))
         text += line + "\r\n";
       return add_run(dir, text, "");
     }},
    {"carriage return at the end of the last line",
     [](const checker& c, const temp_dir& dir) {
       auto lines = two_examples(c);
       lines.back() += '\r';
       return add_run(dir, join_lines(lines), "");
     }},
    {"blank line between examples",
     [](const checker& c, const temp_dir& dir) {
       return with_line_inserted(c, dir, second_example(c), "", decimal(c) ? failure_lines(2) : "");
     }},
    {"blank line inside an example",
     [](const checker& c, const temp_dir& dir) {
       return with_line_inserted(c, dir, second_example(c) + 1, "",
                                 decimal(c) ? failure_lines(2) : "");
     }},
    {"partial example at the end",
     [](const checker& c, const temp_dir& dir) {
       auto lines = two_examples(c);
       lines.pop_back();
       return add_run(dir, join_lines(lines), "");
     }},
    {"malformed line before the failing example",
     [](const checker& c, const temp_dir& dir) {
       return with_line_inserted(c, dir, second_example(c), "12x", "");
     }},
    {"malformed line after the failing example",
     [](const checker& c, const temp_dir& dir) {
       return with_line_inserted(c, dir, two_examples(c).size(), "12x", failure_lines(2));
     }},
    {"directory",
     [](const checker&, const temp_dir& dir) {
       return trial{.args = {"2", "add", dir.path()}, .err = ""};
     }},
    {"socket",
     [](const checker&, const temp_dir& dir) {
       const std::string path = dir.file("socket");
       testing_support::make_socket(path);
       return trial{.args = {"add", path}, .err = fatal_line(path, ENXIO), .status = 2};
     }},
    {"unreadable file",
     [](const checker& c, const temp_dir& dir) {
       const std::string path = dir.write("file", join_lines(two_examples(c)));
       ::chmod(path.c_str(), 0);
       return trial{.args = {"add", path},
                    .err = fatal_line(path, EACCES),
                    .status = 2,
                    .options = {.unprivileged = true}};
     }},
    {"dangling symbolic link",
     [](const checker& c, const temp_dir& dir) {
       const std::string path = dir.file("link");
       EXPECT_EQ(::symlink(dir.file("missing").c_str(), path.c_str()), 0);
       return trial{.args = {"add", path}, .err = std::string(c.usage), .status = 1};
     }},
    {"file removed between repetitions",
     [](const checker& c, const temp_dir& dir) {
       const std::string path = dir.file("fifo");
       return trial{.args = {"2", "add", path},
                    .err = failure_lines(2) + fatal_line(path, ENOENT),
                    .status = 2,
                    .served_once = join_lines(two_examples(c))};
     }},
    {"line of 100 MB of leading zeros",
     [](const checker& c, const temp_dir& dir) {
       const std::string limb = two_examples(c)[1];
       const auto path = write_long_line(c, dir, 1, "", "0", long_line, limb);
       return trial{.args = {"add", path}, .err = failure_lines(2)};
     }},
    {"line of 100 MB of underscores after its first digit",
     [](const checker& c, const temp_dir& dir) {
       const std::string limb = two_examples(c)[1];
       const auto path =
           write_long_line(c, dir, 1, limb.substr(0, 1), "_", long_line, limb.substr(1));
       return trial{.args = {"add", path}, .err = decimal(c) ? "" : failure_lines(2)};
     }},
    {"line of 100 MB of garbage",
     [](const checker& c, const temp_dir& dir) {
       std::mt19937 random(17);
       std::string garbage(4096, '\0');
       for (char& ch : garbage) {
         ch = static_cast<char>(random() % 255 + 1);
         if (ch == '\n') ch = '#';
       }
       const auto path = write_long_line(c, dir, 1, "", garbage, long_line, "");
       return trial{.args = {"add", path}, .err = ""};
     }},
};

class BadInputTest : public ::testing::TestWithParam<checker> {};

TEST_P(BadInputTest, EveryBadInputBehavesAsWritten) {
  const checker& c = GetParam();
  for (const bad_input& input : bad_inputs) {
    SCOPED_TRACE(input.name);
    const temp_dir dir;
    const trial t = input.prepare(c, dir);
    const auto result = t.served_once ? testing_support::run_with_file_removed_after_first_open(
                                            c.path, t.args, t.args.back(), *t.served_once)
                                      : testing_support::run_program(c.path, t.args, t.options);
    testing_support::expect_run(result, t.err, t.status);
  }
}

INSTANTIATE_TEST_SUITE_P(Checkers, BadInputTest, testing_support::all_checkers(),
                         testing_support::checker_name);

}  // namespace
