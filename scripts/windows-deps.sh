#!/usr/bin/env bash
# Cross-builds the geometry decoders of the Windows build, draco 1.5.5 and
# meshoptimizer 0.18, from Debian's own source packages, with the mingw-w64
# toolchain, into a prefix the Windows build finds:
#
#   scripts/windows-deps.sh [PREFIX]
#
# PREFIX defaults to $ORVEL_WINDOWS_DEPS or /var/cache/orvel30/windows-deps
# (build-windows-deps in the checkout when /var/cache is not writable). A
# prefix that holds both builds is kept: the script then does nothing, so the
# build is paid once per machine. The prefix is the one line it prints on
# standard output; everything else goes to standard error.
#
# The sources come through a private apt configuration with a deb-src entry
# for the Debian archive and suite this machine uses; the machine's own apt
# configuration is left as it is.
set -euo pipefail
exec 3>&1 1>&2
root=$(cd "$(dirname "$0")/.." && pwd)
default=/var/cache/orvel30/windows-deps
mkdir -p "$(dirname "$default")" 2>/dev/null && [[ -w "$(dirname "$default")" ]] || default=$root/build-windows-deps
prefix=${1:-${ORVEL_WINDOWS_DEPS:-$default}}
stamp=$prefix/.draco-1.5.5-meshoptimizer-0.18
if [[ -f "$stamp" ]]; then
  echo "$prefix" >&3
  exit 0
fi

work=$prefix.work
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/sources"

# The archive and suite of the machine's first Debian source (deb822 or
# one-line form).
uri=http://deb.debian.org/debian
suite=bookworm
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  suite=$(awk '/^Suites:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
elif [[ -f /etc/apt/sources.list ]]; then
  read -r _ uri suite _ < <(grep -E '^deb ' /etc/apt/sources.list | head -n 1)
fi
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$work/apt/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Sandbox::User=$(id -un)"
)
apt-get "${apt_options[@]}" -qq update
(cd "$work/sources" && apt-get "${apt_options[@]}" -qq source draco=1.5.5+dfsg-2 meshoptimizer=0.18+dfsg-2 >/dev/null)

jobs=$(nproc)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# No tests or JavaScript glue; static libraries, so the
# plug-in DLL carries the decoders and needs no DLL beside it.
cmake -S "$work/sources"/draco-1.5.5* -B "$work/build-draco" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DDRACO_TESTS=OFF -DDRACO_JS_GLUE=OFF -DDRACO_TRANSCODER_SUPPORTED=OFF >/dev/null
cmake --build "$work/build-draco" --parallel "$jobs"
cmake --install "$work/build-draco" >/dev/null
cmake -S "$work/sources"/meshoptimizer-0.18* -B "$work/build-meshoptimizer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DMESHOPT_BUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$work/build-meshoptimizer" --parallel "$jobs"
cmake --install "$work/build-meshoptimizer" >/dev/null
rm -rf "$work"
touch "$stamp"
echo "$prefix" >&3
