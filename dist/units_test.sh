#!/usr/bin/env bash
# systemd-analyze verify accepts the units without a word. It also wants
# the program of ExecStart to exist, so the service is checked with the
# path of the vtroster at hand in place of the installed one.
# Usage: units_test.sh SYSTEMD-ANALYZE VTROSTER SERVICE TIMER
set -euo pipefail
analyze=$1 vtroster=$2 service=$3 timer=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

grep -q '^ExecStart=/[^ ]*/vtroster -f ' "$service" ||
  { echo "$service: no ExecStart of vtroster -f by full path" >&2; exit 1; }
sed "s#^ExecStart=/[^ ]*/vtroster #ExecStart=$vtroster #" "$service" \
  >"$dir/vtroster-export.service"
cp "$timer" "$dir/vtroster-export.timer"

# Unknown keys and bad values are only warnings with exit status 0.
if ! out=$("$analyze" verify --man=no "$dir/vtroster-export.service" \
  "$dir/vtroster-export.timer" 2>&1) || [ -n "$out" ]; then
  echo "systemd-analyze verify:" >&2
  echo "$out" >&2
  exit 1
fi

# What the units promise the operator.
want() {
  grep -qx "$2" "$1" || { echo "$(basename "$1"): missing '$2'" >&2; exit 1; }
}
want "$dir/vtroster-export.service" 'Type=oneshot'
want "$dir/vtroster-export.service" 'DynamicUser=yes'
want "$dir/vtroster-export.service" 'ProtectSystem=strict'
want "$dir/vtroster-export.timer" 'OnCalendar=daily'
want "$dir/vtroster-export.timer" 'Persistent=true'
want "$dir/vtroster-export.timer" 'WantedBy=timers.target'
# Started by the timer only: the service cannot be enabled on its own.
if grep -q '^\[Install\]' "$dir/vtroster-export.service"; then
  echo "vtroster-export.service: has an [Install] section" >&2
  exit 1
fi
echo "units verified"
