#!/usr/bin/env bash
# Sets up what fenwisk needs, builds it and runs it: ./dev.sh example | test
set -euo pipefail
cd "$(dirname "$0")"

build_packages=(cmake g++ make pkg-config libxml2-dev libeditorconfig-dev zlib1g-dev liblzma-dev libmimalloc-dev libgtest-dev)
test_packages=(acl libxml2-utils gzip xz-utils bzip2 zstd valgrind mandoc groff-base man-db dpkg-dev debhelper file lintian python3 libbenchmark-dev patch git pre-commit zsh fish)

# Installs the Debian packages that are not installed yet, and only those.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    # Root runs apt-get itself; anyone else through sudo, when there is one.
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "dev.sh: ${missing[*]} missing: install them as root (apt-get install ${missing[*]}), or install sudo" >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    echo "dev.sh: installing ${missing[*]}" >&2
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

# build DIR [cmake options...]: every build of this script lives under
# build-dev/, so that a build directory of the user's own inherits nothing.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >/dev/null
}

run_tests() {
    local dir=$1
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
}

case "${1:-}" in
example)
    ensure_packages "${build_packages[@]}"
    build build-dev/example
    echo "\$ fenwisk -n title author description < examples/catalogue.xml" >&2
    build-dev/example/src/cli/fenwisk -n title author description <examples/catalogue.xml
    ;;
test)
    ensure_packages "${build_packages[@]}" "${test_packages[@]}"
    # The system allocator and a full teardown, so that valgrind sees every
    # allocation and every free.
    build build-dev/system -DFENWISK_ALLOCATOR=system -DFENWISK_FREE_AT_EXIT=ON
    run_tests build-dev/system
    # The suite once more on the binary as it ships, with mimalloc.
    build build-dev/mimalloc -DFENWISK_ALLOCATOR=mimalloc
    run_tests build-dev/mimalloc
    # Everything once more with AddressSanitizer and UndefinedBehaviorSanitizer.
    build build-dev/sanitize -DFENWISK_SANITIZE=ON
    ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-dev/sanitize
    # The Debian package as a build daemon makes it, its tests run unprivileged.
    tests/debian_package_test.sh .
    ;;
fuzz)
    # ./dev.sh fuzz [SECONDS]: both fuzz targets side by side, each that long.
    seconds=${2:-300}
    ensure_packages "${build_packages[@]}" clang libclang-rt-14-dev
    CXX=clang++ build build-dev/fuzz -DFENWISK_FUZZ=ON -DFENWISK_SANITIZE=ON -DBUILD_TESTING=OFF
    export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
    pids=()
    for target in text_operations_fuzzer run_fuzzer; do
        mkdir -p "build-dev/fuzz/corpus/$target" "build-dev/fuzz/findings/$target"
        "build-dev/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
            -artifact_prefix="build-dev/fuzz/findings/$target/" \
            "build-dev/fuzz/corpus/$target" "fuzz/corpus/$target" \
            >"build-dev/fuzz/$target.log" 2>&1 &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    for target in text_operations_fuzzer run_fuzzer; do
        echo "$target: $(grep -a -E '^Done [0-9]+ runs' "build-dev/fuzz/$target.log" || echo 'stopped early, see build-dev/fuzz/'"$target"'.log')"
    done
    exit "$status"
    ;;
bench)
    # ./dev.sh bench [MEGABYTES...]: the performance table (10, 100 and 500 MB by default),
    # then the streaming targets.
    shift
    ensure_packages "${build_packages[@]}" libbenchmark-dev libmimalloc-dev libxml2-utils xsltproc \
        python3-lxml valgrind xmlstarlet gzip xz-utils
    build build-dev/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFENWISK_ALLOCATOR=mimalloc
    build build-dev/release-system -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFENWISK_ALLOCATOR=system
    echo "fenwisk benchmark, $(date -u '+%Y-%m-%d'), $(nproc) cores"
    SYSTEM_ALLOCATOR_BUILD=build-dev/release-system bench/run.sh build-dev/release "$@"
    # The streaming targets, judged (100 MB and 1 GB by default; REFERENCE=
    # a fenwisk binary to count instructions against, MEMORY_SIZES=4000).
    bench/stream_targets.sh build-dev/release "$@"
    # Many files in one process: --in-place and --check against xmlstarlet.
    bench/files.sh build-dev/release/src/cli/fenwisk
    ;;
*)
    echo "usage: ./dev.sh example | test | fuzz [SECONDS] | bench [MEGABYTES...]" >&2
    exit 2
    ;;
esac
