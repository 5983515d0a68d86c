#!/usr/bin/env bash
# Every encoding name iconv lists (and a few that only libxml2's other
# converters know), declared by a document holding characters outside most
# of them: a run that succeeds writes a document that reads back as the
# same text, byte for byte what xmllint writes; a run refused for its
# encoder is one whose encoder xmllint shows losing characters.
# usage: encoding_sweep_test.sh FENWISK_BINARY
set -uo pipefail
fenwisk=$(realpath "$1")
if ! command -v xmllint >/dev/null || ! command -v iconv >/dev/null; then
    echo "encoding_sweep_test: skipped: xmllint and iconv are needed" >&2
    exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() {
    echo "encoding_sweep_test: $*" >&2
    failures=$((failures + 1))
}
expected_x=$'a \xd0\x96 \xf0\x9f\x98\x80 \xc3\xa9 b'
expected_a=$'\xe2\x82\xac \xe4\xb8\xad'
# The text of the document's x and the value of its y's attribute, in UTF-8.
texts() {
    xmllint --xpath 'concat(string(/r/x), "|", string(/r/y/@a))' "$1" 2>/dev/null
}
written=0 refused=0 unreadable=0
{
    iconv -l | tr ',' '\n' | sed -e 's|//*||g' -e 's/ //g' | grep .
    printf '%s\n' MacRoman x-mac-cyrillic macintosh UTF-16 UTF-8
} | sort -u >names
while read -r name; do
    printf '<?xml version="1.0" encoding="%s"?>\n<r><x>  a &#1046; &#128512; &#233; b </x><y a="&#8364; &#20013;"/></r>\n' \
        "$name" >in.xml
    xmllint - <in.xml >reference.xml 2>/dev/null
    reference_status=$?
    compared=
    for argument in x '//x[true()]'; do
        "$fenwisk" -n "$argument" <in.xml >out.xml 2>err
        status=$?
        if [ "$status" = 0 ]; then
            written=$((written + 1))
            [ "$(texts out.xml)" = "$expected_x|$expected_a" ] ||
                fail "$name, [-n $argument]: status 0, but the text reads back as [$(texts out.xml)]"
            # The same bytes as xmllint's, but for the trimmed text.
            if [ -z "$compared" ]; then
                compared=1
                "$fenwisk" y <in.xml >untrimmed.xml 2>/dev/null
                cmp -s untrimmed.xml reference.xml || fail "$name: not the bytes xmllint writes"
            fi
        elif grep -q "libxml2's encoder for it loses\|libxml2 cannot read back" err; then
            refused=$((refused + 1))
            [ "$reference_status" = 0 ] && [ "$(texts reference.xml)" != "$expected_x|$expected_a" ] ||
                fail "$name, [-n $argument]: refused, but xmllint writes it whole"
        else
            unreadable=$((unreadable + 1))
            [ "$reference_status" != 0 ] || [ ! -s reference.xml ] ||
                fail "$name, [-n $argument]: status $status where xmllint reads it: $(head -c 300 err)"
            break # neither path reads it
        fi
    done
done <names
echo "encoding_sweep_test: $(wc -l <names) names: $written runs written whole, $refused refused for a lossy encoder, $unreadable not read"
if [ "$failures" -gt 0 ]; then
    echo "encoding_sweep_test: $failures failed" >&2
    exit 1
fi
