// GMP's view of limb values in either layout (limb::narrow, limb::wide): the limbs of a number,
// the number a set of limbs stands for, the number the products read from them, and random
// operands. None of it uses the limb arithmetic it is the oracle of; only the layouts' sizes
// come from limb/ (limb/sizes.hpp).
#pragma once

#include <gmpxx.h>

#include <array>
#include <cstdint>

#include "harness/int63.hpp"
#include "limb/sizes.hpp"
#include "tests/oracle/prime.hpp"

namespace oracle {

using limb::limb_t;

template <class F>
using limbs = std::array<limb_t, F::limb_count>;

// The exponent of the weight of limb i: limb 0 is the most significant.
template <class F>
constexpr int weight_bits(int i) {
  return F::limb_bits * (F::limb_count - 1 - i);
}

// The limbs of 0 <= v < 2^(limb_bits * limb_count - 1): every limb but the top one within its
// width, the top limb taking all the bits above (so an unreduced sum keeps its wider top limb).
template <class F>
limbs<F> limbs_of(const mpz_class& v) {
  limbs<F> x{};
  const mpz_class mask = (mpz_class(1) << F::limb_bits) - 1;
  for (int i = 1; i < F::limb_count; ++i) {
    const mpz_class l = (v >> weight_bits<F>(i)) & mask;
    x[i] = static_cast<limb_t>(l.get_ui());
  }
  const mpz_class top = v >> weight_bits<F>(0);
  x[0] = static_cast<limb_t>(top.get_ui());
  return x;
}

// The number the limbs stand for: the sum of limb i times its weight, limbs taken as signed.
template <class F>
mpz_class value_of(const limbs<F>& x) {
  mpz_class v = 0;
  for (int i = 0; i < F::limb_count; ++i)
    v += mpz_class(static_cast<long>(x[i])) << weight_bits<F>(i);
  return v;
}

// The number the products read from the limbs: only the low limb_bits bits of each lower limb
// and the low top_bits bits of the top limb, negative limbs in two's complement.
template <class F>
mpz_class seen_by_products(const limbs<F>& x) {
  mpz_class v = 0;
  for (int i = 0; i < F::limb_count; ++i) {
    const int width = i == 0 ? F::top_bits : F::limb_bits;
    const std::uint64_t bits = static_cast<std::uint64_t>(x[i]) & ((std::uint64_t{1} << width) - 1);
    v += mpz_class(static_cast<unsigned long>(bits)) << weight_bits<F>(i);
  }
  return v;
}

// Random operands, deterministic in the seed. canonical() draws values below p: half uniform,
// the rest near the edges where carries and the final subtraction happen (just below p, small,
// and values made of all-zero and all-one 32-bit runs, which give limbs of 0 and M).
class random_operands {
 public:
  explicit random_operands(unsigned long seed) : random_(gmp_randinit_mt) { random_.seed(seed); }

  mpz_class below(const mpz_class& n) { return random_.get_z_range(n); }
  mpz_class bits(unsigned long count) { return random_.get_z_bits(count); }

  mpz_class canonical() {
    switch (below(8).get_ui()) {
      case 0:
        return prime() - 1 - bits(below(48).get_ui());
      case 1:
        return bits(below(64).get_ui());
      case 2:
      case 3: {
        mpz_class v = 0;
        for (int run = 0; run < 8; ++run) {
          const unsigned long kind = below(3).get_ui();
          const mpz_class word = kind == 0   ? mpz_class(0)
                                 : kind == 1 ? mpz_class(0xffffffffUL)
                                             : bits(32);
          v = (v << 32) | word;
        }
        return mod_p(v);
      }
      default:
        return below(prime());
    }
  }

  // Limbs with every bit of the 64-bit word random, reduced into the 63-bit limb range.
  template <class F>
  limbs<F> wild() {
    limbs<F> x{};
    for (limb_t& l : x)
      l = harness::reduce_to_int63(static_cast<std::uint64_t>(bits(64).get_ui()));
    return x;
  }

 private:
  gmp_randclass random_;
};

}  // namespace oracle
