// The check procedures of refcheck, on decimal example files, and the arithmetic they use.
//
// A decimal example file holds one integer line per value (integer_line.hpp); an example is two
// or three lines back to back, with no header, count or separator:
//
//   add     a, b, c   with c = (a + b) mod p
//   mul     a, b, c   with c = a * b mod p
//   mul2    a, c      with c = 2a mod p
//   mul3    a, c      with c = 3a mod p
//   square  a, c      with c = a^2 mod p
//
// No value is range-checked. The exact sum or product x and its remainder in truncated
// division, r = x - p * trunc(x / p), are computed with GMP's integers; r has the sign of x or
// is 0, and the example holds when r equals c exactly. An expected value written as r + p never
// matches, and for a negative x the expected value is the remainder in -(p - 1) ... 0.
#pragma once

#include <gmp.h>

#include <array>
#include <cstddef>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/operations.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"

namespace reference {

// The program-wide constants, given their values by start_up in this order: 2, 3, and
// p = 2^256 - 2^32 - 977 converted by the integer-line rule from its decimal text.
extern integer two;
extern integer three;
extern integer p;

inline constexpr const char* p_text =
    "115792089237316195423570985008687907853269984665640564039457584007908834671663";

// What refcheck does first: makes the reservation GMP's memory (working_memory.hpp), then the
// constants.
void start_up();
// The constants alone, GMP keeping the C library's memory: for a program that uses the
// arithmetic here but is not refcheck, such as fieldfile, whose GMP integers are freed in any
// order, which the reservation's stack of blocks is not made for.
void make_constants();

// The arithmetic of the checks. Each puts its result into its last argument, which must be
// another integer than the operands, once the working memory GMP needs for it is secured
// (working_memory.hpp).
void exact_add(const integer& a, const integer& b, integer& x);  // x := a + b
void exact_mul(const integer& a, const integer& b, integer& x);  // x := a * b
void exact_mul2(const integer& a, integer& x);                   // x := 2 * a
void exact_mul3(const integer& a, integer& x);                   // x := 3 * a
void exact_square(const integer& a, integer& x);                 // x := a * a
void remainder_p(const integer& x, integer& r);                  // r := x - p * trunc(x / p)

// The same arithmetic on operands in fixed form (integer_line.hpp), with GMP's mpn functions on
// fixed arrays: what the mpz functions above do on such values, with nothing allocated. Each
// product puts its exact result into x and returns the limbs it wrote (its top limbs may be
// zero); fixed_remainder_p takes those limbs.
using fixed_result = std::array<mp_limb_t, 2 * fixed_limbs>;
std::size_t fixed_add(const fixed_integer& a, const fixed_integer& b, fixed_result& x);
std::size_t fixed_mul(const fixed_integer& a, const fixed_integer& b, fixed_result& x);
std::size_t fixed_mul2(const fixed_integer& a, fixed_result& x);
std::size_t fixed_mul3(const fixed_integer& a, fixed_result& x);
std::size_t fixed_square(const fixed_integer& a, fixed_result& x);
void fixed_remainder_p(const fixed_result& x, std::size_t size, fixed_integer& r);

// The arithmetic of each operation, indexed by operation, as limb::operations is for a limb
// layout: the exact sum or product of a and b, in GMP's integers and in fixed form (b unused
// by the one-operand operations). The check procedures are made from it.
struct reference_operation {
  harness::operation op;
  void (*exact)(const integer& a, const integer& b, integer& x);
  std::size_t (*fixed)(const fixed_integer& a, const fixed_integer& b, fixed_result& x);
};
inline constexpr harness::per_operation<reference_operation> operations = {{
    {harness::operation::add, exact_add, fixed_add},
    {harness::operation::mul, exact_mul, fixed_mul},
    {harness::operation::mul2,
     [](const integer& a, const integer&, integer& x) { exact_mul2(a, x); },
     [](const fixed_integer& a, const fixed_integer&, fixed_result& x) {
       return fixed_mul2(a, x);
     }},
    {harness::operation::mul3,
     [](const integer& a, const integer&, integer& x) { exact_mul3(a, x); },
     [](const fixed_integer& a, const fixed_integer&, fixed_result& x) {
       return fixed_mul3(a, x);
     }},
    {harness::operation::square,
     [](const integer& a, const integer&, integer& x) { exact_square(a, x); },
     [](const fixed_integer& a, const fixed_integer&, fixed_result& x) {
       return fixed_square(a, x);
     }},
}};
static_assert(harness::in_table_order(operations));

void check_add(harness::example_stream& input);
void check_mul(harness::example_stream& input);
void check_mul2(harness::example_stream& input);
void check_mul3(harness::example_stream& input);
void check_square(harness::example_stream& input);

inline constexpr harness::check_procedures checks = harness::procedures_of({{
    {harness::operation::add, check_add},
    {harness::operation::mul, check_mul},
    {harness::operation::mul2, check_mul2},
    {harness::operation::mul3, check_mul3},
    {harness::operation::square, check_square},
}});

}  // namespace reference
