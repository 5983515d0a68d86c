#!/usr/bin/env bash
# The wall time of one command against another's, from pairs of runs in
# alternating order (A B, B A, ...), so that the machine's drift falls on
# both alike: prints the median ratio A/B and its range.
# usage: bench/paired_ratio.sh MEASURE INPUT PAIRS 'COMMAND A' 'COMMAND B'
set -euo pipefail
measure=$1 input=$2 pairs=$3 a=$4 b=$5
ratios=()
for ((i = 0; i < pairs; i++)); do
    set -f
    if ((i % 2 == 0)); then
        # shellcheck disable=SC2086
        ta=$("$measure" "$input" /dev/null $a | cut -d' ' -f1)
        # shellcheck disable=SC2086
        tb=$("$measure" "$input" /dev/null $b | cut -d' ' -f1)
    else
        # shellcheck disable=SC2086
        tb=$("$measure" "$input" /dev/null $b | cut -d' ' -f1)
        # shellcheck disable=SC2086
        ta=$("$measure" "$input" /dev/null $a | cut -d' ' -f1)
    fi
    set +f
    ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.3f", a / b }')")
done
printf '%s\n' "${ratios[@]}" | sort -g | awk -v a="$a" -v b="$b" '
    { r[NR] = $1 }
    END {
        m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
        printf "%s / %s: median %.3f (%s to %s) over %d pairs\n", a, b, m, r[1], r[NR], NR
    }'
