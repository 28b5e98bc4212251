#!/usr/bin/env bash
# The export tables as x86_64-w64-mingw32-objdump -p shows them: orvel30.dll
# has ordinals 1 to 11, names only on 4, 5, 6, 7 and 11, each the entry point
# of its ordinal; KxKernel.dll and KxGeom.dll export what the host interface
# marks and nothing of the runtime linked into them (libgcc's unwinder,
# libstdc++, winpthread), which exporting everything would.
#   tests/windows/check-exports.sh BIN_FOLDER
set -euo pipefail
bin=$1
table=$(x86_64-w64-mingw32-objdump -p "$bin/orvel30.dll")
base=$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\)$/\1/p' <<<"$table")
ordinals=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/s/.*+base\[ *\([0-9]*\)\].*/\1/p' <<<"$table" | tr '\n' ' ')
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' <<<"$table" |
  while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
expected_names="4 _Z20OrvelFastCheckFormatR15KxInfoFastCheck
5 _Z13OrvelLoadFileR14KxInfoLoadFile
6 _Z20OrvelReadAllProductsR14KxInfoLoadFileR11KxModelFile
7 _Z21OrvelSetIoAndProgressRK17S_io_and_progress
11 OrvelLoadFunctions"
failed=0
if [[ "$ordinals" != "1 2 3 4 5 6 7 8 9 10 11 " ]]; then
  echo "ordinals: '$ordinals', expected 1 to 11"; failed=1
fi
if [[ "$names" != "$expected_names" ]]; then
  printf 'named exports:\n%s\nexpected:\n%s\n' "$names" "$expected_names"; failed=1
fi
checks=1
for kernel in KxKernel.dll KxGeom.dll; do
  checks=$((checks + 1))
  exported=$(x86_64-w64-mingw32-objdump -p "$bin/$kernel" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] \(.*\)$/\1/p')
  runtime=$(grep -E '^(_Unwind|__gcc|__gxx|__cxa|_ZNSt|_ZSt|_ZNKSt|pthread|__emutls)' <<<"$exported" || true)
  if [[ -z "$exported" || -n "$runtime" ]]; then
    echo "$kernel: $(wc -l <<<"$exported") names, runtime among them: $(head -5 <<<"$runtime" | tr '\n' ' ')"
    failed=$((failed + 1))
  fi
done
echo "check-exports: $((checks - failed)) passed, $failed failed"
[[ $failed -eq 0 ]]
