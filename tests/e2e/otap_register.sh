#!/usr/bin/env bash
# The radio's over-the-air programming against the host tool otap-server,
# end to end: radio-sim on the OTAP configuration listens on a TCP
# attachment of UART port index 1, ppp-peer dials it behind a TUN device,
# and otap-server on the host's UDP port 4000 answers the radio's
# registration and queries its status over the PPP link.
#
#   otap_register.sh RADIO_SIM PPP_PEER OTAP_SERVER OTAP_CFG
#
# It runs itself in a network namespace of its own, as dialup_ping.sh does;
# without one it prints "SKIP otap_register: ..." and exits 77 (ctest's skip
# code), with RADIO_REQUIRE_NETNS=1 (CI) that is a failure (exit 1).
#
# Steps: (1) a short first power-on provisions a new data folder; (2) radio-sim in real time in the
# background; (3) otap-server with a scenario: registration answered, then a
# status query, exit when done; (4) ppp-peer dials and reports "IPCP up";
# (5) the server hears the REGISTER_COMMAND and the QUERY_STATUS_RESPONSE
# (T 0) within 40 s; (6) the peer hangs up, radio-sim gets SIGTERM and exits
# 0 with no error report. Every process started here is ended by its pid.
set -uo pipefail

NAME=otap_register
if [ $# -ne 4 ]; then
    echo "usage: $0 RADIO_SIM PPP_PEER OTAP_SERVER OTAP_CFG" >&2
    exit 2
fi
RADIO_SIM=$(realpath "$1")
PPP_PEER=$(realpath "$2")
OTAP_SERVER=$(realpath "$3")
CFG=$(realpath "$4")
PORT=5601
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
if [ "${OTAP_REGISTER_IN_NETNS:-0}" != 1 ]; then
    command -v unshare >/dev/null || cannot "unshare not found"
    ns=(--net)
    [ "$(id -u)" = 0 ] || ns+=(--map-root-user)
    if ! why=$(unshare "${ns[@]}" true 2>&1); then
        cannot "unshare ${ns[*]}: ${why:-failed}"
    fi
    export OTAP_REGISTER_IN_NETNS=1
    exec unshare "${ns[@]}" bash "$0" "$RADIO_SIM" "$PPP_PEER" "$OTAP_SERVER" "$CFG"
fi
command -v ip >/dev/null || cannot "ip (iproute2) not found"
why=$(ip link set lo up 2>&1) || cannot "ip link set lo up: $why"
[ -c /dev/net/tun ] || cannot "/dev/net/tun: no such device"
why=$( (exec 3<>/dev/net/tun) 2>&1) || cannot "/dev/net/tun: ${why##*: }"

# ---- helpers
TMP=$(mktemp -d "${TMPDIR:-/tmp}/$NAME.XXXXXX")
SIM_PID=
PEER_PID=
SERVER_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
    [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT

fail() { # message
    echo "FAIL $NAME: $1"
    for f in "$TMP"/sim.log "$TMP"/peer.err "$TMP"/server.out; do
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

# ---- (1) the first power-on provisions the data folder
"$RADIO_SIM" --data "$TMP/data" --codeplug "$CFG" --fast --seconds 5 >"$TMP/first.log" 2>&1 ||
    { cat "$TMP/first.log"; fail "the first power-on"; }

# ---- (2) the radio
"$RADIO_SIM" --data "$TMP/data" --realtime --serial 1=tcp:$PORT >"$TMP/sim.log" 2>&1 &
SIM_PID=$!
wait_for 30 "$TMP/sim.log" "serial port 1: tcp 127.0.0.1:$PORT" "serial attachment"

# ---- (3) the server
cat >"$TMP/scenario.otap" <<'SCENARIO'
register yes
wait-for REGISTER_COMMAND 100
wait 1
query-status
wait-for QUERY_STATUS_RESPONSE 10
SCENARIO
"$OTAP_SERVER" --scenario "$TMP/scenario.otap" --exit-when-done >"$TMP/server.out" 2>&1 &
SERVER_PID=$!

# ---- (4) the computer dials
"$PPP_PEER" --connect tcp:127.0.0.1:$PORT --dial --tun ppp0 >"$TMP/peer.out" 2>"$TMP/peer.err" &
PEER_PID=$!
wait_for 30 "$TMP/peer.out" "IPCP up local=$COMPUTER remote=$RADIO" "\"IPCP up\""

# ---- (5) registration and the status query
wait_for 100 "$TMP/server.out" "Rx:  OTAP_REGISTER_COMMAND" "REGISTER_COMMAND"
wait_for 15 "$TMP/server.out" "Rx:  OTAP_QUERY_STATUS_RESPONSE Ns=0 T=000000" "QUERY_STATUS_RESPONSE"
grep -E "] (Rx|Tx):" "$TMP/server.out"
wait "$SERVER_PID"
rc=$?
SERVER_PID=
[ $rc = 0 ] || fail "otap-server exited $rc"

# ---- (6) hang up, the radio ends on SIGTERM, cleanly
kill "$PEER_PID"
wait "$PEER_PID"
rc=$?
PEER_PID=
[ $rc = 0 ] || fail "ppp-peer exited $rc after SIGTERM"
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
