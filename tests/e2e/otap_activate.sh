#!/usr/bin/env bash
# A whole OTAP release over real UDP, end to end: radio-sim in real time on
# the OTAP configuration with UART port index 1 on a TCP attachment,
# ppp-peer dialling it behind a TUN device (and dialling again after each of
# the activation's restarts), and the host tool otap-server bound to the
# computer's address 192.0.2.2, UDP port 4000, delivering the release that
# tools/otap/otap_release.py builds and activating it (type 0).
#
#   otap_activate.sh RADIO_SIM PPP_PEER OTAP_SERVER OTAP_CFG BIN_DIR
#
# BIN_DIR holds otap-image, otap-diff, otap-pack and progtool. It runs itself in a
# network namespace of its own (tests/e2e/lib.sh); without one it prints
# "SKIP otap_activate: ..." and exits 77, with RADIO_REQUIRE_NETNS=1 (CI)
# that is a failure.
#
# Steps: (1) a short first power-on provisions the data folder (the old
# release: radio-sim's factory images); the package is built from it and a
# folder of new images made from it; (2) radio-sim in real time on that
# folder; (3) ppp-peer dials (again, a new one, as each normal start
# begins: the restart drops the call); (4) otap-server runs the
# package's activate scenario; (5) the server hears the files delivered,
# the activation answered with 0 after the restarts and the new SUFI active
# in the status; the supervisor log shows the course of the activation;
# (6) the peer hangs up, radio-sim ends on SIGTERM with no error report;
# (7) the flash files hold the new release (firmware copy, region 8, bank
# bit, trial word 0), 'q3' answers "01" and the new firmware text, and
# progtool in a '&' start reads the new Bluetooth device name.
# Every process started here is ended by its pid. Each wait is for an event
# (a log line, a ready file, an answer), bounded generously: the radio runs
# in real time, and on a loaded machine a step takes several times as long.
set -uo pipefail

NAME=otap_activate
HERE=$(cd "$(dirname "$0")" && pwd)
RELEASE="$HERE/../../tools/otap/otap_release.py"
PORT=5602
RTC=(--rtc-time 2026-01-01T00:00:00)
# shellcheck source=lib.sh
source "$HERE/lib.sh"
e2e_args RADIO_SIM PPP_PEER OTAP_SERVER CFG=OTAP_CFG BIN=BIN_DIR -- "$@"
command -v python3 >/dev/null || e2e_skip "python3 not found"
e2e_netns
E2E_LOGS+=(server.out build.log)
SECONDS=0

# ---- (1) the old release, the new one and the package
"$RADIO_SIM" --data "$TMP/data" --codeplug "$CFG" --fast --seconds 3 "${RTC[@]}" >"$TMP/first.log" 2>&1 ||
    { cat "$TMP/first.log"; fail "the first power-on"; }
{
    python3 "$RELEASE" new-data "$TMP/data" "$TMP/v2" --bin "$BIN" &&
        python3 "$RELEASE" package "$TMP/data" "$TMP/v2" "$TMP/pkg" --old-cfg "$CFG" --bin "$BIN"
} >"$TMP/build.log" 2>&1 || fail "building the package"
cat "$TMP/build.log"
read -r _ OLD_TEXT < <(grep '^old ' "$TMP/pkg/release.txt")
read -r _ NEW_TEXT < <(grep '^new ' "$TMP/pkg/release.txt")
MANIFEST=$(sed -n 's/^manifest 0x//p' "$TMP/pkg/release.txt")
# The package's schedule without its pauses between the files: each file
# waits for the radio's answers anyway, and the pauses were 13 s of the run.
sed '/^wait [0-9]*$/d' "$TMP/pkg/activate.otap" >"$TMP/pkg/activate-now.otap"

# ---- (2) the radio (the configuration again: the same databases the
# package's patch starts from)
start_radio --codeplug "$CFG" "${RTC[@]}"

# ---- (3) the computer dials
dial 1
BOOT=1

# ---- (4) the server on the computer's address
"$OTAP_SERVER" --bind "$COMPUTER" --port 4000 --scenario "$TMP/pkg/activate-now.otap" --exit-when-done \
    >"$TMP/server.out" 2>&1 &
SERVER_PID=$!
E2E_PIDS+=("$SERVER_PID")

# ---- (5) delivery, activation across the restarts, the answer
wait_for 180 "$TMP/server.out" "Rx:  OTAP_REGISTER_COMMAND" "REGISTER_COMMAND"
wait_for 360 "$TMP/server.out" "scenario: release delivered" "delivery of the release"
echo "delivered after ${SECONDS} s"
# A restart of the radio ends the call on its line as a modem's carrier
# drop would; the computer notices no more than the line's silence, so here
# it dials again (a new ppp-peer) as each normal start (state 1) begins.
follow_restarts() { # seconds, fixed text in server.out, what
    local i next
    for ((i = 0; i < $1 * 10; i++)); do
        grep -qF -- "$2" "$TMP/server.out" && return 0
        next=$((BOOT + 1))
        if grep -qE "^boot $next \[.*\] application state 1" "$TMP/sim.log"; then
            BOOT=$next
            kill -KILL "$PEER_PID"
            wait "$PEER_PID" 2>/dev/null
            e2e_forget "$PEER_PID"
            dial "$BOOT"
            echo "boot $BOOT: dialled again after ${SECONDS} s"
        elif grep -qE "^boot $next \[" "$TMP/sim.log" && grep -qE "^boot $next ended" "$TMP/sim.log"; then
            BOOT=$next  # a start without the entity (state 4): no call
        fi
        sleep 0.1
    done
    fail "no $3 within $1 s"
}
follow_restarts 360 "activate SUFI $MANIFEST: result" "ACTIVATE_RESPONSE"
# Pending activation: no answer before the confirming start (boot 4).
[ "$BOOT" -ge 4 ] || fail "the activation answered in boot $BOOT, before the confirming start"
grep -qF "activate SUFI $MANIFEST: result 0" "$TMP/server.out" ||
    fail "$(grep -F "activate SUFI $MANIFEST: result" "$TMP/server.out")"
follow_restarts 180 "status: active $MANIFEST" "QUERY_STATUS_RESPONSE with the new SUFI active"
echo "activated after ${SECONDS} s"
wait "$SERVER_PID"
rc=$?
e2e_forget "$SERVER_PID"
[ $rc = 0 ] || fail "otap-server exited $rc"
grep -E "scenario: file .* delivered|activate SUFI|status: " "$TMP/server.out"
# The supervisor log: the pending activation's restart, the state-4 start,
# the boot loader's swap, the new firmware's start, the confirming start.
in_order() { # texts that must follow each other in sim.log
    local rest
    rest=$(cat "$TMP/sim.log")
    for t in "$@"; do
        [[ "$rest" == *"$t"* ]] || fail "the supervisor log lacks \"$t\" (in its place)"
        rest=${rest#*"$t"}
    done
}
in_order "boot 1 ended: reboot through the boot loader" \
    "application state 4" "boot 2 ended: reboot through the boot loader" \
    "boot loader: P-Flash: loaded copy started (m8 4, m9 8, bank flipped)" \
    "] firmware $NEW_TEXT, slot 2" "boot 3 ended: reboot through the boot loader" \
    "boot 4 [" "application state 1"

# ---- (6) hang up, the radio ends on SIGTERM, cleanly
hang_up "$BOOT"
stop_radio
grep -q "boot 5 \[" "$TMP/sim.log" && fail "a fifth start: the release did not settle"

# ---- (7) the flash files, 'q3' and progtool
text_at() { # file offset: an image header's version text
    dd if="$1" bs=1 skip=$(($2 + 10)) count=40 2>/dev/null | tr '\0' '\n' | head -n 1
}
word_at() { # file offset bytes: big-endian number
    od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'
}
D=$TMP/data
[ "$(cat "$D/bootbank")" = 1 ] || fail "boot bank $(cat "$D/bootbank"), not 1"
[ "$(text_at "$D/sflash.bin" $((0xAC0000)))" = "$NEW_TEXT" ] || fail "the current firmware copy is not $NEW_TEXT"
dsp=$(text_at "$D/nor.bin" $((0x360000)))
[ "${dsp#*_}" = "${NEW_TEXT#*_}" ] || fail "region 8 holds $dsp"
[ "$(word_at "$D/sflash.bin" $((0x180000)) 4)" = 00000000 ] || fail "trial word $(word_at "$D/sflash.bin" $((0x180000)) 4)"
echo "flash: firmware $NEW_TEXT in the second copy, region 8 $dsp, trial word 0"
# 'q3' on the serial command interface (UART port index 0) of a normal
# start: "01" and the firmware's version text.
"$RADIO_SIM" --data "$D" --fast "${RTC[@]}" --serial 0=tcp:$((PORT + 1)) --ready-file "$TMP/q3.ready" \
    >"$TMP/q3.log" 2>&1 &
Q3_SIM=$!
E2E_PIDS+=("$Q3_SIM")
wait_ready 120 "$TMP/q3.ready" "$Q3_SIM" "the normal start"
q3=$(python3 - $((PORT + 1)) <<'SCI'
import socket, sys, time
# Frames: type, two hex digits of length, payload, two hex digits that make
# the byte sum zero; each ends with a carriage return.
def frame(t, payload):
    body = "%s%02X%s" % (t, len(payload), payload)
    return "%s%02X\r" % (body, -sum(body.encode()) & 0xFF)
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
got, end = b"", time.monotonic() + 120
while time.monotonic() < end:
    s.sendall(frame("q", "3").encode())  # again each second until answered
    try:
        got += s.recv(4096)
    except socket.timeout:
        continue
    for l in got.split(b"\r")[:-1]:
        l = l.strip(b"\n.").decode(errors="replace")
        if l.startswith("v") and l[3:5] == "01":
            print(l[3:-2])
            sys.exit(0)
SCI
)
kill "$Q3_SIM"
wait "$Q3_SIM"
e2e_forget "$Q3_SIM"
[ "$q3" = "01$NEW_TEXT" ] || fail "'q3' answered \"$q3\", not \"01$NEW_TEXT\""
echo "'q3': $q3"
# Database 1's table 0xF3 (the Bluetooth device name, field 5) read by
# progtool in a programming-mode start ('&'), after the confirming start.
"$RADIO_SIM" --data "$D" --fast "${RTC[@]}" --start-char '&' --serial 0=tcp:$((PORT + 2)) \
    --ready-file "$TMP/prog.ready" >"$TMP/prog.log" 2>&1 &
PROG_SIM=$!
E2E_PIDS+=("$PROG_SIM")
wait_ready 120 "$TMP/prog.ready" "$PROG_SIM" "the '&' start"
PROG=("$BIN/progtool" --connect tcp:127.0.0.1:$((PORT + 2)))
# Bytes sent before the protocol is bound to the port are not read: info
# again until it is answered (at most 120 s).
for ((i = 0; i < 600; i++)); do
    "${PROG[@]}" info 2>/dev/null | grep -q build && break
    sleep 0.2
done
"${PROG[@]}" read 1 243 >"$TMP/db1.txt" 2>&1
kill "$PROG_SIM"
wait "$PROG_SIM"
e2e_forget "$PROG_SIM"
# "QX-OTAP-V2" as its character codes.
grep -qF "0.5: 81 88 45 79 84 65 80 45 86 50 0 " "$TMP/db1.txt" || { cat "$TMP/db1.txt"; fail "database 1 unchanged"; }
echo "database 1: device name QX-OTAP-V2"
echo "old $OLD_TEXT, new $NEW_TEXT; wall time ${SECONDS} s"
echo "PASS $NAME"
exit 0
