// The --bt-peer text of radio-sim (bt_air.h) and the peers' ports
// (bt_sim.h), on the supervisor's side.
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "sim/bt/bt_air.h"
#include "sim/bt/bt_sim.h"
#include "sim/serial.h"

namespace sim {

namespace {

// Succeeds only when exactly six fields convert: the seventh conversion, into tail, catches text
// left over after the last byte and makes the count 7. On false, out is untouched.
bool ParseAddress(const std::string& text, uint8_t (&out)[6]) {
    unsigned b[6];
    char tail;
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) !=
            6) {
        return false;
    }
    // The text starts with the most significant byte, so the order is turned round: for
    // 11:22:33:44:55:66, out[5] is 0x11 and out[0] is 0x66.
    for (int i = 0; i < 6; ++i) out[5 - i] = static_cast<uint8_t>(b[i]);
    return true;
}

}  // namespace

// Clears config and port first, so nothing from an earlier call survives. Items may come in any
// order, and a repeated key overwrites the earlier value. On false, config may hold the items read
// before the bad one.
bool ParseBtPeer(const std::string& text, BtPeerConfig& config, std::string& port, std::string& error) {
    config = BtPeerConfig{};
    port.clear();
    // Only the first colon separates the kind, since addr and tcp:PORT contain colons of their
    // own. Without a colon the whole text is taken as the kind, and a valid kind then fails for
    // its missing items.
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    if (kind == "headset") {
        config.kind = BtPeerKind::kHeadset;
    } else if (kind == "serial") {
        config.kind = BtPeerKind::kSerial;
    } else if (kind == "keys") {
        config.kind = BtPeerKind::kKeys;
    } else {
        error = "--bt-peer: the kind is headset, serial or keys";
        return false;
    }
    if (colon == std::string::npos) {
        error = "--bt-peer: name=N,addr=A,pin=P expected after the kind";
        return false;
    }
    bool have_name = false, have_addr = false;
    std::string rest = text.substr(colon + 1);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        // A trailing comma leaves rest empty and ends the loop, while an empty item between two
        // commas fails the KEY=VALUE check below.
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        // The split is at the first equals sign, so a value may contain further ones but never a
        // comma.
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (eq == std::string::npos || value.empty()) {
            error = "--bt-peer: " + item + ": KEY=VALUE expected";
            return false;
        }
        if (key == "name") {
            if (value.size() > 32) {
                error = "--bt-peer: the name has at most 32 characters";
                return false;
            }
            config.name = value;
            have_name = true;
        } else if (key == "addr") {
            if (!ParseAddress(value, config.address)) {
                error = "--bt-peer: addr is six hexadecimal bytes, as 00:11:22:33:44:55";
                return false;
            }
            have_addr = true;
        } else if (key == "pin") {
            if (value.size() > 16) {
                error = "--bt-peer: the PIN has at most 16 characters";
                return false;
            }
            config.pin = value;
        } else if (key == "leave") {
            if (value != "paired") {
                error = "--bt-peer: leave takes the value paired";
                return false;
            }
            config.leave_when_paired = true;
        } else if (key == "answer") {
            char* end = nullptr;
            const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
            // Refuses text without digits, text after the digits such as 20ms, and too large a
            // number; strtoul returns its maximum on overflow, which the upper limit catches too.
            if (end == value.c_str() || *end != '\0' || ms > 60000) {
                error = "--bt-peer: answer is a delay of 0..60000 ms";
                return false;
            }
            config.answer_ms = ms;
        } else if (key == "port") {
            // The kind is already known here because it precedes all items.
            if (config.kind == BtPeerKind::kHeadset) {
                error = "--bt-peer: a headset has no serial port";
                return false;
            }
            // The port text is stored as it is; OpenBtPeerPorts checks its form.
            port = value;
        } else {
            error = "--bt-peer: unknown item " + key;
            return false;
        }
    }
    if (!have_name || !have_addr) {
        error = "--bt-peer: name and addr are required";
        return false;
    }
    return true;
}

// Keeps fds parallel to peers, because StartBtAir looks up the port of peers[i] at fds[i]. Stops
// at the first peer that fails.
bool OpenBtPeerPorts(const std::vector<std::string>& peers, std::vector<int>& fds, std::ostream& out,
                     std::string& error) {
    fds.assign(peers.size(), -1);
    for (size_t i = 0; i < peers.size(); ++i) {
        BtPeerConfig config;
        std::string port;
        if (!ParseBtPeer(peers[i], config, port, error)) return false;
        if (port.empty()) continue;
        std::string kind;
        unsigned tcp_port = 0;
        if (!ParseSerialSpec(port, kind, tcp_port)) {
            error = "--bt-peer: port is pty or tcp:PORT: " + port;
            return false;
        }
        fds[i] = OpenHostAttachment(kind, tcp_port, "bluetooth peer " + config.name, out, error);
        if (fds[i] < 0) return false;
    }
    return true;
}

}  // namespace sim
