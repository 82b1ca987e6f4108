#!/usr/bin/env bash
# The radio's application API from a real CoAP client, end to end: radio-sim
# on the dial-up configuration, ppp-peer dials it behind a TUN device, and
# libcoap's coap-client-notls talks to coap://192.0.2.1/ over the PPP link.
#
#   coap_api.sh RADIO_SIM PPP_PEER DIALUP_CFG PROTO_DIR
#
# PROTO_DIR is the folder of the API's .proto files (api/proto). The script
# runs itself in a network namespace of its own (tests/e2e/lib.sh). When no
# namespace or no TUN device can be had, or coap-client-notls (Debian
# libcoap3-bin) or protoc is missing, it prints
#   SKIP coap_api: <reason>
# and exits 77 (ctest's skip code); with RADIO_REQUIRE_NETNS=1 (CI) that is
# a failure (exit 1).
#
# Steps: (1) radio-sim starts in the background on a temporary data folder;
# (2) ppp-peer dials and the link comes up; (3) PUT time/v0 with a DateTime
# of 2030-01-02 03:04:05 (protoc --encode) is answered 2.04; (4) GET time/v0
# decoded with protoc --decode=TimeInfo shows that date (the clock runs on
# from 03:04:05), not synchronised;
# (5) GET system/v0/versions holds "QXDSP_1.00.00.0001" and "4711001"; (6) GET
# nosuch/v0 prints 4.04; (7) -T $'\xff', which the client sends as the
# token 01 00, still gets the time; (8) Uri-Host and Uri-Port
# options still get it; (9) on this conventional radio (the default
# configuration with dial-up) network bearers are
# not allowed: POST bearer/v0 is answered 5.03 and GET bearer/v0 lists
# none; (10) the peer and radio-sim are ended by their pids, radio-sim
# exits 0 and its log holds no error report.
set -uo pipefail

NAME=coap_api
PORT=5601
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=DIALUP_CFG PROTO_DIR -- "$@"
e2e_need_coap
e2e_netns
E2E_LOGS+=(client.out)

# The clock runs on from the PUT (a few seconds pass in the run), so the
# seconds are 5 or more within the same minute.
time_shown() { # what: the payload decodes to the PUT's date, not synchronised
    [ -s "$TMP/out.bin" ] || fail "$1: no payload"
    protoc --proto_path="$PROTO_DIR" --decode=TimeInfo "$PROTO_DIR/time.proto" <"$TMP/out.bin" >"$TMP/time.txt" 2>&1 ||
        { cat "$TMP/time.txt"; fail "$1: the payload is no TimeInfo"; }
    local want
    for want in "year: 2030" "month: 1" "day: 2" "hour: 3" "minute: 4" "second: ([5-9]|[1-5][0-9])" "synchronised: false"; do
        grep -qE "^ *$want\$" "$TMP/time.txt" || { cat "$TMP/time.txt"; fail "$1: no \"$want\""; }
    done
}

# ---- (1) the radio
start_radio --codeplug "$CFG"

# ---- (2) dial
dial ""

# ---- (3) PUT time/v0
printf 'year: 2030 month: 1 day: 2 hour: 3 minute: 4 second: 5\n' |
    protoc --proto_path="$PROTO_DIR" --encode=DateTime "$PROTO_DIR/time.proto" >"$TMP/body.bin" ||
    fail "protoc --encode=DateTime"
coap -m put -f "$TMP/body.bin" "$URI/time/v0"
answered 2.04 || fail "PUT time/v0 not answered 2.04"
echo "PUT time/v0: 2.04"

# ---- (4) GET time/v0
coap "$URI/time/v0"
answered 2.05 || fail "GET time/v0 not answered 2.05"
time_shown "GET time/v0"
echo "GET time/v0: $(tr '\n' ' ' <"$TMP/time.txt" | tr -s ' ')"

# ---- (5) GET system/v0/versions
coap "$URI/system/v0/versions"
answered 2.05 || fail "GET system/v0/versions not answered 2.05"
protoc --proto_path="$PROTO_DIR" --decode=Versions "$PROTO_DIR/system.proto" <"$TMP/out.bin" >"$TMP/versions.txt" 2>&1 ||
    { cat "$TMP/versions.txt"; fail "the versions payload is no Versions"; }
for want in '"QXDSP_1.00.00.0001"' '"4711001"'; do
    grep -qF -- "$want" "$TMP/versions.txt" || { cat "$TMP/versions.txt"; fail "versions without $want"; }
done
echo "GET system/v0/versions: QXDSP_1.00.00.0001, 4711001"

# ---- (6) GET nosuch/v0
coap "$URI/nosuch/v0"
answered 4.04 || fail "GET nosuch/v0 not answered 4.04"
echo "GET nosuch/v0: 4.04"

# ---- (7) a token whose last byte is 0 is echoed whole
coap -T $'\xff' "$URI/time/v0"
answered 2.05 || fail "GET time/v0 with token 01 00 not answered 2.05"
time_shown "GET time/v0 with token 01 00"
echo "GET time/v0, token 01 00: 2.05"

# ---- (8) Uri-Host and Uri-Port are taken as known
coap -O 3,radio -O 7,0x1633 "$URI/time/v0"
answered 2.05 || fail "GET time/v0 with Uri-Host and Uri-Port not answered 2.05"
time_shown "GET time/v0 with Uri-Host and Uri-Port"
echo "GET time/v0, Uri-Host and Uri-Port: 2.05"

# ---- (9) no network bearers on the conventional radio
echo 'name: "radio_2" services { radio: "coap://192.0.2.2:5683/radio/v0" network: "coap://192.0.2.2:5683/network/v0" voice: "coap://192.0.2.2:5683/voice/v0" }' |
    protoc --proto_path="$PROTO_DIR" --encode=Bearer "$PROTO_DIR/bearers.proto" >"$TMP/bearer.bin" ||
    fail "protoc --encode=Bearer"
coap -m post -f "$TMP/bearer.bin" "$URI/bearer/v0"
answered 5.03 || fail "POST bearer/v0 not answered 5.03"
coap "$URI/bearer/v0"
answered 2.05 || fail "GET bearer/v0 not answered 2.05"
[ -s "$TMP/out.bin" ] && { od -An -tx1 "$TMP/out.bin"; fail "GET bearer/v0 lists a bearer"; }
echo "POST bearer/v0: 5.03, GET bearer/v0: empty list"

# ---- (10) hang up; the radio ends on SIGTERM, cleanly
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
