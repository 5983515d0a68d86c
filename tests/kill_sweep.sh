#!/usr/bin/env bash
# SIGKILL at random moments of --in-place runs over many files: after each
# kill every file is its original bytes or its fully trimmed ones, and at
# most one other file is left beside them, whole (see the README).
# Given NO_TMPFILE_LIBRARY, the runs are without O_TMPFILE, at -j JOBS (4),
# every new file named from its start: after each kill at most one
# .fenwisk-* file a job is left, whole or not (the one it was writing).
# usage: kill_sweep.sh FENWISK_BINARY FILE_RACER_BINARY [FILES [KILLS [NO_TMPFILE_LIBRARY [JOBS]]]]
#        (3000 and 60)
set -uo pipefail
fenwisk=$(realpath "$1")
racer=$(realpath "$2")
files=${3:-3000}
kills=${4:-60}
no_tmpfile=${5:+$(realpath "$5")}
jobs=${6:-4}
[ -z "$no_tmpfile" ] || [ -f "$no_tmpfile" ] || { echo "kill_sweep: no library $no_tmpfile" >&2; exit 1; }
run=("$fenwisk")
if [ -n "$no_tmpfile" ]; then
    # (AddressSanitizer's runtime would refuse to come after the library.)
    run=(env LD_PRELOAD="$no_tmpfile" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
        "$fenwisk" -j "$jobs")
fi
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
"${run[@]}" --in-place -n -e title run/*.xml || exit 1
span=$((($(date +%s%N) - start) / 1000))

# A kill between the link of a new file and the removal of the old one's
# second name leaves one file, whole; nothing else may be left.
bad=0
left=0
for ((kill = 1; kill <= kills; kill++)); do
    rm -rf run && cp -r original run
    "${run[@]}" --in-place -n -e title run/*.xml 2>/dev/null &
    pid=$!
    sleep "$(awk -v r="$RANDOM" -v span="$span" 'BEGIN {printf "%.6f", r / 32767 * span / 1e6}')"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    "$racer" whole run original expected >whole.out
    whole_left=$(grep -c '^left whole: \.fenwisk-' whole.out)
    left=$((left + whole_left))
    if [ -n "$no_tmpfile" ]; then
        # The one a job was writing may be partial; no more than one a job.
        partial_left=$(grep -c '^left partial: \.fenwisk-' whole.out)
        partial=$((${partial:-0} + partial_left))
        most=$((${most:-0} > whole_left + partial_left ? ${most:-0} : whole_left + partial_left))
        if [ "$(sed -n 's/^hits //p' whole.out)" != $((whole_left + partial_left)) ] ||
            [ $((whole_left + partial_left)) -gt "$jobs" ]; then
            echo "kill_sweep: after kill $kill: $((whole_left + partial_left)) left at -j $jobs: $(grep -v '^hits\|^files' whole.out | head -5 | tr '\n' ' ')" >&2
            bad=$((bad + 1))
        fi
    elif [ "$(sed -n 's/^hits //p' whole.out)" != "$whole_left" ] || [ "$whole_left" -gt 1 ]; then
        echo "kill_sweep: after kill $kill: $(grep -v '^hits\|^files' whole.out | head -5 | tr '\n' ' ')" >&2
        bad=$((bad + 1))
    fi
done
if [ -n "$no_tmpfile" ]; then
    echo "kill_sweep: without O_TMPFILE at -j $jobs, $kills kills over $files files (a run: $((span / 1000)) ms): $bad left a file that is neither, or more than $jobs beside the files; beside them $left whole and ${partial:-0} partial in all, at most ${most:-0} after one kill"
else
    echo "kill_sweep: $kills kills over $files files (a run: $((span / 1000)) ms): $bad left a file that is neither or more than one; $left left one new or old file whole beside the files"
fi
[ "$bad" = 0 ]
