#!/usr/bin/env bash
# The tree path's own last step for P/following-sibling::N and
# P/preceding-sibling::N against libxml2's evaluation of the same step (made
# libxml2's by a predicate that keeps every node, [true()]), on the
# fixtures, the examples and a generated document, in both output modes:
# the same bytes and the same status.
# usage: sibling_steps_test.sh FENWISK_BINARY SOURCE_DIR GENERATE_DOCUMENT
set -uo pipefail
fenwisk=$(realpath "$1")
source_dir=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$3" 1 >"$dir/generated.xml"
printf '<r xmlns:p="urn:p"><a/> t <b> 1 </b><!-- c --><a/><p:b> 2 </p:b><b> 3 </b><c><b> 4 </b></c><a x="1"/><b> 5 </b></r>\n' >"$dir/small.xml"
failures=0 runs=0
set -f
arguments=('//*/following-sibling::*' '//*/preceding-sibling::*' '//em/following-sibling::b'
    '//b/preceding-sibling::em' '/*/*[1]/following-sibling::*' '//*[last()]/preceding-sibling::*'
    '//a/following-sibling::b' '//b/preceding-sibling::a' '//a/following-sibling::p:b'
    '//text()/following-sibling::*' '//comment()/preceding-sibling::b' '//@*/following-sibling::*'
    '/*/following-sibling::*' '//*[@*]/following-sibling::p:*' '(//b)[2]/preceding-sibling::*')
while IFS= read -r file; do
    for mode in '' --preserve-formatting; do
        for argument in "${arguments[@]}"; do
            runs=$((runs + 1))
            # shellcheck disable=SC2086 # the mode is a word or none
            own=$("$fenwisk" $mode -N p=urn:p -n "$argument" <"$file" 2>&1 | md5sum; echo "${PIPESTATUS[0]}")
            # shellcheck disable=SC2086
            theirs=$("$fenwisk" $mode -N p=urn:p -n "$argument[true()]" <"$file" 2>&1 |
                sed 's/\[true()\]//g' | md5sum; echo "${PIPESTATUS[0]}")
            [ "$own" = "$theirs" ] || {
                echo "sibling_steps_test: $file ${mode:-default} $argument: $(echo $own) against $(echo $theirs)" >&2
                failures=$((failures + 1))
            }
        done
    done
done < <(find "$source_dir/tests/fixtures" "$source_dir/examples" "$dir" -name '*.xml' -type f | sort)
if [ "$failures" -ne 0 ]; then
    echo "sibling_steps_test: $failures of $runs runs differ" >&2
    exit 1
fi
echo "sibling_steps_test: $runs runs, all the same"
