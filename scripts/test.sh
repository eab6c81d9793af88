#!/usr/bin/env bash
# Runs every test: the normal build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Release build as users make it, and short fuzzing runs of
# every fuzz target. Warnings are errors here. The Debian package test (it installs the
# package into this machine and purges it again) runs only in CI (CI=true) or when
# SAVERLOOM_DEB_TEST=1 asks for it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${SAVERLOOM_FUZZ_SECONDS:-60}
if [ "${CI:-}" = true ]; then deb_test_default=1; else deb_test_default=0; fi

# A failed test runs once more before it counts: a few tests measure real time (sound, the
# saver under Xvfb); a real fault fails both runs, and the first failure's output stays in the log.
retry=(--repeat until-pass:2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAVERLOOM_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
# The .deb test only in the first pass.
SAVERLOOM_DEB_TEST=${SAVERLOOM_DEB_TEST:-$deb_test_default} ctest --test-dir build --output-on-failure "${retry[@]}" -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSAVERLOOM_SANITIZE=ON -DSAVERLOOM_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
# intercept_tls_get_addr=0: the sanitizer runtime can take a dynamic TLS block of glibc's for
# one of an older layout, and LeakSanitizer's tracer then dies at exit on an address like 0x1188.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure "${retry[@]}" -j"$jobs"

# The programs as a user builds them (the optimiser's extra warnings included).
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAVERLOOM_WERROR=ON -DSAVERLOOM_TESTS=OFF \
  -DSAVERLOOM_BENCH=OFF >/dev/null
cmake --build build-release -j"$jobs"

if [ "$fuzz_seconds" -gt 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSAVERLOOM_FUZZ=ON -DSAVERLOOM_TESTS=OFF -DSAVERLOOM_WERROR=ON >/dev/null
  # Each target with its seed folder and its share of the time.
  fuzz_runs=(
    "fuzz_document_reader corpus $fuzz_seconds"
    "fuzz_document_loading corpus $fuzz_seconds"
    "fuzz_json_scene json_corpus $(( (fuzz_seconds + 1) / 2 ))"
    "fuzz_pictures picture_corpus $fuzz_seconds"
  )
  targets=()
  for run in "${fuzz_runs[@]}"; do targets+=("${run%% *}"); done
  cmake --build build-fuzz -j"$jobs" --target "${targets[@]}"
  # Each fuzzer works on a copy of its seeds.
  for run in "${fuzz_runs[@]}"; do
    set -- $run
    corpus=$(mktemp -d)
    cp tests/fuzz/"$2"/* "$corpus"/
    ./build-fuzz/tests/fuzz/"$1" -max_total_time="$3" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
      "$corpus"
    rm -rf "$corpus"
  done
fi
