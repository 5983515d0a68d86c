#!/usr/bin/env bash
# Many files in one process, on fresh copies of the machine's own XML files
# and on 10,000 small files: --in-place at -j 1, -j 2 and the default
# number of jobs, each against xmlstarlet's in-place edit and against the
# floor of a safe replacement (bench/file_floor at the same -j: open, read,
# create a temporary, write, one syncfs a batch, rename, close; for a file
# --in-place leaves as it is, open, read, close); --check at
# -j 2 against xmlstarlet; the unnamed temporary (O_TMPFILE and linkat)
# against a named one, in fenwisk and in the floor; the cost of the flush.
# The commands take turns in rounds whose order turns each round, and each
# ratio is the median of the rounds' paired ratios, with their range.
# With BASELINE=another fenwisk binary, its --in-place -j 2 and --check -j 2
# join the rounds, and the table gives this binary's paired ratio to it.
# With PER_PROCESS=1, one fenwisk process per file joins them too.
# FLOOR (default: bench/file_floor of the binary's build) and NO_TMPFILE (a
# library that takes O_TMPFILE away, default: built here from
# tests/no_tmpfile.cc) may be given.
# usage: [BASELINE=FENWISK] bench/files.sh FENWISK_BINARY [ROUNDS]   (ROUNDS default 5)
set -euo pipefail
fenwisk=$(realpath "$1")
baseline=${BASELINE:+$(realpath "$BASELINE")}
rounds=${2:-5}
bench_dir=$(dirname "$(realpath "$0")")
floor=$(realpath "${FLOOR:-$(dirname "$fenwisk")/../../bench/file_floor}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v xmlstarlet >/dev/null || {
    echo "bench/files.sh: xmlstarlet is not installed" >&2
    exit 1
}
[ -x "$floor" ] || {
    echo "bench/files.sh: no floor program at $floor (build bench/file_floor, or give FLOOR=)" >&2
    exit 1
}
default_jobs=$(nproc)

# The machine's XML files (compressed ones aside, which --in-place refuses),
# and 10,000 small ones.
mkdir -p "$work/machine" "$work/small"
"$bench_dir/find_xml_files.sh" 2M /usr /etc /opt /var/lib | grep -v -i -E '\.(gz|svgz)$' >"$work/list"
# Only those xmlstarlet edits: it stops at the first file it cannot parse.
i=0
while IFS= read -r file; do
    i=$((i + 1))
    timeout 10 xmlstarlet ed -P -u //title -x 'normalize-space()' "$file" >/dev/null 2>&1 &&
        cp "$file" "$work/machine/$i-${file##*/}" 2>/dev/null || true
done <"$work/list"
for i in $(seq 1 10000); do
    printf '<?xml version="1.0"?>\n<item id="%s">\n  <title>  Item %s  </title>\n  <body>Some text</body>\n</item>\n' \
        "$i" "$i" >"$work/small/$i.xml"
done

# A library that makes fsync and syncfs do nothing, to price the flush.
cat >"$work/no_fsync.c" <<'EOF'
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }
EOF
cc -shared -fPIC -O2 -o "$work/no_fsync.so" "$work/no_fsync.c"
no_tmpfile=${NO_TMPFILE:-}
if [ -z "$no_tmpfile" ]; then
    no_tmpfile=$work/no_tmpfile.so
    c++ -std=c++20 -shared -fPIC -O2 -o "$no_tmpfile" "$bench_dir/../tests/no_tmpfile.cc" -ldl
fi

now() { date +%s.%N; }
# time_on SET COMMAND...: the wall time of the command on a fresh copy of
# SET, made and synced to disk before the clock starts.
time_on() {
    local set=$1 start end
    shift
    rm -rf "$work/run"
    cp -a "$work/$set" "$work/run"
    sync
    start=$(now)
    (cd "$work/run" && "$@") >/dev/null 2>&1 || true
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", b - a}'
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Each command by its name; jobs J and default in the names stand for -j.
command_of() {
    case $1 in
    xmlstarlet) echo 'exec xmlstarlet ed -L -P -u //title -x "normalize-space()" *' ;;
    in-place-j*) echo "exec '$fenwisk' --in-place -j ${1#in-place-j} -n -e title *" ;;
    check-j*) echo "exec '$fenwisk' --check -j ${1#check-j} -n -e title *" ;;
    floor-j*) echo "exec '$floor' --unchanged '$work/unchanged-$set' -j ${1#floor-j} *" ;;
    named-in-place-j*) echo "exec env LD_PRELOAD='$no_tmpfile' '$fenwisk' --in-place -j ${1#named-in-place-j} -n -e title *" ;;
    tmpfile-floor-j*) echo "exec '$floor' --unchanged '$work/unchanged-$set' --tmpfile -j ${1#tmpfile-floor-j} *" ;;
    no-fsync-in-place-j*) echo "exec env LD_PRELOAD='$work/no_fsync.so' '$fenwisk' --in-place -j ${1#no-fsync-in-place-j} -n -e title *" ;;
    baseline-in-place-j*) echo "exec '$baseline' --in-place -j ${1#baseline-in-place-j} -n -e title *" ;;
    baseline-check-j*) echo "exec '$baseline' --check -j ${1#baseline-check-j} -n -e title *" ;;
    one-process-per-file) echo "for f in *; do '$fenwisk' -n title <\"\$f\" >/dev/null; done" ;;
    esac
}

for set in machine small; do
    count=$(find "$work/$set" -type f | wc -l)
    bytes=$(du -sb "$work/$set" | cut -f1)
    # The floor only reads the files that --in-place leaves as they are.
    (cd "$work/$set" && { "$fenwisk" --check -l -n -e title -- * 2>/dev/null || true; } | sort >"$work/changed-$set" &&
        printf '%s\n' * | sort | comm -23 - "$work/changed-$set" >"$work/unchanged-$set")
    changed=$(wc -l <"$work/changed-$set")
    declare -A times=()
    names=(xmlstarlet check-j2)
    for jobs in 1 2 "$default_jobs"; do
        names+=("in-place-j$jobs" "floor-j$jobs")
    done
    names+=(named-in-place-j1 tmpfile-floor-j1 no-fsync-in-place-j2)
    [ -z "$baseline" ] || names+=(baseline-in-place-j2 baseline-check-j2)
    [ -z "${PER_PROCESS:-}" ] || names+=(one-process-per-file)
    for ((round = 0; round < rounds; round++)); do
        # The order turns each round, so that no command always goes first.
        for ((k = 0; k < ${#names[@]}; k++)); do
            name=${names[$(((k + round) % ${#names[@]}))]}
            times[$name]+="$(time_on "$set" sh -c "$(command_of "$name")") "
        done
    done
    med() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
    # ratio A B: the median of the paired round-by-round ratios A/B, and
    # their range
    ratio() {
        paste <(tr ' ' '\n' <<<"${times[$1]}" | grep .) <(tr ' ' '\n' <<<"${times[$2]}" | grep .) |
            awk '{printf "%.3f\n", $1 / $2}' | sort -g |
            awk '{r[NR] = $1} END {m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
                 printf "%.3f (%.3f-%.3f)", m, r[1], r[NR]}'
    }
    # judged A B TARGET: the ratio, and whether its median meets the target
    # (the targets are the small files')
    judged() {
        local r
        r=$(ratio "$1" "$2")
        [ "$set" = small ] || {
            echo "$r"
            return
        }
        awk -v r="$r" -v t="$3" 'BEGIN {split(r, m, " "); printf "%s (target <= %s: %s)", r, t, (m[1] + 0 <= t + 0) ? "pass" : "MISS"}'
    }
    target_xmlstarlet() { case $1 in 1) echo 1.0 ;; 2) echo 0.6 ;; *) echo - ;; esac }
    echo
    echo "files: $set, $count files ($changed of them changed), $bytes bytes, $rounds paired rounds, fresh copies each run, $default_jobs jobs by default"
    echo "| command | median wall s | paired ratio, median (range) |"
    echo "| --- | ---: | --- |"
    echo "| xmlstarlet ed -L -P -u //title -x 'normalize-space()' | $(med xmlstarlet) | 1 |"
    for jobs in 1 2 "$default_jobs"; do
        target=$(target_xmlstarlet "$jobs")
        if [ "$target" = - ]; then
            against=$(ratio "in-place-j$jobs" xmlstarlet)
        else
            against=$(judged "in-place-j$jobs" xmlstarlet "$target")
        fi
        echo "| fenwisk --in-place -j $jobs -n -e title | $(med "in-place-j$jobs") | $against of xmlstarlet; $(judged "in-place-j$jobs" "floor-j$jobs" 1.3) of the floor at -j $jobs |"
    done
    for jobs in 1 2 "$default_jobs"; do
        echo "| file_floor -j $jobs (open, read, temporary, write, syncfs a batch, rename, close) | $(med "floor-j$jobs") | $(ratio "floor-j$jobs" xmlstarlet) of xmlstarlet |"
    done
    echo "| fenwisk --check -j 2 -n -e title | $(med check-j2) | $(judged check-j2 xmlstarlet 0.25) of xmlstarlet; $(ratio check-j2 in-place-j2) of --in-place -j 2 |"
    echo "| fenwisk --in-place -j 1, a named temporary (no O_TMPFILE) | $(med named-in-place-j1) | $(ratio named-in-place-j1 in-place-j1) of O_TMPFILE and linkat |"
    echo "| file_floor -j 1 --tmpfile (O_TMPFILE and linkat) | $(med tmpfile-floor-j1) | $(ratio tmpfile-floor-j1 floor-j1) of the floor's named temporary |"
    echo "| fenwisk --in-place -j 2, fsync and syncfs no-ops | $(med no-fsync-in-place-j2) | the flush: --in-place -j 2 is $(ratio in-place-j2 no-fsync-in-place-j2) of the run without it |"
    if [ -n "$baseline" ]; then
        echo "| baseline --in-place -j 2 -n -e title | $(med baseline-in-place-j2) | this binary's: $(ratio in-place-j2 baseline-in-place-j2) of it |"
        echo "| baseline --check -j 2 -n -e title | $(med baseline-check-j2) | this binary's: $(ratio check-j2 baseline-check-j2) of it |"
    fi
    if [ -n "${PER_PROCESS:-}" ]; then
        echo "| fenwisk -n title < f > /dev/null, once per file | $(med one-process-per-file) | --in-place -j $default_jobs costs $(ratio "in-place-j$default_jobs" one-process-per-file) of it |"
    fi
    unset times
done
