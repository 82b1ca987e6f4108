#!/usr/bin/env bash
# Power cuts at random wall-clock moments, for manual runs (not part of the
# tests): each round starts radio-sim --fast on a new data folder, kills it
# with SIGKILL after a random delay (in provisioning or in the first boot),
# then starts it normally on the same folder, which must boot with all four
# configuration databases.
#
#   tools/killtest.sh [-n ROUNDS] [-t MAX_MS] [-s SEED] [RADIO_SIM]
#
# ROUNDS defaults to 20, MAX_MS (longest delay before the kill) to 1000,
# RADIO_SIM to ./build/release/radio-sim. SEED seeds the delays. A failed
# round keeps its folder and logs and ends the script with exit code 1.
set -u

rounds=20
max_ms=1000
seed=$$
while getopts "n:t:s:" opt; do
    case $opt in
        n) rounds=$OPTARG ;;
        t) max_ms=$OPTARG ;;
        s) seed=$OPTARG ;;
        *) sed -n '2,14p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sim=${1:-./build/release/radio-sim}
[ -x "$sim" ] || { echo "killtest: no radio-sim at $sim" >&2; exit 2; }
RANDOM=$seed
top=$(mktemp -d /tmp/radio-killtest.XXXXXX)
echo "killtest: $rounds rounds, delays up to $max_ms ms, seed $seed, folders in $top"

for ((round = 1; round <= rounds; ++round)); do
    dir=$top/$round
    mkdir -p "$dir"
    ms=$(( (RANDOM * 32768 + RANDOM) % (max_ms + 1) ))
    # Its own session, so that the wait below sees the boot or provisioning
    # child too (radio-sim's children die with it).
    setsid "$sim" --data "$dir/data" --fast > "$dir/killed.log" 2>&1 &
    pid=$!
    sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    while kill -0 -- "-$pid" 2> /dev/null; do sleep 0.01; done
    where=provisioning
    grep -q "^boot 1:" "$dir/killed.log" && where="a boot"
    "$sim" --data "$dir/data" --fast --seconds 5 > "$dir/next.log" 2>&1
    code=$?
    cut=$(grep "cut short" "$dir/next.log" | sed 's/^power-on: NOR flash: //' | tr '\n' ';')
    if [ $code -ne 0 ] || ! grep -q "configuration databases loaded: 0 1 2 3" "$dir/next.log"; then
        echo "round $round: killed after $ms ms in $where; the next start FAILED (exit $code): see $dir"
        exit 1
    fi
    echo "round $round: killed after $ms ms in $where; ${cut:-nothing in flight;} next start loaded all databases"
    rm -rf "$dir"
done
rmdir "$top"
echo "killtest: all $rounds rounds passed"
