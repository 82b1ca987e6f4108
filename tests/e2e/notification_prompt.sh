#!/usr/bin/env bash
# A notification shown on the radio's display over the application API,
# end to end: radio-sim on the dial-up configuration (its panel picture
# written to display.png), ppp-peer dials it behind a TUN device and
# coap-client-notls creates, shows and withdraws a notification.
#
#   notification_prompt.sh RADIO_SIM PPP_PEER DIALUP_CFG PROTO_DIR
#
# Namespace, TUN device and tools as coap_api.sh (tests/e2e/lib.sh):
# without them the script prints "SKIP notification_prompt: <reason>" and
# exits 77; with RADIO_REQUIRE_NETNS=1 (CI) that is a failure.
#
# Steps: (1) radio-sim starts; (2) ppp-peer dials, and the idle picture
# is kept once it has settled (the same picture twice, seconds apart: the
# idle screen goes on changing for some seconds after the start and after
# each dispatch of its picture, the large channel name first and the "No
# service" line 5 s later, so a picture taken at a fixed moment may be one
# of the passing ones); (3) a POST of a notification with its first flag set (shown
# even while the idle screen shows the radio view) and its second (the
# pop-up stays until it is answered or withdrawn) is answered 2.01, a PUT
# on it 2.04; (4) its GET answers "shown", and the picture comes to differ
# from the idle one in more dots than a clock's change would make (the
# pop-up); (5) a DELETE withdraws it and the picture comes back to the idle
# one, up to such a change; (6) the peer and radio-sim end cleanly.
set -uo pipefail

NAME=notification_prompt
PORT=5603
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
e2e_args RADIO_SIM PPP_PEER CFG=DIALUP_CFG PROTO_DIR -- "$@"
e2e_need_coap
command -v python3 >/dev/null || e2e_skip "python3 not found"
e2e_netns
E2E_LOGS+=(client.out)

# Dots that differ between two panel pictures (8-bit grey PNGs, filter 0).
differing_dots() { # picture, picture
    python3 - "$1" "$2" <<'PY'
import sys, zlib
def dots(path):
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        if kind == b"IHDR":
            width = int.from_bytes(data[pos + 8:pos + 12], "big")
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    row = width + 1
    return b"".join(raw[i + 1:i + row] for i in range(0, len(raw), row))
a, b = dots(sys.argv[1]), dots(sys.argv[2])
print(sum(1 for x, y in zip(a, b) if x != y) + abs(len(a) - len(b)))
PY
}
# Waits (at most 30 s) until the picture differs from REFERENCE in more
# ("more") or fewer ("fewer") dots than POPUP_DOTS; the dot count of the
# last picture looked at is in $DOTS.
wait_picture() { # more|fewer, reference
    for _ in $(seq 1 60); do
        cp "$TMP/display.png" "$TMP/now.png"
        DOTS=$(differing_dots "$2" "$TMP/now.png")
        if [ "$1" = more ] && [ "$DOTS" -gt "$POPUP_DOTS" ]; then return 0; fi
        if [ "$1" = fewer ] && [ "$DOTS" -lt "$POPUP_DOTS" ]; then return 0; fi
        sleep 0.5
    done
    return 1
}
# A clock, a status icon or a soft-key label changes up to a few thousand
# dots of the 131072; the pop-up's frame and texts many more.
POPUP_DOTS=5000
# Copies the picture to DESTINATION once two pictures SETTLE_S seconds apart
# are the same (at most 60 s); the steps of the idle screen's own changes
# are at most 5 s apart.
SETTLE_S=6
settled_picture() { # destination
    cp "$TMP/display.png" "$TMP/settle-a.png"
    for _ in $(seq 1 10); do
        sleep "$SETTLE_S"
        cp "$TMP/display.png" "$TMP/settle-b.png"
        if [ "$(differing_dots "$TMP/settle-a.png" "$TMP/settle-b.png")" -eq 0 ]; then
            cp "$TMP/settle-b.png" "$1"
            return 0
        fi
        cp "$TMP/settle-b.png" "$TMP/settle-a.png"
    done
    return 1
}

# ---- (1) the radio and its idle picture
start_radio --codeplug "$CFG" --display "$TMP/display.png"
for _ in $(seq 1 40); do [ -s "$TMP/display.png" ] && break; sleep 0.5; done
[ -s "$TMP/display.png" ] || fail "no display picture"

# ---- (2) dial; the idle picture once it has settled (the notices of the
# start gone, the idle screen's own changes over)
dial ""
settled_picture "$TMP/idle.png" || fail "the idle picture does not settle"

# ---- (3) create and show a notification
printf 'priority: 1\nheading: "Dispatch"\ntext: "Return to base"\nfirst_choice: "Yes"\nsecond_choice: "No"\nflag1: true\nflag2: true\n' |
    protoc --proto_path="$PROTO_DIR" --encode=API_NotificationRequest "$PROTO_DIR/notifications.proto" >"$TMP/body.bin" ||
    fail "protoc --encode=API_NotificationRequest"
coap -m post -f "$TMP/body.bin" "$URI/notifications/v0"
answered 2.01 || fail "POST notifications/v0 not answered 2.01"
grep -qF "Location-Path:v0, Location-Path:0 ]" "$TMP/client.out" || { cat "$TMP/client.out"; fail "no Location notifications/v0/0"; }
echo "POST notifications/v0: 2.01"
coap -m put "$URI/notifications/v0/0"
# Answered once the display has shown it: a separate response.
grep -qF " c:2.04 " "$TMP/client.out" || fail "PUT notifications/v0/0 not answered 2.04"
echo "PUT notifications/v0/0: 2.04"

# ---- (4) shown, and on the picture
coap -m get "$URI/notifications/v0/0"
answered 2.05 || fail "GET notifications/v0/0 not answered 2.05"
protoc --proto_path="$PROTO_DIR" --decode=API_NotificationStatus "$PROTO_DIR/notifications.proto" <"$TMP/out.bin" >"$TMP/status.txt" 2>&1 ||
    { cat "$TMP/status.txt"; fail "the answer is no API_NotificationStatus"; }
grep -qx "shown: true" "$TMP/status.txt" || { cat "$TMP/status.txt"; fail "the notification is not shown"; }
wait_picture more "$TMP/idle.png" || fail "the pop-up is not on the display picture ($DOTS dots differ)"
echo "shown: $DOTS dots differ from the idle picture"

# ---- (5) withdrawn: the idle picture again
coap -m delete "$URI/notifications/v0/0"
answered 2.02 || fail "DELETE notifications/v0/0 not answered 2.02"
wait_picture fewer "$TMP/idle.png" || fail "the pop-up stays on the display picture after the withdrawal"
echo "withdrawn: $DOTS dots differ from the idle picture"

# ---- (6) hang up; the radio ends on SIGTERM, cleanly
hang_up ""
stop_radio
echo "PASS $NAME"
exit 0
