// Checking the examples of one part of an example file as the checker of its encoding reads and
// computes them, recording every failing example instead of stopping at the first.
#pragma once

#include <cstdint>
#include <functional>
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

// Checks the examples of part, read from fd (which it takes over), positioned at the part's
// first byte. A limb file is computed with the layout's own limb operations in its program-wide
// registers, as its check procedure does, a decimal file with refcheck's arithmetic. watch,
// when given, is called first after first_look examples.
part_findings check_part(int fd, encoding e, operation op, const file_part& part,
                         std::uint64_t most_listed, const part_watch& watch = {},
                         std::uint64_t first_look = 0);

// Joins the findings of the next part to those of the parts before it, keeping most_listed
// numbers at most; false when the reading ends in that part, so that what later parts find is
// not what the checker reads.
bool join_findings(part_findings& joined, part_findings next, std::uint64_t most_listed);

}  // namespace fieldfile
