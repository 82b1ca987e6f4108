// Analog signalling's services to the radio side: the stun state (settings
// item 10), the stun and radio-event listener lists, the key class, the
// analog data packet request and the activation hooks of audio clients 6, 7,
// 10 and 11.
#pragma once

#include <cstdint>

inline constexpr uint32_t SIG_STUN_ITEM = 10;
inline constexpr uint32_t SIG_KEY_CLASS_PARAM = 0x011D01;
inline constexpr uint32_t SIG_KEY_NONE = 0xFFFF;
inline constexpr uint32_t SIG_REPORT_KEY_NONE = 1077;

typedef void SIG_RadioEventListener(uint32_t code);
typedef void SIG_StunListener(const uint32_t* state);

// Settings item 10: {u32 state (0 not stunned, 1 stunned, 2 fully
// stunned), u32 flag}, stored big-endian.
struct SIG_StunSetting {
    uint32_t state;
    uint32_t flag;
};

// The analog data packet request {u32 kind, u16 value, u16 extra}.
struct SIG_DataPacketRequest {
    uint32_t kind;
    uint16_t value;
    uint16_t extra;
};

extern "C" {
// ---- stun state
bool SIG_ReadStunState(uint32_t* out);
void SIG_SetStunState(uint32_t state, uint32_t flag);
bool SIG_IsStunned(void);
bool SIG_IsFullyStunned(void);
uint32_t SIG_GetStunFlag(void);
void SIG_AddStunListener(SIG_StunListener* fn);
void SIG_RemoveStunListener(SIG_StunListener* fn);

// ---- radio events (initialised early in the "PERS task" start-up)
void SIG_InitRadioEventList(void);
uint32_t SIG_AddRadioEventListener(SIG_RadioEventListener* fn);
void SIG_RemoveRadioEventListener(SIG_RadioEventListener* fn);
void SIG_BroadcastRadioEvent(uint32_t code);
void SIG_NotifyRadioEvent(uint32_t code);  // the same as SIG_BroadcastRadioEvent
uint32_t SIG_RadioEventListenerCount(void);

// ---- key class: the first element of the key's list in 0x011D01 (an empty
// or unreadable list gives 0); the key 0xFFFF is reported and gives 0.
uint32_t SIG_KeyClass(uint32_t key);

// ---- analog data packets (runs in the "CP task")
void SIG_SendDataPacket(const SIG_DataPacketRequest* request);
struct SIG_DataPacketState {
    bool pending;
    uint16_t header;
    uint16_t value;
    uint32_t submitted;
};
const SIG_DataPacketState* SIG_GetDataPacketState(void);
// The completion of the transmit request.
void SIG_DataPacketDone(uint32_t result);

// ---- DSP
void SIG_AudioClientHook6(void);        // sends 54 (106 bytes)
void SIG_AudioClientHook7(void);        // sends 55 (34 bytes)
void SIG_AudioClientHook10(void);       // sends 64 (16 bytes)
void SIG_AudioClientHook11(void);       // sends 63 (4 bytes)
// The parameters the hooks send (analog signalling stores them).
void SIG_StoreHookParameters(uint32_t client, const void* bytes, uint32_t length);
uint8_t SIG_AudioRouteWanted(void);
void SIG_SetAudioRouteWanted(uint8_t wanted);

void SIG_ResetForTest(void);
}
