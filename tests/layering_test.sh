#!/usr/bin/env bash
# The rooms of src/ form layers: a library may link only rooms below its
# own. Fails on every target_link_libraries line that links upwards or
# sideways, and on any source but the reporter's that writes "fenwisk: ".
set -euo pipefail
src=${1:?usage: layering_test.sh SRC_DIR}

# room rank: a room may link rooms of lower rank only
declare -A rank=([report]=0 [xml]=0 [memory]=1 [namespaces]=2 [trim]=2
    [input]=3 [selection]=3
    [preserve]=4 [notes]=4 [write]=5 [streaming]=6 [document]=7
    [jobs]=8 [walk]=9 [printers]=9 [replacing]=10 [files]=11 [cli]=12)

status=0
for list in "$src"/*/CMakeLists.txt; do
    room=$(basename "$(dirname "$list")")
    if [ -z "${rank[$room]+set}" ]; then
        echo "layering: $room has no place in the layers (add it to tests/layering_test.sh)"
        status=1
        continue
    fi
    # every fenwisk_* library this room's targets link
    for linked in $(tr '\n' ' ' <"$list" | grep -o 'target_link_libraries([^)]*)' |
        grep -o 'fenwisk_[a-z_]*' | sort -u); do
        other=${linked#fenwisk_}
        [ "$other" = warnings ] && continue
        [ "$other" = "$room" ] && continue
        if [ -z "${rank[$other]+set}" ]; then
            continue # a target of the room itself (the executable's own)
        fi
        if ((rank[$other] >= rank[$room])); then
            echo "layering: $room (layer ${rank[$room]}) links $other (layer ${rank[$other]})"
            status=1
        fi
    done
done

# Every "fenwisk:" line is made by the reporter; no other source writes one.
if grep -rn --include='*.cc' --include='*.h' '"fenwisk: ' "$src" | grep -v "^$src/report/"; then
    echo "layering: the lines above write fenwisk: themselves instead of calling report()"
    status=1
fi

# Every note on an argument that selected nothing is written by the notes
# room, from what the run saw; no other source words one.
if grep -rn --include='*.cc' --include='*.h' '"[^"]*selects nothing' "$src" | grep -v "^$src/notes/"; then
    echo "layering: the lines above word a note on an argument that selected nothing outside notes/"
    status=1
fi

# No circle between the modules of one room (a header and its source): a
# module uses another when its header or source includes the other's
# header, and none comes back to itself through others.
for room_dir in "$src"/*/; do
    declare -A uses=()
    for file in "$room_dir"*.h "$room_dir"*.cc; do
        [ -e "$file" ] || continue
        module=$(basename "${file%.*}")
        for included in $(grep -o '#include "[^"]*"' "$file" | cut -d'"' -f2); do
            [ -e "$room_dir$included" ] || continue
            other=${included%.h}
            [ "$other" = "$module" ] || uses[$module]+=" $other"
        done
    done
    for module in "${!uses[@]}"; do
        seen=" " queue=(${uses[$module]})
        while ((${#queue[@]})); do
            current=${queue[0]}
            queue=("${queue[@]:1}")
            if [ "$current" = "$module" ]; then
                echo "layering: $(basename "$room_dir")/$module comes back to itself through the modules it uses"
                status=1
                break
            fi
            case $seen in *" $current "*) continue ;; esac
            seen+="$current "
            queue+=(${uses[$current]:-})
        done
    done
    unset uses
done
exit $status
