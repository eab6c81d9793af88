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

# A test that fails once is a fault: no test is run again.

# ccache (when installed) keeps compiled objects between runs of this script.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAVERLOOM_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
# The .deb test only in the first pass.
SAVERLOOM_DEB_TEST=${SAVERLOOM_DEB_TEST:-$deb_test_default} ctest --test-dir build --output-on-failure -j"$jobs"

# The benchmarks were built above; they are not run here.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSAVERLOOM_SANITIZE=ON -DSAVERLOOM_WERROR=ON \
  -DSAVERLOOM_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
# intercept_tls_get_addr=0: the sanitizer runtime can take a dynamic TLS block of glibc's for
# one of an older layout, and LeakSanitizer's tracer then dies at exit on an address like 0x1188.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The programs as a user builds them (the optimiser's extra warnings included).
build_release() {
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAVERLOOM_WERROR=ON -DSAVERLOOM_TESTS=OFF \
    -DSAVERLOOM_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build build-release -j"$jobs"
}

if [ "$fuzz_seconds" -eq 0 ]; then
  build_release
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSAVERLOOM_FUZZ=ON -DSAVERLOOM_TESTS=OFF -DSAVERLOOM_WERROR=ON "${launcher[@]}" >/dev/null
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

# The fuzzers run side by side, as many at a time as there are cores, each on a copy of its
# seeds and for its whole time; a failing one's log is shown.
logs=$(mktemp -d)
fuzz() {
  local corpus status=0
  corpus=$(mktemp -d)
  cp tests/fuzz/"$2"/* "$corpus"/
  ./build-fuzz/tests/fuzz/"$1" -max_total_time="$3" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    "$corpus" >"$logs/$1.log" 2>&1 || status=$?
  rm -rf "$corpus"
  echo "$status" >"$logs/$1.status"
}
run_fuzzers() {
  for run in "${fuzz_runs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz $run &
  done
  wait
}
report_fuzzers() {
  local failed=0
  for name in "${targets[@]}"; do
    if [ "$(cat "$logs/$name.status")" = 0 ]; then
      echo "$name: $(grep -E '^Done [0-9]+ runs' "$logs/$name.log" || tail -n 1 "$logs/$name.log")"
    else
      echo "$name failed:"
      cat "$logs/$name.log"
      failed=1
    fi
  done
  rm -rf "$logs"
  return "$failed"
}

# With more cores than fuzzers, the Release build runs beside them.
if [ "$jobs" -gt "${#fuzz_runs[@]}" ]; then
  run_fuzzers &
  fuzzers=$!
  build_release
  wait "$fuzzers"
else
  run_fuzzers
  build_release
fi
report_fuzzers
