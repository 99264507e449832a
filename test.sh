#!/usr/bin/env bash
# Builds Tandrel and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)"
