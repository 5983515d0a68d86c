#!/usr/bin/env bash
# Follows the README's "Installing" section: the build dependencies it names
# are dev.sh's, its configure line builds without GoogleTest, no block
# installs twice, and its uninstall command removes what cmake --install put
# in place. usage: install_steps_test.sh SOURCE_DIR BUILD_DIR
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

# The packages: dev.sh's build packages but GoogleTest, in either order.
listed=$(grep -h '^sudo apt-get install [a-z]' "${blocks[@]}" | grep -v '\./' | sed 's/^sudo apt-get install //' | tr ' ' '\n' | sort)
wanted=$(sed -n 's/^build_packages=(\(.*\))$/\1/p' "$source_dir/dev.sh" | tr ' ' '\n' | grep -vx libgtest-dev | sort)
[ -n "$wanted" ]
diff <(echo "$wanted") <(echo "$listed")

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

# Installing with cmake, then the README's uninstall command: nothing is left.
grep -q '^sudo apt-get remove fenwisk$\|`sudo apt-get remove fenwisk`' <<<"$section"
cmake --install "$build" --prefix "$work/stage/usr" >/dev/null
[ -x "$work/stage/usr/bin/fenwisk" ]
uninstall=$(grep -h 'install_manifest.txt' "${blocks[@]}")
uninstall=${uninstall/#sudo /}
(cd "$build" && eval "${uninstall/build\/install_manifest.txt/install_manifest.txt}")
left=$(find "$work/stage" -type f)
[ -z "$left" ] || { echo "left after uninstalling: $left" >&2; exit 1; }
echo "README install steps: packages, configure without GoogleTest, uninstall"
