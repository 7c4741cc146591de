#!/usr/bin/env bash
# Every build and test of the project, in the order CI runs them (`bash .ci/run` installs what a
# machine lacks, then runs this):
#
#   1. the release preset, the build a user makes, here with warnings as errors: its tests, the
#      benchmark suite's quick run with its report (build/release/bench-report/report.html),
#      the Debian package and lintian on it (no error, no warning);
#   2. the clang preset: the tests built with clang++;
#   3. the sanitize preset: the tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#      and the portable preset: the same with the portable form of the vector code;
#   4. the fuzz preset: every fuzz target for FIELDCHECK_FUZZ_SECONDS (default 60) seconds, all
#      at once, with a line of progress every 10 seconds.
#
# Tests run CTEST_PARALLEL_LEVEL at a time (default: one per core). A skipped test is named
# after its preset's summary, with its reason; the last line counts the tests of all presets.
set -euo pipefail
cd "$(dirname "$0")/.."

export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
fuzz_seconds=${FIELDCHECK_FUZZ_SECONDS:-60}
start=$SECONDS

for tool in cmake ninja g++ clang++ pkg-config python3 gnuplot dpkg-deb dpkg-shlibdeps lintian strace; do
  command -v "$tool" >/dev/null || {
    echo "ci: $tool is missing; the README (Running the tests) lists what to install" >&2
    exit 1
  }
done

stage() {
  printf '\n==== %s (%d s in)\n' "$*" $((SECONDS - start))
}

# junit_report [--summary] JUNIT...: names each skipped test of CTest's JUnit reports with its
# reason (the message of GoogleTest's GTEST_SKIP, or else the test's last line of output); with
# --summary, only one line of counts over all the reports.
junit_report() {
  python3 - "$@" <<'EOF'
import re
import sys
import xml.etree.ElementTree as ET

summary = sys.argv[1] == "--summary"
counts = {"passed": 0, "failed": 0, "skipped": 0}
for report in sys.argv[1 + summary:]:
    for case in ET.parse(report).getroot().iter("testcase"):
        if case.get("status") == "skipped" or case.find("skipped") is not None:
            counts["skipped"] += 1
            out = case.findtext("system-out") or ""
            reason = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", out, re.S)
            lines = [line for line in out.splitlines() if line.strip()]
            text = reason.group(1).strip() if reason else (lines[-1] if lines else "no reason")
            if not summary:
                print(f"SKIPPED {case.get('name')}: {text}")
        elif case.find("failure") is not None or case.find("error") is not None:
            counts["failed"] += 1
        else:
            counts["passed"] += 1
if summary:
    print("ci: {passed} passed, {failed} failed, {skipped} skipped".format(**counts))
EOF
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

stage "release preset, warnings as errors: build and tests"
build_and_test release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

stage "benchmark suite, quick run, with its report"
bash bench/run --quick --report build/release/bench-report

stage "Debian package and lintian"
cpack --preset release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
lintian --fail-on error,warning --display-info build/release/fieldcheck_"$version"_*.deb

stage "clang preset: build and tests"
build_and_test clang

stage "sanitize preset: build and tests"
build_and_test sanitize

stage "portable preset (the sanitize build, portable vector code): build and tests"
build_and_test portable

stage "fuzz preset: build, then every target for $fuzz_seconds s at once"
cmake --preset fuzz -DFIELDCHECK_FUZZ_SECONDS="$fuzz_seconds"
cmake --build --preset fuzz
targets=$(ctest --preset fuzz -N | grep -c 'Test *#')
run_tests fuzz --parallel "$targets" &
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
  echo "fuzz: $elapsed s of $fuzz_seconds, inputs kept: ${line%, }"
done
wait "$fuzzing"

stage "all passed"
junit_report --summary "${reports[@]}"
