// The integer text rule: a table of spellings and limits, each also fed to the parser in pieces
// split at every point and byte by byte and to the limb reader's fast path for plain decimal
// lines, and a comparison with the oracle's plain model of the rule on random, structured and
// mutated texts.
#include "harness/text_to_int.hpp"
#include "limb/read_reg.hpp"
#include "tests/oracle/integer_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using harness::int_text_parser;
using harness::text_to_int;
using oracle::int_text_value;
using result = std::optional<std::int64_t>;

__extension__ typedef unsigned __int128 u128;

constexpr std::int64_t two_62 = std::int64_t{1} << 62;
constexpr std::int64_t m30 = 1073741823;
constexpr result fails = std::nullopt;

struct spelling {
  std::string text;
  result value;
};

std::string operator*(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i)
    r += s;
  return r;
}

// Results checked by hand.
std::vector<spelling> spellings() {
  const std::string zeros = std::string_view("0") * 3000;
  const std::string underscores = std::string_view("_") * 3000;
  return {
      // Decimal, signed-form.
      {"0", 0},
      {"7", 7},
      {"+3", 3},
      {"-7", -7},
      {"-0", 0},
      {"+0", 0},
      {"00", 0},
      {"10", 10},
      {"1_0", 10},
      {"4611686018427387903", two_62 - 1},
      {"4611686018427387904", fails},
      {"-4611686018427387904", -two_62},
      {"-4611686018427387905", fails},
      {"9223372036854775807", fails},
      {"-9223372036854775808", fails},
      // 2^30 - 1 spelt every way.
      {"1073741823", m30},
      {"+1073741823", m30},
      {"1_073_741_823", m30},
      {"0x3fffffff", m30},
      {"0X3FFF_FFFF", m30},
      {"0o7777777777", m30},
      {"0b" + std::string_view("1") * 30, m30},
      {"0u1073741823", m30},
      // The prefixes in either case.
      {"0x10", 16},
      {"0X10", 16},
      {"0o17", 15},
      {"0O17", 15},
      {"0b11", 3},
      {"0B11", 3},
      {"0u7", 7},
      {"0U7", 7},
      {"0u12", 12},
      {"-0x10", -16},
      {"+0x10", 16},
      {"-0x0", 0},
      {"0xAbCdEf", 0xabcdef},
      {"0x1e3", 0x1e3},
      // Unsigned-form: the magnitude below 2^63, then the sign, then reduced modulo 2^63.
      {"0x3fffffffffffffff", two_62 - 1},
      {"0x4000000000000000", -two_62},
      {"-0x4000000000000000", -two_62},
      {"-0x4000000000000001", two_62 - 1},
      {"0x7fffffffffffffff", -1},
      {"-0x7fffffffffffffff", 1},
      {"0x8000000000000000", fails},
      {"-0x8000000000000000", fails},
      {"0xffffffffffffffff", fails},
      {"0u4611686018427387904", -two_62},
      {"0u9223372036854775807", -1},
      {"0u9223372036854775808", fails},
      {"-0u1", -1},
      {"0o" + std::string_view("7") * 21, -1},
      {"0o1" + std::string_view("0") * 21, fails},
      {"0b1" + std::string_view("0") * 62, -two_62},
      {"0b" + std::string_view("1") * 63, -1},
      {"0b1" + std::string_view("0") * 63, fails},
      // Overflow of the 64-bit accumulation fails, also where the wrapped value would be in
      // range: 2^64 (sum overflows to 0), 2^64 + 5, 2^65 and 16 * 2^60 (products overflow).
      {"18446744073709551615", fails},
      {"0u18446744073709551615", fails},
      {"18446744073709551616", fails},
      {"0u18446744073709551616", fails},
      {"0u18446744073709551621", fails},
      {"0u36893488147419103232", fails},
      {"0x10000000000000000", fails},
      {"0x1_0000_0000_0000_0005", fails},
      {"-0x10000000000000000", fails},
      {"0b1" + std::string_view("0") * 64 + "1", fails},
      {"1" + zeros, fails},
      // Long runs of leading zeros and of underscores.
      {zeros, 0},
      {zeros + "1", 1},
      {"-" + zeros + "4611686018427387904", -two_62},
      {zeros + "4611686018427387904", fails},
      {"0x" + zeros + "7fffffffffffffff", -1},
      {"0b" + zeros + "1", 1},
      {zeros + "18446744073709551616", fails},
      {"1" + underscores + "2", 12},
      {"0x1" + underscores, 1},
      {"0" + underscores + "4_6_1_1_6_8_6_0_1_8_4_2_7_3_8_7_9_0_3", two_62 - 1},
      {zeros + " ", fails},
      {zeros + "x1", fails},
      {underscores + "1", fails},
      // Underscores.
      {"1_", 1},
      {"1__2", 12},
      {"0_1", 1},
      {"0x1_", 1},
      {"_", fails},
      {"_1", fails},
      {"-_1", fails},
      {"0x_1", fails},
      {"0b_1", fails},
      {"0u_1", fails},
      {"0_x1", fails},
      // Blanks, tabs, line ends and other bytes.
      {"", fails},
      {" 1", fails},
      {"1 ", fails},
      {"\t1", fails},
      {"1\t", fails},
      {"1\r", fails},
      {"0x1\r", fails},
      {"\r", fails},
      {"1\n", fails},
      {"- 1", fails},
      {"1 2", fails},
      {"0x 1", fails},
      {std::string("1\0", 2), fails},
      {std::string("\0"
                   "1",
                   2),
       fails},
      {"\xff"
       "1",
       fails},
      {"1\xb0", fails},
      // Signs.
      {"-", fails},
      {"+", fails},
      {"--1", fails},
      {"+-1", fails},
      {"-+1", fails},
      {"++1", fails},
      {"1-", fails},
      {"1+", fails},
      // Prefixes without digits, or out of place.
      {"0x", fails},
      {"0X", fails},
      {"0o", fails},
      {"0b", fails},
      {"0u", fails},
      {"-0x", fails},
      {"+0b", fails},
      {"0x0x1", fails},
      {"00x1", fails},
      {"x1", fails},
      {"0d1", fails},
      {"0h1", fails},
      // Digits too large for the base, and other forms.
      {"0b2", fails},
      {"0b102", fails},
      {"0o8", fails},
      {"0o78", fails},
      {"0x1g", fails},
      {"0xG", fails},
      {"0x1G", fails},
      {"0u1a", fails},
      {"0a", fails},
      {"1a", fails},
      {"12f", fails},
      {"a", fails},
      {"1e3", fails},
      {"1.0", fails},
      {"word", fails},
      // The bytes next to the digits and letters.
      {"1/", fails},
      {"1:", fails},
      {"0x1@", fails},
      {"0x1`", fails},
  };
}

// The text with its unprintable bytes escaped, and long texts cut, for failure messages.
std::string shown(std::string_view text) {
  std::string s;
  for (const char c : text.substr(0, 80)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      s += c;
    } else {
      s += "\\x";
      s += "0123456789abcdef"[b >> 4];
      s += "0123456789abcdef"[b & 15];
    }
  }
  if (text.size() > 80) s += "... (" + std::to_string(text.size()) + " bytes)";
  return s;
}

// The text fed to the parser in pieces ending at each cut, then the rest.
result parse_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  int_text_parser parser;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    if (!parser.feed(text.substr(from, to - from))) return std::nullopt;
    from = to;
  }
  return parser.finish();
}

// The limb reader's fast path on the text as a line of a block: the line feed after it, then
// the block's end. When the fast path takes the text, it must give the rule's value and stop at
// the line feed; a plain decimal line it must take, so that the tests reach it.
result fast_path(std::string_view text) {
  std::string block(text);
  block += '\n';
  block += std::string(24, '\0');  // the sentinel and the bytes readable after it
  std::int64_t value = 0;
  const char* end = nullptr;
  if (!limb::scan_plain_decimal(block.data(), value, end)) return std::nullopt;
  if (end != block.data() + text.size()) return std::nullopt;
  return value;
}

void expect_fast_path_agrees(std::string_view text, result expected) {
  const result fast = fast_path(text);
  if (fast) {
    ASSERT_EQ(fast, expected) << shown(text) << " on the fast path";
  }
  const bool plain =
      !text.empty() && text.size() <= 19 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (plain && expected) {
    ASSERT_EQ(fast, expected) << shown(text) << " not on the fast path";
  }
}

// Whole, split in two at every point, and byte by byte: all must give the same result.
void expect_every_split(std::string_view text, result expected) {
  SCOPED_TRACE(shown(text));
  EXPECT_EQ(text_to_int(text), expected);
  expect_fast_path_agrees(text, expected);
  const std::size_t n = text.size();
  for (std::size_t cut = 0; cut <= n; ++cut) {
    ASSERT_EQ(parse_in_pieces(text, {cut}), expected) << "split at " << cut;
  }
  std::vector<std::size_t> bytes;
  for (std::size_t cut = 1; cut < n; ++cut)
    bytes.push_back(cut);
  EXPECT_EQ(parse_in_pieces(text, bytes), expected) << "byte by byte";
}

TEST(TextToIntTest, SpellingsAndLimits) {
  for (const spelling& s : spellings())
    expect_every_split(s.text, s.value);
}

TEST(TextToIntTest, TheModelAgreesWithTheTable) {
  for (const spelling& s : spellings())
    EXPECT_EQ(int_text_value(s.text), s.value) << shown(s.text);
}

std::string in_base(u128 v, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[static_cast<unsigned>(v % base)]);
    v /= base;
  } while (v != 0);
  return s;
}

class random_texts {
 public:
  explicit random_texts(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
  char byte() { return static_cast<char>(below(256)); }

  // A sign, a prefix, the digits of v in the prefix's base with leading zeros and underscores
  // sprinkled in, and now and then a stray byte.
  std::string spelling_of(u128 v) {
    static constexpr std::string_view signs[] = {"", "", "-", "+"};
    static constexpr std::string_view prefixes[] = {"",   "",   "0x", "0X", "0o",
                                                    "0O", "0b", "0B", "0u", "0U"};
    static constexpr unsigned bases[] = {10, 10, 16, 16, 8, 8, 2, 2, 10, 10};
    const std::size_t kind = below(std::size(prefixes));
    std::string digits =
        std::string(one_in(3) ? below(30) : 0, '0') + in_base(v, bases[kind], one_in(2));
    std::string body;
    for (const char c : digits) {
      body += c;
      if (one_in(6)) body += std::string(1 + below(3), '_');
    }
    std::string text = std::string(signs[below(4)]) + std::string(prefixes[kind]) + body;
    if (one_in(12))
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(below(text.size() + 1)), byte());
    if (one_in(12)) text[below(text.size())] = byte();
    return text;
  }

  // Values spread over every magnitude up to 2^66, many at the limits of the rule.
  u128 value() {
    static constexpr u128 limits[] = {0,
                                      1,
                                      u128{1} << 62,
                                      u128{1} << 63,
                                      u128{1} << 64,
                                      UINT64_MAX / 10,
                                      UINT64_MAX / 16,
                                      UINT64_MAX / 8,
                                      UINT64_MAX / 2,
                                      u128{10000000000000000000u}};
    if (one_in(2)) return limits[below(std::size(limits))] + below(33) - 16;
    return static_cast<u128>(random_()) >> below(64) << below(3);
  }

  // The cut points of a text in up to four pieces.
  std::vector<std::size_t> cuts(std::size_t n) {
    std::vector<std::size_t> c(below(4));
    for (std::size_t& x : c)
      x = below(n + 1);
    std::sort(c.begin(), c.end());
    return c;
  }

 private:
  std::mt19937_64 random_;
};

TEST(TextToIntTest, RandomTextsAgreeWithTheModelWholeAndInPieces) {
  random_texts random(20240601);
  for (int k = 0; k < 100000; ++k) {
    const std::string text = random.spelling_of(random.value());
    const result expected = int_text_value(text);
    ASSERT_EQ(text_to_int(text), expected) << shown(text);
    expect_fast_path_agrees(text, expected);
    const auto cuts = random.cuts(text.size());
    ASSERT_EQ(parse_in_pieces(text, cuts), expected) << shown(text) << " in pieces";
  }
}

// Every byte value put at every position of texts that are valid as they stand: long digit runs
// in each base, with and without underscores, near the limits.
TEST(TextToIntTest, EveryByteAtEveryPositionAgreesWithTheModel) {
  const std::string_view texts[] = {
      "4611686018427387903",
      "-4611686018427387904",
      "1844674407370955161_5",
      "0x7fff_ffff_ffff_ffff",
      "0XaBcDeF0123456789",
      "0o777777777777777777777",
      "0b10101010101010101010101010101010101010101010101010101010101010",
      "0u0000000000000000000000000000009223372036854775807",
      "12345678_87654321",
  };
  for (const std::string_view original : texts) {
    for (std::size_t pos = 0; pos < original.size(); ++pos) {
      for (int b = 0; b < 256; ++b) {
        std::string text(original);
        text[pos] = static_cast<char>(b);
        const result expected = int_text_value(text);
        ASSERT_EQ(text_to_int(text), expected) << shown(text);
        expect_fast_path_agrees(text, expected);
        ASSERT_EQ(parse_in_pieces(text, {pos}), expected) << shown(text) << " split at " << pos;
        ASSERT_EQ(parse_in_pieces(text, {pos + 1}), expected)
            << shown(text) << " split at " << pos + 1;
      }
    }
  }
}

}  // namespace
