#!/usr/bin/env bash
# What SAX2 does to a document without being asked, which the streaming
# path must do too as it writes from the parser's events: a table of small
# documents, each run streamed and through the tree (bench/stream_differential.sh),
# each also required to parse, so that two equal failures prove nothing.
# usage: stream_events_test.sh SOURCE_DIR FENWISK
set -euo pipefail
source_dir=$1 fenwisk=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name|document (printf format)|exit status of a plain run
cases=(
    'undeclared-entity|<!DOCTYPE r SYSTEM "none.dtd">\n<r a=" 1 "> x &u; y <e c=" 2 "/>&u;</r>|0'
    'undeclared-entity-in-attribute|<!DOCTYPE r SYSTEM "none.dtd">\n<r a=" 1&u;2 " b="&u;"> x &u; y <e c="&u; "/>&u;</r>|1'
    'declared-entities|<!DOCTYPE r [<!ENTITY e " v ">]>\n<r a=" &e; x &amp; &#38; &#10;&#9;&#13; " b="&e;"> &e; <i>&e;</i>&e;</r>|0'
    'xmlns-references|<r xmlns:p="a&amp;b" xmlns="c&#38;d&lt;&#10;"><p:x q="1" p:y=" 2 "/></r>|0'
    'xml-attributes|<r xml:lang=" en " xml:space="preserve"><x xml:id=" not an id "> t </x><y xml:id="ok"/></r>|0'
    'processing-instructions|<?a?><?b ?>\n<r> <?t?> <?t ?><?t  d  ?> </r>\n<?c  e ?>|0'
    'adjacent-cdata|<r> <![CDATA[ a ]]><![CDATA[b ]]> <c><![CDATA[]]]]><![CDATA[>]]></c><d><![CDATA[]]></d><![CDATA[ x]]></r>|0'
    'entity-content|<!DOCTYPE r [<!ENTITY e "<b> x <c/></b> t "><!ENTITY f " &e; ">]>\n<r> &e; <a>&f;</a>&e;</r>|0'
    'text-after-first-element|<r><a/> t <b> u </b> v <!-- c --> w </r>|0'
    'internal-subset-only|<!DOCTYPE r [<!ELEMENT r ANY>]>\n<r> x </r>|0'
    'defaulted-attributes|<!DOCTYPE r [<!ATTLIST r d CDATA " def " xmlns:z CDATA "zz">]>\n<r a=" 1 "><z:e/></r>|0'
    'undefined-prefix|<p:r xmlns:q="u"><p:x p:a=" 1 " q:b=" 2 "> t </p:x></p:r>|0'
    'emptied-and-empty|<r><a>   </a><b/><c></c><d> <!----> </d></r>|0'
    'quotes|<r a='"'"'x"y'"'"' b="x'"'"'y" c="&quot;'"'"'" xmlns:p='"'"'u"v'"'"'/>|0'
    'no-declared-encoding|<r a=" \xc3\xa9 \xe2\x82\xac "> \xc3\xa9 &#x10000; \r\n <![CDATA[\xc3\xa9]]><!--\xc3\xa9--></r>|0'
    'latin1|<?xml version="1.0" encoding="ISO-8859-1"?>\n<r a=" \xe9 &#8364; "> \xe9 &#8364; <![CDATA[\xe9]]><!--\xe9--><?p \xe9?></r>|0'
    'ascii|<?xml version="1.0" encoding="US-ASCII"?>\n<r a=" &#233; "> &#233; &#13; </r>|0'
    'standalone-and-prolog|<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<!-- c -->\n<!DOCTYPE r PUBLIC "-//x//y" "r.dtd">\n<?p?>\n<r> x </r>\n<!-- d -->|0'
    'crlf|<r>\r\n <a b="\r\n"> x\r\n</a>\r\n</r>\r\n|0'
    'malformed-late|<r> <a> x </a> <b> </r>|1'
)
for case in "${cases[@]}"; do
    IFS='|' read -r name document status <<<"$case"
    # shellcheck disable=SC2059
    printf "$document" >"$work/$name.xml"
    actual=0
    "$fenwisk" <"$work/$name.xml" >/dev/null 2>&1 || actual=$?
    if [ "$actual" != "$status" ]; then
        echo "FAIL $name: exit status $actual, expected $status" >&2
        exit 1
    fi
done
# A text node one byte past libxml2's limit, and one just within it; past
# it, a run fails unless the limits are relaxed.
awk 'BEGIN { printf "<r><a> "; for (i = 0; i < 1000000; i++) printf "xxxxxxxxx "; printf "</a><b/></r>" }' \
    >"$work/huge-text.xml"
awk 'BEGIN { printf "<r><a> "; for (i = 0; i < 999999; i++) printf "xxxxxxxxx "; printf "</a><b/></r>" }' \
    >"$work/large-text.xml"
for pair in "|/.." "-n *|-n *[true()]" "--relax-limits -n *|--relax-limits -n *[true()]"; do
    IFS='|' read -r streamed forced <<<"$pair"
    set -f
    # shellcheck disable=SC2086
    a=$("$fenwisk" $streamed <"$work/huge-text.xml" 2>/dev/null | md5sum; echo "${PIPESTATUS[0]}")
    # shellcheck disable=SC2086
    b=$("$fenwisk" $forced <"$work/huge-text.xml" 2>/dev/null | md5sum; echo "${PIPESTATUS[0]}")
    set +f
    if [ "$a" != "$b" ]; then
        echo "FAIL huge-text [$streamed]: streamed $a, tree $b" >&2
        exit 1
    fi
done
"$fenwisk" -n '*' <"$work/huge-text.xml" >/dev/null 2>&1 && { echo "FAIL huge-text: accepted" >&2; exit 1; }
"$fenwisk" --relax-limits -n '*' <"$work/huge-text.xml" >/dev/null
"$fenwisk" -n '*' <"$work/large-text.xml" >/dev/null
# The preserving mode still streams from nodes, and the tree path refuses
# to edit beside an undeclared entity's reference where the stream does
# not: that mode is left to stream_differential.
MODES=default JOBS=4 "$source_dir/bench/stream_differential.sh" "$fenwisk" "$work"
