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
# Besides the fixed lists, each document gets lists drawn at random (from
# the document's index and SEED) from the predicates that stream: [@a],
# [@a='v'] (values of the document and others, some with references),
# [@*], [@p:a], [not(@a)], [N], [local-name()='x'], [namespace-uri()='u'],
# and, or, not() and parentheses of these, on any step, with [not(*)] or an
# attribute step last or neither, and following-sibling::N after a name
# step. Their stream side runs with --stream, so that one the stream
# refuses is a disagreement too.
# Each disagreement is reported with the document, kept for replay, and the
# command that makes it again.
# usage: bench/random_differential.sh SEED COUNT FENWISK [RANDOM_DOCUMENT]
#        (RANDOM_DOCUMENT defaults to bench/random_document of FENWISK's build)
#        LARGE=N: every N-th document crosses libxml2's text limit (10 MB
#        each; 0, the default, makes none). LISTS=K: K of the argument lists
#        per document, varied by document (all by default).
#        PREDICATES=K: K random predicate lists per document (default 6).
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

# A random streamed argument list (words separated by tabs) for
# predicate_lists, from $RANDOM; the generators set globals, as a $(...)
# subshell would reseed $RANDOM.
pick() {
    local -n from=$1
    picked=${from[RANDOM % ${#from[@]}]}
}
# An attribute name, the document's own half of the time.
pick_attribute() {
    if ((${#own_attributes[@]} && RANDOM % 2)); then pick own_attributes; else pick attribute_names; fi
}
quoted() {
    if [[ $1 == *"'"* ]]; then quoted_literal="\"$1\""; else quoted_literal="'$1'"; fi
}
# One test of a predicate into $test; DEPTH bounds the nesting.
random_test() {
    local depth=$1 left right
    local choice=$((RANDOM % (depth > 1 ? 10 : 7)))
    case $choice in
    0 | 1) pick_attribute && test="@$picked" ;;
    2 | 3)
        pick_attribute
        local name=$picked
        if ((${#own_pairs[@]} && RANDOM % 3)); then
            # An attribute of the document and its value as XPath reads it.
            pick own_pairs
            name=${picked%%$'\t'*} picked=${picked#*$'\t'}
        elif ((${#own_values[@]} && RANDOM % 2)); then
            pick own_values
        else
            pick values
        fi
        quoted "$picked"
        if ((RANDOM % 5)); then test="@$name=$quoted_literal"; else test="$quoted_literal=@$name"; fi
        ;;
    4) pick_attribute && test="not(@$picked)" ;;
    5) pick local_names && quoted "$picked" && test="local-name()=$quoted_literal" ;;
    6) pick uris && quoted "$picked" && test="namespace-uri()=$quoted_literal" ;;
    7)
        random_test $((depth - 1)) && left=$test
        random_test $((depth - 1)) && right=$test
        if ((RANDOM % 2)); then test="$left and $right"; else test="($left)and($right)"; fi
        ;;
    8)
        random_test $((depth - 1)) && left=$test
        random_test $((depth - 1)) && right=$test
        if ((RANDOM % 2)); then test="$left or $right"; else test="($left)or($right)"; fi
        if ((RANDOM % 2)); then
            left=$test
            random_test 1 && test="($left) and $test"
        fi
        ;;
    *) random_test $((depth - 1)) && test="not($test)" ;;
    esac
}
# A step's predicates into $predicates: none, a position or tests.
# shellcheck disable=SC2034 # the arrays are read by pick, by name
random_predicates() {
    local positions=$1 i
    predicates=
    local -a counts=(0 0 1 1 1 2)
    pick counts
    for ((i = picked; i > 0; i--)); do
        if ((positions && RANDOM % 3 == 0)); then
            pick positions_drawn && predicates+="[$picked]"
        else
            random_test 3 && predicates+="[$test]"
        fi
    done
}
# One location path into $path: 1 to 3 element steps from / or //, each
# with predicates, now and then a following-sibling::N step after a name
# step, and [not(*)] or an attribute step last.
# shellcheck disable=SC2034 # the arrays are read by pick, by name
random_path() {
    local -a lengths=(1 1 1 2 2 3)
    pick lengths
    local steps=$picked i
    path=
    if ((RANDOM % 5 < 2)); then
        # A step alone, which selects more often: //name or //* with one
        # test or position, or //name/following-sibling::name.
        if ((${#own_elements[@]} && RANDOM % 3 == 0)); then
            pick own_elements
            path="//$picked"
            pick own_elements
            path+="/following-sibling::$picked"
            ((RANDOM % 2)) || path+="[not(*)]"
            return
        fi
        if ((${#own_elements[@]} && RANDOM % 2)); then pick own_elements; else picked='*'; fi
        path="//$picked"
        if ((${#own_pairs[@]} && RANDOM % 3 == 0)); then
            pick own_pairs
            quoted "${picked#*$'\t'}"
            path+="[@${picked%%$'\t'*}=$quoted_literal]"
            return
        fi
        if ((RANDOM % 4)); then random_test 2 && path+="[$test]"; else pick positions_drawn && path+="[$picked]"; fi
        ((RANDOM % 4)) || path+="[not(*)]"
        return
    fi
    for ((i = 0; i < steps; i++)); do
        # Mostly // at the start, where / meets the root alone.
        local axis=/
        ((RANDOM % 4 < (${#path} ? 2 : 3))) && axis=//
        if ((${#own_elements[@]} && RANDOM % 2)); then pick own_elements; else pick element_names; fi
        # A leading / meets the root alone.
        [[ -n $path || $axis = // ]] || pick roots
        local name=$picked
        random_predicates 1
        path+="$axis$name$predicates"
        if [ "$name" != "*" ] && ((RANDOM % 5 == 0)); then
            if ((${#own_elements[@]} && RANDOM % 2)); then pick own_elements; else pick element_names; fi
            name=$picked
            random_predicates 0
            path+="/following-sibling::$name$predicates"
        fi
    done
    case $((RANDOM % 6)) in
    0) path+="[not(*)]" ;;
    1) pick_attribute && path+="/@$picked" ;;
    esac
}
# predicate_lists FILE INDEX: PREDICATES lists, one a line.
# shellcheck disable=SC2034 # the arrays are read by pick, by name
predicate_lists() {
    local file=$1 index=$2 k
    local -a element_names=(a b a b c item x ü 中 '*' '*' p:a p:b p:\* o:a)
    local -a attribute_names=(n s id tok té xml:id p:n p:s '*' '*' p:\* o:n)
    local -a local_names=(a b a b c item x ü 中 r n zz)
    local -a uris=("" "" urn:d urn:e urn:p urn:other urn:none)
    local -a positions_drawn=(1 1 2 3 9)
    local -a roots=(r r item '*' x)
    # Values that occur (as typed, with references and spaces to normalize)
    # and that do not; and the document's own short values, as spelt.
    local -a values=(x A 'a&b' '<' é 'x&' lorem '' ' x ' nope '&#x41;' '&amp;' "'" d)
    local -a own_values=()
    mapfile -t own_values < <(grep -aoE "=[\"'][A-Za-z0-9._&#; -]{0,12}[\"']" "$file" |
        sed -E "s/^=.//; s/.$//" | sort -u | head -12)
    # The document's own attributes with their values, the references of
    # the generator's values read (ASCII ones alone in ISO-8859-1), and
    # its element and attribute names (in UTF-8 alone).
    local -a own_elements=() own_attributes=() own_pairs=()
    local ascii=.
    ! head -c 100 "$file" | grep -q ISO-8859-1 || ascii='^[ -~]*$'
    mapfile -t own_pairs < <(grep -aoE "[[:space:]][^][ /<>!?=\"'&;[:cntrl:]]{1,12}=\"[^\"<[:cntrl:]]{0,12}\"" "$file" |
        grep -v '^.xmlns' | grep -a "$ascii" | sed -E 's/^.//; s/="/\t/; s/"$//; s/&(amp|#38);/\&/g; s/&(#x41|#65);/A/g;
                s/&lt;/</g; s/&#x78;/x/g; s/&#xE9;/é/g' | grep -vE '&[^;]*;' | sort -u | head -16)
    if [ "$ascii" = . ]; then
        mapfile -t own_elements < <(grep -aoE '<[^][ /<>!?"'"'"'=&;[:cntrl:]]{1,12}[ />]' "$file" |
            sed -E 's/^<//; s/.$//' | sort -u)
        mapfile -t own_attributes < <(grep -aoE "[[:space:]][^][ /<>!?=\"'&;[:cntrl:]]{1,12}=[\"']" "$file" |
            sed -E 's/^.//; s/=.$//' | grep -v '^xmlns' | sort -u)
    fi
    RANDOM=$(((seed * 7919 + index) % 2147483647))
    for ((k = 0; k < ${PREDICATES:-6}; k++)); do
        local -a words=()
        ((RANDOM % 2)) && words+=(-n)
        local count=$((1 + RANDOM % 3)) j
        for ((j = 0; j < count; j++)); do
            random_path
            if ((RANDOM % 6 == 0)); then
                local first=$path
                random_path
                path="$first|$path"
            fi
            words+=("$path")
        done
        local all=${words[*]} prefix
        for prefix in p=urn:p o=urn:other; do
            [[ $all != *"${prefix%%=*}:"* ]] || words=(-N "$prefix" "${words[@]}")
        done
        local IFS=$'\t'
        echo "${words[*]}"
    done
}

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
    # Fixed lists split at spaces, the predicate lists at tabs.
    local k
    for k in "${!lists[@]}"; do lists[k]=${lists[k]// /$'\t'}; done
    local fixed=${#lists[@]}
    if [ "$bytes" -le 1000000 ]; then
        local drawn
        while IFS= read -r drawn; do lists+=("$drawn"); done < <(predicate_lists "$file" "$index")
    fi
    local number=0
    local args arg mode failed=0 status_stream status_tree status_default status_kept
    for args in "${lists[@]}"; do
        local -a words=() options=() tree=() stream=()
        IFS=$'\t' read -r -a words <<<"$args"
        # As the disagreement is shown: quoted for the shell.
        local shown
        shown=$(printf '%q ' "${words[@]}")
        shown=${shown% }
        [ "$number" -lt "$fixed" ] || stream=(--stream)
        number=$((number + 1))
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
            timeout 120 "$fenwisk" "${flag[@]}" "${stream[@]}" "${words[@]}" <"$file" \
                >"$dir/stream.$mode" 2>"$dir/stream.err" && status_stream=0 || status_stream=$?
            timeout 120 "$fenwisk" "${flag[@]}" "${options[@]}" "${tree[@]}" <"$file" \
                >"$dir/tree.out" 2>"$dir/tree.err" && status_tree=0 || status_tree=$?
            sed -i 's/\[true()\]//g' "$dir/tree.err"
            spelling_neutral "$dir/stream.err" "$dir/tree.err"
            if [ "$status_stream" != "$status_tree" ]; then
                echo "RUN DIFF stream-tree-status $file [$mode ${stream[*]}${stream[*]:+ }$shown] stream=$status_stream tree=$status_tree"
                failed=1
            elif ! cmp -s "$dir/stream.$mode" "$dir/tree.out"; then
                echo "RUN DIFF stream-tree-output $file [$mode ${stream[*]}${stream[*]:+ }$shown] status=$status_stream"
                failed=1
            elif ! cmp -s "$dir/stream.err" "$dir/tree.err"; then
                echo "RUN DIFF stream-tree-stderr $file [$mode ${stream[*]}${stream[*]:+ }$shown]" \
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
            echo "RUN DIFF kept-status $file [$shown] default=$status_default kept=$status_kept"
            failed=1
            continue
        fi
        [ "$status_default" = 0 ] || continue
        if ! cmp -s <(strip_space <"$file") <(strip_space <"$dir/stream.--preserve-formatting"); then
            echo "RUN DIFF kept-more-than-whitespace $file [$shown]"
            failed=1
            continue
        fi
        local again_kept again_default
        timeout 120 "$fenwisk" <"$dir/stream.--preserve-formatting" >"$dir/again.kept" 2>/dev/null &&
            again_kept=0 || again_kept=$?
        timeout 120 "$fenwisk" <"$dir/stream.default" >"$dir/again.default" 2>/dev/null &&
            again_default=0 || again_default=$?
        if [ "$again_kept" != 0 ] || [ "$again_default" != 0 ]; then
            echo "RUN DIFF output-does-not-parse $file [$shown] kept=$again_kept default=$again_default"
            failed=1
        elif ! cmp -s "$dir/again.kept" "$dir/again.default"; then
            echo "RUN DIFF kept-other-document $file [$shown]"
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
export -f check strip_space spelling_neutral pick pick_attribute quoted random_test random_predicates random_path predicate_lists
export fenwisk work keep seed LISTS PREDICATES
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
