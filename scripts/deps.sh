#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Sourced or run by test.sh and demo.sh; needs root or sudo for apt-get.
set -euo pipefail

# dpkg-dev, lintian, file and systemd (systemd-analyze) check the Debian
# package and the units; systemd is not started by being installed.
# locales brings localedef and the sources of the locales the tests run in.
VT_PACKAGES=(g++ make cmake pkg-config googletest libgtest-dev libgmock-dev
  libbenchmark-dev libomniorb4-dev omniidl libsqlite3-dev
  dpkg-dev lintian file systemd locales)
read -r -a _vt_extra <<<"${VT_EXTRA_PACKAGES:-}"
VT_PACKAGES+=("${_vt_extra[@]}")

vt_missing_packages() {
  local p missing=()
  for p in "${VT_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

# The locales the end-to-end tests run vtroster in, besides C and C.UTF-8
# (which glibc always has): name, source locale, charmap.
VT_LOCALES=("ja_JP.eucJP ja_JP EUC-JP")

vt_make_locales() {
  local entry name source charmap sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
  for entry in "${VT_LOCALES[@]}"; do
    read -r name source charmap <<<"$entry"
    # locale -a lists "ja_JP.eucjp" for ja_JP.eucJP.
    if locale -a 2>/dev/null | grep -qix "${name%%.*}.$(echo "${name#*.}" | tr -d '_-')"; then
      continue
    fi
    echo "Generating locale: $name"
    "${sudo[@]}" localedef -i "$source" -f "$charmap" "$name"
  done
}

vt_install_deps() {
  local missing
  missing=$(vt_missing_packages)
  if [ -z "$missing" ]; then
    vt_make_locales
    return 0
  fi
  echo "Installing: $missing"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: $missing" >&2; return 1; }
    sudo=(sudo -n)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq </dev/null
  # shellcheck disable=SC2086
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends $missing </dev/null
  vt_make_locales
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  vt_install_deps
fi
