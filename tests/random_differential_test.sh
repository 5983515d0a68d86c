#!/usr/bin/env bash
# The random differential (see bench/random_differential.sh) in short:
# a few hundred small random documents, three of the fixed argument lists
# and four drawn from the streamed predicates each (run with --stream), and a
# handful of documents whose text crosses libxml2's limit late, or stays
# just under it; fewer of each with the sanitizers, which are slow to start.
# usage: random_differential_test.sh SOURCE_DIR BUILD_DIR [sanitized]
set -euo pipefail
source_dir=$1 build=$2
small=300 large=4
[ "${3:-}" != sanitized ] || small=100 large=2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
LISTS=3 PREDICATES=4 JOBS=4 KEEP="$work/small" "$source_dir/bench/random_differential.sh" 27 "$small" \
    "$build/src/cli/fenwisk" "$build/bench/random_document" || status=1
LARGE=1 JOBS=4 KEEP="$work/large" "$source_dir/bench/random_differential.sh" 30 "$large" \
    "$build/src/cli/fenwisk" "$build/bench/random_document" || status=1
# A small document that disagrees is shown whole, as it is gone with the run.
for kept in "$work"/small/*.xml; do
    [ -e "$kept" ] || continue
    echo "--- $(basename "$kept"):"
    head -c 4000 "$kept"
    echo
done
exit "$status"
