// Reading limb lines: a value of limb_count lines into a register, each line converted by the
// integer text rule (harness/text_to_int.hpp), the usual plain decimal line on a fast path of
// its own that reads the stream's buffer in place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/int63.hpp"
#include "harness/text_to_int.hpp"

namespace limb {

inline constexpr std::uint64_t small_powers_of_ten[8] = {1,     10,     100,     1000,
                                                         10000, 100000, 1000000, 10000000};

// The bytes scan_plain_decimal may read from the first byte after the digits on: it loads whole
// words of this size, and the last one it loads starts at or before that byte.
inline constexpr std::size_t scan_read_ahead = 8;

// A line's digits end at the stream's sentinel at the latest, and the sentinel and the bytes
// readable after it must cover the scan's read-ahead.
static_assert(scan_read_ahead <= 1 + harness::example_stream::readable_after,
              "the example stream's padding must cover the read-ahead of the digit scan");

// The common case of the integer text rule, a signed-form number of 1 to 19 decimal digits and
// nothing else, converted eight digits at a time. Scans the digits at text; when there are 1 to
// 19 of them and their value is at most 2^62 - 1, stores it in value, sets end to the first byte
// after the digits (the caller must check that the line ends there) and returns true. Otherwise
// returns false, and the general rule (int_text_parser) must decide: it gives the same result on
// every text this accepts. The caller guarantees that the digits end within readable memory and
// that scan_read_ahead bytes from their end on can be read.
inline bool scan_plain_decimal(const char* text, std::int64_t& value, const char*& end) {
  if constexpr (std::endian::native != std::endian::little) return false;
  static_assert(scan_read_ahead == sizeof(std::uint64_t));
  constexpr std::uint64_t zeros = 0x3030303030303030;
  const auto load = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  // Bit 7 of the first byte that is not a digit is set, and of no byte before it.
  const auto not_digits = [](std::uint64_t word) {
    return ((word + 0x4646464646464646) | (word - zeros)) & 0x8080808080808080;
  };
  const auto digit_count = [](std::uint64_t not_digit_bits) {
    return static_cast<unsigned>(std::countr_zero(not_digit_bits)) >> 3;
  };
  // The value of the eight digits of a word, byte 0 the most significant.
  const auto eight = [](std::uint64_t word) {
    word -= zeros;
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FF) * (100 + (1000000ull << 32))) +
            (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ull << 32)))) >>
           32;
  };
  // The value of the first count (0 to 7) digits of a word: the others are shifted out and
  // zeros, leading now, shifted in. The shift is made in two steps because a single shift by
  // 8 * (8 - count) would be by 64 for count 0, which is undefined.
  const auto first = [eight](std::uint64_t word, unsigned count) {
    return eight(((word << (8 * (7 - count))) << 8) | (zeros >> (8 * count)));
  };

  const std::uint64_t word0 = load(text);
  const std::uint64_t rest0 = not_digits(word0);
  if (rest0 != 0) {  // up to 7 digits
    const unsigned count = digit_count(rest0);
    if (count == 0) return false;
    value = static_cast<std::int64_t>(first(word0, count));
    end = text + count;
    return true;
  }
  const std::uint64_t word1 = load(text + 8);
  const std::uint64_t rest1 = not_digits(word1);
  if (rest1 != 0) {  // 8 to 15 digits, below 2^62
    const unsigned count = digit_count(rest1);
    value =
        static_cast<std::int64_t>(eight(word0) * small_powers_of_ten[count] + first(word1, count));
    end = text + 8 + count;
    return true;
  }
  const std::uint64_t word2 = load(text + 16);
  const unsigned count = digit_count(not_digits(word2) | (std::uint64_t{1} << 63));
  if (count > 3) return false;  // more than 19 digits
  // At most 19 digits: below 10^19 < 2^64, exact.
  const std::uint64_t magnitude =
      (eight(word0) * 100000000 + eight(word1)) * small_powers_of_ten[count] + first(word2, count);
  if (magnitude > static_cast<std::uint64_t>(harness::int63_max)) return false;
  value = static_cast<std::int64_t>(magnitude);
  end = text + 16 + count;
  return true;
}

// What the limb reader tells besides the values, for a reader that explains a file to the user:
// the index within the value of each line it reads by the general rule, and the parser of a
// malformed line. Every ending (the end of input, a malformed line, a read error) comes while a
// line is read by the general rule, so the last index told is the line at which reading ended.
// The checkers are told nothing: a report is passed by value (a handle, where it keeps
// anything), so that their empty one costs them not even an argument.
struct no_line_report {
  void reading_line(std::size_t /*index*/) {}
  void malformed(const harness::int_text_parser& /*parser*/) {}
};

// Reads one limb line by the general rule, converting it as it streams past: its length costs
// no memory, and a line that can no longer be valid ends the check without reading the rest.
template <class Report>
[[gnu::noinline]] std::int64_t read_limb_streaming(harness::example_stream& input, Report report) {
  harness::int_text_parser parser;
  const bool got_line = input.read_line([&](std::string_view piece) {
    if (!parser.feed(piece)) {
      report.malformed(parser);
      harness::end_check();
    }
  });
  if (!got_line) harness::end_check();
  const auto value = parser.finish();
  if (!value) {
    report.malformed(parser);
    harness::end_check();
  }
  return *value;
}

// Reads limb_count lines into r[0] ... r[limb_count - 1], each converted before the next is
// read; the end of input or a malformed line ends the check, leaving r partly overwritten.
// A line of plain decimal digits that lies in the buffer, the usual line, is converted in
// place, the position kept in a local variable between the lines of a value.
template <class F, class Report = no_line_report>
void read_reg(harness::example_stream& input, typename F::reg& r, Report report = {}) {
  const char* next = input.buffered();
  for (auto& l : r) {
    const char* end = nullptr;
    // The digits end at the block's end at the latest, where the stream's sentinel stands, so a
    // line feed after them lies within the block.
    if (scan_plain_decimal(next, l, end) && *end == '\n') [[likely]] {
      next = end + 1;
      continue;
    }
    input.consume_to(next);
    report.reading_line(static_cast<std::size_t>(&l - r.data()));
    l = read_limb_streaming(input, report);
    next = input.buffered();
  }
  input.consume_to(next);
}

}  // namespace limb
