#!/usr/bin/env bash
# The radio's volume observed over the application API, end to end:
# radio-sim on the dial-up configuration, ppp-peer dials it behind a TUN
# device, one coap-client-notls observes coap://192.0.2.1/audio/v0/volume
# while a second one PUTs the volume 50 and then 80 percent.
#
#   audio_volume.sh RADIO_SIM PPP_PEER DIALUP_CFG PROTO_DIR
#
# PROTO_DIR is the folder of the API's .proto files (api/proto). Namespace,
# TUN device and tools as coap_api.sh (tests/e2e/lib.sh): without them the script prints
#   SKIP audio_volume: <reason>
# and exits 77; with RADIO_REQUIRE_NETNS=1 (CI) that is a failure.
#
# Steps: (1) radio-sim starts; (2) ppp-peer dials; (3) the observer starts
# (-s 12: it listens for 12 s, writing every payload it receives to
# obs.bin) and its registration is answered; (4) the second client PUTs an
# Id of 50 (protoc --encode=Id), answered 2.04, and once the observer has
# its notification an Id of 80, answered 2.04, and its notification; (5) once the observer has
# ended, obs.bin holds the payloads one after another, among them 08 32
# (50) and after it 08 50 (80): the bytes are compared, since protoc
# --decode of the concatenation shows only the last value; (6) the peer and
# radio-sim are ended by their pids, radio-sim exits 0 and its log holds no
# error report.
set -uo pipefail

NAME=audio_volume
PORT=5602
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=DIALUP_CFG PROTO_DIR -- "$@"
e2e_need_coap
e2e_netns
E2E_LOGS+=(client.out observer.out)

# ---- (1) the radio
start_radio --codeplug "$CFG"

# ---- (2) dial
dial ""

# ---- (3) the observer
coap-client-notls -s 12 -B 20 -v 7 -o "$TMP/obs.bin" "$URI/audio/v0/volume" >"$TMP/observer.out" 2>&1 &
OBSERVER_PID=$!
E2E_PIDS+=("$OBSERVER_PID")
wait_for 10 "$TMP/observer.out" "t:ACK c:2.05 " "answer to the observation"
echo "observing audio/v0/volume: 2.05"

# ---- (4) the second client sets 50, then 80 percent; the next PUT once
# the observer has heard of the last (a notification within the quiet time
# of the one before waits for its end, and a later change replaces it)
notifications() { grep -c "c:2.05 " "$TMP/observer.out"; }
for percent in 50 80; do
    heard=$(notifications)
    printf 'id: %s\n' "$percent" |
        protoc --proto_path="$PROTO_DIR" --encode=Id "$PROTO_DIR/messaging.proto" >"$TMP/body.bin" ||
        fail "protoc --encode=Id"
    coap -m put -f "$TMP/body.bin" "$URI/audio/v0/volume"
    answered 2.04 || fail "PUT audio/v0/volume $percent not answered 2.04"
    echo "PUT audio/v0/volume $percent: 2.04"
    for _ in $(seq 1 100); do
        [ "$(notifications)" -gt "$heard" ] && break
        sleep 0.1
    done
    [ "$(notifications)" -gt "$heard" ] || fail "no notification of $percent percent within 10 s"
done

# ---- (5) what the observer received
wait "$OBSERVER_PID"
e2e_forget "$OBSERVER_PID"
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
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
