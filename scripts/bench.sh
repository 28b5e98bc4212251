#!/usr/bin/env bash
# The benchmark suite: generates the input files into a scratch folder, runs
# orvel-bench on each (tinygltf, the plug-in, the array floor and assimp, in
# forked children, medians of several repetitions) and prints the tables and
# the scaling series, then the drawing of the geometry file against its
# import (orvel-bench-render). See docs/benchmarks.md.
#
#   scripts/bench.sh [--smoke] [--build DIR] [--data DIR] [--reps N] [--tsv FILE]
#     --smoke      tiny files, one repetition: checks that everything runs and
#                  asserts nothing about time (for CI)
#     --build DIR  use this configured build tree (default: a Release tree at
#                  -O2 in build-bench/, configured and built here)
#     --data DIR   generate into DIR and keep it (default: a temporary folder,
#                  removed afterwards)
#     --reps N     repetitions per file (default 5, 1 with --smoke)
#     --tsv FILE   also write the medians tab-separated
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

smoke=0
build=""
data=""
reps=""
tsv=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --build) build=$2; shift ;;
    --data) data=$2; shift ;;
    --reps) reps=$2; shift ;;
    --tsv) tsv=(--tsv "$2"); shift ;;
    *) echo "usage: scripts/bench.sh [--smoke] [--build DIR] [--data DIR] [--reps N] [--tsv FILE]" >&2; exit 2 ;;
  esac
  shift
done

if [[ -z "$build" ]]; then
  build=$root/build-bench
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DORVEL_TESTS=OFF -DORVEL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target orvel-bench orvel-bench-gen orvel-bench-render orvel30 --parallel "$(nproc)" >/dev/null

if [[ -z "$data" ]]; then
  data=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench.XXXXXX")
  trap 'rm -rf "$data"' EXIT
fi

gen_args=()
bench_args=()
if [[ $smoke -eq 1 ]]; then
  gen_args=(--smoke)
  bench_args=(--reps "${reps:-1}" --no-targets)
else
  bench_args=(--reps "${reps:-5}")
fi

"$build/bin/orvel-bench-gen" "${gen_args[@]}" "$data" 2>/dev/null

# Real-world peer files where the Debian test models are installed.
extra=()
for model in 2CylinderEngine-glTF-Binary/2CylinderEngine.glb ClearCoat-glTF/ClearCoatTest.gltf; do
  [[ -f /usr/share/assimp/models/glTF2/$model ]] && extra+=("/usr/share/assimp/models/glTF2/$model")
done

echo "orvel-bench on $(nproc) cores, $(uname -r), build $build"
"$build/bin/orvel-bench" "${bench_args[@]}" "${tsv[@]}" --manifest "$data/suite.tsv" "${extra[@]}"

# Drawing the main geometry file (orvel-import --render at 512 x 512) against
# its import.
geometry=$(awk -F'\t' '$2 == "geometry" && $5 == 1 && $1 ~ /\.glb$/ { print $1; exit }' "$data/suite.tsv")
render_reps=${reps:-5}
[[ $smoke -eq 1 ]] && render_reps=${reps:-1}
echo
"$build/bin/orvel-bench-render" --reps "$render_reps" "$data/$geometry"
