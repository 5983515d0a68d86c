#!/usr/bin/env bash
# A packaging check that ./dev.sh test runs (not a test of the build):
# installs into a staging directory, runs the installed binary once, and
# builds cpack's Debian package: usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
project_version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/usr" --strip >/dev/null
version=$("$stage/usr/bin/fenwisk" --version)
test "${version%%$'\n'*}" = "fenwisk (korrabel) $project_version"
test "$(echo '<a> x </a>' | "$stage/usr/bin/fenwisk" a | tail -n 1)" = "<a>x</a>"
test -f "$stage/usr/share/man/man1/fenwisk.1.gz"
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# The project's own documents, and nothing of Debian's.
documents=$(cd "$stage/usr/share/doc/fenwisk" && ls | tr '\n' ' ')
wanted=$(cd "$source_dir" && ls LICENSE NEWS.md doc/*.md | sed 's|^doc/||' | sort | tr '\n' ' ')
[ "$documents" = "$wanted" ] || { echo "share/doc/fenwisk holds $documents, not $wanted" >&2; exit 1; }
cmp "$stage/usr/share/doc/fenwisk/NEWS.md" "$source_dir/NEWS.md"

# cpack installs again, into a staging directory of its own: the manifest
# of the install above, which uninstalling reads, must survive it.
manifest=$(cat "$build/install_manifest.txt")
[[ "$manifest" == *"$stage/usr/bin/fenwisk"* ]]
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/package" >/dev/null
[ "$(cat "$build/install_manifest.txt")" = "$manifest" ]
deb=$(echo "$stage"/package/fenwisk_*.deb)
[[ "$(basename "$deb")" == "fenwisk_${project_version}-"*"_$(dpkg --print-architecture).deb" ]]
# The same package again, a second later: timestamps come from the last
# commit (or SOURCE_DATE_EPOCH), not the clock, so the two are the same bytes.
if [ -n "${SOURCE_DATE_EPOCH:-}" ] || git -c safe.directory='*' -C "$source_dir" log -1 >/dev/null 2>&1; then
    sleep 1
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/again" >/dev/null
    cmp "$deb" "$stage/again/$(basename "$deb")"
else
    echo "install_and_package: no commit and no SOURCE_DATE_EPOCH: two packages are not compared" >&2
fi
[[ "$(dpkg-deb -f "$deb" Version)" == "$project_version-"* ]]
# The man page says the version too.
[[ "$(zcat "$stage/usr/share/man/man1/fenwisk.1.gz")" == *".Os fenwisk $project_version"$'\n'* ]]
# Whole outputs, not pipes into grep -q, which would end them early under pipefail.
depends=$(dpkg-deb -f "$deb" Depends)
contents=$(dpkg-deb -c "$deb")
[[ "$depends" == *"libxml2 (>="* ]]
[[ "$contents" == *" ./usr/bin/fenwisk"$'\n'* ]]
[[ "$contents" == *" ./usr/share/man/man1/fenwisk.1.gz"* ]]
[[ "$contents" == *" ./usr/share/doc/fenwisk/copyright"* ]]
[[ "$contents" == *" ./usr/share/doc/fenwisk/changelog.Debian.gz"* ]]
[[ "$contents" == *" ./usr/share/doc/fenwisk/NEWS.md"$'\n'* ]]
[[ "$contents" != *" ./usr/share/doc/fenwisk/LICENSE"* ]]
[[ "$contents" == *" ./usr/share/bash-completion/completions/fenwisk"$'\n'* ]]
test -f "$stage/usr/share/bash-completion/completions/fenwisk"
[[ "$contents" == *" ./usr/share/zsh/vendor-completions/_fenwisk"* ]]
[[ "$contents" == *" ./usr/share/fish/vendor_completions.d/fenwisk.fish"$'\n'* ]]
# The extended description: every line after the synopsis indented by
# exactly one space, which Debian takes as a paragraph to wrap.
description=$(dpkg-deb -f "$deb" Description)
[ "$(wc -l <<<"$description")" -gt 1 ]
if tail -n +2 <<<"$description" | grep -v '^ [^ ]'; then
    echo "description lines not indented by one space" >&2
    exit 1
fi
# The licence: LICENSE at the root and the package's machine-readable
# copyright file grant the same MIT terms, and the copyright file names the
# licence of every library the package depends on.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/fenwisk/copyright)
[[ "$copyright" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"$'\n'* ]]
[[ "$copyright" == *$'\nFiles: *\nCopyright: 2026 the fenwisk authors\nLicense: Expat\n'* ]]
grep -qx 'Copyright (c) 2026 the fenwisk authors' "$source_dir/LICENSE"
words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
licence_terms=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE" | words)
packaged_terms=$(printf '%s\n' "$copyright" | sed -n '/^License: Expat$/,/^$/p' | sed '1d; s/^ //; s/^\.$//' | words)
[ "$licence_terms" = "$packaged_terms" ]
# Each library's line names its Debian packages in parentheses.
named=$(printf '%s\n' "$copyright" | grep -o '([^)]*)' | tr -d '()' | tr ',' '\n' | awk '{print $1}')
# (The sanitizers' run-time libraries are in no package that is shipped.)
sanitized=$(sed -n 's/^FENWISK_SANITIZE:BOOL=//p' "$build/CMakeCache.txt")
for package in $(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/ //g'); do
    [[ "$sanitized" == ON && "$package" == lib[a-z]*san[0-9]* ]] && continue
    grep -qxF "$package" <<<"$named" || { echo "copyright names no licence for $package" >&2; exit 1; }
done
grep -q 'MIT licence' "$source_dir/README.md"
[[ "$(zcat "$stage/usr/share/man/man1/fenwisk.1.gz")" == *"MIT licence"* ]]

# lintian, pedantic: any error, warning or pedantic tag fails the test, the
# hardening tags among them; a build without the hardening flags (the
# sanitizers') is spared only those.
hardened=$(sed -n 's/^FENWISK_HARDENING:BOOL=//p' "$build/CMakeCache.txt")
spared=()
[ "$hardened" = ON ] ||
    spared=(--suppress-tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro)
if ! findings=$(lintian -EIL +pedantic --tag-display-limit 0 "${spared[@]}" "$deb" 2>&1); then
    echo "$findings"
    exit 1
fi
findings=$(grep -v '^running with root privileges' <<<"$findings" || true)
[ -z "$findings" ] || { echo "$findings"; exit 1; }
# The packaged binary, and the one cmake --install --strip installed, keep no
# symbol table and no .comment section.
dpkg-deb -x "$deb" "$stage/unpacked"
for binary in "$stage/unpacked/usr/bin/fenwisk" "$stage/usr/bin/fenwisk"; do
    sections=$(readelf -S -W "$binary")
    [[ "$sections" != *" .symtab "* && "$sections" != *" .comment "* ]] || { echo "$binary: not stripped" >&2; exit 1; }
done
echo "installed and packaged: $(basename "$deb"), Depends: $depends"
