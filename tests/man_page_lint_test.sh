#!/usr/bin/env bash
# The man page through mandoc's checks down to STYLE, or groff's warnings
# where mandoc is missing. usage: man_page_lint_test.sh MAN_PAGE
set -euo pipefail
page=$1
if command -v mandoc >/dev/null; then
    # Whether another page is installed, and the state of mandoc's database,
    # say nothing about this one.
    findings=$(mandoc -T lint -W style "$page" 2>&1 |
        grep -v -e ': STYLE: referenced manual not found: ' -e '^mandoc: outdated mandoc.db ' || true)
else
    echo "man_page_lint: mandoc is missing; groff's warnings only" >&2
    findings=$(groff -ww -mandoc -z "$page" 2>&1 || true)
fi
# An option's name written with "\-" reaches the completions that shells
# generate from the page with the backslash in it.
findings+=$(grep -n '^\..*Fl .*\\-' "$page" || true)
[ -z "$findings" ] || { echo "$findings" >&2; exit 1; }
