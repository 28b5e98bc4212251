#!/usr/bin/env bash
# The Windows build's orvel-import.exe, under wine, against the Linux build's
# orvel-import: `--json - --arrays` and the drawing of `--render PNG --size
# 160x120` (the default view) must give the same bytes and the same exit
# code for the bundled samples, every glTF file of ../shared/corpus and
# Debian's assimp test models (each part skipped when absent).
#
#   tests/windows/compare-dumps.sh LINUX_IMPORT WINDOWS_BUILD_DIR
#
# Prints one line per difference and a closing "N passed, N failed" line;
# exits 77 (skipped) when the Linux program is missing, 1 on a difference.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$1
windows=$(cd "$2" && pwd)
[[ -x "$linux" ]] || { echo "no Linux orvel-import at $linux: skipped"; exit 77; }
wine_run="$root/scripts/wine-run.sh $windows/wine-prefix"

# Differences that must exist, with the reason: none so far.
known=()

files=()
for sample in "$root"/samples/*.gltf "$root"/samples/*.glb; do files+=("$sample"); done
for folder in "$root/../shared/corpus" /usr/share/assimp/models; do
  [[ -d "$folder" ]] || { echo "no $folder: its files are not compared"; continue; }
  while IFS= read -r -d '' file; do files+=("$file"); done \
    < <(find "$folder" -type f \( -name '*.gltf' -o -name '*.glb' \) -print0 | sort -z)
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One worker per file, a few at a time: wine starts a program in a tenth of
# a second once its server runs.
compare() {
  local index=$1 file=$2
  local code_l=0 code_w=0
  "$linux" --json - --arrays --render "$work/$index.l.png" --size 160x120 "$file" >"$work/$index.l" 2>/dev/null ||
    code_l=$?
  $wine_run "$windows/bin/orvel-import.exe" --json - --arrays --render "$work/$index.w.png" --size 160x120 "$file" \
    >"$work/$index.w" 2>/dev/null || code_w=$?
  if [[ $code_l -ne $code_w ]]; then
    echo "DIFF exit $code_l (Linux) vs $code_w (Windows): $file"
  elif ! cmp -s "$work/$index.l" "$work/$index.w"; then
    echo "DIFF output ($(cmp "$work/$index.l" "$work/$index.w" 2>&1 | head -1)): $file"
  elif [[ -f "$work/$index.l.png" || -f "$work/$index.w.png" ]] && ! cmp -s "$work/$index.l.png" "$work/$index.w.png"; then
    echo "DIFF drawing ($(cmp "$work/$index.l.png" "$work/$index.w.png" 2>&1 | head -1)): $file"
  fi
  rm -f "$work/$index.l" "$work/$index.w" "$work/$index.l.png" "$work/$index.w.png"
}
export -f compare
export linux windows wine_run work
# Start the wine server and prefix before the workers race for them.
$wine_run "$windows/bin/orvel-import.exe" --help >/dev/null
for index in "${!files[@]}"; do printf '%s\0%s\0' "$index" "${files[$index]}"; done |
  xargs -0 -n 2 -P "${ORVEL_COMPARE_JOBS:-4}" bash -c 'compare "$@"' _ >"$work/diffs.txt"

failed=0
while IFS= read -r line; do
  expected=0
  for entry in "${known[@]+"${known[@]}"}"; do [[ "$line" == *"$entry"* ]] && expected=1; done
  if [[ $expected -eq 1 ]]; then echo "expected: $line"; else echo "$line"; failed=$((failed + 1)); fi
done <"$work/diffs.txt"
echo "compare-dumps: $((${#files[@]} - failed)) passed, $failed failed"
[[ $failed -eq 0 ]]
