#!/usr/bin/env bash
# The installed kit as a host developer uses it: installs a build tree into a
# temporary prefix, builds the example host of docs/embedding.md (its C++ and
# CMake blocks, taken from the page) with find_package(orvel30) and with
# pkg-config, runs both on the installed sample, and imports the sample with
# the installed orvel-import, which must load the installed plug-in.
#   scripts/kit-check.sh [BUILD_DIR]   (default: build-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The first ```cpp and ```cmake blocks of the page.
block() { awk -v fence="\`\`\`$1" '$0 == fence { on = 1; next } on && /^```/ { exit } on { print }' "$root/docs/embedding.md"; }
mkdir -p "$work/example"
block cpp >"$work/example/embed.cpp"
block cmake >"$work/example/CMakeLists.txt"
[[ -s "$work/example/embed.cpp" && -s "$work/example/CMakeLists.txt" ]] || { echo "kit-check: no example in docs/embedding.md" >&2; exit 1; }

expect() {  # expect TEXT COMMAND...: runs the command, fails unless it prints TEXT
  local text=$1 output
  shift
  if ! output=$("$@" 2>&1) || ! grep -qF -- "$text" <<<"$output"; then
    echo "$output" | tail -20
    echo "kit-check: '$*' did not print '$text'" >&2
    exit 1
  fi
}

samples="$prefix/share/orvel30/samples"
cmake -S "$work/example" -B "$work/example/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example/build" >/dev/null
expect "format check status 0, read result 0" "$work/example/build/embed" "$prefix/lib/liborvel30.so" "$samples/robot-arm.gltf"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
c++ -std=c++20 "$work/example/embed.cpp" $(pkg-config --cflags --libs orvel30) -o "$work/example/embed-pc"
expect "format check status 0, read result 0" "$work/example/embed-pc" "$(pkg-config --variable=plugin orvel30)" \
  "$(pkg-config --variable=samples orvel30)/robot-arm.glb"

expect "orvel-import: plug-in $prefix/lib/liborvel30.so" "$prefix/bin/orvel-import" --verbose "$samples/robot-arm.glb"
expect "read: result 0, status 0" "$prefix/bin/orvel-import" "$samples/robot-arm.gltf"
echo "kit-check: the installed kit builds and runs the example host both ways, and orvel-import reads the sample"
