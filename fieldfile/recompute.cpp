/*
 * Recomputes an example's result with its remainder modulo p and compares it with the stored c, on
 * fixed-size limbs when all values allow it and on GMP integers otherwise.
 */
#include "fieldfile/recompute.hpp"

#include <gmp.h>

#include "reference/working_memory.hpp"

namespace fieldfile {

void refcheck_result(operation op, const reference::integer& a, const reference::integer& b,
                     reference::integer& x, reference::integer& r) {
  reference::operations[harness::index_of(op)].exact(a, b, x);
  reference::remainder_p(x, r);
}

refcheck_example::refcheck_example() {
  for (reference::integer* v : {&a.general, &b.general, &c.general, &x_, &r_})
    reference::presize(*v);
}

bool refcheck_example::holds(operation op) {
  const bool reads_b = harness::reads_b(op);
  if (a.is_fixed && (!reads_b || b.is_fixed) && c.is_fixed) [[likely]] {
    const std::size_t size =
        reference::operations[harness::index_of(op)].fixed(a.fixed, b.fixed, fixed_x_);
    reference::fixed_remainder_p(fixed_x_, size, fixed_r_);
    // c is not reduced first, so a c congruent to the result but not equal to it fails.
    return mpn_cmp(fixed_r_.data(), c.fixed.data(), reference::fixed_limbs) == 0;
  }
  // One value may be fixed and another general, and the GMP path reads only the general members.
  reference::make_general(a);
  if (reads_b) reference::make_general(b);
  reference::make_general(c);
  refcheck_result(op, a.general, b.general, x_, r_);
  return mpz_cmp(r_.get(), c.general.get()) == 0;
}

}  // namespace fieldfile
