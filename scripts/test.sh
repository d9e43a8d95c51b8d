#!/usr/bin/env bash
# Builds everything and runs every test in two passes: a normal build in
# build/; then the whole suite again, built with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage in build-asan/, where
# the same CTest run also fuzzes every fuzz target for a few seconds
# (VT_SKIP_FUZZ=1 leaves those runs out, VT_SKIP_SANITIZE=1 the whole
# pass). One tree serves the sanitizer tests and the fuzz targets, so the
# libraries are compiled twice, not three times. Between the passes
# scripts/lint.sh checks the formatting, the clang-tidy findings of the
# product code and the shell scripts. A third tree, build-tsan/, builds
# with clang and ThreadSanitizer only the programs of the tests that run
# threads or signal handlers against each other (the query window, the
# node loop, the progress thread, the run's end, the cancel signals) and
# runs only those (VT_SKIP_TSAN=1 leaves it out). VT_JOBS sets the build,
# test and lint jobs (default nproc). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
VT_EXTRA_PACKAGES="clang libclang-rt-14-dev valgrind"
export VT_EXTRA_PACKAGES
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
vt_install_deps

jobs=${VT_JOBS:-$(nproc)}
start=$(date +%s)

echo "== build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
echo "== tests (build/)"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 900) </dev/null
echo "== normal pass done after $(( $(date +%s) - start ))s"
echo "== lint (scripts/lint.sh: clang-format, clang-tidy, ShellCheck)"
VT_BUILD_DIR=build VT_JOBS="$jobs" scripts/lint.sh </dev/null

if [ "${VT_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== build (build-asan/, clang + AddressSanitizer + UndefinedBehaviorSanitizer + libFuzzer)"
  # A tree configured with another compiler (gcc, before this pass used
  # clang) is started afresh: CMake would drop the options below when it
  # throws such a cache away itself.
  if [ -f build-asan/CMakeCache.txt ] &&
     ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build-asan/CMakeCache.txt; then
    rm -rf build-asan
  fi
  cmake -S . -B build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON -DVT_FUZZ=ON -DVT_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  echo "== tests (build-asan/)"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=86${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  skip=()
  if [ "${VT_SKIP_FUZZ:-0}" = 1 ]; then skip=(-E '^fuzz\..*\.run$'); fi
  (cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 1800 "${skip[@]}") </dev/null
  echo "== sanitizer and fuzz pass done after $(( $(date +%s) - start ))s"
fi

if [ "${VT_SKIP_TSAN:-0}" != 1 ]; then
  echo "== build (build-tsan/, clang + ThreadSanitizer, the concurrent tests only)"
  if [ -f build-tsan/CMakeCache.txt ] &&
     ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build-tsan/CMakeCache.txt; then
    rm -rf build-tsan
  fi
  cmake -S . -B build-tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DVT_TSAN=ON -DVT_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" \
    --target vtrosterfwwindow_test vtroster_test vt_platform_test
  echo "== tests (build-tsan/)"
  # atexit_sleep_ms=0: each _exit of the forking tests would otherwise
  # wait a second for reports of other threads.
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66:atexit_sleep_ms=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  concurrent='^(WindowTest|RosterNodeLoop|RosterNodeLoopWindow|RosterProgress|RosterCancel|RosterRun|RunEnd|Pairs/RunEndRace)\.'
  # ThreadSanitizer's _exit flushes stdio, which this test asserts the
  # cancel handler's _exit does not do.
  stdio='^RosterCancel\.WritesItsLineStraightToFdOneAndExitsFive$'
  (cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 900 \
    -R "$concurrent" -E "$stdio") </dev/null
  echo "== ThreadSanitizer pass done after $(( $(date +%s) - start ))s"
fi
