#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Sourced or run by test.sh and demo.sh; needs root or sudo for apt-get.
set -euo pipefail

# dpkg-dev, lintian, file and systemd (systemd-analyze) check the Debian
# package and the units; systemd is not started by being installed.
VT_PACKAGES=(g++ make cmake pkg-config googletest libgtest-dev libgmock-dev
  libbenchmark-dev libomniorb4-dev omniidl libsqlite3-dev
  dpkg-dev lintian file systemd)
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

vt_install_deps() {
  local missing
  missing=$(vt_missing_packages)
  [ -z "$missing" ] && return 0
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
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  vt_install_deps
fi
