// p = 2^256 - 2^32 - 977 as a GMP integer, and reduction modulo p, independent of the
// checkers' own arithmetic.
#pragma once

#include <gmpxx.h>

#include <string>

namespace oracle {

inline const mpz_class& prime() {
  static const mpz_class p = (mpz_class(1) << 256) - (mpz_class(1) << 32) - 977;
  return p;
}

// v modulo p, in 0 ... p - 1 for every v, negative ones included.
inline mpz_class mod_p(const mpz_class& v) {
  mpz_class r;
  mpz_mod(r.get_mpz_t(), v.get_mpz_t(), prime().get_mpz_t());
  return r;
}

// v in hexadecimal, for the messages of failed checks.
inline std::string hex(const mpz_class& v) {
  return v.get_str(16);
}

}  // namespace oracle
