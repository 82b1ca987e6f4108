#!/usr/bin/env bash
# A conventional emergency raised through the radio's application API, end
# to end: radio-sim on the emergency configuration (three alarm transfers
# 2 s apart, then two voice cycles of a 5 s call and a 3 s pause) with a
# DMR station on its channel (EMERGENCY_AIR), ppp-peer dials it behind a
# TUN device, and libcoap's coap-client-notls observes "emergency/v0" and
# PUTs "emergency/v0/intent" over the PPP link.
#
#   emergency.sh RADIO_SIM PPP_PEER EMERGENCY_CFG EMERGENCY_AIR
#
# The script runs itself in a network namespace of its own
# (tests/e2e/lib.sh); without a namespace, a TUN device, coap-client-notls
# or protoc it prints "SKIP emergency: <reason>" and exits 77 (a failure
# with RADIO_REQUIRE_NETNS=1).
#
# Steps: (1) radio-sim starts in the background with a message trace;
# (2) ppp-peer dials and the link comes up; (3) an observer of
# "emergency/v0" starts (-s); (4) PUT "emergency/v0/intent" is answered
# 2.01; (5) the trace shows the emergency mode request 0x1802 to the "CP
# task" (on, and off at the exit), three alarm transfers (service 1's
# results 0x1403, each a status CSBK the station heard: it does not
# answer, so each transfer ends failed after its repeat, about 10 s) and
# two voice calls 0x1804; (6) the observer saw the emergency active,
# then in its voice stage, then inactive (EmergencyState payloads 08 01 10
# 00, 08 01 10 01, 08 00); (7) the peer and radio-sim are ended by their pids,
# radio-sim exits 0 and its log holds no error report.
set -uo pipefail

NAME=emergency
PORT=5603
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=EMERGENCY_CFG AIR=EMERGENCY_AIR -- "$@"
e2e_need_coap
e2e_netns
E2E_LOGS+=(client.out observe.out counts.txt)


# Deliveries of a message number (hex, e.g. 1804) in the trace.
delivered() { # number
    grep -ciE " (0x)?$1\$" "$TMP/trace" || true
}

# ---- (1) the radio
start_radio --codeplug "$CFG" --air "$AIR" --trace "$TMP/trace"

# ---- (2) dial
dial ""

# ---- (3) observe the emergency state
coap-client-notls -B 120 -s 110 -v 7 "$URI/emergency/v0" >"$TMP/observe.out" 2>&1 &
E2E_PIDS+=("$!")
wait_for 10 "$TMP/observe.out" "c:2.05" "the observation's first answer"

# ---- (4) the intent
coap -m put "$URI/emergency/v0/intent"
answered 2.01 || fail "PUT emergency/v0/intent not answered 2.01"
echo "PUT emergency/v0/intent: 2.01"

# ---- (5) switch, alarms, voice cycles and the exit (about 55 s)
for _ in $(seq 1 100); do
    [ "$(delivered 1802)" -ge 2 ] && break
    sleep 1
done
awk '{print $NF}' "$TMP/trace" | sort | uniq -c | sort -rn | head -80 >"$TMP/counts.txt"
[ "$(delivered 1802)" -ge 2 ] || fail "no emergency mode on and off (0x1802)"
[ "$(delivered 1403)" -eq 3 ] || fail "$(delivered 1403) alarm transfers (service 1's results 0x1403), not 3"
[ "$(delivered 1804)" -eq 2 ] || fail "$(delivered 1804) voice calls (0x1804), not 2"
echo "trace: 0x1802 on and off, three alarm transfers, two 0x1804"
# Each transfer is the status CSBK (opcode 0x27) from 1001, sent twice.
heard=$(grep -c "dmr-peer 8: .* decoded CSBK opcode 0x27 fid 16 data 00000000010003E9" "$TMP/sim.log" || true)
[ "$heard" -eq 6 ] || fail "the station heard $heard alarm CSBKs, not 6 (three transfers, each sent twice)"
echo "station: three alarm transfers heard, each sent twice"

# ---- (6) active, voice, inactive (the last notification follows the
# emergency's end: looked for until it has come, at most 20 s)
# The client prints each payload as "<<hex>>": active 08 01 10 00 .., voice
# 08 01 10 01 .., inactive 08 00 ...
for _ in $(seq 1 40); do
    payloads=$(grep -aoE "<<[0-9a-fA-F]+>>" "$TMP/observe.out" | tr -d '<>' |
        sed -E 's/^08011001.*/voice/; s/^0801.*/active/; s/^0800.*/inactive/' | uniq | tr '\n' ',')
    case "$payloads" in *"active,voice,inactive,"*) break ;; esac
    sleep 0.5
done
case "$payloads" in
    *"active,voice,inactive,"*) echo "observer: active, voice, inactive" ;;
    *) fail "observer saw \"$payloads\", not active, voice, inactive" ;;
esac

# ---- (7) hang up; the radio ends on SIGTERM, cleanly
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
