// Splitting an example file at example boundaries, so that its parts can be checked each on its
// own. A limb file has limb_count lines per value and a decimal file one, so an example is a
// fixed number of lines, and a pass that counts line feeds finds where each example starts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace fieldfile {

// A part of a file that starts at an example boundary.
struct file_part {
  static constexpr std::uint64_t to_the_end = std::numeric_limits<std::uint64_t>::max();
  std::int64_t offset = 0;              // its first byte
  std::uint64_t examples_before = 0;    // the examples before it
  std::uint64_t examples = to_the_end;  // the examples it holds; the last part: all that follow
};

// A file cut into stretches, whose line feeds are counted each on its own, and the part of the
// file that starts in each: from the first example boundary at or after the stretch's start
// (the file's start for the first), up to that of the next stretch (the file's end for the
// last). A part is known once the line feeds of the stretches before it are counted, and of
// its own unless it is the last: the last stretch is never counted. A part holds no example
// when two stretch starts fall in one example, and starts at the file's end when the file ends
// before it.
class file_stretches {
 public:
  // count stretches at most, each of one byte at least: the last of last_share of the file and
  // the others of the same size, or all of the same size when last_share is 0.
  file_stretches(std::int64_t size, unsigned count, double last_share = 0);

  std::size_t count() const { return starts_.size(); }
  // The part taken t-th. When the last stretch is the large one, its part is taken second,
  // right after the first: its worker waits for the counts of all the others while the other
  // workers check the small parts in turn.
  std::size_t taken(std::size_t t) const {
    if (!last_large_ || t == 0) return t;
    return t == 1 ? count() - 1 : t - 1;
  }
  // The stretches whose line feeds a part needs: all but the last.
  std::size_t counted() const { return starts_.size() - 1; }
  // The counts part i waits for: those of the stretches 0 ... i, the last stretch's excepted.
  std::size_t counts_for(std::size_t i) const { return std::min(i + 1, counted()); }
  // Counts the line feeds of stretch i of fd; false on a read error.
  bool count_line_feeds(int fd, std::size_t i, std::uint64_t& feeds) const;
  // Part i; feeds holds the line feeds of the stretches 0 ... counts_for(i) - 1 at least.
  file_part part(int fd, std::size_t i, const std::uint64_t* feeds,
                 std::uint64_t lines_per_example) const;

 private:
  std::int64_t size_;
  std::vector<std::int64_t> starts_;
  bool last_large_ = false;
};

// All the parts of a file cut into `parts` stretches (as file_stretches cuts them) whose line
// feeds are counted in `threads` threads; one part (the whole file) when it cannot read the
// file.
std::vector<file_part> split_at_examples(int fd, std::int64_t size, std::uint64_t lines_per_example,
                                         unsigned parts, unsigned threads, double last_share = 0);

}  // namespace fieldfile
