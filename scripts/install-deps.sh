#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and
# benchmarking need. Idempotent and non-interactive; run as root (or with sudo
# available). Does nothing when everything is installed already.
#
#   scripts/install-deps.sh           what the build and the main job need
#   scripts/install-deps.sh --tests   also what only the test suite needs:
#                                     chromium, which loads the batch report
#                                     page in the browser test
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev python3 binutils pkgconf git
  libtinygltf-dev libstb-dev nlohmann-json3-dev rapidjson-dev
  libdraco-dev libmeshoptimizer-dev libwebp-dev libavif-dev
  libgtest-dev googletest
  assimp-testmodels libassimp-dev libocct-data-exchange-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev nasm dpkg-dev wine wine64
)
case "${1:-}" in
  "") ;;
  --tests) packages+=(chromium) ;;
  *) echo "usage: scripts/install-deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "installing: ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
