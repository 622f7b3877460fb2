#!/bin/bash
# The crawl engine's layers, lowest first: url (a library of its own), analysis, crawl,
# then the facade (src/engine/httpscan.*). A file may include its own layer and the ones
# below it, never one above, and two units never include each other; and no engine file opens the user's settings (the window owns them).
# Prints every offending line and exits 1 when there is one.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root/src/engine" || exit 2

rank() {
    case $1 in
    url/*) echo 0 ;;
    analysis/*) echo 1 ;;
    crawl/*) echo 2 ;;
    *) echo 3 ;;
    esac
}

status=0
while IFS= read -r file; do
    own=$(rank "$file")
    while IFS=: read -r line target; do
        [ -n "$target" ] || continue
        if [ "$(rank "$target")" -gt "$own" ]; then
            echo "$file:$line: includes engine/$target from a lower layer"
            status=1
        fi
    done < <(grep -n '^#include "engine/' "$file" | sed -E 's|^([0-9]+):#include "engine/([^"]+)".*|\1:\2|')
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

# url/ is a library of its own below the fetch service and the download code, which
# use it: plain C++ that includes nothing of the program outside url/, and no Qt.
while IFS=: read -r file line text; do
    case $text in
    '#include "engine/url/'*) ;;
    '#include "'* | '#include <Q'*)
        echo "$file:$line: url/ includes something outside it"
        status=1
        ;;
    esac
done < <(grep -n '^#include' url/*)

# Inside a layer, two units (a header with its .cpp) never include each other.
edges=$(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | while read -r file; do
    grep -o '^#include "engine/[^"]*"' "$file" | sed -E 's|#include "engine/(.*)\.h"|\1|' |
        while read -r target; do
            [ "$target" != "${file%.*}" ] && echo "${file%.*} $target"
        done
done | sort -u)
while read -r from to; do
    [ -n "$from" ] || continue
    if grep -qx "$to $from" <<<"$edges" && [[ "$from" < "$to" ]]; then
        echo "$from and $to include each other"
        status=1
    fi
done <<<"$edges"

if grep -rn 'QSettings' . ; then
    echo "the engine opens the settings file above; hand it values instead"
    status=1
fi
exit $status
