#!/usr/bin/env bash
# Installs what is missing, builds Linkharbor, installs it for the current user and
# starts the window.
#   scripts/run.sh              all of that
#   scripts/run.sh --no-start   everything but starting the window
#
# The program's own folder is ~/.local/share/linkharbor: both executables, the manual,
# and sites.dat beside them. Rebuilding or deleting build folders never touches it, and
# installing again replaces only the program files, never sites.dat. The build is the
# one scripts/test.sh uses (build/), so each reuses what the other compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup-common.sh

start=true
args=()
for arg in "$@"; do
    if [ "$arg" = "--no-start" ]; then
        start=false
    else
        args+=("$arg")
    fi
done

prefix="${LINKHARBOR_HOME:-$HOME/.local/share/linkharbor}"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
bin_home="$HOME/.local/bin"

lh_start_log run
lh_install_packages
lh_configure
lh_build "$LH_BUILD_DIR" lh_program

lh_stage "Installing into $prefix"
lh_quiet "installation" cmake --install "$LH_BUILD_DIR" --prefix "$prefix" --component ownfolder
app_id=io.github.linkharbor.Linkharbor
install_links() {
    # Launchers on the PATH, the desktop menu entry and its icons, the man pages and
    # the command-line completion, each in the user's own place for it.
    mkdir -p "$bin_home" "$data_home/applications" "$data_home/man/man1" \
        "$data_home/bash-completion/completions" "$data_home/metainfo"
    ln -sfn "$prefix/linkharbor" "$bin_home/linkharbor"
    ln -sfn "$prefix/linkharbor-cli" "$bin_home/linkharbor-cli"
    (cd "$prefix/share/icons" && find hicolor -name 'linkharbor.*' -print0) |
        while IFS= read -r -d '' icon; do
            mkdir -p "$data_home/icons/$(dirname "$icon")"
            cp "$prefix/share/icons/$icon" "$data_home/icons/$icon"
        done
    sed "s|@EXEC@|$prefix/linkharbor|" "$prefix/share/linkharbor.desktop.in" \
        >"$data_home/applications/$app_id.desktop"
    # The entry of earlier versions had another name; one menu entry is enough.
    rm -f "$data_home/applications/linkharbor.desktop"
    cp "$prefix/share/$app_id.metainfo.xml" "$data_home/metainfo/"
    cp "$prefix"/share/man/man1/*.1.gz "$data_home/man/man1/"
    cp "$prefix/share/bash-completion/completions/linkharbor-cli" "$data_home/bash-completion/completions/"
    if command -v update-desktop-database >/dev/null; then
        update-desktop-database "$data_home/applications"
    fi
    if command -v gtk-update-icon-cache >/dev/null; then
        gtk-update-icon-cache -q -t "$data_home/icons/hicolor" || true
    fi
}
lh_quiet "linking into your menus and PATH" install_links

echo
echo "Linkharbor is installed in $prefix (your sites are kept there too, in sites.dat)."
echo "Start it again from your desktop's menu (Linkharbor), or with:  linkharbor"
echo "Scripts can use:  linkharbor-cli --help      Manual pages:  man linkharbor, man linkharbor-cli"
case ":$PATH:" in
    *":$bin_home:"*) ;;
    *)
        echo
        echo "Note: $bin_home is not on your PATH, so 'linkharbor' and 'linkharbor-cli' are not found"
        echo "by name yet. Debian's ~/.profile adds it when you next log in; to use it in this"
        echo "terminal now, run:"
        echo "    export PATH=\"\$HOME/.local/bin:\$PATH\""
        echo "(or start the program as $bin_home/linkharbor)."
        ;;
esac

if $start; then
    lh_stage "Starting Linkharbor"
    exec "$prefix/linkharbor" "${args[@]}"
fi
