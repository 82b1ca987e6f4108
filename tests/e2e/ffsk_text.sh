#!/usr/bin/env bash
# A text sent through the radio's application API reaches another radio on
# the air and its delivery comes back, end to end: radio-sim on the
# messaging configuration with an FFSK message peer on the air (the air
# file's "00000042"), ppp-peer dials it behind a TUN device, and libcoap's
# coap-client-notls sends the text over the PPP link.
#
#   ffsk_text.sh RADIO_SIM PPP_PEER MESSAGING_CFG PROTO_DIR AIR_FILE
#
# PROTO_DIR is the folder of the API's .proto files (api/proto), AIR_FILE
# tests/e2e/ffsk_peer.air. The script runs itself in a network namespace
# of its own as coap_api.sh does; without a namespace, a TUN device,
# coap-client-notls or protoc it prints "SKIP ffsk_text: <reason>" and
# exits 77 (a failure with RADIO_REQUIRE_NETNS=1).
#
# Steps: (1) radio-sim starts in the background with the air file;
# (2) ppp-peer dials and the link comes up; (3) POST
# text-msg/v0/messages/send with the TextSendRequest {"analog-unit:00000042",
# "Hi", "ASCII"} is answered 2.01 with the Location
# text-msg/v0/messages/send?id=1; (4) the peer hears the frame "Hi" to
# "00000042" and answers it; (5) GET text-msg/v0/messages/send?id=1 shows
# the TextMessage in state 2 (delivered); (6) the peer and radio-sim are
# ended by their pids, radio-sim exits 0 and its log holds no error report.
# FFSK_TEXT_SIM_ARGS adds radio-sim options (e.g. "--trace FILE" when
# looking into a failure).
set -uo pipefail

NAME=ffsk_text
if [ $# -ne 5 ]; then
    echo "usage: $0 RADIO_SIM PPP_PEER MESSAGING_CFG PROTO_DIR AIR_FILE" >&2
    exit 2
fi
RADIO_SIM=$(realpath "$1")
PPP_PEER=$(realpath "$2")
CFG=$(realpath "$3")
PROTO_DIR=$(realpath "$4")
AIR=$(realpath "$5")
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
if [ "${FFSK_TEXT_IN_NETNS:-0}" != 1 ]; then
    command -v unshare >/dev/null || cannot "unshare not found"
    ns=(--net)
    [ "$(id -u)" = 0 ] || ns+=(--map-root-user)
    if ! why=$(unshare "${ns[@]}" true 2>&1); then
        cannot "unshare ${ns[*]}: ${why:-failed}"
    fi
    export FFSK_TEXT_IN_NETNS=1
    exec unshare "${ns[@]}" bash "$0" "$RADIO_SIM" "$PPP_PEER" "$CFG" "$PROTO_DIR" "$AIR"
fi
command -v ip >/dev/null || cannot "ip (iproute2) not found"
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
    for f in "$TMP"/sim.log "$TMP"/peer.err "$TMP"/client.out; do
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

# One request: coap-client-notls with -v 7 (the received message's type,
# code and options are printed), its output in $TMP/client.out and any
# payload in $TMP/out.bin.
coap() { # client arguments...
    rm -f "$TMP/out.bin"
    coap-client-notls -B 10 -v 7 -o "$TMP/out.bin" "$@" >"$TMP/client.out" 2>&1
}
answered() { # code: the last request was answered with it, piggy-backed
    grep -qF "t:ACK c:$1 " "$TMP/client.out"
}
# The state of the send: GET ...send?id=1 decoded as a TextMessage.
send_state() {
    coap "$URI/text-msg/v0/messages/send?id=1"
    answered 2.05 || return 1
    [ -s "$TMP/out.bin" ] || return 1
    protoc --proto_path="$PROTO_DIR" --decode=TextMessage "$PROTO_DIR/messaging.proto" <"$TMP/out.bin" \
        >"$TMP/message.txt" 2>&1 || return 1
    sed -n 's/^ *state: *\([0-9]*\)$/\1/p' "$TMP/message.txt"
}

# ---- (1) the radio, with the peer on its air
"$RADIO_SIM" --data "$TMP/data" --codeplug "$CFG" --realtime --serial 1=tcp:$PORT --air "$AIR" ${FFSK_TEXT_SIM_ARGS:-} \
    >"$TMP/sim.log" 2>&1 &
SIM_PID=$!
wait_for 30 "$TMP/sim.log" "serial port 1: tcp 127.0.0.1:$PORT" "serial attachment"

# ---- (2) dial
"$PPP_PEER" --connect tcp:127.0.0.1:$PORT --dial --tun ppp0 >"$TMP/peer.out" 2>"$TMP/peer.err" &
PEER_PID=$!
wait_for 30 "$TMP/peer.out" "IPCP up local=$COMPUTER remote=$RADIO" "\"IPCP up\""
wait_for 10 "$TMP/peer.err" "ppp0 up" "ppp0"

# ---- (3) POST the text
printf 'destination: "analog-unit:00000042" text: "Hi" encoding: "ASCII"\n' |
    protoc --proto_path="$PROTO_DIR" --encode=TextSendRequest "$PROTO_DIR/messaging.proto" >"$TMP/body.bin" ||
    fail "protoc --encode=TextSendRequest"
coap -m post -f "$TMP/body.bin" "$URI/text-msg/v0/messages/send"
answered 2.01 || fail "POST text-msg/v0/messages/send not answered 2.01"
grep -qF "text-msg/v0/messages/send?id=1" "$TMP/client.out" ||
    grep -qE "Location-Path.*send.*Location-Query.*id=1" "$TMP/client.out" ||
    fail "POST text-msg/v0/messages/send without the Location text-msg/v0/messages/send?id=1"
echo "POST text-msg/v0/messages/send: 2.01, Location text-msg/v0/messages/send?id=1"

# ---- (4) the peer hears it and answers
wait_for 20 "$TMP/sim.log" 'heard a message to 00000042 kind 0x44' "frame at the peer"
grep -F 'heard a message to 00000042 kind 0x44' "$TMP/sim.log" | grep -qF '"Hi"' ||
    fail "the peer heard a frame without the text \"Hi\""
wait_for 10 "$TMP/sim.log" "sends answer 0000" "answer from the peer"
echo "peer: heard \"Hi\" to 00000042, answered"

# ---- (5) the send shows delivered
state=
for ((i = 0; i < 100; i++)); do
    state=$(send_state) && [ "$state" = 2 ] && break
    sleep 0.1
done
[ "$state" = 2 ] || { cat "$TMP/message.txt" 2>/dev/null; fail "GET text-msg/v0/messages/send?id=1: state '$state', not 2"; }
echo "GET text-msg/v0/messages/send?id=1: state 2 (delivered)"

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
