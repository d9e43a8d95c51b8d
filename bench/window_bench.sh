#!/usr/bin/env bash
# Query window benchmark: node queries kept in flight, side by side for
# vtroster (QueryWindow=W in the domain section of vtnmfw.ini) and the bare
# omniORB client (bench/bare_client.cpp) in its two windowed forms (answers
# handed to the main thread per node, and no hand-off at all), against
# vtqsd on loopback:
#   1. N nodes (100,000) at W = 1, 4, 16, 64 (no-hand-off client at W > 1);
#   2. M nodes (5,000) with every node query answered after LATENCY ms
#      (vtqsd --latency, 2) at W = 1 and 64;
#   3. peak RSS and context switches per node of every client (from 1).
# Every report is compared with the bare client's window-1 report.
# Wall time: date +%s%N around each run; peak RSS and context switches
# (voluntary + involuntary, every thread of the process): /usr/bin/time
# -f '%M %w %c' (getrusage of the child). The load average of the machine
# is printed before and after.
# Usage: bench/window_bench.sh [BUILD_DIR]   (default build/; env N, M,
#        LATENCY, REPS, WINDOWS)
# shellcheck source=bench/benchenv.sh
. "$(dirname "$0")/benchenv.sh"
N=${N:-100000}
M=${M:-5000}
LATENCY=${LATENCY:-2}
REPS=${REPS:-5}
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

# Runs a command in $T/work; prints "wall_ms maxrss_kb context_switches";
# fails on a nonzero exit.
measure() {
  local start end rc=0
  start=$(date +%s%N)
  (cd "$T/work" && /usr/bin/time -o "$T/time.out" -f '%M %w %c' "$@" \
    </dev/null >/dev/null 2>"$T/run.err") || rc=$?
  end=$(date +%s%N)
  if [ "$rc" -ne 0 ]; then
    echo "failed ($rc): $*" >&2
    cat "$T/run.err" >&2
    exit 1
  fi
  echo "$(( (end - start) / 1000 )) $(tail -n 1 "$T/time.out")" |
    awk '{printf "%.1f %d %d\n", $1 / 1000, $2, $3 + $4}'
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# run NAME W CMD...: one measured run, its figures appended to
# $T/NAME.W.ms, .kb and .cs, its report checked against $T/want.csv.
run() {
  local name=$1 w=$2 ms kb cs
  shift 2
  read -r ms kb cs < <(measure "$@")
  echo "$ms" >>"$T/$name.$w.ms"
  echo "$kb" >>"$T/$name.$w.kb"
  echo "$cs" >>"$T/$name.$w.cs"
  if ! cmp -s "$T/want.csv" "$T/out.csv"; then
    echo "WARNING: $name at W=$w: report differs from the window-1 report" >&2
  fi
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BIN/vtqsd" --db "$T/big.db" --generate "$N" --no-serve
"$BIN/vtqsd" --db "$T/small.db" --generate "$M" --no-serve

# 1 and 3: loopback, no latency.
start_qsd "$T/big.db"
"$BIN/vt_bare_client" "$REF" "$T/want.csv" 1  # also warms the store cache
for _ in $(seq "$REPS"); do
  for w in $WINDOWS; do
    run bare "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w"
    if [ "$w" -gt 1 ]; then
      run flat "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w" --no-handoff
    fi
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

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

fig() { median <"$T/$1.$2.$3"; }
# Context switches per node of client $1 at window $2 (median).
csn() { awk -v c="$(fig "$1" "$2" cs)" -v n="$N" 'BEGIN {printf "%.2f", c / n}'; }
flatfig() { if [ "$1" -gt 1 ]; then fig flat "$1" "$2"; else echo -; fi; }
flatcsn() { if [ "$1" -gt 1 ]; then csn flat "$1"; else echo -; fi; }
echo "== $N nodes over loopback, median of $REPS runs (ms; context switches per node)"
printf '%-4s %10s %10s %10s %6s %6s %6s %9s %9s\n' W "bare" "no-handoff" "vtroster" \
  "cs" "cs" "cs" "bare kB" "roster kB"
for w in $WINDOWS; do
  printf '%-4s %10s %10s %10s %6s %6s %6s %9s %9s\n' "$w" "$(fig bare "$w" ms)" \
    "$(flatfig "$w" ms)" "$(fig roster "$w" ms)" "$(csn bare "$w")" \
    "$(flatcsn "$w")" "$(csn roster "$w")" "$(fig bare "$w" kb)" \
    "$(fig roster "$w" kb)"
done
echo "== $M nodes, each node query answered after $LATENCY ms, median of $REPS runs"
printf '%-4s %12s %12s\n' W "bare ms" "vtroster ms"
for w in 1 64; do
  printf '%-4s %12s %12s\n' "$w" "$(fig lbare "$w" ms)" "$(fig lroster "$w" ms)"
done
if [[ " $WINDOWS " == *" 1 "* && " $WINDOWS " == *" 16 "* && " $WINDOWS " == *" 64 "* ]]; then
  awk -v b1="$(fig bare 1 ms)" -v f16="$(fig flat 16 ms)" -v r16="$(fig roster 16 ms)" \
      -v r64="$(fig roster 64 ms)" -v b16="$(fig bare 16 ms)" -v r1="$(fig roster 1 ms)" \
      -v c16="$(csn roster 16)" 'BEGIN {
    printf "vtroster W=16 / no-handoff W=16     %.3f (aim <= 1.25)\n", r16 / f16
    printf "vtroster W=16 / bare W=1            %.3f (aim <= 0.15)\n", r16 / b1
    printf "vtroster W=64 / vtroster W=16       %.3f (aim <= 1)\n", r64 / r16
    printf "vtroster W=16 context switches/node %.2f (aim <= 1.5)\n", c16
    printf "no-handoff W=16 / bare W=1          %.3f\n", f16 / b1
    printf "bare W=16 / bare W=1                %.3f\n", b16 / b1
    printf "vtroster W=1 / bare W=1             %.3f\n", r1 / b1
  }'
fi
awk -v b1="$(fig lbare 1 ms)" -v b64="$(fig lbare 64 ms)" \
    -v r1="$(fig lroster 1 ms)" -v r64="$(fig lroster 64 ms)" -v l="$LATENCY" 'BEGIN {
  printf "%s ms latency, W=1 / W=64: vtroster %.1f, bare %.1f (aim >= 40)\n", l, r1 / r64, b1 / b64
}'
