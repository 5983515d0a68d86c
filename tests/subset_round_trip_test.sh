#!/usr/bin/env bash
# Status 0 only with output that parses: documents whose internal subset
# libxml2's save writes so that it does not read back the same (a default
# value it finds invalid for its type and drops, one it writes raw), and
# undeclared entities that only a parameter-entity reference allowed, in
# content, or in default values, where libxml2 drops them. On
# both paths and in the file form, every document the default mode writes
# is read back by libxml2 without an error and written again the same; the
# others are refused with the line and the cause, nothing written; the
# preserving mode writes each one as it is.
# usage: subset_round_trip_test.sh FENWISK_BINARY
set -uo pipefail
fenwisk=$(realpath "$1")
if ! command -v xmllint >/dev/null; then
    echo "subset_round_trip_test: skipped: xmllint is not installed" >&2
    exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() {
    echo "subset_round_trip_test: $*" >&2
    failures=$((failures + 1))
}

# Both paths, a held element, and no argument at all.
modes=("" "-n x" "-n //x[true()]" "-n //x[not(*)]" "--stream -n x")
refusals=0 written=0
# what|line of the refusal, or - when the document is written|what the refusal says|document
while IFS='|' read -r what line cause document; do
    [ -n "$what" ] || continue
    printf '%b' "$document" >doc.xml
    set -f
    for mode in "${modes[@]}" "file"; do
        if [ "$mode" = file ]; then
            "$fenwisk" -n -e x doc.xml >out 2>err
            status=$?
            prefix="doc.xml:$line: error: "
        else
            # shellcheck disable=SC2086
            "$fenwisk" $mode <doc.xml >out 2>err
            status=$?
            prefix="fenwisk: line $line: "
        fi
        if [ "$line" = - ]; then
            written=$((written + 1))
            [ "$status" = 0 ] || fail "$what, [$mode]: status $status: $(cat err)"
            xmllint --noout out 2>lint || fail "$what, [$mode]: the output does not read back: $(head -3 lint)"
            # Notations are written in the order of libxml2's hash table,
            # which differs from run to run: the lines are compared.
            "$fenwisk" <out >again 2>/dev/null && cmp -s <(sort out) <(sort again) ||
                fail "$what, [$mode]: the output is not written again as it is"
        else
            refusals=$((refusals + 1))
            [ "$status" = 1 ] && [ ! -s out ] || fail "$what, [$mode]: status $status, $(wc -c <out) bytes written"
            # One error of ours beside libxml2's warnings, naming line and cause.
            if [ "$mode" = file ]; then
                grep ': error: ' err >ours
            else
                grep '^fenwisk: ' err | grep -v '^fenwisk: warning: ' >ours
            fi
            [ "$(cat ours)" = "$prefix$cause" ] || fail "$what, [$mode]: not [$prefix$cause]: $(cat ours)"
        fi
    done
    # An undeclared entity in an attribute value is lost from the tree, and
    # refused in every mode; the rest are written as they are.
    case $cause in
    *"in an attribute value"*) ;;
    *)
        "$fenwisk" --preserve-formatting <doc.xml >out 2>/dev/null && cmp -s out doc.xml ||
            fail "$what, --preserve-formatting: not the document's own bytes"
        ;;
    esac
    set +f
done <<'EOF'
NMTOKEN, invalid|2|the default value of attribute a of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [\n<!ATTLIST x a NMTOKEN "$$$">\n]>\n<x> v </x>\n
NMTOKENS, invalid|3|the default value of attribute a of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [\n<!ELEMENT x ANY>\n<!ATTLIST x a NMTOKENS "b $ c">\n]>\n<x> v </x>\n
ID, invalid|1|the default value of attribute i of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ATTLIST x i ID "1x">]><x> v </x>
IDREF, invalid, after a valid one|1|the default value of attribute r of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ATTLIST x a CDATA "$" r IDREF "-r">]><x> v </x>
IDREFS, invalid|1|the default value of attribute r of y is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ATTLIST y r IDREFS "a 1b">]><x><y/> v </x>
ENTITY, invalid|1|the default value of attribute e of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!NOTATION n SYSTEM "n"><!ENTITY u SYSTEM "u" NDATA n><!ATTLIST x e ENTITY "1u">]><x> v </x>
ENTITIES, invalid|1|the default value of attribute e of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ATTLIST x e ENTITIES "u 9">]><x> v </x>
NOTATION, invalid|1|the default value of attribute n of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!NOTATION n SYSTEM "n"><!ATTLIST x n NOTATION (n) ".n">]><x> v </x>
enumerated, not a name token|1|the default value of attribute a of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ATTLIST x a (b|c) "b|c">]><x> v </x>
#FIXED NMTOKEN, invalid|4|the default value of attribute p:a of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [\n<!ELEMENT x (#PCDATA)>\n<!ATTLIST x\n  p:a NMTOKEN #FIXED "a b">\n]>\n<x> v </x>\n
invalid, from a parameter entity|5|the default value of attribute a of x is not valid for its type, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [\n<!ENTITY % d "<!ATTLIST x a ID '1'>">\n<!ENTITY i "v">\n<!ELEMENT x ANY>\n%d;\n]>\n<x>&i; v </x>\n
a '<' in a default|1|the declaration of attribute a of x is written so that it does not read back the same, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ATTLIST x a CDATA "&lt;">]><x> v </x>
a line end by reference in a default|2|the declaration of attribute a of x is written so that it does not read back the same, and the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [\n<!ATTLIST x a CDATA "1&#10;2">\n]><x> v </x>
PE reference, undeclared in content|1|the entity ent2 is not declared, which only the internal subset's parameter-entity references allow, and those are written replaced, so the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [ <!ENTITY % pe "<!ENTITY ent1 'text'>"> %pe; <!ELEMENT x ANY> ]> <x>&ent2;</x>
PE reference, undeclared deep in content|6|the entity u is not declared, which only the internal subset's parameter-entity references allow, and those are written replaced, so the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [\n<!ENTITY % p "">\n%p;\n<!ENTITY d "D">\n]>\n<x><y><x> &d; </x><x> a &u; b </x></y></x>\n
PE reference, undeclared in an attribute value|2|the entity u in an attribute value is not declared; the document cannot be written back unchanged|<!DOCTYPE x [<!ENTITY % p ""> %p;]>\n<x a="1&u;2"> v </x>
PE reference, undeclared in a default value|1|the entity u in a default value is not declared, and libxml2 drops it from the value, so the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ENTITY % p ""> %p; <!ATTLIST x a CDATA "1&u;2">]><x> v </x>
external subset, undeclared in a default value|3|the entity u in a default value is not declared, and libxml2 drops it from the value, so the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x SYSTEM "x.dtd" [\n<!ELEMENT x ANY>\n<!ATTLIST x a NMTOKENS "b &u;">\n]><x> v </x>
PE reference, undeclared in an entity a default refers to|1|the entity u in a default value is not declared, and libxml2 drops it from the value, so the document cannot be written back; --preserve-formatting keeps it as it is|<!DOCTYPE x [<!ENTITY % p ""> %p; <!ENTITY a "&u;"> <!ATTLIST x b CDATA "&a;">]><x> v </x>
valid defaults of every type|-||<!DOCTYPE x [\n<!NOTATION n SYSTEM "n">\n<!ENTITY u SYSTEM "u" NDATA n>\n<!ATTLIST x t NMTOKEN " a " s NMTOKENS "a  b" i ID "i" r IDREF "i" rs IDREFS "i j" e ENTITY "u" es ENTITIES "u" n NOTATION (n) "n" m (a|b) "b" c CDATA "$$$" f CDATA #FIXED "&#38;&#34;'" q CDATA #IMPLIED>\n]>\n<x> v </x>\n
enumerated, a name token not among its values|-||<!DOCTYPE x [<!ATTLIST x a (b|c) "d">]><x> v </x>
predefined entities declared as recommended|-||<!DOCTYPE x [<!ENTITY lt "&#38;#60;"> <!ENTITY amp "&#38;#38;"> <!ENTITY e "&#38;#60;y/>"> <!ENTITY gt ">">]><x>&lt;&amp;&e;&gt; v </x>
PE reference, every entity declared|-||<!DOCTYPE x [ <!ENTITY % pe "<!ENTITY ent1 'text'>"> %pe; <!ELEMENT x ANY> ]> <x a="&ent1;">&ent1; v </x>
external subset, undeclared in content|-||<!DOCTYPE x SYSTEM "x.dtd" [<!ENTITY % p ""> %p;]><x> &u; </x>
elements, entities and notations|-||<!DOCTYPE x [\n<!ELEMENT x (#PCDATA|y|z)*>\n<!ELEMENT y ((z,z?)|(z+,y*))>\n<!ELEMENT z EMPTY>\n<!NOTATION m PUBLIC "-//m//EN">\n<!NOTATION n PUBLIC "-//n//EN" "n">\n<!ENTITY % q '"'>\n<!ENTITY s "'&#34;">\n<!ENTITY t PUBLIC "-//t//EN" "t.xml">\n<!-- a comment -->\n<?pi data?>\n]>\n<x> v &s; <y><z/></y></x>\n
EOF
[ "$refusals" -gt 0 ] && [ "$written" -gt 0 ] || fail "the table was not read"

if [ "$failures" -gt 0 ]; then
    echo "subset_round_trip_test: $failures failed" >&2
    exit 1
fi
echo "subset_round_trip_test: all passed"
