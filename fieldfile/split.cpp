#include "fieldfile/split.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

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

// The byte after the n-th line feed (n >= 1) among bytes, or nothing when they hold fewer; n
// then counts down by those they hold.
std::optional<std::size_t> after_line_feeds(std::string_view bytes, std::uint64_t& n) {
  for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string_view::npos;) {
    ++at;
    if (--n == 0) return at;
  }
  return std::nullopt;
}

// The byte after the n-th line feed (n >= 1) from offset on, in at, or -1 when the file holds
// fewer; false on a read error.
bool after_line_feeds(int fd, std::int64_t offset, std::uint64_t n, std::int64_t& at) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(block_size);
  for (;;) {
    std::size_t got = 0;
    if (!read_at(fd, buffer.get(), block_size, offset, got)) return false;
    if (got == 0) {
      at = -1;
      return true;
    }
    if (const auto after = after_line_feeds(std::string_view(buffer.get(), got), n)) {
      at = offset + static_cast<std::int64_t>(*after);
      return true;
    }
    offset += static_cast<std::int64_t>(got);
  }
}

}  // namespace

// Counted in 32 byte lanes that the compiler makes one vector, each lane counting at most 255
// before the lanes are added up: several times as fast as std::count, which widens every
// comparison to the width of its result.
std::uint64_t line_feeds(const char* bytes, std::size_t n) {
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

bool count_line_feeds(int fd, std::int64_t from, std::int64_t to, std::uint64_t& count) {
  count = 0;
  if (from >= to) return true;
  const auto buffer = std::make_unique_for_overwrite<char[]>(block_size);
  while (from < to) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from, block_size));
    if (!read_at(fd, buffer.get(), want, from, got)) return false;
    if (got == 0) break;
    count += line_feeds(buffer.get(), got);
    from += static_cast<std::int64_t>(got);
  }
  return true;
}

file_segments::file_segments(std::int64_t size, std::size_t count, std::int64_t least)
    : size_(std::max<std::int64_t>(size, 0)) {
  const auto most = static_cast<std::int64_t>(std::max<std::size_t>(count, 1));
  length_ = std::max({std::int64_t{1}, least, (size_ + most - 1) / most});
  count_ = static_cast<std::size_t>(std::max<std::int64_t>(1, (size_ + length_ - 1) / length_));
}

std::size_t file_segments::holding(std::int64_t offset) const {
  return std::min(static_cast<std::size_t>(std::max<std::int64_t>(offset, 0) / length_),
                  count_ - 1);
}

counted_from_end::counted_from_end(std::int64_t size, bool ends_with_line_feed,
                                   std::uint64_t lines_per_example)
    : lines_per_example_(lines_per_example),
      last_line_(ends_with_line_feed ? 0 : 1),
      // A whole number of examples ends after a multiple of lines_per_example line feeds, or
      // one short of it when the last line has none.
      total_((static_cast<std::uint64_t>(size) / lines_per_example + 2) * lines_per_example -
             last_line_) {}

counted_from_end counted_from_end::of_feeds(std::uint64_t feeds, bool ends_with_line_feed,
                                            std::uint64_t lines_per_example) {
  counted_from_end count(0, ends_with_line_feed, lines_per_example);
  count.total_ = feeds;
  return count;
}

std::optional<back_part> find_back_part(int fd, const file_segments& segments, std::size_t j,
                                        std::string_view bytes, std::uint64_t feeds,
                                        std::uint64_t feeds_after, const counted_from_end& count) {
  const std::uint64_t per = count.lines_per_example();
  // The first boundary after a byte with `before` line feeds before it: the line after line
  // feed number first_after(before), the first multiple of per above them, so that it stands at
  // or after the byte.
  const auto first_after = [per](std::uint64_t before) { return (before / per + 1) * per; };
  const std::uint64_t before = count.feeds_before(feeds + feeds_after);
  const std::uint64_t first = first_after(before);
  std::uint64_t wanted = first - before;
  std::int64_t offset = -1;
  if (const auto after = after_line_feeds(bytes, wanted)) {
    offset = segments.start(j) + static_cast<std::int64_t>(*after);
  } else if (!after_line_feeds(fd, segments.start(j) + static_cast<std::int64_t>(bytes.size()),
                               wanted, offset)) {
    return std::nullopt;
  }
  back_part b;
  if (offset < 0) {  // the file ends before it
    b.part.offset = segments.size();
    b.part.examples_before = count.examples_in_file();
    b.feeds_before = count.feeds_before(0);
    return b;
  }
  b.part.offset = offset;
  b.part.examples_before = first / per;
  b.feeds_before = first;
  if (j + 1 < segments.count()) b.part.examples = (first_after(before + feeds) - first) / per;
  return b;
}

std::optional<meeting> meet(int fd, std::int64_t size, std::int64_t offset, std::uint64_t feeds,
                            const back_part& at, std::uint64_t lines_per_example) {
  if (at.part.offset >= size) return std::nullopt;
  std::uint64_t between = 0;
  if (!count_line_feeds(fd, offset, at.part.offset, between)) return std::nullopt;
  // The line feeds before the part, counted from the start, less those counted from the end.
  const auto off = static_cast<std::int64_t>(feeds + between - at.feeds_before);
  const auto per = static_cast<std::int64_t>(lines_per_example);
  if (off % per != 0) return std::nullopt;
  return meeting{between / lines_per_example, off / per, off};
}

std::optional<renumbering> renumber(int fd, const file_segments& segments, std::size_t k,
                                    std::int64_t offset, std::uint64_t feeds,
                                    std::uint64_t feeds_from_k, std::uint64_t lines_per_example) {
  const std::int64_t start = segments.start(k);
  std::uint64_t between = 0;
  if (offset > start || !count_line_feeds(fd, offset, start, between)) return std::nullopt;
  // The first boundary after the segment's start, as find_back_part finds it.
  const std::uint64_t before = feeds + between;
  const std::uint64_t first = (before / lines_per_example + 1) * lines_per_example;
  return renumbering{(first - feeds) / lines_per_example, before + feeds_from_k};
}

}  // namespace fieldfile
