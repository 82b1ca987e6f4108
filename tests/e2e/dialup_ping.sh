#!/usr/bin/env bash
# The computer on the radio's serial port, end to end: radio-sim on the
# dial-up configuration listens on a TCP attachment of UART port index 1,
# ppp-peer dials it (modem dialogue, LCP, IPCP) behind a TUN device, and the
# host's own ping reaches the radio's address over the PPP link.
#
#   dialup_ping.sh RADIO_SIM PPP_PEER DIALUP_CFG
#
# It runs itself in a network namespace of its own (tests/e2e/lib.sh); when
# none can be had it prints "SKIP dialup_ping: ..." and exits 77, or fails
# with RADIO_REQUIRE_NETNS=1 (CI).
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
PORT=5600
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=DIALUP_CFG -- "$@"
command -v ping >/dev/null || e2e_cannot "ping (iputils-ping) not found"
e2e_netns

# One dial, then the ping.
dial_and_ping() { # run number
    dial "$1"
    ping -c 3 -W 2 "$RADIO" >"$TMP/ping$1.log" 2>&1 || { cat "$TMP/ping$1.log"; fail "ping $RADIO in dial $1"; }
    echo "dial $1: $(grep -E 'packets transmitted' "$TMP/ping$1.log")"
}
hang_up_and_count() { # run number
    hang_up "$1"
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
start_radio --codeplug "$CFG"

# ---- (2), (3) dial and ping
dial_and_ping 1
# ---- (4) hang up, "AT" answered, dial again
hang_up_and_count 1
at_answered
echo "after the hang-up: \"AT\" answered \"OK\""
dial_and_ping 2
hang_up_and_count 2

# ---- (5) the radio ends on SIGTERM, cleanly
stop_radio
echo "PASS $NAME"
exit 0
