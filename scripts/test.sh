#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds the normal tree and the
# AddressSanitizer + UndefinedBehaviorSanitizer tree, runs the benchmark and
# fuzzer smoke runs, then the tests of both trees (the sanitizer run last).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/scripts/build.sh" "$root/build-sanitize" -DORVEL_SANITIZE=ON -DORVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug

[[ -x "$root/scripts/bench.sh" ]] && "$root/scripts/bench.sh" --smoke --build "$root/build"
[[ -x "$root/scripts/fuzz.sh" ]] && "$root/scripts/fuzz.sh" "${ORVEL_FUZZ_SECONDS:-60}"

jobs=$(nproc)
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"
