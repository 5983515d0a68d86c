#!/usr/bin/env bash
# Runs fenwisk with arguments that it streams and with the same arguments
# made into XPath that it must evaluate on the whole tree ("title" becomes
# "title[true()]", each member of a union so, "//*[not(*)]" becomes
# "//*[not(*)][true()]"), on every XML file under the roots, in the default
# mode and with --preserve-formatting, each also with --respect-xml-space,
# and reports every run whose standard
# output or exit status differs between the two paths. The location paths,
# made from each file's element names (its root, and a parent and child
# seen), are compared on standard error too, the tree's with its
# "[true()]" taken out: their notes must read the same.
# usage: bench/stream_differential.sh FENWISK [FILE_OR_ROOT...]
#        (roots default to /usr /etc /opt /var/lib)
#        MODES="default" compares the default mode alone.
set -euo pipefail
fenwisk=$1
shift
roots=("$@")
((${#roots[@]})) || roots=(/usr /etc /opt /var/lib)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/find_xml_files.sh" 64M "${roots[@]}" >"$work/files"

# compare FILE: one line per run, "RUN same|DIFF <file> [<args>]".
compare() {
    local file=$1 head names binding
    head=$(zcat -f -- "$file" 2>/dev/null | head -c 65536 | tr -d '\0' || true)
    names=$(grep -o '<[A-Za-z_][A-Za-z0-9_.-]*' <<<"$head" | tr -d '<' | grep -vx 'xml' |
        awk '!seen[$0]++' | head -3 | tr '\n' ' ' || true)
    binding=$(grep -oE 'xmlns:[A-Za-z_][A-Za-z0-9_.-]*="[^"&<>'"'"' ]*"' <<<"$head" | head -1 |
        sed -E 's/^xmlns:([^=]*)="(.*)"$/\1 \2/' || true)
    local -a lists=("" "-n //*" "-n //* //@*" "*" "$names" "-n @* ${names%% *}")
    if [ -n "$binding" ]; then
        lists+=("-N ${binding%% *}=${binding#* } ${binding%% *}:* //@${binding%% *}:*")
    fi
    # The root, and the first parent and child whose start tags are
    # adjacent (both unprefixed).
    local root pair parent child
    root=${names%% *}
    pair=$(tr "\n\r" "  " <<<"$head" | grep -oE '<[A-Za-z_][A-Za-z0-9_.-]*([[:space:]][^<>]*[^/<>])?>[[:space:]]*<[A-Za-z_][A-Za-z0-9_.-]*[[:space:]/>]' |
        head -1 | sed -E 's/^<([^[:space:]>]*).*<([^<]*).$/\1 \2/' || true)
    parent=${pair%% *} child=${pair#* }
    [ -n "$pair" ] || parent=$root child=$root
    local -a paths=()
    if [ -n "$root" ]; then
        paths=("-n //$parent/$child" "/$root/*" "-n //*[not(*)]" "/$root//$child/@*"
            "-n //$parent/$child|/$root/*[not(*)]|//$child//@*" "$parent/$child"
            "-n /$root/$parent//*[not(*)] //$parent/*" "/$root/$child[not(*)]"
            "-n //*[@*]" "//$child[1]" "-n //*[not(@*)]" "//*[local-name()='$child']"
            "//$parent/*[2]" "-n //*[1][@*]|//$child[2]" "//$child/following-sibling::*"
            "-n //*[namespace-uri()='']/*[not(@*)or(1=1)]" "-n //$parent/following-sibling::*/*[@*]")
        # The first attribute seen, by its name and by its value.
        local attribute
        attribute=$(grep -oE '[[:space:]][A-Za-z_][A-Za-z0-9_.-]*="[A-Za-z0-9_.-]*"' <<<"$head" |
            head -1 | tr -d '[:space:]' || true)
        if [ -n "$attribute" ]; then
            paths+=("-n //*[@${attribute%%=*}]" "//*[@$attribute]" "-n //*[not(@$attribute)]"
                "//*[@$attribute][1]" "-n //*[not(@${attribute%%=*})or@$attribute]")
        fi
    fi
    local args arg streamed forced mode errors
    errors=$(mktemp)
    # shellcheck disable=SC2064
    trap "rm -f '$errors'" RETURN
    local -a modes=("" "--preserve-formatting" "--respect-xml-space"
        "--preserve-formatting --respect-xml-space")
    [ "${MODES:-}" != default ] || modes=("")
    for mode in "${modes[@]}"; do
    for args in "${lists[@]}"; do
        local -a options=() tree=()
        read -r -a words <<<"$args"
        local i=0
        while [ $i -lt ${#words[@]} ]; do
            arg=${words[$i]}
            case $arg in
            -n) options+=(-n) ;;
            -N) options+=(-N "${words[$((i + 1))]}"); i=$((i + 1)) ;;
            *) tree+=("$(sed 's/|/[true()]|/g' <<<"$arg")[true()]") ;;
            esac
            i=$((i + 1))
        done
        ((${#tree[@]})) || tree=("/..")
        # shellcheck disable=SC2086
        streamed=$(timeout 120 "$fenwisk" $mode $args <"$file" 2>/dev/null | md5sum; echo "${PIPESTATUS[0]}")
        # shellcheck disable=SC2086
        forced=$(timeout 120 "$fenwisk" $mode "${options[@]}" "${tree[@]}" <"$file" 2>/dev/null | md5sum; echo "${PIPESTATUS[0]}")
        if [ "$streamed" = "$forced" ]; then
            echo "RUN same $file [$mode $args]"
        else
            echo "RUN DIFF $file [$mode $args] streamed=$(echo $streamed) tree=$(echo $forced)"
        fi
    done
    for args in "${paths[@]}"; do
        local -a options=() tree=()
        read -r -a words <<<"$args"
        for arg in "${words[@]}"; do
            case $arg in
            -n) options+=(-n) ;;
            *) tree+=("$(sed 's/|/[true()]|/g' <<<"$arg")[true()]") ;;
            esac
        done
        # shellcheck disable=SC2086
        streamed=$(timeout 120 "$fenwisk" $mode $args <"$file" 2>"$errors" | md5sum
            echo "${PIPESTATUS[0]}"; cat "$errors")
        forced=$(timeout 120 "$fenwisk" $mode "${options[@]}" "${tree[@]}" <"$file" 2>"$errors" |
            md5sum; echo "${PIPESTATUS[0]}"; sed 's/\[true()\]//g' "$errors")
        if [ "$streamed" = "$forced" ]; then
            echo "RUN same $file [$mode $args]"
        else
            echo "RUN DIFF $file [$mode $args] streamed=$(echo $streamed) tree=$(echo $forced)"
        fi
    done
    done
}
export -f compare
export fenwisk MODES
set -f
xargs -d '\n' -P "${JOBS:-$(nproc)}" -n 1 bash -c 'set -f; compare "$1"' _ <"$work/files" >"$work/report" || true
grep '^RUN DIFF' "$work/report" || true
files=$(wc -l <"$work/files")
same=$(grep -c '^RUN same' "$work/report" || true)
differ=$(grep -c '^RUN DIFF' "$work/report" || true)
echo "stream_differential: $files files, $same runs the same on both paths, $differ differ"
[ "$differ" -eq 0 ]
