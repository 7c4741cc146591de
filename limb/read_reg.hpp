// Reading limb lines: a value of limb_count lines into a register, each line converted by the
// integer text rule (harness/text_to_int.hpp), the usual plain decimal line on a fast path of
// its own that reads the stream's buffer in place. On x86-64 the fast path finds the line feeds
// with vector compares and converts each line with vector multiply-adds; elsewhere, and in
// builds with FIELDCHECK_VECTOR off, it scans the digits eight at a time in 64-bit words.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/int63.hpp"
#include "harness/text_to_int.hpp"

#if defined(__SSE2__) && defined(__x86_64__) && !defined(FIELDCHECK_PORTABLE_ONLY)
#include <emmintrin.h>
#endif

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

// Eight bytes of text as one word, byte 0 the least significant.
inline std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline constexpr std::uint64_t zero_digits = 0x3030303030303030;

// The value of the eight digits of a word, byte 0 the most significant.
constexpr std::uint64_t eight_digits(std::uint64_t word) {
  word -= zero_digits;
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FF) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ull << 32)))) >>
         32;
}

// The value of the first count (0 to 7) digits of a word: the others are shifted out and
// zeros, leading now, shifted in. The shift is made in two steps because a single shift by
// 8 * (8 - count) would be by 64 for count 0, which is undefined.
constexpr std::uint64_t first_digits(std::uint64_t word, unsigned count) {
  return eight_digits(((word << (8 * (7 - count))) << 8) | (zero_digits >> (8 * count)));
}

// The common case of the integer text rule, a signed-form number of 1 to 19 decimal digits and
// nothing else, converted eight digits at a time: the portable fast path. Scans the digits at
// text; when there are 1 to 19 of them and their value is at most 2^62 - 1, stores it in value,
// sets end to the first byte after the digits (the caller must check that the line ends there)
// and returns true. Otherwise returns false, and the general rule (int_text_parser) must decide:
// it gives the same result on every text this accepts. The caller guarantees that the digits end
// within readable memory and that scan_read_ahead bytes from their end on can be read.
inline bool scan_plain_decimal(const char* text, std::int64_t& value, const char*& end) {
  if constexpr (std::endian::native != std::endian::little) return false;
  // Bit 7 of the first byte that is not a digit is set, and of no byte before it.
  const auto not_digits = [](std::uint64_t word) {
    return ((word + 0x4646464646464646) | (word - zero_digits)) & 0x8080808080808080;
  };
  const auto digit_count = [](std::uint64_t not_digit_bits) {
    return static_cast<unsigned>(std::countr_zero(not_digit_bits)) >> 3;
  };

  const std::uint64_t word0 = load_word(text);
  const std::uint64_t rest0 = not_digits(word0);
  if (rest0 != 0) {  // up to 7 digits
    const unsigned count = digit_count(rest0);
    if (count == 0) return false;
    value = static_cast<std::int64_t>(first_digits(word0, count));
    end = text + count;
    return true;
  }
  const std::uint64_t word1 = load_word(text + 8);
  const std::uint64_t rest1 = not_digits(word1);
  if (rest1 != 0) {  // 8 to 15 digits, below 2^62
    const unsigned count = digit_count(rest1);
    value = static_cast<std::int64_t>(eight_digits(word0) * small_powers_of_ten[count] +
                                      first_digits(word1, count));
    end = text + 8 + count;
    return true;
  }
  const std::uint64_t word2 = load_word(text + 16);
  const unsigned count = digit_count(not_digits(word2) | (std::uint64_t{1} << 63));
  if (count > 3) return false;  // more than 19 digits
  // At most 19 digits: below 10^19 < 2^64, exact.
  const std::uint64_t magnitude =
      (eight_digits(word0) * 100000000 + eight_digits(word1)) * small_powers_of_ten[count] +
      first_digits(word2, count);
  if (magnitude > static_cast<std::uint64_t>(harness::int63_max)) return false;
  value = static_cast<std::int64_t>(magnitude);
  end = text + 16 + count;
  return true;
}

#if defined(__SSE2__) && defined(__x86_64__) && !defined(FIELDCHECK_PORTABLE_ONLY)
#define LIMB_VECTOR_SCAN 1

// The inverse of 5^k modulo 2^64, k = 0 ... 15: dividing a multiple of 10^k by 10^k is a shift
// by k and a multiplication by it.
inline constexpr std::array<std::uint64_t, 16> inverse_powers_of_five = [] {
  std::array<std::uint64_t, 16> inverse{};
  std::uint64_t power = 1;
  for (auto& x : inverse) {
    std::uint64_t y = power;  // correct modulo 2^3 for an odd number; each step doubles that
    for (int step = 0; step < 5; ++step)
      y *= 2 - power * y;
    x = y;
    power *= 5;
  }
  return inverse;
}();

// The value of 16 digit values (0 to 9) in the bytes of d, byte 0 the most significant: pairs,
// then groups of four and of eight by multiply-adds.
inline std::uint64_t sixteen_digits(__m128i d) {
  const __m128i leading = _mm_and_si128(d, _mm_set1_epi16(0x00FF));
  const __m128i trailing = _mm_srli_epi16(d, 8);
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(leading, _mm_set1_epi16(10)), trailing);
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | (1 << 16)));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(10000 | (1 << 16)));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

// 16 bytes of all ones, then 16 of zeros: the 16 bytes from 16 - count on keep the first count
// lanes of a vector.
alignas(32) inline constexpr std::array<unsigned char, 32> first_lanes_kept = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The bytes at text..text + 15 as digit values, and in bits 0 ... 15 which of them are digits.
inline unsigned digits_at(const char* text, __m128i& d) {
  d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  return static_cast<unsigned>(_mm_movemask_epi8(is_digit));
}

// The common case of the integer text rule on a line whose length is known, with 16-byte
// vectors: the fast path on x86-64. When the count bytes at text are 1 to 19 decimal digits of a
// value of at most 2^62 - 1, stores that value and returns true; otherwise returns false, and
// the general rule (int_text_parser) must decide: it gives the same result on every text this
// accepts. Reads 16 bytes from text on for a count below 16, which the line feed after the line
// and the stream's padding cover, and only the line's own bytes for a longer one.
inline bool convert_plain_line(const char* text, std::size_t count, std::int64_t& value) {
  __m128i d;
  if (count < 16) {
    if (count == 0 || std::countr_one(digits_at(text, d)) < static_cast<int>(count)) return false;
    // The digits followed by zeros are the value times 10^(16 - count).
    const __m128i kept =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(first_lanes_kept.data() + 16 - count));
    const auto shift = static_cast<unsigned>(16 - count);
    value = static_cast<std::int64_t>((sixteen_digits(_mm_and_si128(d, kept)) >> shift) *
                                      inverse_powers_of_five[shift]);
    return true;
  }
  if (count > 19) return false;
  // The first 16 bytes and the last 16 cover the line.
  const std::size_t extra = count - 16;
  __m128i last;
  if ((digits_at(text, d) & digits_at(text + extra, last)) != 0xFFFF) return false;
  // The last 16 digits, and the 0 to 3 before them: below 10^19 < 2^64, exact.
  const std::uint64_t magnitude =
      first_digits(load_word(text), static_cast<unsigned>(extra)) * 10000000000000000 +
      sixteen_digits(last);
  if (magnitude > static_cast<std::uint64_t>(harness::int63_max)) return false;
  value = static_cast<std::int64_t>(magnitude);
  return true;
}

// The bytes the search for line feeds looks at in one step.
inline constexpr std::size_t line_feed_window = 64;
static_assert(line_feed_window <= harness::example_stream::readable_after,
              "the example stream's padding must cover a window of the line feed search");

// Bit i set when window[i] is a line feed, for the 64 bytes at window that lie before limit
// (window <= limit, and the bytes from limit on can be read as far as the stream's padding goes).
inline std::uint64_t line_feeds_at(const char* window, const char* limit) {
  const auto bits_at = [window](int offset) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + offset));
    return static_cast<std::uint64_t>(
               static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))))
           << offset;
  };
  std::uint64_t bits = (bits_at(0) | bits_at(16)) | (bits_at(32) | bits_at(48));
  const auto room = static_cast<std::size_t>(limit - window);
  if (room < line_feed_window) [[unlikely]]
    bits &= (std::uint64_t{1} << room) - 1;
  return bits;
}
#endif

// Reads one limb line by the general rule, converting it as it streams past: its length costs
// no memory, and a line that can no longer be valid ends the check without reading the rest.
[[gnu::noinline]] inline std::int64_t read_limb_streaming(harness::example_stream& input) {
  harness::int_text_parser parser;
  const bool got_line = input.read_line([&parser](std::string_view piece) {
    if (!parser.feed(piece)) harness::end_check();
  });
  if (!got_line) harness::end_check();
  const auto value = parser.finish();
  if (!value) harness::end_check();
  return *value;
}

// Reads limb_count lines into r[0] ... r[limb_count - 1], each converted before the next is
// read; the end of input or a malformed line ends the check, leaving r partly overwritten.
// A line of plain decimal digits that lies in the buffer, the usual line, is converted in
// place. A check procedure reads its values through one line_cursor, which keeps the position
// in the buffer (and what it has found ahead of it) from one value to the next; the stream's own
// position is brought up to date whenever the general rule reads from it, and by read_reg on a
// stream.
#ifdef LIMB_VECTOR_SCAN
// The line feeds of the buffer are found 64 bytes at a time, ahead of the lines, so that where a
// line starts never waits for the conversion of the line before it.
struct line_cursor {
  explicit line_cursor(harness::example_stream& stream) : input(stream) { restart(); }

  // Takes up the stream's position.
  void restart() {
    next = input.buffered();
    limit = input.buffered_end();
    window = next;
    ends = line_feeds_at(window, limit);
  }

  harness::example_stream& input;
  const char* next;    // the start of the next line
  const char* limit;   // the end of the buffered bytes
  const char* window;  // the line feeds at or after next in [window, window + 64) are in ends
  std::uint64_t ends;
};

template <class F>
void read_reg(line_cursor& cursor, typename F::reg& r) {
  const char* next = cursor.next;
  const char* window = cursor.window;
  std::uint64_t ends = cursor.ends;
  for (auto& l : r) {
    while (ends == 0 && window + line_feed_window < cursor.limit) {
      window += line_feed_window;
      ends = line_feeds_at(window, cursor.limit);
    }
    if (ends != 0) [[likely]] {
      const char* end = window + std::countr_zero(ends);
      if (convert_plain_line(next, static_cast<std::size_t>(end - next), l)) [[likely]] {
        next = end + 1;
        ends &= ends - 1;
        continue;
      }
    }
    // A line the fast path does not take, or one that runs past the buffer.
    cursor.input.consume_to(next);
    l = read_limb_streaming(cursor.input);
    cursor.restart();
    next = cursor.next;
    window = cursor.window;
    ends = cursor.ends;
  }
  cursor.next = next;
  cursor.window = window;
  cursor.ends = ends;
}
#else
struct line_cursor {
  explicit line_cursor(harness::example_stream& stream) : input(stream) { restart(); }

  // Takes up the stream's position.
  void restart() { next = input.buffered(); }

  harness::example_stream& input;
  const char* next;  // the start of the next line
};

template <class F>
void read_reg(line_cursor& cursor, typename F::reg& r) {
  const char* next = cursor.next;
  for (auto& l : r) {
    const char* end = nullptr;
    // The digits end at the block's end at the latest, where the stream's sentinel stands, so a
    // line feed after them lies within the block.
    if (scan_plain_decimal(next, l, end) && *end == '\n') [[likely]] {
      next = end + 1;
      continue;
    }
    cursor.input.consume_to(next);
    l = read_limb_streaming(cursor.input);
    next = cursor.input.buffered();
  }
  cursor.next = next;
}
#endif

template <class F>
void read_reg(harness::example_stream& input, typename F::reg& r) {
  line_cursor cursor(input);
  read_reg<F>(cursor, r);
  input.consume_to(cursor.next);
}

}  // namespace limb
