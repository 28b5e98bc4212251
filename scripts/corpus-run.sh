#!/usr/bin/env bash
# Imports every .gltf and .glb of the corpora with the command-line host and
# prints one line per file that did not end normally, then the summary:
#   scripts/corpus-run.sh [BUILD_DIR]   (default: build-sanitize, else build)
# Corpora: the validator's (../shared/corpus/gltf-validator/base, when present)
# and Debian's assimp test models. Exit status 1 when any import crashed,
# hung, or ended with a sanitizer report. The gtest CorpusRun in
# tests/hostile adds the live-object, leak and valid-file checks.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}
if [[ -z "$build" ]]; then
  build="$root/build-sanitize"
  [[ -x "$build/bin/orvel-import" ]] || build="$root/build"
fi
import="$build/bin/orvel-import"
[[ -x "$import" ]] || { echo "corpus-run: no $import (build first)" >&2; exit 2; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

folders=(/usr/share/assimp/models/glTF2 /usr/share/assimp/models/glTF)
[[ -d "$root/../shared/corpus/gltf-validator/base" ]] && folders+=("$root/../shared/corpus/gltf-validator/base")
files=0 imported=0 refused=0 crashes=0
log=$(mktemp)
while IFS= read -r -d '' file; do
  files=$((files + 1))
  timeout 120 "$import" --json /dev/null "$file" >/dev/null 2>"$log"
  code=$?
  if grep -q 'Sanitizer' "$log"; then code=99; fi
  case $code in
    0) imported=$((imported + 1)) ;;
    1) refused=$((refused + 1)) ;;
    *) crashes=$((crashes + 1)); echo "corpus-run: $file: exit $code"; head -5 "$log" ;;
  esac
done < <(find "${folders[@]}" -type f \( -name '*.gltf' -o -name '*.glb' \) -print0 2>/dev/null | sort -z)
rm -f "$log"
echo "corpus-run: $files files, $imported imported, $refused refused, $crashes crashes"
[[ $crashes -eq 0 ]]
