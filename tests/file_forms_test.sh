#!/usr/bin/env bash
# The file forms as CI and hooks use them, on real files: --check against
# --in-place, the statuses, -l, --diff, the file lists, --stdin-filename
# and -q, each a row with its exact output and status; then --diff applied
# with patch -p1 and git apply to the source's XML fixtures; then the hooks
# of .pre-commit-hooks.yaml and the problem matcher on real output.
# usage: file_forms_test.sh FENWISK_BINARY SOURCE_DIR
set -uo pipefail
fenwisk=$(realpath "$1")
source_dir=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin" && ln -s "$fenwisk" "$dir/bin/fenwisk"
export PATH="$dir/bin:$PATH"
cd "$dir" || exit 1
failures=0
fail() {
    echo "file_forms_test: $*" >&2
    failures=$((failures + 1))
}

# --- The fixtures: one of each kind --in-place refuses or fails on, and
# files it trims or leaves.
make_fixtures() {
    printf '<doc>\n  <title>  A  title </title>\n</doc>\n' >good.xml
    printf '<doc><title>clean</title></doc>\n' >clean.xml
    printf '<doc><title> x </doc>\n' >bad.xml
    gzip -nc good.xml >gz.xml
    cp good.xml linked.xml && ln linked.xml .linked-too
    printf '<!DOCTYPE doc SYSTEM "doc.dtd">\n<doc><title role="&role;"> x </title></doc>\n' >entity.xml
    iconv -f UTF-8 -t UTF-16 good.xml >u16.xml
    printf '<!DOCTYPE doc SYSTEM "doc.dtd">\n<doc><title> a&nbsp;b </title></doc>\n' >warn.xml
    printf '\xef\xbb\xbf<doc><title> x </title></doc>\n' >bom.xml
    mkdir -p tree/sub tree/.hidden tree/skip names
    cp good.xml tree/a.xml && cp good.xml tree/sub/b.xml && cp good.xml tree/.hidden/c.xml
    cp good.xml tree/skip/d.xml && cp good.xml tree/n.txt && cp clean.xml tree/sub/clean.xml
    cp good.xml 'names/sp ace.xml' && cp good.xml $'names/new\nline.xml'
    cp good.xml $'names/byte\xff.xml'
    printf '<project xmlns="http://maven.apache.org/POM/4.0.0"><description> x </description></project>\n' >pom.xml
    printf '<project><description> x </description></project>\n' >plain.xml
    printf '\xef\xbb\xbf<doc><title> x </doc>\n' >bom-bad.xml
    # A name and a line that would drive a terminal, and a file of secrets.
    cp bad.xml $'esc\e]0;x\a.xml'
    printf '<doc><title>\e]0;pwned\a\e[31m x </title></doc>\n' >escapes.xml
    printf '\n  SECRET_TOKEN=abc\n' >secret.xml
    printf '<doc xmlns:a="x&#10;forged.xml:1:1: error: y"><title> x </title></doc>\n' >uri.xml
    printf '<doc><title>caf\xe9 </title></doc>\n' >latin1.xml
    printf '<?xml version="1.0" encoding="ISO-2022-JP"?>\n<doc><t>\xe6\x97\xa5</t><title> x </title></doc>\n' |
        iconv -f UTF-8 -t ISO-2022-JP >jp.xml
    # A walk: hidden directories, version control's, and src/test at two depths.
    mkdir -p icons walk/src/test walk/a/src/test walk/.mvn walk/.git walk/.hg walk/.svn
    printf '<svg/>\n' >icons/i.svg
    for file in top src/keep src/test/t a/src/test/u .mvn/extensions .git/g .hg/h .svn/s; do
        cp good.xml "walk/$file.xml"
    done
}
mkdir work && cd work && make_fixtures

# --- --check and --in-place on each fixture: the same decision. Each row:
# file, --check's status, --in-place's, whether --in-place changed it.
while IFS='|' read -r file check_status fix_status changed; do
    rm -rf ../fix && mkdir ../fix && (cd ../fix && make_fixtures)
    fenwisk --check -n -e title "$file" >check.out 2>check.err
    got_check=$?
    (cd ../fix && fenwisk --in-place -n -e title "$file" >fix.out 2>../fix.err)
    got_fix=$?
    cmp -s "$file" "../fix/$file" && got_changed=no || got_changed=yes
    [ "$got_check|$got_fix|$got_changed" = "$check_status|$fix_status|$changed" ] ||
        fail "$file: --check $got_check, --in-place $got_fix, changed $got_changed; not $check_status, $fix_status, $changed"
    # What --in-place says of a file it refuses, --check says too, and then
    # no edit.
    if [ "$fix_status" = 1 ]; then
        sed -e 's/be edited by --in-place,/be fixed by --in-place,/' -e t -e 's/--in-place,/--check,/' ../fix.err |
            cmp -s - check.err || fail "$file: --check says other than --in-place: $(cat check.err)"
        [ ! -s check.out ] || fail "$file: --check reports edits --in-place never makes: $(cat check.out)"
    fi
done <<'EOF'
good.xml|1|0|yes
clean.xml|0|0|no
bad.xml|2|1|no
gz.xml|2|1|no
linked.xml|2|1|no
entity.xml|2|1|no
u16.xml|2|1|no
jp.xml|2|1|no
warn.xml|1|0|yes
bom.xml|1|0|yes
EOF

# --- The rows: "$ COMMAND" (run by bash in a fresh copy of the fixtures),
# then "? STATUS", "> " a line of standard output, "! " a line of standard
# error, each exactly. NUL shows as "|" and other bytes as cat -v shows them.
run_row() {
    rm -rf ../row && mkdir ../row && (cd ../row && make_fixtures)
    (cd ../row && bash -c "$command" 2>../err.raw | tr '\0' '|' | cat -v >../out.txt)
    got_status=${PIPESTATUS[0]}
    cat -v ../err.raw >../err.txt
    [ "$got_status" = "$status" ] || fail "[$command]: status $got_status, not $status"
    local out err
    out=$(((${#out_lines[@]})) && printf '%s\n' "${out_lines[@]}")
    err=$(((${#err_lines[@]})) && printf '%s\n' "${err_lines[@]}")
    [ "$(cat ../out.txt)" = "$out" ] || fail "[$command]: standard output:
$(cat ../out.txt)
--- not:
$out"
    [ "$(cat ../err.txt)" = "$err" ] || fail "[$command]: standard error:
$(cat ../err.txt)
--- not:
$err"
}
command=
while IFS= read -r line; do
    case $line in
    '$ '*)
        [ -n "$command" ] && run_row
        command=${line#\$ } status= out_lines=() err_lines=()
        ;;
    '? '*) status=${line#? } ;;
    '>'*) out_lines+=("${line#>}") ;;
    '!'*) err_lines+=("${line#!}") ;;
    esac
done <<'EOF'
$ fenwisk --check -n -e title good.xml
? 1
>good.xml:2:10: whitespace trimmed in <title>
>good.xml:2:13: whitespace collapsed in <title>
>good.xml:2:20: whitespace trimmed in <title>
$ fenwisk --check -n -e title clean.xml
? 0
$ fenwisk --check -n -e title bad.xml clean.xml
? 2
!bad.xml:1:22: error: Opening and ending tag mismatch: title line 1 and doc
!    1 | <doc><title> x </doc>
!      |                      ^
!bad.xml:2:1: error: Premature end of data in tag doc line 1
!    2 |
!      | ^
!fenwisk: 0 files would change, 1 unchanged, 1 failed
$ fenwisk --check -e title gz.xml
? 2
!gz.xml: error: is gzip-compressed, which --in-place does not write; left as it is
$ fenwisk --check -e title linked.xml
? 2
!linked.xml: error: has 2 hard links, which replacing it would split; left as it is
$ fenwisk --check -e title u16.xml
? 2
!u16.xml: error: UTF-16LE input cannot be fixed by --in-place, which writes the document's own bytes; convert it to UTF-8 first (iconv -f UTF-16 -t UTF-8)
$ fenwisk --check -e title entity.xml
? 2
!entity.xml:2:25: warning: Entity 'role' not defined
!    2 | <doc><title role="&role;"> x </title></doc>
!      |                         ^
!entity.xml:2: error: the entity role in an attribute value is not declared; the document cannot be written back unchanged
$ fenwisk --check -e title warn.xml
? 1
>warn.xml:2:13: whitespace trimmed in <title>
>warn.xml:2:22: whitespace trimmed in <title>
!warn.xml:2:21: warning: Entity 'nbsp' not defined
!    2 | <doc><title> a&nbsp;b </title></doc>
!      |                     ^
$ fenwisk -q --check -e title warn.xml bad.xml good.xml
? 2
>warn.xml:2:13: whitespace trimmed in <title>
>warn.xml:2:22: whitespace trimmed in <title>
>good.xml:2:10: whitespace trimmed in <title>
>good.xml:2:20: whitespace trimmed in <title>
!bad.xml:1:22: error: Opening and ending tag mismatch: title line 1 and doc
!    1 | <doc><title> x </doc>
!      |                      ^
!bad.xml:2:1: error: Premature end of data in tag doc line 1
!    2 |
!      | ^
$ fenwisk --check -e title bom.xml
? 1
>bom.xml:1:13: whitespace trimmed in <title>
>bom.xml:1:15: whitespace trimmed in <title>
$ fenwisk --check -e title bom-bad.xml 2>&1 | grep error
? 0
>bom-bad.xml:1:22: error: Opening and ending tag mismatch: title line 1 and doc
>bom-bad.xml:2:1: error: Premature end of data in tag doc line 1
$ fenwisk --check -l -e description pom.xml plain.xml
? 1
>plain.xml
!pom.xml: note: 'description' selects nothing: the document's description elements are in the namespace http://maven.apache.org/POM/4.0.0; bind a prefix to it, as in -N m=http://maven.apache.org/POM/4.0.0 -e m:description
!fenwisk: 1 file would change, 1 unchanged, 0 failed
$ mkdir poms && for f in c b a; do cp pom.xml poms/$f.xml; done && fenwisk --check -e description -e '//description[1]' poms plain.xml
? 1
>plain.xml:1:23: whitespace trimmed in <description>
>plain.xml:1:25: whitespace trimmed in <description>
!poms/a.xml: note: 'description' selects nothing in 3 files, this one among them: the document's description elements are in the namespace http://maven.apache.org/POM/4.0.0; bind a prefix to it, as in -N m=http://maven.apache.org/POM/4.0.0 -e m:description
!poms/a.xml: note: '//description[1]' selects nothing in 3 files, this one among them: the elements it names are in the namespace http://maven.apache.org/POM/4.0.0; bind a prefix to it, as in -N m=http://maven.apache.org/POM/4.0.0 -e '//m:description[1]'
!fenwisk: 1 file would change, 3 unchanged, 0 failed
$ printf 'root = true\n[*.xml]\nfenwisk_elements = description\n' >.editorconfig && fenwisk --in-place -l --editorconfig pom.xml plain.xml
? 0
>plain.xml
!pom.xml: note: 'description' selects nothing: the document's description elements are in the namespace http://maven.apache.org/POM/4.0.0; bind a prefix to it, in .editorconfig, as in fenwisk_namespaces = m=http://maven.apache.org/POM/4.0.0 with fenwisk_elements = m:description
!fenwisk: 1 file trimmed, 1 unchanged, 0 failed
$ fenwisk --check -l -N m=http://maven.apache.org/POM/4.0.0 -e m:description -e description pom.xml plain.xml
? 1
>pom.xml
>plain.xml
!fenwisk: 2 files would change, 0 unchanged, 0 failed
$ fenwisk --check -l -n -e title good.xml clean.xml bad.xml warn.xml 2>/dev/null
? 2
>good.xml
>warn.xml
$ fenwisk --check -l -0 -e title good.xml clean.xml bom.xml
? 1
>good.xml|bom.xml|
!fenwisk: 2 files would change, 1 unchanged, 0 failed
$ fenwisk --in-place -l -n -e title good.xml clean.xml bom.xml && cat good.xml
? 0
>good.xml
>bom.xml
><doc>
>  <title>A title</title>
></doc>
!fenwisk: 2 files trimmed, 1 unchanged, 0 failed
$ fenwisk --in-place -n -e title good.xml gz.xml
? 1
!gz.xml: error: is gzip-compressed, which --in-place does not write; left as it is
!fenwisk: 1 file trimmed, 0 unchanged, 1 failed
$ printf 'names/sp ace.xml\0names/new\nline.xml\0names/byte\377.xml\0clean.xml\0' | fenwisk -q --check -l -0 -e title --files-from=-
? 1
>names/sp ace.xml|names/new
>line.xml|names/byteM-^?.xml|
$ fenwisk --check -l -e title names
? 1
>names/byteM-^?.xml
>"names/new\nline.xml"
>names/sp ace.xml
!fenwisk: 3 files would change, 0 unchanged, 0 failed
$ fenwisk --check -e title $'names/new\nline.xml' $'no\nsuch.xml'
? 2
>"names/new\nline.xml":2:10: whitespace trimmed in <title>
>"names/new\nline.xml":2:20: whitespace trimmed in <title>
!"no\nsuch.xml": error: cannot open: No such file or directory
!fenwisk: 1 file would change, 0 unchanged, 1 failed
$ fenwisk --check --stdin-filename=$'a\rb.xml' title <bad.xml
? 2
!"a\rb.xml":1:22: error: Opening and ending tag mismatch: title line 1 and doc
!    1 | <doc><title> x </doc>
!      |                      ^
!"a\rb.xml":2:1: error: Premature end of data in tag doc line 1
!    2 |
!      | ^
$ fenwisk --check -e title $'esc\e]0;x\a.xml' escapes.xml secret.xml
? 2
!"esc\033]0;x\a.xml":1:22: error: Opening and ending tag mismatch: title line 1 and doc
!    1 | <doc><title> x </doc>
!      |                      ^
!"esc\033]0;x\a.xml":2:1: error: Premature end of data in tag doc line 1
!    2 |
!      | ^
!escapes.xml:1:13: error: PCDATA invalid Char value 27
!    1 | <doc><title>\x1b]0;pwned\x07\x1b[31m x </title></doc>
!      |             ^
!escapes.xml:1:22: error: PCDATA invalid Char value 7
!    1 | <doc><title>\x1b]0;pwned\x07\x1b[31m x </title></doc>
!      |                         ^
!escapes.xml:1:23: error: PCDATA invalid Char value 27
!    1 | <doc><title>\x1b]0;pwned\x07\x1b[31m x </title></doc>
!      |                             ^
!secret.xml:2:3: error: Start tag expected, '<' not found
!fenwisk: 0 files would change, 0 unchanged, 3 failed
$ fenwisk --check -e title uri.xml
? 1
>uri.xml:1:54: whitespace trimmed in <title>
>uri.xml:1:56: whitespace trimmed in <title>
!uri.xml:1:46: warning: xmlns:a: 'x\x0aforged.xml:1:1: error: y' is not a valid URI
!    1 | <doc xmlns:a="x&#10;forged.xml:1:1: error: y"><title> x </title></doc>
!      |                                              ^
$ fenwisk --check -e title latin1.xml
? 2
!latin1.xml:1:16: error: Input is not proper UTF-8, indicate encoding !
!Bytes: 0xE9 0x20 0x3C 0x2F
!    1 | <doc><title>caf\xe9 </title></doc>
!      |                ^
$ fenwisk title <escapes.xml
? 1
!-:1: parser error : PCDATA invalid Char value 27
!<doc><title>\x1b]0;pwned\x07\x1b[31m x </title></doc>
!            ^
!-:1: parser error : PCDATA invalid Char value 7
!<doc><title>\x1b]0;pwned\x07\x1b[31m x </title></doc>
!                        ^
!-:1: parser error : PCDATA invalid Char value 27
!<doc><title>\x1b]0;pwned\x07\x1b[31m x </title></doc>
!                            ^
$ fenwisk title <secret.xml
? 1
!-:2: parser error : Start tag expected, '<' not found
$ printf 'names/sp ace.xml\nclean.xml\n' >list && fenwisk -q --check -e title --files-from=list good.xml
? 1
>good.xml:2:10: whitespace trimmed in <title>
>good.xml:2:20: whitespace trimmed in <title>
>names/sp ace.xml:2:10: whitespace trimmed in <title>
>names/sp ace.xml:2:20: whitespace trimmed in <title>
$ fenwisk --check -l -e title tree
? 1
>tree/a.xml
>tree/skip/d.xml
>tree/sub/b.xml
!fenwisk: 3 files would change, 1 unchanged, 0 failed
$ fenwisk -q --check -l -e title --exclude=skip --exclude='*/sub/clean.xml' --include='*.xml' --include='*.txt' tree/ tree/.hidden
? 1
>tree/a.xml
>tree/n.txt
>tree/sub/b.xml
>tree/.hidden/c.xml
$ fenwisk --check -l -e title walk
? 1
>walk/a/src/test/u.xml
>walk/src/keep.xml
>walk/src/test/t.xml
>walk/top.xml
!fenwisk: 4 files would change, 0 unchanged, 0 failed
$ fenwisk -q --check -l --hidden -e title walk
? 1
>walk/.mvn/extensions.xml
>walk/a/src/test/u.xml
>walk/src/keep.xml
>walk/src/test/t.xml
>walk/top.xml
$ fenwisk -q --check -l -e title --exclude=src/test walk
? 1
>walk/a/src/test/u.xml
>walk/src/keep.xml
>walk/top.xml
$ fenwisk -q --check -l -e title --exclude='*/src/test' --exclude=keep.xml/ walk
? 1
>walk/src/keep.xml
>walk/top.xml
$ fenwisk -q --check -l -e title --exclude=test/ --include='src/**' walk
? 1
>walk/src/keep.xml
$ fenwisk --check -l -e title icons
? 2
!fenwisk: icons: no file in the directory matches '*.xml' (the default; --include names others)
$ fenwisk --in-place -l -e title --include='*.svg' --exclude=i.svg icons/ clean.xml
? 1
!fenwisk: icons/: no file in the directory matches --include='*.svg' but not --exclude=i.svg
!fenwisk: 0 files trimmed, 1 unchanged, 1 failed
$ fenwisk --check -e nothing jp.xml && fenwisk --in-place -e nothing jp.xml && fenwisk --check -e t u16.xml
? 0
$ fenwisk --check -e title jp.xml
? 2
!jp.xml: error: ISO-2022-JP input cannot be fixed by --in-place, which writes the document's own bytes; convert it to UTF-8 first (iconv -f ISO-2022-JP -t UTF-8)
$ fenwisk --in-place -l -e title jp.xml
? 1
!jp.xml: error: ISO-2022-JP input cannot be edited by --in-place, which writes the document's own bytes; convert it to UTF-8 first (iconv -f ISO-2022-JP -t UTF-8)
$ fenwisk --check -e title --files-from=/dev/null && fenwisk --in-place -e title </dev/null && printf '' | fenwisk --check -e title -0 --files-from=-
? 0
$ fenwisk --check --stdin-filename=staged/f.xml -e title - <good.xml
? 1
>staged/f.xml:2:10: whitespace trimmed in <title>
>staged/f.xml:2:20: whitespace trimmed in <title>
$ fenwisk --check --stdin-filename=staged/f.xml title <bad.xml
? 2
!staged/f.xml:1:22: error: Opening and ending tag mismatch: title line 1 and doc
!    1 | <doc><title> x </doc>
!      |                      ^
!staged/f.xml:2:1: error: Premature end of data in tag doc line 1
!    2 |
!      | ^
$ fenwisk --check --diff -n -e title good.xml clean.xml
? 1
>diff --git a/good.xml b/good.xml
>--- a/good.xml
>+++ b/good.xml
>@@ -1,3 +1,3 @@
> <doc>
>-  <title>  A  title </title>
>+  <title>A title</title>
> </doc>
!fenwisk: 1 file would change, 1 unchanged, 0 failed
$ fenwisk --check -e title good.xml >/dev/full
? 2
!fenwisk: write error on standard output: No space left on device
$ fenwisk --check -e title tree good.xml bom.xml >/dev/full
? 2
!fenwisk: write error on standard output: No space left on device
$ fenwisk --check -e title --bogus good.xml
? 2
!fenwisk: unrecognized option '--bogus'
!Usage: fenwisk --in-place [-nl] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk --check [-nl] [--diff] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk [-n] [-N <ns=URL>] -e <elem>... <file>
!Try 'fenwisk --help' for more information.
$ fenwisk --bogus --help --ch -e title good.xml
? 2
!fenwisk: unrecognized option '--bogus'
!Usage: fenwisk --in-place [-nl] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk --check [-nl] [--diff] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk [-n] [-N <ns=URL>] -e <elem>... <file>
!Try 'fenwisk --help' for more information.
$ fenwisk --check --diff -l -e title good.xml
? 2
!fenwisk: -l and --diff cannot be given together
!Usage: fenwisk --in-place [-nl] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk --check [-nl] [--diff] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk [-n] [-N <ns=URL>] -e <elem>... <file>
!Try 'fenwisk --help' for more information.
$ fenwisk -e title tree
? 2
!fenwisk: several files are trimmed with --in-place or checked with --check; without them, give one file
!Usage: fenwisk --in-place [-nl] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk --check [-nl] [--diff] [-N <ns=URL>] -e <elem>... <file|dir>...
!       fenwisk [-n] [-N <ns=URL>] -e <elem>... <file>
!Try 'fenwisk --help' for more information.
EOF
run_row

# --- Many files at once come out as one at a time, byte for byte.
mkdir ../order
for i in $(seq 1 120); do
    if ((i % 7 == 0)); then printf '<r><t> %s </t>' "$i"; else printf '<r><t> %s </t></r>' "$i"; fi >"../order/f$i.xml"
done
fenwisk --check -j 1 -e t ../order >one.out 2>one.err
one=$?
fenwisk --check -j 4 -e t ../order >many.out 2>many.err
many=$?
{ [ "$one$many" = 22 ] && cmp -s one.out many.out && cmp -s one.err many.err; } ||
    fail "-j 4 does not say what -j 1 says ($one, $many)"

# --- --diff, applied with patch -p1 and with git apply to a copy of each of
# the source's XML fixtures (never the build machine's files, which vary),
# gives what --in-place writes, byte for byte; and on each, --check and
# --in-place agree.
tried=0
while IFS= read -r -d '' xml && ((tried < 150)); do
    tried=$((tried + 1))
    rm -rf ../a ../b ../c && mkdir ../a ../b ../c
    cp "$xml" ../a/f.xml && cp "$xml" ../b/f.xml && cp "$xml" ../c/f.xml
    (cd ../a && fenwisk -q --check --diff -n -e '*' -e '@*' f.xml >../f.diff 2>/dev/null)
    check=$?
    (cd ../b && fenwisk -q --in-place -n -e '*' -e '@*' f.xml 2>/dev/null)
    fix=$?
    case "$check$fix" in
    00) cmp -s "$xml" ../b/f.xml || fail "$xml: --check found nothing, --in-place changed it" ;;
    10)
        (cd ../a && patch -s -p1 <../f.diff >/dev/null 2>&1) || fail "$xml: patch -p1 refused the diff"
        cmp -s ../a/f.xml ../b/f.xml || fail "$xml: the patched file is not what --in-place wrote"
        (cd ../c && git init -q . && git apply ../f.diff 2>/dev/null) || fail "$xml: git apply refused the diff"
        cmp -s ../c/f.xml ../b/f.xml || fail "$xml: git apply's file is not what --in-place wrote"
        ;;
    21) cmp -s "$xml" ../b/f.xml || fail "$xml: --in-place failed but changed it" ;;
    *) fail "$xml: --check status $check, --in-place status $fix" ;;
    esac
done < <(find "$source_dir/tests/fixtures" \( -name '*.xml' -o -name '*.svg' \) -type f -size -100k -print0 | sort -z)
[ "$tried" -ge 10 ] || fail "--diff tried on only $tried fixtures"

# --- The hooks of .pre-commit-hooks.yaml in a scratch repository: pre-commit
# itself where it is installed, else each hook's entry run as it would.
hooks=$source_dir/.pre-commit-hooks.yaml
mkdir ../repo && cd ../repo && git init -q . && git config user.email tester && git config user.name t
printf '<doc><title> x </title></doc>\n' >dirty.xml
printf '<doc><title>y</title></doc>\n' >clean.xml
git add . && git commit -qm start
if command -v pre-commit >/dev/null; then
    mkdir ../hooks && cp "$hooks" ../hooks/ && (cd ../hooks && git init -q . && git add . &&
        git -c user.email=tester -c user.name=t commit -qm hooks)
    rev=$(cd ../hooks && git rev-parse HEAD)
    printf 'repos:\n- repo: %s\n  rev: %s\n  hooks:\n  - id: fenwisk-check\n    args: [-e, title]\n' "$dir/hooks" "$rev" >.pre-commit-config.yaml
    export PRE_COMMIT_HOME=$dir/pre-commit-home
    pre-commit run --all-files >run.out 2>&1
    status=$?
    { [ $status = 1 ] && grep -q '^dirty.xml:1:13: whitespace trimmed in <title>' run.out && ! grep -q '^clean.xml' run.out; } ||
        fail "pre-commit fenwisk-check: status $status; $(cat run.out)"
    printf 'repos:\n- repo: %s\n  rev: %s\n  hooks:\n  - id: fenwisk\n    args: [-e, title]\n' "$dir/hooks" "$rev" >.pre-commit-config.yaml
    pre-commit run --all-files >run.out 2>&1
    status=$?
    { [ $status = 1 ] && grep -q '<title>x</title>' dirty.xml; } || fail "pre-commit fenwisk: status $status; $(cat run.out)"
else
    echo "file_forms_test: pre-commit is not installed; the hooks' entries are run as it would run them" >&2
    for id in fenwisk-check fenwisk; do
        entry=$(awk -v id="$id" '/^- id:/ {on = $3 == id} on && /^  entry:/ {sub(/^  entry: */, ""); print}' "$hooks")
        [ -n "$entry" ] || fail "$id: no entry in $hooks"
        before=$(cat dirty.xml clean.xml)
        # shellcheck disable=SC2086
        $entry -e title dirty.xml clean.xml >run.out 2>&1
        status=$?
        # pre-commit fails a hook that exits non-zero or changes a file.
        { [ $status = 1 ] || { [ $status = 0 ] && [ "$(cat dirty.xml clean.xml)" != "$before" ]; }; } ||
            fail "$id: status $status, the files changed or not: not failed as pre-commit fails it; $(cat run.out)"
    done
    grep -q '<title>x</title>' dirty.xml || fail "the in-place hook did not trim"
fi
grep -q 'types: \[xml\]' "$hooks" && grep -q 'language: system' "$hooks" || fail "$hooks: not language: system with types: [xml]"

# The documented hook that checks the staged content: untrimmed content staged
# beside a trimmed working copy fails it, by the file's name.
cd "$dir/repo" || exit 1
awk '/^# \.git\/hooks\/pre-commit:/ {on = 1} on && /^```/ {exit} on' "$source_dir/doc/usage.md" >"$dir/staged-hook"
[ -s "$dir/staged-hook" ] || fail "doc/usage.md: no hook that checks the staged content"
printf '<doc><string> staged </string></doc>\n' >staged.xml && git add staged.xml
printf '<doc><string>staged</string></doc>\n' >staged.xml
bash "$dir/staged-hook" >hook.out 2>&1
status=$?
{ [ $status = 1 ] && [ "$(head -1 hook.out)" = 'staged.xml:1:14: whitespace trimmed in <string>' ]; } ||
    fail "the staged-content hook: status $status; $(cat hook.out)"
git add staged.xml
bash "$dir/staged-hook" >hook.out 2>&1 || fail "the staged-content hook fails trimmed content: $(cat hook.out)"

# --- The problem matcher's patterns, as GitHub applies them (JavaScript's
# regular expressions, by node), on real --check and error output: each of
# fenwisk's lines gives its file, line, column, severity and message, and
# nothing else matches, not even a document line that reads like a message
# ("Upload failed: error: disk full").
cd "$dir/work" || exit 1
printf '<ul>\n  <li>Upload failed: error: disk full</li></bad>\n</ul>\n' >ctx.xml
fenwisk --check -n -e title good.xml warn.xml bad.xml gz.xml ctx.xml >matched.txt 2>&1
grep -q '^ *2 |   <li>Upload failed: error: disk full</li></bad>$' matched.txt ||
    fail "the problem matcher's input has no context line like a message: $(cat matched.txt)"
printf '%s\n' \
    'good.xml|2|10||whitespace trimmed in <title>' \
    'good.xml|2|13||whitespace collapsed in <title>' \
    'good.xml|2|20||whitespace trimmed in <title>' \
    'warn.xml|2|13||whitespace trimmed in <title>' \
    'warn.xml|2|22||whitespace trimmed in <title>' \
    "warn.xml|2|21|warning|Entity 'nbsp' not defined" \
    'bad.xml|1|22|error|Opening and ending tag mismatch: title line 1 and doc' \
    'bad.xml|2|1|error|Premature end of data in tag doc line 1' \
    'gz.xml|||error|is gzip-compressed, which --in-place does not write; left as it is' \
    'ctx.xml|2|49|error|Opening and ending tag mismatch: ul line 1 and bad' \
    'ctx.xml|3|1|error|Extra content at the end of the document' >matches.want
matcher=$source_dir/.github/fenwisk-problem-matcher.json
if command -v node >/dev/null; then
    node -e '
const fs = require("fs");
const matchers = JSON.parse(fs.readFileSync(process.argv[1], "utf8")).problemMatcher;
for (const text of fs.readFileSync(process.argv[2], "utf8").split("\n")) {
    for (const matcher of matchers) {
        const pattern = matcher.pattern[0];
        const m = new RegExp(pattern.regexp).exec(text);
        if (m) {
            const get = (key) => (key in pattern && m[pattern[key]]) || "";
            console.log(["file", "line", "column", "severity", "message"].map(get).join("|"));
            break;
        }
    }
}' "$matcher" matched.txt >matches.got
else
    echo "file_forms_test: node is not installed; the problem matcher is applied by python" >&2
    python3 - "$matcher" matched.txt >matches.got <<'PY'
import json, re, sys
matchers = json.load(open(sys.argv[1]))["problemMatcher"]
for text in open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines():
    for matcher in matchers:
        pattern = matcher["pattern"][0]
        m = re.match(pattern["regexp"], text)
        if m:
            get = lambda key: (m.group(pattern[key]) if key in pattern else None) or ""
            print("|".join(get(k) for k in ("file", "line", "column", "severity", "message")))
            break
PY
fi
cmp -s matches.want matches.got || fail "the problem matcher: $(diff matches.want matches.got)"

if [ "$failures" -ne 0 ]; then
    echo "file_forms_test: $failures failures" >&2
    exit 1
fi
echo "file_forms_test: all passed"
