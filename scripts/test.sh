#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds the normal tree, the
# Release tree and the AddressSanitizer + UndefinedBehaviorSanitizer tree,
# runs the benchmark and fuzzer smoke runs, the README order check and the
# installed kit check, then the tests of both test trees (the sanitizer run
# last), and then the Windows build's suite under wine.
#
#   scripts/test.sh           everything
#   scripts/test.sh --quick   the normal tree only: build it whole, run the
#                             benchmark smoke run and the command-line tests
#                             (what scripts/readme-order.sh needs to see)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" --tests
jobs=$(nproc)

# Options are given in full: build/ may have been configured by
# scripts/main-job.sh, or by an older checkout with other options.
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_TESTS=ON -DORVEL_BENCH=ON
if [[ $quick -eq 1 ]]; then
  "$root/scripts/bench.sh" --smoke --build "$root/build"
  ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --no-tests=error -R '^ImportCommand\.'
  exit 0
fi
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF -DORVEL_BENCH=ON
"$root/scripts/build.sh" "$root/build-sanitize" -DORVEL_SANITIZE=ON -DORVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
# ThreadSanitizer: only the tests that run work on worker threads (the
# plug-in's pictures, the bands of rows of one picture's PNG, and
# orvel-import's drawing of a large mesh).
cmake -S "$root" -B "$root/build-thread" -G Ninja -DORVEL_THREAD_SANITIZE=ON -DORVEL_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build-thread" --target workers_tests support_block_pool_tests support_thread_tests cli_batch_tests materials_tests --parallel "$(nproc)"

"$root/scripts/bench.sh" --smoke --build "$root/build-release"
"$root/scripts/fuzz.sh" "${ORVEL_FUZZ_SECONDS:-60}"
"$root/scripts/readme-order.sh"
"$root/scripts/kit-check.sh" "$root/build-release"

ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build-thread" --output-on-failure --parallel "$jobs" -R '^(WorkerPool|BlockPool|PlatformThread|ParallelPictures|RenderCommand)\.|^PngCompressor\.(WholePngs|RowBands)'

# The same sources as Windows programs, under wine, and their dumps against
# the Linux build's.
"$root/scripts/build-windows.sh" "$root/build-windows" -DORVEL_LINUX_IMPORT="$root/build/bin/orvel-import"
# One wine server for the whole run. Left to itself, wine starts a server per
# burst of programs and stops it a few seconds after the last one ends; a
# program that connects while it stops fails at once ("recvmsg: Connection
# reset by peer"), which under load failed a test now and then.
# The first program also starts wine's own services, which then live as long
# as the server: started here with no standard streams, so that none of them
# holds a test's output pipe open (CTest would wait for it to close).
wine_prefix=$root/build-windows/wine-prefix
"$root/scripts/wine-run.sh" "$wine_prefix" cmd /c exit </dev/null >/dev/null 2>&1
WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$wine_prefix wineserver -w
WINEPREFIX=$wine_prefix wineserver -p
trap 'WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true' EXIT
"$root/scripts/wine-run.sh" "$wine_prefix" cmd /c exit </dev/null >/dev/null 2>&1
# A failed test still runs once more, for a start-up failure of wine itself.
ctest --test-dir "$root/build-windows" --output-on-failure --parallel "$jobs" --repeat until-pass:2
