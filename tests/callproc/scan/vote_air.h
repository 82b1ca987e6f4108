// The air for a vote scan: a level and a detector verdict per receive
// frequency, given to the vote sampler through its hardware table. Each
// channel change the sampler begins completes in the "CP task" and reports
// the level and verdict of the frequency tuned. Shared by the vote-scan
// scenario and its benchmark.
#pragma once

#include <cstdint>
#include <map>

#include "callproc/scan/cp_vote_sampler.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace voteair {

struct Air {
    std::map<uint32_t, int16_t> level;    // tenths of dBm by frequency (absent: none)
    std::map<uint32_t, uint8_t> carrier;  // detector verdict by frequency (absent: 0)
    const IOTXRX_ModeClient* client = nullptr;
    IOTXRX_ModeDescriptor* current = nullptr;
    IOTXRX_ModeDescriptor* pending = nullptr;
    void (*monitor)(int16_t, uint32_t, uint32_t, uint32_t) = nullptr;
    void (*listener)(const uint8_t*) = nullptr;
    uint32_t frequency = 0;
    uint32_t changes = 0;
};
inline Air g_air;

inline int16_t LevelNow() {
    const auto it = g_air.level.find(g_air.frequency);
    return it == g_air.level.end() ? int16_t{-2000} : it->second;
}

inline void CompleteChange(void*) {
    Air& a = g_air;
    if (a.pending == nullptr) return;
    if (a.current != nullptr) a.client->release(a.current);
    a.current = a.pending;
    a.pending = nullptr;
    a.client->applied(a.current);
    if (a.monitor != nullptr) a.monitor(LevelNow(), 1, 1, 2);
    if (a.listener != nullptr) {
        const auto it = a.carrier.find(a.frequency);
        const uint8_t detected = it == a.carrier.end() ? 0 : it->second;
        a.listener(&detected);
    }
}

inline const CP_SamplerHardware kAirHardware = {
    [](const IOTXRX_ModeClient* c) -> uint32_t {
        Air& a = g_air;
        a.client = c;
        IOTXRX_ModeDescriptor* d = c->get_descriptor();
        a.frequency = d->rx_frequency;
        ++a.changes;
        if (a.current != nullptr) c->release_request(a.current, nullptr);
        c->prepare(d);
        a.pending = d;
        OS_PostCall(OS_TASK_CP, CompleteChange);
        return 0;
    },
    []() -> uint8_t { return g_air.pending != nullptr ? 1 : 0; },
    []() -> uint8_t { return 0; },
    [] {},
    [](void (*m)(int16_t, uint32_t, uint32_t, uint32_t), uint32_t, uint32_t, uint8_t) { g_air.monitor = m; },
    [] {},
    [] {},
    [](int16_t* level) -> uint16_t {
        *level = LevelNow();
        return *level == -2000 ? 1 : 0;
    },
    [](uint32_t, uint32_t, uint32_t) {},
    [] {},
    [] {},
    [](uint8_t* detected) -> uint32_t {
        const auto it = g_air.carrier.find(g_air.frequency);
        *detected = it == g_air.carrier.end() ? 0 : it->second;
        return 0;
    },
    [](void (*l)(const uint8_t*)) { g_air.listener = l; },
    [](void (*)(const uint8_t*)) { g_air.listener = nullptr; },
    [](uint32_t) -> int16_t { return -1200; },
};

// A fresh air with the given levels and carriers, installed in the sampler.
inline void Install(std::map<uint32_t, int16_t> level, std::map<uint32_t, uint8_t> carrier) {
    g_air = Air{};
    g_air.level = std::move(level);
    g_air.carrier = std::move(carrier);
    CP_SamplerSetHardwareForTest(&kAirHardware);
}

}  // namespace voteair
