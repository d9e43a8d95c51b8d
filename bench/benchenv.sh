# shellcheck shell=bash
# The common start of the bench scripts, sourced before anything else:
# strict mode, the repository root as working directory, BUILD from the
# script's first argument (default build/) and the installation helpers of
# scripts/vtinstall.sh.
#
#   vt_bench_setup NAME TARGET...  builds TARGET... with the benchmarks on
#                                  (VT_JOBS jobs, default nproc) and sets
#                                  BIN; makes the scratch directory
#                                  T (removed by vt_bench_cleanup, which it
#                                  sets as the EXIT trap) with a suite
#                                  installation in it, its registry and a
#                                  trace socket nobody listens on exported,
#                                  and tracing off in its vtnm.ini
#   vt_bench_cleanup               stops vtqsd and removes T
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
BUILD=${1:-build}
# shellcheck source=scripts/vtinstall.sh
. scripts/vtinstall.sh

T=

vt_bench_cleanup() {
  vt_stop_qsd
  if [ -n "$T" ]; then rm -rf "$T"; fi
}

vt_bench_setup() {
  local name=$1
  shift
  cmake -S . -B "$BUILD" -DVT_BENCH=ON >/dev/null
  cmake --build "$BUILD" --target "$@" -j"${VT_JOBS:-$(nproc)}" >/dev/null
  # shellcheck disable=SC2034  # BIN is for the sourcing script
  BIN=$PWD/$BUILD/bin
  T=$(mktemp -d "${TMPDIR:-/tmp}/vtroster-$name-XXXXXX")
  trap vt_bench_cleanup EXIT
  vt_layout_install "$T"
  export VTSUITE_REGISTRY=$T/registry.reg
  export VTSUITE_TRACE_SOCKET=$T/nobody-listens.sock
  printf '[TRACE]\noriginal=0\n' >"$T/install/doradove/etc/vtnm.ini"
}
