#!/usr/bin/env bash
# Checks --preserve-formatting against the default mode on real files. For
# each file and argument list, the two modes must
#   1. differ from the input only in whitespace: with every whitespace byte
#      and every character reference to whitespace deleted, the input and the
#      preserved output are the same bytes;
#   2. trim alike: the canonical XML of the two outputs is the same (not
#      checked for XHTML 1.0 documents, which the default mode changes more);
#   3. settle: the preserving run on its own output changes nothing;
#   4. end with the same status, unless the preserving run refuses the
#      input's encoding.
# usage: bench/preserve_contract.sh FENWISK [FILE_OR_ROOT...]
#        (roots default to /usr /etc /opt /var/lib)
set -euo pipefail
fenwisk=$1
shift
roots=("$@")
((${#roots[@]})) || roots=(/usr /etc /opt /var/lib)
command -v xmllint >/dev/null || { echo "preserve_contract: needs xmllint (libxml2-utils)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/find_xml_files.sh" 16M "${roots[@]}" >"$work/files"

# check FILE: one line per run, "RUN <outcome> <file> [<args>]".
check() {
    local file=$1 dir
    dir=$(mktemp -d "$work/run.XXXXXX")
    zcat -f -- "$file" >"$dir/input" 2>/dev/null || cp -- "$file" "$dir/input"
    local head names binding xhtml=0
    head=$(head -c 65536 "$dir/input" | tr -d '\0')
    grep -q -- '-//W3C//DTD XHTML 1.0' <<<"$head" && xhtml=1
    names=$(grep -o '<[A-Za-z_][A-Za-z0-9_.-]*' <<<"$head" | tr -d '<' | grep -vx 'xml' |
        awk '!seen[$0]++' | head -3 | tr '\n' ' ' || true)
    binding=$(grep -oE 'xmlns:[A-Za-z_][A-Za-z0-9_.-]*="[^"&<>'"'"' ]*"' <<<"$head" | head -1 |
        sed -E 's/^xmlns:([^=]*)="(.*)"$/\1 \2/' || true)
    local -a lists=("" "-n //*" "-n //@*" "$names")
    if [ -n "$binding" ]; then
        lists+=("-N ${binding%% *}=${binding#* } -n //${binding%% *}:*")
    fi
    local args status_default status_kept
    for args in "${lists[@]}"; do
        # shellcheck disable=SC2086
        timeout 60 "$fenwisk" $args <"$file" >"$dir/default" 2>/dev/null && status_default=0 || status_default=$?
        # shellcheck disable=SC2086
        timeout 60 "$fenwisk" --preserve-formatting $args <"$file" >"$dir/kept" 2>"$dir/err" &&
            status_kept=0 || status_kept=$?
        if [ "$status_kept" = 1 ] && grep -q -e 'input is not supported' -e 'input cannot be edited by --preserve-formatting' "$dir/err"; then
            echo "RUN refused $file [$args]"
            continue
        fi
        if [ "$status_default" != "$status_kept" ]; then
            echo "RUN status-differs $file [$args] default=$status_default kept=$status_kept"
            continue
        fi
        if [ ! -s "$dir/default" ]; then
            echo "RUN not-written $file [$args]"
            continue
        fi
        if ! cmp -s <(strip_space <"$dir/input") <(strip_space <"$dir/kept"); then
            echo "RUN more-than-whitespace $file [$args]"
            continue
        fi
        if [ "$xhtml" = 0 ] && ! cmp -s <(canonical "$dir/default") <(canonical "$dir/kept"); then
            echo "RUN trimmed-differently $file [$args]"
            continue
        fi
        # shellcheck disable=SC2086
        if ! timeout 60 "$fenwisk" --preserve-formatting $args <"$dir/kept" 2>/dev/null |
            cmp -s - "$dir/kept"; then
            echo "RUN not-idempotent $file [$args]"
            continue
        fi
        echo "RUN ok $file [$args]"
    done
    rm -rf "$dir"
}
strip_space() {
    perl -0777 -pe 's/&#(?:[xX]0*(?:9|[aAdD]|20)|0*(?:9|10|13|32));//g; s/[ \t\r\n]//g'
}
canonical() {
    xmllint --nonet --c14n "$1" 2>/dev/null | md5sum
}
export -f check strip_space canonical
export fenwisk work
set -f
xargs -d '\n' -P "${JOBS:-$(nproc)}" -n 1 bash -c 'set -f; check "$1"' _ <"$work/files" >"$work/report" || true
grep '^RUN' "$work/report" | grep -v '^RUN ok\|^RUN not-written\|^RUN refused' || true
files=$(wc -l <"$work/files")
count() { grep -c "^RUN $1 " "$work/report" || true; }
ok=$(count ok) refused=$(count refused) unwritten=$(count not-written)
failed=$(grep '^RUN' "$work/report" | grep -vc '^RUN ok\|^RUN not-written\|^RUN refused' || true)
echo "preserve_contract: $files files; $ok runs hold all four checks, $refused refused (encoding), $unwritten write nothing in both modes, $failed fail a check"
[ "$failed" -eq 0 ]
