#!/usr/bin/env bash
# Runs every test: the normal build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and short fuzzing runs of the document reader and the JSON scene load.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${SAVERLOOM_FUZZ_SECONDS:-60}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
# The .deb is installed into this machine and purged again: only in the first pass.
SAVERLOOM_DEB_TEST=${SAVERLOOM_DEB_TEST:-1} ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSAVERLOOM_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ "$fuzz_seconds" -gt 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSAVERLOOM_FUZZ=ON -DSAVERLOOM_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_document_reader fuzz_json_scene
  # Each fuzzer works on a copy of its seeds; the JSON scenes get half the time.
  for run in "fuzz_document_reader corpus $fuzz_seconds" "fuzz_json_scene json_corpus $(( (fuzz_seconds + 1) / 2 ))"; do
    set -- $run
    corpus=$(mktemp -d)
    cp tests/fuzz/"$2"/* "$corpus"/
    ./build-fuzz/tests/fuzz/"$1" -max_total_time="$3" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
      "$corpus"
    rm -rf "$corpus"
  done
fi
