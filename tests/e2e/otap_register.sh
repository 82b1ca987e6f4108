#!/usr/bin/env bash
# The radio's over-the-air programming against the host tool otap-server,
# end to end: radio-sim on the OTAP configuration listens on a TCP
# attachment of UART port index 1, ppp-peer dials it behind a TUN device,
# and otap-server on the host's UDP port 4000 answers the radio's
# registration and queries its status over the PPP link.
#
#   otap_register.sh RADIO_SIM PPP_PEER OTAP_SERVER OTAP_CFG
#
# It runs itself in a network namespace of its own (tests/e2e/lib.sh);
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
PORT=5601
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER OTAP_SERVER CFG=OTAP_CFG -- "$@"
e2e_netns
E2E_LOGS+=(server.out)

# ---- (1) the first power-on provisions the data folder
"$RADIO_SIM" --data "$TMP/data" --codeplug "$CFG" --fast --seconds 5 >"$TMP/first.log" 2>&1 ||
    { cat "$TMP/first.log"; fail "the first power-on"; }

# ---- (2) the radio
start_radio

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
E2E_PIDS+=("$SERVER_PID")

# ---- (4) the computer dials
dial ""

# ---- (5) registration and the status query
wait_for 100 "$TMP/server.out" "Rx:  OTAP_REGISTER_COMMAND" "REGISTER_COMMAND"
wait_for 15 "$TMP/server.out" "Rx:  OTAP_QUERY_STATUS_RESPONSE Ns=0 T=000000" "QUERY_STATUS_RESPONSE"
grep -E "] (Rx|Tx):" "$TMP/server.out"
wait "$SERVER_PID"
rc=$?
e2e_forget "$SERVER_PID"
[ $rc = 0 ] || fail "otap-server exited $rc"

# ---- (6) hang up, the radio ends on SIGTERM, cleanly
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
