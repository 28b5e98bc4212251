#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-in with the
# substitute host kernel and imports the bundled sample with the command-line
# host. Extra arguments go to orvel-import (e.g. --json -).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DORVEL_TESTS=OFF -DORVEL_BENCH=OFF
exec "$root/build/bin/orvel-import" "$@" "$root/samples/robot-arm.gltf"
