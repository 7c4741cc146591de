// The limb arithmetic of both layouts under Google Benchmark:
//
//   product/<layout>   one mul_reg_reg_intp on random operands below p, as check_mul calls it
//                      (a in reg0, b in reg1, the result in reg1)
//   sum/<layout>/<form>/<sums>
//                      the sum of one product of random operands below p without its bit
//                      capture, its pairs dealt to one, two or three sums, in the portable form
//                      (carry_flag_sum.hpp's add_row) and, where it is built, in the assembly the
//                      products use (add_rows_in_assembly): their ratio on the machine at hand.
//                      The portable rows run the code of the portable build, which has no
//                      assembly rows
//   addition/<layout>  add_reg_intp of pow2_table entries into a random canonical register,
//                      the entries and their order those of a product of random operands: the
//                      additions of a product without its bit tests
//   zero/<layout>      one mul_reg_reg_intp of a random operand below p (reg0) and zero (reg1):
//                      every bit test of a random product and none of its additions
//   cost/<layout>/random/<A>x<B>
//                      the product of operands below p with exactly A and B set bits at random
//                      places, a fresh pair each iteration
//   cost/<layout>/edge/<a>*<b>
//                      the product of one pair of boundary values, repeated
//
//   BM_add_check/<layout>/<form>
//                      check_add's steps on examples already read, random values below p and
//                      their sums: one at a time by the scalar steps, or eight at a time in
//                      vector lanes where the processor has them (items: examples)
//   BM_read_limb/<layout>/<reader>
//                      read_reg over a page-cached limb text of random values below p, read
//                      through the example stream as a check procedure reads it, with each
//                      reader of limb lines the processor supports (bytes per second)
//
// The cost benchmarks give the time of a product against its number of additions A * B, from
// few to all, for the line that `bash bench/run --report` fits through them.
//
// Each benchmark reports the counter "additions": the modular additions per iteration (A * B
// for a product of operands with A and B set bits), so that ns per addition is the iteration
// time divided by it.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/run_benchmarks.hpp"
#include "harness/example_stream.hpp"
#include "limb/add_lanes.hpp"
#include "limb/checks.hpp"
#include "limb/field.hpp"
#include "limb/layouts.hpp"
#include "limb/read_reg.hpp"

namespace {

using words = std::array<std::uint64_t, 4>;

// Operands are drawn from a fixed pool, a fresh one each iteration; the pool is far larger
// than the number of distinct operands that would let a branch predictor learn their bits.
constexpr std::size_t pool_size = 1024;

bool below_p(const words& w) {
  return std::lexicographical_compare(w.rbegin(), w.rend(), limb::p_words.rbegin(),
                                      limb::p_words.rend());
}

// A random number below p, least significant word first.
words random_below_p(std::mt19937_64& random) {
  for (;;) {
    words w;
    for (auto& x : w)
      x = random();
    if (below_p(w)) return w;
  }
}

// A random number below p with exactly `count` set bits.
words random_with_set_bits(std::mt19937_64& random, int count) {
  std::array<int, 256> places;
  std::iota(places.begin(), places.end(), 0);
  for (;;) {
    words w{};
    for (int k = 0; k < count; ++k) {
      std::uniform_int_distribution<int> pick(k, 255);
      std::swap(places[k], places[pick(random)]);
      w[places[k] / 64] |= std::uint64_t{1} << (places[k] % 64);
    }
    if (below_p(w)) return w;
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

// Pairs of operands made by next() as words, least significant first.
template <class F, class Next>
std::vector<product_operands<F>> operand_pool(std::size_t size, Next next) {
  std::vector<product_operands<F>> pool(size);
  for (auto& x : pool) {
    const auto [a, b] = next();
    x = {to_reg<F>(a), to_reg<F>(b), set_bits(a) * set_bits(b)};
  }
  return pool;
}

// One mul_reg_reg_intp per iteration, the operands taken from the pool in turn.
template <class F>
void time_products(benchmark::State& state, const std::vector<product_operands<F>>& pool) {
  std::uint64_t additions = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& x = pool[k];
    k = (k + 1) % pool.size();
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

template <class F>
void product(benchmark::State& state) {
  F::start_up();
  std::mt19937_64 random(1);
  time_products<F>(state, operand_pool<F>(pool_size, [&] {
                     return std::pair{random_below_p(random), random_below_p(random)};
                   }));
}

template <class F>
void zero(benchmark::State& state) {
  F::start_up();
  std::mt19937_64 random(3);
  time_products<F>(state, operand_pool<F>(pool_size, [&] {
                     return std::pair{random_below_p(random), words{}};
                   }));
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

// The sum of a product of a and b with its pairs dealt to Sums sums, in assembly or not, given
// b's set bits as entry offsets, readable past their end as the products' are.
struct sum_operands {
  words a;
  std::vector<std::uint16_t> offsets;
  int count;
};

template <class F, int Sums, bool Assembly>
void product_sum(benchmark::State& state) {
  using sum = limb::carry_flag_sum<F>;
  std::mt19937_64 random(1);
  std::vector<sum_operands> pool(pool_size);
  std::uint64_t additions = 0;
  for (auto& x : pool) {
    x.a = random_below_p(random);
    const words b = random_below_p(random);
    for (int j = 0; j < 256; ++j) {
      if (((b[j / 64] >> (j % 64)) & 1) != 0) x.offsets.push_back(sum::entry_offset(j));
    }
    x.count = static_cast<int>(x.offsets.size());
    x.offsets.resize(x.offsets.size() + sum::offsets_padding);
  }
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& x = pool[k];
    k = (k + 1) % pool.size();
    const auto outer_bit = [&x](int i) { return ((x.a[i / 64] >> (i % 64)) & 1) != 0; };
    typename F::reg d{};
    sum::template add_products<Sums, Assembly>(d, outer_bit, x.offsets.data(), x.count);
    benchmark::DoNotOptimize(d);
    additions += set_bits(x.a) * static_cast<std::uint64_t>(x.count) + Sums - 1;
  }
  state.counters["additions"] =
      benchmark::Counter(static_cast<double>(additions), benchmark::Counter::kAvgIterations);
}

// The sum rows of layout F: the portable form with one to three sums, and the assembly.
template <class F>
void register_sum_benchmarks(const std::string& layout) {
  const auto add = [&](const std::string& form, auto run) {
    benchmark::RegisterBenchmark(("sum/" + layout + "/" + form).c_str(), run)
        ->Unit(benchmark::kMicrosecond);
  };
  add("portable/1", product_sum<F, 1, false>);
  add("portable/2", product_sum<F, 2, false>);
  add("portable/3", product_sum<F, 3, false>);
  if constexpr (limb::carry_flag_sum<F>::in_assembly) add("assembly/2", product_sum<F, 2, true>);
}

using limb::narrow;
using limb::wide;

BENCHMARK(product<narrow>)->Name("product/30-bit")->Unit(benchmark::kMicrosecond);
BENCHMARK(product<wide>)->Name("product/62-bit")->Unit(benchmark::kMicrosecond);
BENCHMARK(zero<narrow>)->Name("zero/30-bit")->Unit(benchmark::kMicrosecond);
BENCHMARK(zero<wide>)->Name("zero/62-bit")->Unit(benchmark::kMicrosecond);
BENCHMARK(addition<narrow>)->Name("addition/30-bit")->Unit(benchmark::kNanosecond);
BENCHMARK(addition<wide>)->Name("addition/62-bit")->Unit(benchmark::kNanosecond);

// Set-bit counts of the random operands of the cost benchmarks: every pair A <= B of them.
constexpr std::array<int, 5> cost_set_bits = {16, 64, 128, 192, 248};

// Boundary values below p, least significant word first, with 0 to 255 set bits.
const std::vector<std::pair<std::string, words>>& edge_values() {
  static const std::vector<std::pair<std::string, words>> values = {
      {"0", {0, 0, 0, 0}},
      {"1", {1, 0, 0, 0}},
      {"2^255", {0, 0, 0, std::uint64_t{1} << 63}},
      {"2^64-1", {~std::uint64_t{0}, 0, 0, 0}},
      {"2^128-1", {~std::uint64_t{0}, ~std::uint64_t{0}, 0, 0}},
      {"p-1", {limb::p_words[0] - 1, limb::p_words[1], limb::p_words[2], limb::p_words[3]}},
      {"2^255-1",
       {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0} >> 1}},
  };
  return values;
}

template <class F>
void register_cost_benchmarks(const std::string& layout) {
  for (std::size_t i = 0; i < cost_set_bits.size(); ++i) {
    for (std::size_t j = i; j < cost_set_bits.size(); ++j) {
      const int a = cost_set_bits[i], b = cost_set_bits[j];
      const std::string name =
          "cost/" + layout + "/random/" + std::to_string(a) + "x" + std::to_string(b);
      benchmark::RegisterBenchmark(name.c_str(), [a, b](benchmark::State& state) {
        F::start_up();
        std::mt19937_64 random(static_cast<std::uint64_t>(a * 256 + b));
        time_products<F>(
            state, operand_pool<F>(pool_size, [&] {
              return std::pair{random_with_set_bits(random, a), random_with_set_bits(random, b)};
            }));
      })->Unit(benchmark::kMicrosecond);
    }
  }
  const auto& edges = edge_values();
  for (std::size_t i = 0; i < edges.size(); ++i) {
    for (std::size_t j = i; j < edges.size(); ++j) {
      const std::string name = "cost/" + layout + "/edge/" + edges[i].first + "*" + edges[j].first;
      const words a = edges[i].second, b = edges[j].second;
      benchmark::RegisterBenchmark(name.c_str(), [a, b](benchmark::State& state) {
        F::start_up();
        time_products<F>(state, operand_pool<F>(1, [&] { return std::pair{a, b}; }));
      })->Unit(benchmark::kMicrosecond);
    }
  }
}

// The values of a limb text: enough that it is read from the page cache block by block as a
// file of examples is, and that a run of it takes milliseconds.
constexpr std::size_t text_values = 50000;

// A memory file of text_values random values below p in layout F, one limb a line.
template <class F>
int limb_text(std::size_t& size) {
  std::mt19937_64 random(4);
  std::string text;
  for (std::size_t k = 0; k < text_values; ++k) {
    for (const auto limb : to_reg<F>(random_below_p(random)))
      text += std::to_string(limb) + '\n';
  }
  const int fd = ::memfd_create("limb-text", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  size = text.size();
  return fd;
}

// Reads the whole text with read_reg through an example stream, the reader given, each
// iteration from the start.
template <class F>
void register_reading_benchmarks(const std::string& layout) {
  std::size_t size = 0;
  const int fd = limb_text<F>(size);
  for (const limb::line_reader<F>& reader : limb::line_readers<F>) {
    if (!reader.supported()) continue;
    const std::string name = "BM_read_limb/" + layout + "/" + reader.name;
    benchmark::RegisterBenchmark(name.c_str(), [fd, size, &reader](benchmark::State& state) {
      limb::limb_lines<F> lines(reader);
      typename F::reg r{};
      for (auto _ : state) {
        // The copy shares the file's offset; the stream closes it.
        if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
        harness::example_stream stream(::dup(fd));
        try {
          for (;;) {
            limb::read_reg<F>(stream, lines, r);
            benchmark::DoNotOptimize(r);
          }
        } catch (...) {  // the end of the text ends the reading
        }
      }
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    })->Unit(benchmark::kMillisecond);
  }
}

// The add check of examples already read: random values below p and their sums, limbs back
// to back as the block reader leaves them, checked eight at a time in vector lanes or one at a
// time by the scalar steps, as check_add does (per example).
constexpr std::size_t checked_examples = 4096;

template <class F>
std::vector<limb::limb_t> add_examples() {
  std::mt19937_64 random(5);
  // Room for the seven limbs that the lanes may read past the last example.
  std::vector<limb::limb_t> values(checked_examples * 3 * F::limb_count + 7);
  for (std::size_t e = 0; e < checked_examples; ++e) {
    const typename F::reg a = to_reg<F>(random_below_p(random));
    typename F::reg c = to_reg<F>(random_below_p(random));
    const typename F::reg b = c;
    F::add_reg_reg_intp(a, c);
    limb::limb_t* x = values.data() + e * 3 * F::limb_count;
    std::copy(a.begin(), a.end(), x);
    std::copy(b.begin(), b.end(), x + F::limb_count);
    std::copy(c.begin(), c.end(), x + 2 * F::limb_count);
  }
  return values;
}

template <class F>
void register_add_check_benchmarks(const std::string& layout) {
  static const std::vector<limb::limb_t> values = add_examples<F>();
  constexpr std::size_t example_limbs = 3 * F::limb_count;
  benchmark::RegisterBenchmark(
      ("BM_add_check/" + layout + "/scalar").c_str(), [](benchmark::State& state) {
        for (auto _ : state) {
          std::uint64_t failed = 0;
          for (std::size_t e = 0; e < checked_examples; ++e) {
            const limb::limb_t* x = values.data() + e * example_limbs;
            std::copy_n(x, F::limb_count, F::reg0.begin());
            std::copy_n(x + F::limb_count, F::limb_count, F::reg1.begin());
            std::copy_n(x + 2 * F::limb_count, F::limb_count, F::reg2.begin());
            F::add_reg_reg_intp(F::reg0, F::reg1);
            failed += limb::same_limbs<F>(F::reg1, F::reg2) ? 0 : 1;
          }
          benchmark::DoNotOptimize(failed);
        }
        state.SetItemsProcessed(state.iterations() * checked_examples);
      });
#if defined(LIMB_ADD_LANES)
  if (!harness::cpu_has_avx512()) return;
  benchmark::RegisterBenchmark(
      ("BM_add_check/" + layout + "/lanes").c_str(), [](benchmark::State& state) {
        for (auto _ : state) {
          unsigned failed = 0;
          for (std::size_t e = 0; e < checked_examples; e += limb::add_lanes::examples) {
            failed |= limb::add_lanes::failing<F>(values.data() + e * example_limbs);
          }
          benchmark::DoNotOptimize(failed);
        }
        state.SetItemsProcessed(state.iterations() * checked_examples);
      });
#endif
}

}  // namespace

int main(int argc, char** argv) {
  register_add_check_benchmarks<narrow>("narrow");
  register_add_check_benchmarks<wide>("wide");
  register_reading_benchmarks<narrow>("narrow");
  register_reading_benchmarks<wide>("wide");
  register_sum_benchmarks<narrow>("30-bit");
  register_sum_benchmarks<wide>("62-bit");
  register_cost_benchmarks<narrow>("30-bit");
  register_cost_benchmarks<wide>("62-bit");
  return bench_support::run_registered_benchmarks(argc, argv);
}
