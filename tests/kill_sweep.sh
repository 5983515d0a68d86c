#!/usr/bin/env bash
# SIGKILL at random moments of --in-place runs over many files: after each
# kill every file is its original bytes or its fully trimmed ones, and at
# most one other file is left beside them, whole (see the README).
# usage: kill_sweep.sh FENWISK_BINARY FILE_RACER_BINARY [FILES [KILLS]]   (3000 and 60)
set -uo pipefail
fenwisk=$(realpath "$1")
racer=$(realpath "$2")
files=${3:-3000}
kills=${4:-60}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

mkdir original
awk -v count="$files" 'BEGIN {
    for (i = 1; i <= count; i++) {
        file = sprintf("original/f-%d.xml", i)
        printf "<r>\n" >file
        for (j = 1; j <= 1 + i % 40; j++) printf "  <title>  %d  %d </title>\n  <p> kept </p>\n", i, j >file
        printf "</r>\n" >file
        close(file)
    }
}'
# The trimmed bytes: what a whole run leaves.
cp -r original expected
"$fenwisk" --in-place -n -e title expected/*.xml || exit 1
# A whole run's time, the span in which the kills fall.
cp -r original run
start=$(date +%s%N)
"$fenwisk" --in-place -n -e title run/*.xml
span=$((($(date +%s%N) - start) / 1000))

# A kill between the link of a new file and the removal of the old one's
# second name leaves one file, whole; nothing else may be left.
bad=0
left=0
for ((kill = 1; kill <= kills; kill++)); do
    rm -rf run && cp -r original run
    "$fenwisk" --in-place -n -e title run/*.xml 2>/dev/null &
    pid=$!
    sleep "$(awk -v r="$RANDOM" -v span="$span" 'BEGIN {printf "%.6f", r / 32767 * span / 1e6}')"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    "$racer" whole run original expected >whole.out
    whole_left=$(grep -c '^left whole: \.fenwisk-' whole.out)
    left=$((left + whole_left))
    if [ "$(sed -n 's/^hits //p' whole.out)" != "$whole_left" ] || [ "$whole_left" -gt 1 ]; then
        echo "kill_sweep: after kill $kill: $(grep -v '^hits\|^files' whole.out | head -5 | tr '\n' ' ')" >&2
        bad=$((bad + 1))
    fi
done
echo "kill_sweep: $kills kills over $files files (a run: $((span / 1000)) ms): $bad left a file that is neither or more than one; $left left one new or old file whole beside the files"
[ "$bad" = 0 ]
