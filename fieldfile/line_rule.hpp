// Plain words for why a line is malformed, from the failure its rule recorded: what the
// reading of a file says where it ends at a line that the checker cannot convert.
#pragma once

#include <cstdint>
#include <string>

#include "harness/text_failure.hpp"

namespace fieldfile {

// The rule a line was read by: a limb line (the integer text rule) or a decimal line (the
// integer-line rule). line is the line's number, from 1.
enum class line_rule { limb, decimal };
std::string malformed_reason(const harness::text_failure& failure, line_rule rule,
                             std::uint64_t line);

}  // namespace fieldfile
