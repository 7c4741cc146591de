// Fuzz target: the integer text rule. text_to_int, int_text_parser fed the text in pieces the
// fuzzer chooses, int_text_parser fed one byte at a time, and the limb reader's fast paths
// (scan_plain_decimal, and convert_plain_line where the target has vector code) where the limb
// reader would take their answer, all against a slow model of the rule on 128-bit integers:
// the same acceptance and the same value.
//
// Input: the text, up to the first line feed (the text itself then holds none); each byte after
// that line feed is the length of the next piece given to the parser, and what the lengths leave
// of the text is the last piece.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_to_int.hpp"
#include "limb/read_reg.hpp"

namespace {

using fuzz_support::digit_of;
using fuzz_support::require;

// Magnitudes below 2^64 times a base plus a digit: below 2^69.
__extension__ typedef unsigned __int128 wide_unsigned;

// The rule read as it is written, the magnitude held in 128 bits. The 64-bit overflow of the
// rule needs no separate test: the magnitude never decreases as digits are added, so a text
// whose accumulation overflows ends with a magnitude of 2^64 or more, out of both ranges. The
// scan stops there, since no later character can make such a text valid.
std::optional<std::int64_t> model(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  struct prefix {
    std::string_view text;
    int base;
  };
  constexpr std::array<prefix, 8> prefixes = {
      {{"0x", 16}, {"0X", 16}, {"0o", 8}, {"0O", 8}, {"0b", 2}, {"0B", 2}, {"0u", 10}, {"0U", 10}}};
  int base = 10;
  bool unsigned_form = false;
  for (const prefix& p : prefixes) {
    if (s.substr(i).starts_with(p.text)) {
      base = p.base;
      unsigned_form = true;
      i += p.text.size();
      break;
    }
  }
  if (i == s.size() || digit_of(s[i], base) < 0) return std::nullopt;
  constexpr wide_unsigned two_62 = wide_unsigned{1} << 62;
  constexpr wide_unsigned two_63 = wide_unsigned{1} << 63;
  constexpr wide_unsigned two_64 = wide_unsigned{1} << 64;
  wide_unsigned magnitude = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '_') continue;
    const int d = digit_of(s[i], base);
    if (d < 0) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (magnitude >= two_64) return std::nullopt;
  }
  if (unsigned_form) {
    if (magnitude >= two_63) return std::nullopt;
    // The signed value modulo 2^63, in 0 ... 2^63 - 1, then moved into -2^62 ... 2^62 - 1.
    const wide_unsigned residue = negative ? (two_63 - magnitude) % two_63 : magnitude;
    return residue >= two_62 ? -static_cast<std::int64_t>(two_63 - residue)
                             : static_cast<std::int64_t>(residue);
  }
  if (negative ? magnitude > two_62 : magnitude >= two_62) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(magnitude - 1) - 1
                  : static_cast<std::int64_t>(magnitude);
}

template <class Pieces>
std::optional<std::int64_t> parse_in_pieces(std::string_view text, Pieces next_length) {
  harness::int_text_parser parser;
  while (!text.empty()) {
    const std::size_t n = std::min(next_length(), text.size());
    // A parser that has refused must not be fed again: the text is then malformed.
    if (!parser.feed(text.substr(0, n))) return std::nullopt;
    text.remove_prefix(n);
  }
  return parser.finish();
}

// scan_plain_decimal on the text at the start of a buffer, followed by a line feed (the line
// lies within the stream's buffer) or by the stream's sentinel (it ends the buffer), and then by
// `readable_after` bytes that mean nothing, as the limb reader sees a line. The buffer is
// exactly that long, so that reading past what the stream promises is an overflow.
void check_scan(std::string_view text, const std::optional<std::int64_t>& expected) {
  std::vector<char> buffer(text.size() + 1 + harness::example_stream::readable_after, '7');
  std::copy(text.begin(), text.end(), buffer.begin());
  for (const char after : {'\n', harness::example_stream::sentinel}) {
    buffer[text.size()] = after;
    std::int64_t value = 0;
    const char* end = nullptr;
    // The limb reader takes the value only when the digits end where the line does.
    if (limb::scan_plain_decimal(buffer.data(), value, end) && end == buffer.data() + text.size()) {
      require(value == expected);
    }
#ifdef LIMB_VECTOR_SCAN
    // The vector conversion is given the line's length, which the reader knows from its line
    // feed.
    if (limb::convert_plain_line(buffer.data(), text.size(), value)) require(value == expected);
#endif
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_feed = input.find('\n');
  const std::string_view text = input.substr(0, line_feed);
  const std::string_view lengths =
      line_feed == std::string_view::npos ? std::string_view() : input.substr(line_feed + 1);

  const std::optional<std::int64_t> expected = model(text);
  require(harness::text_to_int(text) == expected);

  std::size_t next = 0;
  require(parse_in_pieces(text, [&] {
            return next < lengths.size() ? static_cast<unsigned char>(lengths[next++])
                                         : text.size();
          }) == expected);
  require(parse_in_pieces(text, [] { return std::size_t{1}; }) == expected);

  check_scan(text, expected);
  return 0;
}
