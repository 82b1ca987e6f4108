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
# of its own (tests/e2e/lib.sh); without a namespace, a TUN device,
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
PORT=5602
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=MESSAGING_CFG PROTO_DIR AIR=AIR_FILE -- "$@"
e2e_need_coap
e2e_netns
E2E_LOGS+=(client.out)

# ---- (1) the radio, with the peer on its air
# shellcheck disable=SC2086
start_radio --codeplug "$CFG" --air "$AIR" ${FFSK_TEXT_SIM_ARGS:-}

# ---- (2) dial
dial ""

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
send_delivered text-msg/v0 TextMessage messaging.proto

# ---- (6) hang up; the radio ends on SIGTERM, cleanly
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
