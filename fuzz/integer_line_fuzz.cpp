// Fuzz target: refcheck's integer-line rule against GMP's own conversion (mpz_set_str) of the
// digits that a model of the rule has checked: the same acceptance and the same value, from the
// line fed to integer_line in pieces the fuzzer chooses, from the line fed one byte at a time,
// from a line object restarted after an earlier line, and from read_integer, which reads
// the line twice with one integer_line from an example stream, the first time across a block
// boundary when the input asks for one; and from read_value, which reads a plain decimal line in
// place with every reader of plain decimal lines; and the whole input as a file of lines, read
// with every reader against the rule alone.
//
// Input: the line, up to the first line feed (the line itself then holds none). After that line
// feed, the selector byte (fuzz_support::selector): when fuzz_support::take_boundary takes an
// offset after it, the stream's first block boundary falls that many bytes (modulo the line's
// length plus one) into the line; otherwise, or without a selector, the line starts the file.
// Each byte after those is the length of the next piece given to integer_line.
#include <gmpxx.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"
#include "reference/plain_lines.hpp"
#include "tests/oracle/integer_text.hpp"

namespace {

using fuzz_support::require;

bool equal(const reference::integer& value, const mpz_class& expected) {
  return mpz_cmp(value.get(), expected.get_mpz_t()) == 0;
}

bool equal_fixed(const reference::fixed_integer& value, const mpz_class& expected) {
  mpz_t fixed;
  return mpz_cmp(mpz_roinit_n(fixed, value.data(), reference::fixed_limbs), expected.get_mpz_t()) ==
         0;
}

// Feeds line to rule in pieces of next_length() bytes; false when the rule refuses it.
template <class Rule, class Pieces>
bool feed_in_pieces(Rule& rule, std::string_view line, Pieces next_length) {
  rule.restart();
  while (!line.empty()) {
    const std::size_t n = std::min(next_length(), line.size());
    // A rule that has refused must not be fed again.
    if (!rule.feed(line.substr(0, n))) return false;
    line.remove_prefix(n);
  }
  return true;
}

template <class Pieces>
void check_pieces(std::string_view line, const std::optional<mpz_class>& expected,
                  Pieces next_length) {
  reference::integer_line rule;
  const bool accepted = feed_in_pieces(rule, line, next_length);
  require(accepted == expected.has_value());
  if (accepted) {
    reference::integer value;
    rule.convert(value);
    require(equal(value, *expected));
  }
}

// read_integer, catching the ending of the check that a malformed line or the end of input
// raises; true when it gave a value.
bool read_or_end(harness::example_stream& input, reference::integer_line& line,
                 reference::integer& value) {
  try {
    reference::read_integer(input, line, value);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz_support::input_text(data, size);
  std::string_view rest = input;
  const std::string_view line = fuzz_support::take_line(rest);
  std::optional<std::size_t> boundary;
  if (std::optional<fuzz_support::selector> s = fuzz_support::take_selector(rest)) {
    if (const std::optional<std::size_t> offset = fuzz_support::take_boundary(*s, rest))
      boundary = *offset % (line.size() + 1);
  }

  const std::optional<mpz_class> expected = oracle::integer_line_value(line);

  std::size_t next = 0;
  check_pieces(line, expected, [&] {
    return next < rest.size() ? static_cast<unsigned char>(rest[next++]) : line.size();
  });
  check_pieces(line, expected, [] { return std::size_t{1}; });

  // A line object used before: restarted, it judges the line as a new one does.
  reference::integer_line restarted;
  restarted.feed("-0x");
  restarted.restart();
  next = 0;
  const bool accepted = feed_in_pieces(restarted, line, [&] {
    return next < rest.size() ? static_cast<unsigned char>(rest[next++]) : line.size();
  });
  require(accepted == expected.has_value());
  if (accepted) {
    reference::integer value;
    restarted.convert(value);
    require(equal(value, *expected));
  }

  // The file: [a line of zeros ending where the boundary puts the line] line "\n" line, the
  // last line without its line feed unless it is empty (the file would end before it).
  const std::string_view zeros =
      boundary ? fuzz_support::boundary_zeros(*boundary + 1) : std::string_view();
  harness::example_stream stream(fuzz_support::memory_file(
      {zeros, boundary ? "\n" : "", line, "\n", line, line.empty() ? "\n" : ""}));
  reference::integer_line reused;
  reference::integer value;
  // The filler is passed over as a line, unconverted: tens of thousands of zeros per input
  // would cost more than everything else here.
  if (boundary) require(stream.read_line([](std::string_view) {}));
  for (int copy = 0; copy < 2; ++copy) {
    const bool read = read_or_end(stream, reused, value);
    require(read == expected.has_value());
    if (!read) break;  // the rest of a malformed line is not read, so the next copy is lost
    require(equal(value, *expected));
  }

  // The same file read by read_value with every reader, the first line of the file passed
  // over: a line that a reader takes in place gets the rule's value in fixed form, and each
  // takes every line of 1 to 79 decimal digits below 2^256 whose line feed is in the buffer (the
  // first copy, when no block boundary falls into it).
  const bool plain = !line.empty() && line.size() <= 79 &&
                     line.find_first_not_of("0123456789") == std::string_view::npos &&
                     *expected < mpz_class(1) << 256;
  reference::line_value read;
  for (const reference::plain_reader& reader : reference::plain_readers()) {
    if (!reader.supported()) continue;
    harness::example_stream values(fuzz_support::memory_file(
        {zeros, boundary ? "\n" : "0\n", line, "\n", line, line.empty() ? "\n" : ""}));
    require(values.read_line([](std::string_view) {}));
    reference::plain_lines in_place(reader);
    for (int copy = 0; copy < 2; ++copy) {
      bool got = true;
      try {
        reference::read_value(values, in_place, reused, read);
      } catch (...) {  // the ending of the check
        got = false;
      }
      require(got == expected.has_value());
      if (!got) break;
      if (copy == 0 && !boundary) require(read.is_fixed == plain);
      if (read.is_fixed) require(equal_fixed(read.fixed, *expected));
      reference::copy_fixed_to_general(read);
      require(equal(read.general, *expected));
    }
  }

  // The whole input as a file of lines, read by read_integer alone and by read_value with every
  // reader, line by line: the same values, and the same line ends the reading. (One memory file
  // serves every stream, so they are read one after the other.)
  std::vector<mpz_class> rule_values;
  {
    harness::example_stream by_rule(fuzz_support::memory_file({zeros, input}));
    reference::integer_line rule_line;
    while (read_or_end(by_rule, rule_line, value))
      rule_values.emplace_back(value.get());
  }
  for (const reference::plain_reader& reader : reference::plain_readers()) {
    if (!reader.supported()) continue;
    harness::example_stream by_reader(fuzz_support::memory_file({zeros, input}));
    reference::plain_lines in_place(reader);
    for (const mpz_class& expected_value : rule_values) {
      reference::read_value(by_reader, in_place, reused, read);
      if (read.is_fixed) require(equal_fixed(read.fixed, expected_value));
      reference::copy_fixed_to_general(read);
      require(equal(read.general, expected_value));
    }
    bool ended = false;
    try {
      reference::read_value(by_reader, in_place, reused, read);
    } catch (...) {
      ended = true;
    }
    require(ended);
  }
  return 0;
}
