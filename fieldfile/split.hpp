// Splitting an example file at example boundaries, so that its parts can be checked each on its
// own and their findings joined into those of the whole file. A limb file has limb_count lines
// per value and a decimal file one, so an example is a fixed number of lines, and the line feeds
// before a byte tell whether an example starts there.
//
// The file is cut into segments of one length (the last shorter). The part of a segment is the
// examples whose line feed before them lies in it (the first example, which has none, is the
// first segment's), so that each example is in exactly one part: the examples before a part are
// known from the line feeds before its segment, and the part ends after the example that starts
// last in the segment, however far into the next segments that one goes. The last segment's
// part goes on to the end of the file, where the checker's reading ends if it has not before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "harness/reader_list.hpp"

namespace fieldfile {

// A part of a file that starts at an example boundary.
struct file_part {
  static constexpr std::uint64_t to_the_end = std::numeric_limits<std::uint64_t>::max();
  std::int64_t offset = 0;              // its first byte
  std::uint64_t examples_before = 0;    // the examples before it
  std::uint64_t examples = to_the_end;  // the examples it holds; the last part: all that follow
};

// The line feeds among n bytes, counted by the first of line_feed_counters that the processor
// runs, chosen on the first count as a list of readers is (harness/reader_list.hpp): with
// AVX-512, with AVX2, or portably, which every processor runs; the tests run each.
std::uint64_t line_feeds(const char* bytes, std::size_t n);
using line_feed_counter =
    harness::reader_entry<std::uint64_t (*)(const char* bytes, std::size_t n)>;
std::span<const line_feed_counter> line_feed_counters();

// The line feeds in bytes [from, to) of fd, read with pread; false on a read error, with errno
// set.
bool count_line_feeds(int fd, std::int64_t from, std::int64_t to, std::uint64_t& count);

// A file of size bytes cut into segments of length bytes (at least 1), the last one shorter;
// one segment when the file is empty.
class file_segments {
 public:
  file_segments(std::int64_t size, std::int64_t length);

  std::size_t count() const { return count_; }
  std::int64_t size() const { return size_; }
  // The first byte of segment j; start(count()) is the file's size.
  std::int64_t start(std::size_t j) const {
    return j >= count_ ? size_ : static_cast<std::int64_t>(j) * length_;
  }
  std::int64_t length(std::size_t j) const { return start(j + 1) - start(j); }
  bool last(std::size_t j) const { return j + 1 == count_; }

 private:
  std::int64_t size_;
  std::int64_t length_;
  std::size_t count_;
};

// How the examples of segment j's part are numbered, for a segment with feeds line feeds and
// feeds_before before it, lines_per_example lines to an example: the examples before it, the
// examples it holds (the last segment's: to_the_end), and which of the segment's line feeds
// (from 1) ends the line before its first example (0 for the first segment, whose part starts
// at the file's start). A part that holds no example has a line feed beyond the segment's.
struct segment_part {
  std::uint64_t examples_before;
  std::uint64_t examples;
  std::uint64_t feed;
};
segment_part part_of_segment(const file_segments& segments, std::size_t j,
                             std::uint64_t feeds_before, std::uint64_t feeds,
                             std::uint64_t lines_per_example);

// Where segment j's part starts, numbered as part_of_segment says: the byte after line feed
// p.feed of the segment, sought in bytes (the segment's first bytes), then in the rest of the
// segment read from fd; the file's end when the segment has fewer line feeds. False on a read
// error, with errno set.
bool find_part(int fd, const file_segments& segments, std::size_t j, std::string_view bytes,
               const segment_part& p, file_part& part);

}  // namespace fieldfile
