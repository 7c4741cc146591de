// The end of every benchmark program's main: the benchmarks it registered, run as the command
// line asks.
#pragma once

#include <benchmark/benchmark.h>

namespace bench_support {

inline int run_registered_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
