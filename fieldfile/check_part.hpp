// Checking the examples of one part of an example file as the checker of its encoding reads and
// computes them, recording every failing example instead of stopping at the first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "fieldfile/encodings.hpp"
#include "fieldfile/reading.hpp"
#include "fieldfile/split.hpp"

namespace fieldfile {

// What checking a part found.
struct part_findings {
  reading_end end;                    // not_ended when the part's examples were all read
  std::uint64_t failed = 0;           // failing examples
  std::vector<std::uint64_t> listed;  // the numbers of the first of them, most_listed at most

  // Adds examples to every example number and lines to every line number: the findings of a
  // part numbered from the file's end, numbered from its start.
  void shift(std::int64_t examples, std::int64_t lines);
};

// Looks at a reading in progress now and then, between two examples: offset is the byte at
// which the next example starts and checked the examples of the part read so far. Returns the
// examples of the part to read in all (at least checked), and sets the examples to read before
// the next look.
using part_watch =
    std::function<std::uint64_t(std::int64_t offset, std::uint64_t checked, std::uint64_t& next)>;

// Checks parts of one file, one after another, with one reader of the checker's kind, as the
// checker of its encoding reads and computes them: a limb file with the layout's own limb
// operations in its program-wide registers, as its check procedure does, a decimal file with
// refcheck's arithmetic. A part starts where the reading stands: at first the position of fd
// (which the checker takes over), then where the last part ended or where move_to moved it.
class part_checker {
 public:
  part_checker(int fd, encoding e, operation op, std::uint64_t most_listed);
  ~part_checker();
  part_checker(const part_checker&) = delete;
  part_checker& operator=(const part_checker&) = delete;

  // Reads from byte offset on: the bytes of the block read there, fewer at the end of the
  // file, none past it or on a read error.
  std::string_view read_from(std::int64_t offset);
  // Moves the reading to byte offset: inside the block read_from gave, when that holds it.
  // False when it cannot, with errno set.
  bool move_to(std::int64_t offset);
  // Checks the examples of part. watch, when given, is called first after first_look examples.
  part_findings check(const file_part& part, const part_watch& watch = {},
                      std::uint64_t first_look = 0);

 private:
  struct readers;
  int fd_;
  operation op_;
  std::uint64_t most_listed_;
  std::unique_ptr<readers> readers_;
  std::int64_t block_offset_ = -1;  // where the block read_from gave starts; -1: none
  std::string_view block_;
};

// The line feeds of segment j, counted as a worker at the back counts them: in the block that
// checker reads at the segment's start, then those past the block read from fd. bytes is then
// the block's share of the segment, for find_back_part. False on a read error, with errno set.
bool count_segment(part_checker& checker, int fd, const file_segments& segments, std::size_t j,
                   std::string_view& bytes, std::uint64_t& feeds);

// Checks the examples of part, read from fd (which it takes over), positioned at the part's
// first byte.
part_findings check_part(int fd, encoding e, operation op, const file_part& part,
                         std::uint64_t most_listed, const part_watch& watch = {},
                         std::uint64_t first_look = 0);

// Joins the findings of the next part to those of the parts before it, keeping most_listed
// numbers at most; false when the reading ends in that part, so that what later parts find is
// not what the checker reads.
bool join_findings(part_findings& joined, part_findings next, std::uint64_t most_listed);
// The same, for findings that may already end the reading: next is then dropped.
void join_following(part_findings& joined, part_findings next, std::uint64_t most_listed);

}  // namespace fieldfile
