// A data terminal for the whole-firmware scenarios: the MAP27 far end
// (sim/map27_peer.h) on the line of UART port index 1, polled every 10 ms of
// the air's virtual time, keeping the blocks of the protocol it receives
// (the trace lines left out) and running its script while the link is up.
// Used from a Boot's start hook (tests/air/mpt_ways.h): StartTerminal, then
// StopTerminal after the boot.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/board/board_devices.h"
#include "sim/map27_peer.h"
#include "tests/air/mpt_ways.h"

namespace terminalfar {

using Bytes = std::vector<uint8_t>;

inline constexpr unsigned kUartChannel = 0;  // UART port index 1
inline constexpr uint64_t kPollUs = 10000;

struct Terminal {
    sim::Map27Peer far;
    std::vector<std::pair<uint64_t, Bytes>> rx;  // (ms, block) of the protocol (traces left out)
    unsigned step = 0;                           // the script's own count
    void (*script)(Terminal&, uint64_t ms) = nullptr;  // at each poll while the link is up
};
inline Terminal* g_terminal = nullptr;

inline void Poll() {
    Terminal& t = *g_terminal;
    sim::air::PlatformClock& clock = mptways::g_world->clock();
    const uint64_t now = clock.Now();
    if (t.far.connected() && t.script != nullptr) t.script(t, now / 1000);
    const Bytes bytes = t.far.Poll(static_cast<int64_t>(now));
    if (!bytes.empty()) plat::Board().uart.Inject(kUartChannel, bytes.data(), bytes.size());
    clock.At(now + kPollUs, 99, [] {
        if (g_terminal != nullptr && mptways::g_world != nullptr) Poll();
    });
}

// The start hook: g_terminal set beforehand.
inline void StartTerminal() {
    g_terminal->far.OnBlock([](const Bytes& block) {
        // Trace blocks are text lines ("05 ..."); the protocol's are not.
        if (block.size() >= 3 && block[0] == '0' && block[1] == '5' && block[2] == ' ') return;
        g_terminal->rx.emplace_back(mptways::g_world->clock().Now() / 1000, block);
    });
    plat::Board().uart.SetSink(kUartChannel, [](uint8_t byte) {
        if (g_terminal != nullptr && mptways::g_world != nullptr) {
            g_terminal->far.OnBytes(static_cast<int64_t>(mptways::g_world->clock().Now()), &byte, 1);
        }
    });
    Poll();
}

inline void StopTerminal() {
    plat::Board().uart.SetSink(kUartChannel, nullptr);
    g_terminal = nullptr;
}

// One boot of the radio (configuration text, air text, seconds) in a data
// folder of its own named after `name`, with the terminal `t` on its line.
inline plat::RunEnd BootWithTerminal(const std::string& name, Terminal& t, const std::string& config,
                                     const std::string& air, uint64_t seconds, mptways::BootLog* record) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    g_terminal = &t;
    const plat::RunEnd end = mptways::Boot(dir, config, air, seconds, record, &StartTerminal);
    StopTerminal();
    std::filesystem::remove_all(dir);
    return end;
}

// The blocks the terminal received, one a line ("ms: bytes"), for a
// failure's message.
inline std::string Received(const Terminal& t) {
    std::string text;
    for (const auto& [ms, b] : t.rx) {
        text += std::to_string(ms) + ":";
        for (uint8_t x : b) text += " " + std::to_string(x);
        text += "\n";
    }
    return text;
}

}  // namespace terminalfar
