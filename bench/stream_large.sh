#!/usr/bin/env bash
# The streaming path on documents generated into the pipe, never stored:
# wall and CPU time, time per megabyte and peak memory for each command,
# beside the tree path and xmllint where they fit in memory.
# usage: bench/stream_large.sh BUILD_DIR [MEGABYTES...]   (default 100 500 4000)
# TREE_LIMIT (default 500) is the largest size given to the tree path and
# xmllint, whose memory is about ten times the document.
set -euo pipefail
build=$1
shift
sizes=("$@")
((${#sizes[@]})) || sizes=(100 500 4000)
tree_limit=${TREE_LIMIT:-500}
fenwisk=$build/src/cli/fenwisk
generate=$build/bench/generate_document
measure=$build/bench/measure

# The generated documents are library/section/item: the last four are a
# name test and the paths that do the same job or a near one.
streamed=("-n *" "-n //* //@*" "" "-n item" "-n //section/item" "-n /library/section/*[not(*)]"
    "-n //*[not(*)]")
tree=("-n /descendant::* //@*[true()]")

echo "| size | command | path | wall s | CPU s | s per 100 MB (wall) | peak MiB | status |"
echo "| ---: | --- | --- | ---: | ---: | ---: | ---: | ---: |"
row() {
    local size=$1 path=$2
    shift 2
    local w c kib status
    read -r w c kib status <<<"$("$generate" "$size" | "$measure" /dev/stdin /dev/null "$@" 2>/dev/null)"
    awk -v s="$size" -v p="$path" -v n="${*:1}" -v w="$w" -v c="$c" -v k="$kib" -v st="$status" \
        'BEGIN {sub(/^[^ ]*\//, "", n); printf "| %s MB | `%s` | %s | %.2f | %.2f | %.3f | %d | %s |\n", s, n, p, w, c, w / s * 100, k / 1024, st}'
}
set -f
for size in "${sizes[@]}"; do
    for args in "${streamed[@]}"; do
        # shellcheck disable=SC2086
        row "$size" streaming "$fenwisk" $args
    done
    if [ "$size" -le "$tree_limit" ]; then
        for args in "${tree[@]}"; do
            # shellcheck disable=SC2086
            row "$size" tree "$fenwisk" $args
        done
        row "$size" tree xmllint -
    fi
done
