#!/usr/bin/env bash
# Fails when a module includes a header of a module on a higher floor
# (one further down the table), or when a source file lies in no module. The modules and their order are those of
# the table in README.md's layout section (one row a floor, lowest first;
# folders named in the same row share it), so the check and the documented
# layers cannot drift apart.
# Usage: layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Folders ("name/" in backticks) of the layout section's first table, with
# their row.
mapfile -t floors < <(awk '
  /^#+ / { inlayout = ($0 == "## Layout"); intable = 0; done = 0 }
  inlayout && !done && /^\|/ { intable = 1 }
  inlayout && intable && !/^\|/ { intable = 0; done = 1 }
  inlayout && intable && /^\| `/ {
    row++
    split($0, cell, "|")
    n = split(cell[2], part, "`")
    for (i = 2; i <= n; i += 2)
      if (part[i] ~ /\/$/) print row, substr(part[i], 1, length(part[i]) - 1)
  }' README.md)
if [ "${#floors[@]}" -eq 0 ]; then
  echo "layers: no module table in README.md's layout section" >&2
  exit 2
fi

declare -A floor
for entry in "${floors[@]}"; do
  floor[${entry#* }]=${entry%% *}
done

# The module a path belongs to: the longest listed folder it starts with.
module_of() {
  local path=$1 best="" m
  for m in "${!floor[@]}"; do
    if [[ $path == "$m"/* && ${#m} -gt ${#best} ]]; then best=$m; fi
  done
  printf '%s' "$best"
}

bad=0
while IFS= read -r file; do
  from=$(module_of "$file")
  if [ -z "$from" ]; then
    echo "layers: $file is in no folder of README.md's layout table"
    bad=1
    continue
  fi
  while IFS= read -r header; do
    to=$(module_of "$header")
    [ -n "$to" ] || continue
    if [ "${floor[$to]}" -gt "${floor[$from]}" ]; then
      echo "layers: $file includes $header ($to/ comes after $from/ in the table)"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -- '*.h' '*.cpp' '*.cc' 2>/dev/null ||
         find . -name '*.h' -o -name '*.cpp' -o -name '*.cc' | sed 's|^\./||')

if [ "$bad" -ne 0 ]; then
  echo "layers: a module includes only headers of its own row of README.md's layout table or of the rows before it" >&2
fi
exit "$bad"
