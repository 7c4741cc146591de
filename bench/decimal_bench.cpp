// refcheck's readers of plain decimal lines and its remainder modulo p under Google Benchmark,
// each form on the same input in one process, so that their figures compare on the machine at
// hand:
//
//   BM_read_decimal/<reader>  every line of a decimal add file of random values below p read
//                             through the example stream as refcheck reads it: in place by
//                             the reader, the lines it declines by the integer-line rule
//   BM_read_decimal/general   the same lines, every one by the integer-line rule alone
//   BM_remainder/fold         the remainders of products of random values below p, as the
//                             mul check takes them (fixed_remainder_p)
//   BM_remainder/division     the same remainders by GMP's division (mpn_tdiv_qr)
//
// The readers report the counters "bytes_per_second" and "lines" (per iteration), a vector
// reader whose figure is below the portable one's not worth choosing on this machine; the
// remainders report "items_per_second", remainders a second.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/run_benchmarks.hpp"
#include "harness/example_stream.hpp"
#include "reference/checks.hpp"
#include "reference/integer_line.hpp"
#include "reference/plain_lines.hpp"

namespace {

// The decimal text: lines of the digits of random 256-bit numbers below p, as an add file has.
constexpr std::size_t line_count = 60000;

std::string decimal_text() {
  std::mt19937_64 random(3);
  std::string text;
  mpz_t v;
  mpz_init(v);
  for (std::size_t i = 0; i < line_count; ++i) {
    do {
      mp_limb_t* limbs = mpz_limbs_write(v, 4);
      for (int k = 0; k < 4; ++k)
        limbs[k] = random();
      mpz_limbs_finish(v, 4);
    } while (mpz_cmp(v, reference::p.get()) >= 0);
    text += mpz_get_str(nullptr, 10, v);
    text += '\n';
  }
  mpz_clear(v);
  return text;
}

// The text in a memory file, opened afresh for every pass.
int text_file() {
  static const int file = [] {
    const std::string text = decimal_text();
    const int fd = ::memfd_create("decimal", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::abort();
    }
    return fd;
  }();
  const int fd = ::dup(file);
  if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

void read_decimal(benchmark::State& state, const reference::plain_reader* reader) {
  const off_t bytes = ::lseek(text_file(), 0, SEEK_END);
  reference::integer_line line;
  reference::line_value value;
  for (auto _ : state) {
    harness::example_stream input(text_file());
    reference::plain_lines plain(*reader);
    std::size_t lines = 0;
    try {
      for (;; ++lines) {
        reference::read_value(input, plain, line, value);
        benchmark::DoNotOptimize(value.fixed);
      }
    } catch (...) {  // the end of input
    }
    if (lines != line_count) state.SkipWithError("a line was not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["lines"] = line_count;
}

void read_by_rule(benchmark::State& state) {
  const off_t bytes = ::lseek(text_file(), 0, SEEK_END);
  reference::integer_line line;
  reference::integer value;
  for (auto _ : state) {
    harness::example_stream input(text_file());
    std::size_t lines = 0;
    try {
      for (;; ++lines) {
        reference::read_integer(input, line, value);
        benchmark::DoNotOptimize(value.get());
      }
    } catch (...) {  // the end of input
    }
    if (lines != line_count) state.SkipWithError("a line was not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["lines"] = line_count;
}

// The exact products of random values below p, in fixed form.
constexpr std::size_t product_count = 1024;

const std::vector<reference::fixed_result>& products() {
  static const std::vector<reference::fixed_result> all = [] {
    std::mt19937_64 random(5);
    std::vector<reference::fixed_result> out(product_count);
    for (reference::fixed_result& x : out) {
      reference::fixed_integer a, b;
      for (reference::fixed_integer* v : {&a, &b}) {
        do {
          for (mp_limb_t& limb : *v)
            limb = random();
        } while (mpn_cmp(v->data(), mpz_limbs_read(reference::p.get()), v->size()) >= 0);
      }
      reference::fixed_mul(a, b, x);
    }
    return out;
  }();
  return all;
}

void remainder_by_folding(benchmark::State& state) {
  reference::fixed_integer r;
  for (auto _ : state) {
    for (const reference::fixed_result& x : products()) {
      reference::fixed_remainder_p(x, x.size(), r);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * product_count));
}

void remainder_by_division(benchmark::State& state) {
  const mp_limb_t* const p = mpz_limbs_read(reference::p.get());
  const auto p_size = static_cast<mp_size_t>(reference::fixed_limbs);
  reference::fixed_integer r;
  std::array<mp_limb_t, reference::fixed_limbs + 1> quotient;
  for (auto _ : state) {
    for (const reference::fixed_result& x : products()) {
      mpn_tdiv_qr(quotient.data(), r.data(), 0, x.data(), static_cast<mp_size_t>(x.size()), p,
                  p_size);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * product_count));
}

}  // namespace

int main(int argc, char** argv) {
  reference::start_up();
  for (const reference::plain_reader& reader : reference::plain_readers()) {
    if (!reader.supported()) continue;
    benchmark::RegisterBenchmark((std::string("BM_read_decimal/") + reader.name).c_str(),
                                 read_decimal, &reader)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_read_decimal/general", read_by_rule)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_remainder/fold", remainder_by_folding);
  benchmark::RegisterBenchmark("BM_remainder/division", remainder_by_division);
  return bench_support::run_registered_benchmarks(argc, argv);
}
