#!/usr/bin/env bash
# Per-node cost of vtroster against the bare omniORB client, both served by
# the same vtqsd:
#   1. instructions and heap allocations per node (callgrind), vtroster in
#      trace service mode with nobody listening (tracing silent) and with a
#      listener at the service's default threshold, against
#      vt_bare_client; per node = (run at N - run at SMALL) / (N - SMALL),
#      so the ORB's and the program's fixed cost drop out;
#   2. peak RSS of vtroster (and of the bare client) at SMALL and MEM_N
#      nodes: bytes per node beyond the SMALL-node run.
# Instruction counts, unlike wall time, do not move with the machine's load.
# Usage: bench/pernode_bench.sh [BUILD_DIR]   (default build/)
# Environment: N (20000; 0 skips part 1), SMALL (1000), MEM_N (1000000; 0
# skips part 2), WINDOW (1: node queries in flight, for both programs; the
# QueryWindow of vtroster's framework ini and the bare client's WINDOW).
# shellcheck source=bench/benchenv.sh
. "$(dirname "$0")/benchenv.sh"
N=${N:-20000}
SMALL=${SMALL:-1000}
MEM_N=${MEM_N:-1000000}
WINDOW=${WINDOW:-1}

command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install -y valgrind)" >&2; exit 1; }
LISTENER_PID=
cleanup() {
  if [ -n "$LISTENER_PID" ]; then
    kill "$LISTENER_PID" 2>/dev/null || true
    wait "$LISTENER_PID" 2>/dev/null || true
  fi
  vt_bench_cleanup
}
vt_bench_setup pernode vtroster vtqsd vt_bare_client vt_runstat vt_dgram_sink
trap cleanup EXIT
unset VTSUITE_TRACE_LEVEL

start_qsd() {
  vt_start_qsd "$BIN" "$1" "$T" || exit 1
  vt_write_fwini "$T" "$REF" 600000
  echo "QueryWindow=$WINDOW" >>"$T/install/doradove/etc/vtnmfw.ini"
}

# callgrind over one command in $T/work; prints "instructions mallocs".
# The allocation count is the number of calls to malloc, calloc and
# realloc (callgrind's call counts; operator new and the foundation heap
# end in malloc).
count() {
  local out=$T/cg.out
  rm -f "$out"
  (cd "$T/work" && valgrind --tool=callgrind --callgrind-out-file="$out" \
     --dump-instr=no --compress-pos=no "$@" </dev/null >/dev/null 2>"$T/cg.err") || {
    echo "failed under callgrind: $*" >&2; cat "$T/cg.err" >&2; exit 1; }
  awk '
    # Compressed names: "(id) name" defines an id, "(id)" refers to it.
    function name(s,   id) {
      if (match(s, /^\([0-9]+\)/)) {
        id = substr(s, 2, RLENGTH - 2)
        if (length(s) > RLENGTH) names[id] = substr(s, RLENGTH + 2)
        return names[id]
      }
      return s
    }
    /^fn=/ { name(substr($0, 4)) }
    /^cfn=/ { callee = name(substr($0, 5)); next }
    /^calls=/ {
      split(substr($0, 7), c, " ")
      if (callee ~ /^(malloc|calloc|realloc)$/)
        allocs += c[1]
      next
    }
    /^summary:/ { ir = $2 }
    /^totals:/ { if (ir == "") ir = $2 }
    END { printf "%d %d\n", ir, allocs }' "$out"
}

# Peak RSS in kB of one command in $T/work (vt_runstat).
peak_kb() {
  local line
  line=$( (cd "$T/work" && "$BIN/vt_runstat" "$@" </dev/null >/dev/null) 2>&1 | grep '^runstat:')
  case "$line" in *status=0) ;; *) echo "failed: $* ($line)" >&2; exit 1 ;; esac
  [[ $line =~ maxrss_kb=([0-9]*) ]] || { echo "no figures: $* ($line)" >&2; exit 1; }
  echo "${BASH_REMATCH[1]}"
}

# A datagram listener at $1 that reads and drops everything.
start_listener() {
  "$BIN/vt_dgram_sink" "$1" >/dev/null &
  LISTENER_PID=$!
  for _ in $(seq 100); do [ -S "$1" ] && return 0; sleep 0.05; done
  echo "listener did not start" >&2; exit 1
}

"$BIN/vtqsd" --db "$T/small.db" --generate "$SMALL" --no-serve
if [ "$N" -gt 0 ]; then
"$BIN/vtqsd" --db "$T/big.db" --generate "$N" --no-serve

declare -A IR AL
for db in small big; do
  start_qsd "$T/$db.db"
  read -r IR[bare_$db] AL[bare_$db] < <(count "$BIN/vt_bare_client" "$REF" "$T/bare.csv" "$WINDOW")
  read -r IR[silent_$db] AL[silent_$db] < <(count "$BIN/vtroster" -f "$T/silent.csv")
  cmp -s "$T/bare.csv" "$T/silent.csv" || echo "WARNING: bare client and vtroster reports differ" >&2
  start_listener "$T/listener.sock"
  read -r IR[listen_$db] AL[listen_$db] < <(VTSUITE_TRACE_SOCKET=$T/listener.sock count "$BIN/vtroster" -f "$T/listen.csv")
  kill "$LISTENER_PID"; wait "$LISTENER_PID" 2>/dev/null || true; LISTENER_PID=
  rm -f "$T/listener.sock"
done
vt_stop_qsd

echo "== callgrind, $N against $SMALL nodes, per node beyond the $SMALL-node run, window $WINDOW"
for run in bare silent listen; do
  echo "$run ${IR[${run}_big]} ${IR[${run}_small]} ${AL[${run}_big]} ${AL[${run}_small]}"
done | awk -v n="$N" -v s="$SMALL" '
  { label = $1 == "bare" ? "bare omniORB client" : $1 == "silent" ? "vtroster, no listener" : "vtroster, listener, default threshold"
    ir[$1] = ($2 - $3) / (n - s); al[$1] = ($4 - $5) / (n - s)
    printf "%-38s %8.0f instr/node (%.0f total at %d)  %5.2f allocs/node\n", label, ir[$1], $2, n, al[$1] }
  END {
    printf "ratio to the bare client: no listener %.2f, listener %.2f (aim <= 1.5)\n", ir["silent"] / ir["bare"], ir["listen"] / ir["bare"] }'
fi

[ "$MEM_N" -gt 0 ] || exit 0
echo "== peak RSS, $MEM_N against $SMALL nodes, window $WINDOW"
"$BIN/vtqsd" --db "$T/huge.db" --generate "$MEM_N" --no-serve
start_qsd "$T/small.db"
S_ROSTER=$(peak_kb "$BIN/vtroster" -f "$T/silent.csv")
S_BARE=$(peak_kb "$BIN/vt_bare_client" "$REF" "$T/bare.csv" "$WINDOW")
start_qsd "$T/huge.db"
H_ROSTER=$(peak_kb "$BIN/vtroster" -f "$T/silent.csv")
H_BARE=$(peak_kb "$BIN/vt_bare_client" "$REF" "$T/bare.csv" "$WINDOW")
cmp -s "$T/bare.csv" "$T/silent.csv" || echo "WARNING: bare client and vtroster reports differ" >&2
awk -v n="$MEM_N" -v s="$SMALL" -v sr="$S_ROSTER" -v hr="$H_ROSTER" -v sb="$S_BARE" -v hb="$H_BARE" 'BEGIN {
  printf "vtroster             %8d kB at %d, %8d kB at %d: %.0f bytes/node (aim <= 300)\n", sr, s, hr, n, (hr - sr) * 1024 / (n - s)
  printf "bare omniORB client  %8d kB at %d, %8d kB at %d: %.0f bytes/node\n", sb, s, hb, n, (hb - sb) * 1024 / (n - s) }'
