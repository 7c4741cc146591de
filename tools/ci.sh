#!/usr/bin/env bash
# Every build and test of the project, in the order CI runs them (`bash .ci/run` installs what a
# machine lacks, then runs this):
#
#   1. the ci-release preset, the build a user makes with warnings as errors: its tests, the
#      benchmark suite's quick run with its report (build/release/bench-report/report.html),
#      the Debian package and lintian on it (no error, no warning, no missing hardening);
#   2. as a packager builds: two fresh clones of the last commit at different paths, under
#      umask 022 and 002, each with no preset, GoogleTest and Google Benchmark hidden and
#      Debian's dpkg-buildflags; their packages must be the same, bit for bit;
#   3. the clang preset: the tests built with clang++;
#   4. the sanitize preset: the tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#      and the portable preset: the same with the portable form of the vector code;
#   5. the fuzz preset: every fuzz target for FIELDCHECK_FUZZ_SECONDS (default 60) seconds, as
#      many at once as there are processors, with a line of progress every 10 seconds.
#
# Tests run CTEST_PARALLEL_LEVEL at a time (default: one per core). A skipped test is named
# after its preset's summary, with its reason; the last line counts the tests of all presets.
set -euo pipefail
cd "$(dirname "$0")/.."

export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
fuzz_seconds=${FIELDCHECK_FUZZ_SECONDS:-60}
start=$SECONDS

for tool in cmake ninja g++ clang++ pkg-config python3 gnuplot dpkg-deb dpkg-shlibdeps \
  dpkg-buildflags lintian strace file git; do
  command -v "$tool" >/dev/null || {
    echo "ci: $tool is missing; the README (Running the tests) lists what to install" >&2
    exit 1
  }
done

stage() {
  printf '\n==== %s (%d s in)\n' "$*" $((SECONDS - start))
}

# junit_report [--summary] JUNIT...: the skipped tests with their reasons, or one line of counts.
junit_report() {
  python3 tools/junit-report.py "$@"
}

# run_tests PRESET [CTEST ARGS...]: the preset's tests, then the reasons of the skipped ones.
reports=()
run_tests() {
  local junit=$PWD/build/$1/junit.xml status=0
  rm -f "$junit"
  ctest --preset "$1" --output-junit "$junit" "${@:2}" || status=$?
  [[ ! -f $junit ]] || junit_report "$junit"
  return $status
}

# build_and_test PRESET [CMAKE ARGS...]: configures, builds and tests one preset.
build_and_test() {
  cmake --preset "$1" "${@:2}"
  cmake --build --preset "$1"
  run_tests "$1"
  reports+=("$PWD/build/$1/junit.xml")
}

stage "ci-release preset (the release build, warnings as errors): build and tests"
build_and_test ci-release

stage "benchmark suite, quick run, with its report"
bash bench/run --quick --report build/release/bench-report

stage "Debian package and lintian"
cpack --preset release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
# lint DEB: lintian's tags down to information and pedantic ones; fails on an error, a warning
# or any tag of hardening.
lint() {
  local tags
  tags=$(lintian --fail-on error,warning --display-info --pedantic "$1") || {
    echo "$tags"
    return 1
  }
  echo "$tags"
  ! grep -q hardening <<<"$tags" || {
    echo "ci: lintian reports missing hardening" >&2
    return 1
  }
}
lint build/release/fieldcheck_"$version"_*.deb

stage "as a packager builds: two fresh clones at different paths and umasks, no preset," \
  "dpkg-buildflags"
# Each clone of the last commit is made, built and packaged under its own umask, configured with
# no preset and GoogleTest and Google Benchmark hidden, under Debian's build flags. The build
# must say it is Release and optimise every file, use those flags, leave out the tests and the
# benchmarks with the package that brings each, and make the test run fail saying so; the two
# packages must be the same, bit for bit.
packager=$(mktemp -d /tmp/fieldcheck-ci.XXXXXX)
trap 'rm -rf "$packager"' EXIT
clones=("$packager/one" "$packager/a/longer/path/two")
umasks=(022 002)
for i in "${!clones[@]}"; do
  clone=${clones[i]}
  (
    umask "${umasks[i]}"
    git clone -q . "$clone"
    cd "$clone"
    eval "$(dpkg-buildflags --export=sh)"
    cmake -S . -B build -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
      -DFIELDCHECK_PACKAGE_HOMEPAGE=https://example.org/fieldcheck >configure.log 2>&1 ||
      { cat configure.log; exit 1; }
    for said in "No build type given: building Release" \
      "GoogleTest not found (Debian package libgtest-dev): the tests are left out" \
      "Google Benchmark not found (Debian package libbenchmark-dev): the benchmarks are left out"; do
      # CMake wraps the lines of its warnings.
      tr -s '[:space:]' ' ' <configure.log | grep -qF "$said" ||
        { cat configure.log; echo "ci: configure did not say: $said"; exit 1; }
    done
    cmake --build build
    for flag in -O3 -D_FORTIFY_SOURCE=2 -ffile-prefix-map=; do
      ! grep '"command"' build/compile_commands.json | grep -v -e "$flag" ||
        { echo "ci: compiled without $flag"; exit 1; }
    done
    grep -q 'LINK_FLAGS = .*-Wl,-z,relro.*-z,now' build/build.ninja ||
      { echo "ci: not linked with LDFLAGS and -z now"; exit 1; }
    ! ctest --test-dir build --output-on-failure >test.log 2>&1 ||
      { echo "ci: the test run passed with no tests"; exit 1; }
    grep -qF "GoogleTest not found (Debian package libgtest-dev)" test.log ||
      { cat test.log; echo "ci: the test run does not say why it fails"; exit 1; }
    cpack --config build/CPackConfig.cmake -B build/package >/dev/null
  )
done
debs=("${clones[0]}"/build/package/fieldcheck_*.deb "${clones[1]}"/build/package/fieldcheck_*.deb)
cmp "${debs[@]}"
echo "ci: the packages of both clones, built under umask ${umasks[*]}, are the same," \
  "$(sha256sum <"${debs[0]}")"
[[ $(dpkg-deb -f "${debs[0]}" Homepage) == https://example.org/fieldcheck ]]
lint "${debs[0]}"

stage "clang preset: build and tests"
build_and_test clang

stage "sanitize preset: build and tests"
build_and_test sanitize

stage "portable preset (the sanitize build, portable vector code): build and tests"
build_and_test portable

# The fuzz targets run as many at once as there are processors, each for its full seconds.
stage "fuzz preset: build, then every target for $fuzz_seconds s, at most $(nproc) at once"
cmake --preset fuzz -DFIELDCHECK_FUZZ_SECONDS="$fuzz_seconds"
cmake --build --preset fuzz
targets=$(ctest --preset fuzz -N | grep -c 'Test *#')
at_once=$((targets < $(nproc) ? targets : $(nproc)))
fuzz_total=$(((targets + at_once - 1) / at_once * fuzz_seconds))
run_tests fuzz --parallel "$at_once" &
fuzzing=$!
reports+=("$PWD/build/fuzz/junit.xml")
# Progress while the targets run, every 10 seconds: the inputs each has kept in its corpus.
fuzz_start=$SECONDS
next=10
while sleep 1 && kill -0 "$fuzzing" 2>/dev/null; do
  elapsed=$((SECONDS - fuzz_start))
  ((elapsed >= next)) || continue
  next=$((next + 10))
  counts=()
  for corpus in build/fuzz/fuzz/corpus/*/; do
    counts+=("$(basename "$corpus") $(find "$corpus" -type f | wc -l)")
  done
  printf -v line '%s, ' "${counts[@]}"
  echo "fuzz: $elapsed s of $fuzz_total, inputs kept: ${line%, }"
done
wait "$fuzzing"

stage "all passed"
junit_report --summary "${reports[@]}"
