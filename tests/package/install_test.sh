#!/usr/bin/env bash
# The installed program, as a distribution and as scripts/run.sh lay it out, and the
# Debian package built from the same tree: every file in its place, the desktop entry,
# the metainfo and the man pages valid, the executables running from the install, and
# each user's sites kept in their own data folder by a system-wide install.
#   install_test.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1
app_id=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_file() {
    [ -f "$1" ] || fail "missing $1"
}
# A fresh user for every run of an installed executable.
fresh_home() {
    rm -rf "$work/home"
    mkdir -p "$work/home"
    env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"
}

check_layout() { # ROOT: a distribution layout under ROOT/usr
    local usr=$1/usr
    expect_file "$usr/bin/linkharbor"
    expect_file "$usr/bin/linkharbor-cli"
    expect_file "$usr/share/linkharbor/help/index.html"
    expect_file "$usr/share/linkharbor/help/style.css"
    expect_file "$usr/share/applications/$app_id.desktop"
    expect_file "$usr/share/metainfo/$app_id.metainfo.xml"
    expect_file "$usr/share/icons/hicolor/scalable/apps/linkharbor.svg"
    for size in 16 22 24 32 48 64 128 256; do
        expect_file "$usr/share/icons/hicolor/${size}x${size}/apps/linkharbor.png"
    done
    expect_file "$usr/share/man/man1/linkharbor.1.gz"
    expect_file "$usr/share/man/man1/linkharbor-cli.1.gz"
    expect_file "$usr/share/bash-completion/completions/linkharbor-cli"
    [ ! -e "$usr/bin/sites.dat" ] || fail "an install must not ship sites.dat"

    desktop-file-validate "$usr/share/applications/$app_id.desktop" || fail "desktop entry does not validate"
    grep -qx "Exec=linkharbor" "$usr/share/applications/$app_id.desktop" || fail "desktop entry's Exec"
    appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" >"$work/as.log" 2>&1 ||
        { cat "$work/as.log" >&2; fail "metainfo does not validate"; }
    for page in linkharbor linkharbor-cli; do
        local warnings
        warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man $page: $warnings"
        MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" || fail "man $page renders"
    done
    bash -n "$usr/share/bash-completion/completions/linkharbor-cli" || fail "completion script syntax"

    local out
    out=$(fresh_home "$usr/bin/linkharbor-cli" --version) || fail "--version of the installed CLI"
    [ "$out" = "linkharbor-cli $version" ] || fail "--version printed '$out'"
    # Even a user who may write into bin (root here) keeps the sites in their own folder.
    out=$(fresh_home "$usr/bin/linkharbor-cli" sites 2>&1) && fail "sites without a sites file"
    case $out in
        *"$work/home/.local/share/Linkharbor/sites.dat"*) ;;
        *) fail "a system-wide install reads its sites from the user's data folder, not: $out" ;;
    esac
}

# 1. cmake --install, as a distribution's packaging runs it.
cmake --install "$build" --prefix "$work/dist/usr" >/dev/null
check_layout "$work/dist"

# 2. The layout of scripts/run.sh: one folder, sites.dat beside the executables.
cmake --install "$build" --prefix "$work/own" --component ownfolder >/dev/null
for f in linkharbor linkharbor-cli help/index.html share/linkharbor.desktop.in \
    "share/$app_id.metainfo.xml" share/man/man1/linkharbor-cli.1.gz \
    share/bash-completion/completions/linkharbor-cli share/icons/hicolor/48x48/apps/linkharbor.png; do
    expect_file "$work/own/$f"
done
[ ! -e "$work/own/bin" ] || fail "the program's own folder has no bin/"
out=$(fresh_home "$work/own/linkharbor-cli" sites 2>&1) && fail "sites without a sites file"
case $out in
    *"$work/own/sites.dat"*) ;;
    *) fail "the program's own folder keeps sites.dat beside the executable, not: $out" ;;
esac

# 3. The Debian package: its dependencies and its files.
(cd "$build" && cpack -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/pkg/linkharbor_"$version"-1_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
    fail "no package linkharbor_$version-1_*.deb"
else
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in libqt6widgets6 libqt6core6 libcurl4 libsodium23 libc6 qt6-qpa-plugins libqt6sql6-sqlite shared-mime-info; do
        case ", $depends," in
            *", $needed "* | *", $needed,"*) ;;
            *) fail "Depends lacks $needed: $depends" ;;
        esac
    done
    [ "$(dpkg-deb -f "$deb" Package)" = linkharbor ] || fail "package name"
    dpkg-deb -x "$deb" "$work/root"
    check_layout "$work/root"
    file "$work/root/usr/bin/linkharbor-cli" 2>/dev/null | grep -q "not stripped" && fail "binaries are stripped"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "install layouts and package: all checks passed"
