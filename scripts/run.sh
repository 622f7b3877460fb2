#!/usr/bin/env bash
# Installs what is missing, makes a release build, installs Linkharbor for the current
# user and starts the window.
#
# The program's own folder is ~/.local/share/linkharbor: both executables, the manual,
# and sites.dat beside them. Rebuilding or deleting build folders never touches it, and
# installing again replaces only the program files, never sites.dat.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix="${LINKHARBOR_HOME:-$HOME/.local/share/linkharbor}"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLH_BUILD_TESTS=OFF -DLH_BUILD_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build-release -j "$(nproc)"
cmake --install build-release

# A launcher link on the PATH and a desktop menu entry with its icon.
mkdir -p "$HOME/.local/bin" "$data_home/applications" "$data_home/icons/hicolor/scalable/apps"
ln -sfn "$prefix/linkharbor" "$HOME/.local/bin/linkharbor"
ln -sfn "$prefix/linkharbor-cli" "$HOME/.local/bin/linkharbor-cli"
cp "$prefix/share/linkharbor.svg" "$data_home/icons/hicolor/scalable/apps/linkharbor.svg"
sed "s|@EXEC@|$prefix/linkharbor|" "$prefix/share/linkharbor.desktop.in" > "$data_home/applications/linkharbor.desktop"

exec "$prefix/linkharbor" "$@"
