/*
 * Recomputes an example's result from its operands and compares it with the stored one. holds()
 * works on fixed-size values when the operands in use and c all have that form; otherwise it takes
 * general integers and goes through refcheck_result. On both paths the exact result is computed
 * first and reduced once at the end.
 */
#include "tools/fieldfile/recompute.hpp"

#include <gmp.h>

#include "reference/working_memory.hpp"

namespace fieldfile {

void refcheck_result(operation op, const reference::integer& a, const reference::integer& b,
                     reference::integer& x, reference::integer& r) {
  switch (op) {
    case operation::add:
      reference::exact_add(a, b, x);
      break;
    case operation::mul:
      reference::exact_mul(a, b, x);
      break;
    case operation::mul2:
      reference::exact_mul2(a, x);
      break;
    case operation::mul3:
      reference::exact_mul3(a, x);
      break;
    case operation::square:
      reference::exact_square(a, x);
      break;
  }
  reference::remainder_p(x, r);
}

// The general integers are set up once here and reused from one holds() call to the next.
refcheck_example::refcheck_example() {
  for (reference::integer* v : {&a.general, &b.general, &c.general, &x_, &r_})
    reference::secure_presized(*v);
}

bool refcheck_example::holds(operation op) {
  // With a single operand b is not looked at, so its form cannot force the general path.
  const bool reads_b = oracle::operand_count(op) == 2;
  if (a.is_fixed && (!reads_b || b.is_fixed) && c.is_fixed) [[likely]] {
    std::size_t size = 0;
    switch (op) {
      case operation::add:
        size = reference::fixed_add(a.fixed, b.fixed, fixed_x_);
        break;
      case operation::mul:
        size = reference::fixed_mul(a.fixed, b.fixed, fixed_x_);
        break;
      case operation::mul2:
        size = reference::fixed_mul2(a.fixed, fixed_x_);
        break;
      case operation::mul3:
        size = reference::fixed_mul3(a.fixed, fixed_x_);
        break;
      case operation::square:
        size = reference::fixed_square(a.fixed, fixed_x_);
        break;
    }
    reference::fixed_remainder_p(fixed_x_, size, fixed_r_);
    // c is compared as stored, not reduced first: where the remainder is 5, a c of p + 5 fails.
    return mpn_cmp(fixed_r_.data(), c.fixed.data(), reference::fixed_limbs) == 0;
  }
  reference::copy_fixed_to_general(a);
  if (reads_b) reference::copy_fixed_to_general(b);
  reference::copy_fixed_to_general(c);
  refcheck_result(op, a.general, b.general, x_, r_);
  return mpz_cmp(r_.get(), c.general.get()) == 0;
}

}  // namespace fieldfile
