#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh (lintian included),
# checks its fields and contents, unpacks it into a scratch root with
# dpkg -x and runs the unpacked vtroster against the unpacked vtqsd on
# loopback. Every process it starts is stopped by its pid.
# Usage: package_test.sh WORKDIR
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$1
rm -rf "$WORK"
mkdir -p "$WORK"

fail() { echo "FAIL: $*" >&2; exit 1; }

DEB=$("$SRC/scripts/package.sh" --build-dir "$WORK/build" --out "$WORK" | tail -n 1)
[ -f "$DEB" ] || fail "no package at '$DEB'"

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WORK/build/CMakeCache.txt")
[ "$(basename "$DEB")" = "vtroster_${VERSION}_$(dpkg --print-architecture).deb" ] ||
  fail "package named $(basename "$DEB")"
[ "$(dpkg-deb -f "$DEB" Package)" = vtroster ] || fail "Package field"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "Version field"
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libc6 libomniorb4 libsqlite3; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# Exactly these files, owned by root.
listing=$(dpkg-deb -c "$DEB")
if grep -v '^[-dl][rwx-]\{9\} root/root ' <<<"$listing"; then
  fail "entries not owned by root"
fi
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sed 's#^\./#/#' | LC_ALL=C sort)
# The sample configuration is whatever nmutil/samples holds.
expected=$( (cd "$SRC/nmutil/samples" && find . -type f | sed 's#^\./#/usr/share/vtroster/#'
  cat <<'LIST'
/usr/bin/vtqsd
/usr/bin/vtroster
/usr/lib/systemd/system/vtroster-export.service
/usr/lib/systemd/system/vtroster-export.timer
/usr/share/doc/vtroster/README.md
/usr/share/doc/vtroster/changelog.gz
/usr/share/doc/vtroster/copyright
/usr/share/lintian/overrides/vtroster
/usr/share/man/man1/vtqsd.1.gz
/usr/share/man/man1/vtroster.1.gz
LIST
) | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "package contents differ:
$(diff <(echo "$expected") <(echo "$files"))"

ROOT=$WORK/root
dpkg -x "$DEB" "$ROOT"
BIN=$ROOT/usr/bin
for p in vtroster vtqsd; do
  [ -x "$BIN/$p" ] || fail "$p not executable"
  if file "$BIN/$p" | grep -q 'not stripped'; then fail "$p not stripped"; fi
done

# The documents the programs and pages name are the installed ones.
cmp -s "$SRC/README.md" "$ROOT/usr/share/doc/vtroster/README.md" ||
  fail "README.md not installed as it is"
[ "$("$BIN/vtqsd" --version)" = "vtqsd $VERSION" ] ||
  fail "vtqsd --version: $("$BIN/vtqsd" --version)"
for doc in $("$BIN/vtqsd" --help | grep -o '/usr/[^ )]*'); do
  [ -e "$ROOT$doc" ] || fail "vtqsd --help names $doc, which is not installed"
done
# Every program an example of README's cron section or the man pages' runs
# is the installed one, and each example makes the directory it writes to.
examples=$( (sed -n '/^## Running it from cron/,/^## /p' "$SRC/README.md"
  sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$SRC"/doc/*.1) |
  sed 's/\\-/-/g' | grep -E '(^|[ /])vtroster -f ' || true)
[ -n "$examples" ] || fail "no vtroster examples found"
while IFS= read -r line; do
  while read -r prog; do
    [ -x "$ROOT$prog" ] || fail "example runs $prog, not in the package: $line"
  done < <(grep -oE '/[^ ]*/vtroster -f ' <<<"$line" | cut -d' ' -f1)
  report=$(grep -oE 'vtroster -f [^ ]+' <<<"$line" | head -n 1 | cut -d' ' -f3)
  case $report in
    /*) grep -q "mkdir -p $(dirname "$report")" <<<"$line" ||
          fail "example does not make $(dirname "$report"): $line" ;;
  esac
done <<<"$examples"

# The installed units verify with the installed vtroster.
if command -v systemd-analyze >/dev/null; then
  "$SRC/dist/units_test.sh" "$(command -v systemd-analyze)" "$BIN/vtroster" \
    "$ROOT/usr/lib/systemd/system/vtroster-export.service" \
    "$ROOT/usr/lib/systemd/system/vtroster-export.timer" >/dev/null
fi

# A run of the installed programs, with the installation of the demo.
RUN=$WORK/run
# shellcheck source=scripts/vtinstall.sh
. "$SRC/scripts/vtinstall.sh"
trap vt_stop_qsd EXIT
vt_layout_install "$RUN"
printf '[TRACE]\noriginal=1\nlevel=3\ndir=%s\n' "$RUN/trace" \
  >"$RUN/install/doradove/etc/vtnm.ini"
"$BIN/vtqsd" --db "$RUN/qs.db" --generate 7 --no-serve </dev/null
vt_start_qsd "$BIN" "$RUN/qs.db" "$RUN" || fail "installed vtqsd did not start"
vt_write_fwini "$RUN" "$REF" 30000
set +e
(cd "$RUN/work" && VTSUITE_REGISTRY=$RUN/registry.reg \
  "$BIN/vtroster" -f "$RUN/report.csv" </dev/null >"$RUN/stdout" 2>"$RUN/stderr")
rc=$?
set -e
vt_stop_qsd
[ "$rc" = 0 ] || fail "vtroster exit $rc: $(cat "$RUN/stdout" "$RUN/stderr")"
[ "$(cat "$RUN/stdout")" = "vtroster: Completed." ] || fail "console: $(cat "$RUN/stdout")"
[ ! -s "$RUN/stderr" ] || fail "stderr: $(cat "$RUN/stderr")"
want=$(for i in 1 2 3 4 5 6 7; do printf '"host-%06d","10.0.0.%d",%d\r\n' "$i" "$i" "$i"; done)
[ "$(cat "$RUN/report.csv")" = "$want" ] || fail "report:
$(cat -A "$RUN/report.csv")"
grep -q 'vtroster called' "$RUN/trace/NM01_GUI/VtTrace4.txt" || fail "no trace file"
echo "package $(basename "$DEB") installs and runs"
