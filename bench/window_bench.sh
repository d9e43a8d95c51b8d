#!/usr/bin/env bash
# Query window benchmark: node queries kept in flight, side by side for the
# bare omniORB client (bench/bare_client.cpp, WINDOW argument) and for
# vtroster (QueryWindow=W in the domain section of vtnmfw.ini), against
# vtqsd on loopback:
#   1. N nodes (100,000) at W = 1, 4, 16, 64;
#   2. M nodes (5,000) with every node query answered after LATENCY ms
#      (vtqsd --latency, 2) at W = 1 and 64;
#   3. peak RSS of both at W = 1 and 64 (from the runs of 1).
# Every report is compared with the bare client's window-1 report.
# Wall time: date +%s%N around each run; peak RSS: /usr/bin/time -f %M.
# Usage: bench/window_bench.sh [BUILD_DIR]   (default build/; env N, M,
#        LATENCY, REPS, WINDOWS)
# shellcheck source=bench/benchenv.sh
. "$(dirname "$0")/benchenv.sh"
N=${N:-100000}
M=${M:-5000}
LATENCY=${LATENCY:-2}
REPS=${REPS:-3}
WINDOWS=${WINDOWS:-1 4 16 64}

if [ ! -x /usr/bin/time ]; then
  echo "needs GNU time as /usr/bin/time (apt-get install time)" >&2
  exit 1
fi
vt_bench_setup window vtroster vtqsd vt_bare_client
FWINI=$T/install/doradove/etc/vtnmfw.ini

# Serves store $1 with the further vtqsd options $2...; sets REF, QSD_PID.
start_qsd() {
  vt_start_qsd "$BIN" "$1" "$T" "${@:2}" || exit 1
}

# The framework ini for window $1.
window_ini() {
  vt_write_fwini "$T" "$REF" 60000
  printf 'QueryWindow=%s\n' "$1" >>"$FWINI"
}

# Runs a command in $T/work; prints "wall_ms maxrss_kb"; fails on a
# nonzero exit.
measure() {
  local start end rc=0
  start=$(date +%s%N)
  (cd "$T/work" && /usr/bin/time -o "$T/time.out" -f '%M' "$@" \
    </dev/null >/dev/null 2>"$T/run.err") || rc=$?
  end=$(date +%s%N)
  if [ "$rc" -ne 0 ]; then
    echo "failed ($rc): $*" >&2
    cat "$T/run.err" >&2
    exit 1
  fi
  echo "$(( (end - start) / 1000 )) $(tail -n 1 "$T/time.out")" |
    awk '{printf "%.1f %d\n", $1 / 1000, $2}'
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# run NAME W CMD...: one measured run, its figures appended to
# $T/NAME.W.ms and .kb, its report checked against $T/want.csv.
run() {
  local name=$1 w=$2 ms kb
  shift 2
  read -r ms kb < <(measure "$@")
  echo "$ms" >>"$T/$name.$w.ms"
  echo "$kb" >>"$T/$name.$w.kb"
  if ! cmp -s "$T/want.csv" "$T/out.csv"; then
    echo "WARNING: $name at W=$w: report differs from the window-1 report" >&2
  fi
}

"$BIN/vtqsd" --db "$T/big.db" --generate "$N" --no-serve
"$BIN/vtqsd" --db "$T/small.db" --generate "$M" --no-serve

# 1 and 3: loopback, no latency.
start_qsd "$T/big.db"
"$BIN/vt_bare_client" "$REF" "$T/want.csv" 1  # also warms the store cache
for _ in $(seq "$REPS"); do
  for w in $WINDOWS; do
    run bare "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w"
    window_ini "$w"
    run roster "$w" "$BIN/vtroster" -f "$T/out.csv"
  done
done

# 2: every node query answered after LATENCY ms.
start_qsd "$T/small.db" --latency "$LATENCY"
"$BIN/vt_bare_client" "$REF" "$T/want.csv" 64
for _ in $(seq "$REPS"); do
  for w in 1 64; do
    run lbare "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w"
    window_ini "$w"
    run lroster "$w" "$BIN/vtroster" -f "$T/out.csv"
  done
done

fig() { median <"$T/$1.$2.$3"; }
echo "== $N nodes over loopback, median of $REPS runs"
printf '%-4s %12s %12s %10s %10s\n' W "bare ms" "vtroster ms" "bare kB" "vtroster kB"
for w in $WINDOWS; do
  printf '%-4s %12s %12s %10s %10s\n' "$w" "$(fig bare "$w" ms)" \
    "$(fig roster "$w" ms)" "$(fig bare "$w" kb)" "$(fig roster "$w" kb)"
done
echo "== $M nodes, each node query answered after $LATENCY ms, median of $REPS runs"
printf '%-4s %12s %12s\n' W "bare ms" "vtroster ms"
for w in 1 64; do
  printf '%-4s %12s %12s\n' "$w" "$(fig lbare "$w" ms)" "$(fig lroster "$w" ms)"
done
if [[ " $WINDOWS " == *" 16 "* ]]; then
  awk -v b1="$(fig bare 1 ms)" -v b16="$(fig bare 16 ms)" -v r16="$(fig roster 16 ms)" \
      -v r1="$(fig roster 1 ms)" 'BEGIN {
    printf "vtroster W=16 / bare W=1        %.3f (aim <= 0.20)\n", r16 / b1
    printf "vtroster W=16 / bare W=16       %.3f (aim <= 1.25)\n", r16 / b16
    printf "bare W=16 / bare W=1            %.3f\n", b16 / b1
    printf "vtroster W=1 / bare W=1         %.3f\n", r1 / b1
  }'
fi
awk -v b1="$(fig lbare 1 ms)" -v b64="$(fig lbare 64 ms)" \
    -v r1="$(fig lroster 1 ms)" -v r64="$(fig lroster 64 ms)" -v l="$LATENCY" 'BEGIN {
  printf "%s ms latency, W=1 / W=64: vtroster %.1f, bare %.1f (aim >= 40)\n", l, r1 / r64, b1 / b64
}'
