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
# No other file writes the version out.
named=$(cd "$source_dir" && grep -rlF --exclude-dir=.git --exclude-dir='build*' -e "$version" . | sort | tr '\n' ' ')
[ "$named" = "./CMakeLists.txt ./NEWS.md ./debian/changelog " ] ||
    { echo "the version is written in: $named" >&2; exit 1; }
