#!/usr/bin/env bash
# The release tarball as the README's release steps make it, of the source
# as it is now, committed or not: the files copied to WORK_DIR/tree,
# committed and tagged vVERSION in a repository of their own (dated as
# debian/changelog is, or by SOURCE_DATE_EPOCH, so that the same source gives
# the same bytes), and git archive of the tag, which .gitattributes keeps
# debian/ and the CI script out of. Prints the tarball's path.
# usage: release_tarball.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(cd "$2" && pwd)
version=$(sed -n 's/^project(fenwisk VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ]
mkdir "$work/tree"
if git -c safe.directory='*' -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    git -c safe.directory='*' -C "$source_dir" ls-files -z -c -o --exclude-standard |
        (cd "$source_dir" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$source_dir" --null -T - -cf - | tar -C "$work/tree" -xf -
else
    tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$work/tree" -xf -
fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    date="@$SOURCE_DATE_EPOCH"
else
    date=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$work/tree/debian/changelog" | head -n 1)
fi
tarball=$work/fenwisk-$version.tar.gz
(
    cd "$work/tree"
    export GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
    git init -q .
    git add -A
    git -c user.name=release -c user.email=release@localhost commit -q -m "fenwisk $version"
    git tag "v$version"
    git archive --format=tar.gz --prefix="fenwisk-$version/" -o "$tarball" "v$version"
)
listed=$(tar -tzf "$tarball")
grep -qx "fenwisk-$version/CMakeLists.txt" <<<"$listed"
# The root's install and packaging rules are modules of their own.
for module in "$work"/tree/cmake/*.cmake; do
    grep -qx "fenwisk-$version/cmake/${module##*/}" <<<"$listed" ||
        { echo "release_tarball: $tarball lacks cmake/${module##*/}" >&2; exit 1; }
done
if grep -E "^fenwisk-$version/(debian|\.ci|build[^/]*|obj-[^/]*)/" <<<"$listed" | head -3 | grep .; then
    echo "release_tarball: $tarball holds what is not upstream source" >&2
    exit 1
fi
echo "$tarball"
