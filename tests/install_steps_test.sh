#!/usr/bin/env bash
# Follows the README's "Installing" section: its commands are written as
# root runs them and it says to prefix sudo otherwise, the build dependencies
# it names are dev.sh's and debian/control's, its configure line builds
# without GoogleTest, no block installs twice, and its uninstall commands
# remove what its cmake --install put in place, with the directories that
# install made, and no other. usage: install_steps_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

section=$(sed -n '/^## Installing$/,/^## /p' "$source_dir/README.md")
# The sh blocks of the section, one file each.
awk -v dir="$work" '/^```sh$/ { n++; file = dir "/block" n; next } /^```$/ { file = ""; next }
    file { print > file }' <<<"$section"
blocks=("$work"/block*)
[ ${#blocks[@]} -ge 4 ]

# As root runs them, and the line that says what to do otherwise.
if grep -n '^sudo ' "${blocks[@]}"; then
    echo "commands written with sudo" >&2
    exit 1
fi
sed '/^```sh$/,/^```$/d' <<<"$section" | grep -q '`sudo`'

# The packages: dev.sh's build packages but GoogleTest, in either order.
listed=$(grep -h '^apt-get install [a-z]' "${blocks[@]}" | sed 's/^apt-get install //' | tr ' ' '\n' | sort)
wanted=$(sed -n 's/^build_packages=(\(.*\))$/\1/p' "$source_dir/dev.sh" | tr ' ' '\n' | grep -vx libgtest-dev | sort)
[ -n "$wanted" ]
diff <(echo "$wanted") <(echo "$listed")
# debian/control builds with dev.sh's build packages, GoogleTest among them
# (the release tarball has no debian/).
if [ -f "$source_dir/debian/control" ]; then
    depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source_dir/debian/control" | sed '1s/^Build-Depends://; $d' |
        tr ',' '\n' | sed 's/^ *//; s/[ (<].*//' | sort)
    for package in $(sed -n 's/^build_packages=(\(.*\))$/\1/p' "$source_dir/dev.sh"); do
        [ "$package" = g++ ] || [ "$package" = make ] || grep -qxF "$package" <<<"$depends" ||
            { echo "debian/control does not build with $package" >&2; exit 1; }
    done
else
    echo "install_steps: no debian/ here (a release tarball): its Build-Depends are not compared" >&2
fi

# No block installs both ways.
for block in "${blocks[@]}"; do
    if grep -q 'cmake --install' "$block" && grep -q -E 'dpkg -i|apt-get install \./' "$block"; then
        echo "one block installs twice:" >&2
        cat "$block" >&2
        exit 1
    fi
done

# The configure line, as written, with GoogleTest made unfindable.
configure=$(grep -h '^cmake -S ' "${blocks[@]}")
[[ "$configure" == *" -DBUILD_TESTING=OFF"* ]]
(cd "$source_dir" && eval "${configure/-B build/-B $work/build}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null)

# Installing with the README's cmake --install line, into a prefix where one
# directory it uses is there already, then the README's uninstall commands:
# nothing is left but that directory and those above it.
grep -q '^apt-get remove fenwisk$\|`apt-get remove fenwisk`' <<<"$section"
mkdir -p "$work/stage/usr/share/man/man1"
install=$(grep -h '^cmake --install build' "${blocks[@]}")
[[ "$install" == *" --strip"* ]]
eval "${install/ build/ \"\$build\"}" --prefix "$work/stage/usr" >/dev/null
[ -x "$work/stage/usr/bin/fenwisk" ]
[ -n "$(find "$work/stage/usr/share/man/man1" -type f)" ]
uninstall=$(grep -h 'install_manifest.txt\|install_directories.txt' "${blocks[@]}")
[ "$(wc -l <<<"$uninstall")" = 2 ]
(cd "$build" && eval "${uninstall//build\//}")
left=$(cd "$work/stage" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./usr ./usr/share ./usr/share/man ./usr/share/man/man1 " ] ||
    { echo "left after uninstalling: $left" >&2; exit 1; }
echo "README install steps: as root, packages, configure without GoogleTest, install and uninstall"
