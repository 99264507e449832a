#!/usr/bin/env bash
# Builds Tandrel and starts it on a database: the one named, or the demo plant.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
db="${1:-}"
if [ -z "$db" ]; then
    db="demo/plant.tdf"
    if [ ! -f "$db" ]; then
        mkdir -p demo
        ./build/bin/tandrel-demo "$db"
    fi
fi
exec ./build/bin/tandrel-cli tree "$db"
