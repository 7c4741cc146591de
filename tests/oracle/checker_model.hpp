// What a checker reads of an example file and which of the examples it reads fail, worked out
// plainly: the lines split at line feeds, each converted by the models of the integer text rule
// (integer_text.hpp) and of refcheck's integer-line rule, and the results computed with GMP's
// integers. The model of fieldfile check for its tests and fuzz target.
//
// For limb operands outside canonical form the result is whatever the layout's own arithmetic
// makes of them, which only that arithmetic can say: such an example is computed with it, as
// its checker computes it. Every other example is computed with GMP alone.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fieldfile/encoding.hpp"
#include "harness/operations.hpp"

namespace oracle {

using fieldfile::encoding;
using harness::operation;

struct checked_file {
  enum class ending { end_of_file, partial_example, malformed_line };
  std::uint64_t examples = 0;          // complete examples read
  std::vector<std::uint64_t> failing;  // the numbers of those that fail, in order
  ending ends = ending::end_of_file;
  std::uint64_t line = 0;  // partial_example: its first line; malformed_line: the line

  // 0 when at least one example is read, all hold and the file ends at an example boundary.
  int status() const {
    return examples > 0 && failing.empty() && ends == ending::end_of_file ? 0 : 1;
  }
  // "end of file", "partial example at line L" or "malformed line L" (without the reason).
  std::string ending_words() const;
};

checked_file check_model(std::string_view text, encoding e, operation op);

}  // namespace oracle
