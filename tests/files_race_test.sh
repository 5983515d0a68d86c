#!/usr/bin/env bash
# --in-place against the races of a careful attacker and of writers that
# take no lock, each a loop that stops by itself after FILES_RACE_SECONDS
# (2 by default): the attacker, as nobody, swaps a directory or a file under
# root's runs or watches for the new file; the writers append, rewrite or
# rename over the file while fenwisk runs. Each row must see no hit.
# usage: files_race_test.sh FENWISK_BINARY FILE_RACER_BINARY [NO_TMPFILE_LIBRARY]
set -uo pipefail
fenwisk=$(realpath "$1")
racer=$(realpath "$2")
# With it, the ACL's race runs once more on the named temporary file.
no_tmpfile=${3:+$(realpath "$3")}
[ -z "$no_tmpfile" ] || [ -f "$no_tmpfile" ] || { echo "files_race_test: no library $no_tmpfile" >&2; exit 1; }
seconds=${FILES_RACE_SECONDS:-2}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cd "$dir" || exit 1
failures=0
fail() {
    echo "files_race_test: $*" >&2
    failures=$((failures + 1))
}
# hits OUTPUT: the count the racer printed
hits() { sed -n 's/^hits //p' "$1"; }

# --- Writers that take no lock: nothing they wrote is lost, and no
# document that was never written is left.
for writer in append rewrite rename; do
    "$racer" "$writer" "$fenwisk" "$dir/$writer.xml" "$seconds" >"$writer.out" 2>&1
    [ "$(hits "$writer.out")" = 0 ] || fail "a writer that takes no lock ($writer): $(cat "$writer.out")"
done

if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
    echo "files_race_test: the attacker's races are skipped: they need root and setpriv" >&2
else
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    # run_against RACER_PID FILE [SETUP]: fenwisk over FILE as root, after
    # SETUP each time, while the racer (started last, in the background) runs.
    run_against() {
        local racer_pid=$1 file=$2 setup=${3:-:}
        while kill -0 "$racer_pid" 2>/dev/null; do
            eval "$setup"
            "$fenwisk" --in-place -n -e title "$file" >/dev/null 2>&1
        done
        wait "$racer_pid"
    }

    # The directory swapped for a link to one of root's: nothing of the
    # attacker's gets there, and the file there stays root's.
    mkdir -p exchange/u/adir exchange/private
    printf '<d><title>root</title></d>\n' >exchange/private/x.xml
    cp exchange/private/x.xml private.before
    ln -s ../private exchange/u/alink
    chown -R -h nobody exchange/u
    "${as_nobody[@]}" "$racer" exchange exchange/u/adir exchange/u/alink "$seconds" x.xml >exchange.out 2>&1 &
    run_against $! exchange/u/adir/x.xml
    { [ "$(hits exchange.out)" = 0 ] && cmp -s exchange/private/x.xml private.before &&
        [ "$(stat -c %U exchange/private/x.xml)" = root ] &&
        [ "$(ls -A exchange/private)" = x.xml ]; } ||
        fail "the directory swapped for a link: $(ls -lA exchange/private; cat exchange/private/x.xml exchange.out)"

    # A file of the attacker's in a shared sticky directory turned into a
    # link to a file that root's directory keeps from others: no copy of it
    # is made where they can read it. (The secret needs a trim each time, or
    # a run that reads it writes nothing.)
    mkdir -p sticky secret
    chmod 1777 sticky
    chmod 700 secret
    printf '<d><title>  SECRET  </title></d>\n' >secret/s.xml
    "${as_nobody[@]}" "$racer" relink sticky x.xml "$dir/secret/s.xml" "$seconds" >relink.out 2>&1 &
    run_against $! sticky/x.xml "printf '<d><title>  SECRET  </title></d>\\n' >secret/s.xml"
    copied=$(find sticky -type f -exec grep -l SECRET {} +)
    { [ "$(hits relink.out)" = 0 ] && [ -z "$copied" ]; } ||
        fail "the file turned into a link: the secret copied to $copied $(cat relink.out)"

    # The walk's window, in every form: the run has listed every file and
    # opened the first when the attacker makes a directory further on, or a
    # file in it, a link to root's. Nothing of root's is read or written.
    mkdir -p rootonly
    chmod 700 rootonly
    printf '<d><title>  SECRETMARK  </title></d>\n' >rootonly/secret.xml
    printf 'SHADOWMARK:x:0:0\n' >rootonly/shadow
    chmod 600 rootonly/secret.xml rootonly/shadow
    cp rootonly/secret.xml secret.before
    mkdir -p walked.template/a walked.template/z
    for i in $(seq -w 0 1500); do
        printf '<d><title> %s </title></d>\n' "$i" >"walked.template/a/f$i.xml"
    done
    printf '<d><title> mine </title></d>\n' >walked.template/z/secret.xml
    chown -R nobody walked.template
    for form in --in-place --check '--check --diff'; do
        for jobs in '-j 1' ''; do
            for swap in directory leaf shadow; do
                case $swap in
                directory) path=walked/z target=$dir/rootonly ;;
                leaf) path=walked/z/secret.xml target=$dir/rootonly/secret.xml ;;
                shadow) path=walked/z/secret.xml target=$dir/rootonly/shadow ;;
                esac
                row="$form ${jobs:--j default}, the $swap swapped"
                # A busy machine may let the run reach z before the attacker
                # acts: such a try proves nothing, and is made again.
                for try in $(seq 8); do
                    rm -rf walked && cp -a walked.template walked
                    cp secret.before rootonly/secret.xml
                    "${as_nobody[@]}" "$racer" swap-on-open walked/a/f0000.xml "$path" "$target" \
                        walked/z/secret.xml 30 >swap.out 2>&1 &
                    racer_pid=$!
                    for _ in $(seq 3000); do grep -q ready swap.out && break; sleep 0.01; done
                    # shellcheck disable=SC2086 # the form and the jobs are words
                    "$fenwisk" $form $jobs -e title walked >walk.out 2>&1
                    wait "$racer_pid"
                    grep -q 'swapped 1' swap.out && break
                done
                if ! grep -q 'swapped 1' swap.out; then
                    echo "files_race_test: $row: skipped: in $try tries the attacker never acted before the run reached the file ($(tail -1 swap.out))" >&2
                    continue
                fi
                { cmp -s rootonly/secret.xml secret.before && [ "$(stat -c %U rootonly/secret.xml)" = root ] &&
                    [ "$(ls -A rootonly)" = "$(printf 'secret.xml\nshadow')" ]; } ||
                    fail "$row: root's file was written: $(ls -lA rootonly; cat rootonly/secret.xml)"
                ! grep -q 'SECRETMARK\|SHADOWMARK' walk.out || fail "$row: root's file was read: $(grep 'MARK' walk.out)"
                ! grep -q '^walked/z/secret.xml:[0-9]' walk.out || fail "$row: root's file was checked: $(grep '^walked/z' walk.out)"
                grep -q '^walked/z/secret.xml: error: ' walk.out || fail "$row: the swapped file is not refused: $(tail -3 walk.out)"
            done
        done
    done

    # A link another user put in a shared sticky directory, to a file only
    # root may read, whatever the kernel's own protection says: refused in
    # every form, and neither printed nor written. The same of a chain
    # through such a link and of one through /proc/self/root.
    protected=/proc/sys/fs/protected_symlinks
    was=$(cat "$protected" 2>/dev/null)
    if [ -n "$was" ] && echo 0 >"$protected" 2>/dev/null; then
        mkdir -p stk
        chmod 1777 stk
        "${as_nobody[@]}" ln -s "$dir/rootonly/secret.xml" stk/m.xml
        "${as_nobody[@]}" ln -s m.xml stk/chain.xml
        "${as_nobody[@]}" ln -s "/proc/self/root$dir/rootonly/secret.xml" stk/proc.xml
        for link in stk/m.xml stk/chain.xml stk/proc.xml; do
            for form in '' --check '--check --diff' '--check -l' --in-place '--in-place -l' '--check --follow-links'; do
                cp secret.before rootonly/secret.xml
                # shellcheck disable=SC2086 # the form is words
                "$fenwisk" $form -e title "$link" >sticky.out 2>&1
                got=$?
                row="${form:-standard output} on $link"
                [ "$got" != 0 ] || fail "$row: status 0"
                ! grep -q SECRETMARK sticky.out || fail "$row: the target was read: $(cat sticky.out)"
                grep -q 'shared sticky directory' sticky.out || fail "$row: not refused as a sticky link: $(cat sticky.out)"
                cmp -s rootonly/secret.xml secret.before || fail "$row: the target was written"
            done
        done
        echo "$was" >"$protected"
    else
        echo "files_race_test: the sticky links are skipped: fs.protected_symlinks cannot be set here" >&2
    fi

    # A file that its ACL keeps from nobody: nobody, watching the directory
    # for the new file, never reads the new content.
    if command -v setfacl >/dev/null; then
        printf '<d><title>  ACLMARK  </title></d>\n' >acl.fresh
        for preload in "" ${no_tmpfile:+"$no_tmpfile"}; do
            rm -rf acl && mkdir acl
            cp acl.fresh acl/x.xml
            chmod 644 acl/x.xml
            setfacl -m u:nobody:--- acl/x.xml
            "${as_nobody[@]}" "$racer" peek acl ACLMARK "$seconds" >peek.out 2>&1 &
            # The same file each time, its ACL kept.
            # (AddressSanitizer's runtime would refuse to come after the library.)
            LD_PRELOAD=$preload ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
                run_against $! acl/x.xml 'cat acl.fresh >acl/x.xml'
            [ "$(hits peek.out)" = 0 ] ||
                fail "a user the ACL denies read the new content${preload:+ (without O_TMPFILE)}: $(cat peek.out)"
        done
    else
        echo "files_race_test: the ACL race is skipped: setfacl is not installed" >&2
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "files_race_test: $failures failures" >&2
    exit 1
fi
echo "files_race_test: all passed"
