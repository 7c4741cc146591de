#include "fieldfile/split.hpp"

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
bool count_in(int fd, std::int64_t from, std::int64_t to, std::uint64_t& count) {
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
// file cannot be read further.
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

file_stretches::file_stretches(std::int64_t size, unsigned count, double last_share) : size_(size) {
  count = std::max(count, 1u);
  // The stretches before the last share what the last leaves of the file equally.
  const std::int64_t last = count > 1 && last_share > 0
                                ? static_cast<std::int64_t>(static_cast<double>(size) * last_share)
                                : 0;
  const std::int64_t front = size - last;
  const unsigned equal = last > 0 ? count - 1 : count;
  const std::int64_t stretch = std::max<std::int64_t>(1, front / equal);
  for (std::int64_t s = 0; s < front && starts_.size() < equal; s += stretch)
    starts_.push_back(s);
  if (starts_.empty()) starts_.push_back(0);
  if (last > 0 && front > starts_.back() && front < size) {
    starts_.push_back(front);
    last_large_ = starts_.size() > 2;
  }
}

bool file_stretches::count_line_feeds(int fd, std::size_t i, std::uint64_t& feeds) const {
  return count_in(fd, starts_[i], i + 1 < starts_.size() ? starts_[i + 1] : size_, feeds);
}

file_part file_stretches::part(int fd, std::size_t i, const std::uint64_t* feeds,
                               std::uint64_t lines_per_example) const {
  // The first example boundary of stretch k > 0: the line after the line feed number
  // first_line(k) (from 1), the first multiple of lines_per_example above the feeds before it,
  // so that its line feed stands at or after the stretch's start.
  std::uint64_t before = 0;  // line feeds before stretch i
  for (std::size_t k = 0; k < i; ++k)
    before += feeds[k];
  const auto first_line = [&](std::uint64_t feeds_before) {
    return (feeds_before + lines_per_example) / lines_per_example * lines_per_example;
  };
  file_part p;
  std::uint64_t line = 0;
  if (i > 0) {
    line = first_line(before);
    p.offset = after_line_feeds(fd, starts_[i], line - before);
    if (p.offset < 0) p.offset = size_;  // the file ends before it
  }
  p.examples_before = line / lines_per_example;
  if (i + 1 < starts_.size()) {
    p.examples = (first_line(before + feeds[i]) - line) / lines_per_example;
  }
  return p;
}

std::vector<file_part> split_at_examples(int fd, std::int64_t size, std::uint64_t lines_per_example,
                                         unsigned parts, unsigned threads, double last_share) {
  const file_stretches stretches(size, parts, last_share);
  std::vector<std::uint64_t> feeds(stretches.counted());
  std::vector<char> read(stretches.counted(), 0);
  {
    // Thread t counts the stretches t, t + threads, t + 2 * threads, ...
    const std::size_t n = std::min<std::size_t>(std::max(threads, 1u), feeds.size());
    std::vector<std::jthread> counters;
    for (std::size_t t = 0; t < n; ++t) {
      counters.emplace_back([&, t] {
        for (std::size_t i = t; i < feeds.size(); i += n)
          read[i] = stretches.count_line_feeds(fd, i, feeds[i]);
      });
    }
  }
  if (std::find(read.begin(), read.end(), 0) != read.end()) return std::vector<file_part>(1);
  std::vector<file_part> cut;
  for (std::size_t i = 0; i < stretches.count(); ++i)
    cut.push_back(stretches.part(fd, i, feeds.data(), lines_per_example));
  return cut;
}

}  // namespace fieldfile
