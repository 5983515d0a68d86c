#!/usr/bin/env bash
# The benchmark's tools on a small document: the generator makes a
# well-formed document, the floor writes what fenwisk writes with no
# argument, and trimming it keeps it well-formed.
# usage: bench_smoke_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/generate_document" 1 >"$work/doc.xml"
size=$(stat -c %s "$work/doc.xml")
[ "$size" -gt 950000 ] && [ "$size" -lt 1050000 ]
xmllint --noout "$work/doc.xml"
cmp <("$build/bench/floor" '//*' <"$work/doc.xml") <("$build/src/cli/fenwisk" <"$work/doc.xml")
"$build/src/cli/fenwisk" -n '//*' '//@*' <"$work/doc.xml" | xmllint --noout -
read -r wall cpu kib status <<<"$("$build/bench/measure" "$work/doc.xml" /dev/null "$build/src/cli/fenwisk" -n '//*')"
[ "$status" -eq 0 ] && [ "$kib" -gt 0 ]
echo "generated $size bytes; fenwisk -n //* took $wall s, $kib KiB"
