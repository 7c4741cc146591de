// refcheck's arithmetic on one example, as its check procedure does it, for the subcommands that
// recompute examples of a decimal file: the exact sum or product x, its remainder in truncated
// division r = x - p * trunc(x / p), and r against the stored c; on the fixed forms when every
// value of the example was read in place, on GMP's integers otherwise.
#pragma once

#include "fieldfile/encodings.hpp"
#include "reference/checks.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"

namespace fieldfile {

// x := a op b exactly (b unused by the one-operand operations), then r := its remainder.
void refcheck_result(operation op, const reference::integer& a, const reference::integer& b,
                     reference::integer& x, reference::integer& r);

// The values of one example as refcheck holds them, and the integers its arithmetic works in,
// made once and reused from example to example.
class refcheck_example {
 public:
  refcheck_example();
  reference::line_value a, b, c;

  // Whether the example in a, b (two-operand operations only) and c holds.
  bool holds(operation op);

 private:
  reference::integer x_, r_;
  reference::fixed_result fixed_x_{};
  reference::fixed_integer fixed_r_{};
};

}  // namespace fieldfile
