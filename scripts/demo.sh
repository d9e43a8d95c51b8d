#!/usr/bin/env bash
# The demo: installs what is missing, builds vtroster and vtqsd into build/,
# lays out a demo installation in demo/ (registry file, ini files), serves
# generated sample nodes with vtqsd on a free loopback port, runs
# `vtroster -f` and shows the console line, the first report lines and
# where the trace went. Runs the same every time; needs no stdin and no
# syslog (the demo traces to files).
# Environment: VT_BUILD_DIR (build), VT_DEMO_NODES (25).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${VT_BUILD_DIR:-build}
NODES=${VT_DEMO_NODES:-25}

# shellcheck source=scripts/deps.sh
. scripts/deps.sh
vt_install_deps </dev/null

echo "== build ($BUILD/)"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null </dev/null
cmake --build "$BUILD" --target vtroster vtqsd -j"$(nproc)" >/dev/null </dev/null
BIN=$ROOT/$BUILD/bin

DEMO=$ROOT/demo
QSD_PID=
stop_server() {
  if [ -n "$QSD_PID" ]; then
    kill "$QSD_PID" 2>/dev/null || true
    wait "$QSD_PID" 2>/dev/null || true
    QSD_PID=
  fi
}
trap stop_server EXIT

echo "== demo installation ($DEMO)"
rm -rf "$DEMO"
mkdir -p "$DEMO/install/doradove/etc" "$DEMO/work" "$DEMO/trace"
cat >"$DEMO/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]
"DM FullPathName"="$DEMO/install"
"DomainName"="FW1"
REG
# File-mode trace: the demo must not depend on a syslog daemon.
cat >"$DEMO/install/doradove/etc/vtnm.ini" <<INI
[TRACE]
original=1
level=3
dir=$DEMO/trace
INI

echo "== vtqsd with $NODES sample nodes"
"$BIN/vtqsd" --db "$DEMO/qs.db" --generate "$NODES" --no-serve </dev/null
"$BIN/vtqsd" --db "$DEMO/qs.db" --listen 127.0.0.1:0 \
  >"$DEMO/vtqsd.out" 2>"$DEMO/vtqsd.err" </dev/null &
QSD_PID=$!
REF=
for _ in $(seq 300); do
  REF=$(sed -n 's/^vtqsd: ready //p' "$DEMO/vtqsd.out")
  [ -n "$REF" ] && break
  kill -0 "$QSD_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$REF" ]; then
  echo "vtqsd did not start:" >&2
  cat "$DEMO/vtqsd.err" >&2
  exit 1
fi
echo "vtqsd (pid $QSD_PID) serves $REF"
printf '[FW1]\nQueryService=%s\nCallTimeout=30000\n' "$REF" \
  >"$DEMO/install/doradove/etc/vtnmfw.ini"

echo "== vtroster -f demo/report.csv"
set +e
(cd "$DEMO/work" && VTSUITE_REGISTRY=$DEMO/registry.reg \
  "$BIN/vtroster" -f "$DEMO/report.csv" </dev/null >"$DEMO/console.txt" 2>&1)
RC=$?
set -e
echo "console line: $(cat "$DEMO/console.txt")"
echo "exit code:    $RC"
stop_server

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
