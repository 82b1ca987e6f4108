#!/usr/bin/env bash
# The computer on the radio's serial port, end to end: radio-sim on the
# dial-up configuration listens on a TCP attachment of UART port index 1,
# ppp-peer dials it (modem dialogue, LCP, IPCP) behind a TUN device, and the
# host's own ping reaches the radio's address over the PPP link.
#
#   dialup_ping.sh RADIO_SIM PPP_PEER DIALUP_CFG
#
# It runs itself in a network namespace of its own (unshare --net, or with
# --map-root-user when not root), so the TUN device, the addresses and the
# TCP port never touch the host's network. When no namespace or no TUN
# device can be had it prints
#   SKIP dialup_ping: cannot create a network namespace: <reason>
# and exits 77 (ctest's skip code); with RADIO_REQUIRE_NETNS=1 (CI) that is
# a failure (exit 1).
#
# Steps: (1) radio-sim starts in the background on a temporary data folder;
# (2) ppp-peer dials and reports "IPCP up local=192.0.2.2 remote=192.0.2.1";
# (3) ping -c 3 -W 2 192.0.2.1 answers; (4) the peer is ended by its pid
# (it hangs up), the radio answers "AT" with "OK" again and a second dial
# comes up and answers ping; (5) radio-sim gets SIGTERM by its pid, exits 0,
# and its log holds no error report. Every process started here is ended
# by its pid.
set -uo pipefail

NAME=dialup_ping
if [ $# -ne 3 ]; then
    echo "usage: $0 RADIO_SIM PPP_PEER DIALUP_CFG" >&2
    exit 2
fi
RADIO_SIM=$(realpath "$1")
PPP_PEER=$(realpath "$2")
CFG=$(realpath "$3")
PORT=5600
RADIO=192.0.2.1
COMPUTER=192.0.2.2

cannot() { # reason
    if [ "${RADIO_REQUIRE_NETNS:-0}" = 1 ]; then
        echo "FAIL $NAME: cannot create a network namespace: $1 (RADIO_REQUIRE_NETNS=1)"
        exit 1
    fi
    echo "SKIP $NAME: cannot create a network namespace: $1"
    exit 77
}

# ---- into a network namespace of our own
if [ "${DIALUP_PING_IN_NETNS:-0}" != 1 ]; then
    command -v unshare >/dev/null || cannot "unshare not found"
    ns=(--net)
    [ "$(id -u)" = 0 ] || ns+=(--map-root-user)
    if ! why=$(unshare "${ns[@]}" true 2>&1); then
        cannot "unshare ${ns[*]}: ${why:-failed}"
    fi
    export DIALUP_PING_IN_NETNS=1
    exec unshare "${ns[@]}" bash "$0" "$RADIO_SIM" "$PPP_PEER" "$CFG"
fi
command -v ip >/dev/null || cannot "ip (iproute2) not found"
command -v ping >/dev/null || cannot "ping (iputils-ping) not found"
why=$(ip link set lo up 2>&1) || cannot "ip link set lo up: $why"
[ -c /dev/net/tun ] || cannot "/dev/net/tun: no such device"
why=$( (exec 3<>/dev/net/tun) 2>&1) || cannot "/dev/net/tun: ${why##*: }"

# ---- helpers
TMP=$(mktemp -d "${TMPDIR:-/tmp}/$NAME.XXXXXX")
SIM_PID=
PEER_PID=
cleanup() {
    [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT

fail() { # message
    echo "FAIL $NAME: $1"
    for f in "$TMP"/sim.log "$TMP"/peer*.err; do
        [ -f "$f" ] || continue
        echo "---- last lines of $(basename "$f")"
        tail -n 30 "$f"
    done
    exit 1
}

wait_for() { # seconds, file, fixed text, what
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        grep -qF -- "$3" "$2" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no $4 within $1 s"
}

# One dial: ppp-peer in the background until "IPCP up ...", then the ping.
dial() { # run number
    "$PPP_PEER" --connect tcp:127.0.0.1:$PORT --dial --tun ppp0 >"$TMP/peer$1.out" 2>"$TMP/peer$1.err" &
    PEER_PID=$!
    wait_for 30 "$TMP/peer$1.out" "IPCP up local=$COMPUTER remote=$RADIO" "\"IPCP up\" in dial $1"
    wait_for 10 "$TMP/peer$1.err" "ppp0 up" "ppp0 in dial $1"
    ping -c 3 -W 2 "$RADIO" >"$TMP/ping$1.log" 2>&1 || { cat "$TMP/ping$1.log"; fail "ping $RADIO in dial $1"; }
    echo "dial $1: $(grep -E 'packets transmitted' "$TMP/ping$1.log")"
}

# The peer hangs up (SIGTERM: LCP Terminate-Request) and must exit 0.
hang_up() { # run number
    kill "$PEER_PID"
    wait "$PEER_PID"
    local rc=$?
    PEER_PID=
    [ $rc = 0 ] || fail "ppp-peer of dial $1 exited $rc after SIGTERM"
    grep -h "frames from the radio" "$TMP/peer$1.err" | sed "s/^/dial $1: /"
}

# The radio is listening again when "AT" is answered "OK" (one TCP client at
# a time: each try connects, sends the line and hangs up).
at_answered() {
    local i line
    for ((i = 0; i < 20; i++)); do
        if exec 4<>/dev/tcp/127.0.0.1/$PORT 2>/dev/null; then
            printf 'AT\r' >&4
            line=
            IFS= read -r -t 1 -d $'\r' line <&4
            exec 4>&-
            [ "$line" = OK ] && return 0
        fi
        sleep 0.5
    done
    fail "the radio did not answer \"AT\" after the hang-up"
}

# ---- (1) the radio
"$RADIO_SIM" --data "$TMP/data" --codeplug "$CFG" --realtime --serial 1=tcp:$PORT >"$TMP/sim.log" 2>&1 &
SIM_PID=$!
wait_for 30 "$TMP/sim.log" "serial port 1: tcp 127.0.0.1:$PORT" "serial attachment"

# ---- (2), (3) dial and ping
dial 1
# ---- (4) hang up, "AT" answered, dial again
hang_up 1
at_answered
echo "after the hang-up: \"AT\" answered \"OK\""
dial 2
hang_up 2

# ---- (5) the radio ends on SIGTERM, cleanly
kill "$SIM_PID"
wait "$SIM_PID"
rc=$?
SIM_PID=
[ $rc = 0 ] || fail "radio-sim exited $rc after SIGTERM"
if grep -q "error report" "$TMP/sim.log"; then
    grep "error report" "$TMP/sim.log"
    fail "error report in radio-sim's log"
fi
echo "PASS $NAME"
exit 0
