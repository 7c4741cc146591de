#include "reference/checks.hpp"

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "reference/integer_line.hpp"
#include "reference/plain_lines.hpp"
#include "reference/working_memory.hpp"

namespace reference {

integer two;
integer three;
integer p;

namespace {

// p's limbs, for the mpn functions: four, the top one nonzero.
fixed_integer p_limbs;

// 2^256 - p: a limb h at 2^256 stands for h * (2^32 + 977) modulo p.
constexpr mp_limb_t fold_factor = (mp_limb_t{1} << 32) + 977;

// The most limbs fold_remainder takes: a product of two values in fixed form.
constexpr std::size_t fold_limbs = std::tuple_size_v<fixed_result>;

// r := x mod p for the size limbs at x (at most fold_limbs), into the fixed_limbs limbs at r, by
// folding: 2^256 = p + 2^32 + 977, so x = h 2^256 + l (h and l below 2^256) has the remainder of
// l + h (2^32 + 977). That sum is below 2^256 (2^32 + 978): r + carry 2^256 with carry at most
// 2^32 + 977, which folds once more into r + carry (2^32 + 977), below 2^256 + 2^65. Past 2^256,
// r is below 2^65 and the remainder, 2^256 + r - p, is r - p modulo 2^256; below 2^256, which
// is less than 2p, r is its own remainder or r - p is.
void fold_remainder(const mp_limb_t* x, std::size_t size, mp_limb_t* r) {
  if (size < fixed_limbs) {  // below 2^192, less than p
    std::fill(std::copy_n(x, size, r), r + fixed_limbs, 0);
    return;
  }
  while (size > fixed_limbs && x[size - 1] == 0)
    --size;
  std::copy_n(x, fixed_limbs, r);
  if (size > fixed_limbs) {
    const auto high = static_cast<mp_size_t>(size - fixed_limbs);
    mp_limb_t carry = mpn_addmul_1(r, x + fixed_limbs, high, fold_factor);
    if (high < mp_size_t{fixed_limbs}) {
      carry = mpn_add_1(r + high, r + high, mp_size_t{fixed_limbs} - high, carry);
    }
    if (carry != 0) {
      const mp_limb_t above = mpn_addmul_1(r, &carry, 1, fold_factor);
      if (mpn_add_1(r + 1, r + 1, mp_size_t{fixed_limbs} - 1, above) != 0) {
        mpn_sub_n(r, r, p_limbs.data(), fixed_limbs);
        return;
      }
    }
  }
  if (mpn_cmp(r, p_limbs.data(), fixed_limbs) >= 0) mpn_sub_n(r, r, p_limbs.data(), fixed_limbs);
}

}  // namespace

void start_up() {
  choose_plain_reader();
  use_working_memory();
  make_constants();
}

void make_constants() {
  mpz_set_ui(two.get(), 2);
  mpz_set_ui(three.get(), 3);
  integer_line line;
  line.restart();
  line.feed(p_text);
  line.convert(p);
  for (std::size_t i = 0; i < fixed_limbs; ++i)
    p_limbs[i] = mpz_getlimbn(p.get(), static_cast<mp_size_t>(i));
}

void exact_add(const integer& a, const integer& b, integer& x) {
  secure_working_memory(std::max(a.size(), b.size()) + 1, x);
  mpz_add(x.get(), a.get(), b.get());
}

void exact_mul(const integer& a, const integer& b, integer& x) {
  secure_working_memory(a.size() + b.size(), x);
  mpz_mul(x.get(), a.get(), b.get());
}

void exact_mul2(const integer& a, integer& x) {
  secure_working_memory(a.size() + 1, x);
  mpz_mul(x.get(), two.get(), a.get());
}

void exact_mul3(const integer& a, integer& x) {
  secure_working_memory(a.size() + 1, x);
  mpz_mul(x.get(), three.get(), a.get());
}

void exact_square(const integer& a, integer& x) {
  secure_working_memory(2 * a.size(), x);
  mpz_mul(x.get(), a.get(), a.get());
}

void remainder_p(const integer& x, integer& r) {
  const std::size_t size = x.size();
  if (size > fold_limbs) {
    // The division's scratch grows with the dividend, though the remainder is below p.
    secure_working_memory(std::max(size, p.size()), r);
    mpz_tdiv_r(r.get(), x.get(), p.get());
    return;
  }
  // The remainder of the magnitude, with the sign of x.
  secure_working_memory(fixed_limbs, r);
  fold_remainder(mpz_limbs_read(x.get()), size, mpz_limbs_write(r.get(), fixed_limbs));
  const auto limbs = mp_size_t{fixed_limbs};
  mpz_limbs_finish(r.get(), mpz_sgn(x.get()) < 0 ? -limbs : limbs);
}

std::size_t fixed_add(const fixed_integer& a, const fixed_integer& b, fixed_result& x) {
  x[fixed_limbs] = mpn_add_n(x.data(), a.data(), b.data(), fixed_limbs);
  return fixed_limbs + 1;
}

std::size_t fixed_mul(const fixed_integer& a, const fixed_integer& b, fixed_result& x) {
  mpn_mul_n(x.data(), a.data(), b.data(), fixed_limbs);
  return 2 * fixed_limbs;
}

std::size_t fixed_mul2(const fixed_integer& a, fixed_result& x) {
  x[fixed_limbs] = mpn_mul_1(x.data(), a.data(), fixed_limbs, mpz_getlimbn(two.get(), 0));
  return fixed_limbs + 1;
}

std::size_t fixed_mul3(const fixed_integer& a, fixed_result& x) {
  x[fixed_limbs] = mpn_mul_1(x.data(), a.data(), fixed_limbs, mpz_getlimbn(three.get(), 0));
  return fixed_limbs + 1;
}

std::size_t fixed_square(const fixed_integer& a, fixed_result& x) {
  mpn_sqr(x.data(), a.data(), fixed_limbs);
  return 2 * fixed_limbs;
}

void fixed_remainder_p(const fixed_result& x, std::size_t size, fixed_integer& r) {
  fold_remainder(x.data(), size, r.data());
}

namespace {

// The integers of one call of a check procedure, made once and reused from example to example.
struct example_integers {
  example_integers() {
    for (integer* v : {&a.general, &b.general, &c.general, &x, &r})
      secure_presized(*v);
  }
  line_value a, b, c;
  integer x, r;
  fixed_result fixed_x;
  fixed_integer fixed_r;
  integer_line line;
  plain_lines plain;
};

// Whether the example holds, computed on the fixed forms of a, b and c.
template <harness::operation Op>
bool holds_fixed(example_integers& v) {
  const std::size_t size = operations[harness::index_of(Op)].fixed(v.a.fixed, v.b.fixed, v.fixed_x);
  fixed_remainder_p(v.fixed_x, size, v.fixed_r);
  return mpn_cmp(v.fixed_r.data(), v.c.fixed.data(), fixed_limbs) == 0;
}

// Whether the example holds, computed on GMP's integers.
template <harness::operation Op>
bool holds_general(example_integers& v) {
  copy_fixed_to_general(v.a);
  if constexpr (harness::reads_b(Op)) copy_fixed_to_general(v.b);
  copy_fixed_to_general(v.c);
  operations[harness::index_of(Op)].exact(v.a.general, v.b.general, v.x);
  remainder_p(v.x, v.r);
  return mpz_cmp(v.r.get(), v.c.general.get()) == 0;
}

// The check procedure of operation Op: a, then b (two-operand operations only), then c, each
// line read and converted before the next; then x by the operation, r := x - p * trunc(x / p),
// and r against c: on the fixed forms when every line of the example was read in fixed form,
// on GMP's integers otherwise. It ends by an exception only: at the end of input, a malformed
// line, a read error, exhausted memory, or after the failure line.
template <harness::operation Op>
[[noreturn]] void reference_check(harness::example_stream& input) {
  constexpr bool reads_b = harness::reads_b(Op);
  example_integers v;
  for (std::uint64_t example_number = 1;; ++example_number) {
    read_value(input, v.plain, v.line, v.a);
    if constexpr (reads_b) read_value(input, v.plain, v.line, v.b);
    read_value(input, v.plain, v.line, v.c);
    const bool fixed = v.a.is_fixed && (!reads_b || v.b.is_fixed) && v.c.is_fixed;
    const bool holds = fixed ? holds_fixed<Op>(v) : holds_general<Op>(v);
    if (!holds) harness::fail_example(example_number);
  }
}

}  // namespace

void check_add(harness::example_stream& input) {
  reference_check<harness::operation::add>(input);
}
void check_mul(harness::example_stream& input) {
  reference_check<harness::operation::mul>(input);
}
void check_mul2(harness::example_stream& input) {
  reference_check<harness::operation::mul2>(input);
}
void check_mul3(harness::example_stream& input) {
  reference_check<harness::operation::mul3>(input);
}
void check_square(harness::example_stream& input) {
  reference_check<harness::operation::square>(input);
}

}  // namespace reference
