// Splitting an example file at example boundaries, so that its parts can be checked each on its
// own. A limb file has limb_count lines per value and a decimal file one, so an example is a
// fixed number of lines, and the line feeds before a byte tell whether an example starts there.
//
// The file is cut into segments of about the same size, and its parts are found in one reading
// of it, with no pass that only counts:
// - The front part starts at the file's start. It is read as the checker reads it, in one go,
//   from segment to segment, so its reader knows the line feeds before every example it reads.
// - Every other part starts in a segment taken from the back of the file. The line feeds of the
//   segment are counted as it is read, those after it summed from the file's end, and its
//   examples numbered from the end: as if the file held a whole number of examples, ending with
//   a line feed or not as it does.
// - Where the front part meets the parts at the back, its reader tells whether that holds: the
//   line feeds before the meeting point are then the same counted both ways, up to whole
//   examples, which shift the back parts' numbers to those from the start.
// - Where it does not hold (a file cut inside an example), the front part stops at the first
//   boundary after the start of the first segment from the back, and the parts from there on
//   are found and checked again, numbered from the file's line feeds, now known. Where the front
//   part has read past that start, it reads on to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace fieldfile {

// A part of a file that starts at an example boundary.
struct file_part {
  static constexpr std::uint64_t to_the_end = std::numeric_limits<std::uint64_t>::max();
  std::int64_t offset = 0;              // its first byte
  std::uint64_t examples_before = 0;    // the examples before it
  std::uint64_t examples = to_the_end;  // the examples it holds; the last part: all that follow
};

// The line feeds among n bytes.
std::uint64_t line_feeds(const char* bytes, std::size_t n);

// The line feeds in bytes [from, to) of fd; false on a read error, with errno set.
bool count_line_feeds(int fd, std::int64_t from, std::int64_t to, std::uint64_t& count);

// A file of size bytes cut into segments, count at most, none of fewer than least bytes (one
// segment when the file is smaller), the same size but for the last.
class file_segments {
 public:
  file_segments(std::int64_t size, std::size_t count, std::int64_t least);

  std::size_t count() const { return count_; }
  std::int64_t size() const { return size_; }
  // The first byte of segment j; start(count()) is the file's size.
  std::int64_t start(std::size_t j) const {
    return j >= count_ ? size_ : static_cast<std::int64_t>(j) * length_;
  }
  // The segment that holds byte offset (the last for the file's end).
  std::size_t holding(std::int64_t offset) const;
  // The bytes of the largest segment.
  std::int64_t longest() const { return length_; }

 private:
  std::int64_t size_;
  std::int64_t length_;
  std::size_t count_;
};

// The line feeds before a byte, counted from the file's end: the line feeds after the byte
// taken from a total that the file would have if it held a whole number of examples. That
// total is larger than the file's bytes, so that no count goes below 0, and it is counted only
// up to whole examples: the parts found with it are numbered from the start once the front
// part has found how many examples it is off by.
class counted_from_end {
 public:
  counted_from_end(std::int64_t size, bool ends_with_line_feed, std::uint64_t lines_per_example);
  // The count of a file with feeds line feeds in all, known: every number is then the one
  // counted from the start.
  static counted_from_end of_feeds(std::uint64_t feeds, bool ends_with_line_feed,
                                   std::uint64_t lines_per_example);

  std::uint64_t feeds_before(std::uint64_t feeds_after) const { return total_ - feeds_after; }
  std::uint64_t lines_per_example() const { return lines_per_example_; }
  // The complete examples before the file's end.
  std::uint64_t examples_in_file() const { return (total_ + last_line_) / lines_per_example_; }

 private:
  std::uint64_t lines_per_example_;
  std::uint64_t last_line_;  // 1 when the last line has no line feed
  std::uint64_t total_;
};

// The part that starts in segment j > 0 of a file, as counted from its end: at the first
// example boundary after the segment's start, up to the first one after the next segment's
// start (the last segment's part: up to the file's end). bytes are those of the segment; feeds
// counts their line feeds, after those after it. A part starts at the file's end when no
// boundary follows the segment's start.
struct back_part {
  file_part part;              // examples_before counted from the end
  std::uint64_t feeds_before;  // the line feeds before part.offset, counted from the end
};
std::optional<back_part> find_back_part(int fd, const file_segments& segments, std::size_t j,
                                        std::string_view bytes, std::uint64_t feeds,
                                        std::uint64_t feeds_after, const counted_from_end& count);

// Where the front part meets a part found from the end: the front part, at an example boundary
// at offset with feeds line feeds before it (counted from the start, so a multiple of
// lines_per_example), reads `examples` more examples up to the part's first byte, which is at
// or after offset; shift is what the part's numbers are off by: examples to add to its example
// numbers, lines to add to its line numbers. Nothing when the two counts of line feeds disagree,
// when the part starts at the file's end, or when the bytes between cannot be read: the front
// part then reads to the end of the file.
struct meeting {
  std::uint64_t examples;
  std::int64_t shift_examples;
  std::int64_t shift_lines;
};
std::optional<meeting> meet(int fd, std::int64_t size, std::int64_t offset, std::uint64_t feeds,
                            const back_part& at, std::uint64_t lines_per_example);

// Where the front part stops when it does not meet the parts from the back, segment k the first
// of them: it reads `examples` more examples, up to the first boundary after the segment's
// start, and the parts from there on are found again by counted_from_end::of_feeds(feeds).
// offset and feeds as for meet; feeds_from_k are the line feeds from the segment's start to the
// end of the file. Nothing when offset is past the segment's start or the bytes between cannot
// be read: the front part then reads to the end of the file.
struct renumbering {
  std::uint64_t examples;
  std::uint64_t feeds;  // in the whole file
};
std::optional<renumbering> renumber(int fd, const file_segments& segments, std::size_t k,
                                    std::int64_t offset, std::uint64_t feeds,
                                    std::uint64_t feeds_from_k, std::uint64_t lines_per_example);

}  // namespace fieldfile
