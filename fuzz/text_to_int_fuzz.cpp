// Fuzz target: the integer text rule. text_to_int, int_text_parser fed the text in pieces the
// fuzzer chooses, int_text_parser fed one byte at a time, and scan_plain_decimal where the limb
// reader would take its answer, all against the oracle's plain model of the rule on 128-bit
// integers: the same acceptance and the same value.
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
#include "tests/oracle/integer_text.hpp"

namespace {

using fuzz_support::require;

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
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view lengths = fuzz_support::input_text(data, size);
  const std::string_view text = fuzz_support::take_line(lengths);

  const std::optional<std::int64_t> expected = oracle::int_text_value(text);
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
