#!/usr/bin/env bash
# Go-live from a pre-load, on the release pair that release_pair makes from a fixed seed
# (about 2 GiB a folder): B is announced beside A at a capped rate and pre-loaded into a
# folder that holds A; then the update to B there (from the pre-load) is timed against the
# same update downloading from a local patch server and against the update A -> C, every
# byte of which lies in A's files. It also prints how close the pre-load kept to its cap
# over its busiest 10 s.
usage() {
  cat >&2 <<'USAGE'
usage: bench/preload.sh   (after scripts/build; no arguments)
  WORK=folder  where the data goes (default: the temporary folder; needs about 20 GiB free)
  SEED=n       another release pair
  RATE=n       the announced pre-load rate in bytes per second (default 8 MiB/s)
  KEEP=1       keeps the data
USAGE
  exit 2
}
[ $# -eq 0 ] || usage
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$(realpath "${BUILD_DIR:-build}/bin")
SEED=${SEED:-1}
RATE=${RATE:-8388608}
source bench/work_folder.sh
work_folder norva-preload 20
cleanup() { [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

echo "== data (seed $SEED) in $WORK"
[ -d "$WORK/A" ] && [ -d "$WORK/B" ] && [ -d "$WORK/C" ] ||
  "$BIN/release_pair" "$WORK" --seed "$SEED" --sets ABC
rm -rf "$WORK/store" "$WORK/store-c"
"$BIN/norva-release" keygen "$WORK/key" >/dev/null
publish() {
  local store=$1 set=$2 version=$3
  shift 3
  "$BIN/norva-release" publish --key "$WORK/key" --src "$WORK/$set" --store "$WORK/$store" \
    --version "$version" --build-id "bench-$set" "$@" 2>/dev/null
}
echo "== publishing A, announcing B at $RATE B/s; A and C in a store of their own"
publish store A 20270101-000000
publish store B 20270201-000000 --upcoming --live-at 2027-02-01T12:00:00Z --rate "$RATE"
publish store-c A 20270101-000000
publish store-c C 20270301-000000
"$BIN/norva-release" diff --store "$WORK/store" current upcoming

echo "== go-live ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
"$BIN/preload_bench" --store "$WORK/store" --local-store "$WORK/store-c" --work "$WORK"
