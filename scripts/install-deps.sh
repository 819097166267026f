#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building, running and testing Tolvane need on Debian 12.
# Quiet and quick when everything is there already.
set -euo pipefail

packages=(
    g++ cmake make pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
    libuchardet-dev libpcre2-dev libgtest-dev
    fonts-wqy-microhei
    xvfb xauth xdotool x11-utils imagemagick
    clang libclang-rt-14-dev
    fiu-utils libfiu-dev
    dpkg-dev lintian desktop-file-utils appstream
    at-spi2-core python3-pyatspi dbus dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
