#!/usr/bin/env bash
# Builds the Debian package vtroster_VERSION_ARCH.deb: vtroster and vtqsd
# in /usr/bin, their man pages, the sample configuration in
# /usr/share/vtroster, the systemd units (installed, not enabled), the
# copyright file and a changelog. The programs are built afresh in their
# own build directory with Debian's hardening flags (dpkg-buildflags);
# VERSION is the project version of CMakeLists.txt, `Depends` comes from
# dpkg-shlibdeps. The package is checked with lintian, and any error fails
# the script.
#
# Usage: scripts/package.sh [--out DIR] [--build-dir DIR] [--no-lintian]
#   --out DIR        where the .deb goes (default: the build directory)
#   --build-dir DIR  the packaging build (default: build-pkg)
#   --no-lintian     skip the lintian check
# Environment: VT_MAINTAINER (the Maintainer field), VT_JOBS (build jobs,
# default nproc).
# Prints the path of the package as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=build-pkg
OUT=
LINTIAN=1
while [ $# -gt 0 ]; do
  case $1 in
    --out) OUT=$2; shift 2 ;;
    --build-dir) BUILD=$2; shift 2 ;;
    --no-lintian) LINTIAN=0; shift ;;
    *) echo "usage: scripts/package.sh [--out DIR] [--build-dir DIR] [--no-lintian]" >&2; exit 1 ;;
  esac
done
OUT=${OUT:-$BUILD}
MAINTAINER=${VT_MAINTAINER:-vtroster maintainers <vtroster@packages.example.org>}
umask 022

# Debian's flags: fortify, stack protector, PIE, full RELRO and bind-now.
# The paths of the source tree are mapped out of the debug information so
# the package does not depend on where it was built.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)

echo "== build ($BUILD/)" >&2
# The flags go in as cache entries, so that they hold for a build
# directory configured before as well.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DVT_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"${VT_JOBS:-$(nproc)}" --target vtroster vtqsd >/dev/null
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
ARCH=$(dpkg --print-architecture)
[ -n "$VERSION" ] || { echo "no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }

# The man pages name the version in their footer; it must be this one.
for page in doc/*.1; do
  if ! sed -n 1p "$page" | grep -q "\"vtroster $VERSION\""; then
    echo "$page: footer does not name vtroster $VERSION: $(sed -n 1p "$page")" >&2
    exit 1
  fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# dpkg-shlibdeps wants the package's files in debian/PACKAGE, with its
# DEBIAN directory, beside a debian/control.
STAGE=$WORK/src/debian/vtroster
mkdir -p "$STAGE/DEBIAN"
DOC=$STAGE/usr/share/doc/vtroster

echo "== stage" >&2
DESTDIR=$STAGE cmake --install "$BUILD" >/dev/null
# As dh_strip does: no symbols, no compiler notes.
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
  "$STAGE"/usr/bin/vtroster "$STAGE"/usr/bin/vtqsd
gzip -9n "$STAGE"/usr/share/man/man1/*.1
mkdir -p "$DOC"
install -m 0644 dist/copyright "$DOC/copyright"
install -D -m 0644 dist/lintian-overrides \
  "$STAGE/usr/share/lintian/overrides/vtroster"
# A native package: one changelog entry for the version, dated by the
# commit it is built from.
STAMP=$(git log -1 --format=%ct 2>/dev/null || date +%s)
{
  printf 'vtroster (%s) unstable; urgency=medium\n\n' "$VERSION"
  printf '  * vtroster %s.\n\n' "$VERSION"
  printf ' -- %s  %s\n' "$MAINTAINER" "$(LC_ALL=C date -u -R -d "@$STAMP")"
} | gzip -9n >"$DOC/changelog.gz"
chmod 0644 "$DOC/changelog.gz"

printf 'Source: vtroster\n\nPackage: vtroster\nArchitecture: any\n' \
  >"$WORK/src/debian/control"
DEPENDS=$(cd "$WORK/src" && dpkg-shlibdeps -O debian/vtroster/usr/bin/vtroster \
  debian/vtroster/usr/bin/vtqsd | sed -n 's/^shlibs:Depends=//p')
[ -n "$DEPENDS" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

(cd "$STAGE" && find usr -type f | LC_ALL=C sort | xargs md5sum) \
  >"$STAGE/DEBIAN/md5sums"
chmod 0644 "$STAGE/DEBIAN/md5sums"
SIZE=$(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)
cat >"$STAGE/DEBIAN/control" <<CONTROL
Package: vtroster
Version: $VERSION
Architecture: $ARCH
Maintainer: $MAINTAINER
Installed-Size: $SIZE
Depends: $DEPENDS
Section: net
Priority: optional
Description: report of the managed nodes of a management framework
 vtroster asks the query service of a network-management framework
 (over CORBA, with omniORB) for every managed node and writes one
 comma-separated line per node, with three properties of each, to a
 report file. It prints one summary line, tells the result by its exit
 code and traces its work to syslog or to rotating trace files.
 .
 The package also holds vtqsd, a reference query service over SQLite,
 the sample configuration of the suite's installation, and systemd units
 for a daily report, installed but not enabled.
CONTROL

mkdir -p "$OUT"
DEB=$OUT/vtroster_${VERSION}_${ARCH}.deb
find "$STAGE" -depth -exec touch --no-dereference -d "@$STAMP" {} +
SOURCE_DATE_EPOCH=$STAMP dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null

if [ "$LINTIAN" = 1 ]; then
  echo "== lintian" >&2
  # Errors fail the package; warnings are shown (the kept ones are listed
  # in README.md, section Packaging).
  lintian --fail-on error --tag-display-limit 0 "$DEB" >&2
fi
case $DEB in /*) ;; *) DEB=$ROOT/$DEB ;; esac
echo "$DEB"
