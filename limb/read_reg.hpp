// Reading limb lines: a value of limb_count lines into a register, each line converted by the
// integer text rule (harness/text_to_int.hpp), the usual plain decimal line on a fast path of
// its own that reads the stream's buffer in place: one of a short list of readers (a group of
// values converted ahead with AVX-512, a whole value at a time with AVX-512, line after line
// with AVX2, the portable scan), the first that the processor can run chosen on the list's
// first use (harness/reader_list.hpp).
#pragma once

#include <algorithm>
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
#include "harness/reader_list.hpp"
#include "harness/text_to_int.hpp"

// The vector readers wherever the vector forms of the digit words are built (on x86-64 processors,
// unless the build asks for the portable form alone, so that the tests can check that form on
// this machine too). Each is compiled for its own instructions (gnu::target), so one program
// holds them all.
#if defined(HARNESS_DIGIT_VECTORS)
#define LIMB_VECTOR_LINES 1
#endif

namespace limb {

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
  using harness::eight_digits_value;
  using harness::first_digits_value;
  using harness::leading_digit_count;
  using harness::load_word;
  using harness::not_digits;
  using harness::powers_of_ten;

  const std::uint64_t word0 = load_word(text);
  const std::uint64_t rest0 = not_digits(word0);
  if (rest0 != 0) {  // up to 7 digits
    const unsigned count = leading_digit_count(rest0);
    if (count == 0) return false;
    value = static_cast<std::int64_t>(first_digits_value(word0, count));
    end = text + count;
    return true;
  }
  const std::uint64_t word1 = load_word(text + 8);
  const std::uint64_t rest1 = not_digits(word1);
  if (rest1 != 0) {  // 8 to 15 digits, below 2^62
    const unsigned count = leading_digit_count(rest1);
    value = static_cast<std::int64_t>(eight_digits_value(word0) * powers_of_ten[count] +
                                      first_digits_value(word1, count));
    end = text + 8 + count;
    return true;
  }
  const std::uint64_t word2 = load_word(text + 16);
  const unsigned count = leading_digit_count(not_digits(word2) | (std::uint64_t{1} << 63));
  if (count > 3) return false;  // more than 19 digits
  // At most 19 digits: below 10^19 < 2^64, exact.
  const std::uint64_t magnitude =
      (eight_digits_value(word0) * powers_of_ten[8] + eight_digits_value(word1)) *
          powers_of_ten[count] +
      first_digits_value(word2, count);
  if (magnitude > static_cast<std::uint64_t>(harness::int63_max)) return false;
  value = static_cast<std::int64_t>(magnitude);
  end = text + 16 + count;
  return true;
}

// What a reader of lines read: the first byte after the lines it read, and their number.
struct lines_read {
  const char* next;
  std::size_t count;
};

// Whether the lines of layout F need the readers' long form: a limb above 53 bits has up to 19
// digits, more than the short form's 16 (2^53 < 10^16).
template <class F>
inline constexpr bool long_lines = F::limb_bits > 53;

// The values that a block reader converted ahead, a group of them, with what it needs to find
// them again: the stream's block they lie in, and where each ends. The group is small enough
// that its limbs stay in the first-level cache from their conversion to their check; the values
// are consecutive, at the first byte of the next one listed. A value that holds a line the
// reader does not take (empty, too long or too large) is listed as not taken: it is read line
// by line, and the values after it are still listed.
template <class F>
struct value_window {
  static constexpr std::size_t values = 96;  // 32 examples of three values
  static constexpr std::size_t lines = values * F::limb_count;
  std::uint64_t block = 0;
  const char* at = nullptr;
  std::size_t next = 0;
  std::size_t count = 0;
  // The first byte of the first value listed.
  const char* from = nullptr;
  // The first byte after value v: after the line feed of its last line, line
  // (v + 1) * limb_count - 1, whose offset follows that of the line feed before the first.
  const char* end_of(std::size_t v) const { return from + feeds[(v + 1) * F::limb_count] + 1; }
  // Bit v % 64 of taken[v / 64]: value v was read in place.
  std::array<std::uint64_t, (values + 63) / 64> taken{};
  bool is_taken(std::size_t v) const { return (taken[v / 64] >> (v % 64) & 1) != 0; }
  // Whether values first ... first + n - 1 (n at most 64) were all read in place.
  bool all_taken(std::size_t first, std::size_t n) const {
    const std::size_t word = first / 64, bit = first % 64;
    std::uint64_t bits = taken[word] >> bit;
    if (bit + n > 64) bits |= taken[word + 1] << (64 - bit);
    const std::uint64_t wanted = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    return (bits & wanted) == wanted;
  }
  // Room for the conversion's last sixteen lines, which may run past the group's.
  alignas(64) std::array<std::int64_t, lines + 16> limbs{};
  // The line feeds found, as offsets from the first line, after the offset -1 (0xffff) of the
  // line feed before it; the vector stores of a 64-byte chunk's line feeds may run 63 entries
  // past the group's lines. And the lines the block reader does not take, bit i % 64 of
  // refused[i / 64] for line i.
  alignas(64) std::array<std::uint16_t, 1 + lines + 64> feeds{};
  std::array<std::uint64_t, lines / 64 + 1> refused{};
};

#if defined(LIMB_VECTOR_LINES)
// The vector reader: finds the line feeds of up to 128 bytes at once, then converts each line
// between two of them with multiply-adds on all its digits together. Finding the line ends
// first takes them off the chain of one line's end leading to the next line's conversion, and a
// line's sixteen digits cost a handful of instructions. It takes plain decimal lines of 1 to 19
// digits whose value is at most 2^62 - 1 and leaves every other line to the caller, so it gives
// the integer text rule's result wherever it gives one. Built for AVX2 (SSSE3's byte shuffle and
// multiply-add, AVX2's 256-bit forms) with BMI1, BMI2 and POPCNT (HARNESS_TARGET_AVX2), it runs
// only where the processor has them (harness::cpu_has_avx2).
namespace vector_lines {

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

// The first count (0 to 16) of sixteen digit values, moved to the last lanes after zeros.
[[HARNESS_TARGET_AVX2]] inline __m128i first_digits(__m128i values, unsigned count) {
  return _mm_shuffle_epi8(values,
                          _mm_load_si128(reinterpret_cast<const __m128i*>(align[count].lane)));
}

// The value of the n (1 to 16) decimal digits at line; reads the 16 bytes from line.
[[HARNESS_TARGET_AVX2]] inline std::uint64_t short_line_value(const char* line, unsigned n) {
  const __m128i values =
      _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)), _mm_set1_epi8('0'));
  return static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(harness::sixteen_digits(first_digits(values, n))));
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
// 256-bit vector are aligned and converted together by sixteen_digits, the high part in the
// lower half. Reads the 16 bytes from line and the 16 from line + h.
[[HARNESS_TARGET_AVX2]] inline std::uint64_t long_line_value(const char* line, unsigned n) {
  const __m256i bytes =
      _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + high_digits(n))),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(line)));
  const __m256i values =
      _mm256_shuffle_epi8(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')),
                          _mm256_load_si256(reinterpret_cast<const __m256i*>(long_align[n].lane)));
  // The high part's at most three digits in the lower half, the low part in the upper.
  const __m256i parts = harness::sixteen_digits(values);
  const auto high = static_cast<std::uint64_t>(_mm256_extract_epi64(parts, 0));
  const auto low = static_cast<std::uint64_t>(_mm256_extract_epi64(parts, 2));
  // Below 10^19 < 2^64: exact.
  return high * 10000000000000000 + low;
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
[[HARNESS_TARGET_AVX2]] inline void find_line_feeds(const char* at, std::uint64_t (&feeds)[2]) {
  static_assert(16 <= 1 + harness::example_stream::readable_after,
                "the example stream's padding must cover the vector reader's reads");
  feeds[0] = feeds[1] = 0;
  for (unsigned chunk = 0; chunk < window; chunk += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + chunk));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digit = harness::digit_lanes(values);
    const __m128i feed = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
    auto feed_bits = static_cast<unsigned>(_mm_movemask_epi8(feed));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, feed)));
    const bool last = (other & 0xffff) != 0;
    if (last) feed_bits = _bzhi_u32(feed_bits, static_cast<unsigned>(std::countr_zero(other)));
    feeds[chunk / 64] |= std::uint64_t{feed_bits} << (chunk % 64);
    if (last) return;
  }
}

// Reads up to Count lines from next into limbs, each a plain decimal line the reader takes, and
// returns how many it read and the first line not read. The caller guarantees that
// the bytes from next on end with the stream's sentinel, followed by the bytes readable after it.
// With LongLines it takes lines of up to 19 digits, the widths of a limb above 53 bits; else
// only those of up to 16 (2^53 < 10^16), which it converts in fewer steps.
template <bool LongLines, std::size_t Count>
[[HARNESS_TARGET_AVX2, gnu::noinline]] lines_read read_lines(const char* next,
                                                             std::int64_t* limbs) {
  constexpr unsigned max_digits = LongLines ? 19 : 16;
  std::size_t k = 0;
  while (k < Count) {
    std::uint64_t feeds[2];
    find_line_feeds(next, feeds);
    if ((feeds[0] | feeds[1]) == 0) break;
    unsigned start = 0;
    do {
      // The first line feed of the two words and its removal, without a branch: once the low
      // word is empty (countr_zero gives 64), the high word's count is added and its bit taken.
      // The emptiness is a 0-or-1 value and the count a select: a mask made of it (0 - bit)
      // becomes `sbb r, r`, which some processors make wait for the last write of r, here the
      // conversion of the line before, and so chains every line to the one before it.
      const std::uint64_t low_empty = feeds[0] == 0 ? 1 : 0;
      const int high = low_empty != 0 ? std::countr_zero(feeds[1]) : 0;
      const auto end = static_cast<unsigned>(std::countr_zero(feeds[0]) + high);
      feeds[1] &= feeds[1] - low_empty;
      feeds[0] &= feeds[0] - 1;
      const unsigned n = end - start;
      if (n == 0 || n > max_digits) return {next + start, k};
      // The line's 16-byte reads end at most 15 bytes after its line feed, which lies before
      // the sentinel: within the bytes readable after it.
      const std::uint64_t magnitude =
          LongLines ? long_line_value(next + start, n) : short_line_value(next + start, n);
      if (magnitude > static_cast<std::uint64_t>(harness::int63_max)) return {next + start, k};
      limbs[k++] = static_cast<std::int64_t>(magnitude);
      start = end + 1;
    } while ((feeds[0] | feeds[1]) != 0 && k < Count);
    next += start;
  }
  return {next, k};
}

}  // namespace vector_lines

// The value reader for AVX-512 with byte permutes (VBMI, VBMI2): a whole value's lines at once.
// It loads the 128 bytes at the value's first line, finds their line feeds and the bytes that
// are neither a digit nor a line feed as bitmaps, and checks in one test that the first count
// line feeds end lines of 1 to max_digits digits with nothing else before them. Then one byte
// permute moves the digits of 4 lines (up to 16 digits each) to the ends of their own 16-byte
// fields, with zeros before them, and multiply-adds convert every field at once; a wide value
// takes two permutes, the second holding its fifth line and the digits above the sixteenth of
// all five. It reads a value only whole, and leaves any other to the caller with nothing
// stored, so it gives the integer text rule's result wherever it gives one.
namespace value_512 {

// The bytes looked at for one value: room for a value of either layout in the usual widths
// (9 lines of up to 11 bytes, 5 of up to 20).
inline constexpr unsigned window = 128;

// Byte constants of the permutes, 64 lanes each.
struct alignas(64) lanes {
  std::uint8_t lane[64];
};
constexpr lanes make_lanes(unsigned (*f)(unsigned)) {
  lanes l{};
  for (unsigned j = 0; j < 64; ++j)
    l.lane[j] = static_cast<std::uint8_t>(f(j));
  return l;
}
// 0, 1, ..., 63: lane numbers, and positions within 64 bytes.
inline constexpr lanes iota = make_lanes([](unsigned j) { return j; });
// Lane j of the first vector of fields belongs to line j / 16, and stands 16 - j % 16 bytes
// before that line's end (its line feed).
inline constexpr lanes field_line = make_lanes([](unsigned j) { return j / 16; });
inline constexpr lanes field_offset = make_lanes([](unsigned j) { return (j % 16 - 16) & 0xff; });

// The second vector of a wide value (LongLines): lane 0 the low sixteen digits of line 4 as
// field_offset has them, lane 1 the digits 17 to 20 from the end (the high part, at most 3
// digits) of lines 0 to 3 in 4-byte fields, lane 2 that of line 4 in its first 4 bytes; the
// other bytes stand 64 bytes before a line's end, before any line feed of a valid line, so
// they are zeros.
inline constexpr lanes high_field_line = make_lanes([](unsigned j) {
  const unsigned t = j % 16;
  switch (j / 16) {
    case 0:
      return 4u;
    case 1:
      return t / 4;
    case 2:
      return t < 4 ? 4u : 0u;
    default:
      return 0u;
  }
});
inline constexpr lanes high_field_offset = make_lanes([](unsigned j) {
  const unsigned t = j % 16;
  const unsigned away = 0x100 - 64;
  switch (j / 16) {
    case 0:
      return (t - 16) & 0xff;
    case 1:
      return (t % 4 - 20) & 0xff;
    case 2:
      return t < 4 ? (t - 20) & 0xff : away;
    default:
      return away;
  }
});

// The fields of lines first_line + field_lines[j] by one permute: lane j of a line's field takes
// the byte at the line's end plus field_offset[j] (a negative offset), or zero when that byte is
// not after the line feed before it: the digit values of the fields.
[[HARNESS_TARGET_AVX512]] inline __m512i field_digits(unsigned first_line, __m512i ends,
                                                      __m512i before, __m512i values0,
                                                      __m512i values1, __m512i offsets,
                                                      __m512i field_lines) {
  const __m512i line =
      _mm512_add_epi8(field_lines, _mm512_set1_epi8(static_cast<char>(first_line)));
  const __m512i at = _mm512_add_epi8(_mm512_permutexvar_epi8(line, ends), offsets);
  const std::uint64_t inside = _mm512_cmpgt_epi8_mask(at, _mm512_permutexvar_epi8(line, before));
  return _mm512_maskz_permutex2var_epi8(inside, values0, at, values1);
}

// Reads the Count lines of one value at next into limbs when they are all plain decimal lines
// of 1 to 16 digits (with LongLines, 1 to 19 digits and at most 2^62 - 1) within the window,
// and returns Count and the first byte after them; otherwise returns 0 and next, with nothing
// stored. The caller guarantees that the bytes from next on end with the stream's sentinel,
// followed by the bytes readable after it.
template <bool LongLines, std::size_t Count>
[[HARNESS_TARGET_AVX512, gnu::noinline]] lines_read read_value(const char* next,
                                                               std::int64_t* limbs) {
  static_assert(window <= 1 + harness::example_stream::readable_after,
                "the example stream's padding must cover the value reader's window");
  static_assert(Count >= 1 && Count <= 16);
  constexpr unsigned max_digits = LongLines ? 19 : 16;
  const __m512i iota_lanes = _mm512_load_si512(iota.lane);
  const __m512i bytes0 = _mm512_loadu_si512(next);
  const __m512i bytes1 = _mm512_loadu_si512(next + 64);
  const __m512i feed = _mm512_set1_epi8('\n');
  const std::uint64_t feeds0 = _mm512_cmpeq_epi8_mask(bytes0, feed);
  const std::uint64_t feeds1 = _mm512_cmpeq_epi8_mask(bytes1, feed);
  const __m512i values0 = _mm512_sub_epi8(bytes0, _mm512_set1_epi8('0'));
  const __m512i values1 = _mm512_sub_epi8(bytes1, _mm512_set1_epi8('0'));
  const std::uint64_t others0 = ~(harness::digit_mask(values0) | feeds0);
  const std::uint64_t others1 = ~(harness::digit_mask(values1) | feeds1);

  // The positions of the line feeds, in order, one a byte lane (zeros after the last): those
  // of each half compressed, then joined.
  const __m512i in0 = _mm512_maskz_compress_epi8(feeds0, iota_lanes);
  const __m512i in1 =
      _mm512_maskz_compress_epi8(feeds1, _mm512_add_epi8(iota_lanes, _mm512_set1_epi8(64)));
  const auto count_low = static_cast<unsigned>(std::popcount(feeds0));
  const auto low_lanes = static_cast<char>(count_low);
  const __m512i join = _mm512_mask_add_epi8(
      iota_lanes, _mm512_cmpge_epu8_mask(iota_lanes, _mm512_set1_epi8(low_lanes)), iota_lanes,
      _mm512_set1_epi8(static_cast<char>(64 - low_lanes)));
  const __m512i ends = _mm512_permutex2var_epi8(in0, join, in1);
  // The line feed before each line, -1 before the first.
  const __m512i before =
      _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(-1), ~std::uint64_t{1},
                                   _mm512_sub_epi8(iota_lanes, _mm512_set1_epi8(1)), ends);

  // The one check: the first Count lines hold 1 to max_digits bytes each, which is false when
  // the window holds fewer line feeds (the lanes after the last are zeros), and no byte before
  // the last line feed is neither a digit nor a line feed.
  const __m512i length_less_1 = _mm512_sub_epi8(_mm512_sub_epi8(ends, before), _mm512_set1_epi8(2));
  const std::uint64_t lines = (std::uint64_t{1} << Count) - 1;
  const std::uint64_t good_lengths =
      _mm512_cmple_epu8_mask(length_less_1, _mm512_set1_epi8(max_digits - 1));
  // The Count-th line feed, found from the bitmaps alone: the one chain from a value's first
  // line to the next value's, kept short.
  const unsigned last_feed =
      count_low >= Count ? static_cast<unsigned>(
                               std::countr_zero(_pdep_u64(std::uint64_t{1} << (Count - 1), feeds0)))
                         : 64 + static_cast<unsigned>(std::countr_zero(_pdep_u64(
                                    std::uint64_t{1} << ((Count - 1 - count_low) & 63), feeds1)));
  const unsigned first_other = others0 != 0 ? static_cast<unsigned>(std::countr_zero(others0))
                                            : 64 + static_cast<unsigned>(std::countr_zero(others1));
  if ((good_lengths & lines) != lines || first_other < last_feed) return {next, 0};

  const __m512i offsets = _mm512_load_si512(field_offset.lane);
  const __m512i field_lines = _mm512_load_si512(field_line.lane);
  if constexpr (!LongLines) {
    // Four values a group, in the low 64 bits of each 128-bit lane.
    const __m512i pick = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    for (unsigned g = 0; g < Count; g += 4) {
      const __m512i value = _mm512_permutexvar_epi64(
          pick, harness::sixteen_digits(
                    field_digits(g, ends, before, values0, values1, offsets, field_lines)));
      const auto store = static_cast<__mmask8>((1u << std::min(4u, unsigned(Count) - g)) - 1);
      _mm256_mask_storeu_epi64(limbs + g, store, _mm512_castsi512_si256(value));
    }
  } else {
    // The low sixteen digits of lines 0 to 3 in the first vector, the rest in the second
    // (high_field_line): each line is its high part (a four of the second vector, read at the
    // fours step) times 10^16 plus its low part (below 10^19 < 2^64: exact). All are checked
    // against 2^62 - 1 before any is stored.
    static_assert(Count <= 5, "a wide value's lines fill the two vectors of the value reader");
    const __m512i low_a = harness::sixteen_digits(
        field_digits(0, ends, before, values0, values1, offsets, field_lines));
    const __m512i second =
        field_digits(0, ends, before, values0, values1, _mm512_load_si512(high_field_offset.lane),
                     _mm512_load_si512(high_field_line.lane));
    const __m512i fours = harness::digit_fours(second);
    const __m512i low_b = harness::sixteen_digits(second);
    const __m256i ten_16 = _mm256_set1_epi64x(10000000000000000);
    const __m256i first4 = _mm256_add_epi64(
        _mm256_mullo_epi64(_mm256_cvtepu32_epi64(_mm512_extracti32x4_epi32(fours, 1)), ten_16),
        _mm512_castsi512_si256(
            _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), low_a)));
    const __m128i fifth =
        _mm_add_epi64(_mm_mullo_epi64(_mm_cvtepu32_epi64(_mm512_extracti32x4_epi32(fours, 2)),
                                      _mm256_castsi256_si128(ten_16)),
                      _mm512_castsi512_si128(low_b));
    const auto in_first = static_cast<__mmask8>((1u << std::min(4u, unsigned(Count))) - 1);
    const auto in_fifth = static_cast<__mmask8>(Count > 4 ? 1 : 0);
    const __m256i most = _mm256_set1_epi64x(harness::int63_max);
    if ((_mm256_cmpgt_epu64_mask(first4, most) & in_first) != 0 ||
        (_mm_cmpgt_epu64_mask(fifth, _mm256_castsi256_si128(most)) & in_fifth) != 0) {
      return {next, 0};
    }
    _mm256_mask_storeu_epi64(limbs, in_first, first4);
    _mm_mask_storeu_epi64(limbs + 4, in_fifth, fifth);
  }
  return {next + last_feed + 1, Count};
}

}  // namespace value_512

// The block reader for AVX-512 with byte permutes (VBMI, VBMI2): a group of values at once, so
// that no value's reading waits for the one before it and the group's limbs stay in the
// first-level cache until they are checked. One pass over the buffered bytes finds the line
// feeds of the group's lines, a 64-byte chunk at a time, and stores their offsets in order
// (vpcompressb); it stops at the first byte that is neither a digit nor a line feed (the
// stream's sentinel at the latest). Then the lines are converted sixteen at a time, their line
// feeds and lengths in one register, four per two-source byte permute of the 128 bytes from the
// first one's start, which moves each line's last 16 digits to the end of a 16-byte field with
// zeros before them; multiply-adds convert the four fields together, and for the 62-bit layout
// a second permute of the same bytes moves the digits before those into 4-byte fields. A value
// with a line that is empty, too long or above 2^62 - 1 is listed as not taken, and read line
// by line by the caller, as is the value that runs over the end of the buffered bytes; every
// value taken holds the integer text rule's values.
namespace block_512 {

// Finds the line feeds of up to `want` lines from next on, storing their offsets from next at
// feeds[0], feeds[1], ... (feeds[-1] is 0xffff, the line feed before next), and returns how
// many lines it found, each of digits alone. It stops at the first byte that is neither a digit
// nor a line feed, the stream's sentinel at the latest. The caller guarantees that the bytes
// from next on end with the sentinel, followed by the bytes readable after it, and that they
// are fewer than 2^16.
[[HARNESS_TARGET_AVX512]] inline std::size_t find_lines(const char* next, std::uint16_t* feeds,
                                                        std::size_t want) {
  const __m512i iota = _mm512_load_si512(value_512::iota.lane);
  std::size_t found = 0;
  for (std::uint16_t at = 0; found < want; at = static_cast<std::uint16_t>(at + 64)) {
    const __m512i bytes = _mm512_loadu_si512(next + at);
    std::uint64_t line_feeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    const std::uint64_t others =
        ~(harness::digit_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0'))) | line_feeds);
    // The line feeds before the first other byte (all of them when there is none): those among
    // the bits up to and including that byte's.
    line_feeds &= _blsmsk_u64(others);
    // Their offsets from next, 32 at a time.
    const __m512i in_chunk = _mm512_maskz_compress_epi8(line_feeds, iota);
    const __m512i from = _mm512_set1_epi16(static_cast<short>(at));
    _mm512_storeu_si512(
        feeds + found,
        _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(in_chunk)), from));
    const auto count = static_cast<unsigned>(std::popcount(line_feeds));
    if (count > 32) [[unlikely]] {
      _mm512_storeu_si512(
          feeds + found + 32,
          _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(in_chunk, 1)), from));
    }
    found += count;
    if (others != 0) break;
  }
  return found;
}

// Group g (0 to 3) of first_line(4g) lines: line 4g + j / 16 in the fields of lane j.
inline constexpr std::array<value_512::lanes, 4> field_lines_of = [] {
  std::array<value_512::lanes, 4> groups{};
  for (unsigned g = 0; g < 4; ++g)
    for (unsigned j = 0; j < 64; ++j) {
      groups[g].lane[j] = static_cast<std::uint8_t>(4 * g + value_512::field_line.lane[j]);
    }
  return groups;
}();

// The same for the second vector of a wide value's lines (value_512::high_field_line): the
// lanes of lines 0 to 3 are those of group g, the lanes of line 4 (none of these) stay zero.
inline constexpr std::array<value_512::lanes, 4> high_field_lines_of = [] {
  std::array<value_512::lanes, 4> groups{};
  for (unsigned g = 0; g < 4; ++g)
    for (unsigned j = 0; j < 64; ++j) {
      const unsigned line = value_512::high_field_line.lane[j];
      groups[g].lane[j] = static_cast<std::uint8_t>(line < 4 ? 4 * g + line : 16);
    }
  return groups;
}();

// Converts the sixteen lines of digits that end at the line feeds feeds[0] ... feeds[15], four
// at a time by the value reader's permutes (value_512::field_digits) of the 128 bytes from the
// first of the four: their values go to limbs[0] ... limbs[15]. Returns the lanes of the lines
// it does not take, whose values mean nothing: those of no digit or more than 16 (with
// LongLines, 19), and with LongLines those above 2^62 - 1.
template <bool LongLines>
[[HARNESS_TARGET_AVX512]] inline unsigned convert_sixteen(const char* next,
                                                          const std::uint16_t* feeds,
                                                          std::int64_t* limbs) {
  // Each line's line feed and the line feed before it as an offset from its four's start (the
  // one before the four's first line at -1), one a byte: at most 80 and at least -1.
  const __m256i feeds_at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(feeds));
  const __m256i before_at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(feeds - 1));
  const __m256i starts =
      _mm256_permutexvar_epi16(_mm256_set_epi16(12, 12, 12, 12, 8, 8, 8, 8, 4, 4, 4, 4, 0, 0, 0, 0),
                               _mm256_add_epi16(before_at, _mm256_set1_epi16(1)));
  const __m512i ends =
      _mm512_zextsi128_si512(_mm256_cvtepi16_epi8(_mm256_sub_epi16(feeds_at, starts)));
  const __m512i befores =
      _mm512_zextsi128_si512(_mm256_cvtepi16_epi8(_mm256_sub_epi16(before_at, starts)));
  const __m512i zero = _mm512_set1_epi8('0');
  const __m512i offsets = _mm512_load_si512(value_512::field_offset.lane);
  // The lengths less 1, each line feed less the one before it less 2: the byte offsets above
  // hold the lines that this leaves.
  constexpr short max_digits = LongLines ? 19 : 16;
  unsigned refused = _mm256_cmpgt_epu16_mask(
      _mm256_sub_epi16(_mm256_sub_epi16(feeds_at, before_at), _mm256_set1_epi16(2)),
      _mm256_set1_epi16(max_digits - 1));
  for (unsigned g = 0; g < 4; ++g) {
    const char* text = next + static_cast<std::uint16_t>((feeds + 4 * g)[-1] + 1);
    const __m512i values0 = _mm512_sub_epi8(_mm512_loadu_si512(text), zero);
    const __m512i values1 = _mm512_sub_epi8(_mm512_loadu_si512(text + 64), zero);
    // The low sixteen digits of each line, in the low 64 bits of the 128-bit lanes, moved to
    // the low four 64-bit lanes.
    const __m256i low = _mm512_castsi512_si256(_mm512_permutexvar_epi64(
        _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), harness::sixteen_digits(value_512::field_digits(
                                                      0, ends, befores, values0, values1, offsets,
                                                      _mm512_load_si512(field_lines_of[g].lane)))));
    if constexpr (!LongLines) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(limbs + 4 * g), low);
    } else {
      // The high part of each line, at most three digits, in the second vector's second
      // quarter, times 10^16 plus the low part: below 10^19 < 2^64, exact.
      const __m512i second = value_512::field_digits(
          0, ends, befores, values0, values1, _mm512_load_si512(value_512::high_field_offset.lane),
          _mm512_load_si512(high_field_lines_of[g].lane));
      const __m256i high =
          _mm256_cvtepu32_epi64(_mm512_extracti32x4_epi32(harness::digit_fours(second), 1));
      const __m256i value =
          _mm256_add_epi64(_mm256_mullo_epi64(high, _mm256_set1_epi64x(10000000000000000)), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(limbs + 4 * g), value);
      refused |= unsigned{_mm256_cmpgt_epu64_mask(value, _mm256_set1_epi64x(harness::int63_max))}
                 << (4 * g);
    }
  }
  return refused;
}

// Reads a group of values from next into the window, and the first of them into limbs when it
// takes it: returns the first byte after it and limb_count lines. Without limbs (null) it lists
// them all from the first. Otherwise it returns next and 0 lines: when it does not take the
// first value, which it lists read (the caller reads it line by line), and when not even one
// value's lines are whole at next, when it lists nothing. The caller guarantees that the bytes
// from next on end with the stream's sentinel, followed by the bytes readable after it, and lie
// in the stream's block `block`.
template <class F>
[[HARNESS_TARGET_AVX512, gnu::noinline]] lines_read read_values(value_window<F>& window,
                                                                std::uint64_t block,
                                                                const char* next,
                                                                std::int64_t* limbs) {
  static_assert(128 <= 1 + harness::example_stream::readable_after,
                "the example stream's padding must cover the block reader's reads");
  static_assert(harness::example_stream::block_size <= 65536, "offsets in 16 bits");
  constexpr std::size_t limb_count = F::limb_count;
  std::uint16_t* feeds = window.feeds.data() + 1;
  feeds[-1] = 0xffff;
  const std::size_t found = find_lines(next, feeds, window.lines);
  const std::size_t values = std::min(found / limb_count, window.values);
  if (values == 0) return {next, 0};
  // The lines after the last found, up to the last sixteen converted, are empty lines at its line
  // feed: within the buffered bytes.
  const std::size_t lines = values * limb_count;
  for (std::size_t i = found; i < lines + 15; ++i)
    feeds[i] = feeds[found - 1];
  window.refused.fill(0);
  std::uint64_t any_refused = 0;
  for (std::size_t i = 0; i < lines; i += 16) {
    const std::uint64_t refused =
        convert_sixteen<long_lines<F>>(next, feeds + i, window.limbs.data() + i) &
        _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(std::min<std::size_t>(16, lines - i)));
    window.refused[i / 64] |= refused << (i % 64);
    any_refused |= refused;
  }
  // Each value taken whose lines are, the usual case all of them.
  for (std::size_t word = 0; word < window.taken.size(); ++word) {
    const std::size_t first = 64 * word;
    window.taken[word] =
        values > first ? _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(values - first)) : 0;
  }
  if (any_refused != 0) [[unlikely]] {
    for (std::size_t v = 0; v < values; ++v) {
      // The value's lines in refused: limb_count bits from line v * limb_count, in one word or
      // the first two.
      const std::size_t first = v * limb_count, word = first / 64, bit = first % 64;
      std::uint64_t bits = window.refused[word] >> bit;
      if (bit + limb_count > 64) bits |= window.refused[word + 1] << (64 - bit);
      if (_bzhi_u64(bits, limb_count) != 0) window.taken[v / 64] &= ~(std::uint64_t{1} << (v % 64));
    }
  }
  window.from = next;
  window.block = block;
  window.count = values;
  window.next = 0;
  window.at = next;
  if (limbs == nullptr) return {next, 0};
  window.next = 1;
  window.at = window.end_of(0);
  if (!window.is_taken(0)) return {next, 0};
  std::copy_n(window.limbs.data(), limb_count, limbs);
  return {window.at, limb_count};
}

}  // namespace block_512
#endif

// The portable reader: it reads nothing itself, and leaves every line to the portable scan and
// the general rule.
inline lines_read read_no_lines(const char* next, std::int64_t* /*limbs*/) {
  return {next, 0};
}

// A reader of limb lines reads up to a value's lines at next, which lie in the stream's block
// `block`, into limbs, each a plain decimal line that it takes in place, and returns the first
// line it did not read (lines_read); a block reader lists the values after them that it has
// read ahead in the window. Without limbs (null) a reader only reads ahead, if it does. read_reg
// leaves every other line to the portable scan and the general rule, so all readers give the
// integer text rule's values and endings.
template <class F>
using line_reader = harness::reader_entry<lines_read (*)(
    value_window<F>& window, std::uint64_t block, const char* next, std::int64_t* limbs)>;

// A reader of one value's lines at a time, as a reader of the list: it lists nothing.
template <class F, lines_read (*Read)(const char*, std::int64_t*)>
lines_read value_at_a_time(value_window<F>& /*window*/, std::uint64_t /*block*/, const char* next,
                           std::int64_t* limbs) {
  if (limbs == nullptr) return {next, 0};
  return Read(next, limbs);
}

// The readers of layout F's lines, in order of preference.
template <class F>
inline constexpr line_reader<F> line_readers[] = {
#if defined(LIMB_VECTOR_LINES)
    {"block512", harness::cpu_has_avx512, block_512::read_values<F>},
    {"avx512", harness::cpu_has_avx512,
     value_at_a_time<F, value_512::read_value<long_lines<F>, F::limb_count>>},
    {"avx2", harness::cpu_has_avx2,
     value_at_a_time<F, vector_lines::read_lines<long_lines<F>, F::limb_count>>},
#endif
    {"portable", harness::always_supported, value_at_a_time<F, read_no_lines>},
};

// What read_reg reads a stream's values with: the reader, the first of the list that this
// processor supports unless a test or benchmark names another, and the values it has read
// ahead. One a stream.
template <class F>
struct limb_lines {
  explicit limb_lines(const line_reader<F>& r = harness::chosen_reader<line_readers<F>>())
      : reader(&r) {}
  const line_reader<F>* reader;
  value_window<F> window;

  // Whether the window lists the value that input stands at.
  bool listed(const harness::example_stream& input) const {
    return input.buffered() == window.at && window.next < window.count &&
           window.block == input.blocks_read();
  }
  // Passes over the listed value that input stands at, which the caller reads: the window's next
  // is the one after it.
  void skip() { window.at = window.end_of(window.next++); }

  // The next count (at most 64) values from where input stands, when the reader has converted
  // them ahead: consumed, their limbs back to back. Null when it has not, with nothing
  // consumed. A reader that reads ahead is asked to when the window lists nothing there, or
  // fewer than count values after a whole group: the group was begun elsewhere than where the
  // caller takes its groups of count (by read_reg), and from here on the groups begin where it
  // takes them.
  const std::int64_t* take(harness::example_stream& input, std::size_t count) {
    const bool is_listed = listed(input);
    if (!is_listed ||
        (window.count - window.next < count && window.count == value_window<F>::values)) {
      reader->read(window, input.blocks_read(), input.buffered(), nullptr);
    }
    if (!listed(input) || window.count - window.next < count ||
        !window.all_taken(window.next, count)) {
      return nullptr;
    }
    const std::int64_t* values = window.limbs.data() + window.next * F::limb_count;
    window.next += count;
    window.at = window.end_of(window.next - 1);
    input.consume_to(window.at);
    return values;
  }
};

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

// Reads the lines of r from line k on, the first at next in input's buffer, by the portable
// scan and the general rule, each converted before the next is read.
template <class F, class Report>
void read_lines_by_the_rule(harness::example_stream& input, typename F::reg& r, Report report,
                            const char* next, std::size_t k) {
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

// read_reg for a value that the window does not list, or lists as not taken. It is kept a call
// of its own: inlined into the check loop, it makes the 62-bit add check slower.
template <class F, class Report>
[[gnu::noinline]] void read_reg_in_place(harness::example_stream& input, limb_lines<F>& lines,
                                         typename F::reg& r, Report report) {
  if (lines.listed(input)) {
    lines.skip();
    return read_lines_by_the_rule<F>(input, r, report, input.buffered(), 0);
  }
  const auto [next, k] =
      lines.reader->read(lines.window, input.blocks_read(), input.buffered(), r.data());
  read_lines_by_the_rule<F>(input, r, report, next, k);
}

// Reads limb_count lines of input into r[0] ... r[limb_count - 1] with the reader of lines,
// each converted before the next is read; the end of input or a malformed line ends the check,
// leaving r partly overwritten. The value that the stream stands at may be listed in the
// reader's window, converted ahead; else a line of plain decimal digits that lies in the
// buffer, the usual line, is converted in place, the position kept in a local variable between
// the lines of a value.
template <class F, class Report = no_line_report>
void read_reg(harness::example_stream& input, limb_lines<F>& lines, typename F::reg& r,
              Report report = {}) {
  value_window<F>& window = lines.window;
  if (lines.listed(input) && window.is_taken(window.next)) [[likely]] {
    // Limb by limb: a copy of the whole becomes a string move, slow to start.
    const std::int64_t* limbs = window.limbs.data() + window.next * F::limb_count;
    for (std::size_t i = 0; i < r.size(); ++i)
      r[i] = limbs[i];
    window.at = window.end_of(window.next++);
    input.consume_to(window.at);
    return;
  }
  read_reg_in_place<F>(input, lines, r, report);
}

}  // namespace limb
