// Reading limb lines: a value of limb_count lines into a register, each line converted by the
// integer text rule (harness/text_to_int.hpp), the usual plain decimal line on a fast path of
// its own that reads the stream's buffer in place: a vector reader where the processor has the
// instructions it needs, chosen once at start-up, and a portable scan everywhere.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/digit_words.hpp"
#include "harness/example_stream.hpp"
#include "harness/int63.hpp"
#include "harness/text_to_int.hpp"

// The vector reader on x86 processors, unless the build asks for the portable form alone
// (FIELDCHECK_PORTABLE), so that the tests can check that form on this machine too.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(FIELDCHECK_PORTABLE)
#define LIMB_VECTOR_LINES 1
#include <immintrin.h>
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
  using harness::leading_digit_count;
  using harness::load_word;
  using harness::not_digits;
  constexpr std::uint64_t zeros = harness::ascii_zeros;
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

  const std::uint64_t word0 = load_word(text);
  const std::uint64_t rest0 = not_digits(word0);
  if (rest0 != 0) {  // up to 7 digits
    const unsigned count = leading_digit_count(rest0);
    if (count == 0) return false;
    value = static_cast<std::int64_t>(first(word0, count));
    end = text + count;
    return true;
  }
  const std::uint64_t word1 = load_word(text + 8);
  const std::uint64_t rest1 = not_digits(word1);
  if (rest1 != 0) {  // 8 to 15 digits, below 2^62
    const unsigned count = leading_digit_count(rest1);
    value =
        static_cast<std::int64_t>(eight(word0) * small_powers_of_ten[count] + first(word1, count));
    end = text + 8 + count;
    return true;
  }
  const std::uint64_t word2 = load_word(text + 16);
  const unsigned count = leading_digit_count(not_digits(word2) | (std::uint64_t{1} << 63));
  if (count > 3) return false;  // more than 19 digits
  // At most 19 digits: below 10^19 < 2^64, exact.
  const std::uint64_t magnitude =
      (eight(word0) * 100000000 + eight(word1)) * small_powers_of_ten[count] + first(word2, count);
  if (magnitude > static_cast<std::uint64_t>(harness::int63_max)) return false;
  value = static_cast<std::int64_t>(magnitude);
  end = text + 16 + count;
  return true;
}

#if defined(LIMB_VECTOR_LINES)
// The vector reader: finds the line feeds of up to 128 bytes at once, then converts each line
// between two of them with multiply-adds on all its digits together. Finding the line ends
// first takes them off the chain of one line's end leading to the next line's conversion, and a
// line's sixteen digits cost a handful of instructions. It takes plain decimal lines of 1 to 19
// digits whose value is at most 2^62 - 1 and leaves every other line to the caller, so it gives
// the integer text rule's result wherever it gives one. Built for AVX2 (SSSE3's byte shuffle and
// multiply-add, SSE4.1's narrowing, AVX2's 256-bit forms) with BMI1 and BMI2, it runs only where
// the processor has them.
namespace vector_lines {

#define LIMB_VECTOR_TARGET gnu::target("avx2,bmi,bmi2")

// align[n] is the byte shuffle that moves the first n bytes of a vector to its last n lanes and
// puts zeros in the lanes before them (a shuffle index with bit 7 set gives zero): n digit
// values become the number they write, with leading zeros, in sixteen lanes.
struct alignas(16) shuffle {
  std::uint8_t lane[16];
};
constexpr std::array<shuffle, 17> make_align() {
  std::array<shuffle, 17> align{};
  for (unsigned n = 0; n <= 16; ++n)
    for (unsigned j = 0; j < 16; ++j)
      align[n].lane[j] = j < 16 - n ? 0x80 : static_cast<std::uint8_t>(j - (16 - n));
  return align;
}
inline constexpr std::array<shuffle, 17> align = make_align();

// The number written by sixteen digit values, lane 0 the most significant: neighbours are
// combined into pairs (at most 99, an unsigned-by-signed byte multiply-add), fours (at most
// 9999, a 16-bit multiply-add), which are narrowed back to 16 bits losing nothing, and eights
// (at most 99999999, within a 32-bit lane); the two eights make the number.
[[LIMB_VECTOR_TARGET]] inline std::uint64_t sixteen_digits(__m128i values) {
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi16(0x010a));  // bytes 10, 1
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // words 100, 1
  const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours),
                                        _mm_set1_epi32(0x00012710));  // words 10000, 1
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xffffffff) * 100000000 + (both >> 32);
}

// The first count (0 to 16) of sixteen digit values, moved to the last lanes after zeros.
[[LIMB_VECTOR_TARGET]] inline __m128i first_digits(__m128i values, unsigned count) {
  return _mm_shuffle_epi8(values,
                          _mm_load_si128(reinterpret_cast<const __m128i*>(align[count].lane)));
}

// The value of the n (1 to 16) decimal digits at line; reads the 16 bytes from line.
[[LIMB_VECTOR_TARGET]] inline std::uint64_t short_line_value(const char* line, unsigned n) {
  const __m128i values =
      _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)), _mm_set1_epi8('0'));
  return sixteen_digits(first_digits(values, n));
}

// long_align[n], for n = 1 ... 19, is the pair of shuffles of long_line_value: in the lower
// half align[h], in the upper half align[n - h], with h = n - 16 when n > 16 and 0 otherwise.
struct alignas(32) long_shuffle {
  std::uint8_t lane[32];
};
constexpr unsigned high_digits(unsigned n) {
  return n > 16 ? n - 16 : 0;
}
constexpr std::array<long_shuffle, 20> make_long_align() {
  std::array<long_shuffle, 20> pairs{};
  for (unsigned n = 1; n < pairs.size(); ++n)
    for (unsigned j = 0; j < 16; ++j) {
      pairs[n].lane[j] = align[high_digits(n)].lane[j];
      pairs[n].lane[16 + j] = align[n - high_digits(n)].lane[j];
    }
  return pairs;
}
inline constexpr std::array<long_shuffle, 20> long_align = make_long_align();

// The value of the n (1 to 19) decimal digits at line, without a branch: the first h digits
// (h as in long_align) make the high part, the n - h after them the low part. Both halves of a
// 256-bit vector are aligned and converted together, as sixteen_digits does with one, the high
// part in the lower half. Reads the 16 bytes from line and the 16 from line + h.
[[LIMB_VECTOR_TARGET]] inline std::uint64_t long_line_value(const char* line, unsigned n) {
  const __m256i bytes =
      _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + high_digits(n))),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(line)));
  const __m256i values =
      _mm256_shuffle_epi8(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')),
                          _mm256_load_si256(reinterpret_cast<const __m256i*>(long_align[n].lane)));
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x010a));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i eights =
      _mm256_madd_epi16(_mm256_packus_epi32(fours, fours), _mm256_set1_epi32(0x00012710));
  // The high part's at most three digits lie in its second eight, the lower half's 32-bit lane 1.
  const auto high =
      static_cast<std::uint32_t>(_mm_extract_epi32(_mm256_castsi256_si128(eights), 1));
  const auto low =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(eights, 1)));
  // Below 10^19 < 2^64: exact.
  return std::uint64_t{high} * 10000000000000000 + (low & 0xffffffff) * 100000000 + (low >> 32);
}

// The bytes whose line feeds the reader finds at once: room for a value of either layout in
// the usual widths (9 lines of up to 11 bytes, 5 of up to 20), so that its lines are read
// without a second search, which would be a branch that goes one way or the other by the
// lengths of the lines.
inline constexpr unsigned window = 128;

// Bit i of feeds[i / 64] set for each line feed at at[i], i < window, that comes before the
// first byte that is neither a digit nor a line feed. Reads sixteen bytes at a time and the next
// sixteen only when these hold no such byte: the stream's sentinel is one, so every read starts
// at or before it, within the bytes readable after it.
[[LIMB_VECTOR_TARGET]] inline void find_line_feeds(const char* at, std::uint64_t (&feeds)[2]) {
  static_assert(16 <= 1 + harness::example_stream::readable_after,
                "the example stream's padding must cover the vector reader's reads");
  feeds[0] = feeds[1] = 0;
  for (unsigned chunk = 0; chunk < window; chunk += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + chunk));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    // A byte is a digit when its value less '0', unsigned, is at most 9.
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const __m128i feed = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
    auto feed_bits = static_cast<unsigned>(_mm_movemask_epi8(feed));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, feed)));
    const bool last = (other & 0xffff) != 0;
    if (last) feed_bits = _bzhi_u32(feed_bits, static_cast<unsigned>(std::countr_zero(other)));
    feeds[chunk / 64] |= std::uint64_t{feed_bits} << (chunk % 64);
    if (last) return;
  }
}

// Reads up to count lines from next into limbs, each a plain decimal line the reader takes, and
// returns how many it read; next is left at the first line not read. The caller guarantees that
// the bytes from next on end with the stream's sentinel, followed by the bytes readable after it.
// With LongLines it takes lines of up to 19 digits, the widths of a limb above 53 bits; else
// only those of up to 16 (2^53 < 10^16), which it converts in fewer steps.
template <bool LongLines>
[[LIMB_VECTOR_TARGET, gnu::noinline]] std::size_t read_lines(const char*& next, std::int64_t* limbs,
                                                             std::size_t count) {
  constexpr unsigned max_digits = LongLines ? 19 : 16;
  std::size_t k = 0;
  while (k < count) {
    std::uint64_t feeds[2];
    find_line_feeds(next, feeds);
    if ((feeds[0] | feeds[1]) == 0) break;
    unsigned start = 0;
    do {
      // The first line feed of the two words and its removal, without a branch: once the low
      // word is empty (countr_zero gives 64), the high word's count is added and its bit taken.
      const std::uint64_t low_empty = std::uint64_t{0} - (feeds[0] == 0);
      const auto end = static_cast<unsigned>(std::countr_zero(feeds[0]) +
                                             (std::countr_zero(feeds[1]) & low_empty));
      feeds[1] &= feeds[1] - (low_empty & 1);
      feeds[0] &= feeds[0] - 1;
      const unsigned n = end - start;
      if (n == 0 || n > max_digits) {
        next += start;
        return k;
      }
      // The line's 16-byte reads end at most 15 bytes after its line feed, which lies before
      // the sentinel: within the bytes readable after it.
      const std::uint64_t magnitude =
          LongLines ? long_line_value(next + start, n) : short_line_value(next + start, n);
      if (magnitude > static_cast<std::uint64_t>(harness::int63_max)) {
        next += start;
        return k;
      }
      limbs[k++] = static_cast<std::int64_t>(magnitude);
      start = end + 1;
    } while ((feeds[0] | feeds[1]) != 0 && k < count);
    next += start;
  }
  return k;
}

#undef LIMB_VECTOR_TARGET

}  // namespace vector_lines
#endif

// Whether read_reg uses the vector reader: false until choose_line_reader finds the processor
// able to run it, so that a program that does not choose reads with the portable scan. The
// tests set it to check both readers on this machine.
inline bool vector_lines_chosen = false;

// Chooses the reader once, at start-up, by the processor's features.
inline void choose_line_reader() {
#if defined(LIMB_VECTOR_LINES)
  __builtin_cpu_init();
  vector_lines_chosen = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                        __builtin_cpu_supports("bmi2");
#endif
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
  std::size_t k = 0;
#if defined(LIMB_VECTOR_LINES)
  if (vector_lines_chosen)
    k = vector_lines::read_lines<(F::limb_bits > 53)>(next, r.data(), r.size());
#endif
  for (; k < r.size(); ++k) {
    auto& l = r[k];
    const char* end = nullptr;
    // The digits end at the block's end at the latest, where the stream's sentinel stands, so a
    // line feed after them lies within the block.
    if (scan_plain_decimal(next, l, end) && *end == '\n') [[likely]] {
      next = end + 1;
      continue;
    }
    input.consume_to(next);
    report.reading_line(k);
    l = read_limb_streaming(input, report);
    next = input.buffered();
  }
  input.consume_to(next);
}

}  // namespace limb
