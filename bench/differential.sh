#!/usr/bin/env bash
# Runs two fenwisk binaries on every XML file of this machine, with several
# argument lists, and reports every run whose exit status or standard output
# differs between them.
# usage: bench/differential.sh OLD NEW [ROOT...]   (roots default to /usr /etc /opt /var/lib)
# OPTIONS (say --preserve-formatting) goes before every argument list.
# With STDERR=1, standard error must be the same too.
set -euo pipefail
old=$1 new=$2
shift 2
roots=("$@")
((${#roots[@]})) || roots=(/usr /etc /opt /var/lib)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/find_xml_files.sh" 64M "${roots[@]}" >"$work/files"

# compare FILE: one line per differing run, and one "parsed" line when the
# old binary took the file.
compare() {
    local file=$1 i=0 a b errors
    errors=$(mktemp)
    trap 'rm -f "$errors" "$errors.old" "$errors.new"' RETURN
    local first
    first=$(head -c 65536 "$file" | tr -c 'A-Za-z0-9_:<>-' ' ' | grep -o '<[A-Za-z_][A-Za-z0-9_-]*' |
        grep -v '^<xml' | head -1 | tr -d '<' || true)
    local -a lists=("" "-n //*" "-n *" "-n //* //@*" "//@*" "${first:-x}" "-n @* ${first:-x}"
        "-n //*[not(*)]" "/${first:-x}/* //${first:-x}//@*" "//*/following::* //*/preceding::*")
    for args in "${lists[@]}"; do
        i=$((i + 1))
        # shellcheck disable=SC2086
        a=$(timeout 60 "$old" $OPTIONS $args <"$file" 2>"$errors.old" | md5sum; echo "${PIPESTATUS[0]}")
        # shellcheck disable=SC2086
        b=$(timeout 60 "$new" $OPTIONS $args <"$file" 2>"$errors.new" | md5sum; echo "${PIPESTATUS[0]}")
        if [ "${STDERR:-}" = 1 ] && ! cmp -s "$errors.old" "$errors.new"; then
            a+=" stderr $(md5sum <"$errors.old")" b+=" stderr $(md5sum <"$errors.new")"
        fi
        if [ "$a" != "$b" ]; then
            echo "DIFF $file [$args] old=$(echo $a) new=$(echo $b)"
        fi
        if [ "$i" = 1 ] && [ "${a##*$'\n'}" = 0 ]; then
            echo "PARSED $file"
        fi
    done
}
export -f compare
OPTIONS=${OPTIONS:-}
STDERR=${STDERR:-}
export old new OPTIONS STDERR
set -f
xargs -d '\n' -P "${JOBS:-$(nproc)}" -n 1 bash -c 'set -f; compare "$1"' _ <"$work/files" >"$work/report" || true
total=$(wc -l <"$work/files")
parsed=$(grep -c '^PARSED' "$work/report" || true)
differ=$(grep -c '^DIFF' "$work/report" || true)
grep '^DIFF' "$work/report" || true
echo "differential: $total files, $parsed parse with $old, 10 argument lists each${OPTIONS:+ after $OPTIONS}${STDERR:+ (standard error compared)}, $differ runs differ"
[ "$differ" -eq 0 ]
