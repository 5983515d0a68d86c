#!/usr/bin/env bash
# Installs into a staging directory, runs the installed binary once, and
# builds the Debian package: usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >/dev/null
version=$("$stage/usr/bin/fenwisk" --version)
test "${version%%$'\n'*}" = "fenwisk (korrabel) 2.1.3"
test "$(echo '<a> x </a>' | "$stage/usr/bin/fenwisk" a | tail -n 1)" = "<a>x</a>"
test -f "$stage/usr/share/man/man1/fenwisk.1.gz"
test -f "$stage/usr/share/doc/fenwisk/copyright"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/package" >/dev/null
deb=$(echo "$stage"/package/fenwisk_*.deb)
# Whole outputs, not pipes into grep -q, which would end them early under pipefail.
depends=$(dpkg-deb -f "$deb" Depends)
contents=$(dpkg-deb -c "$deb")
[[ "$depends" == *"libxml2 (>="* ]]
[[ "$contents" == *" ./usr/bin/fenwisk"$'\n'* ]]
[[ "$contents" == *" ./usr/share/man/man1/fenwisk.1.gz"* ]]
[[ "$contents" == *" ./usr/share/doc/fenwisk/copyright"* ]]
[[ "$contents" == *" ./usr/share/doc/fenwisk/changelog.gz"* ]]
# lintian's errors fail the test; its warnings are printed.
if command -v lintian >/dev/null; then
    findings=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
    [ -z "$findings" ] || echo "$findings"
    [[ "$findings" != *"E: "* ]]
fi
echo "installed and packaged: $(basename "$deb"), Depends: $depends"
