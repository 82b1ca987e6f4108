// The two-bit mode module (see the header).
#include "trunked_app/trkapp_mode.h"

namespace {

struct State {
    uint32_t bits;
    bool started;
};
State g{};

}  // namespace

extern "C" {

bool TRKAPP_ModeStart(uint32_t /*arg*/) {
    if (g.started) return false;
    g.started = true;
    return true;
}

bool TRKAPP_ModeStop(uint32_t /*arg*/) {
    if (!g.started) return false;
    g.started = false;
    return true;
}

void TRKAPP_ModeSetBits(uint32_t /*arg*/, uint32_t bits) { g.bits |= bits & TRKAPP_MODE_BITS; }

void TRKAPP_ModeClearBits(uint32_t /*arg*/, uint32_t bits) { g.bits &= ~(bits & TRKAPP_MODE_BITS); }

uint32_t TRKAPP_GetModeBits(void) { return g.bits; }

bool TRKAPP_IsModeStarted(void) { return g.started; }

void TRKAPP_ModeResetForTest(void) { g = State{}; }

}  // extern "C"
