#!/usr/bin/env bash
# The radio's volume observed over the application API, end to end:
# radio-sim on the dial-up configuration, ppp-peer dials it behind a TUN
# device, one coap-client-notls observes coap://192.0.2.1/audio/v0/volume
# while a second one PUTs the volume 50 and then 80 percent.
#
#   audio_volume.sh RADIO_SIM PPP_PEER DIALUP_CFG PROTO_DIR
#
# PROTO_DIR is the folder of the API's .proto files (api/proto). Namespace,
# TUN device and tools as coap_api.sh: without them the script prints
#   SKIP audio_volume: <reason>
# and exits 77; with RADIO_REQUIRE_NETNS=1 (CI) that is a failure.
#
# Steps: (1) radio-sim starts; (2) ppp-peer dials; (3) the observer starts
# (-s 12: it listens for 12 s, writing every payload it receives to
# obs.bin) and its registration is answered; (4) the second client PUTs an
# Id of 50 (protoc --encode=Id), answered 2.04, and after the quiet time of
# the notifications an Id of 80, answered 2.04; (5) once the observer has
# ended, obs.bin holds the payloads one after another, among them 08 32
# (50) and after it 08 50 (80): the bytes are compared, since protoc
# --decode of the concatenation shows only the last value; (6) the peer and
# radio-sim are ended by their pids, radio-sim exits 0 and its log holds no
# error report.
set -uo pipefail

NAME=audio_volume
if [ $# -ne 4 ]; then
    echo "usage: $0 RADIO_SIM PPP_PEER DIALUP_CFG PROTO_DIR" >&2
    exit 2
fi
RADIO_SIM=$(realpath "$1")
PPP_PEER=$(realpath "$2")
CFG=$(realpath "$3")
PROTO_DIR=$(realpath "$4")
PORT=5602
RADIO=192.0.2.1
COMPUTER=192.0.2.2
URI=coap://$RADIO

skip() { # reason
    if [ "${RADIO_REQUIRE_NETNS:-0}" = 1 ]; then
        echo "FAIL $NAME: $1 (RADIO_REQUIRE_NETNS=1)"
        exit 1
    fi
    echo "SKIP $NAME: $1"
    exit 77
}
cannot() { skip "cannot create a network namespace: $1"; }

command -v coap-client-notls >/dev/null || skip "coap-client-notls not found (Debian package libcoap3-bin)"
command -v protoc >/dev/null || skip "protoc not found"

# ---- into a network namespace of our own
if [ "${AUDIO_VOLUME_IN_NETNS:-0}" != 1 ]; then
    command -v unshare >/dev/null || cannot "unshare not found"
    ns=(--net)
    [ "$(id -u)" = 0 ] || ns+=(--map-root-user)
    if ! why=$(unshare "${ns[@]}" true 2>&1); then
        cannot "unshare ${ns[*]}: ${why:-failed}"
    fi
    export AUDIO_VOLUME_IN_NETNS=1
    exec unshare "${ns[@]}" bash "$0" "$RADIO_SIM" "$PPP_PEER" "$CFG" "$PROTO_DIR"
fi
command -v ip >/dev/null || cannot "ip (iproute2) not found"
why=$(ip link set lo up 2>&1) || cannot "ip link set lo up: $why"
[ -c /dev/net/tun ] || cannot "/dev/net/tun: no such device"
why=$( (exec 3<>/dev/net/tun) 2>&1) || cannot "/dev/net/tun: ${why##*: }"

# ---- helpers
TMP=$(mktemp -d "${TMPDIR:-/tmp}/$NAME.XXXXXX")
SIM_PID=
PEER_PID=
OBSERVER_PID=
cleanup() {
    [ -n "$OBSERVER_PID" ] && kill "$OBSERVER_PID" 2>/dev/null && wait "$OBSERVER_PID" 2>/dev/null
    [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT

fail() { # message
    echo "FAIL $NAME: $1"
    for f in "$TMP"/sim.log "$TMP"/peer.err "$TMP"/client.out "$TMP"/observer.out; do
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

# One request: coap-client-notls with -v 7 (the received message's type and
# code are printed as "v:1 t:ACK c:2.05 i:..."), its output in
# $TMP/client.out and any payload in $TMP/out.bin.
coap() { # client arguments...
    rm -f "$TMP/out.bin"
    coap-client-notls -B 10 -v 7 -o "$TMP/out.bin" "$@" >"$TMP/client.out" 2>&1
}
answered() { # code: the last request was answered with it, piggy-backed
    grep -qF "t:ACK c:$1 " "$TMP/client.out"
}

# ---- (1) the radio
"$RADIO_SIM" --data "$TMP/data" --codeplug "$CFG" --realtime --serial 1=tcp:$PORT >"$TMP/sim.log" 2>&1 &
SIM_PID=$!
wait_for 30 "$TMP/sim.log" "serial port 1: tcp 127.0.0.1:$PORT" "serial attachment"

# ---- (2) dial
"$PPP_PEER" --connect tcp:127.0.0.1:$PORT --dial --tun ppp0 >"$TMP/peer.out" 2>"$TMP/peer.err" &
PEER_PID=$!
wait_for 30 "$TMP/peer.out" "IPCP up local=$COMPUTER remote=$RADIO" "\"IPCP up\""
wait_for 10 "$TMP/peer.err" "ppp0 up" "ppp0"

# ---- (3) the observer
coap-client-notls -s 12 -B 20 -v 7 -o "$TMP/obs.bin" "$URI/audio/v0/volume" >"$TMP/observer.out" 2>&1 &
OBSERVER_PID=$!
wait_for 10 "$TMP/observer.out" "t:ACK c:2.05 " "answer to the observation"
echo "observing audio/v0/volume: 2.05"

# ---- (4) the second client sets 50, then 80 percent
for percent in 50 80; do
    printf 'id: %s\n' "$percent" |
        protoc --proto_path="$PROTO_DIR" --encode=Id "$PROTO_DIR/messaging.proto" >"$TMP/body.bin" ||
        fail "protoc --encode=Id"
    coap -m put -f "$TMP/body.bin" "$URI/audio/v0/volume"
    answered 2.04 || fail "PUT audio/v0/volume $percent not answered 2.04"
    echo "PUT audio/v0/volume $percent: 2.04"
    sleep 1  # past the quiet time of the notification it causes
done

# ---- (5) what the observer received
wait "$OBSERVER_PID"
OBSERVER_PID=
[ -s "$TMP/obs.bin" ] || fail "the observer received no payload"
hex=$(od -An -v -tx1 "$TMP/obs.bin" | tr -d ' \n')
echo "observed payloads: $hex"
case "$hex" in
    *0832*0850*) ;;
    *) fail "obs.bin without 08 32 followed by 08 50" ;;
esac
protoc --proto_path="$PROTO_DIR" --decode=Id "$PROTO_DIR/messaging.proto" <"$TMP/obs.bin" >"$TMP/last.txt" 2>&1 ||
    { cat "$TMP/last.txt"; fail "the payloads are no Ids"; }
grep -qx "id: 80" "$TMP/last.txt" || { cat "$TMP/last.txt"; fail "the last payload is not 80"; }

# ---- (6) hang up; the radio ends on SIGTERM, cleanly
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
