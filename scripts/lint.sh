#!/usr/bin/env bash
# Lint of the whole tree; exits non-zero on any finding:
#   clang-format  every C++ file is formatted as .clang-format says
#   clang-tidy    the checks of .clang-tidy over the product code: the
#                 sources of vtroster, vtqsd and of the libraries they link
#                 (not tests, benchmarks or fuzz targets), compiled as in
#                 BUILD/compile_commands.json
#   ShellCheck    every shell script (*.sh and files with a shell #! line)
# Environment: VT_BUILD_DIR (build; configured with compile commands and
# built as far as vtroster and vtqsd when needed), VT_JOBS (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${VT_BUILD_DIR:-build}
JOBS=${VT_JOBS:-$(nproc)}

VT_EXTRA_PACKAGES="clang-format clang-tidy shellcheck python3 ${VT_EXTRA_PACKAGES:-}"
export VT_EXTRA_PACKAGES
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
vt_install_deps </dev/null

failed=()

# Tracked files and new ones not yet added, without the ignored ones.
tree_files() {
  git ls-files -z --cached --others --exclude-standard -- "$@" |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done
}

LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT

echo "== clang-format"
tree_files '*.cpp' '*.h' | xargs -0 -r -n 16 -P "$JOBS" \
  clang-format --dry-run --Werror >"$LOG" 2>&1 || true
if [ -s "$LOG" ]; then
  head -n 200 "$LOG"
  echo "clang-format: $(grep -c ': error: ' "$LOG") places differ (clang-format -i fixes them)"
  failed+=(clang-format)
fi

echo "== shellcheck"
scripts=()
while IFS= read -r -d '' f; do
  case $f in
    *.sh) scripts+=("$f") ;;
    *) if head -n 1 "$f" 2>/dev/null | grep -qE '^#!.*[/ ](ba|da)?sh( |$)'; then
         scripts+=("$f")
       fi ;;
  esac
done < <(tree_files)
if ! shellcheck -x "${scripts[@]}"; then
  failed+=(shellcheck)
fi

echo "== clang-tidy ($BUILD/)"
cmake -S . -B "$BUILD" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The generated ORB stubs must exist before their users can be read.
cmake --build "$BUILD" -j"$JOBS" --target vtroster vtqsd >/dev/null
mapfile -t product < <(python3 - "$BUILD" <<'PY'
import json, os, re, sys
build = os.path.abspath(sys.argv[1])
root = os.getcwd()
# The product libraries are those on the link lines of the two programs.
targets = {"vtroster", "vtqsd"}
for dirpath, dirs, files in os.walk(build):
    if os.path.basename(dirpath) in ("vtroster.dir", "vtqsd.dir") and "link.txt" in files:
        with open(os.path.join(dirpath, "link.txt")) as f:
            for word in f.read().split():
                m = re.search(r"(?:^|/)lib([^/]+)\.a$", word)
                if m:
                    targets.add(m.group(1))
seen = set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    out = entry.get("output")
    if not out:
        m = re.search(r" -o (\S+)", entry.get("command", ""))
        out = m.group(1) if m else ""
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if (m and m.group(1) in targets and path.startswith(root + os.sep)
            and not path.startswith(build + os.sep) and path not in seen):
        seen.add(path)
        print(path)
PY
)
[ "${#product[@]}" -gt 0 ] || { echo "no product sources in $BUILD/compile_commands.json" >&2; exit 1; }
# Headers of the modules (ROOT/module/name.h) are checked where the product
# includes them; generated stubs below the build directory are not.
rc=0
run-clang-tidy -quiet -p "$BUILD" -j "$JOBS" \
  -header-filter="^$ROOT/[a-z]+/[^/]*\.h$" "${product[@]}" >"$LOG" 2>&1 || rc=$?
sed -i 's/\x1b\[[0-9;]*m//g' "$LOG"
grep -v -E '^(Running clang-tidy|[0-9]+ warnings?( and [0-9]+ errors?)? generated\.|Suppressed [0-9]+ warnings|Use -header-filter|Use -system-headers|clang-tidy(-[0-9]+)? .* -quiet)' "$LOG" || true
if [ "$rc" != 0 ] || grep -q -E ': (warning|error): ' "$LOG"; then
  failed+=(clang-tidy)
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "lint: findings of ${failed[*]}" >&2
  exit 1
fi
echo "lint: clean"
