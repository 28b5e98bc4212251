#!/usr/bin/env bash
# The installed kit as a host developer uses it: installs a build tree into a
# temporary prefix, builds the example host of docs/embedding.md (its C++ and
# CMake blocks, taken from the page) with find_package(orvel30 VERSION) and
# with pkg-config, runs both on the installed sample, and imports the sample
# with the installed orvel-import, which must load the installed plug-in.
# Then what the installed pages and headers promise: one version everywhere
# (header, CMake package, pkg-config, orvel-import, sonames), headers that
# name only installed headers, pages whose links resolve, every runtime
# library the modules need listed, every conversion of the plug-in's message
# formats and every result code explained.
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

fail() { echo "kit-check: $*" >&2; exit 1; }

# A name that is not UTF-8 is refused, never read as another file.
cp "$samples/robot-arm.glb" "$work/caf"$'\xe9'".glb"
cp "$samples/robot-arm.glb" "$work/café.glb"
if "$work/example/build/embed" "$prefix/lib/liborvel30.so" "$work/caf"$'\xe9'".glb" >"$work/embed.out" 2>&1; then
  fail "the example host read a file whose name is not UTF-8: $(cat "$work/embed.out")"
fi
grep -qF "not a UTF-8 name" "$work/embed.out" || fail "the example host did not say why: $(cat "$work/embed.out")"

# One version: the header's macros, the CMake package (which refuses a
# newer major), pkg-config, orvel-import and the shared libraries' sonames.
header="$prefix/include/orvel30/OrvelPlugin.h"
part() { sed -n "s/^#define ORVEL30_VERSION_$1 \([0-9]*\)$/\1/p" "$header"; }
version="$(part MAJOR).$(part MINOR).$(part PATCH)"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version macros in OrvelPlugin.h"
[[ "$(pkg-config --modversion orvel30)" == "$version" ]] || fail "pkg-config says $(pkg-config --modversion orvel30), the header $version"
expect "orvel-import $version" "$prefix/bin/orvel-import" --version
mkdir -p "$work/newer"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(newer NONE)\nfind_package(orvel30 %s REQUIRED)\n' "$(( $(part MAJOR) + 1 )).0" \
  >"$work/newer/CMakeLists.txt"
if cmake -S "$work/newer" -B "$work/newer/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(orvel30 $(( $(part MAJOR) + 1 )).0) accepted version $version"
fi
for library in liborvel30.so libKxKernel.so libKxGeom.so; do
  soname=$(readelf -d "$prefix/lib/$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ "$soname" == "$library.$(part MAJOR)" ]] || fail "$library has the soname '$soname', not $library.$(part MAJOR)"
done

# Installed headers include and cite installed headers only.
include="$prefix/include/orvel30"
while IFS= read -r header_file; do
  for named in $(grep -oE '[A-Za-z0-9_/]+\.h\b' "$header_file" | sort -u); do
    [[ -e "$include/$named" || -n "$(find "$include" -name "$(basename "$named")" -print -quit)" ]] ||
      fail "${header_file#"$include/"} names $named, which is not installed"
  done
done < <(find "$include" -name '*.h')

# The installed pages' links lead to installed pages.
docs="$prefix/share/doc/orvel30"
for page in "$docs"/*.md; do
  for target in $(grep -oE '\]\([^)#:]+(#[^)]*)?\)' "$page" | sed -E 's/^\]\(([^)#]*).*/\1/' | sort -u); do
    [[ -e "$docs/$target" ]] || fail "$(basename "$page") links $target, which is not installed"
  done
done

# Every library the installed modules need is listed on the embedding page.
for module in liborvel30.so libKxKernel.so libKxGeom.so; do
  for needed in $(readelf -d "$prefix/lib/$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    grep -qF "\`$needed\`" "$docs/embedding.md" || fail "$module needs $needed, which embedding.md does not list"
  done
done

# Every conversion in the plug-in's wide message formats is explained in the
# installed callback header, and every result code has a meaning.
conversions=$(cd "$root" && perl -0777 -ne '
  while (/\bu"((?:\\.|[^"\\])*)"((?:\s*"(?:\\.|[^"\\])*")*)/g) {
    my $text = $1 . $2;
    while ($text =~ /%[-+ #0]*[0-9*]*(?:\.[0-9*]+)?(hh|h|ll|l|z|j|t|L)?([a-zA-Z%])/g) { print "%$1$2\n"; }
  }' boundary/*.cpp product/*.cpp geometry/*.cpp materials/*.cpp support/*.cpp | sort -u)
for conversion in $conversions; do
  grep -qE "^//   .*$conversion\b" "$include/support/IoAndProgress.h" ||
    fail "the plug-in formats messages with $conversion, which support/IoAndProgress.h does not explain"
done
codes=$(sed -n 's/^ *\(kResult[A-Za-z]*\) = -\{0,1\}[0-9]*,.*/\1/p' "$header")
[[ -n "$codes" ]] || fail "OrvelPlugin.h names no result codes"
{
  echo '#include <OrvelPlugin.h>'
  echo '#include <cstdio>'
  echo '#include <cstring>'
  echo 'int main() { int unexplained = 0;'
  for code in $codes; do
    echo "  if (std::strcmp(OrvelResultMeaning($code), OrvelResultMeaning(1)) == 0) { std::printf(\"$code\\n\"); ++unexplained; }"
  done
  echo '  return unexplained; }'
} >"$work/codes.cpp"
c++ -std=c++20 "$work/codes.cpp" $(pkg-config --cflags orvel30) -o "$work/codes"
"$work/codes" >"$work/codes.out" || fail "result codes without a meaning: $(cat "$work/codes.out")"

echo "kit-check: the installed kit builds and runs the example host both ways, orvel-import reads the sample, and the headers, pages, version, libraries, formats and codes are complete"
