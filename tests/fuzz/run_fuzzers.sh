#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time from its seed corpus.
#
#   tests/fuzz/run_fuzzers.sh [SECONDS_EACH]      (default 30)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVANE_FUZZ=ON -DTOLVANE_SANITIZE=ON -DTOLVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_decoding fuzz_rtf fuzz_numbers fuzz_filter fuzz_search fuzz_unpack
failed=0 passed=0
for name in decoding rtf numbers filter search unpack; do
    found=$(mktemp -d)
    echo "== fuzz_$name for ${seconds}s"
    if "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/fuzz_$name-" -print_final_stats=0 \
        "$found" "tests/fuzz/corpus/$name" 2>"$build/fuzz_$name.log"; then
        passed=$((passed + 1))
        tail -n 1 "$build/fuzz_$name.log"
    else
        failed=$((failed + 1))
        tail -n 40 "$build/fuzz_$name.log"
    fi
    rm -rf "$found"
done
echo "fuzzers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
