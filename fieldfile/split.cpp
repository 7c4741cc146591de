#include "fieldfile/split.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <memory>
#include <optional>

#include "harness/digit_words.hpp"
#include "harness/reader_list.hpp"

namespace fieldfile {
namespace {

constexpr std::size_t block_size = std::size_t{64} << 10;

// Reads up to n bytes at offset into buffer, retrying after a signal; false on a read error.
bool read_at(int fd, char* buffer, std::size_t n, std::int64_t offset, std::size_t& got) {
  for (;;) {
    const ssize_t r = ::pread(fd, buffer, n, offset);
    if (r >= 0) {
      got = static_cast<std::size_t>(r);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

// Reads bytes [from, to) of fd a block at a time, fewer where the file ends before to, and
// hands each block and its offset to take, until take returns true; false on a read error.
template <class Take>
bool read_blocks(int fd, std::int64_t from, std::int64_t to, Take&& take) {
  if (from >= to) return true;
  const auto buffer = std::make_unique_for_overwrite<char[]>(block_size);
  while (from < to) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from, block_size));
    if (!read_at(fd, buffer.get(), want, from, got)) return false;
    if (got == 0 || take(std::string_view(buffer.get(), got), from)) break;
    from += static_cast<std::int64_t>(got);
  }
  return true;
}

// The byte after the n-th line feed (n >= 1) among bytes, or nothing when they hold fewer; n
// then counts down by those they hold.
std::optional<std::size_t> after_line_feeds(std::string_view bytes, std::uint64_t& n) {
  for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string_view::npos;) {
    ++at;
    if (--n == 0) return at;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Counted in 32 byte lanes that the compiler makes vectors of the widest kind it is let use,
// each lane counting at most 255 before the lanes are added up: several times as fast as
// std::count, which widens every comparison to the width of its result.
[[gnu::always_inline]] inline std::uint64_t count_in_lanes(const char* bytes, std::size_t n) {
  constexpr std::size_t lanes = 32;
  std::uint64_t count = 0;
  while (n > 0) {
    const std::size_t stretch = std::min<std::size_t>(n, 255 * lanes);
    std::uint8_t lane[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= stretch; i += lanes)
      for (std::size_t j = 0; j < lanes; ++j)
        lane[j] = static_cast<std::uint8_t>(lane[j] + (bytes[i + j] == '\n'));
    for (const std::uint8_t c : lane)
      count += c;
    for (; i < stretch; ++i)
      count += bytes[i] == '\n';
    bytes += stretch;
    n -= stretch;
  }
  return count;
}

#if defined(HARNESS_DIGIT_VECTORS)
// 32 bytes at a time: the line feeds' mask, all ones in their bytes, taken from one of two
// vectors of byte counts, which are added up every 255 vectors, before a byte can overflow; the
// last bytes by the lanes.
[[HARNESS_TARGET_AVX2]] inline __m256i add_feeds(__m256i counts, const char* at) {
  return _mm256_sub_epi8(counts,
                         _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                                           _mm256_set1_epi8('\n')));
}
[[HARNESS_TARGET_AVX2]] std::uint64_t line_feeds_avx2(const char* bytes, std::size_t n) {
  constexpr std::size_t width = 32, stretch = 255 * width;
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (n - i >= width) {
    const std::size_t end = i + std::min(stretch, (n - i) / width * width);
    __m256i even = zero, odd = zero;
    for (; i + 2 * width <= end; i += 2 * width) {
      even = add_feeds(even, bytes + i);
      odd = add_feeds(odd, bytes + i + width);
    }
    if (i < end) {
      even = add_feeds(even, bytes + i);
      i += width;
    }
    const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(even, zero), _mm256_sad_epu8(odd, zero));
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
             static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
  }
  return count + count_in_lanes(bytes + i, n - i);
}

// 64 bytes at a time: the line feeds' mask adds one to their bytes in one of two vectors of byte
// counts, which are added up every 255 vectors, before a byte can overflow; the last bytes in
// one load that reads none past them.
[[HARNESS_TARGET_AVX512]] inline __m512i add_feeds(__m512i counts, const char* at) {
  return _mm512_mask_add_epi8(
      counts, _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at), _mm512_set1_epi8('\n')), counts,
      _mm512_set1_epi8(1));
}
[[HARNESS_TARGET_AVX512]] std::uint64_t line_feeds_avx512(const char* bytes, std::size_t n) {
  constexpr std::size_t width = 64, stretch = 255 * width;
  const __m512i zero = _mm512_setzero_si512();
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (n - i >= width) {
    const std::size_t end = i + std::min(stretch, (n - i) / width * width);
    __m512i even = zero, odd = zero;
    for (; i + 2 * width <= end; i += 2 * width) {
      even = add_feeds(even, bytes + i);
      odd = add_feeds(odd, bytes + i + width);
    }
    if (i < end) {
      even = add_feeds(even, bytes + i);
      i += width;
    }
    count += static_cast<std::uint64_t>(_mm512_reduce_add_epi64(
        _mm512_add_epi64(_mm512_sad_epu8(even, zero), _mm512_sad_epu8(odd, zero))));
  }
  const __mmask64 rest = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n - i));
  return count + static_cast<std::uint64_t>(std::popcount(_mm512_cmpeq_epi8_mask(
                     _mm512_maskz_loadu_epi8(rest, bytes + i), _mm512_set1_epi8('\n'))));
}
#endif

std::uint64_t line_feeds_portable(const char* bytes, std::size_t n) {
  return count_in_lanes(bytes, n);
}

constexpr line_feed_counter counters[] = {
#if defined(HARNESS_DIGIT_VECTORS)
    {"avx512", harness::cpu_has_avx512, line_feeds_avx512},
    {"avx2", harness::cpu_has_avx2, line_feeds_avx2},
#endif
    {"portable", harness::always_supported, line_feeds_portable},
};

}  // namespace

std::span<const line_feed_counter> line_feed_counters() {
  return counters;
}

std::uint64_t line_feeds(const char* bytes, std::size_t n) {
  return harness::chosen_reader<counters>().read(bytes, n);
}

bool count_line_feeds(int fd, std::int64_t from, std::int64_t to, std::uint64_t& count) {
  count = 0;
  return read_blocks(fd, from, to, [&](std::string_view block, std::int64_t) {
    count += line_feeds(block.data(), block.size());
    return false;
  });
}

file_segments::file_segments(std::int64_t size, std::int64_t length)
    : size_(std::max<std::int64_t>(size, 0)), length_(std::max<std::int64_t>(length, 1)) {
  count_ = static_cast<std::size_t>(std::max<std::int64_t>(1, (size_ + length_ - 1) / length_));
}

segment_part part_of_segment(const file_segments& segments, std::size_t j,
                             std::uint64_t feeds_before, std::uint64_t feeds,
                             std::uint64_t lines_per_example) {
  // Example n (from 0) follows line feed n * lines_per_example: the first after the segment's
  // start is the first multiple above the line feeds before it.
  const auto first_after = [lines_per_example](std::uint64_t before) {
    return before / lines_per_example + 1;
  };
  const std::uint64_t first = j == 0 ? 0 : first_after(feeds_before);
  const std::uint64_t examples =
      segments.last(j) ? file_part::to_the_end : first_after(feeds_before + feeds) - first;
  return {first, examples, first * lines_per_example - feeds_before};
}

bool find_part(int fd, const file_segments& segments, std::size_t j, std::string_view bytes,
               const segment_part& p, file_part& part) {
  part = {segments.start(j), p.examples_before, p.examples};
  if (p.feed == 0) return true;
  std::uint64_t wanted = p.feed;
  if (const auto after = after_line_feeds(bytes, wanted)) {
    part.offset += static_cast<std::int64_t>(*after);
    return true;
  }
  // The rest of the segment; when no example starts in it, the part starts at the file's end.
  std::int64_t offset = segments.size();
  const bool read =
      read_blocks(fd, segments.start(j) + static_cast<std::int64_t>(bytes.size()),
                  segments.start(j + 1), [&](std::string_view block, std::int64_t at) {
                    const auto after = after_line_feeds(block, wanted);
                    if (after) offset = at + static_cast<std::int64_t>(*after);
                    return after.has_value();
                  });
  if (read) part.offset = offset;
  return read;
}

}  // namespace fieldfile
