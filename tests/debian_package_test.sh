#!/usr/bin/env bash
# The Debian package as an upload makes it, a packaging check that
# ./dev.sh test runs (not a test of the build): the upstream tarball that
# git archive makes from a tag (of the source as it is now, committed or
# not, in a repository of its own), debian/ beside it, and dpkg-buildpackage
# -us -uc as a user made for it, the tests in dh_auto_test; lintian -EvIL
# +pedantic on the source and binary packages, which must find nothing;
# the autopkgtests against the installed package; and the package built
# again elsewhere with the nocheck profile: no tests compiled, the same .deb.
# Exits 77, saying why, where the Debian tools or the build dependencies are
# missing. usage: debian_package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
skip() {
    echo "debian_package: skipped: $*" >&2
    exit 77
}
# A package build runs the tests; this one would build the package again.
[ -z "${DEB_RULES_REQUIRES_ROOT:-}" ] || skip "already inside a package build"
for tool in dpkg-buildpackage dpkg-source dh lintian git; do
    command -v "$tool" >/dev/null || skip "$tool is missing (dpkg-dev, debhelper, lintian, git)"
done
missing=$(cd "$source_dir" && dpkg-checkbuilddeps 2>&1) || skip "${missing#dpkg-checkbuilddeps: }"
version=$(sed -n 's/^project(fenwisk VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ]

work=$(mktemp -d)
builder=$(id -un)
cleanup() {
    rm -rf "$work"
    [ "$builder" = "$(id -un)" ] || userdel "$builder" 2>/dev/null || true
}
trap cleanup EXIT
chmod 755 "$work"

# The upstream tarball, as a release makes it, and debian/ beside what it holds.
tarball=$("$source_dir/tests/release_tarball.sh" "$source_dir" "$work")
mv "$tarball" "$work/fenwisk_$version.orig.tar.gz"
tar -C "$work" -xzf "$work/fenwisk_$version.orig.tar.gz"
cp -a "$work/tree/debian" "$work/fenwisk-$version/"

# Root builds as a user made for the build, as a build daemon builds: not
# root, not nobody, in no group of anyone's.
as_builder=()
if [ "$(id -u)" = 0 ]; then
    command -v useradd >/dev/null && command -v setpriv >/dev/null ||
        skip "root, and useradd (passwd) or setpriv (util-linux) to build as another user is missing"
    builder=fwbuild$$
    useradd --system --user-group --no-create-home --home-dir "$work" --shell /bin/sh "$builder"
    chown -R "$builder:" "$work"
    as_builder=(setpriv --reuid="$builder" --regid="$builder" --init-groups)
fi
jobs=$(nproc 2>/dev/null || echo 2)
((jobs <= 6)) || jobs=6
# build DIR LOG [dpkg-buildpackage options...]
build() {
    local dir=$1 log=$2
    shift 2
    if ! (cd "$dir" && env HOME="$work" DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
        "${as_builder[@]}" dpkg-buildpackage -us -uc "$@" >"$log" 2>&1); then
        tail -n 60 "$log" >&2
        exit 1
    fi
}
build "$work/fenwisk-$version" "$work/build.log"
changes=$(echo "$work"/fenwisk_*_"$(dpkg --print-architecture)".changes)
deb=$(echo "$work"/fenwisk_*.deb)
[ -f "$changes" ] && [ -f "$deb" ] && [ -f "$(echo "$work"/fenwisk_*.dsc)" ]
if [[ "${DEB_BUILD_OPTIONS:-}" != *nocheck* ]]; then
    grep -q '^   dh_auto_test' "$work/build.log" && grep -q '100% tests passed' "$work/build.log" ||
        { echo "the build ran no tests" >&2; exit 1; }
fi
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/fenwisk usr/share/man/man1/fenwisk.1.gz usr/share/doc/fenwisk/copyright \
    usr/share/doc/fenwisk/changelog.Debian.gz usr/share/bash-completion/completions/fenwisk; do
    [[ "$contents" == *" ./$file"$'\n'* ]] || { echo "$(basename "$deb") has no /$file" >&2; exit 1; }
done

# Any tag, of any severity, fails; overrides are in debian/source/lintian-overrides
# and debian/fenwisk.lintian-overrides, each with its reason.
if ! lintian -EvIL +pedantic --fail-on error,warning,info,pedantic,experimental --tag-display-limit 0 \
    "$changes" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    exit 1
fi

# The autopkgtests on this machine, against the package installed (which only
# root can do); the package is removed again unless it was installed before.
if [ "$(id -u)" = 0 ] && command -v autopkgtest >/dev/null; then
    installed=$(dpkg-query -W -f='${Status}' fenwisk 2>/dev/null || true)
    status=0
    autopkgtest --output-dir "$work/autopkgtest" "$deb" "$work/fenwisk-$version" -- null \
        >"$work/autopkgtest.log" 2>&1 || status=$?
    [[ "$installed" == *"ok installed"* ]] || dpkg --purge fenwisk >/dev/null 2>&1 || true
    if [ $status != 0 ]; then
        # Each failed test's own output, then the summary.
        for name in $(awk '/@@@@ summary/ {on = 1; next} on && $2 == "FAIL" {print $1}' "$work/autopkgtest.log"); do
            for stream in stdout stderr; do
                [ ! -s "$work/autopkgtest/$name-$stream" ] ||
                    { echo "--- $name, $stream:"; tail -n 30 "$work/autopkgtest/$name-$stream"; } >&2
            done
        done
        sed -n '/@@@@ summary/,$p' "$work/autopkgtest.log" >&2
        exit 1
    fi
    tested=$(grep -E '^[a-z-]+ +PASS' "$work/autopkgtest.log" | sort -u | wc -l)
    [ "$tested" -ge 2 ] || { cat "$work/autopkgtest.log" >&2; exit 1; }
else
    echo "debian_package: the autopkgtests need root and autopkgtest, and are not run" >&2
    tested=0
fi

# Again from the source package, in another directory, with the nocheck
# profile: GoogleTest is not needed, no test is built, and the .deb is the
# same bytes.
mkdir "$work/again"
[ "$builder" = "$(id -un)" ] || chown "$builder:" "$work/again"
cp "$work"/fenwisk_*.dsc "$work"/fenwisk_*.debian.tar.* "$work/fenwisk_$version.orig.tar.gz" "$work/again/"
(cd "$work/again" && "${as_builder[@]}" dpkg-source -q -x fenwisk_*.dsc "fenwisk-$version") >/dev/null
DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" build "$work/again/fenwisk-$version" "$work/again.log" -b -Pnocheck
grep -qx 'BUILD_TESTING:BOOL=OFF' "$work/again/fenwisk-$version"/obj-*/CMakeCache.txt ||
    { echo "the nocheck build did not turn the tests off" >&2; exit 1; }
cmp "$deb" "$work/again/$(basename "$deb")" ||
    { echo "the nocheck build made another $(basename "$deb")" >&2; exit 1; }
echo "debian_package: $(basename "$deb") built as $builder with its tests, lintian clean on it and the source, $tested autopkgtests passed, the same bytes built again with nocheck"
