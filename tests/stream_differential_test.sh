#!/usr/bin/env bash
# The streaming path against the tree path (see bench/stream_differential.sh)
# on the fixtures made for it (nesting, mixed content, namespaces, entities
# and an internal subset, CDATA, comments and PIs around the root, CRLF,
# ISO-8859-1, UTF-16, XHTML 1.0), the bundled examples and a generated
# document of a megabyte.
# usage: stream_differential_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/generate_document" 1 >"$work/generated.xml"
gzip -nc "$source_dir/tests/fixtures/stream/namespaces.xml" >"$work/namespaces.xml.gz"
JOBS=4 "$source_dir/bench/stream_differential.sh" "$build/src/cli/fenwisk" \
    "$source_dir/tests/fixtures" "$source_dir/examples" "$work"
