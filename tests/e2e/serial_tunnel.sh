#!/usr/bin/env bash
# The serial tunnel resource end to end: radio-sim on the tunnel
# configuration (the dial-up stream on serial port 2, which would otherwise
# carry the external keypad) with serial line 1 ("AUX") on a pty, ppp-peer
# dials it behind a TUN device; over the application API the line's tunnel
# is set up, then a TCP client in the namespace talks through it to the pty.
#
#   serial_tunnel.sh RADIO_SIM PPP_PEER TUNNEL_CFG PROTO_DIR
#
# PROTO_DIR is the folder of the API's .proto files (api/proto). Namespace,
# TUN device and tools as coap_api.sh (tests/e2e/lib.sh): without them the
# script prints
#   SKIP serial_tunnel: <reason>
# and exits 77; with RADIO_REQUIRE_NETNS=1 (CI) that is a failure.
#
# Steps: (1) radio-sim starts with port 2 on TCP (the dial-up stream) and
# line 1 on a pty; (2) ppp-peer dials; (3) GET serial/v0 is answered 2.05
# with a SerialPorts listing only "AUX"; (4) PUT serial/v0?port=AUX with SerialSettings {115200, flow 1}: the
# first PUT binds the line's tunnel pair and is answered once the binding
# shows (the client's retransmissions), 2.04; (5) a TCP client
# (/dev/tcp/192.0.2.1/4001) writes "hello", which the pty reads, and bytes
# written to the pty reach the TCP client; (6) everything is ended by its
# pid, radio-sim exits 0 and its log holds no error report.
set -uo pipefail

NAME=serial_tunnel
PORT=5604
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=TUNNEL_CFG PROTO_DIR -- "$@"
e2e_need_coap
e2e_netns
E2E_LOGS+=(client.out pty.out)

# ---- (1) the radio: the dial-up stream on port 2 (TCP), line 1 on a pty
"$RADIO_SIM" --data "$TMP/data" --realtime --codeplug "$CFG" --serial 2=tcp:$PORT --serial 1=pty \
    >"$TMP/sim.log" 2>&1 &
SIM_PID=$!
E2E_PIDS+=("$SIM_PID")
wait_for 30 "$TMP/sim.log" "serial port 2: tcp 127.0.0.1:$PORT" "serial attachment"
wait_for 30 "$TMP/sim.log" "serial port 1: /dev/" "pty of serial port 1"
PTY=$(sed -n 's|^serial port 1: \(/dev/[^ ]*\).*|\1|p' "$TMP/sim.log" | head -n 1)
[ -c "$PTY" ] || fail "serial port 1's pty $PTY is no character device"
stty -F "$PTY" raw -echo 2>/dev/null || fail "stty raw on $PTY"

# ---- (2) dial
dial ""

# ---- (3) the tunnel lines
coap -m get "$URI/serial/v0"
answered 2.05 || fail "GET serial/v0 not answered 2.05"
protoc --proto_path="$PROTO_DIR" --decode=SerialPorts "$PROTO_DIR/serial.proto" <"$TMP/out.bin" >"$TMP/ports.txt" 2>&1 ||
    { cat "$TMP/ports.txt"; fail "GET serial/v0: no SerialPorts"; }
[ "$(cat "$TMP/ports.txt")" = 'ports: "AUX"' ] || { cat "$TMP/ports.txt"; fail "GET serial/v0 does not list only AUX"; }
echo "GET serial/v0: $(tr '\n' ' ' <"$TMP/ports.txt")"

# ---- (4) the tunnel's settings; the first PUT binds the pair
printf 'baud_rate: 115200\nflow_control: 1\n' |
    protoc --proto_path="$PROTO_DIR" --encode=SerialSettings "$PROTO_DIR/serial.proto" >"$TMP/body.bin" ||
    fail "protoc --encode=SerialSettings"
put_ok=0
for attempt in 1 2 3; do
    coap -m put -f "$TMP/body.bin" "$URI/serial/v0?port=AUX"
    if answered 2.04; then
        put_ok=1
        break
    fi
done
[ $put_ok = 1 ] || fail "PUT serial/v0?port=AUX not answered 2.04"
echo "PUT serial/v0?port=AUX {115200, flow 1}: 2.04 (attempt $attempt)"

# ---- (5) a TCP client through the tunnel to the pty and back
cat "$PTY" >"$TMP/pty.out" &
CAT_PID=$!
E2E_PIDS+=("$CAT_PID")
exec 3<>"/dev/tcp/$RADIO/4001" || fail "no TCP connection to $RADIO:4001"
printf 'hello' >&3
wait_for 10 "$TMP/pty.out" "hello" "\"hello\" on the pty"
echo "TCP -> pty: hello"
printf 'world' >"$PTY"
reply=$(timeout 10 head -c 5 <&3)
[ "$reply" = world ] || fail "the TCP client read \"$reply\", not \"world\""
echo "pty -> TCP: world"
exec 3<&-

# ---- (6) hang up; the radio ends on SIGTERM, cleanly
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
