#!/usr/bin/env bash
# Builds Tandrel, runs every test, then makes the Debian package and checks
# it; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)"
cd ..
./scripts/package.sh
