#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/screenshot.png: the real window under Xvfb, a large file split
# into blocks, block 2 on view.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tolvane
bash tests/e2e/e2e.sh build/src/app/tolvane docs/screenshot.png >/dev/null
echo "docs/screenshot.png"
