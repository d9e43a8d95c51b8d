# shellcheck shell=bash
# Shell helpers that lay out a throw-away suite installation and run vtqsd
# for it; sourced by demo.sh, dist/package_test.sh and bench/benchenv.sh.
#
#   vt_layout_install DIR       DIR/registry.reg (domain FW1, installation
#                               DIR/install), DIR/install/doradove/etc,
#                               DIR/work, DIR/trace
#   vt_start_qsd BIN DB LOGDIR [OPTION...]
#                               serves DB on a free loopback port, with the
#                               further vtqsd options given; sets QSD_PID
#                               and REF (the corbaloc reference); returns 1,
#                               with vtqsd's errors on stderr, when it does
#                               not come up
#   vt_stop_qsd                 stops the vtqsd of vt_start_qsd by its pid
#   vt_write_fwini DIR REF MS   the framework ini of DIR's installation

QSD_PID=
REF=

vt_layout_install() {
  local dir=$1
  mkdir -p "$dir/install/doradove/etc" "$dir/work" "$dir/trace"
  cat >"$dir/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]
"DM FullPathName"="$dir/install"
"DomainName"="FW1"
REG
}

vt_stop_qsd() {
  if [ -n "$QSD_PID" ]; then
    kill "$QSD_PID" 2>/dev/null || true
    wait "$QSD_PID" 2>/dev/null || true
    QSD_PID=
  fi
}

vt_start_qsd() {
  local bin=$1 db=$2 logdir=$3
  shift 3
  vt_stop_qsd
  : >"$logdir/vtqsd.out"
  "$bin/vtqsd" --db "$db" --listen 127.0.0.1:0 "$@" \
    >"$logdir/vtqsd.out" 2>"$logdir/vtqsd.err" </dev/null &
  QSD_PID=$!
  REF=
  for _ in $(seq 300); do
    REF=$(sed -n 's/^vtqsd: ready //p' "$logdir/vtqsd.out")
    [ -n "$REF" ] && return 0
    kill -0 "$QSD_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "vtqsd did not start:" >&2
  cat "$logdir/vtqsd.err" >&2
  return 1
}

vt_write_fwini() {
  printf '[FW1]\nQueryService=%s\nCallTimeout=%s\n' "$2" "$3" \
    >"$1/install/doradove/etc/vtnmfw.ini"
}
