/*
 * Makes test examples for arithmetic modulo p and writes them as text. An example_source draws
 * operands below p from a seeded generator, and expected_result works out each stored result with
 * GMP's exact integers followed by one reduction. The append functions then turn a value into one
 * decimal line or a fixed number of limb lines. Since the output depends on the order of the
 * random draws, reordering them changes the examples that a seed gives.
 */
#include "fieldfile/example_files.hpp"

#include <array>

#include "limb/layouts.hpp"

namespace fieldfile {
namespace {

// p = 2^256 - 2^32 - 977, made here from its definition rather than taken from a checker.
const mpz_class& prime() {
  static const mpz_class p = (mpz_class(1) << 256) - (mpz_class(1) << 32) - 977;
  return p;
}

}  // namespace

mpz_class exact_result(operation op, const mpz_class& a, const mpz_class& b) {
  mpz_class x;
  switch (op) {
    case operation::add:
      x = a + b;
      break;
    case operation::mul:
      x = a * b;
      break;
    case operation::mul2:
      x = 2 * a;
      break;
    case operation::mul3:
      x = 3 * a;
      break;
    case operation::square:
      x = a * a;
      break;
  }
  return x;
}

mpz_class expected_result(operation op, const mpz_class& a, const mpz_class& b) {
  mpz_class r;
  // mpz_mod never gives a negative remainder, so r lies in 0 ... p - 1.
  mpz_mod(r.get_mpz_t(), exact_result(op, a, b).get_mpz_t(), prime().get_mpz_t());
  return r;
}

namespace {

std::vector<mpz_class> boundary_values() {
  const mpz_class& p = prime();
  const mpz_class one = 1;
  // Each entry must stay below p, as operands do. The entry 2^256 - p is 2^32 + 977.
  return {0,
          1,
          2,
          3,
          p - 1,
          p - 2,
          p - 3,
          one << 255,
          one << 254,
          one << 240,
          (one << limb::narrow::limb_bits) - 1,  // the limb mask M of narrowcheck
          (one << limb::wide::limb_bits) - 1,    // the limb mask M of widecheck
          one << limb::wide::limb_bits,          // and its carry bit
          one << 32,
          (one << 256) - p,
          ((one << 255) - 1)};
}

}  // namespace

example_source::example_source(const generation& g)
    : g_(g), random_(gmp_randinit_mt), boundaries_(boundary_values()) {
  random_.seed(g.seed);
}

bool example_source::next(example& x) {
  if (drawn_ == g_.count) return false;
  ++drawn_;
  const auto operand = [&]() -> mpz_class {
    // Two random bits are both zero one time in four. Without edges the test stops before drawing
    // them, so the same seed gives other operands with edges than without.
    if (g_.edges && random_.get_z_bits(2) == 0) {
      const mpz_class index = random_.get_z_range(static_cast<unsigned long>(boundaries_.size()));
      return boundaries_[index.get_ui()];
    }
    return random_.get_z_range(prime());
  };
  x.a = operand();
  x.b = harness::reads_b(g_.op) ? operand() : mpz_class(0);
  x.c = expected_result(g_.op, x.a, x.b);
  // drawn_ already counts this example, so numbering starts at 1 and a wrong of 0 matches none.
  // The remainder keeps the altered result below p: p - 1 becomes 0.
  if (drawn_ == g_.wrong) x.c = (x.c + 1) % prime();
  return true;
}

std::vector<example> generate(const generation& g) {
  example_source source(g);
  std::vector<example> xs;
  xs.reserve(g.count);
  for (example x; source.next(x);)
    xs.push_back(x);
  return xs;
}

void append_value(std::string& out, encoding e, const mpz_class& v) {
  if (e == encoding::decimal) {
    out += v.get_str();
    out += '\n';
    return;
  }
  const int bits = limb_bits(e);
  const int count = limb_count(e);
  const mpz_class mask = (mpz_class(1) << bits) - 1;
  for (int i = 0; i < count; ++i) {
    // The most significant limb comes first: with a count of 3 the shifts are 2 * bits, bits and
    // 0. Leading zero limbs are written too, so the line count never varies.
    const mpz_class limb = (v >> (bits * (count - 1 - i))) & mask;
    out += limb.get_str();
    out += '\n';
  }
}

void append_example(std::string& out, encoding e, operation op, const example& x) {
  append_value(out, e, x.a);
  if (harness::reads_b(op)) append_value(out, e, x.b);
  append_value(out, e, x.c);
}

std::string file_text(encoding e, operation op, const std::vector<example>& xs) {
  std::string out;
  for (const example& x : xs)
    append_example(out, e, op, x);
  return out;
}

}  // namespace fieldfile
