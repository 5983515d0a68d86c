#!/usr/bin/env bash
# ./dev.sh installs missing packages with apt-get itself as root, through
# sudo otherwise, and without sudo says what to do instead of failing on
# "sudo: command not found". apt-get, sudo, dpkg-query and id are stand-ins
# here, and nothing is installed. usage: dev_sh_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every command of PATH but sudo, and the stand-ins before them.
mkdir "$work/bin"
IFS=: read -r -a path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    for command in "$dir"/*; do
        name=${command##*/}
        [ -x "$command" ] && [ "$name" != sudo ] && [ ! -e "$work/bin/$name" ] && ln -s "$command" "$work/bin/$name"
    done
done
stand_in() { # stand_in NAME BODY
    rm -f "$work/bin/$1"
    printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
stand_in dpkg-query 'exit 1'
stand_in apt-get "echo \"apt-get \$*\" >>'$work/calls'; exit 3"
mkdir "$work/with-sudo"
printf '#!/bin/sh\necho "sudo $*" >>%s\nexec "$@"\n' "'$work/calls'" >"$work/with-sudo/sudo"
chmod +x "$work/with-sudo/sudo"

failures=0
# Each row: the user id, whether sudo is there, the status, the first call.
while IFS='|' read -r uid sudo status first; do
    stand_in id "echo $uid"
    path=$work/bin
    [ "$sudo" = yes ] && path=$work/with-sudo:$path
    rm -f "$work/calls"
    PATH=$path "$source_dir/dev.sh" example >/dev/null 2>"$work/err" && got=0 || got=$?
    calls=$(head -n 1 "$work/calls" 2>/dev/null || true)
    if [ "$got" != "$status" ] || [ "$calls" != "$first" ]; then
        echo "uid $uid, sudo $sudo: status $got, first call '$calls'; wanted $status, '$first'" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
    if [ "$sudo" = no ] && [ "$uid" != 0 ]; then
        grep -q 'as root.*or install sudo' "$work/err" || { echo "no sudo: not said what to do" >&2; failures=$((failures + 1)); }
    fi
done <<'EOF_ROWS'
0|no|3|apt-get update -qq
0|yes|3|apt-get update -qq
1000|yes|3|sudo apt-get update -qq
1000|no|1|
EOF_ROWS
exit $((failures > 0))
