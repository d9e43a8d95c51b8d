#!/usr/bin/env bash
# Query window benchmark: node queries kept in flight, side by side for
# vtroster (QueryWindow=W in the domain section of vtnmfw.ini) and the bare
# omniORB client (bench/bare_client.cpp, set up as vtroster's ORB is) in
# its two windowed forms (answers handed to the main thread per node, and
# no hand-off at all: the floor), each against two servers:
#   1. N nodes (100,000) from vtqsd at W in WINDOWS (1 4 16 64);
#   2. the same N nodes from vt_min_server (bench/min_server.cpp: the
#      nodes in memory, the server's floor) at W in MIN_WINDOWS (1 16 64;
#      empty: none);
#   3. M nodes (5,000) from vtqsd with every node query answered after
#      LATENCY ms (vtqsd --latency, 2) at W = 1 and 64;
#   with ALT set to another vtroster binary (an earlier build, say), that
#   one too, in every round right after vtroster, so that a change is
#   measured against the tree before it under the same load;
#   4. with CAUSES=1, one more run of the floor and of vtroster at W=16
#      against vtqsd under `perf record -e sched:sched_switch`: every
#      context switch by its cause (preempted while runnable, or the
#      function of the program's libraries that went to sleep).
# Every report is compared with the bare client's window-1 report.
# Per run: wall time (date +%s%N around it, so start, ORB set-up,
# enumeration, node queries and report), peak RSS (/usr/bin/time), each
# thread's CPU time and voluntary / involuntary context switches
# (libvt_threadstat.so preloaded: bench/threadstat.cpp), split into the
# main thread and all others, and the server's CPU time over the run
# (/proc/PID/stat) per call it answered (N + 1). Runs are interleaved so
# that a change of the machine's load hits every client alike; figures are
# medians of REPS runs. The load average is printed before and after.
# Usage: bench/window_bench.sh [BUILD_DIR]   (default build/; env N, M,
#        LATENCY, REPS, WINDOWS, MIN_WINDOWS, CAUSES, PIN, ALT)
# PIN: a taskset CPU list for the clients (for example 0-4); the servers
# then run on the other CPUs of the machine.
# shellcheck source=bench/benchenv.sh
. "$(dirname "$0")/benchenv.sh"
N=${N:-100000}
M=${M:-5000}
LATENCY=${LATENCY:-2}
REPS=${REPS:-5}
WINDOWS=${WINDOWS:-1 4 16 64}
# Set but empty: no run against the minimal server.
MIN_WINDOWS=${MIN_WINDOWS-1 16 64}
CAUSES=${CAUSES:-0}
PIN=${PIN:-}
ALT=${ALT:-}
if [ -n "$ALT" ] && [ ! -x "$ALT" ]; then
  echo "ALT=$ALT is not an executable" >&2
  exit 1
fi

if [ ! -x /usr/bin/time ]; then
  echo "needs GNU time as /usr/bin/time (apt-get install time)" >&2
  exit 1
fi
if [ "$CAUSES" = 1 ] && ! command -v perf >/dev/null; then
  echo "CAUSES=1 needs perf (apt-get install linux-perf)" >&2
  exit 1
fi
vt_bench_setup window vtroster vtqsd vt_bare_client vt_min_server vt_threadstat
FWINI=$T/install/doradove/etc/vtnmfw.ini
TS_LIB=$BIN/libvt_threadstat.so
CLIENT_PIN=()
SERVER_PIN=()
if [ -n "$PIN" ]; then
  CLIENT_PIN=(taskset -c "$PIN")
  OTHERS=$(python3 -c "
import os, sys
mine = set()
for part in sys.argv[1].split(','):
    a, _, b = part.partition('-')
    mine.update(range(int(a), int(b or a) + 1))
print(','.join(str(c) for c in sorted(os.sched_getaffinity(0) - mine)))" "$PIN")
  SERVER_PIN=(taskset -c "$OTHERS")
fi

# Serves store $1 with vtqsd and the further options $2...; sets REF and
# QSD_PID.
start_qsd() {
  vt_stop_qsd
  "${SERVER_PIN[@]}" "$BIN/vtqsd" --db "$1" --listen 127.0.0.1:0 "${@:2}" \
    >"$T/vtqsd.out" 2>"$T/vtqsd.err" </dev/null &
  QSD_PID=$!
  wait_ready 'vtqsd: ready '
}

# Serves N sample nodes from memory (vt_min_server); sets REF and QSD_PID,
# which vt_stop_qsd stops as it stops vtqsd.
start_min() {
  vt_stop_qsd
  "${SERVER_PIN[@]}" "$BIN/vt_min_server" "$N" >"$T/vtqsd.out" \
    2>"$T/vtqsd.err" </dev/null &
  QSD_PID=$!
  wait_ready 'min_server: ready '
}

wait_ready() {
  REF=
  for _ in $(seq 600); do
    REF=$(sed -n "s/^$1//p" "$T/vtqsd.out")
    [ -n "$REF" ] && return 0
    kill -0 "$QSD_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "server did not start:" >&2
  cat "$T/vtqsd.err" >&2
  exit 1
}

# The framework ini for window $1.
window_ini() {
  vt_write_fwini "$T" "$REF" 60000
  printf 'QueryWindow=%s\n' "$1" >>"$FWINI"
}

# CPU time of the server so far, in clock ticks (every thread, ended ones
# included).
server_ticks() { awk '{print $14 + $15}' "/proc/$QSD_PID/stat"; }
TICK_US=$((1000000 / $(getconf CLK_TCK)))

# Runs a command in $T/work; prints "wall_ms maxrss_kb cs main_cpu_ms
# other_cpu_ms main_vcs main_ics other_vcs other_ics server_cpu_ms"; fails
# on a nonzero exit.
measure() {
  local start end rc=0 s0 s1
  rm -f "$T/ts.out"
  s0=$(server_ticks)
  start=$(date +%s%N)
  (cd "$T/work" && /usr/bin/time -o "$T/time.out" -f '%M %w %c' \
    "${CLIENT_PIN[@]}" env LD_PRELOAD="$TS_LIB" VT_THREADSTAT_OUT="$T/ts.out" \
    "$@" </dev/null >/dev/null 2>"$T/run.err") || rc=$?
  end=$(date +%s%N)
  s1=$(server_ticks)
  if [ "$rc" -ne 0 ]; then
    echo "failed ($rc): $*" >&2
    cat "$T/run.err" >&2
    exit 1
  fi
  awk -v wall="$(( (end - start) / 1000 ))" -v rus="$(tail -n 1 "$T/time.out")" \
      -v srv="$(( (s1 - s0) * TICK_US ))" '
    { k = $1 == "main" ? "m" : "o"; cpu[k] += $3 + $4; v[k] += $5; i[k] += $6 }
    END {
      split(rus, r, " ")
      printf "%.1f %d %d %.1f %.1f %d %d %d %d %.1f\n", wall / 1000, r[1],
        r[2] + r[3], cpu["m"] / 1000, cpu["o"] / 1000, v["m"], i["m"], v["o"],
        i["o"], srv / 1000 }' "$T/ts.out"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
METRICS=(ms kb cs mcpu ocpu mvcs mics ovcs oics srv)

# run NAME W CMD...: one measured run, its figures appended to
# $T/NAME.W.<metric>, its report checked against $T/want.csv.
run() {
  local name=$1 w=$2 i
  shift 2
  local -a f
  read -r -a f < <(measure "$@")
  for i in "${!METRICS[@]}"; do
    echo "${f[$i]}" >>"$T/$name.$w.${METRICS[$i]}"
  done
  if ! cmp -s "$T/want.csv" "$T/out.csv"; then
    echo "WARNING: $name at W=$w: report differs from the window-1 report" >&2
  fi
}

# The three clients at each window of $2 against the running server, the
# names prefixed by $1 (bare: sequential at W=1, handed-off above; flat:
# no hand-off; roster: vtroster).
clients() {
  local p=$1 w
  for w in $2; do
    run "${p}bare" "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w"
    if [ "$w" -gt 1 ]; then
      run "${p}flat" "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w" --no-handoff
    fi
    window_ini "$w"
    run "${p}roster" "$w" "$BIN/vtroster" -f "$T/out.csv"
    if [ -n "$ALT" ]; then run "${p}alt" "$w" "$ALT" -f "$T/out.csv"; fi
  done
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BIN/vtqsd" --db "$T/big.db" --generate "$N" --no-serve
"$BIN/vtqsd" --db "$T/small.db" --generate "$M" --no-serve

# 1 and 2, interleaved: vtqsd and the minimal server by turns.
for _ in $(seq "$REPS"); do
  start_qsd "$T/big.db"
  [ -f "$T/want.csv" ] || "$BIN/vt_bare_client" "$REF" "$T/want.csv" 1
  clients "" "$WINDOWS"
  if [ -n "$MIN_WINDOWS" ]; then
    start_min
    clients min "$MIN_WINDOWS"
  fi
done

# 3: every node query answered after LATENCY ms.
start_qsd "$T/small.db" --latency "$LATENCY"
mv "$T/want.csv" "$T/want-big.csv"
"$BIN/vt_bare_client" "$REF" "$T/want.csv" 64
for _ in $(seq "$REPS"); do
  for w in 1 64; do
    run lbare "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w"
    if [ "$w" -gt 1 ]; then
      run lflat "$w" "$BIN/vt_bare_client" "$REF" "$T/out.csv" "$w" --no-handoff
    fi
    window_ini "$w"
    run lroster "$w" "$BIN/vtroster" -f "$T/out.csv"
  done
done

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

fig() { if [ -f "$T/$1.$2.$3" ]; then median <"$T/$1.$2.$3"; else echo -; fi; }
# fig divided by $4 (nodes), with $5 decimals.
per() {
  local v
  v=$(fig "$1" "$2" "$3")
  if [ "$v" = - ]; then echo -; else awk -v v="$v" -v n="$4" -v d="$5" 'BEGIN {printf "%.*f", d, v / n}'; fi
}
ratio() {
  if [ "$1" = - ] || [ "$2" = - ]; then echo -; else awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; fi
}

# Wall time, ratio to the floor, server CPU per call and context switches
# per node for the clients of prefix $1 at windows $2 (nodes $3).
wall_table() {
  local p=$1 w n=$3 calls
  calls=$((n + 1))
  printf '%-4s %9s %9s %9s %7s | %8s %8s %8s | %5s %5s %5s | %8s %8s\n' W bare \
    no-handoff vtroster ratio "srv bare" "srv flat" "srv vtr" cs cs cs "bare kB" "vtr kB"
  for w in $2; do
    local floor=flat
    [ "$w" -gt 1 ] || floor=bare
    printf '%-4s %9s %9s %9s %7s | %8s %8s %8s | %5s %5s %5s | %8s %8s\n' "$w" \
      "$(fig "${p}bare" "$w" ms)" "$(fig "${p}flat" "$w" ms)" \
      "$(fig "${p}roster" "$w" ms)" \
      "$(ratio "$(fig "${p}roster" "$w" ms)" "$(fig "${p}$floor" "$w" ms)")" \
      "$(per "${p}bare" "$w" srv "$calls" 4)" "$(per "${p}flat" "$w" srv "$calls" 4)" \
      "$(per "${p}roster" "$w" srv "$calls" 4)" \
      "$(per "${p}bare" "$w" cs "$n" 2)" "$(per "${p}flat" "$w" cs "$n" 2)" \
      "$(per "${p}roster" "$w" cs "$n" 2)" \
      "$(fig "${p}bare" "$w" kb)" "$(fig "${p}roster" "$w" kb)"
  done
}

# Per-thread figures of clients $1 (names) at windows $2 (nodes $3): CPU
# of the main thread (ms and per cent of a core over the wall time) and
# of all other threads, context switches per node of each (voluntary /
# involuntary).
thread_table() {
  local names=$1 w c n=$3
  printf '%-12s %-4s %9s %7s %9s | %13s %13s\n' client W "main ms" "main %" \
    "others ms" "main v/i" "others v/i"
  for c in $names; do
    for w in $2; do
      [ -f "$T/$c.$w.ms" ] || continue
      printf '%-12s %-4s %9s %7s %9s | %13s %13s\n' "$c" "$w" "$(fig "$c" "$w" mcpu)" \
        "$(awk -v c="$(fig "$c" "$w" mcpu)" -v t="$(fig "$c" "$w" ms)" 'BEGIN {printf "%.1f", 100 * c / t}')" \
        "$(fig "$c" "$w" ocpu)" \
        "$(per "$c" "$w" mvcs "$n" 2)/$(per "$c" "$w" mics "$n" 2)" \
        "$(per "$c" "$w" ovcs "$n" 2)/$(per "$c" "$w" oics "$n" 2)"
    done
  done
}

echo "== $N nodes from vtqsd, median of $REPS runs (ms; server CPU ms per call; context switches per node)"
wall_table "" "$WINDOWS" "$N"
if [ -n "$MIN_WINDOWS" ]; then
  echo "== $N nodes from vt_min_server, the same"
  wall_table min "$MIN_WINDOWS" "$N"
fi
echo "== $M nodes from vtqsd, each node query answered after $LATENCY ms"
printf '%-4s %9s %9s %9s\n' W bare no-handoff vtroster
for w in 1 64; do
  printf '%-4s %9s %9s %9s\n' "$w" "$(fig lbare "$w" ms)" "$(fig lflat "$w" ms)" \
    "$(fig lroster "$w" ms)"
done
echo "== threads: CPU ms (main as per cent of a core over the run), context switches per node voluntary/involuntary"
thread_table "bare flat roster minbare minflat minroster" "$WINDOWS $MIN_WINDOWS" "$N" | awk '!seen[$0]++'
thread_table "lbare lflat lroster" "1 64" "$M"

echo "== aims"
for p in "" min; do
  for w in 16 64; do
    if [ ! -f "$T/${p}roster.$w.ms" ] || [ ! -f "$T/${p}flat.$w.ms" ]; then continue; fi
    printf '%-26s W=%-3s vtroster / no-handoff %s (aim <= 1.10)\n' \
      "${p:-vtqsd}" "$w" "$(ratio "$(fig "${p}roster" "$w" ms)" "$(fig "${p}flat" "$w" ms)")"
  done
done
if [ -n "$ALT" ]; then
  for p in "" min; do
    ws=$WINDOWS
    [ -z "$p" ] || ws=$MIN_WINDOWS
    for w in $ws; do
      [ -f "$T/${p}alt.$w.ms" ] || continue
      floor=flat
      [ "$w" -gt 1 ] || floor=bare
      printf '%-26s W=%-3s ALT %s ms, vtroster %s ms: ALT / no-handoff %s, vtroster / ALT %s\n' \
        "${p:-vtqsd}" "$w" "$(fig "${p}alt" "$w" ms)" "$(fig "${p}roster" "$w" ms)" \
        "$(ratio "$(fig "${p}alt" "$w" ms)" "$(fig "${p}$floor" "$w" ms)")" \
        "$(ratio "$(fig "${p}roster" "$w" ms)" "$(fig "${p}alt" "$w" ms)")"
    done
  done
fi
for w in $MIN_WINDOWS; do
  c=bare
  [ "$w" -gt 1 ] && c=flat
  [ -f "$T/min$c.$w.srv" ] || continue
  printf 'server CPU per call at W=%-3s (%s client): vtqsd %s ms, minimal %s ms, ratio %s (aim <= 1.3)\n' \
    "$w" "$c" "$(per "$c" "$w" srv $((N + 1)) 4)" "$(per "min$c" "$w" srv $((N + 1)) 4)" \
    "$(ratio "$(fig "$c" "$w" srv)" "$(fig "min$c" "$w" srv)")"
done
awk -v c="$(fig lroster 64 mcpu)" -v t="$(fig lroster 64 ms)" -v f="$(fig lflat 64 ms)" \
    -v r1="$(fig lroster 1 ms)" -v b1="$(fig lbare 1 ms)" -v b64="$(fig lbare 64 ms)" -v l="$LATENCY" 'BEGIN {
  printf "%s ms, W=64: vtroster main thread %.1f %% of a core (aim < 15), wall %.3f of the no-handoff client (aim <= 1.02)\n", l, 100 * c / t, t / f
  printf "%s ms, W=1 / W=64: vtroster %.1f, bare %.1f (aim >= 40)\n", l, r1 / t, b1 / b64
}'

[ "$CAUSES" = 1 ] || exit 0
# 4: every context switch of one run by its cause.
start_qsd "$T/big.db"
mv "$T/want-big.csv" "$T/want.csv"
causes() {
  local label=$1
  shift
  (cd "$T/work" && "${CLIENT_PIN[@]}" perf record -q -e sched:sched_switch -g \
    -o "$T/perf.data" -- "$@" </dev/null >/dev/null 2>"$T/run.err")
  echo "-- $label: context switches per node by cause (main thread / others)"
  perf script -i "$T/perf.data" -F pid,tid,event,trace,ip,sym,dso 2>/dev/null | awk -v n="$N" '
    # One sample: a header line, then its call chain, kernel frames first.
    function flush() {
      if (tid == "") return
      why = state == "R" || state == "R+" ? "preempted (runnable)" : (sym == "" ? "sleep in ?" : "sleep in " sym)
      who = tid == main ? "main" : "others"
      count[why] += 1; bywho[why, who] += 1
      tid = ""
    }
    /sched:sched_switch/ {
      flush()
      split($1, pt, "/"); tid = pt[2]; sub(/:$/, "", tid)
      main = pt[1]
      state = $0; sub(/.*prev_state=/, "", state); sub(/ .*/, "", state)
      sym = ""; user = 0; next
    }
    NF >= 2 && tid != "" && !user && $NF !~ /kernel/ {
      user = 1; sym = $2; sub(/\+0x[0-9a-f]+$/, "", sym); sub(/@.*/, "", sym)
    }
    END {
      flush()
      for (w in count) printf "%8.3f %8.3f %8.3f  %s\n", count[w] / n, bywho[w, "main"] / n, bywho[w, "others"] / n, w
    }' | sort -rn | head -n 12
}
window_ini 16
causes "no-handoff bare client, W=16" "$BIN/vt_bare_client" "$REF" "$T/out.csv" 16 --no-handoff
causes "vtroster, W=16" "$BIN/vtroster" -f "$T/out.csv"
