// Analog signalling's services to the radio side: the key class, the
// analog data packet request and the activation hooks of audio clients 6, 7,
// 10 and 11.
// The client hooks run in the task that activates the client (audio_route.h);
// the key class is a constant look-up: any task.
#pragma once

#include <cstdint>

#include "signalling/stun/sig_stun.h"  // the stun state and the listener lists

inline constexpr uint32_t SIG_KEY_CLASS_PARAM = 0x011D01;
inline constexpr uint32_t SIG_KEY_NONE = 0xFFFF;
inline constexpr uint32_t SIG_REPORT_KEY_NONE = 1077;

// The analog data packet request {u32 kind, u16 value, u16 extra}.
struct SIG_DataPacketRequest {
    uint32_t kind;
    uint16_t value;
    uint16_t extra;
};

extern "C" {
// ---- key class: the first element of the key's list in 0x011D01 (an empty
// or unreadable list gives 0); the key 0xFFFF is reported and gives 0.
uint32_t SIG_KeyClass(uint32_t key);

// ---- DSP
void SIG_AudioClientHook6(void);        // sends 54 (106 bytes)
void SIG_AudioClientHook7(void);        // sends 55 (34 bytes)
void SIG_AudioClientHook10(void);       // the SIBT decoder record: 64 (16 bytes), then 65
void SIG_AudioClientHook11(void);       // the SIBT transmit record: 63 (4 bytes)
// The parameters the hooks send (analog signalling stores them).
void SIG_StoreHookParameters(uint32_t client, const void* bytes, uint32_t length);
uint8_t SIG_AudioRouteWanted(void);  // DTMF_WantsRouteA

void SIG_ResetForTest(void);
}
