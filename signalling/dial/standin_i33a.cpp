// Stand-in until the dial capabilities are built (see the header).
#include "signalling/dial/standin_i33a.h"

namespace {
SIG_DialStandInHook* g_hook = nullptr;
void Note(const char* name, uint32_t a, uint32_t b) {
    if (g_hook != nullptr) g_hook(name, a, b);
}
}  // namespace

extern "C" {
void SIG_PublishChannel(uint16_t entry, uint32_t arg, uint8_t flag) { Note("SIG_PublishChannel", entry, (arg << 8) | flag); }
void SIG_PublishChannelForIndex(uint16_t index, uint32_t arg) { Note("SIG_PublishChannelForIndex", index, arg); }
void SIG_DialStandInSetHook(SIG_DialStandInHook* hook) { g_hook = hook; }
}
