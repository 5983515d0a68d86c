#!/usr/bin/env bash
# The man page as groff (what man uses on Debian) and mandoc render it: the
# header names this project's general commands manual, the footer its
# version, and the SYNOPSIS every option that fenwisk has, -N as repeatable.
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
command -v groff >/dev/null && renderers+=(groff)
command -v mandoc >/dev/null && renderers+=(mandoc)
[ ${#renderers[@]} -gt 0 ]
for renderer in "${renderers[@]}"; do
    if [ "$renderer" = groff ]; then
        text=$(groff -mdoc -Tascii -P-cbou "$page" 2>&1)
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
