#!/usr/bin/env bash
# The README's two set-up commands, in its order and the other way round, on
# one fresh clone of this checkout's HEAD: scripts/main-job.sh, then
# scripts/test.sh --quick, then both again. Each must work whatever the other
# left in the shared build folder: the test run must build every target
# (the benchmarks included) and find and pass its tests; the main job must
# import the sample. The quick test run builds the whole normal tree, so the
# folder's configuration is really exercised, without the full suite.
#   scripts/readme-order.sh [CLONE_PARENT]   (default: a temporary folder, removed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
parent=${1:-}
if [[ -z "$parent" ]]; then
  parent=$(mktemp -d "${TMPDIR:-/tmp}/orvel-readme.XXXXXX")
  trap 'rm -rf "$parent"' EXIT
fi
clone="$parent/orvel30"
rm -rf "$clone"
git clone --quiet "$root" "$clone"
log="$parent/step.log"

step() {
  local name=$1 expected=$2
  shift 2
  echo "readme-order: $name"
  if ! "$clone/scripts/$name" "$@" >"$log" 2>&1; then
    tail -30 "$log"
    echo "readme-order: $name failed" >&2
    exit 1
  fi
  if ! grep -q -- "$expected" "$log"; then
    tail -30 "$log"
    echo "readme-order: $name did not print '$expected'" >&2
    exit 1
  fi
}

for round in 1 2; do
  step main-job.sh "read: result 0, status 0"
  step test.sh "100% tests passed" --quick
done
echo "readme-order: both orders work, twice, on one clone"
