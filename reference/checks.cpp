#include "reference/checks.hpp"

#include <gmp.h>

#include <algorithm>
#include <cstdint>

#include "reference/integer_line.hpp"
#include "reference/working_memory.hpp"

namespace reference {

integer two;
integer three;
integer p;

void start_up() {
  use_working_memory();
  mpz_set_ui(two.get(), 2);
  mpz_set_ui(three.get(), 3);
  integer_line line;
  line.restart();
  line.feed(p_text);
  line.convert(p);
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
  // The division's scratch grows with the dividend, though the remainder is below p.
  secure_working_memory(std::max(x.size(), p.size()), r);
  mpz_tdiv_r(r.get(), x.get(), p.get());
}

namespace {

// The integers of one call of a check procedure, made once and reused from example to example.
struct example_integers {
  example_integers() {
    for (integer* v : {&a, &b, &c, &x, &r})
      presize(*v);
  }
  integer a, b, c, x, r;
  integer_line line;
};

// The check procedure: a, then b (two-operand operations only), then c, each line read and
// converted before the next; then x by the operation, r := x - p * trunc(x / p), and r against
// c. It ends by an exception only: at the end of input, a malformed line, a read error, exhausted
// memory, or after the failure line.
template <bool ReadsB, auto Exact>
[[noreturn]] void reference_check(harness::example_stream& input) {
  example_integers v;
  for (std::uint64_t example_number = 1;; ++example_number) {
    read_integer(input, v.line, v.a);
    if constexpr (ReadsB) read_integer(input, v.line, v.b);
    read_integer(input, v.line, v.c);
    if constexpr (ReadsB) {
      Exact(v.a, v.b, v.x);
    } else {
      Exact(v.a, v.x);
    }
    remainder_p(v.x, v.r);
    if (mpz_cmp(v.r.get(), v.c.get()) != 0) harness::fail_example(example_number);
  }
}

}  // namespace

void check_add(harness::example_stream& input) {
  reference_check<true, exact_add>(input);
}
void check_mul(harness::example_stream& input) {
  reference_check<true, exact_mul>(input);
}
void check_mul2(harness::example_stream& input) {
  reference_check<false, exact_mul2>(input);
}
void check_mul3(harness::example_stream& input) {
  reference_check<false, exact_mul3>(input);
}
void check_square(harness::example_stream& input) {
  reference_check<false, exact_square>(input);
}

}  // namespace reference
