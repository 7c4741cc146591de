#include "tools/fieldfile/split.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace fieldfile {
namespace {

constexpr std::size_t block_size = std::size_t{64} << 10;

// The line feeds among n bytes. Counted in 32 byte lanes that the compiler makes one vector,
// each lane counting at most 255 before the lanes are added up: several times as fast as
// std::count, which widens every comparison to the width of its result.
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

// The line feeds in bytes [from, to) of fd; false on a read error.
bool count_line_feeds(int fd, std::int64_t from, std::int64_t to, std::uint64_t& count) {
  const auto buffer = std::make_unique<char[]>(block_size);
  count = 0;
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

// The byte after the n-th line feed (n >= 1) from offset on, or -1 when there are fewer or the
// file cannot be read.
std::int64_t after_line_feeds(int fd, std::int64_t offset, std::uint64_t n) {
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    if (!read_at(fd, buffer, sizeof buffer, offset, got) || got == 0) return -1;
    for (const char* at = buffer; (at = static_cast<const char*>(std::memchr(
                                       at, '\n', static_cast<std::size_t>(buffer + got - at))));) {
      ++at;
      if (--n == 0) return offset + (at - buffer);
    }
    offset += static_cast<std::int64_t>(got);
  }
}

}  // namespace

std::vector<file_part> split_at_examples(int fd, std::int64_t size, std::uint64_t lines_per_example,
                                         unsigned parts, unsigned threads) {
  std::vector<file_part> cut(1);
  if (parts <= 1 || size <= 0) return cut;
  // The line feeds before the start of each stretch.
  const std::int64_t stretch = std::max<std::int64_t>(1, size / parts);
  std::vector<std::int64_t> starts;
  for (std::int64_t s = stretch; s < size && starts.size() + 1 < parts; s += stretch)
    starts.push_back(s);
  std::vector<std::uint64_t> counts(starts.size() + 1);
  std::vector<char> read(starts.size() + 1, 0);
  {
    // Thread t counts the stretches t, t + threads, t + 2 * threads, ...
    const std::size_t n = std::min<std::size_t>(std::max(threads, 1u), counts.size());
    std::vector<std::jthread> counters;
    for (std::size_t t = 0; t < n; ++t) {
      counters.emplace_back([&, t] {
        for (std::size_t i = t; i < counts.size(); i += n) {
          const std::int64_t from = i == 0 ? 0 : starts[i - 1];
          const std::int64_t to = i < starts.size() ? starts[i] : size;
          read[i] = count_line_feeds(fd, from, to, counts[i]);
        }
      });
    }
  }
  if (std::find(read.begin(), read.end(), 0) != read.end()) return cut;

  std::uint64_t feeds_before = 0;  // in [0, starts[i])
  std::uint64_t last_cut = 0;      // the line at which the last part starts
  for (std::size_t i = 0; i < starts.size(); ++i) {
    feeds_before += counts[i];
    // The first example boundary whose line starts after starts[i]: the line after the line
    // feed number `line` (from 1), at or after starts[i].
    const std::uint64_t line =
        (feeds_before + lines_per_example) / lines_per_example * lines_per_example;
    if (line <= last_cut) continue;
    const std::int64_t offset = after_line_feeds(fd, starts[i], line - feeds_before);
    if (offset < 0) break;
    cut.back().examples = (line - last_cut) / lines_per_example;
    cut.push_back({offset, line / lines_per_example, file_part::to_the_end});
    last_cut = line;
  }
  return cut;
}

}  // namespace fieldfile
