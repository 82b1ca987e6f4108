#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine (as root):
#   tools/setup.sh run [radio-sim options]   install, build, run radio-sim
#   tools/setup.sh test                      install, build, run every test: all of them in the
#                                            sanitizer build but the few labelled heavy, with each
#                                            fuzz target over its seed corpus; the whole-radio
#                                            scenarios (the heavy ones among them) in the release
#                                            build, with a smoke run of each benchmark
#   tools/setup.sh fuzz [TARGET] [SECONDS]   install, build the fuzz targets, fuzz each
#                                            (or TARGET) for SECONDS (default 60)
#   tools/setup.sh deps                      install the packages and fetch lwIP's source
#   tools/setup.sh lwip                      fetch lwIP's source only (from the archive that
#                                            the machine's apt sources name)
#   tools/setup.sh sweep                     install, build (optimised), run the power-cut
#                                            sweeps at every cut point
# Install steps are skipped quickly when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build ccache mold pkg-config
          libgtest-dev libgmock-dev googletest libbenchmark-dev
          zlib1g-dev libnanopb-dev nanopb clang libclang-rt-14-dev dpkg-dev patch
          iproute2 iputils-ping libcoap3-bin
          netcat-openbsd picocom)  # the README's examples talk to radio-sim's ports with nc and picocom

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

# Debian's source package of lwIP, fetched once into the dependency cache
# with apt-get source through a private source list (the machine's own apt
# configuration is left as it is). CMake reads it from there. The archive is
# the one the machine's apt is configured with (its sources.list, *.list
# and *.sources, where apt-config says they are); with none the fetch stops
# and says what to configure: no archive is built into this script.
LWIP_VERSION=2.1.3+dfsg1-2
DEPS_DIR="${RADIO_DEPS_DIR:-$HOME/.cache/radio-deps}"
fetch_lwip() {
    local tree="$DEPS_DIR/lwip-${LWIP_VERSION%-*}"
    [ -f "$tree/src/Filelists.cmake" ] && return 0
    local uri apt="$DEPS_DIR/apt" SL="" SP=""
    eval "$(apt-config shell SL Dir::Etc::sourcelist/f SP Dir::Etc::sourceparts/d)"
    uri=$(cat "$SL" "$SP"*.list "$SP"*.sources 2>/dev/null | grep -E '^(URIs:|deb )' |
          grep -v -e security -e cdrom: | head -n 1 |
          sed -E 's/^URIs: *//; s/^deb +(\[[^]]*\] +)?//; s/ .*//' || true)
    if [ -z "$uri" ]; then
        {
            echo "tools/setup.sh: lwIP's source comes from the Debian archive apt is configured with, and apt names none:"
            echo "  no 'deb URI bookworm main' line in ${SL:-sources.list} or ${SP:-sources.list.d/}*.list,"
            echo "  and no 'URIs: URI' entry in ${SP:-sources.list.d/}*.sources."
            echo "  Add your Debian 12 archive (the one apt-get install uses) there and run this again,"
            echo "  or put the source tree of lwIP $LWIP_VERSION in $tree."
        } >&2
        exit 1
    fi
    echo "fetching lwIP $LWIP_VERSION source from $uri"
    mkdir -p "$apt/lists/partial"
    echo "deb-src $uri bookworm main" >"$apt/sources.list"
    local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                -o Dir::State::Lists="$apt/lists" -o APT::Sandbox::User=root)
    apt-get "${opts[@]}" update -qq
    (cd "$DEPS_DIR" && apt-get "${opts[@]}" source -qq "lwip=$LWIP_VERSION" >/dev/null)
    [ -f "$tree/src/Filelists.cmake" ] || { echo "lwIP source missing after fetch: $tree" >&2; exit 1; }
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

# The libFuzzer targets (fuzz/), built with clang and the sanitizers; each
# has its seed corpus in fuzz/corpus/<target>.
mapfile -t FUZZ_TARGETS < <(ls fuzz/corpus)
build_fuzz() {
    build build/fuzz fuzz_all -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_BUILD_TYPE=Debug -DRADIO_FUZZ=ON -DRADIO_BENCH=OFF
}
# Every target over its seed corpus once: a regression run, the targets side
# by side. Standard output (the firmware's boot-log lines) is closed.
# The targets of the sanitizer build are replayers (RADIO_FUZZ_REPLAY): each
# input once, as libFuzzer's -runs=0 would, with no second firmware build.
fuzz_corpora() { # build dir
    mkdir -p "$1/fuzz-logs"
    # shellcheck disable=SC2016
    printf '%s\n' "${FUZZ_TARGETS[@]}" | xargs -P "$(jobs)" -I{} sh -c \
        '"$2"/fuzz/fuzz_"$1" fuzz/corpus/"$1" >/dev/null 2>"$2"/fuzz-logs/"$1".log &&
             echo "fuzz regression: $1" ||
             { echo "fuzz regression: $1 FAILED"; tail -n 40 "$2"/fuzz-logs/"$1".log; exit 1; }' sh {} "$1"
}
# A parallel ctest starts the entries it knows to take longest first, from
# the run times it keeps in the build folder. A fresh folder has none: it
# starts from the table in .ci/ (times of an earlier run), so that a long
# scenario does not begin last while the other processors have nothing left.
run_tests() { # build dir, ctest options...
    local dir=$1 costs=$1/Testing/Temporary/CTestCostData.txt seed
    shift
    seed=.ci/ctest-costs-$(basename "$dir").txt
    if [ ! -f "$costs" ] && [ -f "$seed" ]; then
        mkdir -p "$(dirname "$costs")"
        cp "$seed" "$costs"
    fi
    # One entry more than processors: the end-to-end scenarios spend most
    # of their run waiting for radio-sim in real time (a quarter of a
    # processor), and the others fill what they leave.
    (cd "$dir" && ctest --output-on-failure -j "$(($(jobs) + 1))" --timeout 300 "$@")
}

cmd=${1:-}
shift || true
case "$cmd" in
run)
    install_deps
    fetch_lwip
    # Every host tool the README sends a user to: radio-sim, the codeplug
    # tool, the MAP27 far end, the dial-up computer, the layer-2 link's
    # equipment, the programming tool, the scripted CoAP peer and the OTAP
    # server and package tools.
    build build/release "radio-sim codeplug map27-peer ppp-peer dmr-link-peer progtool coap-peer otap-server otap-image otap-diff otap-pack" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_SANITIZE=OFF
    exec ./build/release/radio-sim "$@"
    ;;
test)
    install_deps
    fetch_lwip
    # Every test, and the fuzz targets as corpus replayers, in the sanitizer
    # build. It is compiled with clang: the test sources (most of this
    # build) compile in about 60% of GCC's time at -O0 with the sanitizers,
    # and clang's UndefinedBehaviorSanitizer also checks calls through
    # function pointers of another type. The optimised build below keeps
    # GCC (the run command's compiler, with its warnings). A full build
    # compiles the test sources of a folder in batches of 32: each batch
    # instantiates GoogleTest's templates once, about a third less in all
    # than batches of 8 (the default, kept for quick rebuilds of one test).
    build build/asan all -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_BUILD_TYPE=Debug -DRADIO_SANITIZE=ON -DRADIO_BENCH=OFF \
          -DRADIO_FUZZ_REPLAY=ON -DRADIO_TEST_REGEX= -DRADIO_UNITY_TESTS=32
    # The optimised build of the run command (its warnings and memory layout
    # differ): radio-sim, the host tools, the benchmarks with a smoke run of
    # each (ctest -L benchmark) and the whole-radio scenarios (tests/sim).
    # The unit tests' second build took most of the test command's time on a
    # small machine and found nothing the sanitizer build did not.
    build build/release all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_SANITIZE=OFF -DRADIO_BENCH=ON \
          -DRADIO_TEST_REGEX=/tests/sim/ -DRADIO_UNITY_TESTS=32
    # The power-cut sweeps try a sample of their cut points chosen by this
    # seed, taken from the commit so that the sample moves from landing to
    # landing; setting RADIO_SWEEP_SEED repeats a sample.
    if [ -z "${RADIO_SWEEP_SEED:-}" ]; then
        if head=$(git rev-parse HEAD 2>/dev/null); then
            RADIO_SWEEP_SEED=$((16#${head:0:12}))
        else
            RADIO_SWEEP_SEED=1592598566
        fi
    fi
    export RADIO_SWEEP_SEED
    echo "power-cut sweep seed: RADIO_SWEEP_SEED=$RADIO_SWEEP_SEED"
    # The scenarios labelled heavy (minutes each under the sanitizers) run
    # in the release build only, with every other scenario of tests/sim.
    run_tests build/asan -LE '^heavy$'
    run_tests build/release
    fuzz_corpora build/asan
    ;;
fuzz)
    install_deps
    fetch_lwip
    build_fuzz
    only=${1:-all}
    seconds=${2:-60}
    if [ "$only" != all ] && [ ! -d fuzz/corpus/"$only" ]; then
        echo "fuzz targets: all ${FUZZ_TARGETS[*]}" >&2
        exit 2
    fi
    for t in "${FUZZ_TARGETS[@]}"; do
        [ "$only" = all ] || [ "$only" = "$t" ] || continue
        # New inputs go to build/fuzz/corpus/T (the seeds in fuzz/corpus/T are
        # only read); a finding is written to build/fuzz/findings/.
        mkdir -p build/fuzz/corpus/"$t" build/fuzz/findings
        echo "fuzzing $t for $seconds s"
        ./build/fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -close_fd_mask=1 -print_final_stats=1 \
            -artifact_prefix=build/fuzz/findings/"$t"- build/fuzz/corpus/"$t" fuzz/corpus/"$t"
    done
    ;;
sweep)
    # Every cut point of every power-cut sweep, optimised (they take long);
    # the sweeps run side by side, one process each.
    install_deps
    fetch_lwip
    build build/release "test_storage test_system" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_SANITIZE=OFF \
          -DRADIO_TEST_REGEX=
    export RADIO_SWEEP_FULL=1
    logs=build/release/sweep-logs
    rm -rf "$logs"
    mkdir -p "$logs"
    for t in test_storage test_system; do
        ./build/release/$t --gtest_list_tests --gtest_filter='*PowerCut*:*Sweep*' |
            awk -v bin="$t" '/^[^ ]/ {suite=$1} /^  / {print bin, suite $1}'
    done >"$logs/list"
    echo "power-cut sweeps: $(wc -l <"$logs/list") tests, every cut point, ${RADIO_SWEEP_JOBS:-$(jobs)} at a time"
    started=$(date +%s)
    status=0
    # shellcheck disable=SC2016
    xargs -P "${RADIO_SWEEP_JOBS:-$(jobs)}" -L 1 sh -c \
        's=$(date +%s); ./build/release/$0 --gtest_filter="$1" >"'"$logs"'/$(echo "$1" | tr / _).log" 2>&1; r=$?;
         echo "$1: exit $r, $(($(date +%s) - s)) s"; exit $((r != 0))' <"$logs/list" || status=1
    cat "$logs"/*.log | grep -E 'cut points|second cuts|^\[  FAILED  \]' || true
    echo "power-cut sweeps: $(($(date +%s) - started)) s in all (logs: $logs)"
    exit $status
    ;;
deps)
    install_deps
    fetch_lwip
    ;;
lwip)
    fetch_lwip
    ;;
*)
    echo "usage: tools/setup.sh run [radio-sim options] | test | deps | lwip | fuzz [TARGET] [SECONDS] | sweep" >&2
    exit 2
    ;;
esac
