#!/usr/bin/env bash
# Every link of the README, NEWS.md and doc/ resolves: a file of the source,
# and, after '#', a heading of that file (or of the linking one) as the
# anchor GitHub makes of it. usage: doc_links_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
failures=0

# The anchors of a Markdown file's headings, one a line: lower case, only
# letters, digits, '-', '_' and spaces kept, spaces made '-', and a repeated
# one numbered as GitHub numbers it.
anchors() {
    sed '/^```/,/^```/d' "$1" | sed -n 's/^#\{1,6\} \(.*\)$/\1/p' | tr '[:upper:]' '[:lower:]' |
        sed 's/[^a-z0-9 _-]//g; s/ /-/g' | awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
}

for file in "$source_dir/README.md" "$source_dir/NEWS.md" "$source_dir"/doc/*.md; do
    [ -f "$file" ] || continue
    dir=$(dirname "$file")
    name=${file#"$source_dir"/}
    # Links outside code blocks and code spans; addresses of other sites are
    # not followed.
    links=$(sed '/^```/,/^```/d' "$file" | sed 's/`[^`]*`//g' | grep -o '\]([^) ]*)' | sed 's/^](//; s/)$//' |
        grep -v -E '^[a-z]+:' || true)
    for link in $links; do
        path=${link%%#*}
        target=$file
        if [ -n "$path" ]; then
            target=$dir/$path
            [ -e "$target" ] || { echo "$name: $link: no $path" >&2; failures=$((failures + 1)); continue; }
        fi
        if [[ "$link" == *'#'* ]]; then
            anchor=${link#*#}
            anchors "$target" | grep -qxF -- "$anchor" ||
                { echo "$name: $link: no heading makes #$anchor" >&2; failures=$((failures + 1)); }
        fi
    done
done
exit $((failures > 0))
