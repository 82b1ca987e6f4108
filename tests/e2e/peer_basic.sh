#!/usr/bin/env bash
# A network bearer registered and served end to end: radio-sim on the
# bearer configuration, ppp-peer dials it behind a TUN device, coap-peer
# serves another radio's services at the computer's address by script, and
# libcoap's coap-client-notls registers that radio as bearer "radio_2".
#
#   peer_basic.sh RADIO_SIM PPP_PEER COAP_PEER BEARERS_CFG PROTO_DIR SCRIPT
#
# SCRIPT is the peer's script (tests/e2e/peer_basic.json). The script runs
# itself in a network namespace of its own (tests/e2e/lib.sh); without one,
# or without coap-client-notls or protoc, it prints "SKIP peer_basic:
# <reason>" and exits 77 (with RADIO_REQUIRE_NETNS=1 a failure).
#
# Steps: (1) radio-sim starts with the dial-up line on UART port index 0;
# (2) ppp-peer dials and the link comes up; (3) coap-peer listens on
# 192.0.2.2:5683; (4) POST bearer/v0 with a Bearer whose services 1..10 are
# at the peer is answered 2.01 with the Location bearer/v0/radio_2 (retried
# while the trunked start is not through: 5.03); (5) the network voice
# service takes the announced bearer up: coap-peer hears the radio's
# observing GETs of the peer's network, radio and voice sessions
# resources; (6) a Bearer with service 3 missing is answered 4.00; (7) GET
# bearer/v0 decodes to a BearerList naming radio_2 with the network name
# the peer reported ("net-a", or "net-b" after its notification), and GET
# bearer/v0/radio_2 gives back the peer's URIs;
# (8) a PUT of bearer/v0/preference naming radio_2 (explicit) is answered
# 2.04 once the radio has joined it at the peer; (9) DELETE
# bearer/v0/radio_2 is answered 2.02; (10) all ended by their pids,
# radio-sim exits 0 with no error report in its log.
set -uo pipefail

NAME=peer_basic
PORT=5611
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER COAP_PEER CFG=BEARERS_CFG PROTO_DIR SCRIPT -- "$@"
e2e_need_coap
e2e_netns
E2E_LOGS+=(client.out coap-peer.out)

PEER=coap://$COMPUTER:5683
bearer() { # name, then the services' URIs in field order (empty: absent)
    local name=$1 fields=(radio network voice selection subscriptions location status text groups data) text i
    shift
    text="name: \"$name\" services {"
    for ((i = 0; i < $#; i++)); do
        local uri=${*:i+1:1}
        [ -n "$uri" ] && text+=" ${fields[i]}: \"$uri\""
    done
    text+=" }"
    echo "$text" | protoc --proto_path="$PROTO_DIR" --encode=Bearer "$PROTO_DIR/bearers.proto" >"$TMP/bearer.bin" ||
        fail "protoc --encode=Bearer"
}

# ---- (1) the radio, its dial-up line on UART port index 0
"$RADIO_SIM" --data "$TMP/data" --realtime --codeplug "$CFG" --serial 0=tcp:$PORT >"$TMP/sim.log" 2>&1 &
SIM_PID=$!
E2E_PIDS+=("$SIM_PID")
wait_for 30 "$TMP/sim.log" "serial port 0: tcp 127.0.0.1:$PORT" "serial attachment"

# ---- (2) dial
dial ""

# ---- (3) the peer radio at the computer's address
"$COAP_PEER" --listen "$COMPUTER:5683" --script "$SCRIPT" >"$TMP/coap-peer.out" 2>&1 &
COAP_PEER_PID=$!
E2E_PIDS+=("$COAP_PEER_PID")
wait_for 10 "$TMP/coap-peer.out" "ready" "coap-peer ready"

# ---- (4) register radio_2 (5.03 until the trunked start is through)
# (its message, status, group list and location services too: the voice
# service uses them once radio_2 is selected)
bearer radio_2 "$PEER/radio/v0" "$PEER/network/v0" "$PEER/voice/v0" "$PEER/bearer/v0/selection" "$PEER/subscriptions/v0" \
    "$PEER/location/v0" "$PEER/status/v0" "$PEER/messages/v0" "$PEER/groups/v0" "$PEER/data/v0"
for ((try = 0; try < 30; try++)); do
    coap -m post -f "$TMP/bearer.bin" "$URI/bearer/v0"
    answered 5.03 || break
    sleep 1
done
answered 2.01 || fail "POST bearer/v0 not answered 2.01"
grep -q "radio_2" "$TMP/client.out" || fail "no Location bearer/v0/radio_2"

# ---- (5) the peer's information and voice sessions observed
for path in network/v0 radio/v0 voice/v0/sessions voice/v0/talk; do
    wait_for 30 "$TMP/coap-peer.out" "GET $path -> 2.05 (observe)" "observing GET of $path at the peer"
done

# ---- (6) service 3 missing
bearer radio_3 "$PEER/radio/v0" "$PEER/network/v0" "" "$PEER/bearer/v0/selection" "$PEER/subscriptions/v0"
coap -m post -f "$TMP/bearer.bin" "$URI/bearer/v0"
answered 4.00 || fail "a bearer without service 3 not answered 4.00"

# ---- (7) the list with the peer's network name, and the bearer
coap "$URI/bearer/v0"
answered 2.05 || fail "GET bearer/v0 not answered 2.05"
protoc --proto_path="$PROTO_DIR" --decode=BearerList "$PROTO_DIR/bearers.proto" <"$TMP/out.bin" >"$TMP/list.txt" 2>&1 ||
    fail "the payload of bearer/v0 is no BearerList"
grep -q 'name: "radio_2"' "$TMP/list.txt" || { cat "$TMP/list.txt"; fail "radio_2 not listed"; }
grep -q 'name: "radio_3"' "$TMP/list.txt" && fail "radio_3 listed"
grep -qE 'name: "net-[ab]"' "$TMP/list.txt" || { cat "$TMP/list.txt"; fail "no network name of radio_2 listed"; }
coap "$URI/bearer/v0/radio_2"
answered 2.05 || fail "GET bearer/v0/radio_2 not answered 2.05"
protoc --proto_path="$PROTO_DIR" --decode=Bearer "$PROTO_DIR/bearers.proto" <"$TMP/out.bin" >"$TMP/bearer.txt" 2>&1 ||
    fail "the payload of bearer/v0/radio_2 is no Bearer"
grep -qF "voice: \"$PEER/voice/v0\"" "$TMP/bearer.txt" || { cat "$TMP/bearer.txt"; fail "no voice URI"; }

# ---- (8) the preference: radio_2 selected explicitly; the radio hands the
# trunked application over to the network voice service, joins the bearer
# at the peer and answers 2.04 once the bearer is current (5.03 while it is
# not yet complete: its membership, network and radio answers)
echo 'name: "radio_2" is_explicit: true' |
    protoc --proto_path="$PROTO_DIR" --encode=BearerPreference "$PROTO_DIR/bearers.proto" >"$TMP/pref.bin" ||
    fail "protoc --encode=BearerPreference"
# The answer is a separate response once the selection is through.
for ((try = 0; try < 20; try++)); do
    coap -m put -f "$TMP/pref.bin" "$URI/bearer/v0/preference"
    grep -qF " c:5.03 " "$TMP/client.out" || break
    sleep 1
done
grep -qF " c:2.04 " "$TMP/client.out" || { cat "$TMP/client.out"; fail "PUT bearer/v0/preference not answered 2.04"; }
grep -q "PUT bearer/v0/selection" "$TMP/coap-peer.out" || { cat "$TMP/coap-peer.out"; fail "no join at the peer"; }
coap "$URI/bearer/v0/preference"
answered 2.05 || fail "GET bearer/v0/preference not answered 2.05"
protoc --proto_path="$PROTO_DIR" --decode=BearerPreference "$PROTO_DIR/bearers.proto" <"$TMP/out.bin" >"$TMP/pref.txt" 2>&1 ||
    fail "the payload of bearer/v0/preference is no BearerPreference"
echo "PUT bearer/v0/preference: 2.04"; cat "$TMP/pref.txt"

# ---- (9) removed
coap -m delete "$URI/bearer/v0/radio_2"
answered 2.02 || fail "DELETE bearer/v0/radio_2 not answered 2.02"

# ---- (10) the end
kill "$COAP_PEER_PID"
wait "$COAP_PEER_PID"
e2e_forget "$COAP_PEER_PID"
hang_up ""
stop_radio
echo "PASS $NAME"
