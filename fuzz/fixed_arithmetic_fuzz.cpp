// Fuzz target: refcheck's arithmetic on operands in fixed form (GMP's mpn functions on four-limb
// arrays) against its arithmetic on GMP's integers, which every example with a line outside the
// fixed form takes: for each of the five operations, the same exact result, both remainders
// modulo p what GMP's truncated division (mpz_tdiv_r) gives, and the same verdict against an
// expected value.
//
// Input: a, b and c, 32 bytes each, least significant byte first; bytes missing at the end of
// the input are zero.
#include <gmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/support.hpp"
#include "reference/checks.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"
#include "reference/working_memory.hpp"

namespace {

using fuzz_support::require;
using reference::fixed_integer;
using reference::fixed_limbs;

constexpr std::size_t value_bytes = fixed_limbs * sizeof(mp_limb_t);

fixed_integer take_value(const std::uint8_t*& data, std::size_t& size) {
  std::uint8_t bytes[value_bytes] = {};
  const std::size_t n = std::min(size, value_bytes);
  std::memcpy(bytes, data, n);
  data += n;
  size -= n;
  fixed_integer v{};
  for (std::size_t i = 0; i < value_bytes; ++i)
    v[i / sizeof(mp_limb_t)] |= mp_limb_t{bytes[i]} << (8 * (i % sizeof(mp_limb_t)));
  return v;
}

void set(reference::integer& to, const fixed_integer& v) {
  mpz_import(to.get(), fixed_limbs, -1, sizeof(mp_limb_t), 0, 0, v.data());
}

}  // namespace

FUZZ_TARGET_START_UP(reference::start_up)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fixed_integer a = take_value(data, size);
  const fixed_integer b = take_value(data, size);
  const fixed_integer c = take_value(data, size);
  reference::integer ga, gb, gc, x, r, fixed_r, expected;
  for (reference::integer* v : {&ga, &gb, &gc, &x, &r, &fixed_r, &expected})
    reference::secure_presized(*v);
  set(ga, a);
  set(gb, b);
  set(gc, c);
  for (const reference::reference_operation& op : reference::operations) {
    reference::fixed_result fixed_x;
    const std::size_t written = op.fixed(a, b, fixed_x);
    op.exact(ga, gb, x);
    require(written <= fixed_x.size());
    mpz_t exact;
    require(mpz_cmp(mpz_roinit_n(exact, fixed_x.data(), static_cast<mp_size_t>(written)),
                    x.get()) == 0);
    fixed_integer remainder;
    reference::fixed_remainder_p(fixed_x, written, remainder);
    reference::remainder_p(x, r);
    mpz_tdiv_r(expected.get(), x.get(), reference::p.get());
    require(mpz_cmp(r.get(), expected.get()) == 0);
    set(fixed_r, remainder);
    require(mpz_cmp(fixed_r.get(), expected.get()) == 0);
    const bool fixed_holds = mpn_cmp(remainder.data(), c.data(), fixed_limbs) == 0;
    require(fixed_holds == (mpz_cmp(r.get(), gc.get()) == 0));
  }
  return 0;
}
