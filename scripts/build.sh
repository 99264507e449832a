#!/usr/bin/env bash
# Configures (once) and builds into build/. Incremental: a second run only
# rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
"./scripts/deps.sh"
if [ ! -f build/CMakeCache.txt ]; then
    cmake --preset default
fi
cmake --build build -j"$(nproc)"
