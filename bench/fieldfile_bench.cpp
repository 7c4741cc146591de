// What fieldfile check does beside the checkers' arithmetic, under Google Benchmark:
//
//   BM_line_feeds/<counter>/<bytes>
//                      the line feeds of one segment (63 KiB, in the cache as after its read)
//                      counted by each counter the processor runs, portable included: their
//                      ratio on the machine at hand. The bytes are a narrow example text
//                      (random values below p), line feeds only, or none (bytes per second)
//   BM_plain_operands/<layout>/<form>
//                      whether the operands of add examples already read are plainly canonical,
//                      as check asks beside the add lanes: eight examples at a time in vector
//                      instructions where the processor has them, or value by value, the rule
//                      (items: examples)
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/run_benchmarks.hpp"
#include "fieldfile/diagnosis.hpp"
#include "fieldfile/split.hpp"
#include "harness/digit_words.hpp"
#include "limb/add_lanes.hpp"
#include "limb/layouts.hpp"

namespace {

constexpr std::size_t segment = (std::size_t{64} << 10) - 1024;

// A narrow example text of random limbs below their widths, one segment of it.
std::string example_text() {
  std::mt19937_64 random(5);
  std::string text;
  while (text.size() < segment)
    text += std::to_string(random() % (std::uint64_t{1} << 30)) + '\n';
  text.resize(segment);
  return text;
}

void register_line_feed_benchmarks() {
  static const std::pair<const char*, std::string> texts[] = {{"text", example_text()},
                                                              {"feeds", std::string(segment, '\n')},
                                                              {"none", std::string(segment, '7')}};
  for (const fieldfile::line_feed_counter& counter : fieldfile::line_feed_counters()) {
    if (!counter.supported()) continue;
    for (const auto& text : texts) {
      const std::string name = std::string("BM_line_feeds/") + counter.name + "/" + text.first;
      const std::string& bytes = text.second;
      benchmark::RegisterBenchmark(name.c_str(), [&counter, &bytes](benchmark::State& state) {
        for (auto _ : state)
          benchmark::DoNotOptimize(counter.read(bytes.data(), bytes.size()));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
      });
    }
  }
}

// Add examples as the block reader leaves them: three values of limb_count limbs each, a and b
// within their widths and below p, room after them for the limbs the lanes may read past.
constexpr std::size_t examples = 4096;

template <class F>
std::vector<limb::limb_t> add_values() {
  std::mt19937_64 random(7);
  std::vector<limb::limb_t> values(3 * F::limb_count * examples + 7);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto width =
        i % F::limb_count == 0 ? static_cast<std::uint64_t>(F::p[0]) : std::uint64_t{F::mask} + 1;
    values[i] = static_cast<limb::limb_t>(random() % width);
  }
  return values;
}

template <class F>
void register_operand_benchmarks(const std::string& layout) {
  static const std::vector<limb::limb_t> values = add_values<F>();
  constexpr std::size_t example_limbs = 3 * F::limb_count;
  benchmark::RegisterBenchmark(("BM_plain_operands/" + layout + "/one_by_one").c_str(),
                               [](benchmark::State& state) {
                                 for (auto _ : state) {
                                   bool plain = true;
                                   for (std::size_t e = 0; e < examples; ++e) {
                                     const limb::limb_t* a = values.data() + e * example_limbs;
                                     plain &= fieldfile::plainly_canonical<F>(a) &&
                                              fieldfile::plainly_canonical<F>(a + F::limb_count);
                                   }
                                   benchmark::DoNotOptimize(plain);
                                 }
                                 state.SetItemsProcessed(state.iterations() * examples);
                               });
#if defined(LIMB_ADD_LANES)
  if (!harness::cpu_has_avx512()) return;
  benchmark::RegisterBenchmark(
      ("BM_plain_operands/" + layout + "/lanes").c_str(), [](benchmark::State& state) {
        constexpr std::size_t lanes = limb::add_lanes::examples;
        for (auto _ : state) {
          bool plain = true;
          for (std::size_t e = 0; e < examples; e += lanes)
            plain &=
                fieldfile::operands_plainly_canonical<F>(values.data() + e * example_limbs, lanes);
          benchmark::DoNotOptimize(plain);
        }
        state.SetItemsProcessed(state.iterations() * examples);
      });
#endif
}

}  // namespace

int main(int argc, char** argv) {
  register_line_feed_benchmarks();
  register_operand_benchmarks<limb::narrow>("narrow");
  register_operand_benchmarks<limb::wide>("wide");
  return bench_support::run_registered_benchmarks(argc, argv);
}
