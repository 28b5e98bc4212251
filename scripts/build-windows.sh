#!/usr/bin/env bash
# Cross-builds the plug-in, the substitute host kernel, the command-line host,
# the tools and the test programs for 64-bit Windows with Debian's mingw-w64:
# scripts/build-windows.sh [DIR] [cmake options...] (DIR defaults to
# build-windows). Programs land in DIR/bin beside the DLLs they load, and
# run under wine through scripts/wine-run.sh; `ctest --test-dir DIR` runs the
# suite there. -DORVEL_LINUX_IMPORT=<a Linux build's orvel-import> adds the
# comparison of the two builds' dumps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
shift || true
# The decoders, cross-built once per machine (scripts/windows-deps.sh).
deps=$("$root/scripts/windows-deps.sh")
cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DORVEL_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
