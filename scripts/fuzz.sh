#!/usr/bin/env bash
# Runs every libFuzzer target longer than the test suite does.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Builds the fuzzing tree (clang, ASan + UBSan + libFuzzer) in build-fuzz/
# (VT_FUZZ_BUILD overrides), then fuzzes each target from a copy of its
# seed corpus (default 60 seconds each, VT_FUZZ_JOBS targets at a time,
# default the number of cores). What a run learns stays in
# build-fuzz/fuzz-work/<target>/corpus; crash inputs go to
# build-fuzz/fuzz-work/<target>/artifacts. Exits non-zero when any target
# failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
seconds=${1:-60}
shift || true
build=${VT_FUZZ_BUILD:-build-fuzz}
jobs=${VT_FUZZ_JOBS:-$(nproc)}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(regfile_fuzz profile_fuzz format_fuzz vtfile_fuzz tracefile_fuzz
           tracesvc_fuzz fwdecode_fuzz)
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVT_SANITIZE=ON -DVT_FUZZ=ON -DVT_BENCH=OFF >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target vt_fuzz || exit 1

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

run_one() {
  local t=$1 work="$build/fuzz-work/$1"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n fuzz/corpus/"$t"/* "$work/corpus/" 2>/dev/null
  "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$PWD/$work/artifacts/" \
    "$PWD/$work/corpus" >"$work/log.txt" 2>&1
  local rc=$?
  echo "$t: exit $rc, $(grep -c '' <(ls "$work/corpus")) corpus entries," \
       "$(grep -o 'exec/s: [0-9]*' "$work/log.txt" | tail -1)"
  return $rc
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "== ${names[$i]} failed; see $build/fuzz-work/${names[$i]}/log.txt"
  fi
done
exit $failed
