#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine (as root):
#   tools/setup.sh run [radio-sim options]   install, build, run radio-sim
#   tools/setup.sh test                      install, build (sanitizers and release), run all tests
#                                            in both builds, with a smoke run of each benchmark
# Install steps are skipped quickly when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build ccache pkg-config
          libgtest-dev libgmock-dev googletest libbenchmark-dev
          zlib1g-dev libnanopb-dev nanopb)

install_deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

jobs() { nproc 2>/dev/null || echo 2; }

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/radio-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths under the checkout are hashed relative to it, and the build folder is
# left out of the hash, so a fresh clone in another folder hits the cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

build() { # dir, targets ("all" for everything; several separated by blanks), extra cmake args...
    local dir=$1 targets=$2; shift 2
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$(jobs)" --target $targets
}

run_tests() { # build dir
    (cd "$1" && ctest --output-on-failure -j "$(jobs)" --timeout 300)
}

cmd=${1:-}
shift || true
case "$cmd" in
run)
    install_deps
    build build/release "radio-sim codeplug" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_SANITIZE=OFF
    exec ./build/release/radio-sim "$@"
    ;;
test)
    install_deps
    build build/asan all -DCMAKE_BUILD_TYPE=Debug -DRADIO_SANITIZE=ON -DRADIO_BENCH=ON
    # The optimised build of the run command (its warnings differ), whose
    # memory layout differs too: the tests run in both builds. Each includes a
    # smoke run of every benchmark program (ctest -L benchmark).
    build build/release all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_SANITIZE=OFF -DRADIO_BENCH=ON
    run_tests build/asan
    run_tests build/release
    ;;
*)
    echo "usage: tools/setup.sh run [radio-sim options] | test" >&2
    exit 2
    ;;
esac
