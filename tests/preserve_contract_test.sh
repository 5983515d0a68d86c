#!/usr/bin/env bash
# The four promises of --preserve-formatting (see bench/preserve_contract.sh)
# on the bundled examples, the fixtures made for it and a generated
# document of a megabyte.
# usage: preserve_contract_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/generate_document" 1 >"$work/generated.xml"
gzip -nc "$source_dir/tests/fixtures/preserve/strings.xml" >"$work/strings.xml.gz"
# An element streamed while its large first child is still open.
awk 'BEGIN {
    printf "<r><h><c>";
    for (i = 0; i < 9000; i++) printf "<e/>";
    printf "</c> x </h></r>\n";
}' >"$work/open-first-child.xml"
JOBS=4 "$source_dir/bench/preserve_contract.sh" "$build/src/cli/fenwisk" \
    "$source_dir/examples" "$source_dir/tests/fixtures/preserve" "$work"
