#!/usr/bin/env bash
# Many files in one process: --in-place and --check against xmlstarlet's
# in-place edit, on fresh copies of the machine's own XML files and on
# 10,000 small files, in paired rounds that alternate the commands; the
# cost of the flush to disk; the cost per file against one fenwisk process
# per file.
# With BASELINE=another fenwisk binary, its --in-place and --check join the
# rounds, and the table gives this binary's paired ratio to it.
# usage: [BASELINE=FENWISK] bench/files.sh FENWISK_BINARY [ROUNDS]   (ROUNDS default 5)
set -euo pipefail
fenwisk=$(realpath "$1")
baseline=${BASELINE:+$(realpath "$BASELINE")}
rounds=${2:-5}
bench_dir=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v xmlstarlet >/dev/null || {
    echo "bench/files.sh: xmlstarlet is not installed" >&2
    exit 1
}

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

for set in machine small; do
    count=$(find "$work/$set" -type f | wc -l)
    bytes=$(du -sb "$work/$set" | cut -f1)
    declare -A times=()
    names=(xmlstarlet in-place check in-place-no-fsync one-process-per-file)
    [ -z "$baseline" ] || names+=(baseline-in-place baseline-check)
    for ((round = 0; round < rounds; round++)); do
        # The order turns each round, so that no command always goes first.
        for ((k = 0; k < ${#names[@]}; k++)); do
            name=${names[$(((k + round) % ${#names[@]}))]}
            case $name in
            xmlstarlet) t=$(time_on "$set" sh -c 'exec xmlstarlet ed -L -P -u //title -x "normalize-space()" *') ;;
            in-place) t=$(time_on "$set" sh -c "exec '$fenwisk' --in-place -n -e title *") ;;
            check) t=$(time_on "$set" sh -c "exec '$fenwisk' --check -n -e title *") ;;
            in-place-no-fsync) t=$(time_on "$set" env LD_PRELOAD="$work/no_fsync.so" sh -c "exec '$fenwisk' --in-place -n -e title *") ;;
            baseline-in-place) t=$(time_on "$set" sh -c "exec '$baseline' --in-place -n -e title *") ;;
            baseline-check) t=$(time_on "$set" sh -c "exec '$baseline' --check -n -e title *") ;;
            one-process-per-file) t=$(time_on "$set" sh -c "for f in *; do '$fenwisk' -n title <\"\$f\" >/dev/null; done") ;;
            esac
            times[$name]+="$t "
        done
    done
    med() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
    # ratio A B: the median of the paired round-by-round ratios A/B
    ratio() {
        paste <(tr ' ' '\n' <<<"${times[$1]}" | grep .) <(tr ' ' '\n' <<<"${times[$2]}" | grep .) |
            awk '{printf "%.3f\n", $1 / $2}' | median
    }
    echo
    echo "files: $set, $count files, $bytes bytes, $rounds paired rounds, fresh copies each run"
    echo "| command | median wall s | paired ratio |"
    echo "| --- | ---: | --- |"
    echo "| xmlstarlet ed -L -P -u //title -x 'normalize-space()' | $(med xmlstarlet) | 1 |"
    echo "| fenwisk --in-place -n -e title | $(med in-place) | $(ratio in-place xmlstarlet) of xmlstarlet (target <= 0.5) |"
    echo "| fenwisk --check -n -e title | $(med check) | $(ratio check xmlstarlet) of xmlstarlet, $(ratio check in-place) of --in-place |"
    echo "| fenwisk --in-place, fsync a no-op | $(med in-place-no-fsync) | the flush: $(ratio in-place in-place-no-fsync) x the run without it |"
    echo "| fenwisk -n title < f > /dev/null, once per file | $(med one-process-per-file) | --in-place costs $(ratio in-place one-process-per-file) of it |"
    if [ -n "$baseline" ]; then
        echo "| baseline --in-place -n -e title | $(med baseline-in-place) | this binary's --in-place: $(ratio in-place baseline-in-place) of it |"
        echo "| baseline --check -n -e title | $(med baseline-check) | this binary's --check: $(ratio check baseline-check) of it |"
    fi
    unset times
done
