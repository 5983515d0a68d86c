#!/usr/bin/env bash
# examples/trim-in-place: mode, owner and symlinks kept, a failing file left
# as it was with nothing beside it and named, many files at once.
# usage: trim_in_place_test.sh SCRIPT FENWISK_BINARY
set -uo pipefail
script=$(realpath "$1")
FENWISK=$(realpath "$2")
export FENWISK
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
expect() { # expect DESCRIPTION CONDITION...
    local what=$1
    shift
    if ! "$@"; then
        echo "trim-in-place: $what" >&2
        failures=$((failures + 1))
    fi
}

printf '<r><t> a </t></r>' >private.xml && chmod 604 private.xml
printf '<r><t> b </t></r>' >target.xml && ln -s target.xml link.xml
printf '<r><t> c </t>' >broken.xml && chmod 640 broken.xml
owner_test=false
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    printf '<r><t> d </t></r>' >owned.xml && chown nobody owned.xml && owner_test=true
fi
for i in $(seq 1 40); do printf '<r><t> %s </t></r>' "$i" >"many-$i.xml"; done
cp broken.xml broken.before

"$script" -n t -- private.xml link.xml broken.xml $($owner_test && echo owned.xml) many-*.xml \
    >out.txt 2>err.txt
status=$?
trimmed='<?xml version="1.0"?>
<r><t>a</t></r>'
expect "status 1 when one file fails" [ "$status" -eq 1 ]
expect "nothing on standard output" [ ! -s out.txt ]
expect "trimmed in place" [ "$(cat private.xml)" = "$trimmed" ]
expect "mode kept" [ "$(stat -c %a private.xml)" = 604 ]
expect "the link stays a link" [ -L link.xml ]
expect "the link's target trimmed" grep -q '<t>b</t>' target.xml
expect "a failing file is left as it was" cmp -s broken.xml broken.before
expect "and keeps its mode" [ "$(stat -c %a broken.xml)" = 640 ]
expect "the failing file is named" grep -q '^trim-in-place: broken.xml: fenwisk failed' err.txt
expect "nothing is left beside the files" [ -z "$(find . -name '.*.xml.*')" ]
if $owner_test; then
    expect "owner kept" [ "$(stat -c %U owned.xml)" = nobody ]
fi
for i in $(seq 1 40); do
    grep -q "<t>$i</t>" "many-$i.xml" || { expect "file many-$i.xml trimmed" false; break; }
done
"$script" t -- private.xml
expect "status 0 when every file is trimmed" [ $? -eq 0 ]
"$script" t 2>/dev/null
expect "status 2 without --" [ $? -eq 2 ]

[ "$failures" -eq 0 ]
