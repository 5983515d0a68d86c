#!/usr/bin/env bash
# Status 0 only with the exact document, on every path and in every mode:
# a limit crossed near the end of the input, adjacent CDATA sections joined
# past the limit, long attribute names, typed attribute values beyond ASCII,
# an encoder that loses characters, closed standard descriptors, the same
# messages on both paths, and the memory a long text takes.
# usage: exact_status_test.sh FENWISK_BINARY [sanitized]
set -uo pipefail
fenwisk=$(realpath "$1")
sanitized=${2:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() {
    echo "exact_status_test: $*" >&2
    failures=$((failures + 1))
}
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }

# --- A text's limit crossed with 0 to 10,000 bytes of input after it: the
# parse stops there, and whatever the mode, nothing is written and the
# status is 1. The path (stream or tree) and the mode are the arguments.
modes=("-n x" "" "-n //x[true()]" "--preserve-formatting -n x"
    "--preserve-formatting -n //x[true()]" "--stream -n x")
for after in 0 500 1000 2000 10000; do
    {
        printf '<r><x>'
        repeat a 9999999
        printf '&amp;bc</x>'
        [ "$after" -gt 0 ] && printf '<!--%s-->' "$(repeat p "$after")"
        printf '</r>\n'
    } >late.xml
    gzip -nc late.xml >late.xml.gz
    set -f
    for mode in "${modes[@]}"; do
        for input in file pipe gzip; do
            case $input in
            file) "$fenwisk" $mode <late.xml >out 2>err ;;
            pipe) cat late.xml | "$fenwisk" $mode >out 2>err ;;
            gzip) cat late.xml.gz | "$fenwisk" $mode >out 2>err ;;
            esac
            status=$?
            [ "$status" = 1 ] && [ ! -s out ] ||
                fail "limit crossed, $after bytes after, [$mode] through a $input: status $status, $(wc -c <out) bytes written"
            grep -q -- '--relax-limits' err || fail "limit crossed, $after bytes after, [$mode]: the way out is not named"
        done
    done
    set +f
    for form in --check --in-place; do
        cp late.xml edited.xml
        "$fenwisk" "$form" -n -e x edited.xml >out 2>/dev/null
        status=$?
        [ "$status" != 0 ] && [ ! -s out ] && cmp -s late.xml edited.xml ||
            fail "limit crossed, $after bytes after, $form: status $status, $(wc -c <out) bytes of lines"
    done
done
rm -f late.xml late.xml.gz

# --- Adjacent CDATA sections are one node, under the same limit.
{
    printf '<r><x><![CDATA['
    repeat c 9999999
    printf ']]><![CDATA[cc]]></x></r>\n'
} >cdata.xml
for mode in "-n x" "y" "-n //x[true()]" "--preserve-formatting -n x"; do
    # shellcheck disable=SC2086
    "$fenwisk" $mode <cdata.xml >out 2>/dev/null
    status=$?
    [ "$status" = 1 ] && [ ! -s out ] || fail "joined CDATA past the limit, [$mode]: status $status"
done
# ...and below it, both paths write the joined section.
printf '<r><x><![CDATA[ a ]]><![CDATA[ b ]]></x></r>' >cdata.xml
a=$("$fenwisk" -n x <cdata.xml) && b=$("$fenwisk" -n '//x[true()]' <cdata.xml) && [ "$a" = "$b" ] ||
    fail "joined CDATA: the paths differ: [$a] [$b]"
rm -f cdata.xml

# --- Attributes the default mode writes, the preserving mode edits, on both
# paths: names of any length, typed values beyond ASCII, with references.
# Each output is the same document as the default mode's.
long=$(repeat a 128)
longer=$(repeat b 1000)
while IFS='|' read -r what document; do
    printf '%s' "$document" >attributes.xml
    for argument in '//@*' '//@*[true()]' 'x' '//x[1]' '/..'; do
        "$fenwisk" -n "$argument" <attributes.xml >expected 2>/dev/null
        expected_status=$?
        [ "$expected_status" = 0 ] || fail "$what, [-n $argument]: status $expected_status"
        "$fenwisk" --preserve-formatting -n "$argument" <attributes.xml >preserved 2>err
        status=$?
        [ "$status" = 0 ] || fail "$what, [--preserve-formatting -n $argument]: status $status: $(cat err)"
        "$fenwisk" <preserved >again 2>/dev/null
        "$fenwisk" <expected >expected-again 2>/dev/null
        cmp -s again expected-again ||
            fail "$what, [--preserve-formatting -n $argument]: not the default mode's document"
    done
done <<EOF
a name of 128 bytes|<r><x $long=" v "/></r>
a name of 1,000 bytes, prefixed|<r xmlns:p="u"><x p:$longer="  v  w " $long="x"/></r>
NMTOKEN beyond ASCII|<!DOCTYPE r [<!ATTLIST x n NMTOKEN #IMPLIED>]><r><x n="é "/></r>
NMTOKENS with a reference|<!DOCTYPE r [<!ATTLIST x n NMTOKENS #IMPLIED>]><r><x n=" &#233;  b  日本 "/></r>
ID of three-byte characters|<!DOCTYPE r [<!ATTLIST x i ID #IMPLIED>]><r><x i=" 日本 "> t </x></r>
IDREFS in ISO-8859-1|<?xml version="1.0" encoding="ISO-8859-1"?><!DOCTYPE r [<!ATTLIST x i IDREFS #IMPLIED>]><r><x i=" $(printf '\351')  b "/></r>
EOF
rm -f attributes.xml

# --- A document type declaration that the save writes so that it does not
# read back (a default value libxml2 finds invalid, dropped), and an
# undeclared entity that only a parameter-entity reference allowed: the
# default mode refuses both on every path, naming the line and the cause,
# nothing written; the preserving mode and --in-place write the document's
# own bytes, trimmed, and --check lists those edits.
set -f
while IFS='|' read -r what line cause document; do
    printf '%b' "$document" >subset.xml
    sed 's|<x> v </x>|<x>v</x>|' subset.xml >trimmed.xml
    gzip -nc subset.xml >subset.xml.gz
    for mode in "${modes[@]}"; do
        for input in file pipe gzip; do
            case $input in
            file) "$fenwisk" $mode <subset.xml >out 2>err ;;
            pipe) cat subset.xml | "$fenwisk" $mode >out 2>err ;;
            gzip) cat subset.xml.gz | "$fenwisk" $mode >out 2>err ;;
            esac
            status=$?
            case $mode in
            --preserve-formatting*)
                [ "$status" = 0 ] && cmp -s out trimmed.xml ||
                    fail "$what, [$mode] through a $input: status $status, not the document's own bytes"
                ;;
            *)
                [ "$status" = 1 ] && [ ! -s out ] &&
                    [ "$(grep -v '^fenwisk: warning: ' err)" = "fenwisk: line $line: $cause" ] ||
                    fail "$what, [$mode] through a $input: status $status, $(wc -c <out) bytes written: $(cat err)"
                ;;
            esac
        done
    done
    "$fenwisk" -n -e x subset.xml >out 2>err
    status=$?
    [ "$status" = 1 ] && [ ! -s out ] && [ "$(grep ': error: ' err)" = "subset.xml:$line: error: $cause" ] ||
        fail "$what, one file: status $status, $(wc -c <out) bytes written: $(cat err)"
    "$fenwisk" --preserve-formatting -n -e x subset.xml >out 2>/dev/null
    status=$?
    [ "$status" = 0 ] && cmp -s out trimmed.xml || fail "$what, one file preserved: status $status"
    cp subset.xml edited.xml
    "$fenwisk" --check -n -e x edited.xml >out 2>err
    status=$?
    [ "$status" = 1 ] && [ "$(grep -c 'whitespace trimmed in <x>' out)" = 2 ] && cmp -s subset.xml edited.xml &&
        ! grep -q ': error: ' err || fail "$what, --check: status $status: $(cat out err)"
    "$fenwisk" --in-place -n -e x edited.xml >out 2>err
    status=$?
    [ "$status" = 0 ] && [ ! -s out ] && cmp -s edited.xml trimmed.xml && ! grep -q ': error: ' err ||
        fail "$what, --in-place: status $status: $(cat err)"
done <<'EOF'
an invalid default|3|the default value of attribute a of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE r [\n<!ELEMENT r ANY>\n<!ATTLIST x a NMTOKEN "$$$">\n]>\n<r><x> v </x></r>\n
an undeclared entity after a parameter-entity reference|3|the entity u is not declared, which only the internal subset's parameter-entity references allow, and those are written replaced, so the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE r [<!ENTITY % p "<!ENTITY d 'D'>"> %p;]>\n<r><x> v </x>\n<y>&d;&u;</y></r>\n
EOF
set +f
rm -f subset.xml subset.xml.gz trimmed.xml edited.xml

# --- An encoder that loses what its encoding lacks: such a document is
# refused; one it can write whole is written as libxml2 writes it.
declaration='<?xml version="1.0" encoding="MacRoman"?>'
printf '%s\n<r><x>a &#1046; b</x><x> &#1046;</x></r>\n' "$declaration" >lossy.xml
printf '%s\n<r><x> a &#233; b </x><x a="&#8364;"/></r>\n' "$declaration" >whole.xml
for argument in x '//x[1]'; do
    "$fenwisk" -n "$argument" <lossy.xml >out 2>err
    status=$?
    [ "$status" = 1 ] && [ ! -s out ] && grep -q 'MacRoman' err ||
        fail "MacRoman, a character it lacks, [-n $argument]: status $status, $(wc -c <out) bytes"
done
for argument in y '//y[1]'; do
    "$fenwisk" "$argument" <whole.xml >out 2>/dev/null || fail "MacRoman, characters it has, [$argument]: failed"
    if command -v xmllint >/dev/null; then
        xmllint - <whole.xml >expected 2>/dev/null
        cmp -s out expected || fail "MacRoman, characters it has, [$argument]: not what xmllint writes"
    fi
done
"$fenwisk" --preserve-formatting -n x <lossy.xml >/dev/null 2>&1 ||
    fail "MacRoman, a character it lacks, --preserve-formatting: refused, but nothing is encoded"

# --- Closed standard descriptors: nothing is written into what takes their
# place, and using them fails as it did.
# An output past what is held back, while the input is still decompressed.
{
    printf '<r>'
    yes '<x> a </x>' | head -n 10000000
    printf '</r>\n'
} | gzip -1nc >doc.gz
"$fenwisk" -n x <doc.gz >&- 2>err
status=$?
[ "$status" = 1 ] && grep -q 'Bad file descriptor' err ||
    fail "gzip input, standard output closed: status $status: $(cat err)"
# Each file's parse warns, while other files' new contents are open.
for i in $(seq 1 400); do printf '<d xmlns="rel%s"><title>  %s  </title></d>\n' "$i" "$i" >"w$i.xml"; done
"$fenwisk" --in-place -n -e '//*[local-name()="title"]' -j 3 w*.xml 2>&-
status=$?
for i in $(seq 1 400); do
    [ "$(cat "w$i.xml")" = "<d xmlns=\"rel$i\"><title>$i</title></d>" ] ||
        fail "--in-place with standard error closed: w$i.xml holds $(wc -l <"w$i.xml") lines"
done
[ "$status" = 0 ] || fail "--in-place with standard error closed: status $status"
printf '<u><title> t </title></u>\n' >u.xml
ln -s u.xml l.xml
timeout 20 "$fenwisk" --in-place -n -e title u.xml l.xml <&- 2>/dev/null
status=$?
[ "$status" != 124 ] || fail "--in-place with standard input closed, a file named twice: it hangs"
[ "$(cat u.xml)" = "<u><title>t</title></u>" ] || fail "--in-place with standard input closed: u.xml not trimmed"

# --- The same messages on both paths for the same document.
while IFS='|' read -r what document; do
    printf '%s' "$document" >messages.xml
    "$fenwisk" -N q=urn:q -n q:x <messages.xml >/dev/null 2>streamed
    "$fenwisk" -N q=urn:q -n '//q:x[true()]' <messages.xml >/dev/null 2>tree
    cmp -s streamed tree || fail "$what: the paths say different things: [$(cat streamed)] [$(cat tree)]"
    [ -s tree ] && ! grep -qv '^fenwisk: ' tree && grep -q warning tree ||
        fail "$what: not one warning in our form: [$(cat tree)]"
done <<'EOF'
an xml:id defined twice|<r><x xml:id="a"/><x xml:id="a"/></r>
a DTD's ID defined twice|<!DOCTYPE r [<!ATTLIST x i ID #IMPLIED>]><r><x i="a"/><x i="a"/></r>
an ID defined twice in a namespace|<!DOCTYPE r [<!ATTLIST p:x i ID #IMPLIED>]><r xmlns:p="u"><x/><p:x i="a"/><p:x i="a"/></r>
an entity's element under a default namespace|<!DOCTYPE r [<!ENTITY e "<y> in </y>">]><r xmlns="urn:q"><x>&e;</x></r>
EOF
printf '<r>\n<a> x </a>\n<b>\n' >bad.xml
"$fenwisk" --check -e a bad.xml >streamed.out 2>streamed
"$fenwisk" --check -e 'a[1]' bad.xml >tree.out 2>tree
cmp -s streamed tree && grep -q '^bad.xml:4:1: error: ' tree ||
    fail "a malformed file: the paths say different things: [$(cat streamed)] [$(cat tree)]"
[ ! -s streamed.out ] && [ ! -s tree.out ] || fail "a malformed file: --check lists edits: $(cat streamed.out)"

# --- A suggested command is quoted for the shell.
printf '<r xmlns="urn:a&amp;b"><x/></r>' | "$fenwisk" x 2>&1 >/dev/null | grep -qF -- "-N 'u=urn:a&#38;b' u:x" ||
    fail "the namespace note's -N value is not quoted"

# --- A long text held for trimming takes room for itself and a little more,
# not ten times its length (the address space is what a limit bounds).
if [ -z "$sanitized" ]; then
    {
        printf '<r><x> '
        repeat a 60000000
        printf ' </x></r>\n'
    } >long.xml
    (ulimit -v 300000 && "$fenwisk" --relax-limits -n //x <long.xml | wc -c) >count 2>err
    [ "$(cat count)" = 60000037 ] || fail "a text of 60 MB in 300 MB of address space: $(cat err)"
    rm -f long.xml
else
    echo "exact_status_test: the address-space row skips: the sanitizers reserve their own" >&2
fi

if [ "$failures" -gt 0 ]; then
    echo "exact_status_test: $failures failed" >&2
    exit 1
fi
echo "exact_status_test: all passed"
