// A recording double of what the control-channel procedures call that no
// module offers yet (the trunked application's location request). It is
// weak: where a real one is linked in, that one runs.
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
    void (*locationDone)(uint32_t*) = nullptr;
    uint8_t locationRequest[21] = {};

    uint32_t Count(const char* name) const {
        uint32_t n = 0;
        for (const Call& c : calls) n += std::strcmp(c.name, name) == 0;
        return n;
    }
};

// Fresh for every test (Reset).
Doubles& D();
void Reset();

}  // namespace cctest
