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

#include <cstdint>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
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

// The limb check procedure: a into reg0, b into reg1 (two-operand operations only), c into
// reg2; the operation on (reg0, reg1) leaves its result in reg1, which is compared with reg2.
template <class F, bool reads_b, void (*operation)(const typename F::reg&, typename F::reg&)>
[[noreturn]] void limb_check(harness::example_stream& input) {
  for (std::uint64_t example_number = 1;; ++example_number) {
    read_reg<F>(input, F::reg0);
    if constexpr (reads_b) read_reg<F>(input, F::reg1);
    read_reg<F>(input, F::reg2);
    operation(F::reg0, F::reg1);
    if (!same_limbs<F>(F::reg1, F::reg2)) harness::fail_example(example_number);
  }
}

// The operation of each check procedure and whether it reads a second operand, in the run
// loop's order of the names: the one table from which the check procedures are made, and from
// which a reader that explains an example to the user takes the checker's arithmetic.
enum operation_index : std::size_t { add_index, mul_index, mul2_index, mul3_index, square_index };
template <class F>
struct limb_operation {
  bool reads_b;
  void (*run)(const typename F::reg&, typename F::reg&);
};
template <class F>
inline constexpr limb_operation<F> operations[5] = {{true, F::add_reg_reg_intp},
                                                    {true, F::mul_reg_reg_intp},
                                                    {false, F::mul2_reg_intp},
                                                    {false, F::mul3_reg_intp},
                                                    {false, F::square_reg_intp}};

template <class F, operation_index k>
void check_operation(harness::example_stream& input) {
  limb_check<F, operations<F>[k].reads_b, operations<F>[k].run>(input);
}

template <class F>
void check_add(harness::example_stream& input) {
  check_operation<F, add_index>(input);
}
template <class F>
void check_mul(harness::example_stream& input) {
  check_operation<F, mul_index>(input);
}
template <class F>
void check_mul2(harness::example_stream& input) {
  check_operation<F, mul2_index>(input);
}
template <class F>
void check_mul3(harness::example_stream& input) {
  check_operation<F, mul3_index>(input);
}
template <class F>
void check_square(harness::example_stream& input) {
  check_operation<F, square_index>(input);
}

// The five check procedures of layout F, for the run loop; the layout's start_up must have run.
template <class F>
inline constexpr harness::check_procedures checks = {check_add<F>, check_mul<F>, check_mul2<F>,
                                                     check_mul3<F>, check_square<F>};

}  // namespace limb
