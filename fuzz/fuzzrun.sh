#!/usr/bin/env bash
# One bounded libFuzzer run: fuzzrun.sh TARGET CORPUS SECONDS [EXTRA...]
# The seed corpus is copied to a fresh temporary directory, so that what
# the run finds never lands in the source tree; crash inputs are written
# there too and named on failure. Exits with the fuzzer's status.
set -u
target=$1 corpus=$2 seconds=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/vtfuzzrun.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/artifacts"
cp "$corpus"/* "$work/corpus/"
"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
rc=$?
if [ "$rc" != 0 ]; then
  for f in "$work"/artifacts/*; do
    [ -e "$f" ] || continue
    echo "== failing input $(basename "$f") (hex):"
    od -An -tx1 -v "$f" | head -40
  done
fi
exit "$rc"
