# The harness shared by the end-to-end scripts: radio-sim with a computer
# (ppp-peer behind a TUN device) on its serial line, in a network namespace
# of the script's own. A script sets NAME, sources this file and names its
# arguments:
#
#   NAME=coap_api; source "$(dirname "$0")/lib.sh"
#   e2e_args RADIO_SIM PPP_PEER CFG=DIALUP_CFG PROTO_DIR -- "$@"
#
# e2e_netns re-runs the script under `unshare --net` (with --map-root-user
# when not root), so the TUN device, the addresses and the TCP ports never
# touch the host's network. When no namespace or no TUN device can be had
# the script prints "SKIP <name>: <reason>" and exits 77 (ctest's skip code);
# with RADIO_REQUIRE_NETNS=1 (CI) that is a failure (exit 1). Every process
# started here is ended by its pid, and the temporary folder goes with it.

RADIO=192.0.2.1
COMPUTER=192.0.2.2

# The script's arguments, one a variable each (VAR, or VAR=NAME when the
# usage line calls it NAME), made absolute paths; another count prints the
# usage and exits 2. ARGS keeps them for the re-run in the namespace.
e2e_args() { # VAR[=NAME]... -- arguments
    local specs=() names=() spec i
    while [ "$1" != -- ]; do
        specs+=("$1")
        names+=("${1#*=}")
        shift
    done
    shift
    if [ $# -ne ${#specs[@]} ]; then
        echo "usage: $0 ${names[*]}" >&2
        exit 2
    fi
    ARGS=("$@")
    for ((i = 0; i < ${#specs[@]}; i++)); do
        spec=${specs[i]}
        printf -v "${spec%%=*}" '%s' "$(realpath "${ARGS[i]}")"
    done
}

e2e_skip() { # reason
    if [ "${RADIO_REQUIRE_NETNS:-0}" = 1 ]; then
        echo "FAIL $NAME: $1 (RADIO_REQUIRE_NETNS=1)"
        exit 1
    fi
    echo "SKIP $NAME: $1"
    exit 77
}
e2e_cannot() { e2e_skip "cannot create a network namespace: $1"; }

# Into a network namespace of our own, with lo up and a TUN device usable.
e2e_netns() {
    if [ "${E2E_IN_NETNS:-}" != "$NAME" ]; then
        command -v unshare >/dev/null || e2e_cannot "unshare not found"
        local ns=(--net) why
        [ "$(id -u)" = 0 ] || ns+=(--map-root-user)
        if ! why=$(unshare "${ns[@]}" true 2>&1); then
            e2e_cannot "unshare ${ns[*]}: ${why:-failed}"
        fi
        export E2E_IN_NETNS=$NAME
        exec unshare "${ns[@]}" bash "$0" "${ARGS[@]}"
    fi
    local why
    command -v ip >/dev/null || e2e_cannot "ip (iproute2) not found"
    why=$(ip link set lo up 2>&1) || e2e_cannot "ip link set lo up: $why"
    [ -c /dev/net/tun ] || e2e_cannot "/dev/net/tun: no such device"
    why=$( (exec 3<>/dev/net/tun) 2>&1) || e2e_cannot "/dev/net/tun: ${why##*: }"
    TMP=$(mktemp -d "${TMPDIR:-/tmp}/$NAME.XXXXXX")
    trap e2e_cleanup EXIT
}

# Background processes, ended (last started first) when the script exits.
E2E_PIDS=()
e2e_cleanup() {
    local i
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${E2E_PIDS[i]}" 2>/dev/null && wait "${E2E_PIDS[i]}" 2>/dev/null
    done
    rm -rf "$TMP"
}
e2e_forget() { # pid: ended by the script itself
    local i
    for i in "${!E2E_PIDS[@]}"; do
        [ "${E2E_PIDS[i]}" = "$1" ] && unset 'E2E_PIDS[i]'
    done
    E2E_PIDS=("${E2E_PIDS[@]}")
}

# The files whose last lines a failure shows (names in $TMP, globs allowed).
E2E_LOGS=(sim.log 'peer*.err')
fail() { # message
    echo "FAIL $NAME: $1"
    local pattern f
    for pattern in "${E2E_LOGS[@]}"; do
        for f in "$TMP"/$pattern; do
            [ -f "$f" ] || continue
            echo "---- last lines of $(basename "$f")"
            tail -n 30 "$f"
        done
    done
    exit 1
}

wait_for() { # seconds, file, fixed text, what
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        grep -qF -- "$3" "$2" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no $4 within $1 s"
}

# radio-sim's --ready-file FILE appears (its ports open, the radio taking
# input), waited for at most the seconds given; a radio-sim (pid) that ends
# first fails at once.
wait_ready() { # seconds, file, pid, what
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        [ -e "$2" ] && return 0
        kill -0 "$3" 2>/dev/null || fail "radio-sim ended before $4 was ready"
        sleep 0.1
    done
    fail "$4 not ready within $1 s"
}

# radio-sim in real time in the background, UART port index 1 on TCP port
# PORT; SIM_PID is its pid. Extra arguments go to radio-sim. Returns once
# the radio takes input (its --ready-file); the bound is generous, for a
# loaded machine.
start_radio() { # radio-sim arguments...
    "$RADIO_SIM" --data "$TMP/data" --realtime --serial 1=tcp:$PORT --ready-file "$TMP/ready" "$@" \
        >"$TMP/sim.log" 2>&1 &
    SIM_PID=$!
    E2E_PIDS+=("$SIM_PID")
    wait_ready 120 "$TMP/ready" "$SIM_PID" "the radio"
}

# The computer dials (modem dialogue, LCP, IPCP) and its TUN device ppp0
# comes up; PEER_PID is its pid. Output in $TMP/peer<tag>.out and .err.
dial() { # tag
    "$PPP_PEER" --connect tcp:127.0.0.1:$PORT --dial --tun ppp0 >"$TMP/peer$1.out" 2>"$TMP/peer$1.err" &
    PEER_PID=$!
    E2E_PIDS+=("$PEER_PID")
    wait_for 90 "$TMP/peer$1.out" "IPCP up local=$COMPUTER remote=$RADIO" "\"IPCP up\"${1:+ in dial $1}"
    wait_for 30 "$TMP/peer$1.err" "ppp0 up" "ppp0${1:+ in dial $1}"
}

# The computer hangs up (SIGTERM: LCP Terminate-Request) and must exit 0.
hang_up() { # tag
    kill "$PEER_PID"
    wait "$PEER_PID"
    local rc=$?
    e2e_forget "$PEER_PID"
    PEER_PID=
    [ $rc = 0 ] || fail "ppp-peer${1:+ of dial $1} exited $rc after SIGTERM"
}

# radio-sim ends on SIGTERM with exit code 0 and no error report in its log.
stop_radio() {
    kill "$SIM_PID"
    wait "$SIM_PID"
    local rc=$?
    e2e_forget "$SIM_PID"
    SIM_PID=
    [ $rc = 0 ] || fail "radio-sim exited $rc after SIGTERM"
    if grep -q "error report" "$TMP/sim.log"; then
        grep "error report" "$TMP/sim.log"
        fail "error report in radio-sim's log"
    fi
}

# ---- CoAP requests over the link (libcoap's coap-client-notls)
# coap-client-notls exits 0 whatever happens (time-out, ICMP refused, 4.04),
# so every step asserts on what it printed or wrote; -B bounds each wait.
e2e_need_coap() { # the client and protoc are there, or the script is skipped
    command -v coap-client-notls >/dev/null || e2e_skip "coap-client-notls not found (Debian package libcoap3-bin)"
    command -v protoc >/dev/null || e2e_skip "protoc not found"
    URI=coap://$RADIO
}
# One request with -v 7 (the received message's type, code and options are
# printed as "v:1 t:ACK c:2.05 i:..."), its output in $TMP/client.out and
# any payload in $TMP/out.bin.
coap() { # client arguments...
    rm -f "$TMP/out.bin"
    coap-client-notls -B 10 -v 7 -o "$TMP/out.bin" "$@" >"$TMP/client.out" 2>&1
}
answered() { # code: the last request was answered with it, piggy-backed
    grep -qF "t:ACK c:$1 " "$TMP/client.out"
}

# The state of a message send (GET RESOURCE/messages/send?id=1, the payload
# decoded as TYPE of PROTO in $PROTO_DIR), waited for until it is 2
# (delivered) for at most 10 s; a failure shows the last decoded message.
send_delivered() { # resource (e.g. text-msg/v0), message type, proto file
    local path="$1/messages/send?id=1" state= i
    for ((i = 0; i < 100; i++)); do
        state=
        if coap "$URI/$path" && answered 2.05 && [ -s "$TMP/out.bin" ] &&
            protoc --proto_path="$PROTO_DIR" --decode="$2" "$PROTO_DIR/$3" <"$TMP/out.bin" \
                >"$TMP/message.txt" 2>&1; then
            state=$(sed -n 's/^ *state: *\([0-9]*\)$/\1/p' "$TMP/message.txt")
            [ "$state" = 2 ] && break
        fi
        sleep 0.1
    done
    [ "$state" = 2 ] || { cat "$TMP/message.txt" 2>/dev/null; fail "GET $path: state '$state', not 2"; }
    echo "GET $path: state 2 (delivered)"
}
