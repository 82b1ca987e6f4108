// Analog signalling's services to the radio side.
#include "signalling/sig_services.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"

namespace {

// A growable list of callbacks, room for 2 at first and 2 more when full.
struct Listeners {
    UTIL_PtrArray* array;
    void Add(void* fn) {
        if (array == nullptr) array = UTIL_PtrArrayCreate(2);
        if (array->count == array->capacity) UTIL_PtrArrayReserve(array, static_cast<uint16_t>(array->capacity + 2));
        UTIL_PtrArrayAdd(array, fn);
    }
    bool Has(void* fn) const {
        for (uint32_t i = 0; array != nullptr && i < array->count; ++i) {
            if (array->items[i] == fn) return true;
        }
        return false;
    }
};

Listeners g_stun;
Listeners g_events;
cyg_mutex_t g_events_mutex;
bool g_events_ready;

SIG_DataPacketState g_packet;
uint8_t g_hook6[106], g_hook7[34], g_hook10[16], g_hook11[4];
uint8_t g_route_wanted;

template <typename F>
void* AsItem(F* fn) { return reinterpret_cast<void*>(fn); }

bool ReadSetting(SIG_StunSetting* s) {
    uint8_t b[8];
    if (!NV_ReadItem(SIG_STUN_ITEM, b, sizeof b)) {
        *s = SIG_StunSetting{};
        return false;
    }
    s->state = be::Get32(b);
    s->flag = be::Get32(b + 4);
    return true;
}

uint8_t ReverseBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r << 1 | ((b >> i) & 1));
    return r;
}

}  // namespace

extern "C" {

// ---- stun state

bool SIG_ReadStunState(uint32_t* out) {
    SIG_StunSetting s;
    ReadSetting(&s);
    *out = s.state;
    return s.state != 0;
}

bool SIG_IsStunned(void) {
    uint32_t s;
    return SIG_ReadStunState(&s);
}

bool SIG_IsFullyStunned(void) {
    uint32_t s;
    SIG_ReadStunState(&s);
    return s == 2;
}

uint32_t SIG_GetStunFlag(void) {
    SIG_StunSetting s;
    ReadSetting(&s);
    return s.flag;
}

void SIG_SetStunState(uint32_t state, uint32_t flag) {
    uint32_t current;
    SIG_ReadStunState(&current);
    if (current == 2 && state == 1) state = 2;  // a full stun is lowered only by a revive
    if (NV_Begin()) {
        const uint8_t b[8] = {static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                              static_cast<uint8_t>(state >> 8),  static_cast<uint8_t>(state),
                              static_cast<uint8_t>(flag >> 24),  static_cast<uint8_t>(flag >> 16),
                              static_cast<uint8_t>(flag >> 8),   static_cast<uint8_t>(flag)};
        NV_WriteItem(SIG_STUN_ITEM, b, sizeof b);
        NV_Commit(nullptr);
    }
    for (uint32_t i = 0; g_stun.array != nullptr && i < g_stun.array->count; ++i) {
        reinterpret_cast<SIG_StunListener*>(g_stun.array->items[i])(&state);
    }
}

void SIG_AddStunListener(SIG_StunListener* fn) {
    if (fn == nullptr) return;
    SIG_RemoveStunListener(fn);
    g_stun.Add(AsItem(fn));
}

void SIG_RemoveStunListener(SIG_StunListener* fn) {
    if (g_stun.array == nullptr) return;
    UTIL_PtrArrayRemove(g_stun.array, AsItem(fn));
    if (g_stun.array->count == 0) {
        UTIL_PtrArrayDestroy(g_stun.array);
        g_stun.array = nullptr;
    }
}

// ---- radio events

void SIG_InitRadioEventList(void) {
    OS_SchedLock lock;
    if (g_events_ready) return;
    cyg_mutex_init(&g_events_mutex);
    cyg_mutex_lock(&g_events_mutex);
    g_events.array = UTIL_PtrArrayCreate(2);
    g_events_ready = true;
    cyg_mutex_unlock(&g_events_mutex);
}

uint32_t SIG_AddRadioEventListener(SIG_RadioEventListener* fn) {
    if (!g_events_ready || !cyg_mutex_lock(&g_events_mutex)) return 0;
    if (g_events.array == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (!g_events.Has(AsItem(fn))) g_events.Add(AsItem(fn));
    cyg_mutex_unlock(&g_events_mutex);
    return 1;
}

void SIG_RemoveRadioEventListener(SIG_RadioEventListener* fn) {
    if (!g_events_ready || !cyg_mutex_lock(&g_events_mutex)) return;
    UTIL_PtrArrayRemove(g_events.array, AsItem(fn));
    cyg_mutex_unlock(&g_events_mutex);
}

void SIG_BroadcastRadioEvent(uint32_t code) {
    if (!g_events_ready || !cyg_mutex_lock(&g_events_mutex)) return;
    for (uint32_t i = 0; g_events.array != nullptr && i < g_events.array->count; ++i) {
        reinterpret_cast<SIG_RadioEventListener*>(g_events.array->items[i])(code);
    }
    cyg_mutex_unlock(&g_events_mutex);
}

void SIG_NotifyRadioEvent(uint32_t code) { SIG_BroadcastRadioEvent(code); }

uint32_t SIG_RadioEventListenerCount(void) {
    return g_events.array != nullptr ? g_events.array->count : 0;
}

// ---- key class

uint32_t SIG_KeyClass(uint32_t key) {
    if (key == SIG_KEY_NONE) {
        SYSERR_Report(SIG_REPORT_KEY_NONE, SYSERR_HERE(), key, 0);
        return 0;
    }
    if (!DB_IsLoaded(DB_IdDatabase(SIG_KEY_CLASS_PARAM)) || key >= DB_GetEntryCount(nullptr, SIG_KEY_CLASS_PARAM)) {
        return 0;
    }
    uint8_t list[64];
    uint32_t count = 0;
    DB_ReadParamIfLoaded(SIG_KEY_CLASS_PARAM, key, sizeof list, list, &count);
    return count != 0 ? list[0] : 0;
}

// ---- analog data packets

void SIG_SendDataPacket(const SIG_DataPacketRequest* request) {
    switch (request->kind) {
        case 0: g_packet.header = 0xD000; break;
        case 1: g_packet.header = 0xD030; break;
        case 2:
            g_packet.header = static_cast<uint16_t>(ReverseBits(static_cast<uint8_t>(request->extra >> 8)) << 8 |
                                                    ReverseBits(static_cast<uint8_t>(request->extra)));
            break;
        default: break;  // the previous packet's header word
    }
    g_packet.pending = true;
    g_packet.value = request->value;
    ++g_packet.submitted;  // the transmitter sends it and calls SIG_DataPacketDone
}

const SIG_DataPacketState* SIG_GetDataPacketState(void) { return &g_packet; }
void SIG_DataPacketDone(uint32_t) { g_packet.pending = false; }

// ---- DSP

void SIG_AudioClientHook6(void) { DSP_SendMsg54(g_hook6); }
void SIG_AudioClientHook7(void) { DSP_SendMsg55(g_hook7); }
void SIG_AudioClientHook10(void) { DSP_SendMsg64(g_hook10); }
void SIG_AudioClientHook11(void) { DSP_SendMsg63(g_hook11); }

void SIG_StoreHookParameters(uint32_t client, const void* bytes, uint32_t length) {
    uint8_t* to = client == 6 ? g_hook6 : client == 7 ? g_hook7 : client == 10 ? g_hook10 : client == 11 ? g_hook11 : nullptr;
    const uint32_t size = client == 6 ? sizeof g_hook6 : client == 7 ? sizeof g_hook7 : client == 10 ? sizeof g_hook10 : sizeof g_hook11;
    if (to != nullptr) std::memcpy(to, bytes, length < size ? length : size);
}

uint8_t SIG_AudioRouteWanted(void) { return g_route_wanted; }
void SIG_SetAudioRouteWanted(uint8_t wanted) { g_route_wanted = wanted; }

void SIG_ResetForTest(void) {
    g_stun = Listeners{};
    g_events = Listeners{};
    g_events_ready = false;
    g_packet = SIG_DataPacketState{};
    g_route_wanted = 0;
}

}  // extern "C"
