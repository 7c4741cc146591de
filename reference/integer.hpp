// A GMP integer owned by the object that holds it: initialised when the object is made and
// cleared when it goes, on every path out of a scope, the exception that ends a check in the
// middle of an example included. Not copyable: an integer is made once and then reused in place,
// example after example, so that its limbs are allocated once rather than per example.
#pragma once

#include <gmp.h>

#include <cstddef>

namespace reference {

class integer {
 public:
  integer() { mpz_init(value_); }
  ~integer() { mpz_clear(value_); }
  integer(const integer&) = delete;
  integer& operator=(const integer&) = delete;

  mpz_ptr get() { return value_; }
  mpz_srcptr get() const { return value_; }

  // Limbs in use (of the magnitude) and limbs allocated.
  std::size_t size() const { return mpz_size(value_); }
  std::size_t allocated() const { return static_cast<std::size_t>(value_->_mp_alloc); }

 private:
  mpz_t value_;
};

}  // namespace reference
