// Recording doubles of what the control-channel and gateway procedures call
// in the modules built beside them (site parameters, authentication, random
// access, registration, slot use, the trunking core's Tier III entries, the
// uplink sender stays the real one). They are weak: where the real module is linked in, it is
// the one that runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>


namespace cctest {

struct Call {
    const char* name;
    uint32_t a;
    uint32_t b;
};

struct Doubles {
    std::vector<Call> calls;
    uint8_t kind1Allowed = 1;
    uint8_t verify = 0;
    uint8_t locationFlag = 1;
    uint8_t responseFrames = 5;
    uint16_t tunedChannel = 0;
    // The network's answer to a challenge c (the key of the tests).
    static uint32_t Response(uint32_t c) { return (c ^ 0x5A5A5Au) & 0xFFFFFFu; }
    void (*locationDone)(uint32_t*) = nullptr;
    uint8_t locationRequest[21] = {};

    uint32_t Count(const char* name) const {
        uint32_t n = 0;
        for (const Call& c : calls) n += std::strcmp(c.name, name) == 0;
        return n;
    }
    // The last call by that name ({name, 0xFFFFFFFF, 0xFFFFFFFF} when none).
    Call Last(const char* name) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (std::strcmp(it->name, name) == 0) return *it;
        }
        return {name, 0xFFFFFFFFu, 0xFFFFFFFFu};
    }
};

// Fresh for every test (Reset).
Doubles& D();
void Reset();

}  // namespace cctest
