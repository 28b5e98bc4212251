#!/usr/bin/env bash
# Runs a Windows program under wine64, headless and quiet, in a private wine
# prefix: scripts/wine-run.sh PREFIX PROGRAM [ARGUMENTS...]. The prefix is
# made once (wineboot -i) with wine's null display driver, so that windows
# can be created and messages posted without a display; later runs reuse it.
# The CMake toolchain uses this as the emulator of the Windows build.
set -euo pipefail
prefix=$(realpath -m "$1")  # wine wants an absolute prefix
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [[ ! -f "$prefix/.orvel-ready" ]]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [[ ! -f "$prefix/.orvel-ready" ]]; then
      wineboot -i >/dev/null 2>&1
      "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      wineserver -w
      touch "$prefix/.orvel-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine64" "$@"
