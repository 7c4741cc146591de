// Splitting an example file at example boundaries, so that its parts can be checked each on its
// own. A limb file has limb_count lines per value and a decimal file one, so an example is a
// fixed number of lines, and a pass that counts line feeds finds where each example starts.
#pragma once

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

// Cuts the first size bytes of the regular file fd into at most `parts` parts of about the
// same size, each starting at a line whose number (from 0) is a multiple of lines_per_example:
// the line feeds of each stretch are counted, in `threads` threads, then each cut is moved on
// to the next example boundary. A part holds at least one example; the last part holds all
// that follow its start. Returns one part (the whole file) when it cannot read the file.
std::vector<file_part> split_at_examples(int fd, std::int64_t size, std::uint64_t lines_per_example,
                                         unsigned parts, unsigned threads);

}  // namespace fieldfile
