#!/usr/bin/env bash
# Builds Tandrel, runs every test, then makes the Debian package and checks
# it; exits non-zero on any failure. The package needs only the finished
# build, so it is made and checked while the tests run (much of both is
# waiting on the disk and on other programs), and its report follows theirs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
report=$(mktemp)
./scripts/package.sh >"$report" 2>&1 &
package=$!
trap 'kill "$package" 2>/dev/null || true; rm -f "$report"' EXIT
tests=0
# Twice as many tests as cores: most of a test's time is spent waiting (on
# the disk, on child programs, on the clock), not computing.
(cd build && ctest --output-on-failure -j"$(($(nproc) * 2))") || tests=$?
packaged=0
wait "$package" || packaged=$?
cat "$report"
((tests == 0 && packaged == 0))
