#!/usr/bin/env bash
# Files named with -e: one to standard output, --in-place and --check, on
# real files in a temporary directory. Every promise about a file's bytes
# is a row of a table below; each failing row is named.
# usage: files_test.sh FENWISK_BINARY [NO_TMPFILE_LIBRARY]
set -uo pipefail
fenwisk=$(realpath "$1")
tests=$(dirname "$(realpath "$0")")
# A library that takes O_TMPFILE away, so that the rows run once more on
# the named temporary file.
no_tmpfile=${2:+$(realpath "$2")}
[ -z "$no_tmpfile" ] || [ -f "$no_tmpfile" ] || { echo "files_test: no library $no_tmpfile" >&2; exit 1; }
dir=$(mktemp -d)
mounted=()
cleanup() {
    for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
    rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir" || exit 1
failures=0
fail() {
    echo "files_test: $*" >&2
    failures=$((failures + 1))
}
expect() { # expect DESCRIPTION COMMAND...
    local what=$1
    shift
    "$@" || fail "$what"
}
# Nothing but the files themselves: no temporary file left beside them.
nothing_beside() { [ -z "$(find "${1:-.}" -name '.*fenwisk-*')" ]; }
identity() { stat -c '%i %Y %y' "$1"; }

book='<book>
  <title>  A  title </title>
  <note n=" x ">  keep  </note>
</book>
'
printf '%s' "$book" >book.xml
printf '<book><title>clean</title></book>\n' >clean.xml

# --- The file forms give what the same command gives on standard input.
set -f
while IFS="|" read -r options; do
    # shellcheck disable=SC2086
    "$fenwisk" $options <book.xml >expected.out 2>/dev/null
    expected_status=$?
    file_options=$(printf '%s' "$options" | sed -E 's/(^| )(-N [^ ]+ )?([^- ][^ ]*)/\1\2-e \3/g')
    # shellcheck disable=SC2086
    "$fenwisk" $file_options book.xml >got.out 2>/dev/null
    status=$?
    expect "[$file_options] book.xml: status $status, not $expected_status" [ "$status" = "$expected_status" ]
    expect "[$file_options] book.xml: output differs from [$options] < book.xml" cmp -s expected.out got.out
    # shellcheck disable=SC2086
    "$fenwisk" $file_options - <book.xml >got.out 2>/dev/null
    expect "[$file_options] -: output differs from [$options] < book.xml" cmp -s expected.out got.out
done <<'EOF'
title
-n title
-n title note
--preserve-formatting -n title @n
-n //title[1]
--preserve-formatting -n //*[@n]
EOF
set +f

# --- Option errors: status 2, nothing read or written.
cp book.xml untouched.xml
while IFS='|' read -r what arguments; do
    # shellcheck disable=SC2086
    "$fenwisk" $arguments >out.txt 2>err.txt </dev/null
    status=$?
    expect "$what: status $status, not 2" [ "$status" = 2 ]
    expect "$what: said why" grep -q '^fenwisk: ' err.txt
    expect "$what: a file was changed" cmp -s book.xml untouched.xml
done <<'EOF'
several files without --in-place or --check|-e title book.xml clean.xml
--in-place with --check|--in-place --check -e title book.xml
--in-place without -e|--in-place title
-j 0|-j 0 --check -e title book.xml
-j not a number|--jobs=many --check -e title book.xml
EOF

# --- --check: the lines, their order, and the status.
"$fenwisk" --check -n -e title -e @n book.xml clean.xml >check.txt 2>err.txt
status=$?
expected_check='book.xml:2:10: whitespace trimmed in <title>
book.xml:2:13: whitespace collapsed in <title>
book.xml:2:20: whitespace trimmed in <title>
book.xml:3:12: whitespace trimmed in @n of <note>
book.xml:3:14: whitespace trimmed in @n of <note>'
expect "--check: status 1 when something would change" [ "$status" = 1 ]
expect "--check: the lines" [ "$(cat check.txt)" = "$expected_check" ]
expect "--check: nothing written" cmp -s book.xml untouched.xml
"$fenwisk" --check -n -e title clean.xml >check.txt
expect "--check: status 0 when nothing would change" [ "$?" = 0 ] && [ ! -s check.txt ]
"$fenwisk" --check -n title <book.xml >check.txt
expect "--check on standard input: status 1" [ "$?" = 1 ]
expect "--check on standard input: named -" [ "$(head -1 check.txt)" = '-:2:10: whitespace trimmed in <title>' ]
# CRLF line ends count once; columns count characters, not bytes.
printf '<r>\r\n<t>\xc3\xa9 <x> y</x></t>\r\n</r>' >crlf.xml
"$fenwisk" --check -e x crlf.xml >check.txt
expect "--check: CRLF and UTF-8 columns" [ "$(cat check.txt)" = 'crlf.xml:2:9: whitespace trimmed in <x>' ]
# A file that fails is named, and the others are still checked.
printf '<book><title>bad</book>\n' >bad.xml
"$fenwisk" --check -j 1 -e title bad.xml book.xml >check.txt 2>err.txt
expect "--check: status 2 when a file cannot be checked" [ "$?" = 2 ]
expect "--check: libxml2's diagnostic names the file, line and column" grep -q '^bad.xml:1:24: error: ' err.txt
expect "--check: the other files are checked" grep -q '^book.xml:2:10: ' check.txt
# libxml2's handlers are per thread: with many jobs, each diagnostic still
# names the file it is about (the unclosed tag is named after the file).
for i in $(seq 1 40); do printf '<r%s><t> x </t>' "$i" >"broken-$i.xml"; done
"$fenwisk" --check -j 8 -e t broken-*.xml >/dev/null 2>err.txt
expect "-j 8: every failing file named" [ "$(grep -c '^broken-[0-9]*\.xml:1:[0-9]*: error: ' err.txt)" = 40 ]
expect "-j 8: each diagnostic about its own file" \
    [ "$(sed -nE 's/^broken-([0-9]+)\.xml:1:[0-9]+: error: .* tag r\1 line 1$/\1/p' err.txt | sort -n | tr '\n' ' ')" = "$(seq 1 40 | tr '\n' ' ')" ]
rm -f broken-*.xml

# -j 1 keeps the order of the files; more jobs never mix lines.
for i in $(seq 1 60); do printf '<r><t> %s </t><t> b </t></r>' "$i" >"order-$i.xml"; done
"$fenwisk" --check -j 1 -e t $(seq -f 'order-%g.xml' 1 60) >check.txt
expect "-j 1: lines in the order of the files" \
    [ "$(cut -d: -f1 check.txt | uniq | tr '\n' ' ')" = "$(seq -f 'order-%g.xml' 1 60 | tr '\n' ' ')" ]
"$fenwisk" --check -j 8 -e t order-*.xml >check.txt
expect "-j 8: every line whole" [ "$(grep -cvE '^order-[0-9]+\.xml:1:[0-9]+: whitespace trimmed in <t>$' check.txt)" = 0 ]
expect "-j 8: every line there" [ "$(wc -l <check.txt)" = 240 ]

# The same bytes and status at every -j: a job's parser goes from one
# document to the next, and none may see anything of the one before it
# (names, namespaces, defaulted attributes, entities, a fatal error).
for i in $(seq 1 300); do
    case $((i % 5)) in
    0) printf '<r%s xmlns:p="u%s"><p:t a=" %s "> x %s </p:t><t> b </t></r%s>' "$i" "$i" "$i" "$i" "$i" ;;
    1) printf '<!DOCTYPE r [<!ATTLIST t d CDATA "d%s" k NMTOKENS #IMPLIED>]><r><t>  %s  </t></r>' "$i" "$i" ;;
    2) printf '<r><t> %s </t>' "$i" ;;
    3) printf '<r><t k="  a  %s ">%s</t></r>' "$i" "$i" ;;
    4) printf '<!DOCTYPE r [<!ENTITY e " e%s ">]><r><t>&e;</t><t> %s</t></r>' "$i" "$i" ;;
    esac >"jobs-$i.xml"
done
for jobs in "-j 1" "-j 4" ""; do
    # shellcheck disable=SC2086
    "$fenwisk" --check $jobs -e t -e @a -e @d -e @k $(seq -f 'jobs-%g.xml' 1 300) >"jobs-out${jobs// /}.txt" 2>"jobs-err${jobs// /}.txt"
    echo "$?" >>"jobs-out${jobs// /}.txt"
done
expect "--check at -j 1: a line for each trim" [ "$(grep -c '^jobs-[0-9]*\.xml:1:[0-9]*: whitespace trimmed in ' jobs-out-j1.txt)" = 540 ]
expect "--check at -j 1: a diagnostic for each broken file" [ "$(grep -c '^jobs-[0-9]*\.xml:1:[0-9]*: error: ' jobs-err-j1.txt)" = 60 ]
for jobs in -j4 ""; do
    expect "--check ${jobs:-at the default -j}: the lines of -j 1" cmp -s jobs-out-j1.txt "jobs-out$jobs.txt"
    expect "--check ${jobs:-at the default -j}: the diagnostics of -j 1" cmp -s jobs-err-j1.txt "jobs-err$jobs.txt"
done
rm -f jobs-*

# A run's notes come in the order of its files at every -j: each file here
# has a note of its own, which any job may meet first.
for i in $(seq 1 60); do printf '<r><item%s> a </item%s></r>' "$i" "$i" >"notes-$i.xml"; done
for jobs in "-j 1" "-j 8" ""; do
    # shellcheck disable=SC2086
    "$fenwisk" --check $jobs -e item $(seq -f 'notes-%g.xml' 1 60) 2>"notes-err${jobs// /}.txt"
done
expect "--check at -j 1: a note for each file, in their order" \
    [ "$(sed -nE "s/^notes-([0-9]+)\.xml: note: 'item' selects nothing; the document has item\1 elements$/\1/p" notes-err-j1.txt | tr '\n' ' ')" = "$(seq 1 60 | tr '\n' ' ')" ]
for jobs in -j8 ""; do
    expect "--check ${jobs:-at the default -j}: the notes of -j 1, in order" cmp -s notes-err-j1.txt "notes-err$jobs.txt"
done
rm -f notes-*

# The jobs begin while the files are listed, yet what the list says comes
# before what any file does, at every -j: a file that failed first, a walk
# long enough that its job is done before the list reaches the empty one.
mkdir -p listed/many listed/empty
for i in $(seq 1 2000); do printf '<r/>' >"listed/many/$i.xml"; done
for jobs in "-j 1" "-j 4" ""; do
    # shellcheck disable=SC2086
    "$fenwisk" --check $jobs -e t missing.xml listed/many listed/empty >/dev/null 2>err.txt
    expect "--check ${jobs:-at the default -j}: the list's message first" \
        [ "$(cat err.txt)" = "fenwisk: listed/empty: no file in the directory matches '*.xml' (the default; --include names others)
missing.xml: error: cannot open: No such file or directory
fenwisk: 0 files would change, 2000 unchanged, 2 failed" ]
done
rm -rf listed

# A glob's many names in one directory are looked at in one read of it:
# a directory among them is still walked, a link to a directory too, a
# link to a file followed, a name that is not there said.
mkdir -p glob/sub
for i in $(seq 1 70); do printf '<r><t> %s </t></r>' "$i" >"glob/$i.xml"; done
printf '<r><t> s </t></r>' >glob/sub/s.xml
ln -s 1.xml glob/link.xml
ln -s sub glob/to-sub
"$fenwisk" --check -l -e t glob/* glob/missing.xml >out.txt 2>err.txt
expect "a glob's names: status 2" [ $? = 2 ]
expect "a glob's names: the directories walked, the link followed" \
    [ "$(grep -v '^glob/[0-9]*\.xml$' out.txt | tr '\n' ' ')$(grep -c '^glob/[0-9]*\.xml$' out.txt)" = "glob/link.xml glob/sub/s.xml glob/to-sub/s.xml 70" ]
expect "a glob's names: the missing one said" [ "$(cat err.txt)" = "glob/missing.xml: error: cannot open: No such file or directory
fenwisk: 73 files would change, 0 unchanged, 1 failed" ]
rm -rf glob

# Past 64 KiB of lines a file's lines go out in pieces, each of whole lines.
for i in 1 2 3; do
    { printf '<r>'; for j in $(seq 1 3000); do printf '<t> %s </t>\n' "$j"; done; printf '</r>'; } >"long-$i.xml"
done
"$fenwisk" --check -j 3 -e t long-1.xml long-2.xml long-3.xml >check.txt
expect "--check, many lines: every line whole" [ "$(grep -cvE '^long-[123]\.xml:[0-9]+:[0-9]+: whitespace trimmed in <t>$' check.txt)" = 0 ]
expect "--check, many lines: every line there" [ "$(wc -l <check.txt)" = 18000 ]
"$fenwisk" --check -e title book.xml >/dev/full 2>err.txt
expect "--check on a full standard output: status 2" [ $? = 2 ]
expect "--check on a full standard output: said" grep -q '^fenwisk: write error on standard output' err.txt

# --- --in-place: what a trimmed file holds.
trimmed_book() { "$fenwisk" --preserve-formatting -n title <book.xml; }
trimmed_book >book.trimmed

# Each row: a file made by SETUP (a shell snippet, the file is f.xml), then
# `fenwisk --in-place -n -e title f.xml`, then CHECK (another snippet).
# before.xml is a copy of f.xml taken after SETUP, before.id its identity.
# The rows run with O_TMPFILE, then (given the library) without it.
in_place_rows=$(cat <<'EOF'
trimmed#:#[ $status = 0 ] && cmp -s f.xml expected.xml
unchanged file not written#cp expected.xml f.xml; touch -d '2001-01-01 00:00:00' f.xml#[ $status = 0 ] && [ "$(identity f.xml)" = "$(cat before.id)" ]
changed file replaced, not rewritten#:#[ "$(identity f.xml | cut -d' ' -f1)" != "$(cut -d' ' -f1 before.id)" ]
mode bits kept#chmod 4751 f.xml#[ "$(stat -c %a f.xml)" = 4751 ] && cmp -s f.xml expected.xml
owner and group kept#chown nobody:nogroup f.xml 2>/dev/null || chown nobody f.xml 2>/dev/null || touch no-chown#{ [ -e no-chown ] && echo "files_test: owner and group kept: skipped, this user cannot give a file away" >&2; } || { [ "$(stat -c %U f.xml)" = nobody ] && cmp -s f.xml expected.xml; }
the group of a set-group-ID directory not taken#{ chgrp nogroup . && chmod g+s . && [ "$(stat -c %G .)" != "$(stat -c %G f.xml)" ]; } 2>/dev/null || touch no-group#[ -e no-group ] || { [ "$(stat -c %G f.xml)" = "$(id -gn)" ] && cmp -s f.xml expected.xml; }
extended attributes kept#python3 -c 'import os; os.setxattr("f.xml", "user.origin", b"tested")'#[ "$(python3 -c 'import os; print(os.getxattr("f.xml", "user.origin").decode())')" = tested ] && cmp -s f.xml expected.xml
ACL kept#command -v setfacl >/dev/null && setfacl -m u:nobody:rw f.xml#! command -v getfacl >/dev/null || { getfacl -c f.xml | grep -q '^user:nobody:rw-' && cmp -s f.xml expected.xml; }
symbolic link followed, stays a link#mv f.xml target.xml; ln -s target.xml f.xml#[ -L f.xml ] && [ "$(readlink f.xml)" = target.xml ] && cmp -s target.xml expected.xml
link to a link in another directory#mkdir d; mv f.xml d/target.xml; ln -s d/target.xml middle.xml; ln -s middle.xml f.xml#[ -L f.xml ] && [ -L middle.xml ] && cmp -s d/target.xml expected.xml && nothing_beside d
hard link refused, left as is#ln f.xml other.xml#[ $status = 1 ] && grep -q '^f.xml: error: has 2 hard links' err.txt && cmp -s f.xml before.xml && [ "$(identity f.xml)" = "$(cat before.id)" ]
gzip refused, left as is#gzip -c ../book.xml >f.xml#[ $status = 1 ] && grep -q '^f.xml: error: is gzip-compressed' err.txt && cmp -s f.xml before.xml && [ "$(identity f.xml)" = "$(cat before.id)" ]
xz refused, left as is#xz -c ../book.xml >f.xml#[ $status = 1 ] && grep -q '^f.xml: error: is xz-compressed' err.txt && cmp -s f.xml before.xml
malformed left as is#printf '<book><title> x </title>' >f.xml#[ $status = 1 ] && grep -q '^f.xml:1:25: error: ' err.txt && cmp -s f.xml before.xml && [ "$(identity f.xml)" = "$(cat before.id)" ]
encoding it cannot edit left as is#printf '<book><title> x </title></book>' | iconv -t UTF-16 >f.xml#[ $status = 1 ] && grep -q '^f.xml: error: UTF-16LE input cannot be edited by --in-place, .*(iconv -f UTF-16 -t UTF-8)$' err.txt && cmp -s f.xml before.xml
a directory walked for its XML files#mkdir d; mv f.xml d/in.xml; cp d/in.xml d/in.txt; mkdir f.xml; mv d f.xml/#[ $status = 0 ] && cmp -s f.xml/d/in.xml expected.xml && cmp -s f.xml/d/in.txt ../book.xml
a missing file named#rm f.xml#[ $status = 1 ] && grep -q '^f.xml: error: cannot open: No such file' err.txt
the directory's default ACL not taken#command -v setfacl >/dev/null && setfacl -d -m u:nobody:rwx .#! command -v getfacl >/dev/null || { ! getfacl -c f.xml | grep -q nobody && [ "$(stat -c %a f.xml)" = 644 ] && cmp -s f.xml expected.xml; }
inode flags A, S and d kept#chattr +ASd f.xml 2>/dev/null || touch no-flags#[ -e no-flags ] || { lsattr f.xml | cut -d' ' -f1 | grep -q 'S.*d.*A' && cmp -s f.xml expected.xml; }
EOF
)
for preload in "" ${no_tmpfile:+"$no_tmpfile"}; do
    with=${preload:+, without O_TMPFILE}
    while IFS='#' read -r what setup check; do
        rm -rf row && mkdir row && cd row || exit 1
        cp ../book.xml f.xml
        cp ../book.trimmed expected.xml
        eval "$setup"
        cp -P f.xml before.xml 2>/dev/null
        identity f.xml >before.id 2>/dev/null
        # (AddressSanitizer's runtime would refuse to come after the library.)
        env ${preload:+LD_PRELOAD="$preload" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"} \
            "$fenwisk" --in-place -n -e title f.xml >out.txt 2>err.txt
        status=$?
        ! grep -q 'ld\.so\|ASan runtime' err.txt || fail "--in-place$with, $what: the library was not loaded"
        eval "$check" || fail "--in-place$with, $what (status $status; $(head -c 300 err.txt))"
        nothing_beside . || fail "--in-place$with, $what: a temporary file is left"
        [ ! -s out.txt ] || fail "--in-place$with, $what: wrote on standard output"
        cd .. || exit 1
    done <<<"$in_place_rows"
done

# Failures root would not meet as root: an unreadable file, a directory
# that cannot be written, as an unprivileged user.
as_nobody=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
while IFS='|' read -r what setup; do
    rm -rf row && mkdir row && cp book.xml row/f.xml && cp book.xml before.xml
    [ "$(id -u)" = 0 ] && chown -R nobody row
    (cd row && eval "$setup")
    mode=$(stat -c %a row/f.xml)
    (cd row && "${as_nobody[@]}" "$fenwisk" --in-place -n -e title f.xml) >out.txt 2>err.txt
    status=$?
    # Its mode as it was; then readable again, for cmp as the same user.
    [ "$(stat -c %a row/f.xml)" = "$mode" ] || fail "--in-place, $what: mode $(stat -c %a row/f.xml), not $mode"
    chmod -R u+rwx row
    { [ $status = 1 ] && grep -q '^f.xml: error: ' err.txt && cmp -s row/f.xml before.xml && nothing_beside row; } ||
        fail "--in-place, $what (status $status; $(head -c 300 err.txt))"
done <<'EOF'
unreadable file left as is|chmod 000 f.xml
directory that cannot be written|chmod 555 .
EOF

# Another user's file in a directory of a shared group (2775), which the
# second user may write in but whose files' owner it cannot give: left as
# it is, with nothing made beside it, at one job and at several, with and
# without O_TMPFILE. As root, with made-up ids: 4241 owns the files, 4242
# runs, both in group 4300.
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
    echo "files_test: the shared group rows are skipped: they need root and setpriv" >&2
else
    second_user=(setpriv --reuid=4242 --regid=4242 --groups 4300)
    trace=()
    # shellcheck disable=SC2054
    command -v strace >/dev/null && trace=(strace -f -qq -e trace=openat,linkat -o "$dir/trace.txt")
    for preload in "" ${no_tmpfile:+"$no_tmpfile"}; do
        with=${preload:+, without O_TMPFILE}
        for operands in "-j 1 f.xml ro.xml clean.xml" "f.xml ro.xml clean.xml" "ro.xml"; do
            what="a second user of a shared group, --in-place $operands$with"
            rm -rf row && mkdir row && chgrp 4300 row && chmod 2775 row
            cp book.xml row/f.xml && cp book.xml row/ro.xml && cp book.trimmed row/clean.xml
            chown 4241:4300 row/*.xml && chmod 664 row/f.xml row/clean.xml && chmod 444 row/ro.xml
            (cd row && for f in *.xml; do identity "$f"; done) >before.id
            # shellcheck disable=SC2086
            (cd row && env ${preload:+LD_PRELOAD="$preload" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"} \
                "${trace[@]}" "${second_user[@]}" "$fenwisk" --in-place -n -e title $operands) >out.txt 2>err.txt
            status=$?
            refused=$(grep -c '^\(f\|ro\)\.xml: error: cannot keep its owner (uid 4241) and group (gid 4300); left as it is$' err.txt)
            { [ $status = 1 ] && [ "$refused" = "$(grep -o '[fo]\.xml' <<<"$operands" | wc -l)" ] &&
                [ "$(cd row && for f in *.xml; do identity "$f"; done)" = "$(cat before.id)" ] &&
                [ "$(stat -c '%u:%g' row/f.xml row/ro.xml | sort -u)" = 4241:4300 ] &&
                cmp -s row/f.xml book.xml && cmp -s row/ro.xml book.xml && nothing_beside row; } ||
                fail "$what: not left as it was (status $status; $(head -c 300 err.txt); $(ls -ln row | tr '\n' ' '))"
            # Decided before anything is written: no new file was made at all.
            [ ${#trace[@]} = 0 ] || ! grep -q 'O_TMPFILE\|O_CREAT' trace.txt ||
                fail "$what: a new file was made: $(grep 'O_TMPFILE\|O_CREAT' trace.txt | head -2)"
        done
    done
fi

# Immutable and append-only files are refused before anything is written,
# by --in-place and by --check, which answers what --in-place would do.
# chattr +i needs root and a file system that has the flags (tmpfs has
# not): the temporary directory, else a small ext4 image mounted here.
flags_dir=
mkdir flags
if touch flags/probe && chattr +i flags/probe 2>/dev/null; then
    chattr -i flags/probe
    flags_dir=$dir/flags
elif [ "$(id -u)" = 0 ] && command -v mkfs.ext4 >/dev/null && truncate -s 4M flags.img &&
    mkfs.ext4 -q flags.img 2>/dev/null && mount -o loop flags.img flags 2>/dev/null; then
    mounted+=("$dir/flags")
    flags_dir=$dir/flags
elif [ "$(id -u)" != 0 ]; then
    echo "files_test: the immutable and append-only rows are skipped: chattr +i needs root" >&2
else
    echo "files_test: the immutable and append-only rows are skipped: chattr +i fails on $(stat -f -c %T .) here, and no ext4 image can be mounted" >&2
fi
rm -f flags/probe
if [ -n "$flags_dir" ]; then
    while IFS='|' read -r flag said; do
        for form in --in-place --check; do
            what="$form on a file with chattr +$flag"
            cp book.xml "$flags_dir/f.xml"
            chattr "+$flag" "$flags_dir/f.xml"
            identity "$flags_dir/f.xml" >before.id
            (cd "$flags_dir" && "$fenwisk" "$form" -n -e title f.xml) >out.txt 2>err.txt
            status=$?
            chattr "-$flag" "$flags_dir/f.xml"
            expected_status=1
            [ "$form" = --check ] && expected_status=2
            { [ $status = $expected_status ] && grep -q "^f.xml: error: $said; left as it is\$" err.txt &&
                [ "$(identity "$flags_dir/f.xml")" = "$(cat before.id)" ] && cmp -s "$flags_dir/f.xml" book.xml &&
                nothing_beside "$flags_dir" && [ ! -s out.txt ]; } ||
                fail "$what (status $status; $(head -c 300 err.txt))"
            rm -f "$flags_dir/f.xml"
        done
    done <<'EOF'
i|is immutable (chattr +i)
a|is append-only (chattr +a)
EOF
fi

# A link another user put in a shared sticky directory is not followed by
# root, as the kernel would not follow it.
if [ "$(id -u)" = 0 ]; then
    mkdir -m 1777 shared
    cp book.xml shared-target.xml
    ln -s "$dir/shared-target.xml" shared/f.xml
    chown -h nobody shared/f.xml
    "$fenwisk" --in-place -n -e title shared/f.xml >out.txt 2>err.txt
    status=$?
    expect "a link of another user's in a sticky directory: refused (status $status)" \
        grep -q '^shared/f.xml: error: is a symbolic link in a shared sticky directory, owned by another user; left as it is$' err.txt
    expect "a link of another user's in a sticky directory: target left as it was" cmp -s shared-target.xml book.xml
    rm -rf shared shared-target.xml
fi

# A full disk while the temporary file is written.
mkdir full
if mount -t tmpfs -o size=64k tmpfs full 2>/dev/null; then
    mounted+=("$dir/full")
    { printf '<book><title> x </title>'; for i in $(seq 1 1200); do printf '<p>   %s   </p>\n' "$i"; done; printf '</book>'; } >full/f.xml
    cp full/f.xml before.xml
    dd if=/dev/zero of=full/filler bs=1k count=64 2>/dev/null
    "$fenwisk" --in-place -n -e title full/f.xml >out.txt 2>err.txt
    status=$?
    expect "full disk: status 1" [ $status = 1 ]
    expect "full disk: named, with the reason" grep -q '^full/f.xml: error: .*No space left on device' err.txt
    expect "full disk: file left as it was" cmp -s full/f.xml before.xml
    expect "full disk: nothing left beside it" nothing_beside full
    rm -f full/filler
    "$fenwisk" --in-place -n -e title full/f.xml 2>/dev/null
    expect "full disk: with room again, the file is trimmed" grep -q '<title>x</title>' full/f.xml
else
    echo "files_test: the full-disk case is skipped: a 64k tmpfs cannot be mounted here" >&2
fi

# A file size limit: the file it stops is named with the reason, left as
# it was with nothing beside it, and the files after it are still trimmed.
{ printf '<book><title> x </title>'; for i in $(seq 1 200); do printf '<p>   %s   </p>\n' "$i"; done; printf '</book>'; } >limited.xml
cp limited.xml limited.before
cp book.xml after-limit.xml
(ulimit -f 2 && exec "$fenwisk" --in-place -j 1 -n -e title limited.xml after-limit.xml) >out.txt 2>err.txt
status=$?
expect "ulimit -f: status $status, not 1" [ $status = 1 ]
expect "ulimit -f: named, with the reason" grep -q '^limited.xml: error: cannot write the new content; left as it is: File too large$' err.txt
expect "ulimit -f: file left as it was" cmp -s limited.xml limited.before
expect "ulimit -f: the next file trimmed" cmp -s after-limit.xml book.trimmed
expect "ulimit -f: nothing left beside" nothing_beside .

# Names the kernel takes only in pieces: a name of 245 bytes, and a path
# of more than PATH_MAX bytes.
long=$(printf 'n%.0s' $(seq 1 241)).xml
cp book.xml "$long"
"$fenwisk" --in-place -n -e title "$long" 2>err.txt
expect "a 245-byte name: trimmed ($(head -c 200 err.txt))" cmp -s "$long" book.trimmed
rm -f "$long"
piece=$(printf 'd%.0s' $(seq 1 200))
deep=.
for i in $(seq 1 22); do deep=$deep/$piece; done
(for i in $(seq 1 22); do mkdir "$piece" && cd "$piece" || exit 1; done && cp "$dir/book.xml" f.xml)
"$fenwisk" --in-place -n -e title "$deep/f.xml" 2>err.txt
expect "a path of ${#deep} bytes: trimmed ($(head -c 200 err.txt))" \
    bash -c "cd '$piece' && for i in \$(seq 2 22); do cd '$piece' || exit 1; done && cmp -s f.xml '$dir/book.trimmed'"
rm -rf "$piece"

# A lock held elsewhere: the run says it waits, and a signal ends it at
# once, the file as it was.
cp book.xml locked.xml
flock locked.xml sleep 30 &
holder=$!
sleep 0.2
env --default-signal "$fenwisk" --in-place -n -e title locked.xml 2>err.txt &
pid=$!
sleep 1.3
expect "a lock held elsewhere: said" grep -q '^fenwisk: waiting for the lock on locked.xml$' err.txt
kill -TERM "$pid"
killed=$(date +%s%N)
wait "$pid"
status=$?
expect "a lock held elsewhere: SIGTERM ends the wait within 0.5 s" [ $((($(date +%s%N) - killed) / 1000000)) -lt 500 ]
expect "a lock held elsewhere: status $status, not 143" [ $status = 143 ]
expect "a lock held elsewhere: file left as it was" cmp -s locked.xml book.xml
kill "$holder"
wait "$holder" 2>/dev/null

# Closed standard streams: a file opened onto descriptor 0, 1 or 2 would
# take the messages meant for it, or never be closed.
mkdir closed
for i in $(seq 1 30); do printf '<d xmlns="rel%s"><title>  %s  </title></d>\n' "$i" "$i" >"closed/f-$i.xml"; done
cp -r closed closed-original
"$fenwisk" --in-place -n -e '//*[local-name()="title"]' closed-original/f-1.xml 2>/dev/null
expect "closed streams: the files warn" [ -n "$("$fenwisk" --in-place -n -e '//*[local-name()="title"]' closed/f-2.xml 2>&1 >/dev/null)" ]
rm -rf closed && cp -r closed-original closed
"$fenwisk" --in-place -n -e '//*[local-name()="title"]' -j 3 closed/*.xml 2>&-
expect "standard error closed: status 0" [ $? = 0 ]
expect "standard error closed: no message inside a file" [ -z "$(grep -l fenwisk closed/*.xml)" ]
expect "standard error closed: every file trimmed" [ "$(grep -l '<title>[0-9]*</title>' closed/*.xml | wc -l)" = 30 ]
rm -rf closed && cp -r closed-original closed
"$fenwisk" --in-place -n -e '//*[local-name()="title"]' -j 3 closed/*.xml >&- 2>/dev/null
expect "standard output closed: status 0, every file trimmed" [ $? = 0 ] && [ "$(grep -l '<title>[0-9]*</title>' closed/*.xml | wc -l)" = 30 ]
cp book.xml u.xml
ln -s u.xml l.xml
timeout 20 "$fenwisk" --in-place -j 1 -n -e title u.xml l.xml <&- 2>err.txt
expect "standard input closed, a file and a link to it: status $?" cmp -s u.xml book.trimmed
cp book.xml u.xml
timeout 20 "$fenwisk" --in-place -j 2 -n -e title u.xml u.xml <&- 2>err.txt
expect "standard input closed, a file given twice: status $?" cmp -s u.xml book.trimmed
rm -rf closed closed-original u.xml l.xml

# A closed pipe on standard error fails the writes to it, and ends nothing.
mkdir piped
for i in $(seq 1 100); do printf '<d xmlns="rel%s"><title>  %s  </title></d>\n' "$i" "$i" >"piped/f-$i.xml"; done
"$fenwisk" --in-place -n -e '//*[local-name()="title"]' -j 3 piped/*.xml 2>&1 >/dev/null | head -1 >/dev/null
status=${PIPESTATUS[0]}
expect "standard error a closed pipe: status $status, the run killed by SIGPIPE" [ "$status" != 141 ]
expect "standard error a closed pipe: every file trimmed" [ "$(grep -l '<title>[0-9]*</title>' piped/*.xml | wc -l)" = 100 ]
expect "standard error a closed pipe: nothing left beside" nothing_beside piped
rm -rf piped

# The new content is flushed to disk before it replaces the file: one file
# alone, and files flushed together at any number of jobs, each after its
# last write and before its rename.
if command -v strace >/dev/null; then
    for preload in "" ${no_tmpfile:+"$no_tmpfile"}; do
        for count_jobs in "1 1" "40 1" "40 4"; do
            read -r count jobs <<<"$count_jobs"
            what="$count files, -j $jobs${preload:+, without O_TMPFILE}"
            rm -rf flushed && mkdir flushed
            for i in $(seq 1 "$count"); do cp book.xml "flushed/$i.xml"; done
            # (LeakSanitizer cannot run under strace.)
            env ${preload:+LD_PRELOAD="$preload"} \
                ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0${preload:+:verify_asan_link_order=0} \
                strace -f -qq -e trace=openat,linkat,write,pwrite64,fsync,syncfs,close,rename,renameat,renameat2 \
                -o trace.txt "$fenwisk" --in-place -j "$jobs" -n -e title flushed/*.xml
            expect "$what: flushed before each rename ($(awk -v renames="$count" -f "$tests/flushed_before_rename.awk" trace.txt | head -3))" \
                awk -v renames="$count" -f "$tests/flushed_before_rename.awk" trace.txt
            expect "$what: every file trimmed" [ "$(grep -l '<title>A title</title>' flushed/*.xml | wc -l)" = "$count" ]
            # The renames made lasting too: a flush after the last of them.
            expect "$what: nothing flushed after the last rename" \
                awk '/rename/ {last = NR} /fsync|syncfs/ && / = 0$/ {flush = NR} END {exit !(last && flush > last)}' trace.txt
        done
    done
else
    echo "files_test: strace is not installed; the flush before each rename is not traced" >&2
fi

# --- A run over many files, and files given several ways at once.
make_many() { # make_many DIR COUNT
    mkdir -p "$1"
    for i in $(seq 1 "$2"); do
        { printf '<r>'; for j in $(seq 1 20); do printf '<title>  %s  %s </title>\n' "$i" "$j"; done; printf '</r>'; } >"$1/f-$i.xml"
    done
}
make_many many 600
mkdir many-expected
for f in many/*.xml; do "$fenwisk" --preserve-formatting -n title <"$f" >"many-expected/${f#many/}"; done
cp -r many many-original
# each file is the original or the trimmed one, whole
every_file_whole() {
    local f name
    for f in many/*.xml; do
        name=${f#many/}
        cmp -s "$f" "many-expected/$name" || cmp -s "$f" "many-original/$name" || return 1
    done
}
every_file_trimmed() { diff -r -x 'link-*' many many-expected >/dev/null; }

# Two runs at once, each over every file, one file given twice and links
# beside their targets.
ln -s f-1.xml many/link-1.xml
ln -s f-2.xml many/link-2.xml
cp many-expected/f-1.xml many-expected/link-1.xml
cp many-expected/f-2.xml many-expected/link-2.xml
cp many-original/f-1.xml many-original/link-1.xml
cp many-original/f-2.xml many-original/link-2.xml
"$fenwisk" --in-place -j 4 -n -e title many/*.xml many/f-3.xml 2>err1.txt &
first=$!
"$fenwisk" --in-place -j 4 -n -e title many/link-*.xml many/f-3.xml many/*.xml 2>err2.txt
second=$?
wait "$first"
first=$?
expect "two runs at once: both succeed ($first and $second; $(cat err1.txt err2.txt | head -c 300))" [ "$first$second" = 00 ]
expect "two runs at once: every file trimmed and whole" every_file_trimmed
expect "two runs at once: the links are links" [ -L many/link-1.xml ]
expect "two runs at once: nothing left beside" nothing_beside many

# A signal in the middle of a run: the files done stay done, the one in
# progress as it was, nothing left beside them, status 128 + the signal.
for signal in TERM INT HUP; do
    rm -rf many && cp -r many-original many && rm -f many/link-*.xml
    files=(many/*.xml)
    # Long enough that the signal comes while it runs, at every -j; and
    # the last file locked by another, so that however fast the machine
    # the run is still waiting for it when the signal comes.
    for i in 1 2 3 4 5; do files+=("${files[@]}"); done
    last=many/f-last.xml
    cp many-original/f-1.xml "$last"
    files+=("$last")
    flock "$last" sleep 60 &
    holder=$!
    env --default-signal "$fenwisk" --in-place -j 4 -n -e title "${files[@]}" 2>err.txt &
    pid=$!
    sleep 0.1
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    rm -f "$last"
    number=$(kill -l "$signal")
    expect "SIG$signal: status $status, not $((128 + number))" [ "$status" = $((128 + number)) ]
    expect "SIG$signal: every file whole" every_file_whole
    expect "SIG$signal: nothing left beside" nothing_beside many
    expect "SIG$signal: no thread of it left" [ ! -d "/proc/$pid" ]
done
# -l after a signal lists exactly the files that were replaced, at one job
# and at several: a file is listed once it is in place, not when queued.
for jobs in 1 4; do
    rm -rf many && cp -r many-original many && rm -f many/link-*.xml
    env --default-signal "$fenwisk" --in-place -l -j "$jobs" -n -e title many/*.xml >listed.txt 2>err.txt &
    pid=$!
    sleep 0.1
    kill -TERM "$pid" 2>/dev/null # it may have ended: the rows hold either way
    wait "$pid"
    replaced=$(for f in many/*.xml; do cmp -s "$f" "many-expected/${f#many/}" && echo "$f"; done | sort)
    expect "-l after SIGTERM at -j $jobs: $(sort -u listed.txt | wc -l) listed, $(echo "$replaced" | grep -c .) replaced" \
        [ "$(sort -u listed.txt)" = "$replaced" ]
done
# A low limit on open files lowers the parallelism; no file fails.
rm -rf many && mkdir many
cp many-original/f-[1-4]?.xml many
(ulimit -n 20 && exec "$fenwisk" --in-place -j 3 -n -e title many/*.xml) 2>err.txt
status=$?
expect "ulimit -n 20: status $status ($(head -c 200 err.txt))" [ $status = 0 ]
expect "ulimit -n 20: every file trimmed" \
    sh -c 'for f in many/*.xml; do cmp -s "$f" "many-expected/${f#many/}" || exit 1; done'
# A run started under nohup is not stopped by SIGHUP.
rm -rf many && cp -r many-original many && rm -f many/link-*.xml
files=(many/*.xml)
nohup "$fenwisk" --in-place -j 2 -n -e title "${files[@]}" >/dev/null 2>&1 &
pid=$!
sleep 0.05
kill -HUP "$pid"
wait "$pid"
status=$?
expect "nohup: SIGHUP ignored, status $status" [ $status = 0 ]
expect "nohup: every file trimmed" every_file_trimmed


if [ "$failures" -ne 0 ]; then
    echo "files_test: $failures failures" >&2
    exit 1
fi
echo "files_test: all passed"
