// Audio clients 0..3: DSP parameter blocks, computed values and starts.
#include "pers/pers_audio_clients.h"

#include <cstring>

#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

struct Clients {
    bool configured[4];
    uint8_t block0[PERS_CLIENT0_BLOCK_BYTES];
    uint8_t block1[PERS_CLIENT1_BLOCK_BYTES];
    uint8_t block2[PERS_CLIENT2_BLOCK_BYTES];
    uint8_t block3[PERS_CLIENT3_BLOCK_BYTES];
    uint16_t computed1;
    uint16_t computed3;
};
Clients g{};

// The routing has not activated the client yet: clients 0 and 2 ask for it
// (the routing calls the apply routine again once it is active); clients 1
// and 3 wait for the receive side to bring them up.
bool ActiveOrRequested(uint32_t client) {
    if (IO_AudioIsClientActive(client)) return true;
    if (client == 0 || client == 2) {
        IO_AudioRequestClient(client);
        IO_AudioApplyClientRequests();
    }
    return false;
}

}  // namespace

extern "C" {

// Values A and B have no place of their own in the path-A configuration
// that the two-path module keeps: they are taken from its last four bytes,
// value A as the big-endian u16 at byte 16 and value B as byte 18.
uint8_t PERS_AudioAGetValueB(void) {
    uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES];
    PERS_GetAudioPathAConfig(config);
    return config[PERS_PATHA_VALUE_B_OFFSET];
}

uint16_t PERS_AudioAGetValueA(void) {
    uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES];
    PERS_GetAudioPathAConfig(config);
    return be::Get16(config + PERS_PATHA_VALUE_A_OFFSET);
}

void PERS_AudioAGetConfig(uint8_t* out) { PERS_GetAudioPathAConfig(out); }

void PERS_AudioAStartIfMode1(void) {
    if (PERS_GetAudioPathAMode() == 1 && IO_AudioIsClientActive(1)) DSP_SendMsg47();
}

void PERS_AudioClient0Set(const void* record) {
    const auto* p = static_cast<const uint8_t*>(record);
    const uint32_t x = be::Get32(p);
    const uint16_t y = be::Get16(p + 4);
    const uint8_t z = p[6];
    be::Put16(g.block0, y);
    be::Put16(g.block0 + 2, static_cast<uint16_t>(x & 0xFFFF));
    be::Put16(g.block0 + 4, z);
    g.configured[0] = true;
    PERS_AudioClient0Apply();
}

void PERS_AudioClient1Set(const void* block8) {
    std::memcpy(g.block1, block8, sizeof g.block1);
    g.computed1 = PERS_AudioClientComputed(be::Get16(g.block1 + 6));
    g.configured[1] = true;
    PERS_AudioClient1Apply();
}

void PERS_AudioClient2Set(const void* block12) {
    std::memcpy(g.block2, block12, sizeof g.block2);
    g.configured[2] = true;
    PERS_AudioClient2Apply();
}

void PERS_AudioClient3Set(const void* block12) {
    std::memcpy(g.block3, block12, sizeof g.block3);
    g.computed3 = PERS_AudioClientComputed(be::Get16(g.block3 + 8));
    g.configured[3] = true;
    PERS_AudioClient3Apply();
}

void PERS_AudioClient0Apply(void) {
    if (!g.configured[0] || !ActiveOrRequested(0)) return;
    DSP_SendMsg42(g.block0);
    DSP_SendMsg46();
}

void PERS_AudioClient1Apply(void) {
    if (!g.configured[1] || !ActiveOrRequested(1)) return;
    DSP_SendMsg43(g.block1);
    DSP_SendMsg49(g.computed1);
    DSP_SendMsg47();
}

void PERS_AudioClient2Apply(void) {
    if (!g.configured[2] || !ActiveOrRequested(2)) return;
    DSP_SendMsg44(g.block2);
    DSP_SendMsg48();
}

void PERS_AudioClient3Apply(void) {
    if (!g.configured[3] || !ActiveOrRequested(3)) return;
    DSP_SendMsg45(g.block3);
    DSP_SendMsg49(g.computed3);
}

void PERS_AudioClient0Start(void) {
    if (!IO_AudioIsClientActive(0)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    DSP_SendMsg46();
}

void PERS_AudioClient2Start(void) {
    if (!IO_AudioIsClientActive(2)) SYSERR_Fatal(2, 0, SYSERR_HERE());
    DSP_SendMsg48();
}

uint32_t PERS_AudioPassThrough(uint32_t value) { return value; }

uint16_t PERS_AudioClientComputed(uint16_t v) {
    const int32_t full = 17530;
    const int32_t scaled = (full - static_cast<int32_t>(v)) * 32768 / full;
    return static_cast<uint16_t>(scaled);
}

void PERS_AudioClientsResetForTest(void) { g = Clients{}; }

}  // extern "C"
