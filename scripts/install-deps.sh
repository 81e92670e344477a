#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (run as root).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache lld
    juce-modules-source juce-tools
    libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    fonts-roboto-unhinted
    clang libclang-rt-14-dev
    zip unzip
    xdg-utils
    libgl-dev
    libxi-dev libxtst-dev trayer xcompmgr libxrender-dev
    # Ubuntu's per-monitor scale (dconf), the one desktop setting JUCE reads that can be
    # fractional: the tray's end-to-end tests publish 1.5 through it
    dconf-cli
    # the stacks of a hub that does not end, in a failing test's output
    gdb
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
