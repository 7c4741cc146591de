// The limb reader against the integer text rule, line by line, on files whose lines fall at
// every position around a block boundary of the example stream: plain decimal lines of every
// length the fast path takes and just beyond, and lines that only the general rule can decide.
// Every file is read with each reader of limb lines that this processor supports (the portable
// scan alone when the build asks for the portable form).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_to_int.hpp"
#include "limb/read_reg.hpp"
#include "tests/oracle/text_lines.hpp"
#include "tests/support/layouts.hpp"
#include "tests/support/packet_writer.hpp"
#include "tests/support/run_program.hpp"

namespace {

using limb::limb_t;
using oracle::rule_values;
using testing_support::layout_name;
using testing_support::layouts;
using testing_support::temp_dir;

// Reads every value of the file, as a check procedure reads them, until a read ends the check,
// and compares the limbs with the values of the rule: every limb of a complete value, and of the
// value whose read ends the check those before the line that ends it. That read must come
// within the value that reaches the end of the rule's lines.
template <class F>
void expect_reader_reads_as_the_rule(const limb::line_reader<F>& reader, int fd,
                                     const std::vector<std::int64_t>& expected) {
  ASSERT_GE(fd, 0);
  harness::example_stream stream(fd);
  limb::limb_lines<F> lines(reader);
  for (std::size_t read = 0;; read += F::limb_count) {
    typename F::reg r{};
    try {
      limb::read_reg<F>(stream, lines, r);
    } catch (...) {  // the read ended the check
      ASSERT_LT(expected.size() - read, std::size_t{F::limb_count}) << "ended early at " << read;
      for (std::size_t k = 0; read + k < expected.size(); ++k)
        ASSERT_EQ(r[k], expected[read + k]) << "line " << read + k;
      return;
    }
    ASSERT_GE(expected.size() - read, std::size_t{F::limb_count}) << "read past line " << read;
    for (std::size_t k = 0; k < r.size(); ++k)
      ASSERT_EQ(r[k], expected[read + k]) << "line " << read + k;
  }
}

// The same with each reader this processor supports, on the file at path.
template <class F>
void expect_reads_as_the_rule(const std::string& path, const std::vector<std::int64_t>& expected) {
  for (const limb::line_reader<F>& reader : limb::line_readers<F>) {
    if (!reader.supported()) continue;
    SCOPED_TRACE(reader.name);
    expect_reader_reads_as_the_rule<F>(reader, ::open(path.c_str(), O_RDONLY), expected);
  }
}

// Random values below 2^limb_bits, each line of a random length from 1 digit to the most the
// layout's limbs have, leading zeros included, as count values of F.
template <class F>
std::string random_limb_lines(std::mt19937_64& random, std::size_t count) {
  std::string text;
  const std::size_t most_digits = std::to_string(F::mask).size();
  for (std::size_t k = 0; k < count * F::limb_count; ++k) {
    const std::string digits = std::to_string(random() & F::mask);
    const std::size_t length = 1 + random() % most_digits;
    text += length > digits.size() ? std::string(length - digits.size(), '0') + digits
                                   : digits.substr(digits.size() - length);
    text += '\n';
  }
  return text;
}

// Lines of 1 to 21 digits, the longest above 2^62, with a few that the fast path leaves to the
// general rule; the last is malformed, so that the read ends there.
std::string interesting_lines() {
  std::string lines;
  const std::string digits = "4611686018427387903123";
  for (std::size_t n = 1; n <= 21; ++n)
    lines += digits.substr(0, n) + '\n';
  lines += "4611686018427387904\n";  // 2^62: malformed
  return lines;
}

template <class F>
class ReadRegTest : public ::testing::Test {};
TYPED_TEST_SUITE(ReadRegTest, layouts, layout_name);

TYPED_TEST(ReadRegTest, LinesAroundABlockBoundaryReadAsTheRuleReadsThem) {
  using F = TypeParam;
  const temp_dir dir;
  const std::string general = "0x1f\n-17\n+3\n1_000\n0000000000000000000000042\n0u9\n";
  // Ordinary lines up to just before the first block boundary, then the interesting ones, moved
  // over the boundary one byte at a time by the length of the first line.
  std::string filler;
  while (filler.size() < harness::example_stream::block_size - 200)
    filler += "1073741823\n0\n";
  for (std::size_t shift = 0; shift < 160; ++shift) {
    const std::string file =
        std::string(shift + 1, '0') + '\n' + filler + general + interesting_lines();
    const std::string path = dir.write("lines", file);
    SCOPED_TRACE(::testing::Message() << "shift " << shift);
    expect_reads_as_the_rule<F>(path, rule_values(file));
  }
}

TYPED_TEST(ReadRegTest, ALastLineWithoutLineFeedReadsAsTheRuleReadsIt) {
  using F = TypeParam;
  const temp_dir dir;
  for (std::size_t n = 1; n <= 20; ++n) {
    std::string file;
    for (int k = 0; k < F::limb_count * 2 - 1; ++k)
      file += "123\n";
    file += std::string(n, '7');
    const std::string path = dir.write("last", file);
    SCOPED_TRACE(::testing::Message() << n << " digits");
    expect_reads_as_the_rule<F>(path, rule_values(file));
  }
}

TYPED_TEST(ReadRegTest, ValuesWhoseLinesAllHaveOneLengthReadAsTheRuleReadsThem) {
  using F = TypeParam;
  const temp_dir dir;
  // Values whose lines all have n digits, from one digit to more than any fast path takes, so
  // that a value's lines fill a reader's window exactly, overfill it, or stand just short of it;
  // the digits differ from line to line, and with 19 digits some lines are above 2^62 - 1. A
  // value of ordinary lines comes first: the first read of a stream finds no block read yet.
  const std::string digits = "98765432109876543210987";
  for (std::size_t n = 1; n <= 21; ++n) {
    std::string file;
    for (int k = 0; k < F::limb_count; ++k)
      file += "12345\n";
    for (int k = 0; k < F::limb_count * 3; ++k)
      file += digits.substr(static_cast<std::size_t>(k) % 3, n) + '\n';
    const std::string path = dir.write("equal", file + "x\n");
    SCOPED_TRACE(::testing::Message() << n << " digits");
    expect_reads_as_the_rule<F>(path, rule_values(file + "x\n"));
  }
}

TYPED_TEST(ReadRegTest, ALineJustAboveTheRangeAnywhereInAValueEndsTheReadThere) {
  using F = TypeParam;
  const temp_dir dir;
  // A value of lines at 2^62 - 1, the largest limb, but for one line at 2^62, after a value of
  // ordinary lines (the first read of a stream finds no block read yet).
  for (int k = 0; k < F::limb_count; ++k) {
    std::string file;
    for (int line = 0; line < F::limb_count; ++line)
      file += "12345\n";
    for (int line = 0; line < F::limb_count * 2; ++line)
      file += line == k ? "4611686018427387904\n" : "4611686018427387903\n";
    const std::string path = dir.write("range", file);
    SCOPED_TRACE(::testing::Message() << "line " << k);
    expect_reads_as_the_rule<F>(path, rule_values(file));
  }
}

TYPED_TEST(ReadRegTest, AByteThatIsNoDigitAnywhereInTheLinesReadsAsTheRuleReadsIt) {
  using F = TypeParam;
  const temp_dir dir;
  // Lines of the widths the fast paths take, 2^62 - 1 among them, then the largest number of 19
  // digits, which is above 2^62 - 1, so that the read ends at a known place if no byte ends it
  // before.
  std::string lines;
  for (const char* line : {"4611686018427387903", "1073741823", "65535", "9999999999999999",
                           "12345678901234567", "123456789012345678", "7", "255",
                           "4611686018427387903", "999999999", "1000000000000000000"})
    lines += std::string(line) + '\n';
  lines += "9999999999999999999\n";
  // The neighbours of the digits, a line feed (which splits a line or makes an empty one), the
  // stream's sentinel byte, a carriage return, a blank, a letter, a sign and an underscore.
  const std::string bytes = std::string("/:\n\r x-_") + '\0';
  for (std::size_t at = 0; at < lines.size(); ++at)
    for (const char byte : bytes) {
      std::string file = lines;
      file[at] = byte;
      const std::string path = dir.write("byte", file);
      SCOPED_TRACE(::testing::Message() << "byte " << int{byte} << " at " << at);
      expect_reads_as_the_rule<F>(path, rule_values(file));
    }
}

TYPED_TEST(ReadRegTest, ValuesAcrossABlockBoundaryAtEveryOffsetReadAsTheRuleReadsThem) {
  using F = TypeParam;
  const temp_dir dir;
  // Random values of lines of every length the layout has, the boundary falling at every byte
  // of the values around it as the first line grows, within the values a block reader takes
  // at once and after them; a malformed line ends the file.
  std::mt19937_64 random(26);
  const std::string values = random_limb_lines<F>(random, 2000);
  const std::size_t value_bytes = values.size() / 2000;
  std::string filler;
  while (filler.size() < harness::example_stream::block_size - 3 * value_bytes)
    filler += random_limb_lines<F>(random, 1);
  for (std::size_t shift = 0; shift < 2 * value_bytes; ++shift) {
    const std::string file = std::string(shift + 1, '0') + '\n' + filler + values + "x\n";
    const std::string path = dir.write("edge", file);
    SCOPED_TRACE(::testing::Message() << "shift " << shift);
    // The first line counts as a value's first, and every value must be whole.
    expect_reads_as_the_rule<F>(path, rule_values(file));
  }
}

TYPED_TEST(ReadRegTest, ShortReadsReadAsTheRuleReadsThem) {
  using F = TypeParam;
  // Blocks of a few bytes, of one line, of many lines, and of sizes that cut values anywhere.
  std::mt19937_64 random(27);
  const std::string file = random_limb_lines<F>(random, 400) + "12345678901234567890\n";
  const std::vector<std::int64_t> expected = rule_values(file);
  for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{
           {1}, {3, 1, 2}, {11}, {64, 7}, {100, 1000, 13}, {4096, 5}, {65535, 2}}) {
    SCOPED_TRACE(::testing::Message() << "first read " << sizes[0]);
    for (const limb::line_reader<F>& reader : limb::line_readers<F>) {
      if (!reader.supported()) continue;
      SCOPED_TRACE(reader.name);
      const testing_support::packet_writer writer(file, sizes);
      expect_reader_reads_as_the_rule<F>(reader, writer.read_end(), expected);
    }
  }
}

TYPED_TEST(ReadRegTest, AStreamMovedToAnotherOffsetReadsFromThere) {
  using F = TypeParam;
  const temp_dir dir;
  // What a reader read ahead from the first block must not be taken for the bytes read after
  // the stream moves, though they stand at the same place of its buffer.
  std::mt19937_64 random(28);
  const std::string first = random_limb_lines<F>(random, 1);
  const std::string file = first + random_limb_lines<F>(random, 20);
  const std::string path = dir.write("moved", file);
  const std::vector<std::int64_t> expected = rule_values(file.substr(first.size()));
  for (const limb::line_reader<F>& reader : limb::line_readers<F>) {
    if (!reader.supported()) continue;
    SCOPED_TRACE(reader.name);
    harness::example_stream stream(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(stream.fill());
    limb::limb_lines<F> lines(reader);
    // More values than the file holds: none taken, those there may be read ahead.
    ASSERT_EQ(lines.take(stream, 48), nullptr);
    stream.read_at(static_cast<std::int64_t>(first.size()));
    typename F::reg r{};
    limb::read_reg<F>(stream, lines, r);
    for (std::size_t k = 0; k < r.size(); ++k)
      ASSERT_EQ(r[k], expected[k]) << "line " << k;
  }
}

}  // namespace
