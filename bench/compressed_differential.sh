#!/usr/bin/env bash
# Runs two fenwisk binaries on compressed forms of a generated document,
# whole and damaged (cut, corrupt, padded, in several members or streams),
# and reports every run whose status, standard output or standard error
# differs between them.
# usage: bench/compressed_differential.sh OLD NEW GENERATE_DOCUMENT [MEGABYTES]
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2") generate=$(realpath "$3") megabytes=${4:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generate" "$megabytes" >"$work/doc.xml"

# flip FILE OFFSET: the byte there xor 0x55 (negative: from the end).
flip() {
    python3 -c '
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = int(sys.argv[2]) % len(data)
data[at] ^= 0x55
sys.stdout.buffer.write(data)' "$1" "$2"
}
cut_to() { head -c "$2" "$1"; }

size=$(stat -c %s "$work/doc.xml")
gzip -nc "$work/doc.xml" >"$work/doc.gz"
xz -T1 -c "$work/doc.xml" >"$work/doc.xz"
xz --format=lzma -c "$work/doc.xml" >"$work/doc.lzma"
gz=$(stat -c %s "$work/doc.gz")
xzs=$(stat -c %s "$work/doc.xz")
cd "$work"
{ head -c $((size / 3)) doc.xml | gzip -nc; tail -c +$((size / 3 + 1)) doc.xml | gzip -nc; } >gz-two-members
split -b 100000 doc.xml piece.
for p in piece.*; do gzip -nc "$p"; done >gz-many-members
for p in piece.*; do xz -T1 -c "$p"; done >xz-many-streams
rm piece.*
{ head -c $((size / 2 + 7)) doc.xml | xz -T1 -c; tail -c +$((size / 2 + 8)) doc.xml | xz -T1 -c; } >xz-two-streams
cp doc.gz gz-whole
cp doc.xz xz-whole
flip doc.gz $((gz / 2)) >gz-corrupt-middle
flip doc.gz $((gz / 3)) >gz-corrupt-third
flip doc.gz $((gz - 2000)) >gz-corrupt-near-end
flip doc.gz -8 >gz-wrong-crc
flip doc.gz -1 >gz-wrong-length
cut_to doc.gz $((gz / 2)) >gz-cut-half
cut_to doc.gz $((gz - 3)) >gz-cut-trailer
{ cat doc.gz; printf 'junk'; } >gz-trailing-junk
{ cat doc.gz; printf '\037'; } >gz-trailing-magic-byte
flip xz-many-streams $(($(stat -c %s xz-many-streams) / 2)) >xz-many-corrupt-middle
flip doc.xz $((xzs / 2)) >xz-corrupt-middle
flip doc.xz -20 >xz-wrong-check
cut_to doc.xz $((xzs / 2)) >xz-cut-half
cut_to doc.xz $((xzs - 1)) >xz-cut-one
{ cat doc.xz; printf 'junk after it'; } >xz-trailing-junk
cut_to doc.lzma $(($(stat -c %s doc.lzma) / 2)) >lzma-cut-half
{ cat doc.lzma; printf 'x'; } >lzma-trailing-byte
rm doc.xml doc.gz doc.xz doc.lzma

differences=0 runs=0
for input in *; do
    for args in "-n *" "-n //*" "//item[1]" "--preserve-formatting -n *"; do
        set -f
        # shellcheck disable=SC2086
        a=$("$old" $args <"$input" 2>old.err | md5sum; echo "${PIPESTATUS[0]}")
        # shellcheck disable=SC2086
        b=$("$new" $args <"$input" 2>new.err | md5sum; echo "${PIPESTATUS[0]}")
        set +f
        runs=$((runs + 1))
        if [ "$a" != "$b" ] || ! cmp -s old.err new.err; then
            differences=$((differences + 1))
            echo "DIFF $input [$args] old=$(echo $a) new=$(echo $b)"
            diff old.err new.err | head -5 || true
        fi
    done
done
echo "$runs runs, $differences differences"
[ "$differences" = 0 ]
