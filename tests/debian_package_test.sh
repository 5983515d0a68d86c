#!/usr/bin/env bash
# Builds the Debian source package from a copy of the source, and the binary
# package from it as a build daemon does: dpkg-buildpackage -b -us -uc as an
# unprivileged user, the tests in dh_auto_test; then lintian -EIL +pedantic
# on both, which must find nothing. Skips, saying why, where the Debian
# tools or the build dependencies are missing.
# usage: debian_package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
skip() {
    echo "debian_package: skipped: $*" >&2
    exit 0
}
# A package build runs the tests; this one would build the package again.
[ -z "${DEB_RULES_REQUIRES_ROOT:-}" ] || skip "already inside a package build"
for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" >/dev/null || skip "$tool is missing (dpkg-dev, debhelper, lintian)"
done
missing=$(cd "$source_dir" && dpkg-checkbuilddeps 2>&1) || skip "${missing#dpkg-checkbuilddeps: }"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/fenwisk"
# The files of the source as they are now, committed or not; no build.
if git -c safe.directory='*' -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    git -c safe.directory='*' -C "$source_dir" ls-files -z -c -o --exclude-standard |
        (cd "$source_dir" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$source_dir" --null -T - -cf - | tar -C "$work/fenwisk" -xf -
else
    tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$work/fenwisk" -xf -
fi

as_builder=()
builder=$(id -un)
if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || skip "root, and setpriv (util-linux) to build as nobody is missing"
    chown -R nobody "$work"
    as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    builder=nobody
fi
# Two jobs: the machines it runs on are shared.
jobs=2
(cd "$work" && "${as_builder[@]}" dpkg-source -b fenwisk >"$work/source.log" 2>&1) ||
    { cat "$work/source.log" >&2; exit 1; }
if ! (cd "$work/fenwisk" && HOME="$work" DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    "${as_builder[@]}" dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1); then
    tail -n 60 "$work/build.log" >&2
    exit 1
fi
changes=$(echo "$work"/fenwisk_*.changes)
deb=$(echo "$work"/fenwisk_*.deb)
[ -f "$changes" ] && [ -f "$deb" ]
grep -q 'dh_auto_test' "$work/build.log" || [[ "${DEB_BUILD_OPTIONS:-}" == *nocheck* ]]

findings=$(lintian -EIL +pedantic --tag-display-limit 0 "$work"/fenwisk_*.dsc "$changes" 2>&1 |
    grep -v '^running with root privileges' || true)
[ -z "$findings" ] || { echo "$findings" >&2; exit 1; }
contents=$(dpkg-deb -c "$deb")
[[ "$contents" == *" ./usr/bin/fenwisk"$'\n'* ]]
[[ "$contents" == *" ./usr/share/man/man1/fenwisk.1.gz"* ]]
echo "debian_package: $(basename "$deb") built as $builder with its tests, lintian clean on it and the source"
