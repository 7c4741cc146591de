// Fuzz target: the arithmetic of both limb layouts on canonical operands against GMP. Every
// operation must leave exactly the limbs of GMP's result in its destination and leave its other
// registers as they were; the addition the products make on their packed sum must also agree
// with add_reg_intp.
//
// Input, read with FuzzedDataProvider: from the end, the operation, then for each operand a
// flag and, from the front, 32 bytes (big-endian, missing bytes zero). An operand is those bytes
// modulo p, or p - 1 minus that when its flag is set, so that values near p are as near as
// values near 0. The destination of the one-operand operations starts with arbitrary limbs.
#include <fuzzer/FuzzedDataProvider.h>
#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support.hpp"
#include "harness/int63.hpp"
#include "tools/oracle/limb_values.hpp"

namespace {

using fuzz_support::require;
using limb::narrow;
using limb::wide;
using oracle::limbs_of;
using oracle::mod_p;
using oracle::prime;

mpz_class operand(FuzzedDataProvider& provider) {
  const bool from_p = provider.ConsumeBool();
  std::vector<std::uint8_t> bytes = provider.ConsumeBytes<std::uint8_t>(32);
  bytes.resize(32);
  mpz_class x;
  mpz_import(x.get_mpz_t(), bytes.size(), 1, 1, 1, 0, bytes.data());
  x %= prime();
  return from_p ? mpz_class(prime() - 1 - x) : x;
}

enum class operation {
  add_reg_reg,       // add_reg_reg_intp(a, b)
  add_reg_reg_self,  // add_reg_reg_intp(b, b)
  add_reg,           // add_reg_intp(b, a)
  minus,             // minus_reg_intp(b)
  mul_reg_reg,       // mul_reg_reg_intp(a, b)
  mul_reg,           // mul_reg_intp(a, b, d)
  square,            // square_reg_intp(a, d)
  mul2,              // mul2_reg_intp(a, d)
  mul3,              // mul3_reg_intp(a, d)
  packed_add,        // the addition inside the products, on the packed sum: b + a
};
constexpr unsigned operation_count = 10;

template <class F>
void check_layout(operation op, const mpz_class& a, const mpz_class& b,
                  const typename F::reg& junk) {
  const typename F::reg a_limbs = limbs_of<F>(a);
  const typename F::reg b_limbs = limbs_of<F>(b);
  typename F::reg& ra = F::reg0;
  typename F::reg& rb = F::reg1;
  typename F::reg& rd = F::reg2;
  ra = a_limbs;
  rb = b_limbs;
  rd = junk;
  switch (op) {
    case operation::add_reg_reg:
      F::add_reg_reg_intp(ra, rb);
      require(rb == limbs_of<F>(mod_p(a + b)));
      break;
    case operation::add_reg_reg_self:
      F::add_reg_reg_intp(rb, rb);
      require(rb == limbs_of<F>(mod_p(2 * b)));
      break;
    case operation::add_reg: {
      const typename F::intp x = F::reg_to_intp(ra);
      F::add_reg_intp(rb, x);
      require(rb == limbs_of<F>(mod_p(a + b)));
      break;
    }
    case operation::minus:
      // p - b unreduced: 0 becomes the limbs of p.
      F::minus_reg_intp(rb);
      require(rb == limbs_of<F>(prime() - b));
      break;
    case operation::mul_reg_reg:
      F::mul_reg_reg_intp(ra, rb);
      require(rb == limbs_of<F>(mod_p(a * b)));
      break;
    case operation::mul_reg: {
      const typename F::intp x = F::reg_to_intp(rb);
      F::mul_reg_intp(ra, x, rd);
      require(rd == limbs_of<F>(mod_p(a * b)));
      require(rb == b_limbs);
      break;
    }
    case operation::square:
      F::square_reg_intp(ra, rd);
      require(rd == limbs_of<F>(mod_p(a * a)));
      break;
    case operation::mul2:
      F::mul2_reg_intp(ra, rd);
      require(rd == limbs_of<F>(mod_p(2 * a)));
      break;
    case operation::mul3:
      F::mul3_reg_intp(ra, rd);
      require(rd == limbs_of<F>(mod_p(3 * a)));
      break;
    case operation::packed_add: {
      // The same sum as add_reg_intp's general rule, and GMP's.
      using packed = limb::packed_sum<F>;
      auto sum = packed::to_words(rb);
      packed::add_words(sum, packed::to_words(ra));
      F::add_reg_intp(rb, F::reg_to_intp(ra));
      require(packed::from_words(sum) == rb);
      require(rb == limbs_of<F>(mod_p(a + b)));
      break;
    }
  }
  require(ra == a_limbs);
}

template <class F>
typename F::reg junk_limbs(FuzzedDataProvider& provider) {
  typename F::reg r;
  for (auto& l : r)
    l = harness::reduce_to_int63(provider.ConsumeIntegral<std::uint64_t>());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz_support::start_up_layouts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto op =
      static_cast<operation>(provider.ConsumeIntegralInRange<unsigned>(0, operation_count - 1));
  const mpz_class a = operand(provider);
  const mpz_class b = operand(provider);
  const narrow::reg narrow_junk = junk_limbs<narrow>(provider);
  const wide::reg wide_junk = junk_limbs<wide>(provider);
  check_layout<narrow>(op, a, b, narrow_junk);
  check_layout<wide>(op, a, b, wide_junk);
  return 0;
}
