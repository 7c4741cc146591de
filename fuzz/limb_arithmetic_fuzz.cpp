// Fuzz target: the arithmetic of both limb layouts on canonical operands against GMP. Every
// operation must leave exactly the limbs of GMP's result in its destination and leave its other
// registers as they were; the addition the products make on their packed sum must also agree
// with add_reg_intp, and every form of the rows of the products' sums with GMP.
//
// Input, read with FuzzedDataProvider: from the end, the operation, then for each operand a
// flag and, from the front, 32 bytes (big-endian, missing bytes zero). An operand is those bytes
// modulo p, or p - 1 minus that when its flag is set, so that values near p are as near as
// values near 0. The destination of the one-operand operations starts with arbitrary limbs.
// The row operation then takes from the front a row, a flag, a distance and up to eight entries
// of the row: with the flag set, a's least significant word is moved so that its first addition
// lands that distance (minus 128) from 2^256 - p, where the low word borrows from the words above.
#include <fuzzer/FuzzedDataProvider.h>
#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support.hpp"
#include "harness/int63.hpp"
#include "limb/layouts.hpp"
#include "tests/oracle/limb_values.hpp"
#include "tests/support/sum_forms.hpp"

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
  rows,              // a row of the products' sums in every form, the sums starting from a and b
};
constexpr unsigned operation_count = 11;

// Rows of the products' sums in every form: entries of one to four rows added to a, b, a in
// turn, against GMP.
template <class F>
void check_rows(mpz_class a, const mpz_class& b, FuzzedDataProvider& provider) {
  using packed = limb::packed_sum<F>;
  using forms = testing_support::sum_forms<F>;
  const int row = provider.ConsumeIntegral<std::uint8_t>();
  std::vector<std::uint8_t> rows = {static_cast<std::uint8_t>(row)};
  for (int more = provider.ConsumeIntegralInRange(0, 3); more > 0; --more)
    rows.push_back(provider.ConsumeIntegral<std::uint8_t>());
  const bool aim = provider.ConsumeBool();
  const int distance = provider.ConsumeIntegral<std::uint8_t>() - 128;
  std::vector<int> js;
  while (js.size() < 8 && provider.remaining_bytes() > 0)
    js.push_back(provider.ConsumeIntegral<std::uint8_t>());
  if (js.empty()) return;
  const mpz_class complement = (mpz_class(1) << 256) - prime();
  if (aim) {
    const mpz_class low_word = mpz_class(1) << packed::word_bits;
    const mpz_class t = mod_p(mpz_class(1) << (row + js[0]));
    const mpz_class target = complement + distance;  // the low word after the first addition
    const mpz_class low = ((target - t - complement) % low_word + low_word) % low_word;
    a = a - a % low_word + low;
    if (a >= prime()) return;
  }
  for (const typename forms::form& f : forms::all())
    require(forms::agrees_with_gmp(f, {a, b, a}, rows, js));
}

template <class F>
void check_layout(operation op, const mpz_class& a, const mpz_class& b, const typename F::reg& junk,
                  FuzzedDataProvider& provider) {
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
    case operation::rows:
      check_rows<F>(a, b, provider);
      break;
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

FUZZ_TARGET_START_UP(fuzz_support::start_up_layouts)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto op =
      static_cast<operation>(provider.ConsumeIntegralInRange<unsigned>(0, operation_count - 1));
  const mpz_class a = operand(provider);
  const mpz_class b = operand(provider);
  const narrow::reg narrow_junk = junk_limbs<narrow>(provider);
  const wide::reg wide_junk = junk_limbs<wide>(provider);
  const std::vector<std::uint8_t> rest = provider.ConsumeRemainingBytes<std::uint8_t>();
  FuzzedDataProvider narrow_rest(rest.data(), rest.size()), wide_rest(rest.data(), rest.size());
  check_layout<narrow>(op, a, b, narrow_junk, narrow_rest);
  check_layout<wide>(op, a, b, wide_junk, wide_rest);
  return 0;
}
