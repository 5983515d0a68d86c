#!/usr/bin/env bash
# File names made to steer whoever reads the output: --diff of a tree of
# them, applied with git apply and with patch -p1, patches each file with
# its own hunk and nothing else; its headers are git's own, byte for byte,
# for a name holding any byte; and no form writes a raw control byte of a
# name or of the document on standard error.
# usage: names_test.sh FENWISK_BINARY
set -uo pipefail
fenwisk=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
export HOME=$dir GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
failures=0
fail() {
    echo "names_test: $*" >&2
    failures=$((failures + 1))
}
for tool in git patch; do
    command -v "$tool" >/dev/null || {
        echo "names_test: skipped: no $tool" >&2
        exit 0
    }
done

# --- The names, each what it tries. Each file's content is its own, so
# that a hunk applied to another file fails or shows.
names=(
    $'x\n+++ b/Makefile\n@@ -0,0 +1,2 @@\n+all:\n+\techo PWNED\nz.xml' # a forged header
    $'victim\tx.xml'  # git apply patched t/victim
    'sp ace.xml'      # patch took the name up to the space
    'a b/c d.xml'     # " b/" in git's diff --git line
    $'cr\r.xml'
    '-lead.xml'
    'q"uote.xml'
    'back\slash.xml'
    $'bytes\xff\xfe.xml'
    $'c1\xc2\x9b.xml'
    'end /x.xml'
    'ü.xml'
    'plain.xml'
)
# A name ending in a space, which patch cuts from a bare name: given as an
# operand, since the walk takes only *.xml.
operands=(t 't/tail ')
make_tree() {
    local i=0 name
    for name in "${names[@]}" 'tail '; do
        mkdir -p "$1/t/$(dirname -- "$name")"
        printf '<r>\n  <x>  file %d  </x>\n</r>\n' "$i" >"$1/t/$name"
        i=$((i + 1))
    done
    printf 'victim\n' >"$1/t/victim"
}
make_tree orig
cp -a orig want
(cd want && "$fenwisk" -q --in-place -e x "${operands[@]}") || fail "--in-place failed"
for name in "${names[@]}" 'tail '; do
    cmp -s "orig/t/$name" "want/t/$name" && fail "--in-place left $(printf %q "$name") as it was"
done
(cd orig && "$fenwisk" -q --check --diff -e x "${operands[@]}" >../tree.diff)
[ $? = 1 ] || fail "--check --diff: status not 1"
[ "$(grep -c '^diff --git ' tree.diff)" = $((${#names[@]} + 1)) ] || fail "--diff: not one header a file"

# Each tool on a copy of its own: the result is what --in-place wrote, and
# no file besides (not Makefile, not t/victim, no .orig or .rej).
cp -a orig by_git && cp -a orig by_patch
(cd by_git && git init -q . && git apply ../tree.diff) || fail "git apply refused the diff"
(cd by_patch && patch -p1 --batch -s <../tree.diff >/dev/null) || fail "patch -p1 refused the diff"
for tool in by_git by_patch; do
    diff -r --exclude=.git want "$tool" >/dev/null || fail "$tool: the tree is not what --in-place made: $(diff -rq --exclude=.git want "$tool" | cat -v)"
done

# --- git's own headers for a name holding each byte but '/' (and NUL):
# git quotes it, fenwisk must quote it the same way.
mkdir bytes && cd bytes && git init -q . || exit 1
for byte in $(seq 1 255); do
    ((byte == 0x2f)) && continue
    printf -v name '%bb.xml' "b\\0$(printf %03o "$byte")"
    printf '<r><x> %d </x></r>\n' "$byte" >"$name"
done
git add -A && git -c user.name=t -c user.email=t@t commit -qm bytes || exit 1
"$fenwisk" -q --check --diff -e x b*b.xml >../fenwisk.diff
"$fenwisk" -q --in-place -e x b*b.xml
git diff >../git.diff
cd .. || exit 1
headers() { grep -aE '^(diff --git |--- |\+\+\+ )' "$1" | sort; }
[ "$(headers git.diff | wc -l)" = $((254 * 3)) ] || fail "git diff does not show the 254 files"
cmp -s <(headers git.diff) <(headers fenwisk.diff) ||
    fail "--diff headers are not git's: $(diff <(headers git.diff) <(headers fenwisk.diff) | head -6 | cat -v)"

# --- No raw control byte on standard error (a line end aside) in any form,
# from a name or from the document: ESC ] 0 ; pwned BEL ESC [ 31 m, C1 CSI
# as UTF-8 and as a lone byte, DEL.
mkdir terminal && cd terminal || exit 1
bait=$'\e]0;pwned\a\e[31m'
printf '<r><x>%s\xc2\x9b\x7f</y></r>\n' "$bait" >doc.xml
printf '<r><x>\x9b[31m</y></r>\n' >byte.xml
bad_names=("name$bait.xml" $'c1\xc2\x9b.xml' $'byte\x9b.xml')
for name in "${bad_names[@]}"; do
    printf '<r><x>a</y></r>\n' >"$name"
done
for form in '--check' '--check --diff' '--check -l' '--in-place' '' 'stdin'; do
    for file in doc.xml byte.xml "${bad_names[@]}"; do
        if [ "$form" = stdin ]; then
            "$fenwisk" x <"$file" >/dev/null 2>../err.txt
        else
            # shellcheck disable=SC2086
            "$fenwisk" $form -e x "$file" >/dev/null 2>../err.txt
        fi
        [ -s ../err.txt ] || fail "[$form $file]: no error"
        if tr -d '\n' <../err.txt | grep -q '[[:cntrl:]]\|'$'\xc2\x9b''\|'$'\x9b'; then
            fail "[$form $(printf %q "$file")]: a raw control byte on standard error: $(cat -v ../err.txt | head -3)"
        fi
    done
done
cd .. || exit 1

if ((failures > 0)); then
    echo "names_test: $failures failures" >&2
    exit 1
fi
echo "names_test: all passed" >&2
