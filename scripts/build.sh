#!/usr/bin/env bash
# Configures (once) and builds into build/. Incremental: a second run only
# rebuilds what changed. TANDREL_WERROR=1 in the environment makes compiler
# warnings errors (as CI does) when the build folder is first configured.
set -euo pipefail
cd "$(dirname "$0")/.."
"./scripts/deps.sh"
if [ ! -f build/CMakeCache.txt ]; then
    options=()
    [ "${TANDREL_WERROR:-0}" = 1 ] && options+=(-DTANDREL_WERROR=ON)
    cmake --preset default "${options[@]}"
fi
cmake --build build -j"$(nproc)"
