#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks the format, builds Tolvane with warnings as
# errors and runs every test; runs clang-tidy over src/; builds the Debian package and checks it (desktop-file-validate,
# appstreamcli, lintian, and the unpacked program's --version); then builds it again with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test once more; then runs the tests of the split and of the
# window, where threads meet, under ThreadSanitizer; then runs each fuzzer for
# a bounded time (FUZZ_SECONDS, 30 by default; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
jobs=$(nproc)

echo "== The code is formatted as .clang-format says"
find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror
export QT_QPA_PLATFORM=offscreen

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

echo "== Build with warnings as errors, run the tests"
run_suite build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

echo "== clang-tidy over src/, as .clang-tidy says"
find src -name '*.cpp' -print0 |
    xargs -0 -P"$jobs" -n4 clang-tidy-19 -p build-ci --quiet --warnings-as-errors='*' 2>/dev/null

echo "== The Debian package: build it, check it, start what it installs"
(cd build-ci && rm -f tolvane_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build-ci/tolvane_*.deb)
desktop-file-validate data/tolvane.desktop
appstreamcli validate --no-net data/tolvane.metainfo.xml
lintian --fail-on error "$deb"
unpacked=$(mktemp -d)
dpkg -x "$deb" "$unpacked"
"$unpacked/usr/bin/tolvane" --version
rm -rf "$unpacked"

echo "== Build with AddressSanitizer and UndefinedBehaviorSanitizer, run the tests"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_WERROR=ON -DTOLVANE_SANITIZE=ON

echo "== Build the split, the search and the window with ThreadSanitizer, run their tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_WERROR=ON -DTOLVANE_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target test_block_store test_search test_main_window
for t in test_block_store test_search test_main_window; do
    TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" build-tsan/tests/$t --gtest_brief=1
done

if [ "${FUZZ_SECONDS:-30}" -gt 0 ]; then
    echo "== Fuzzers, ${FUZZ_SECONDS:-30} seconds each"
    tests/fuzz/run_fuzzers.sh "${FUZZ_SECONDS:-30}"
fi
