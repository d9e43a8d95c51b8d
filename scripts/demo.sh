#!/usr/bin/env bash
# The demo: installs what is missing, builds vtroster and vtqsd into build/,
# lays out a demo installation in demo/ (registry file, ini files), serves
# generated sample nodes with vtqsd on a free loopback port, runs
# `vtroster -f` and shows the console line, the first report lines and
# where the trace went. Runs the same every time; needs no stdin and no
# syslog (the demo traces to files).
# Environment: VT_BUILD_DIR (build), VT_DEMO_NODES (25), VT_BIN (the
# directory of installed programs to run instead, e.g. /usr/bin; then
# nothing is installed or built), VT_JOBS (build jobs, default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${VT_BUILD_DIR:-build}
NODES=${VT_DEMO_NODES:-25}
BIN=${VT_BIN:-}

if [ -z "$BIN" ]; then
  # shellcheck source=scripts/deps.sh
  . scripts/deps.sh
  vt_install_deps </dev/null

  echo "== build ($BUILD/)"
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null </dev/null
  cmake --build "$BUILD" --target vtroster vtqsd -j"${VT_JOBS:-$(nproc)}" >/dev/null </dev/null
  BIN=$ROOT/$BUILD/bin
else
  echo "== installed programs ($BIN/)"
fi

DEMO=$ROOT/demo
# shellcheck source=scripts/vtinstall.sh
. scripts/vtinstall.sh
trap vt_stop_qsd EXIT

echo "== demo installation ($DEMO)"
rm -rf "$DEMO"
vt_layout_install "$DEMO"
# File-mode trace: the demo must not depend on a syslog daemon.
cat >"$DEMO/install/doradove/etc/vtnm.ini" <<INI
[TRACE]
original=1
level=3
dir=$DEMO/trace
INI

echo "== vtqsd with $NODES sample nodes"
"$BIN/vtqsd" --db "$DEMO/qs.db" --generate "$NODES" --no-serve </dev/null
vt_start_qsd "$BIN" "$DEMO/qs.db" "$DEMO" || exit 1
echo "vtqsd (pid $QSD_PID) serves $REF"
vt_write_fwini "$DEMO" "$REF" 30000

echo "== vtroster -f demo/report.csv"
set +e
(cd "$DEMO/work" && VTSUITE_REGISTRY=$DEMO/registry.reg \
  "$BIN/vtroster" -f "$DEMO/report.csv" </dev/null >"$DEMO/console.txt" 2>&1)
RC=$?
set -e
echo "console line: $(cat "$DEMO/console.txt")"
echo "exit code:    $RC"
vt_stop_qsd

if [ -f "$DEMO/report.csv" ]; then
  echo "== report demo/report.csv: $(wc -l <"$DEMO/report.csv") lines, $(wc -c <"$DEMO/report.csv") bytes (lines end CR LF); first 5:"
  head -n 5 "$DEMO/report.csv" | tr -d '\r'
fi

TRACE=$DEMO/trace/NM01_GUI/VtTrace4.txt
if [ -f "$TRACE" ]; then
  STAMP='[0-9]\{4\}/[0-9][0-9]/[0-9][0-9] [0-9:]\{8\}:[0-9]\{3\} '
  echo "== trace went to demo/trace/NM01_GUI/VtTrace4.txt: $(grep -ao "$STAMP" "$TRACE" | wc -l) records; first 3:"
  tr -d '\r\n' <"$TRACE" | sed "s#\($STAMP\)#\n\1#g" | sed -n '2,4p'
fi
exit "$RC"
