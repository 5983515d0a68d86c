#!/usr/bin/env bash
# Installs into a staging directory, runs the installed binary once, and
# builds the Debian package: usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" >/dev/null
test "$("$stage/usr/bin/fenwisk" --version | head -n 1)" = "fenwisk (korrabel) 2.1.3"
test "$(echo '<a> x </a>' | "$stage/usr/bin/fenwisk" a | tail -n 1)" = "<a>x</a>"
test -f "$stage/usr/share/man/man1/fenwisk.1"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/package" >/dev/null
deb=$(echo "$stage"/package/fenwisk_*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libxml2 (>='
dpkg-deb -c "$deb" | grep -q ' ./usr/bin/fenwisk$'
dpkg-deb -c "$deb" | grep -q ' ./usr/share/man/man1/fenwisk.1'
echo "installed and packaged: $(basename "$deb"), Depends: $(dpkg-deb -f "$deb" Depends)"
