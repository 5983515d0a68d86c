#!/usr/bin/env bash
# The zsh and fish completions, in the real shells: a long option from its
# start, a file after -e, and nothing for an element argument. A shell that
# is not installed is skipped, and said so.
# usage: shell_completion_test.sh PACKAGING_DIR
set -uo pipefail
export LC_ALL=C
packaging=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch book.xml books.xml notes.txt
failures=0
check() { # check SHELL LINE EXPECTED (space-separated, sorted)
    local got
    case $1 in
    zsh) timeout 30 zsh "$here/completion/zsh_capture.zsh" "$packaging" "$dir/matches" "$2" && got=$(tr '\n' ' ' <"$dir/matches") ;;
    fish) got=$(fish --no-config -c "source $packaging/fenwisk.fish; complete -C '$2'" | cut -f1 | sort | tr '\n' ' ') ;;
    esac
    if [ "$got" != "$3" ]; then
        echo "$1 completion of [$2]: expected [$3], got [$got]" >&2
        failures=$((failures + 1))
    fi
}
for shell in zsh fish; do
    if ! command -v "$shell" >/dev/null; then
        echo "shell_completion_test: $shell is not installed; its completion is not tried" >&2
        continue
    fi
    check "$shell" 'fenwisk --in' '--in-place --include '
    check "$shell" 'fenwisk --check -e title bo' 'book.xml books.xml '
    check "$shell" 'fenwisk -ne title no' 'notes.txt '
    check "$shell" 'fenwisk title bo' ''
done
exit $((failures > 0))
