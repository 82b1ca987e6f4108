// Priority arbiter of the radio's one shared resource (the trunking core's
// pending requests, the trunked-mode application, the Tier III procedures and
// the application's voice sessions contend for it). One client owns it at a
// time, the one with the highest requested priority; an owner is asked to
// give it up only for a strictly higher priority, and other requesters are
// told to wait. Owning and releasing are announced as radio events 32 (in
// use) and 31 (free).
//
// Runs in the "PERS task": registration is a direct call, everything else
// posts a call-message to the "PERS task".
#pragma once

#include <cstdint>

// Callbacks receive the address of the client's user-data field.
typedef void CP_ArbiterCallback(uint32_t* userData);

// Owned by the client; must stay valid while registered.
struct CP_ArbiterClient {
    CP_ArbiterCallback* onGrant;
    CP_ArbiterCallback* onPreempt;
    CP_ArbiterCallback* onWait;
    uint32_t userData;
    uint8_t slot;  // 0xFF = not registered
};

inline constexpr uint8_t CP_ARBITER_NO_SLOT = 0xFF;
inline constexpr uint32_t CP_ARBITER_PREEMPT_MS = 6000;
inline constexpr uint32_t CP_RADIO_EVENT_RESOURCE_BUSY = 32;
inline constexpr uint32_t CP_RADIO_EVENT_RESOURCE_FREE = 31;

extern "C" {
// The "PERS task" start's initialisation of the arbiter.
void CP_ArbiterInit(void);
void CP_ArbiterRegister(CP_ArbiterClient* client, CP_ArbiterCallback* onGrant, CP_ArbiterCallback* onPreempt,
                        CP_ArbiterCallback* onWait, uint32_t userData);
void CP_ArbiterRequest(CP_ArbiterClient* client, uint32_t priority);
void CP_ArbiterRelease(CP_ArbiterClient* client);
void CP_ArbiterReevaluate(CP_ArbiterClient* client);
void CP_ArbiterUnregister(CP_ArbiterClient* client, CP_ArbiterCallback* doneCallback);
uint32_t CP_ArbiterGetOwnerPriority(void);
uint32_t CP_ArbiterGetBestPriority(void);
uint8_t CP_ArbiterIsOwner(const CP_ArbiterClient* client);

// The arbiter's machine state (0 idle, 1 owned, 2 pre-empting; 0 before the
// first request) and slot count, for tests.
uint32_t CP_ArbiterState(void);
uint32_t CP_ArbiterSlotCount(void);
void CP_ArbiterResetForTest(void);
}
