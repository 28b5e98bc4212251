#!/usr/bin/env bash
# The import table of orvel30.dll as x86_64-w64-mingw32-objdump -p shows it:
# the kernel modules beside it and the system's own DLLs (those wine ships
# as its Windows system folder), nothing else, as docs/embedding.md says:
# the decoders, libgcc, libstdc++ and winpthread are linked in.
#   tests/windows/check-imports.sh BIN_FOLDER
set -euo pipefail
bin=$1
system=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[[ -d "$system" ]] || { echo "check-imports: no wine system folder at $system"; exit 1; }
dlls=$(x86_64-w64-mingw32-objdump -p "$bin/orvel30.dll" | sed -n 's/^\s*DLL Name: //p')
[[ -n "$dlls" ]] || { echo "check-imports: orvel30.dll shows no import table"; exit 1; }
failed=0
for dll in $dlls; do
  case $dll in KxKernel.dll | KxGeom.dll) continue ;; esac
  if [[ ! -e "$system/${dll,,}" ]]; then
    echo "orvel30.dll imports $dll, which is neither a kernel module nor a system DLL"
    failed=$((failed + 1))
  fi
done
echo "check-imports: $(wc -w <<<"$dlls") imports, $failed of them neither the kernel's nor the system's"
[[ $failed -eq 0 ]]
