#!/usr/bin/env bash
# Cross-builds the decoders of the Windows build from Debian's own source
# packages, with the mingw-w64 toolchain, as static libraries into a prefix
# the Windows build finds: the geometry decoders draco 1.5.5 and
# meshoptimizer 0.18, and the image decoders libwebp 1.2.4 and libavif 1.4.2
# over libaom 3.6.0 (AV1: its decoder for the plug-in, its encoder for the
# tests' AVIF images).
#
#   scripts/windows-deps.sh [PREFIX]
#
# PREFIX defaults to $ORVEL_WINDOWS_DEPS or /var/cache/orvel30/windows-deps
# (build-windows-deps in the checkout when /var/cache is not writable). Each
# group of libraries is built once per prefix and then kept (a stamp file
# names its versions), so the build is paid once per machine; a lock beside
# the prefix lets one run build while others wait. The prefix is the one
# line it prints on standard output; everything else goes to standard error.
#
# The sources come through a private apt configuration with deb-src entries
# for the Debian archive and suite this machine uses; the machine's own apt
# configuration is left as it is. libavif comes from unstable: the archive
# serves no upstream tarball of the stable suite's libavif 0.11.1.
set -euo pipefail
exec 3>&1 1>&2
root=$(cd "$(dirname "$0")/.." && pwd)
default=/var/cache/orvel30/windows-deps
mkdir -p "$(dirname "$default")" 2>/dev/null && [[ -w "$(dirname "$default")" ]] || default=$root/build-windows-deps
prefix=${1:-${ORVEL_WINDOWS_DEPS:-$default}}
geometry_stamp=$prefix/.draco-1.5.5-meshoptimizer-0.18
images_stamp=$prefix/.libwebp-1.2.4-aom-3.6.0-libavif-1.4.2
built() { [[ -f "$geometry_stamp" && -f "$images_stamp" ]]; }
if built; then
  echo "$prefix" >&3
  exit 0
fi
mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
if built; then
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
packages=()
[[ -f "$geometry_stamp" ]] || packages+=(draco=1.5.5+dfsg-2 meshoptimizer=0.18+dfsg-2)
[[ -f "$images_stamp" ]] || packages+=(libwebp=1.2.4-0.2+deb12u1 aom=3.6.0-1+deb12u2 libavif=1.4.2-1)
for source_suite in "$suite" sid; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $source_suite main"
done > "$work/apt/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Sandbox::User=$(id -un)"
)
apt-get "${apt_options[@]}" -qq update
(cd "$work/sources" && apt-get "${apt_options[@]}" -qq source "${packages[@]}" >/dev/null)

jobs=$(nproc)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# Configures, builds and installs the source tree NAME-VERSION (the folder
# apt-get source unpacks to, with Debian's patches applied):
# cmake_build NAME-VERSION OPTIONS...
cmake_build() {
  local name=$1 tree
  shift
  tree=$(echo "$work/sources/$name"*/)
  cmake -S "$tree" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$work/build-$name" --parallel "$jobs"
  cmake --install "$work/build-$name" >/dev/null
}
# No tests, tools, examples or JavaScript glue; static libraries, so the
# plug-in DLL carries the decoders and needs no DLL beside it.
if [[ ! -f "$geometry_stamp" ]]; then
  cmake_build draco-1.5.5 -DDRACO_TESTS=OFF -DDRACO_JS_GLUE=OFF -DDRACO_TRANSCODER_SUPPORTED=OFF
  cmake_build meshoptimizer-0.18 -DMESHOPT_BUILD_SHARED_LIBS=OFF
  touch "$geometry_stamp"
fi
if [[ ! -f "$images_stamp" ]]; then
  cmake_build libwebp-1.2.4 -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  # libaom's x86 code is assembled with nasm; the CPU is detected at run time.
  cmake_build aom-3.6.0 -DENABLE_DOCS=0 -DENABLE_EXAMPLES=0 -DENABLE_TESTS=0 -DENABLE_TESTDATA=0 \
    -DENABLE_TOOLS=0 -DCONFIG_LIBYUV=0 -DCONFIG_WEBM_IO=0
  # libavif over that libaom only, without the optional colour and file
  # format libraries; found through its own paths, as the toolchain file
  # searches only the mingw-w64 root.
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig cmake_build libavif-1.4.2 -DAVIF_CODEC_AOM=SYSTEM \
    -DAOM_INCLUDE_DIR="$prefix/include" -DAOM_LIBRARY="$prefix/lib/libaom.a" -DAVIF_LIBYUV=OFF \
    -DAVIF_LIBSHARPYUV=OFF -DAVIF_LIBXML2=OFF -DAVIF_ZLIBPNG=OFF -DAVIF_JPEG=OFF -DAVIF_BUILD_APPS=OFF
  touch "$images_stamp"
fi
rm -rf "$work"
echo "$prefix" >&3
