#!/usr/bin/env bash
# End-to-end benchmark of vtroster over loopback against vtqsd:
#   1. vtroster, trace service mode with no listener (tracing silent), vs
#      vt_bare_client making the same N+1 calls: wall-time ratio;
#   2. vtroster in trace file mode at level 3: ratio and cost per record;
#   3. peak RSS of vtroster at SMALL and N nodes: bytes per node.
# Usage: bench/e2e_bench.sh [BUILD_DIR]   (default build/; env N, SMALL, REPS)
# shellcheck source=bench/benchenv.sh
. "$(dirname "$0")/benchenv.sh"
N=${N:-100000}
SMALL=${SMALL:-1000}
REPS=${REPS:-3}

vt_bench_setup bench vtroster vtqsd vt_bare_client vt_runstat
INI=$T/install/doradove/etc/vtnm.ini

# Serves the store $1 for the installation in $T; sets REF and QSD_PID.
start_qsd() {
  vt_start_qsd "$BIN" "$1" "$T" || exit 1
  vt_write_fwini "$T" "$REF" 60000
}

# Runs a command under vt_runstat; prints "wall_ms maxrss_kb".
measure() {
  local line
  line=$( (cd "$T/work" && "$BIN/vt_runstat" "$@" </dev/null >/dev/null) 2>&1 | grep '^runstat:')
  case "$line" in *status=0) ;; *) echo "failed: $* ($line)" >&2; exit 1 ;; esac
  [[ $line =~ wall_ms=([0-9.]*)\ maxrss_kb=([0-9]*) ]] ||
    { echo "no figures: $* ($line)" >&2; exit 1; }
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

"$BIN/vtqsd" --db "$T/big.db" --generate "$N" --no-serve
"$BIN/vtqsd" --db "$T/small.db" --generate "$SMALL" --no-serve
start_qsd "$T/big.db"

echo "== $N nodes over $REF, $REPS runs each (median)"
printf '[TRACE]\noriginal=0\n' >"$INI"
measure "$BIN/vtroster" -f "$T/warmup.csv" >/dev/null  # warm the store cache
: >"$T/bare.ms"; : >"$T/silent.ms"; : >"$T/file.ms"; : >"$T/silent.kb"
RECORDS=0
for _ in $(seq "$REPS"); do
  measure "$BIN/vt_bare_client" "$REF" "$T/bare.csv" | awk '{print $1}' >>"$T/bare.ms"
  printf '[TRACE]\noriginal=0\n' >"$INI"
  read -r ms kb < <(measure "$BIN/vtroster" -f "$T/silent.csv")
  echo "$ms" >>"$T/silent.ms"; echo "$kb" >>"$T/silent.kb"
  rm -rf "$T/trace/NM01_GUI"
  printf '[TRACE]\noriginal=1\nlevel=3\nsize=4000000000\ndir=%s\n' "$T/trace" >"$INI"
  measure "$BIN/vtroster" -f "$T/file.csv" | awk '{print $1}' >>"$T/file.ms"
  RECORDS=$(grep -ao '[0-9]\{4\}/[0-9][0-9]/[0-9][0-9] [0-9:]\{8\}:[0-9]\{3\} ' \
    "$T/trace/NM01_GUI/VtTrace4.txt" | wc -l)
done
cmp -s "$T/bare.csv" "$T/silent.csv" || echo "WARNING: bare client and vtroster reports differ" >&2
cmp -s "$T/silent.csv" "$T/file.csv" || echo "WARNING: the two vtroster reports differ" >&2

BARE=$(median <"$T/bare.ms")
SILENT=$(median <"$T/silent.ms")
FILE=$(median <"$T/file.ms")
BIG_KB=$(median <"$T/silent.kb")

start_qsd "$T/small.db"
printf '[TRACE]\noriginal=0\n' >"$INI"
: >"$T/small.kb"
for _ in $(seq "$REPS"); do
  measure "$BIN/vtroster" -f "$T/small.csv" | awk '{print $2}' >>"$T/small.kb"
done
SMALL_KB=$(median <"$T/small.kb")

awk -v n="$N" -v s="$SMALL" -v bare="$BARE" -v silent="$SILENT" -v file="$FILE" \
    -v rec="$RECORDS" -v big="$BIG_KB" -v small="$SMALL_KB" 'BEGIN {
  printf "bare omniORB client          %9.1f ms\n", bare
  printf "vtroster, tracing silent     %9.1f ms   ratio %.3f (aim <= 1.15)\n", silent, silent / bare
  printf "vtroster, file mode level 3  %9.1f ms   ratio %.3f to silent, %d records, %.2f us/record\n", file, file / silent, rec, (file - silent) * 1000 / rec
  printf "peak RSS at %6d nodes      %9d kB\n", s, small
  printf "peak RSS at %6d nodes      %9d kB   %.0f bytes/node beyond the %d-node run (aim <= 400)\n", n, big, (big - small) * 1024 / (n - s), s
}'
