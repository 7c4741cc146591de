// Checking the examples of one part of an example file as the checker of its encoding reads and
// computes them, recording every failing example instead of stopping at the first, and joining
// the findings of the parts into those of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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
  std::uint64_t warnings = 0;         // inspect's warnings of the kinds counted, in values read
};

// The findings of a part that could not be read, or found no memory for its values.
part_findings read_failure(int error);

// What a part_checker is asked to find besides the failing examples: the first most_listed of
// them are listed, and inspect's warnings of the kinds that make its exit status 1 are counted,
// with strict those of every kind.
struct check_request {
  operation op;
  std::uint64_t most_listed;
  bool strict;
};

// Called now and then as a part is read, with the offset the reading has come to.
using part_watch = std::function<void(std::int64_t offset)>;

// Checks parts of one file, one after another, with one reader of the checker's kind, as the
// checker of its encoding reads and computes them: a limb file with the layout's own limb
// operations in its program-wide registers, as its check procedure does, a decimal file with
// refcheck's arithmetic. It takes fd over. A part starts where the reading stands: at first
// the position of fd, read on with read(); after read_from or move_to, at the offset given,
// read with pread, which leaves fd's position alone.
class part_checker {
 public:
  part_checker(int fd, encoding e, const check_request& request);
  ~part_checker();
  part_checker(const part_checker&) = delete;
  part_checker& operator=(const part_checker&) = delete;

  // Reads from byte offset on: the bytes of the block read there, fewer at the end of the
  // file, none past it or on a read error.
  std::string_view read_from(std::int64_t offset);
  // Moves the reading to byte offset: inside the block read_from gave, when that holds it.
  void move_to(std::int64_t offset);
  // Checks the examples of part, from where the reading stands; watch, when given, is called
  // every few thousand examples.
  part_findings check(const file_part& part, const part_watch& watch = {});

 private:
  struct readers;
  check_request request_;
  std::unique_ptr<readers> readers_;
  std::int64_t block_offset_ = -1;  // where the block read_from gave starts; -1: none
  std::string_view block_;
};

// What a worker does with segment j of a file read from fd, in two steps, so that it can tell
// the others the line feeds it counts before it waits for those of the segments before it:
// count_segment reads the segment's first block into checker and counts the segment's line
// feeds, in the block and then in the rest of the segment; bytes is then the block's share of
// the segment (false on a read error, with errno set). check_segment then finds the segment's
// part, with feeds_before the line feeds before the segment, and checks it.
bool count_segment(part_checker& checker, int fd, const file_segments& segments, std::size_t j,
                   std::string_view& bytes, std::uint64_t& feeds);
part_findings check_segment(part_checker& checker, int fd, const file_segments& segments,
                            std::size_t j, std::string_view bytes, std::uint64_t feeds_before,
                            std::uint64_t feeds, std::uint64_t lines_per_example);

// Joins the findings of the next part to those of the parts before it, keeping most_listed
// numbers at most; false when the reading ends in that part, so that what later parts find is
// not what the checker reads.
bool join_findings(part_findings& joined, part_findings next, std::uint64_t most_listed);

// The findings of a file of `parts` parts, joined in file order from those of the parts, which
// come in any order, once each: up to the part in which the reading ends, those after it
// dropped. Keeps only the parts that came before those they follow.
class file_findings {
 public:
  file_findings(std::size_t parts, std::uint64_t most_listed)
      : parts_(parts), most_listed_(most_listed) {}

  void add(std::size_t part, part_findings found);
  // Whether the parts up to the one in which the reading ends have all come.
  bool complete() const { return ended_; }
  // The findings joined so far: the file's, once complete.
  const part_findings& joined() const { return joined_; }

 private:
  std::size_t parts_;
  std::uint64_t most_listed_;
  std::size_t next_ = 0;  // the part to join next
  bool ended_ = false;
  part_findings joined_;
  std::map<std::size_t, part_findings> waiting_;  // parts that came before next_ did
};

}  // namespace fieldfile
