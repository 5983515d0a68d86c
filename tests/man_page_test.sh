#!/usr/bin/env bash
# The man page as man itself renders it (or groff -mandoc, as man-db calls
# groff, where man is missing) and as mandoc does: the header names this
# project's general commands manual, the footer its version, and the
# SYNOPSIS every option that fenwisk has, -N as repeatable.
# usage: man_page_test.sh MAN_PAGE FENWISK
set -euo pipefail
page=$1
fenwisk=$2
version=$("$fenwisk" --version | sed -n '1s/^fenwisk (korrabel) //p')
long=$("$fenwisk" --help | sed -n 's/^  \(--[a-z-]*\) .*/\1/p' | sort -u)
[ -n "$long" ] && [ -n "$version" ]

failures=0
fail() {
    echo "$renderer: $*" >&2
    failures=$((failures + 1))
}

renderers=()
if command -v man >/dev/null; then
    renderers+=(man)
elif command -v groff >/dev/null; then
    renderers+=(groff)
fi
command -v mandoc >/dev/null && renderers+=(mandoc)
[ ${#renderers[@]} -gt 0 ]
for renderer in "${renderers[@]}"; do
    if [ "$renderer" = man ]; then
        text=$(MANWIDTH=80 man -l "$page" 2>&1 | sed 's/.\x08//g')
        header="FENWISK\\(1\\) +fenwisk General Commands Manual +FENWISK\\(1\\)"
    elif [ "$renderer" = groff ]; then
        text=$(groff -mandoc -Tascii -P-cbou "$page" 2>&1)
        header="FENWISK\\(1\\) +fenwisk General Commands Manual +FENWISK\\(1\\)"
    else
        text=$(mandoc -Tascii "$page" | sed 's/.\x08//g')
        header="FENWISK\\(1\\) +General Commands Manual +FENWISK\\(1\\)"
    fi
    head -n 1 <<<"$text" | grep -qE "^$header\$" || fail "header: $(head -n 1 <<<"$text")"
    [[ "$text" != *BSD* ]] || fail "says BSD"
    footer=$(grep -v '^$' <<<"$text" | tail -n 1)
    [[ "$footer" == "fenwisk $version "*" fenwisk $version" ]] || fail "footer: $footer"
    synopsis=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' <<<"$text" | tr -s ' \n' '  ')
    for option in $long; do
        [[ "$synopsis" == *"[$option]"* || "$synopsis" == *" $option "* ]] || fail "SYNOPSIS lacks $option"
    done
    [[ "$synopsis" == *"[-nh?]"* ]] || fail "SYNOPSIS lacks -n -h -?"
    [[ "$synopsis" == *"[-N prefix=URI] ..."* ]] || fail "SYNOPSIS does not show -N as repeatable"
done
exit $((failures > 0))
