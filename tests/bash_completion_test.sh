#!/usr/bin/env bash
# Completes command lines with the shipped bash completion and compares the
# candidates with what they should be; the long options are the ones that
# fenwisk --help lists. usage: bash_completion_test.sh COMPLETION FENWISK
set -euo pipefail
completion=$1
fenwisk=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# "-a" would be what an unquoted -? globbed to.
touch book.xml books.xml notes.txt -a

long=$("$fenwisk" --help | sed -n 's/^  \(-[a-z0-9], \)\{0,1\}\(--[a-z-]*\)[ =].*/\2/p' | sort -u | tr '\n' ' ')
[ -n "$long" ]

# complete WORDS...: the candidates for the last word, sorted, one line.
complete_line() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _fenwisk; ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$@"
}

failures=0
check() {
    local expected=$1
    shift
    local actual
    actual=$(complete_line "$@")
    if [ "$actual" != "$expected" ]; then
        echo "fenwisk completion of [$*]: expected [$expected], got [$actual]" >&2
        failures=$((failures + 1))
    fi
}

check "$long" fenwisk --
check "--preserve-formatting " fenwisk --pre
check "--relax-limits " fenwisk -n --rel
check "$(printf '%s\n' -N -n -q -e -j -l -0 -h -? $long | sort | tr '\n' ' ')" fenwisk -
check "-n " fenwisk -n
check "-N " fenwisk -N
# -N's value and element arguments are the user's own.
check "" fenwisk -N ''
check "" fenwisk -N --pre
check "" fenwisk -N u
check "" fenwisk -Nm=urn:x
check "" fenwisk title b
check "" fenwisk ''
# After a redirection, file names, and only those.
check "book.xml books.xml " fenwisk title '<' bo
check "book.xml books.xml notes.txt " fenwisk -n title '<' ''
check "notes.txt " fenwisk title '<' '>' no
# With -e, the operands are files; the value of -e is still the user's own.
check "book.xml books.xml " fenwisk --check -e title bo
check "book.xml books.xml " fenwisk -ne title -n bo
check "book.xml books.xml " fenwisk --element=title bo
check "" fenwisk --check -e bo
check "" fenwisk -N e=urn:x title bo
check "book.xml books.xml " fenwisk -e t --files-from bo
exit $((failures > 0))
