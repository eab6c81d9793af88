#!/usr/bin/env bash
# Runs every test: the Release build as users make it, with its tests; then one clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer that runs the same tests again and holds the
# fuzz targets, which get a short fuzzing run each beside those tests. Warnings are errors here.
# The Debian package test (it installs the package into this machine and purges it again) runs
# only in CI (CI=true) or when SAVERLOOM_DEB_TEST=1 asks for it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${SAVERLOOM_FUZZ_SECONDS:-60}
# One seed, so that a slower machine fuzzes a prefix of what a faster one did and a run is
# repeatable; SAVERLOOM_FUZZ_SEED=0 lets libFuzzer pick one (to explore further by hand).
fuzz_seed=${SAVERLOOM_FUZZ_SEED:-1}
if [ "${CI:-}" = true ]; then deb_test_default=1; else deb_test_default=0; fi

# A test that fails once is a fault: no test is run again.

# ccache (when installed) keeps compiled objects between runs of this script.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The programs as a user builds them (the optimiser's extra warnings included), the tests and
# the benchmarks (built, not run).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAVERLOOM_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
# The .deb test only in this pass.
SAVERLOOM_DEB_TEST=${SAVERLOOM_DEB_TEST:-$deb_test_default} ctest --test-dir build --output-on-failure -j"$jobs"

# The sanitizer build: the fuzz targets' coverage instrumentation in the core libraries costs
# the tests little, so one build serves both. Its tests run one process per program (shards
# for the big one): the sanitizer runtime's start-up costs more than most tests. -O1 with line
# tables builds a tenth faster than -O2 -g on two cores and runs the tests as fast.
fuzz=OFF
[ "$fuzz_seconds" -eq 0 ] || fuzz=ON
CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAVERLOOM_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DSAVERLOOM_FUZZ=$fuzz -DSAVERLOOM_BENCH=OFF -DSAVERLOOM_TESTS_PER_PROGRAM=ON -DSAVERLOOM_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"

# Each fuzz target with its seed folder and its share of the time.
fuzz_runs=(
  "fuzz_document_reader corpus $fuzz_seconds"
  "fuzz_document_loading corpus $fuzz_seconds"
  "fuzz_json_scene json_corpus $(( (fuzz_seconds + 1) / 2 ))"
  "fuzz_pictures picture_corpus $fuzz_seconds"
)
[ "$fuzz" = ON ] || fuzz_runs=()
logs=$(mktemp -d)
mkdir -p build-asan/fuzz-findings  # the inputs that crash or hang a fuzzer
trap 'rm -rf "$logs"' EXIT

# A fuzzer on a copy of its seeds, for its whole time.
fuzz() {
  local corpus status=0
  corpus=$(mktemp -d)
  cp tests/fuzz/"$2"/* "$corpus"/
  LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp ./build-asan/tests/fuzz/"$1" -seed="$fuzz_seed" \
    -max_total_time="$3" -max_len=65536 -rss_limit_mb=2048 -timeout=30 \
    -artifact_prefix=build-asan/fuzz-findings/ "$corpus" >"$logs/$1.log" 2>&1 || status=$?
  rm -rf "$corpus"
  echo "$status" >"$logs/$1.status"
}
# The fuzzers run beside the tests, two at a time on a small machine.
run_fuzzers() {
  local at_once=$(( jobs > 4 ? 4 : 2 ))
  for run in "${fuzz_runs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
    fuzz $run &
  done
  wait
}
report_fuzzers() {
  local failed=0 name
  for run in "${fuzz_runs[@]}"; do
    name=${run%% *}
    if [ "$(cat "$logs/$name.status")" = 0 ]; then
      echo "$name: $(grep -E '^Done [0-9]+ runs' "$logs/$name.log" || tail -n 1 "$logs/$name.log")"
    else
      echo "$name failed:"
      cat "$logs/$name.log"
      failed=1
    fi
  done
  return "$failed"
}

run_fuzzers &
fuzzers=$!
# intercept_tls_get_addr=0: the sanitizer runtime can take a dynamic TLS block of glibc's for
# one of an older layout, and LeakSanitizer's tracer then dies at exit on an address like 0x1188.
tests=0
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" || tests=$?
wait "$fuzzers"
fuzzed=0
report_fuzzers || fuzzed=1
[ "$tests" -eq 0 ] && [ "$fuzzed" -eq 0 ]
