#!/usr/bin/env bash
# Builds Tandrel and starts the desktop program on a database: the one named,
# or the demo plant (made with tandrel-demo the first time). Without a display
# it writes a picture of the main window instead and prints where it is.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
db="${1:-}"
select=()
if [ -z "$db" ]; then
    db="demo/plant.tdf"
    if [ ! -f "$db" ]; then
        mkdir -p demo
        ./build/bin/tandrel-demo "$db"
    fi
    select=(--select unit:1/point:1/measure:1)
fi
if [ ! -x build/bin/tandrel ]; then
    echo "The desktop program was not built (Qt 6 is missing); the database as text:" >&2
    exec ./build/bin/tandrel-cli tree "$db"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    mkdir -p build/screenshots
    exec ./build/bin/tandrel --screenshot "$PWD/build/screenshots/main.png" "${select[@]}" "$db"
fi
exec ./build/bin/tandrel "$db"
