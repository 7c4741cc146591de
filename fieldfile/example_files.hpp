// Example files for the three checkers, made with GMP's integers as the oracle: the same
// examples written as limb lines of narrowcheck's layout, of widecheck's layout, and as decimal
// lines. Used by fieldfile's generator and by the tests and fuzz targets as their oracle;
// independent of the checkers' own arithmetic.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fieldfile/encoding.hpp"
#include "harness/operations.hpp"

namespace fieldfile {

using harness::operation;

// The exact sum or product of op on the operands (b unused by the one-operand operations).
mpz_class exact_result(operation op, const mpz_class& a, const mpz_class& b);
// The expected result of op on the operands, reduced into 0 ... p - 1 (operands below p).
mpz_class expected_result(operation op, const mpz_class& a, const mpz_class& b);

// One example: its operands (b unused for one-operand operations) and the stored result c.
struct example {
  mpz_class a, b, c;
};

struct generation {
  operation op = operation::add;
  std::uint64_t count = 0;
  std::uint64_t seed = 1;
  // Example number (from 1) whose stored result is made wrong (c + 1 mod p); 0 for none.
  std::uint64_t wrong = 0;
  // Draw a quarter of the operands from boundary values (0, 1, p - 1, 2^255, ...).
  bool edges = false;
};

// The examples of a generation drawn one at a time, in order, so that a generation of any
// count needs the memory of one example. Deterministic in the seed.
class example_source {
 public:
  explicit example_source(const generation& g);
  // Draws the next example into x; false, leaving x alone, after the last one.
  bool next(example& x);

 private:
  generation g_;
  gmp_randclass random_;
  std::vector<mpz_class> boundaries_;
  std::uint64_t drawn_ = 0;
};

// The examples of a generation, all at once: what example_source draws.
std::vector<example> generate(const generation& g);

// The examples written in an encoding.
void append_value(std::string& out, encoding e, const mpz_class& v);
void append_example(std::string& out, encoding e, operation op, const example& x);
std::string file_text(encoding e, operation op, const std::vector<example>& xs);

}  // namespace fieldfile
