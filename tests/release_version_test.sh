#!/usr/bin/env bash
# One version: project(VERSION) is the one NEWS.md and debian/changelog head
# with, and no other file of the source names it.
# usage: release_version_test.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir=$1
version=$2
news=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$source_dir/NEWS.md" | head -n 1)
debian=$(sed -n '1s/^fenwisk (\([^)]*\)) .*/\1/p' "$source_dir/debian/changelog")
[ "$news" = "$version" ] || { echo "NEWS.md begins with $news, the project is $version" >&2; exit 1; }
[ "$debian" = "$version" ] || { echo "debian/changelog begins with $debian, the project is $version" >&2; exit 1; }
# Its date is the packages' timestamp (SOURCE_DATE_EPOCH), to which dpkg
# clamps only the files made after it: a date still to come leaves the
# build's own times in the package.
dated=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$source_dir/debian/changelog" | head -n 1)
[ "$(date -d "$dated" +%s)" -le "$(date +%s)" ] ||
    { echo "debian/changelog is dated $dated, still to come" >&2; exit 1; }
# No other file writes the version out.
# (Builds, wherever they are, and what debhelper makes under debian/ are
# not the source.)
named=$(cd "$source_dir" && find . -type d \( -name .git -o -path ./debian/fenwisk -o -path ./debian/tmp \
    -o -path ./debian/.debhelper -o -exec test -e '{}/CMakeCache.txt' ';' \) -prune -o \
    -type f -exec grep -lF -e "$version" {} + | sort | tr '\n' ' ')
[ "$named" = "./CMakeLists.txt ./NEWS.md ./debian/changelog " ] ||
    { echo "the version is written in: $named" >&2; exit 1; }
