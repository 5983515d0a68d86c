#!/usr/bin/env bash
# Sets up what fenwisk needs, builds it and runs it: ./dev.sh example | test
set -euo pipefail
cd "$(dirname "$0")"

build_packages=(cmake g++ make pkg-config libxml2-dev libeditorconfig-dev zlib1g-dev liblzma-dev libmimalloc-dev libgtest-dev)
test_packages=(acl libxml2-utils gzip xz-utils bzip2 zstd valgrind mandoc groff-base man-db dpkg-dev debhelper file lintian python3 libbenchmark-dev patch git pre-commit zsh fish strace)
# What the package checks need: a build as Debian builds, the autopkgtests,
# rpmbuild.
package_packages=(build-essential dpkg-dev devscripts debhelper lintian autopkgtest fakeroot rpm)

# The Build-Depends of debian/control, by name (debhelper-compat is debhelper's).
debian_build_depends() {
    sed -n '/^Build-Depends:/,/^[A-Z]/p' debian/control | sed '1s/^Build-Depends://; /^[A-Z]/d' |
        tr ',' '\n' | sed 's/^ *//; s/[ (<].*//; s/^debhelper-compat$/debhelper/' | grep .
}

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
    if command -v apt-get >/dev/null; then
        mapfile -t build_depends < <(debian_build_depends)
        ensure_packages "${build_packages[@]}" "${test_packages[@]}" "${package_packages[@]}" "${build_depends[@]}"
    else
        ensure_packages "${build_packages[@]}" "${test_packages[@]}"
    fi
    # The suite needs the benchmark's and the fuzzers' programs.
    suite=(-DFENWISK_BENCH=ON -DFENWISK_FUZZ=ON)
    # The system allocator and a full teardown, so that valgrind sees every
    # allocation and every free.
    build build-dev/system "${suite[@]}" -DFENWISK_ALLOCATOR=system -DFENWISK_FREE_AT_EXIT=ON
    run_tests build-dev/system
    # The suite once more on the binary as it ships, with mimalloc.
    build build-dev/mimalloc "${suite[@]}" -DFENWISK_ALLOCATOR=mimalloc
    run_tests build-dev/mimalloc
    # Everything once more with AddressSanitizer and UndefinedBehaviorSanitizer.
    build build-dev/sanitize "${suite[@]}" -DFENWISK_SANITIZE=ON
    ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-dev/sanitize
    # The release and packaging checks, which are not the build's tests: one
    # version; the install and cpack's package of the binary as it ships; the
    # Debian package as a build daemon makes it, with its autopkgtests.
    version=$(sed -n 's/^project(fenwisk VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    tests/release_version_test.sh . "$version"
    tests/install_test.sh build-dev/mimalloc "$version"
    status=0
    tests/debian_package_test.sh . || status=$?
    if [ "$status" = 77 ]; then
        # A skip is a failure where apt could have installed what it lacked.
        if command -v apt-get >/dev/null; then
            echo "dev.sh: the Debian package check was skipped on a machine with apt: a failure" >&2
            exit 1
        fi
        echo "dev.sh: no apt on this machine: the Debian package check is not run" >&2
    elif [ "$status" != 0 ]; then
        exit "$status"
    fi
    # The RPM from the same tarball, its %check the suite.
    status=0
    tests/rpm_package_test.sh . || status=$?
    if [ "$status" = 77 ]; then
        command -v apt-get >/dev/null && { echo "dev.sh: the RPM check was skipped on a machine with apt: a failure" >&2; exit 1; }
        echo "dev.sh: no rpmbuild on this machine: the RPM check is not run" >&2
    elif [ "$status" != 0 ]; then
        exit "$status"
    fi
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
    build build-dev/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFENWISK_BENCH=ON -DFENWISK_ALLOCATOR=mimalloc
    build build-dev/release-system -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFENWISK_BENCH=ON -DFENWISK_ALLOCATOR=system
    echo "fenwisk benchmark, $(date -u '+%Y-%m-%d'), $(nproc) cores"
    SYSTEM_ALLOCATOR_BUILD=build-dev/release-system bench/run.sh build-dev/release "$@"
    # The streaming targets, judged (100 MB and 1 GB by default; REFERENCE=
    # a fenwisk binary to count instructions against, MEMORY_SIZES=4000).
    bench/stream_targets.sh build-dev/release "$@"
    # Many files in one process: --in-place and --check against xmlstarlet.
    bench/files.sh build-dev/release/src/cli/fenwisk
    ;;
chroot)
    # The release check, as root: the Debian package built from the release
    # tarball in a new, clean bookworm chroot (debootstrap --variant=buildd)
    # by a user builder, with its Build-Depends alone and its tests.
    [ "$(id -u)" = 0 ] || { echo "dev.sh chroot: debootstrap, mount and chroot need root" >&2; exit 1; }
    ensure_packages debootstrap git dpkg-dev
    root=$PWD/build-dev/chroot
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root" build-dev/chroot-source
    mkdir -p build-dev/chroot-source
    echo "dev.sh: debootstrap --variant=buildd bookworm (build-dev/chroot.log)" >&2
    debootstrap --variant=buildd bookworm "$root" >build-dev/chroot.log 2>&1 ||
        { tail -n 20 build-dev/chroot.log >&2; exit 1; }
    # The source package, from the release tarball and debian/.
    version=$(sed -n 's/^project(fenwisk VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    tarball=$(tests/release_tarball.sh . build-dev/chroot-source)
    (
        cd build-dev/chroot-source
        mv "$tarball" "fenwisk_$version.orig.tar.gz"
        tar -xzf "fenwisk_$version.orig.tar.gz"
        cp -a tree/debian "fenwisk-$version/"
        dpkg-source -q -b "fenwisk-$version"
    )
    mkdir "$root/build"
    cp build-dev/chroot-source/fenwisk_* "$root/build/"
    mount -t proc proc "$root/proc"
    trap 'umount "$root/proc"' EXIT
    jobs=$((jobs <= 6 ? jobs : 6))
    status=0
    chroot "$root" /bin/sh -euc "
        export LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive
        useradd --create-home builder
        chown -R builder: /build
        cd /build
        su builder -c 'dpkg-source -q -x fenwisk_*.dsc src'
        apt-get update -qq
        apt-get build-dep -y -qq --no-install-recommends ./src >/dev/null
        su builder -c 'cd src && DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc'
    " >build-dev/chroot-build.log 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        tail -n 40 build-dev/chroot-build.log >&2
        echo "dev.sh chroot: the build in the chroot failed (build-dev/chroot-build.log)" >&2
        exit 1
    fi
    grep -E '^100% tests passed' build-dev/chroot-build.log
    echo "dev.sh chroot: $(cd "$root/build" && ls fenwisk_*.deb) built in a clean bookworm chroot by builder, its tests passed"
    ;;
*)
    echo "usage: ./dev.sh example | test | chroot | fuzz [SECONDS] | bench [MEGABYTES...]" >&2
    exit 2
    ;;
esac
