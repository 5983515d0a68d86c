#!/usr/bin/env bash
# Links among the files of a run, in every file form: a link whose target
# lies outside the tree (the repository, or the operands' directory) or in
# its .git is refused, and nothing of the target is printed; one within the
# tree is followed, and --follow-links follows the others. Then paths past
# PATH_MAX, "-" inside a list read from standard input, and a hard-linked
# file read to standard output.
# usage: file_links_test.sh FENWISK_BINARY
set -uo pipefail
fenwisk=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() {
    echo "file_links_test: $*" >&2
    failures=$((failures + 1))
}
export FENWISK_LINKS_SECRET=ENVMARK

# A checkout (its .git holding the credentials a CI keeps there), and a
# file beside it that is no part of it.
make_fixtures() {
    rm -rf repo outside && mkdir -p repo/.git repo/res/values repo/common outside
    printf '[remote]\n\turl = https://GITMARK@example.invalid/\n' >repo/.git/config
    printf '<r><s>  shared  </s></r>\n' >repo/common/strings.xml
    ln -s ../../common/strings.xml repo/res/values/strings.xml
    ln -s /proc/self/environ repo/env.xml
    ln -s ../outside/o.xml repo/out.xml
    ln -s .git/config repo/git.xml
    ln -s "$dir/outside" repo/away
    printf '<r><s>  OUTMARK  </s></r>\n' >outside/o.xml
}

# Each row: FORM|OPERAND|STATUS|WHAT (refused: the refusal, no mark of the
# target anywhere, the target unchanged; followed: trimmed or flagged).
while IFS='|' read -r form operand status what; do
    make_fixtures
    cp outside/o.xml o.before
    (cd repo && eval "\"\$fenwisk\" $form -e s $operand" >../out.txt 2>../err.txt)
    got=$?
    row="${form:-to standard output} $operand"
    [ "$got" = "$status" ] || fail "$row: status $got, not $status: $(cat err.txt)"
    if grep -q 'ENVMARK\|GITMARK\|OUTMARK' out.txt err.txt; then
        fail "$row: printed the target: $(grep -h 'MARK' out.txt err.txt)"
    fi
    cmp -s outside/o.xml o.before || fail "$row: the target outside the tree was written"
    [ -z "$(grep -v -e '^\[remote\]$' -e 'url = https://GITMARK@' repo/.git/config)" ] ||
        fail "$row: .git/config was written"
    case $what in
    refused)
        grep -q 'a link to a file outside the tree; left alone' err.txt ||
            fail "$row: not refused as a link out of the tree: $(cat err.txt)"
        ;;
    followed)
        ! grep -q 'outside the tree' err.txt || fail "$row: refused: $(cat err.txt)"
        ;;
    esac
done <<'EOF'
|env.xml|1|refused
--check|env.xml|2|refused
--check --diff|env.xml|2|refused
--check -l|env.xml|2|refused
--in-place|env.xml|1|refused
|out.xml|1|refused
--check|out.xml|2|refused
--check --diff|out.xml|2|refused
--in-place -l|out.xml|1|refused
|git.xml|1|refused
--check|git.xml|2|refused
--in-place|git.xml|1|refused
|away/o.xml|1|refused
--check|away/o.xml|2|refused
--check|away|2|refused
--in-place|away/o.xml|1|refused
--check -0 --files-from=-|< <(printf 'env.xml\0out.xml\0git.xml\0away/o.xml\0')|2|refused
--in-place --files-from=-|< <(printf 'env.xml\nout.xml\ngit.xml\n')|1|refused
|res/values/strings.xml|0|followed
--check|res/values/strings.xml|1|followed
--check --follow-links|res/values/strings.xml|1|followed
EOF

# --follow-links follows a link out of the tree, in every form.
make_fixtures
(cd repo && "$fenwisk" --check --follow-links -e s out.xml >../out.txt 2>&1)
[ $? = 1 ] && grep -q '^out.xml:1:' out.txt || fail "--check --follow-links out.xml: $(cat out.txt)"
(cd repo && "$fenwisk" --in-place --follow-links -e s out.xml 2>../err.txt)
[ "$(cat outside/o.xml)" = '<r><s>OUTMARK</s></r>' ] || fail "--in-place --follow-links out.xml: $(cat outside/o.xml err.txt)"

# Without a repository the tree is the operands' directory: a link beside
# them to a file in it is followed, one above it is not.
rm -rf plain && mkdir -p plain/sub && printf '<r><s> p </s></r>\n' >plain/p.xml
ln -s ../p.xml plain/sub/up.xml && ln -s p.xml plain/same.xml
"$fenwisk" --check -e s plain/same.xml >/dev/null 2>&1
[ $? = 1 ] || fail "a link within the operands' directory is not followed"
"$fenwisk" --check -e s plain/sub/up.xml >/dev/null 2>err.txt
[ $? = 2 ] && grep -q 'outside the tree' err.txt || fail "a link above the operands' directory is followed: $(cat err.txt)"
"$fenwisk" --check -e s plain/sub/up.xml plain/p.xml >/dev/null 2>&1
[ $? = 1 ] || fail "a link inside the operands' common directory is not followed"

# Past PATH_MAX: every form reaches the file, name by name.
deep=long
mkdir long
(
    cd long || exit 1
    for _ in $(seq 24); do
        name=$(printf 'd%.0s' $(seq 200))
        mkdir "$name" && cd "$name" || exit 1
    done
    printf '<r><s>  deep  </s></r>\n' >f.xml
)
for _ in $(seq 24); do deep+=/$(printf 'd%.0s' $(seq 200)); done
[ ${#deep} -gt 4096 ] || fail "the deep path is only ${#deep} bytes"
"$fenwisk" -e s "$deep/f.xml" >out.txt 2>err.txt
[ $? = 0 ] && grep -q '<s>deep</s>' out.txt || fail "to standard output past PATH_MAX: $(cut -c1-200 err.txt)"
"$fenwisk" --check -e s "$deep/f.xml" >out.txt 2>err.txt
[ $? = 1 ] && [ "$(wc -l <out.txt)" = 2 ] || fail "--check past PATH_MAX: $(cut -c1-200 err.txt)"
"$fenwisk" --check --diff -e s "$deep/f.xml" >out.txt 2>err.txt
[ $? = 1 ] && grep -q '^+<r><s>deep</s></r>$' out.txt || fail "--check --diff past PATH_MAX: $(cut -c1-200 err.txt)"
"$fenwisk" --check -e s long >out.txt 2>err.txt
[ $? = 1 ] && [ "$(wc -l <out.txt)" = 2 ] || fail "a walk under --check past PATH_MAX: $(cut -c1-200 err.txt)"
"$fenwisk" --in-place -e s "$deep/f.xml" 2>err.txt
"$fenwisk" --check -e s "$deep/f.xml" >/dev/null 2>&1
[ $? = 0 ] || fail "--in-place past PATH_MAX: $(cut -c1-200 err.txt)"

# "-" inside a list read from standard input: that input is the list.
printf '<r><s> a </s></r>\n' >a.xml
printf 'a.xml\n-\n' | "$fenwisk" --check -e s --files-from=- >out.txt 2>err.txt
[ $? = 2 ] && grep -q 'standard input is the list of files' err.txt && grep -q '^a.xml:1:' out.txt ||
    fail "- in a list read from standard input: $(cat out.txt err.txt)"

# A file with another hard link is not read to standard output: it may be
# another's file linked into the tree.
ln a.xml a-too.xml
"$fenwisk" -e s a.xml >out.txt 2>err.txt
[ $? = 1 ] && [ ! -s out.txt ] && grep -q 'has 2 hard links' err.txt || fail "a hard-linked file to standard output: $(cat out.txt err.txt)"

# --check writes nothing, and so needs no write permission: a read-only
# checkout is checked (as nobody, when root runs the test).
mkdir ro && printf '<r><s> a </s></r>\n' >ro/f.xml && chmod 444 ro/f.xml && chmod 555 ro
as_reader=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$dir"
    as_reader=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"${as_reader[@]}" "$fenwisk" --check -e s ro/f.xml >out.txt 2>err.txt
[ $? = 1 ] && grep -q '^ro/f.xml:1:' out.txt || fail "--check on a read-only file: $(cat out.txt err.txt)"
chmod 755 ro

if [ "$failures" -ne 0 ]; then
    echo "file_links_test: $failures failures" >&2
    exit 1
fi
echo "file_links_test: all passed"
