#!/usr/bin/env bash
# The -j curve of --check: `--check -n -e title` over 10,000 small files
# (those of bench/files.sh), named as operands, at each -j given and at the
# default (one job a processor). The commands take turns in rounds whose
# order turns each round; each row gives the median wall time and the
# medians (with their range) of the rounds' paired ratios to -j 1 and to
# -j 4. With BASELINE=another fenwisk binary, its default -j joins the
# rounds, and its ratio to this binary's default is given. With FILES=N,
# N files instead of 10,000; with WALK=1 the directory is the operand
# instead of its files.
# usage: [BASELINE=FENWISK] bench/check_jobs.sh FENWISK [ROUNDS [JOBS...]]   (9 rounds; -j 1 2 4 8)
set -euo pipefail
fenwisk=$(realpath "$1")
baseline=${BASELINE:+$(realpath "$BASELINE")}
rounds=${2:-9}
shift $(($# > 1 ? 2 : 1))
jobs=("$@")
((${#jobs[@]})) || jobs=(1 2 4 8)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/small"
for ((i = 1; i <= ${FILES:-10000}; i++)); do
    printf '<?xml version="1.0"?>\n<item id="%s">\n  <title>  Item %s  </title>\n  <body>Some text</body>\n</item>\n' \
        "$i" "$i" >"$work/small/$i.xml"
done

names=()
for j in "${jobs[@]}"; do names+=("j$j"); done
names+=(default)
[ -z "$baseline" ] || names+=(baseline)
# run NAME: its wall time in seconds.
run() {
    local binary=$fenwisk jobs=()
    case $1 in
    j*) jobs=(-j "${1#j}") ;;
    baseline) binary=$baseline ;;
    esac
    local start=$EPOCHREALTIME
    if [ -n "${WALK:-}" ]; then
        "$binary" --check "${jobs[@]}" -n -e title -- . >/dev/null 2>&1 || true
    else
        "$binary" --check "${jobs[@]}" -n -e title -- * >/dev/null 2>&1 || true
    fi
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
cd "$work/small"
run default >/dev/null # the files in the page cache
declare -A times
for ((r = 0; r < rounds; r++)); do
    n=${#names[@]}
    for ((k = 0; k < n; k++)); do
        name=${names[$(((k + r) % n))]}
        times[$name]+="$(run "$name") "
    done
done

# median of the numbers given, then its range
median() { printf '%s\n' "$@" | sort -g | awk '{ r[NR] = $1 } END {
    m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "%.3f (%.3f-%.3f)", m, r[1], r[NR] }'; }
ratios() {
    local -a a=(${times[$1]}) b=(${times[$2]}) out=()
    for ((r = 0; r < rounds; r++)); do
        out+=("$(awk -v a="${a[r]}" -v b="${b[r]}" 'BEGIN { printf "%.4f", a / b }')")
    done
    median "${out[@]}"
}
echo "--check -n -e title, ${FILES:-10000} small files${WALK:+ (walked)}, $rounds rounds, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| -j | ms | / -j 1 | / -j 4 |"
echo "| ---: | ---: | ---: | ---: |"
for name in "${names[@]}"; do
    [ "$name" = baseline ] && continue
    ms=$(printf '%s\n' ${times[$name]} | sort -g | awk '{ r[NR] = $1 } END { printf "%.0f", 1000 * ((NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }')
    one=$([ -n "${times[j1]:-}" ] && ratios "$name" j1 || echo -)
    four=$([ -n "${times[j4]:-}" ] && ratios "$name" j4 || echo -)
    echo "| ${name#j} | $ms | $one | $four |"
done
[ -z "$baseline" ] || echo "this binary's default / the baseline's default: $(ratios default baseline)"
