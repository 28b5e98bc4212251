#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-in with the
# substitute host kernel and imports the bundled sample with the command-line
# host. Extra arguments go to orvel-import (e.g. --json -).
#
# build/ is shared with scripts/test.sh: it is configured with the options it
# already has (tests and benchmarks on, for a new folder), and only the
# command-line host and what it loads are built, so that either script may
# run first, and again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target orvel-import --parallel "$(nproc)"
exec "$root/build/bin/orvel-import" "$@" "$root/samples/robot-arm.gltf"
