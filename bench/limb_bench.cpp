// The limb arithmetic of both layouts under Google Benchmark:
//
//   product/<layout>   one mul_reg_reg_intp on random operands below p, as check_mul calls it
//                      (a in reg0, b in reg1, the result in reg1)
//   addition/<layout>  add_reg_intp of pow2_table entries into a random canonical register,
//                      the entries and their order those of a product of random operands: the
//                      additions of a product without its bit tests
//
// Each benchmark reports the counter "additions": the modular additions per iteration (A * B
// for a product of operands with A and B set bits), so that ns per addition is the iteration
// time divided by it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "limb/field.hpp"

namespace {

using words = std::array<std::uint64_t, 4>;

// Operands are drawn from a fixed pool, a fresh one each iteration; the pool is far larger
// than the number of distinct operands that would let a branch predictor learn their bits.
constexpr std::size_t pool_size = 1024;

// A random number below p, least significant word first.
words random_below_p(std::mt19937_64& random) {
  for (;;) {
    words w;
    for (auto& x : w)
      x = random();
    if (std::lexicographical_compare(w.rbegin(), w.rend(), limb::p_words.rbegin(),
                                     limb::p_words.rend())) {
      return w;
    }
  }
}

std::uint64_t set_bits(const words& w) {
  std::uint64_t n = 0;
  for (const auto x : w)
    n += static_cast<std::uint64_t>(std::popcount(x));
  return n;
}

template <class F>
typename F::reg to_reg(const words& w) {
  return limb::limbs_of_words<F::limb_bits, F::limb_count>(w);
}

template <class F>
struct product_operands {
  typename F::reg a, b;
  std::uint64_t additions;
};

template <class F>
void product(benchmark::State& state) {
  F::start_up();
  std::mt19937_64 random(1);
  std::vector<product_operands<F>> pool(pool_size);
  for (auto& x : pool) {
    const words a = random_below_p(random);
    const words b = random_below_p(random);
    x = {to_reg<F>(a), to_reg<F>(b), set_bits(a) * set_bits(b)};
  }
  std::uint64_t additions = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& x = pool[k];
    k = (k + 1) % pool_size;
    // reg1 is both the second factor and the destination, so it is loaded anew each time.
    F::reg0 = x.a;
    F::reg1 = x.b;
    F::mul_reg_reg_intp(F::reg0, F::reg1);
    benchmark::DoNotOptimize(F::reg1);
    additions += x.additions;
  }
  state.counters["additions"] =
      benchmark::Counter(static_cast<double>(additions), benchmark::Counter::kAvgIterations);
}

// The table indices i + j of one product of random operands, in the order the product adds
// them: i ascending over the set bits of a, then j ascending over the set bits of b.
std::vector<std::uint16_t> product_indices(std::mt19937_64& random) {
  const words a = random_below_p(random);
  const words b = random_below_p(random);
  const auto bit = [](const words& w, int k) { return ((w[k / 64] >> (k % 64)) & 1) != 0; };
  std::vector<std::uint16_t> indices;
  for (int i = 0; i < 256; ++i) {
    if (!bit(a, i)) continue;
    for (int j = 0; j < 256; ++j) {
      if (bit(b, j)) indices.push_back(static_cast<std::uint16_t>(i + j));
    }
  }
  return indices;
}

template <class F>
void addition(benchmark::State& state) {
  F::start_up();
  std::mt19937_64 random(2);
  std::vector<typename F::reg> starts(pool_size);
  for (auto& r : starts)
    r = to_reg<F>(random_below_p(random));
  const std::vector<std::uint16_t> indices = product_indices(random);

  std::uint64_t additions = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    F::reg1 = starts[k];
    k = (k + 1) % pool_size;
    for (const auto i : indices)
      F::add_reg_intp(F::reg1, F::pow2_table[i]);
    benchmark::DoNotOptimize(F::reg1);
    additions += indices.size();
  }
  state.counters["additions"] =
      benchmark::Counter(static_cast<double>(additions), benchmark::Counter::kAvgIterations);
}

using narrow = limb::field<30, 9>;
using wide = limb::field<62, 5>;

BENCHMARK(product<narrow>)->Name("product/30-bit")->Unit(benchmark::kMicrosecond);
BENCHMARK(product<wide>)->Name("product/62-bit")->Unit(benchmark::kMicrosecond);
BENCHMARK(addition<narrow>)->Name("addition/30-bit")->Unit(benchmark::kNanosecond);
BENCHMARK(addition<wide>)->Name("addition/62-bit")->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
