// The limb example files and the check procedures of the limb checkers.
//
// A limb example file holds one limb per line, each line an integer text; a value is
// limb_count lines, most significant limb first, and an example is two or three values back to
// back with no separator:
//
//   add     a, b, c   with c = (a + b) mod p
//   mul     a, b, c   with c = a * b mod p
//   mul2    a, c      with c = 2a mod p
//   mul3    a, c      with c = 3a mod p
//   square  a, c      with c = a^2 mod p
//
// Values are not validated: a limb outside its width, a negative limb or a value not below p
// goes to the operation as read, and the comparison of the result with c is exact, limb by limb.
#pragma once

#include <bit>
#include <cstdint>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/operations.hpp"
#include "limb/add_lanes.hpp"
#include "limb/read_reg.hpp"

namespace limb {

// True when every limb of a equals that of b, as plain integers: the differences of all limbs
// gathered without a branch or a call, since an example nearly always holds.
template <class F>
bool same_limbs(const typename F::reg& a, const typename F::reg& b) {
  std::uint64_t differ = 0;
  for (int i = 0; i < F::limb_count; ++i)
    differ |= static_cast<std::uint64_t>(a[i] ^ b[i]);
  return differ == 0;
}

// The arithmetic of each operation, indexed by operation: the table from which the check
// procedures are made, and from which a reader that explains an example to the user takes the
// checker's arithmetic. Each leaves its result in its second argument.
template <class F>
struct limb_operation {
  harness::operation op;
  void (*run)(const typename F::reg&, typename F::reg&);
};
template <class F>
inline constexpr harness::per_operation<limb_operation<F>> operations = {{
    {harness::operation::add, F::add_reg_reg_intp},
    {harness::operation::mul, F::mul_reg_reg_intp},
    {harness::operation::mul2, F::mul2_reg_intp},
    {harness::operation::mul3, F::mul3_reg_intp},
    {harness::operation::square, F::square_reg_intp},
}};

// The limb check procedure of operation Op: a into reg0, b into reg1 (two-operand operations
// only), c into reg2; the operation on (reg0, reg1) leaves its result in reg1, which is
// compared with reg2.
template <class F, harness::operation Op>
[[noreturn]] void limb_check(harness::example_stream& input) {
  static_assert(harness::in_table_order(operations<F>));
  constexpr auto operation = operations<F>[harness::index_of(Op)].run;
  limb_lines<F> lines;
  for (std::uint64_t example_number = 1;; ++example_number) {
#if defined(LIMB_ADD_LANES)
    // Eight add examples at once, in vector lanes, when the reader has converted them ahead: a
    // reader that does so runs only where the processor has the lanes' instructions.
    if constexpr (Op == harness::operation::add) {
      while (const std::int64_t* values = lines.take(input, 3 * add_lanes::examples)) {
        if (const unsigned failed = add_lanes::failing<F>(values)) {
          harness::fail_example(example_number + static_cast<unsigned>(std::countr_zero(failed)));
        }
        example_number += add_lanes::examples;
      }
    }
#endif
    read_reg<F>(input, lines, F::reg0);
    if constexpr (harness::reads_b(Op)) read_reg<F>(input, lines, F::reg1);
    read_reg<F>(input, lines, F::reg2);
    operation(F::reg0, F::reg1);
    if (!same_limbs<F>(F::reg1, F::reg2)) harness::fail_example(example_number);
  }
}

template <class F>
void check_add(harness::example_stream& input) {
  limb_check<F, harness::operation::add>(input);
}
template <class F>
void check_mul(harness::example_stream& input) {
  limb_check<F, harness::operation::mul>(input);
}
template <class F>
void check_mul2(harness::example_stream& input) {
  limb_check<F, harness::operation::mul2>(input);
}
template <class F>
void check_mul3(harness::example_stream& input) {
  limb_check<F, harness::operation::mul3>(input);
}
template <class F>
void check_square(harness::example_stream& input) {
  limb_check<F, harness::operation::square>(input);
}

// The five check procedures of layout F, for the run loop; the layout's start_up must have run.
template <class F>
inline constexpr harness::check_procedures checks = harness::procedures_of({{
    {harness::operation::add, check_add<F>},
    {harness::operation::mul, check_mul<F>},
    {harness::operation::mul2, check_mul2<F>},
    {harness::operation::mul3, check_mul3<F>},
    {harness::operation::square, check_square<F>},
}});

}  // namespace limb
