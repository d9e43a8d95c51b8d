#!/usr/bin/env bash
# Builds everything and runs every test: a normal build in build/; a short
# libFuzzer run of every fuzz target (clang, build-fuzz/; VT_SKIP_FUZZ=1
# skips it); then the whole suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (VT_SKIP_SANITIZE=1 skips it).
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
VT_EXTRA_PACKAGES="clang libclang-rt-14-dev valgrind"
export VT_EXTRA_PACKAGES
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
vt_install_deps

jobs=$(nproc)
start=$(date +%s)

echo "== build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
echo "== tests (build/)"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 900) </dev/null
echo "== normal pass done after $(( $(date +%s) - start ))s"

if [ "${VT_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz (build-fuzz/, clang + libFuzzer + ASan/UBSan, a few seconds a target)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVT_SANITIZE=ON -DVT_FUZZ=ON -DVT_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs" --target vt_fuzz
  (cd build-fuzz && ctest -L fuzz --output-on-failure -j"$jobs") </dev/null
  echo "== fuzz pass done after $(( $(date +%s) - start ))s"
fi

if [ "${VT_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== build (build-asan/, AddressSanitizer + UndefinedBehaviorSanitizer)"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON -DVT_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  echo "== tests (build-asan/)"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=86${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  (cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 1800) </dev/null
fi
