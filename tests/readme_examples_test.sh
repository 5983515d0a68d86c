#!/usr/bin/env bash
# Runs every "$ " command of the console blocks of the README and doc/ in
# examples/ and compares what it prints with the lines after it.
# usage: readme_examples_test.sh SOURCE_DIR FENWISK_BINARY
set -euo pipefail
source_dir=$(realpath "$1")
bin_dir=$(mktemp -d)
trap 'rm -rf "$bin_dir"' EXIT
ln -s "$(realpath "$2")" "$bin_dir/fenwisk"
examples=$source_dir/examples

failures=0
count=0
check() {
    [ -n "$command" ] || return 0
    count=$((count + 1))
    actual=$(cd "$examples" && PATH="$bin_dir:$PATH" bash -c "$command" 2>&1 || true)
    if [ "$actual" != "$expected" ]; then
        failures=$((failures + 1))
        echo "${readme#"$source_dir"/}: example differs: \$ $command"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    fi
}

for readme in "$source_dir/README.md" "$source_dir"/doc/*.md; do
    [ -f "$readme" ] || continue
    in_block=0
    command=
    expected=
    while IFS= read -r line; do
        if [ $in_block -eq 0 ]; then
            [ "$line" = '```console' ] && in_block=1 && command= && expected=
            continue
        fi
        if [ "$line" = '```' ]; then
            check
            in_block=0
            command=
        elif [[ "$line" == '$ '* ]]; then
            check
            command=${line#\$ }
            expected=
        else
            expected=${expected:+$expected$'\n'}$line
        fi
    done <"$readme"
done

echo "$count examples run, $failures differ"
[ "$count" -gt 0 ] && [ "$failures" -eq 0 ]
