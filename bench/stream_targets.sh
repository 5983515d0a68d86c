#!/usr/bin/env bash
# The streaming targets, measured and judged: the event-driven writers
# against xmllint and the bare SAX parse, gzip and xz input, the preserving
# mode, streamed location paths and leaf predicates on documents
# generated into a pipe, and the start-tag predicates and
# following-sibling::b at each size and at SIBLING_SIZES. Prints one Markdown table: each row's median and
# range, its target, and pass, MISS, "reported" (no target) or
# "failed: status N".
# usage: bench/stream_targets.sh BUILD_DIR [MEGABYTES...]   (default 100 1000)
# PAIRS (default 5): rounds over all commands at each size, the order
#   reversed every other round; ratios pair runs of the same round.
# SIBLING_SIZES (default "5 10"): two sizes at which -n
#   '//em/following-sibling::b' runs PAIRS times each, alternating; its row
#   is the larger's wall time over the smaller's.
# MEMORY_SIZES (e.g. 4000): further sizes, generated into a pipe, for the
#   peak memory and time-per-megabyte rows only, one run of each command.
# REFERENCE: a fenwisk binary to count instructions against (callgrind,
#   ASLR off, CALLGRIND_SIZE MB, default 10); without it those rows say so.
# FENWISK: the binary measured (default BUILD_DIR/src/cli/fenwisk).
# LIMIT_KIB (default 2000000): ulimit -v of every fenwisk run, so that a
#   run on the tree path fails instead of taking the machine's memory.
# RUN_TIMEOUT: seconds allowed to one run (default 60 + MEGABYTES / 2).
# BENCH_WORK: where the documents are kept (default BUILD_DIR/bench-data).
set -euo pipefail
build=$1
shift
sizes=("$@")
((${#sizes[@]})) || sizes=(100 1000)
read -r -a memory_sizes <<<"${MEMORY_SIZES:-}"
pairs=${PAIRS:-5}
limit_kib=${LIMIT_KIB:-2000000}
fenwisk=${FENWISK:-$build/src/cli/fenwisk}
reference=${REFERENCE:-}
callgrind_size=${CALLGRIND_SIZE:-10}
generate=$build/bench/generate_document
measure=$build/bench/measure
sax_parse=$build/bench/sax_parse
data=${BENCH_WORK:-$build/bench-data}
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set -f

# The decompressing references, as commands of one word.
printf '%s\n' '#!/usr/bin/env bash' 'set -o pipefail' 'zcat | xmllint -' >"$work/zcat_xmllint"
printf '%s\n' '#!/usr/bin/env bash' 'set -o pipefail' 'xzcat | xmllint -' >"$work/xzcat_xmllint"
chmod +x "$work/zcat_xmllint" "$work/xzcat_xmllint"

# Each case: its input (file, gz, xz or pipe), whether it runs under the
# memory limit, and its command. The generated document has no record or
# name elements: its repeated element is library/section, whose children
# are title, m:note, item, p (with em and b), code and meta (with creator).
declare -A cases=(
    [xmllint]="file|free|xmllint -"
    [xmllint_stream]="file|free|xmllint --stream --noout -"
    [sax]="file|free|$sax_parse"
    [all]="file|limited|$fenwisk -n //*"
    [star]="file|limited|$fenwisk -n *"
    [none]="file|limited|$fenwisk"
    [kept_star]="file|limited|$fenwisk --preserve-formatting -n *"
    [gz]="gz|limited|$fenwisk -n *"
    [gz_xmllint]="gz|free|$work/zcat_xmllint"
    [xz]="xz|limited|$fenwisk -n *"
    [xz_xmllint]="xz|free|$work/xzcat_xmllint"
    [name]="pipe|limited|$fenwisk -n item"
    [path]="pipe|limited|$fenwisk -n //section/item"
    [child_leaves]="pipe|limited|$fenwisk -n /library/section/*[not(*)]"
    [leaves]="pipe|limited|$fenwisk -n //*[not(*)]"
    [with_id]="file|limited|$fenwisk -n //*[@id]"
    [local_name]="file|limited|$fenwisk -n //*[local-name()='item']"
    [first_item]="file|limited|$fenwisk -n //item[1]"
    # Tabs separate the words of a command whose argument holds spaces.
    [type_or]="file|limited|$fenwisk	-n	//*[@type='x' or not(@id)]"
    [sibling]="file|limited|$fenwisk -n //em/following-sibling::b"
)
order=(xmllint xmllint_stream sax all star none kept_star gz gz_xmllint xz xz_xmllint name path child_leaves leaves
    with_id local_name first_item type_or)
# How each case is shown in the table.
declare -A shown=(
    [xmllint]="xmllint -" [xmllint_stream]="xmllint --stream --noout -" [sax]="bench/sax_parse"
    [all]="-n '//*'" [star]="-n '*'" [none]="no argument"
    [kept_star]="--preserve-formatting -n '*'"
    [gz]="-n '*' < doc.gz" [gz_xmllint]="zcat doc.gz \\| xmllint -"
    [xz]="-n '*' < doc.xz" [xz_xmllint]="xzcat doc.xz \\| xmllint -"
    [name]="-n item" [path]="-n '//section/item'" [child_leaves]="-n '/library/section/*[not(*)]'"
    [leaves]="-n '//*[not(*)]'"
    [with_id]="-n '//*[@id]'" [local_name]="-n \"//*[local-name()='item']\"" [first_item]="-n '//item[1]'"
    [type_or]="-n \"//*[@type='x' or not(@id)]\"" [sibling]="-n '//em/following-sibling::b'"
)

declare -A wall=() peak=() failed=()

# run_case SIZE CASE ROUND [INPUT]: one run under measure, with a timeout
# and, for fenwisk, the memory limit; records its wall time and peak memory,
# or its failure, after which the case is not run again at that size.
run_case() {
    local size=$1 name=$2 round=$3 input guard command_line
    local key="$size|$name"
    [ -z "${failed[$key]:-}" ] || return 0
    IFS='|' read -r input guard command_line <<<"${cases[$name]}"
    input=${4:-$input}
    local -a command
    if [[ $command_line == *$'\t'* ]]; then
        IFS=$'\t' read -r -a command <<<"$command_line"
    else
        read -r -a command <<<"$command_line"
    fi
    local limit=unlimited seconds=${RUN_TIMEOUT:-$((60 + size / 2))}
    [ "$guard" = free ] || limit=$limit_kib
    local doc=$data/doc-$size.xml source_file result
    case $input in
    file) source_file=$doc ;;
    gz) source_file=$doc.gz ;;
    xz) source_file=$doc.xz ;;
    pipe) source_file=/dev/stdin ;;
    esac
    if [ "$input" = pipe ]; then
        result=$("$generate" "$size" | (
            ulimit -v "$limit"
            exec "$measure" /dev/stdin /dev/null timeout -k 5 "$seconds" "${command[@]}"
        ) 2>"$work/stderr") || true
    else
        result=$( (
            ulimit -v "$limit"
            exec "$measure" "$source_file" /dev/null timeout -k 5 "$seconds" "${command[@]}"
        ) 2>"$work/stderr") || true
    fi
    local w c kib status
    read -r w c kib status <<<"$result"
    if [ -z "${status:-}" ]; then
        failed[$key]="failed: no measurement"
    elif [ "$status" -ne 0 ]; then
        local why
        why=$(head -n 1 "$work/stderr" | tr '|' '/' | cut -c 1-80)
        [ "$status" -ne 124 ] || why="timed out after $seconds s"
        [ "$limit" = unlimited ] || why+="${why:+, }ulimit -v $limit"
        failed[$key]="failed: status $status ($why)"
    else
        wall[$key|$round]=$w
        peak[$key]+=" $kib"
    fi
}

# summary [FORMAT]: the median, least and greatest of the numbers on
# standard input, each printed with FORMAT (default %.3f).
summary() {
    sort -g | awk -v f="${1:-%.3f}" '{a[NR] = $1}
        END {if (NR) printf f " " f " " f "\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[1], a[NR]}'
}

# judge VALUE TARGET: pass when VALUE is at most TARGET; no target reports.
judge() {
    if [ -z "$2" ]; then
        echo reported
    else
        awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "pass" : "MISS"}'
    fi
}

row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 |"; }

# ratio_row ISSUE SIZE A B TARGET: the wall time of A against B, paired by round.
ratio_row() {
    local issue=$1 size=$2 a=$3 b=$4 target=$5
    local what="\`${shown[$a]}\` / \`${shown[$b]}\`, wall"
    local fault=${failed[$size|$a]:-${failed[$size|$b]:-}}
    if [ -n "$fault" ]; then
        [ -n "${failed[$size|$a]:-}" ] && fault="\`${shown[$a]}\` $fault" || fault="\`${shown[$b]}\` $fault"
        row "$issue" "$what" "$size MB" "$fault" "${target:+<= $target}" failed
        return
    fi
    local ratios=() round
    for ((round = 0; round < pairs; round++)); do
        ratios+=("$(awk -v a="${wall[$size|$a|$round]}" -v b="${wall[$size|$b|$round]}" 'BEGIN {printf "%.3f", a / b}')")
    done
    local m lo hi
    read -r m lo hi <<<"$(printf '%s\n' "${ratios[@]}" | summary)"
    row "$issue" "$what" "$size MB" "$m ($lo to $hi), $pairs pairs" "${target:+<= $target}" "$(judge "$m" "$target")"
}

# peak_row ISSUE SIZE CASE [BYTES SHOWN]: peak memory, judged on the
# greatest of the runs against BYTES (default 100 MB, shown "<= 100 MB");
# BYTES "" reports.
peak_row() {
    local issue=$1 size=$2 name=$3 m lo hi
    local bytes=${4-100000000} target=${5-"<= 100 MB"}
    local what="\`${shown[$name]}\`, peak RSS"
    if [ -n "${failed[$size|$name]:-}" ]; then
        row "$issue" "$what" "$size MB" "${failed[$size|$name]}" "$target" failed
        return
    fi
    read -r m lo hi <<<"$(printf '%s\n' ${peak[$size|$name]} | summary %d)"
    local mib
    mib=$(awk -v m="$m" -v l="$lo" -v h="$hi" 'BEGIN {printf "%.1f MiB (%.1f to %.1f)", m / 1024, l / 1024, h / 1024}')
    row "$issue" "$what" "$size MB" "$mib" "$target" "$(judge "$((hi * 1024))" "$bytes")"
}

# growth_row ISSUE CASE SMALL LARGE TARGET: the wall time at LARGE MB over
# the time at SMALL MB, paired by round.
growth_row() {
    local issue=$1 name=$2 small=$3 large=$4 target=$5
    local what="\`${shown[$name]}\`, wall at $large MB / at $small MB"
    local fault=${failed[$small|$name]:-${failed[$large|$name]:-}}
    if [ -n "$fault" ]; then
        row "$issue" "$what" "$small, $large MB" "$fault" "${target:+<= $target}" failed
        return
    fi
    local ratios=() round
    for ((round = 0; round < pairs; round++)); do
        ratios+=("$(awk -v a="${wall[$large|$name|$round]}" -v b="${wall[$small|$name|$round]}" 'BEGIN {printf "%.3f", a / b}')")
    done
    local m lo hi
    read -r m lo hi <<<"$(printf '%s\n' "${ratios[@]}" | summary)"
    row "$issue" "$what" "$small, $large MB" "$m ($lo to $hi), $pairs pairs" "${target:+<= $target}" "$(judge "$m" "$target")"
}

# flat_row ISSUE CASE SMALL LARGE TARGET: wall time per megabyte at the
# largest size against the smallest, medians; the range pairs the extremes.
flat_row() {
    local issue=$1 name=$2 small=$3 large=$4 target=$5 size values=()
    local what="\`${shown[$name]}\`, wall per MB at $large MB / at $small MB"
    for size in "$small" "$large"; do
        if [ -n "${failed[$size|$name]:-}" ]; then
            row "$issue" "$what" "$small to $large MB" "$size MB ${failed[$size|$name]}" "${target:+<= $target}" failed
            return
        fi
        values+=("$(for key in "${!wall[@]}"; do if [[ $key == "$size|$name|"* ]]; then echo "${wall[$key]}"; fi; done | summary)")
    done
    local m lo hi
    read -r m lo hi < <(awk -v s="${values[0]}" -v l="${values[1]}" -v a="$small" -v b="$large" 'BEGIN {
        split(s, x, " "); split(l, y, " ")
        printf "%.3f %.3f %.3f\n", (y[1] / b) / (x[1] / a), (y[2] / b) / (x[3] / a), (y[3] / b) / (x[2] / a)}')
    row "$issue" "$what" "$small to $large MB" "$m ($lo to $hi)" "${target:+<= $target}" "$(judge "$m" "$target")"
}

prepare() {
    local doc=$data/doc-$1.xml
    [ -s "$doc" ] || "$generate" "$1" >"$doc"
    [ -s "$doc.gz" ] && [ "$doc.gz" -nt "$doc" ] || gzip -c "$doc" >"$doc.gz"
    [ -s "$doc.xz" ] && [ "$doc.xz" -nt "$doc" ] || xz -T0 -c "$doc" >"$doc.xz"
}

for size in "${sizes[@]}"; do
    prepare "$size"
    for ((round = 0; round < pairs; round++)); do
        echo "stream_targets: $size MB, round $((round + 1)) of $pairs" >&2
        if ((round % 2 == 0)); then
            names=("${order[@]}")
        else
            names=()
            for ((k = ${#order[@]} - 1; k >= 0; k--)); do names+=("${order[k]}"); done
        fi
        for name in "${names[@]}"; do run_case "$size" "$name" "$round"; done
    done
done
read -r -a sibling_sizes <<<"${SIBLING_SIZES:-5 10}"
for size in "${sibling_sizes[@]}"; do prepare "$size"; done
for ((round = 0; round < pairs; round++)); do
    echo "stream_targets: following-sibling::b at ${sibling_sizes[*]} MB, round $((round + 1)) of $pairs" >&2
    if ((round % 2 == 0)); then
        names=("${sibling_sizes[@]}")
    else
        names=("${sibling_sizes[1]}" "${sibling_sizes[0]}")
    fi
    for size in "${names[@]}"; do run_case "$size" sibling "$round"; done
done
for size in "${memory_sizes[@]}"; do
    echo "stream_targets: $size MB, memory" >&2
    for name in all star none name path child_leaves leaves; do run_case "$size" "$name" 0 pipe; done
done

# count BINARY ARGUMENT...: instructions of one run on the callgrind document, or its failure.
count() {
    local log=$work/callgrind.log status=0
    # ASLR off and libxml2's clock-seeded hashes fixed: repeatable counts.
    LD_PRELOAD=$build/bench/libfixed_time.so setarch -R valgrind --tool=callgrind \
        --callgrind-out-file=/dev/null --log-file="$log" "$@" \
        <"$data/doc-$callgrind_size.xml" >/dev/null 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "failed: status $status"
    else
        awk '/Collected/ {print $NF}' "$log"
    fi
}
declare -A instructions=()
if [ -n "$reference" ]; then
    [ -s "$data/doc-$callgrind_size.xml" ] || "$generate" "$callgrind_size" >"$data/doc-$callgrind_size.xml"
    for name in all star none; do
        echo "stream_targets: callgrind, ${shown[$name]}" >&2
        read -r -a arguments <<<"${cases[$name]#*|*|"$fenwisk"}"
        instructions[$name]=$(count "$fenwisk" "${arguments[@]}")
        instructions[reference_$name]=$(count "$reference" "${arguments[@]}")
    done
fi
# instruction_row ISSUE CASE TARGET
instruction_row() {
    local issue=$1 name=$2 target=$3
    local what="\`${shown[$name]}\` instructions / REFERENCE's"
    if [ -z "$reference" ]; then
        row "$issue" "$what" "$callgrind_size MB" "no reference given (REFERENCE=/path/to/fenwisk)" "<= $target" "skipped"
        return
    fi
    local new=${instructions[$name]} old=${instructions[reference_$name]}
    if [[ $new == failed* || $old == failed* || -z $new || -z $old ]]; then
        local fault="new: ${new:-no count}, reference: ${old:-no count}"
        row "$issue" "$what" "$callgrind_size MB" "$fault" "<= $target" "failed"
        return
    fi
    local r
    r=$(awk -v a="$new" -v b="$old" 'BEGIN {printf "%.4f", a / b}')
    row "$issue" "$what" "$callgrind_size MB" "$r ($((new / 1000000)) M / $((old / 1000000)) M)" "<= $target" "$(judge "$r" "$target")"
}

first=${sizes[0]}
for size in "${sizes[@]}"; do [ "$size" -ne 100 ] || first=100; done
all_sizes=("${sizes[@]}" "${memory_sizes[@]}")
smallest=$(printf '%s\n' "${all_sizes[@]}" | sort -n | head -n 1)
largest=$(printf '%s\n' "${all_sizes[@]}" | sort -n | tail -n 1)

echo "Streaming targets, $(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, $fenwisk; documents from"
echo "bench/generate_document. \`//section/item\` stands for \`//record/name\`, \`/library/section/*[not(*)]\`"
echo "for \`/corpus/section/record/*[not(*)]\` and \`-n item\` for \`-n name\` (these documents' elements);"
echo "those rows read the document generated into a pipe, the others a file. fenwisk runs under ulimit -v $limit_kib."
echo
echo "| issue | target | size | measured: median (range) | target | result |"
echo "| --- | --- | ---: | ---: | ---: | --- |"
for size in "${sizes[@]}"; do
    for name in all star none; do
        ratio_row 20 "$size" "$name" xmllint 0.5
        ratio_row 20 "$size" "$name" xmllint_stream 1.0
        ratio_row 20 "$size" "$name" sax ""
        peak_row 20 "$size" "$name"
    done
    ratio_row 20 "$size" kept_star xmllint 0.6
    ratio_row 20 "$size" gz gz_xmllint 0.5
    ratio_row 20 "$size" xz xz_xmllint ""
done
for size in "${memory_sizes[@]}"; do
    for name in all star none; do peak_row 20 "$size" "$name"; done
done
for name in all star none; do instruction_row 20 "$name" 0.55; done
for size in "${all_sizes[@]}"; do
    for name in path child_leaves leaves; do peak_row 21 "$size" "$name"; done
done
if [ "$smallest" != "$largest" ]; then
    for name in path child_leaves leaves; do flat_row 21 "$name" "$smallest" "$largest" 1.10; done
    flat_row 21 name "$smallest" "$largest" ""
fi
for name in path child_leaves leaves; do ratio_row 21 "$first" "$name" name 1.10; done
instruction_row 21 all 1.01
# The start-tag predicates: //*[@id] has targets at 50 MB, the others are
# reported.
for size in "${sizes[@]}"; do
    for name in with_id local_name first_item type_or; do
        target_ratio="" target_bytes="" target_shown=""
        if [ "$name" = with_id ] && [ "$size" = 50 ]; then
            target_ratio=0.5 target_bytes=104857600 target_shown="<= 100 MiB"
        fi
        ratio_row 38 "$size" "$name" xmllint "$target_ratio"
        ratio_row 38 "$size" "$name" all ""
        peak_row 38 "$size" "$name" "$target_bytes" "$target_shown"
    done
done
growth_row 38 sibling "${sibling_sizes[0]}" "${sibling_sizes[1]}" 2.6
