#!/usr/bin/env bash
# A status sent through the radio's application API on a conventional DMR
# channel reaches another radio on the air and its acknowledgement comes
# back, end to end: radio-sim on the DMR status configuration (the
# messaging configuration started on DMR channel 4) with a DMR station of
# id 2001 on the air, ppp-peer dials it behind a TUN device, and libcoap's
# coap-client-notls sends the status over the PPP link.
#
#   status_send.sh RADIO_SIM PPP_PEER STATUS_CFG PROTO_DIR AIR_FILE
#
# PROTO_DIR is the folder of the API's .proto files (api/proto), AIR_FILE
# tests/e2e/status_peer.air. The script runs itself in a network namespace
# of its own (tests/e2e/lib.sh); without a namespace, a TUN device,
# coap-client-notls or protoc it prints "SKIP status_send: <reason>" and
# exits 77 (a failure with RADIO_REQUIRE_NETNS=1).
#
# Steps: (1) radio-sim starts in the background with the air file;
# (2) ppp-peer dials and the link comes up; (3) POST
# status-msg/v0/messages/send with the StatusSendRequest {"dmr-unit:2001",
# 5} is answered 2.01; (4) the station hears the status short data 5 from
# 1001; (5) GET status-msg/v0/messages/send?id=1 shows the StatusMessage in
# state 2 (delivered); (6) the peer and radio-sim are ended by their pids,
# radio-sim exits 0 and its log holds no error report.
# STATUS_SEND_SIM_ARGS adds radio-sim options (e.g. "--trace FILE" when
# looking into a failure).
set -uo pipefail

NAME=status_send
PORT=5604
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=STATUS_CFG PROTO_DIR AIR=AIR_FILE -- "$@"
e2e_need_coap
e2e_netns
E2E_LOGS+=(client.out)

# ---- (1) the radio, with the station on its air
# shellcheck disable=SC2086
start_radio --codeplug "$CFG" --air "$AIR" ${STATUS_SEND_SIM_ARGS:-}

# ---- (2) dial
dial ""

# ---- (3) POST the status
printf 'destination: "dmr-unit:2001" status: 5\n' |
    protoc --proto_path="$PROTO_DIR" --encode=StatusSendRequest "$PROTO_DIR/status.proto" >"$TMP/body.bin" ||
    fail "protoc --encode=StatusSendRequest"
coap -m post -f "$TMP/body.bin" "$URI/status-msg/v0/messages/send"
answered 2.01 || fail "POST status-msg/v0/messages/send not answered 2.01"
echo "POST status-msg/v0/messages/send: 2.01"

# ---- (4) the station hears it
wait_for 20 "$TMP/sim.log" "status short data 5 from 1001 to 2001" "status at the station"
echo "station: heard status 5 from 1001"

# ---- (5) the send shows delivered
send_delivered status-msg/v0 StatusMessage status.proto

# ---- (6) hang up; the radio ends on SIGTERM, cleanly
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
