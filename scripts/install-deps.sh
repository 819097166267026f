#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running Tolvane need on Debian 12; with --tests,
# also what its tests, checks and package build need; with --xvfb, a virtual
# display to run it in where there is none (xvfb-run, and the xauth it needs).
# Quiet and quick when everything is there already; apt shows its progress
# when it has work to do.
#
#   scripts/install-deps.sh [--tests] [--xvfb]
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
    libuchardet-dev libpcre2-dev libmagic-dev
    libisal-dev libzstd-dev liblzma-dev libbz2-dev liblz4-dev
    fonts-wqy-microhei
)
tests=false xvfb=false
for arg in "$@"; do
    case "$arg" in
    --tests) tests=true ;;
    --xvfb) xvfb=true ;;
    *)
        echo "usage: $0 [--tests] [--xvfb]" >&2
        exit 2
        ;;
    esac
done
if $xvfb; then
    packages+=(xvfb xauth)
fi
if $tests; then
    packages+=(
        libgtest-dev clang-format clang-tidy-19 qt6-base-private-dev
        zstd lz4 xz-utils bzip2 zip
        xvfb xauth xdotool x11-utils imagemagick
        clang libclang-rt-14-dev
        fiu-utils libfiu-dev
        dpkg-dev lintian desktop-file-utils appstream
        at-spi2-core python3-pyatspi dbus dbus-daemon
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing ${#missing[@]} packages: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
