/*
 * Turns the way a scan ended into a verdict and into words for the user. ending_words first asks
 * whether the input ended after a whole number of examples, and only if not has early_stop_of find
 * the line to name.
 */
#include "tools/fieldfile/scan.hpp"

#include "tools/fieldfile/reasons.hpp"

namespace fieldfile {

bool ends_at_example_boundary(const scan_end& end, operation op) {
  // Zero values pass too, so an empty input ends at a boundary.
  return end.how.what == stop::kind::end_of_input &&
         end.values % static_cast<std::uint64_t>(values_per_example(op)) == 0;
}

early_stop early_stop_of(const scan_end& end, encoding e, operation op) {
  if (end.how.what == stop::kind::malformed) {
    const std::uint64_t line = end.lines + 1;
    return {true, line,
            malformed_reason(end.how.failure,
                             e == encoding::decimal ? line_rule::decimal : line_rule::limb, line)};
  }
  const auto per_example = static_cast<std::uint64_t>(values_per_example(op));
  // The division drops the partial example: 7 values at 3 per example give 6, the index of its
  // first value.
  return {false, place_of_value(e, op, end.values / per_example * per_example).first_line, ""};
}

std::string ending_words(const scan_end& end, encoding e, operation op) {
  if (ends_at_example_boundary(end, op)) return "end of file";
  const early_stop s = early_stop_of(end, e, op);
  if (s.malformed) return "malformed line " + std::to_string(s.line) + ": " + s.reason;
  return "partial example at line " + std::to_string(s.line);
}

}  // namespace fieldfile
