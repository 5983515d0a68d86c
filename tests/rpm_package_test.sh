#!/usr/bin/env bash
# The RPM, a packaging check that ./dev.sh test runs: packaging/fenwisk.spec
# built by rpmbuild -bb --nodeps (the BuildRequires are Fedora's names) from
# the release tarball, its %check running the suite unless --without check
# is given; the package holds exactly the files cmake --install installed.
# Exits 77, saying why, without rpmbuild. usage: rpm_package_test.sh SOURCE_DIR [RPMBUILD_OPTIONS...]
set -euo pipefail
source_dir=$(cd "$1" && pwd)
shift
command -v rpmbuild >/dev/null || { echo "rpm_package: skipped: rpmbuild is missing (Debian: rpm)" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=$("$source_dir/tests/release_tarball.sh" "$source_dir" "$work")
mkdir -p "$work/top/SOURCES"
cp "$tarball" "$work/top/SOURCES/"
jobs=$(nproc 2>/dev/null || echo 2)
((jobs <= 6)) || jobs=6
# Debian's rpm has no debuginfo extraction.
if ! rpmbuild -bb --nodeps --define "_topdir $work/top" --define "_smp_mflags -j$jobs" \
    --define 'debug_package %{nil}' --noclean "$@" "$work/tree/packaging/fenwisk.spec" >"$work/rpmbuild.log" 2>&1; then
    tail -n 60 "$work/rpmbuild.log" >&2
    exit 1
fi
rpm=$(echo "$work"/top/RPMS/*/fenwisk-[0-9]*.rpm)
[ -f "$rpm" ]
# What the package holds, what rpm's install put in the build root, and
# what cmake --install of the same build installs (the suite's own installs
# have rewritten its manifest by now), but the links by build ID that rpm
# adds.
build_ids='^/usr/lib/\.build-id(/|$)'
listing() { (cd "$1" && find . -type f -o -type l) | sed 's/^\.//' | grep -Ev "$build_ids" | sort; }
packaged=$(rpm -qlp --nosignature "$rpm" 2>/dev/null | grep -Ev "$build_ids" | grep -vx '/usr/share/doc/fenwisk' | sort)
build=$(dirname "$(find "$work/top/BUILD" -name CMakeCache.txt | head -n 1)")
DESTDIR=$work/again cmake --install "$build" >/dev/null
installed=$(listing "$work/again")
diff <(echo "$installed") <(listing "$work"/top/BUILDROOT/fenwisk-*) ||
    { echo "rpm_package: the build root is not what cmake --install installs" >&2; exit 1; }
diff <(echo "$installed") <(echo "$packaged") ||
    { echo "rpm_package: $(basename "$rpm") does not hold what cmake --install installs" >&2; exit 1; }
files=$packaged
checked=no
grep -q '100% tests passed' "$work/rpmbuild.log" && checked=yes
echo "rpm_package: $(basename "$rpm") holds the $(wc -l <<<"$files") files cmake --install installed; %check ran the suite: $checked"
