// Per-node audio output requests (the client request sets): for up to three
// nodes, which audio outputs each has asked for and which wait for their
// confirmation; the combination drives the audio supply sequencing and the
// output confirmations. "CP task" only.
#pragma once

#include <cstdint>

#include "callproc/audio/cp_audio_levels.h"

struct OS_Message;

inline constexpr uint32_t CP_CLIENT_REQUEST_SETS = 3;

struct CP_ClientRequestSet {
    uint8_t used;
    uint8_t key;         // node id of the requester
    uint16_t requested;  // bit n = output n
    uint8_t flagA;
    uint8_t flagB;
    uint16_t pending;    // bit n = output n waits for its confirmation
};

// {selector (0 flag A, 1 flag B), value, key}
struct CP_ClientFlagRecord {
    uint32_t selector;
    uint8_t value;
    uint8_t key;
};

extern "C" {
void CP_InitClientRequestSets(void);
uint32_t CP_FindClientRequestSet(uint8_t key);
// 0x1061: source node at body byte 2, u32 output at body offset 4 (native),
// on at body byte 8, wait at body byte 9.
void CP_HandleClientRequestMsg(const OS_Message* msg);
// Sets (on) or clears output's request bit of the requester key's set; a
// set bit also waits for its confirmation when wait is set. Then the
// engine is told whether an output other than 2 is requested, and the sets
// are applied.
void CP_SetClientRequest(uint8_t key, uint32_t output, uint8_t on, uint8_t wait);
void CP_SetClientFlagA(uint8_t value, uint8_t key);
void CP_SetClientFlagB(uint8_t value, uint8_t key);
void CP_SetClientFlag(const CP_ClientFlagRecord* record);
void CP_ApplyClientRequestSet(void);
void CP_ConfirmPendingOutputs(void);
CP_CombinedRequestSet CP_CombineClientRequestSets(void);
const CP_ClientRequestSet* CP_GetClientRequestSet(uint32_t index);
void CP_ClientRequestsResetForTest(void);
}
