#!/usr/bin/env bash
# The benchmark's tools on a small document: the generator makes a
# well-formed document, the floor writes what fenwisk writes with no
# argument, and trimming it keeps it well-formed.
# usage: bench_smoke_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/generate_document" 1 >"$work/doc.xml"
size=$(stat -c %s "$work/doc.xml")
[ "$size" -gt 950000 ] && [ "$size" -lt 1050000 ]
xmllint --noout "$work/doc.xml"
cmp <("$build/bench/floor" '//*' <"$work/doc.xml") <("$build/src/cli/fenwisk" <"$work/doc.xml")
"$build/src/cli/fenwisk" -n '//*' '//@*' <"$work/doc.xml" | xmllint --noout -
read -r wall cpu kib status <<<"$("$build/bench/measure" "$work/doc.xml" /dev/null "$build/src/cli/fenwisk" -n '//*')"
[ "$status" -eq 0 ] && [ "$kib" -gt 0 ]
echo "generated $size bytes; fenwisk -n //* took $wall s, $kib KiB"

# The replacement's floor: each file replaced by a new one holding the bytes
# it held, but one listed as unchanged, which keeps its inode; named or
# unnamed temporary; nothing left beside them.
mkdir "$work/floor"
for i in 1 2 3 4 5; do printf '<r><title> %s </title></r>\n' "$i" >"$work/floor/$i.xml"; done
cp -a "$work/floor" "$work/floor-before"
echo 2.xml >"$work/unchanged"
for form in "" --tmpfile "--sync-at-end -j 2" "-j 3 --unchanged $work/unchanged"; do
    # A second link to each file keeps the old inode to compare with.
    rm -rf "$work/held" && mkdir "$work/held"
    for f in "$work"/floor/*.xml; do ln "$f" "$work/held/"; done
    # shellcheck disable=SC2086
    (cd "$work/floor" && "$build/bench/file_floor" $form *.xml)
    diff -r "$work/floor" "$work/floor-before"
    for i in 1 2 3 4 5; do
        case $form:$i in
        *unchanged*:2) [ "$work/floor/$i.xml" -ef "$work/held/$i.xml" ] ;;
        *) [ ! "$work/floor/$i.xml" -ef "$work/held/$i.xml" ] ;;
        esac
    done
    [ "$(find "$work/floor" -name '.floor-*' | wc -l)" = 0 ]
done

# The streaming targets' table at 1 MB (and 2 MB for the memory rows), one
# round, no callgrind: every row is there, judged, and none failed. A
# sanitizer build reserves more address space than the script's memory
# limit allows, so it runs unlimited.
limit=2000000
! grep -q '^FENWISK_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" || limit=unlimited
targets() {
    env -u REFERENCE LIMIT_KIB="$limit" PAIRS=1 MEMORY_SIZES=2 BENCH_WORK="$work" "$@" \
        "$(dirname "$0")/../bench/stream_targets.sh" "$build" 1 2>/dev/null
}
targets >"$work/table"
rows() { grep -c -F -e "$1" "$work/table" || true; }
# Each streaming form against xmllint, its streaming reader and the bare
# parse, and its peak memory at both sizes; the preserving mode, gzip, xz;
# the location paths' peak memory at both sizes, time per MB, against -n item.
for form in "\`-n '//*'\`" "\`-n '*'\`" "\`no argument\`"; do
    [ "$(rows "| 20 | $form / \`xmllint -\`, wall | 1 MB |")" -eq 1 ]
    [ "$(rows "| 20 | $form / \`xmllint --stream --noout -\`, wall | 1 MB |")" -eq 1 ]
    [ "$(rows "| 20 | $form / \`bench/sax_parse\`, wall | 1 MB |")" -eq 1 ]
    [ "$(rows "| 20 | $form, peak RSS |")" -eq 2 ]
    [ "$(rows "| 20 | $form instructions / REFERENCE's | 10 MB | no reference given")" -eq 1 ]
done
[ "$(rows "| 20 | \`--preserve-formatting -n '*'\` / \`xmllint -\`, wall | 1 MB |")" -eq 1 ]
[ "$(rows "| 20 | \`-n '*' < doc.gz\` / \`zcat doc.gz \| xmllint -\`, wall | 1 MB |")" -eq 1 ]
[ "$(rows "| 20 | \`-n '*' < doc.xz\` / \`xzcat doc.xz \| xmllint -\`, wall | 1 MB |")" -eq 1 ]
for form in "\`-n '//section/item'\`" "\`-n '/library/section/*[not(*)]'\`" "\`-n '//*[not(*)]'\`"; do
    [ "$(rows "| 21 | $form, peak RSS |")" -eq 2 ]
    [ "$(rows "| 21 | $form, wall per MB at 2 MB / at 1 MB | 1 to 2 MB |")" -eq 1 ]
    [ "$(rows "| 21 | $form / \`-n item\`, wall | 1 MB |")" -eq 1 ]
done
[ "$(rows '| 21 |')" -eq 14 ] && [ "$(rows '| 20 |')" -eq 21 ]
# Every row judged, with a number where it passes or misses.
grep '^| 2' "$work/table" | grep -v -E '\| (pass|MISS|reported|skipped) \|$' >"$work/unjudged" || true
grep -E '^\| 2.*\| (pass|MISS|reported) \|$' "$work/table" |
    grep -v -E '\| [0-9.]+ (MiB )?\([0-9.]+ to [0-9.]+\)' >>"$work/unjudged" || true
[ ! -s "$work/unjudged" ] || { cat "$work/unjudged" >&2; exit 1; }

# Runs that fail or hang are said so, never passed: a binary that fails the
# leaf forms, hangs on the path, and is fenwisk otherwise.
cat >"$work/fenwisk" <<WRAPPER
#!/usr/bin/env bash
case "\$*" in
*'[not(*)]'*) exit 3 ;;
*//section/item*) sleep 30 ;;
esac
exec '$(realpath "$build/src/cli/fenwisk")' "\$@"
WRAPPER
chmod +x "$work/fenwisk"
targets FENWISK="$work/fenwisk" RUN_TIMEOUT=1 >"$work/faulty"
grep -F '[not(*)]' "$work/faulty" >"$work/leaves"
[ "$(grep -c -F 'failed: status 3 ' "$work/leaves")" -eq 8 ]
grep -F '//section/item' "$work/faulty" >"$work/path"
[ "$(grep -c -F 'failed: status 124 (timed out' "$work/path")" -eq 4 ]
if grep -E '\| (pass|MISS) \|$' "$work/leaves" "$work/path"; then exit 1; fi
# The rest measured the wrapper, which is fenwisk: none of it failed.
if grep -v -F -e '[not(*)]' -e '//section/item' "$work/faulty" | grep -F failed; then exit 1; fi
echo "stream targets: $(grep -c '^| 2' "$work/table") rows; failures and a hang reported as such"
