#!/usr/bin/env bash
# Installs every Debian package Linkharbor needs to build, test and run.
# This is the only place the packages are listed. Idempotent: it installs only
# what is missing and runs `apt-get update` at most once.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libqt6sql6-sqlite
    libcurl4-openssl-dev ca-certificates zlib1g-dev
    libsodium-dev
    libcpp-httplib-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    shared-mime-info fonts-dejavu-core
    xvfb xauth
    poppler-utils
    python3
    desktop-file-utils appstream man-db dpkg-dev
    # The headless browser that runs page scripts (the "Run page scripts" site option and
    # scan --render); the program runs without it, its tests need it.
    chromium-headless-shell
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
