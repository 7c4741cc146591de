// Checking the examples of one part of an example file as the checker of its encoding reads and
// computes them, recording every failing example instead of stopping at the first.
#pragma once

#include <atomic>
#include <cstdint>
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
};

// Checks the examples of part, read from fd (which it takes over), positioned at the part's
// first byte. A limb file is computed with the layout's own limb operations in its program-wide
// registers, as its check procedure does, a decimal file with refcheck's arithmetic. Stores the
// bytes read so far into *bytes_read now and then, when it is not null.
part_findings check_part(int fd, encoding e, operation op, const file_part& part,
                         std::uint64_t most_listed, std::atomic<std::int64_t>* bytes_read);

// Joins the findings of the next part to those of the parts before it, keeping most_listed
// numbers at most; false when the reading ends in that part, so that what later parts find is
// not what the checker reads.
bool join_findings(part_findings& joined, part_findings next, std::uint64_t most_listed);

}  // namespace fieldfile
