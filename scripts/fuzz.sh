#!/usr/bin/env bash
# Builds the libFuzzer target with clang and the sanitizers (build-fuzz) and
# runs it on every core for the given time, seeded from the corpora, then the
# differential target of the two JSON backends for a quarter of that time:
#   scripts/fuzz.sh SECONDS [extra libFuzzer options...]
# Findings (crash-*, leak-*, timeout-*, oom-*) land in build-fuzz/fuzz/findings;
# the log is build-fuzz/fuzz/fuzz.log. Exit status 1 when anything was found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build-fuzz"
work="$build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DORVEL_FUZZ=ON -DORVEL_TESTS=OFF \
  -DORVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target orvel_fuzz orvel_fuzz_seeds orvel_fuzz_json_backend --parallel "$(nproc)"

rm -rf "$work/seeds" "$work/side-files"
mkdir -p "$work/corpus" "$work/json-corpus" "$work/findings"
"$root/fuzz/make-seeds.sh" "$work/seeds" "$work/side-files" "$build/bin/orvel_fuzz_seeds"

jobs=$(nproc)
export ORVEL_FUZZ_SIDE_FILES="$work/side-files"
export ORVEL_FUZZ_TMP=$(mktemp -d /dev/shm/orvel-fuzz-run-XXXXXX)
trap 'rm -rf "$ORVEL_FUZZ_TMP"' EXIT
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$work/fuzz.log"
echo "fuzz: $seconds s on $jobs workers, log $log"
cd "$work"
rm -f fuzz-*.log
status=0
# Limits: the PNG compressor is the plug-in's own code, so it runs instrumented
# here; the seeds with many large pictures (ClearCoatTest: 13) take about 17 s
# on one worker. A hang still stops at 60 s.
"$build/bin/orvel_fuzz" -max_total_time="$seconds" -timeout=60 -report_slow_units=60 -rss_limit_mb=2048 -max_len=1048576 \
  -jobs="$jobs" -workers="$jobs" -dict="$root/fuzz/gltf.dict" -artifact_prefix="$work/findings/" \
  -print_final_stats=1 "$@" "$work/corpus" "$work/seeds" >"$log" 2>&1 || status=$?
cat fuzz-*.log >>"$log" 2>/dev/null || true
stats() {
  grep -h 'stat::number_of_executed_units\|stat::average_exec_per_sec\|stat::peak_rss_mb' fuzz-*.log 2>/dev/null |
    awk '{ sums[$1] += $2; counts[$1]++ } END { for (k in sums) printf "%s total %d (mean %d over %d workers)\n", k, sums[k], sums[k] / counts[k], counts[k] }' || true
}
stats
# The JSON backends against each other, on the same seeds, for a quarter of
# the time (at least 10 s): a finding is a text where they differ.
json_seconds=$(( seconds / 4 > 10 ? seconds / 4 : 10 ))
echo "fuzz: JSON backends, $json_seconds s on $jobs workers"
rm -f fuzz-*.log
"$build/bin/orvel_fuzz_json_backend" -max_total_time="$json_seconds" -timeout=60 -rss_limit_mb=2048 -max_len=1048576 \
  -jobs="$jobs" -workers="$jobs" -dict="$root/fuzz/gltf.dict" -artifact_prefix="$work/findings/json-backend-" \
  -print_final_stats=1 "$work/json-corpus" "$work/seeds" >>"$log" 2>&1 || status=$?
cat fuzz-*.log >>"$log" 2>/dev/null || true
stats
findings=$(find "$work/findings" -type f | wc -l)
echo "fuzz: findings: $findings (in $work/findings)"
[[ $findings -eq 0 && $status -eq 0 ]]
