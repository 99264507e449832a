#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, address and
# undefined-behaviour sanitizers) into build-fuzz/, writes their seed corpora
# and runs each target for SECONDS (default 60) on them. The inputs the
# fuzzer finds are kept in build-fuzz/corpus/<target> and reused by the next
# run; an input that breaks a check or crashes is written to
# build-fuzz/findings/ and fails the run. Replay one with
# build-fuzz/bin/fuzz_<target> FILE. The fuzzer's random seed is
# TANDREL_FUZZ_SEED (default 1, so that a short run repeats itself; 0 takes a
# new one each run, for long runs by hand).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

out=build-fuzz
# The targets work in a scratch folder of their own under $TMPDIR: memory,
# where there is such a folder, since they write and sync files at every input.
# A target that stops on a finding leaves its folder behind: all go at the end.
parent=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then parent=/dev/shm; fi
TMPDIR=$(mktemp -d "$parent/tandrel-fuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
"$out/bin/tandrel-fuzz-seeds" "$out/seeds" >/dev/null
mkdir -p "$out/findings"
export ASAN_OPTIONS="abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
failed=0
for target in table database upload; do
    mkdir -p "$out/corpus/$target"
    log="$out/findings/$target.log"
    echo "fuzz_$target: ${seconds}s"
    if "$out/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -seed="${TANDREL_FUZZ_SEED:-1}" \
        -print_final_stats=1 -artifact_prefix="$out/findings/$target-" \
        "$out/corpus/$target" "$out/seeds/$target" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^stat::new_units_added|^#[0-9]+.*DONE' "$log" || true
    else
        failed=1
        tail -n 60 "$log"
        echo "fuzz_$target FAILED: the input is in $out/findings/"
    fi
done
exit $failed
