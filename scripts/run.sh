#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Tolvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tolvane

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    scripts/install-deps.sh --xvfb # for the virtual display offered below
    echo "No display to show the window on; start it in a virtual one with: xvfb-run -a scripts/run.sh" >&2
    exit 1
fi
exec build/src/app/tolvane "$@"
