#!/usr/bin/env bash
# Runs fenwisk on seeded random documents (bench/random_document.cc) with
# argument lists that stream and with the same lists made into XPath that
# needs the whole tree ("a" becomes "a[true()]", as in
# bench/stream_differential.sh), in the default mode and with
# --preserve-formatting, and checks
#   1. stream against tree, in each mode: the same standard output, status
#      and standard error (the tree's with its "[true()]" taken out);
#   2. preserving against default: the same status; on status 0 the
#      preserved output differs from the input only in whitespace (every
#      whitespace byte and reference to whitespace deleted, the same bytes),
#      and it is the same document as the default mode's: fenwisk with no
#      argument writes the same bytes, status 0, on both outputs.
# Each disagreement is reported with the document, kept for replay, and the
# command that makes it again.
# usage: bench/random_differential.sh SEED COUNT FENWISK [RANDOM_DOCUMENT]
#        (RANDOM_DOCUMENT defaults to bench/random_document of FENWISK's build)
#        LARGE=N: every N-th document crosses libxml2's text limit (10 MB
#        each; 0, the default, makes none). LISTS=K: K of the argument lists
#        per document, varied by document (all by default).
#        KEEP=DIR: where disagreeing documents are kept
#        (default random-differential-SEED in the current directory).
set -euo pipefail
seed=$1 count=$2 fenwisk=$(realpath "$3")
generator=${4:-$(dirname "$fenwisk")/../../bench/random_document}
generator=$(realpath "$generator")
large=${LARGE:-0}
keep=${KEEP:-random-differential-$seed}
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=$(realpath -m "$keep")

# check FILE: one "RUN ok FILE" line, or a "RUN DIFF ..." line per
# disagreement.
check() {
    local file=$1 dir index bytes
    dir=$(mktemp -d "$work/run.XXXXXX")
    index=${file##*-} index=${index%.xml}
    bytes=$(stat -c %s "$file")
    local -a lists=("" "a" "-n //*" "-n //@*" "//a/@* //b/@*" "-n //*[not(*)]" "-n *[not(*)]"
        "/r/a//b /item/*" "-n @* item" "-N p=urn:p -n p:a //@p:*" "-N d=urn:d -n d:a //d:x/@*"
        "-n //@id //@tok //@toks //@refs" "-n ü //中 //x/@*" "-n //a|//b/@*|/r/*[not(*)]")
    if [ "$bytes" -gt 1000000 ]; then
        lists=("-n x" "" "-n //*[not(*)] //@*")
    elif [ -n "${LISTS:-}" ] && [ "$LISTS" -lt ${#lists[@]} ]; then
        # K lists a step of 5 apart (prime to their number), from a start
        # that moves with the document.
        local -a chosen=()
        local j start=$(((index * 2654435761 + seed) % ${#lists[@]}))
        for ((j = 0; j < LISTS; j++)); do
            chosen+=("${lists[$(((start + j * 5) % ${#lists[@]}))]}")
        done
        lists=("${chosen[@]}")
    fi
    local args arg mode failed=0 status_stream status_tree status_default status_kept
    for args in "${lists[@]}"; do
        local -a words=() options=() tree=()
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
        for mode in default --preserve-formatting; do
            local -a flag=()
            [ "$mode" = default ] || flag=("$mode")
            # shellcheck disable=SC2086
            timeout 120 "$fenwisk" "${flag[@]}" $args <"$file" >"$dir/stream.$mode" 2>"$dir/stream.err" &&
                status_stream=0 || status_stream=$?
            timeout 120 "$fenwisk" "${flag[@]}" "${options[@]}" "${tree[@]}" <"$file" \
                >"$dir/tree.out" 2>"$dir/tree.err" && status_tree=0 || status_tree=$?
            sed -i 's/\[true()\]//g' "$dir/tree.err"
            spelling_neutral "$dir/stream.err" "$dir/tree.err"
            if [ "$status_stream" != "$status_tree" ]; then
                echo "RUN DIFF stream-tree-status $file [$mode $args] stream=$status_stream tree=$status_tree"
                failed=1
            elif ! cmp -s "$dir/stream.$mode" "$dir/tree.out"; then
                echo "RUN DIFF stream-tree-output $file [$mode $args] status=$status_stream"
                failed=1
            elif ! cmp -s "$dir/stream.err" "$dir/tree.err"; then
                echo "RUN DIFF stream-tree-stderr $file [$mode $args]" \
                    "stream=[$(head -c 300 "$dir/stream.err" | tr '\n' '|')]" \
                    "tree=[$(head -c 300 "$dir/tree.err" | tr '\n' '|')]"
                failed=1
            fi
            if [ "$mode" = default ]; then
                status_default=$status_stream
            else
                status_kept=$status_stream
            fi
        done
        if [ "$status_default" != "$status_kept" ]; then
            echo "RUN DIFF kept-status $file [$args] default=$status_default kept=$status_kept"
            failed=1
            continue
        fi
        [ "$status_default" = 0 ] || continue
        if ! cmp -s <(strip_space <"$file") <(strip_space <"$dir/stream.--preserve-formatting"); then
            echo "RUN DIFF kept-more-than-whitespace $file [$args]"
            failed=1
            continue
        fi
        local again_kept again_default
        timeout 120 "$fenwisk" <"$dir/stream.--preserve-formatting" >"$dir/again.kept" 2>/dev/null &&
            again_kept=0 || again_kept=$?
        timeout 120 "$fenwisk" <"$dir/stream.default" >"$dir/again.default" 2>/dev/null &&
            again_default=0 || again_default=$?
        if [ "$again_kept" != 0 ] || [ "$again_default" != 0 ]; then
            echo "RUN DIFF output-does-not-parse $file [$args] kept=$again_kept default=$again_default"
            failed=1
        elif ! cmp -s "$dir/again.kept" "$dir/again.default"; then
            echo "RUN DIFF kept-other-document $file [$args]"
            failed=1
        fi
    done
    if [ "$failed" = 0 ]; then
        echo "RUN ok $file"
    else
        mkdir -p "$keep"
        cp -- "$file" "$keep/"
    fi
    rm -rf "$dir"
}
# The namespace note is made for the argument as spelt: for a plain name
# ("a") from the namespaces its elements are in, for an expression
# ("a[true()]") from the document's first namespace alone, with other
# words and quoting. "a" gives the same note on both paths (an ISO-8859-1
# document takes the tree); the two spellings need not, so the note is
# left out of the comparison.
spelling_neutral() {
    sed -i -E "/' selects nothing: the .* are in the namespace .*; bind a prefix to it/d" "$@"
}
strip_space() {
    sed -E 's/&#([xX]0*(9|[aAdD]|20)|0*(9|10|13|32));//g' | tr -d ' \t\r\n'
}
export -f check strip_space spelling_neutral
export fenwisk work keep seed LISTS
set -f
# Chunks of documents, so that the large ones never fill the disk.
chunk=${CHUNK:-500}
for ((first = 0; first < count; first += chunk)); do
    n=$((count - first < chunk ? count - first : chunk))
    mkdir "$work/docs"
    "$generator" "$seed" "$n" "$work/docs" "$large" "$first"
    find "$work/docs" -name '*.xml' | sort -t- -k2 -n |
        xargs -d '\n' -P "${JOBS:-$(nproc)}" -n 1 bash -c 'set -f; check "$1"' _ >>"$work/report" || true
    rm -rf "$work/docs"
done
sed -n 's|^RUN DIFF \([^ ]*\) [^ ]*/\([^ /]*\) |\1 '"$keep"'/\2 |p' "$work/report" || true
ok=$(grep -c '^RUN ok' "$work/report" || true)
differ=$(grep -c '^RUN DIFF' "$work/report" || true)
kept=$({ grep '^RUN DIFF' "$work/report" || true; } | awk '{print $4}' | sort -u | wc -l)
every=
[ "$large" = 0 ] || every=" (one in $large large)"
echo "random_differential: seed $seed, $count documents$every, $ok agree throughout, $differ disagreements in $kept documents"
[ "$kept" = 0 ] || echo "random_differential: the documents are kept in $keep"
[ "$kept" = 0 ] || echo "random_differential: document I made again: $generator $seed 1 DIR $large I"
[ "$differ" -eq 0 ]
