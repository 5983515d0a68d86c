#!/usr/bin/env bash
# --respect-xml-space: an element under xml:space="preserve" (its own, an
# ancestor's until an inner "default", or a DTD's default) keeps its text,
# in every form and output mode, streamed or not; attribute values and the
# elements outside are trimmed; without the option everything named is.
# usage: xml_space_test.sh FENWISK_BINARY SOURCE_DIR
set -uo pipefail
fenwisk=$(realpath "$1")
fixture=$(realpath "$2/tests/fixtures/stream/xml-space.xml")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() {
    echo "xml_space_test: $*" >&2
    failures=$((failures + 1))
}
# What must stand in the output with the option, and what must not.
kept=('<value> Export </value>' '<comment>  kept  <![CDATA[ as it is ]]> </comment>'
    '<value> still kept </value>' '<code> from the DTD <b> kept </b> </code>'
    '<line>  b  </line>')
trimmed=('<value>trimmed</value>' '<value>trimmed too</value>'
    '<code xml:space="default">given over the DTD</code>' 'label="attribute"')
check() {
    local row=$1 file=$2
    for text in "${kept[@]}"; do
        grep -qF -- "$text" "$file" || fail "$row: not kept: $text"
    done
    for text in "${trimmed[@]}"; do
        grep -qF -- "$text" "$file" || fail "$row: not trimmed: $text"
    done
}
arguments=(-n value comment code line '//@label')
# The same on the tree: a predicate that does not stream.
on_tree=(-n 'value[true()]' 'comment[true()]' '//code[true()]' '//line[last()]' '//@label[true()]')
for mode in '' --stream --preserve-formatting '--preserve-formatting --stream' tree '--preserve-formatting tree'; do
    if [ "${mode% tree}" != "$mode" ] || [ "$mode" = tree ]; then
        # shellcheck disable=SC2086
        "$fenwisk" ${mode%tree} --respect-xml-space "${on_tree[@]}" <"$fixture" >out.xml 2>err.txt
        [ $? = 0 ] || fail "$mode: status $?: $(cat err.txt)"
        check "$mode" out.xml
        continue
    fi
    # shellcheck disable=SC2086 # the mode is words
    "$fenwisk" $mode --respect-xml-space "${arguments[@]}" <"$fixture" >out.xml 2>err.txt
    [ $? = 0 ] || fail "${mode:-default}: status $?: $(cat err.txt)"
    check "${mode:-default}" out.xml
    # shellcheck disable=SC2086
    "$fenwisk" $mode "${arguments[@]}" <"$fixture" >plain.xml 2>/dev/null
    grep -qF '<value>Export</value>' plain.xml || fail "${mode:-default}: trimmed under preserve without the option"
done
files=()
for argument in "${arguments[@]:1}"; do files+=(-e "$argument"); done
cp "$fixture" f.xml
"$fenwisk" --check --respect-xml-space -n "${files[@]}" f.xml >check.txt 2>&1
[ $? = 1 ] && ! grep -qE '^f.xml:(7|8|10|13|16):[0-9]+: whitespace' check.txt && grep -q '^f.xml:9:' check.txt ||
    fail "--check: $(cat check.txt)"
"$fenwisk" --in-place --respect-xml-space -n "${files[@]}" f.xml 2>err.txt || fail "--in-place: $(cat err.txt)"
check --in-place f.xml
"$fenwisk" --check --respect-xml-space -n "${files[@]}" f.xml >/dev/null 2>&1 || fail "--check after --in-place finds more"

if [ "$failures" -ne 0 ]; then
    echo "xml_space_test: $failures failures" >&2
    exit 1
fi
echo "xml_space_test: all passed"
