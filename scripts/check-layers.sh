#!/bin/bash
# The program's layers. Each library of src/ (a folder with a CMakeLists.txt that calls
# lh_library) may include its own headers and those of the libraries it links, directly
# or through them, never one above; its dependencies are linked PRIVATE, so that a
# library that forgets to name one fails to build instead of borrowing it.
# Inside the crawl engine: analysis, then crawl, then the facade (src/engine/*.h); two
# units never include each other. url/ is plain C++ with no Qt. Nothing but the options store
# opens the user's settings.
# Prints every offending line and exits 1 when there is one.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root/src" || exit 2
status=0
fail() {
    echo "$*"
    status=1
}

# Each library's direct dependencies among the program's own, from its lh_library call.
declare -A deps
for lists in */CMakeLists.txt; do
    lib=${lists%/CMakeLists.txt}
    call=$(tr '\n' ' ' <"$lists" | grep -o 'lh_library([^)]*)' | head -n 1)
    [ -n "$call" ] || continue
    if grep -Eq 'target_link_libraries\([^)]*PUBLIC|lh_library\([^)]*PUBLIC' "$lists"; then
        fail "$lists: links a dependency PUBLIC"
    fi
    deps[$lib]=$(echo "$call" | tr -s ' ()' '\n' | sed -n 's/^lh_//p' | tail -n +3 | tr '\n' ' ')
done

# Every library a library links, directly or through another.
closure() {
    local seen=" " todo=$1 next one dep
    while [ -n "$todo" ]; do
        next=""
        for one in $todo; do
            for dep in ${deps[$one]:-}; do
                case $seen in *" $dep "*) continue ;; esac
                seen="$seen$dep "
                next="$next $dep"
            done
        done
        todo=$next
    done
    echo "$seen"
}

for lib in "${!deps[@]}"; do
    below=$(closure "$lib")
    case $below in *" $lib "*) fail "src/$lib links itself through its dependencies" ;; esac
    while IFS=: read -r file line target; do
        [ -n "$target" ] || continue
        [ "$target" = "$lib" ] && continue
        [ -d "$target" ] || continue
        case $below in *" $target "*) ;; *) fail "src/$file:$line: includes $target/ above or beside $lib/" ;; esac
    done < <(grep -rn '^#include "' "$lib" --include='*.h' --include='*.cpp' |
        sed -E 's|^([^:]+):([0-9]+):#include "([^/"]+)/.*|\1:\2:\3|' | grep -E '^[^:]+:[0-9]+:[^:]+$')
done

# The crawl engine's inner layers, lowest first.
rank() {
    case $1 in
    analysis/*) echo 1 ;;
    crawl/*) echo 2 ;;
    *) echo 3 ;;
    esac
}
while IFS= read -r file; do
    own=$(rank "$file")
    while IFS=: read -r line target; do
        [ -n "$target" ] || continue
        if [ "$(rank "$target")" -gt "$own" ]; then
            fail "engine/$file:$line: includes engine/$target from a lower layer"
        fi
    done < <(grep -n '^#include "engine/' "engine/$file" | sed -E 's|^([0-9]+):#include "engine/([^"]+)".*|\1:\2|')
done < <(cd engine && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

# Inside the engine, two units (a header with its .cpp) never include each other.
edges=$(cd engine && find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | while read -r file; do
    grep -o '^#include "engine/[^"]*"' "$file" | sed -E 's|#include "engine/(.*)\.h"|\1|' |
        while read -r target; do
            [ "$target" != "${file%.*}" ] && echo "${file%.*} $target"
        done
done | sort -u)
while read -r from to; do
    [ -n "$from" ] || continue
    if grep -qx "$to $from" <<<"$edges" && [[ "$from" < "$to" ]]; then
        fail "engine/$from and engine/$to include each other"
    fi
done <<<"$edges"

# url/ is plain C++: nothing of the program outside it, and no Qt.
while IFS=: read -r file line text; do
    case $text in
    '#include "url/'*) ;;
    '#include "'* | '#include <Q'*) fail "$file:$line: url/ includes something outside it" ;;
    esac
done < <(grep -n '^#include' url/*)

# Only the options store knows where and how the user's settings are kept.
while IFS= read -r hit; do
    fail "$hit: opens the settings outside the options store (sites/optionsstore); hand it typed values instead"
done < <(grep -rn 'QSettings' --include='*.h' --include='*.cpp' . | grep -v '^\./sites/optionsstore\.' | sed 's|^\./||')
exit $status
