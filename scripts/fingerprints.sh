#!/usr/bin/env bash
# Output fingerprints: imports every file of the given folders and files with
# the command-line host and writes one line per file with the SHA-256 of the
# full JSON dump (`--json - --arrays`), of the messages, of every picture
# written by `--pictures`, and the exit code. Recording once and checking
# after a change proves that the change left the output byte for byte alone.
#
#   scripts/fingerprints.sh --record FILE [--build DIR] [INPUT...]
#   scripts/fingerprints.sh --check FILE [--build DIR] [INPUT...]
#
# INPUT: files or folders (searched for .gltf and .glb). Default: the bundled
# sample, ../shared/corpus (when present) and assimp-testmodels (when
# installed). --check prints each file whose line differs and exits 1 when
# any does. Paths are recorded as given, so record and check with the same
# inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=""
list=""
build="$root/build"
inputs=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --record|--check) mode=$1; list=$2; shift ;;
    --build) build=$2; shift ;;
    *) inputs+=("$1") ;;
  esac
  shift
done
[[ -n "$mode" ]] || { echo "usage: scripts/fingerprints.sh --record|--check FILE [--build DIR] [INPUT...]" >&2; exit 2; }
import="$build/bin/orvel-import"
[[ -x "$import" ]] || { echo "fingerprints: no $import (build first)" >&2; exit 2; }

if [[ ${#inputs[@]} -eq 0 ]]; then
  inputs=("$root/samples")
  [[ -d "$root/../shared/corpus" ]] && inputs+=("$(cd "$root/../shared/corpus" && pwd)")
  [[ -d /usr/share/assimp/models ]] && inputs+=(/usr/share/assimp/models)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvel-fingerprints.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fingerprint() {
  local file=$1 code=0
  rm -rf "$scratch/pictures" && mkdir "$scratch/pictures"
  timeout 600 "$import" --json - --arrays --pictures "$scratch/pictures" "$file" \
    >"$scratch/json" 2>"$scratch/messages" || code=$?
  local json messages pictures
  json=$(sha256sum <"$scratch/json" | cut -c1-64)
  messages=$(sha256sum <"$scratch/messages" | cut -c1-64)
  pictures=$(cd "$scratch/pictures" && find . -type f -print0 | sort -z | xargs -0r sha256sum | sha256sum | cut -c1-64)
  printf '%s\tjson %s\tmessages %s\tpictures %s\texit %d\n' "$file" "$json" "$messages" "$pictures" "$code"
}

current="$scratch/current"
: >"$current"
for input in "${inputs[@]}"; do
  if [[ -d "$input" ]]; then
    while IFS= read -r -d '' file; do fingerprint "$file" >>"$current"; done \
      < <(find "$input" -type f \( -iname '*.gltf' -o -iname '*.glb' \) -print0 | sort -z)
  else
    fingerprint "$input" >>"$current"
  fi
done

if [[ $mode == --record ]]; then
  cp "$current" "$list"
  echo "fingerprints: $(wc -l <"$current") files recorded in $list"
  exit 0
fi
if diff <(sort "$list") <(sort "$current") >"$scratch/diff"; then
  echo "fingerprints: $(wc -l <"$current") files, all identical"
  exit 0
fi
echo "fingerprints: differences (< recorded, > now):"
cat "$scratch/diff"
exit 1
