#!/usr/bin/env bash
# Benchmarks fenwisk against the floor (the libxml2 work it cannot avoid) and
# against the peers, and prints one table. usage: bench/run.sh BUILD_DIR [MEGABYTES...]
# RUNS (default 3) sets how many runs each median is taken over;
# SYSTEM_ALLOCATOR_BUILD names a second build made with
# -DFENWISK_ALLOCATOR=system to compare.
set -euo pipefail
build=$1
shift
sizes=("$@")
((${#sizes[@]})) || sizes=(10 100 500)
runs=${RUNS:-3}
bench_dir=$(dirname "$(realpath "$0")")
work=${BENCH_WORK:-$build/bench-data}
mkdir -p "$work"

fenwisk=$build/src/cli/fenwisk
floor=$build/bench/floor
measure=$build/bench/measure

# median of the numbers on standard input
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Each case: its name, the floor case it is compared with, and its command.
cases=(
    "floor|floor|$floor"
    "fenwisk|floor|$fenwisk"
    "floor //p|floor //p|$floor //p"
    "fenwisk //p|floor //p|$fenwisk //p"
    "floor //*|floor //*|$floor //*"
    "fenwisk -n //*|floor //*|$fenwisk -n //*"
    "floor //@*|floor //@*|$floor //@*"
    "fenwisk -n //@*|floor //@*|$fenwisk -n //@*"
    "fenwisk --preserve-formatting -n //*|floor //*|$fenwisk --preserve-formatting -n //*"
    "fenwisk --preserve-formatting -n //@*|floor //@*|$fenwisk --preserve-formatting -n //@*"
)
if [ -n "${SYSTEM_ALLOCATOR_BUILD:-}" ]; then
    cases+=("fenwisk -n //* (system allocator)|floor //*|$SYSTEM_ALLOCATOR_BUILD/src/cli/fenwisk -n //*"
        "fenwisk -n //@* (system allocator)|floor //@*|$SYSTEM_ALLOCATOR_BUILD/src/cli/fenwisk -n //@*")
fi
# The tree path proper: XPath that is more than a name.
cases+=(
    "fenwisk -n /descendant::*|floor //*|$fenwisk -n /descendant::*"
    "fenwisk -n //*[true()]|floor //*|$fenwisk -n //*[true()]"
    "fenwisk -n //*[@*]|floor //*|$fenwisk -n //*[@*]"
)
if [ -n "${SYSTEM_ALLOCATOR_BUILD:-}" ]; then
    cases+=("fenwisk -n /descendant::* (system allocator)|floor //*|$SYSTEM_ALLOCATOR_BUILD/src/cli/fenwisk -n /descendant::*")
fi
cases+=(
    "xmllint -|floor|xmllint -"
    "xsltproc|floor //*|xsltproc $bench_dir/normalize.xsl -"
    # Debian's python3, the one python3-lxml is installed for.
    "python-lxml|floor //*|/usr/bin/python3 $bench_dir/normalize.py"
)

echo "| size | command | wall s | CPU s | peak MiB | wall / floor | CPU / floor | peak / floor |"
echo "| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: |"
for size in "${sizes[@]}"; do
    doc=$work/doc-$size.xml
    [ -s "$doc" ] || "$build/bench/generate_document" "$size" >"$doc"
    # Nothing here may change a byte: the round trip must be the floor's.
    cmp -s <("$fenwisk" <"$doc") <("$floor" <"$doc") || {
        echo "bench: fenwisk with no argument differs from the floor on $doc" >&2
        exit 1
    }
    declare -A walls=() cpus=() peak=() wall=() cpu=() failed=()
    # Round after round over all cases, so that a drift of the machine
    # touches every case alike.
    for ((round = 0; round < runs; round++)); do
        for entry in "${cases[@]}"; do
            IFS='|' read -r name base command_line <<<"$entry"
            read -r -a command <<<"$command_line"
            read -r w c kib status <<<"$("$measure" "$doc" /dev/null "${command[@]}" 2>/dev/null)"
            if [ "$status" -ne 0 ]; then
                failed[$name]=$status
                continue
            fi
            walls[$name]+=" $w"
            cpus[$name]+=" $c"
            ((kib > ${peak[$name]:-0})) && peak[$name]=$kib
        done
    done
    for entry in "${cases[@]}"; do
        IFS='|' read -r name base command_line <<<"$entry"
        [ -z "${failed[$name]:-}" ] || continue
        wall[$name]=$(printf '%s\n' ${walls[$name]} | median)
        cpu[$name]=$(printf '%s\n' ${cpus[$name]} | median)
    done
    for entry in "${cases[@]}"; do
        IFS='|' read -r name base command_line <<<"$entry"
        if [ -n "${failed[$name]:-}" ]; then
            echo "| $size MB | \`$name\` | exit status ${failed[$name]} | | | | | |"
            continue
        fi
        awk -v s="$size" -v n="$name" -v w="${wall[$name]}" -v c="${cpu[$name]}" -v p="${peak[$name]}" \
            -v bw="${wall[$base]}" -v bc="${cpu[$base]}" -v bp="${peak[$base]}" \
            'BEGIN {printf "| %s MB | `%s` | %.2f | %.2f | %d | %.3f | %.3f | %.3f |\n", s, n, w, c, p / 1024, w / bw, c / bc, p / bp}'
    done
    for name in "fenwisk -n //*" "fenwisk -n //* (system allocator)" "fenwisk -n /descendant::*" \
        "fenwisk -n /descendant::* (system allocator)"; do
        [ -n "${wall[$name]:-}" ] || continue
        awk -v s="$size" -v n="$name" -v w="${wall[$name]}" -v x="${wall[xmllint -]}" \
            'BEGIN {printf "| %s MB | `%s` against `xmllint -` (a round trip with no trimming) | | | | %.3f | | |\n", s, n, w / x}'
    done
    # The preserving mode against the default one: time, and peak memory
    # beyond the default's, against the size of the input it keeps.
    input_mib=$(awk -v b="$(stat -c %s "$doc")" 'BEGIN {printf "%.1f", b / 1048576}')
    for what in "-n //*" "-n //@*"; do
        kept="fenwisk --preserve-formatting $what" plain="fenwisk $what"
        [ -n "${wall[$kept]:-}" ] && [ -n "${wall[$plain]:-}" ] || continue
        awk -v s="$size" -v n="$kept" -v m="$plain" -v w="${wall[$kept]}" -v d="${wall[$plain]}" \
            -v p="${peak[$kept]}" -v q="${peak[$plain]}" -v i="$input_mib" \
            'BEGIN {printf "| %s MB | `%s` against `%s`: peak %+.1f MiB (input %s MiB) | | | | %.3f | | |\n", s, n, m, (p - q) / 1024, i, w / d}'
    done
    for pair in "fenwisk -n //*[true()]" "fenwisk -n //*[@*]"; do
        [ -n "${wall[$pair]:-}" ] && [ -n "${wall[fenwisk -n /descendant::*]:-}" ] || continue
        awk -v s="$size" -v n="$pair" -v w="${wall[$pair]}" -v d="${wall[fenwisk -n /descendant::*]}" \
            'BEGIN {printf "| %s MB | `%s` against `fenwisk -n /descendant::*` | | | | %.3f | | |\n", s, n, w / d}'
    done
    unset walls cpus peak wall cpu failed
done

# Instruction counts: the figure that a noisy machine does not move.
doc=$work/doc-${CALLGRIND_SIZE:-10}.xml
[ -s "$doc" ] || "$build/bench/generate_document" "${CALLGRIND_SIZE:-10}" >"$doc"
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" <"$doc" 2>&1 >/dev/null |
        awk '/Collected/ {print $NF}'
}
floor_ir=$(count "$floor" '//*')
fenwisk_ir=$(count "${SYSTEM_ALLOCATOR_BUILD:-$build}/src/cli/fenwisk" -n '//*')
descendant_ir=$(count "$fenwisk" -n '/descendant::*')
true_ir=$(count "$fenwisk" -n '//*[true()]')
xmllint_ir=$(count xmllint -)
kept_ir=$(count "$fenwisk" --preserve-formatting -n '//*')
default_ir=$(count "$fenwisk" -n '//*')
echo
echo "callgrind on $(basename "$doc"): floor //* $floor_ir instructions, fenwisk -n //* (system allocator) $fenwisk_ir," \
    "ratio $(awk -v a="$fenwisk_ir" -v b="$floor_ir" 'BEGIN {printf "%.3f", a / b}')"
echo "callgrind on $(basename "$doc"): fenwisk -n /descendant::* $descendant_ir, fenwisk -n //*[true()] $true_ir," \
    "xmllint - $xmllint_ir instructions; /descendant::* against xmllint" \
    "$(awk -v a="$descendant_ir" -v b="$xmllint_ir" 'BEGIN {printf "%.3f", a / b}')"
echo "callgrind on $(basename "$doc"): fenwisk --preserve-formatting -n //* $kept_ir, fenwisk -n //* $default_ir instructions," \
    "ratio $(awk -v a="$kept_ir" -v b="$default_ir" 'BEGIN {printf "%.3f", a / b}')"

# Many element arguments: what each one adds should not grow with their number.
small=$work/doc-1.xml
[ -s "$small" ] || "$build/bench/generate_document" 1 >"$small"
many() { for ((i = 0; i < $1; i++)); do echo "/library/section[$((i % 50 + 1))]/item"; done; }
mapfile -t thousand < <(many 1000)
mapfile -t ten_thousand < <(many 10000)
doc=$small
# The baseline is a run on the tree path that selects nothing, as the
# arguments below take the tree path.
i0=$(count "$fenwisk" /..)
i1=$(count "$fenwisk" "${thousand[@]}")
i10=$(count "$fenwisk" "${ten_thousand[@]}")
echo "1 MB document, instructions per element argument: $(((i1 - i0) / 1000)) with 1,000 arguments," \
    "$(((i10 - i0) / 10000)) with 10,000"

echo
"$build/bench/text_operations_benchmark" --benchmark_min_time=0.2 2>/dev/null | grep -E '^(memcpy|trim|normalize)'
