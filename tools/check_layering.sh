#!/bin/sh
# Checks the include graph of the production code (every .cpp and .h in
# the subsystem folders, tests aside) against the layers, lowest first:
#
#   platform/  text/  clock/  watchlist/  check/  app/
#
# A file may include its own folder and folders below it, never one above,
# so the folder graph has no cycle: platform/ includes no other folder,
# clock/ none of watchlist/, check/ and app/, watchlist/ neither check/ nor
# app/, and nothing includes app/. Production code never includes tests/.
#
# Usage: tools/check_layering.sh [SOURCE_DIR]; prints each include that
# breaks the rule and exits 1 when there is one.
set -eu
cd "${1:-$(dirname "$0")/..}"

rank() {
    case "$1" in
        platform) echo 0 ;;
        text) echo 1 ;;
        clock) echo 2 ;;
        watchlist) echo 3 ;;
        check) echo 4 ;;
        app) echo 5 ;;
        *) echo "" ;;
    esac
}

status=0
checked=0
for folder in platform text clock watchlist check app; do
    own=$(rank "$folder")
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -f "$file" ] || continue
        case "$file" in *_test.cpp) continue ;; esac
        checked=$((checked + 1))
        # The folder of every quoted include with a folder in its path.
        for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/[^"]*".*/\1/p' "$file"); do
            [ "$target" = "$folder" ] && continue
            other=$(rank "$target")
            if [ -z "$other" ]; then
                echo "$file includes $target/, which is no layer of the production code"
                status=1
            elif [ "$other" -gt "$own" ]; then
                echo "$file ($folder/) includes $target/, a layer above it"
                status=1
            fi
        done
    done
done
if [ "$checked" -eq 0 ]; then
    echo "no production file found under $(pwd)"
    exit 1
fi
[ "$status" -eq 0 ] && echo "layering: $checked files, every include goes to its own layer or one below"
exit "$status"
