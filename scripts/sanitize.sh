#!/usr/bin/env bash
# Builds the core and command-line tests (and the programs they run) with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-debug/ (the debug
# preset, without the desktop program) and runs them. Any report fails the
# run: the undefined-behaviour checks halt at the first finding, and so does
# AddressSanitizer, leaks included.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
# Configured each time (quick once done): the desktop program stays out even
# where build-debug/ was first configured with it.
cmake --preset debug -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
# Every test program but those that need Qt (the desktop program's and the
# report drawing's), found from the test folders,
# the programs the tests run, and the fuzz targets' replay of their seeds.
targets=(tandrel-cli tandrel-sim tandrel-demo tandrel-fuzz-seeds fuzz_table fuzz_database fuzz_upload)
for dir in tests/*/; do
    name=$(basename "$dir")
    if [ "$name" != gui ] && [ "$name" != render ] && [ "$name" != support ] && compgen -G "$dir*.cpp" >/dev/null; then
        targets+=("tests_$name")
    fi
done
cmake --build build-debug -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd build-debug
# The layer probes only compile single includes: the normal build runs them.
ctest --output-on-failure -j"$(nproc)" -E '^Layers\.'
