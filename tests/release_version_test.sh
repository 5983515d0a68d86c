#!/usr/bin/env bash
# One version, a release step (./dev.sh test runs it, not the build's
# tests): project(VERSION) is the one NEWS.md heads with, the upstream part
# of debian/changelog's top version and packaging/fenwisk.spec's Version; no other file
# of the source names it. Any Debian revision passes: the first upload, a
# binNMU, an NMU, a security upload, a backport.
# usage: release_version_test.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir=$1
version=$2

# The upstream part of a Debian version: no epoch, no Debian revision, and
# none of the suffixes that a binNMU, an NMU, a backport or a security upload
# add to a version without a revision.
upstream_version() {
    local v=${1#*:}
    [ "$v" = "${v%-*}" ] || { echo "${v%-*}"; return; }
    sed -E 's/((\+b|\+nmu|~bpo|\+deb[0-9]+u)[0-9.+~]*)+$//' <<<"$v"
}
while read -r debian upstream; do
    [ "$(upstream_version "$debian")" = "$upstream" ] ||
        { echo "upstream_version $debian: $(upstream_version "$debian"), not $upstream" >&2; exit 1; }
done <<'EOF_ROWS'
1.4.2-1 1.4.2
1.4.2-1+b1 1.4.2
1.4.2-1.1 1.4.2
1.4.2-1~bpo12+1 1.4.2
1.4.2-1+deb12u1 1.4.2
1:1.4.2-3 1.4.2
1.4.2+b1 1.4.2
1.4.2+nmu1 1.4.2
1.4.2~bpo12+1 1.4.2
1.4.2+deb12u2 1.4.2
1.4.2 1.4.2
1.4.2+dfsg-1 1.4.2+dfsg
EOF_ROWS

news=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$source_dir/NEWS.md" | head -n 1)
debian=$(sed -n '1s/^fenwisk (\([^)]*\)) .*/\1/p' "$source_dir/debian/changelog")
spec=$(sed -n 's/^Version: *//p' "$source_dir/packaging/fenwisk.spec")
[ "$news" = "$version" ] || { echo "NEWS.md begins with $news, the project is $version" >&2; exit 1; }
[ "$(upstream_version "$debian")" = "$version" ] ||
    { echo "debian/changelog begins with $debian, whose upstream version is not the project's, $version" >&2; exit 1; }
[ "$spec" = "$version" ] || { echo "packaging/fenwisk.spec has Version $spec, the project is $version" >&2; exit 1; }
# No other file writes the version out.
# (Builds, wherever they are, dev.sh's build-dev/, and what debhelper makes
# under debian/ are not the source.)
named=$(cd "$source_dir" && find . -type d \( -name .git -o -path ./build-dev -o -path ./debian/fenwisk -o -path ./debian/tmp \
    -o -path ./debian/.debhelper -o -exec test -e '{}/CMakeCache.txt' ';' \) -prune -o \
    -type f -exec grep -lF -e "$version" {} + | sort | tr '\n' ' ')
[ "$named" = "./CMakeLists.txt ./NEWS.md ./debian/changelog ./packaging/fenwisk.spec " ] ||
    { echo "the version is written in: $named" >&2; exit 1; }
echo "release_version: $version in CMakeLists.txt, NEWS.md, packaging/fenwisk.spec and debian/changelog ($debian)"
