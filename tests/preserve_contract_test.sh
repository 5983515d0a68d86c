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
JOBS=4 "$source_dir/bench/preserve_contract.sh" "$build/src/cli/fenwisk" \
    "$source_dir/examples" "$source_dir/tests/fixtures/preserve" "$work"
