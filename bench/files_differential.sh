#!/usr/bin/env bash
# Runs two fenwisk binaries' file forms (--check in its three forms, and
# --in-place) over copies of the machine's XML files and of 1,000 small
# ones, with several argument lists, and reports every run whose status,
# standard output, standard error or resulting files differ.
# usage: bench/files_differential.sh OLD NEW [ROOT...]   (roots default to /usr /etc /opt /var/lib)
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2")
shift 2
roots=("$@")
((${#roots[@]})) || roots=(/usr /etc /opt /var/lib)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/set/machine" "$work/set/small"
i=0
while IFS= read -r file; do
    i=$((i + 1))
    cp "$file" "$work/set/machine/$i.xml" 2>/dev/null || true
done < <("$(dirname "$0")/find_xml_files.sh" 2M "${roots[@]}" | grep -v -i -E '\.(gz|svgz)$')
for i in $(seq 1 1000); do
    printf '<?xml version="1.0"?>\n<item id="%s">\n  <title>  Item %s  </title>\n  <body>Some\n  text</body>\n</item>\n' \
        "$i" "$i" >"$work/set/small/$i.xml"
done

differ=0 runs=0
set -f # the arguments are XPath, not globs
# run NAME BINARY FORM ARGS...: in a fresh copy of the set, as the same relative names.
run() {
    local name=$1 binary=$2
    shift 2
    rm -rf "$work/$name"
    cp -a "$work/set" "$work/$name"
    (cd "$work/$name" && "$binary" "$@" -j 4 -- machine small >"$work/$name.out" 2>"$work/$name.err"
        echo $? >"$work/$name.status") || true
}
for form in "--check" "--check --diff" "--check -l" "--in-place"; do
    # The last on the tree path: every other one streams.
    for args in "-n -e //*" "-e title" "-n -e //*[not(*)]" "-e //@* -e *" "-n -e //*[last()]"; do
        runs=$((runs + 1))
        # shellcheck disable=SC2086
        run old "$old" $form $args
        # shellcheck disable=SC2086
        run new "$new" $form $args
        for part in status out err; do
            if ! cmp -s "$work/old.$part" "$work/new.$part"; then
                echo "DIFF [$form $args]: the $part differs"
                diff "$work/old.$part" "$work/new.$part" | head -6 | sed 's/^/    /' || true
                differ=$((differ + 1))
            fi
        done
        if ! diff -r -q "$work/old" "$work/new" >/dev/null; then
            echo "DIFF [$form $args]: the files differ"
            differ=$((differ + 1))
        fi
    done
done
echo "files differential: $(find "$work/set/machine" -type f | wc -l) machine files and 1000 small," \
    "$runs runs of each binary, $differ differences"
[ "$differ" -eq 0 ]
