// Stand-in until the transmit chain's radio-user adapter, session and
// transmitter machine land: the registration of a radio user, the key
// result and the transmitter's step operations, settable from tests
// through CP_TxStandIn().
#pragma once

#include <cstdint>

struct CP_TxUserOps;  // the seven step operations of an operating record

// A radio user's operations (slots in order).
struct CP_RadioUserOps {
    uint8_t (*query)(uint32_t value);
    void* (*create)(void);
    void (*started)(void* owner);
    void (*closed)(void* owner);
    uint8_t (*stop)(void* owner, uint32_t value);
    void (*released)(void* owner);
};

// The record handed to a transceiver key operation.
struct CP_TxKeyRequest {
    uint32_t tx_reference;
    uint32_t request_kind;
    uint8_t argument;
    uint8_t key_sequence;
    uint8_t no_wait;
};

typedef void CP_TxSessionHook(void);

struct CP_TxStandInState {
    uint32_t answer;  // of CP_RegisterTxOps / CP_RegisterTxOpsSlot1
    const CP_RadioUserOps* registered;
    uint32_t registered_slot;
    uint32_t step_done, pauses, resumes;
    uint32_t key_results, last_key_result;
    CP_TxSessionHook* session_start_hook;
};

CP_TxStandInState& CP_TxStandIn();
void CP_TxStandInReset();

extern "C" {
uint32_t CP_RegisterTxOps(const CP_RadioUserOps* user);
uint32_t CP_RegisterTxOpsSlot1(const CP_RadioUserOps* user);
void CP_TxStepDone(void);
void CP_TxPauseGuard(void);
void CP_TxResumeGuard(void);
void CP_PostTxKeyResult(uint32_t code);
void CP_SetTxSessionStartHook(CP_TxSessionHook* hook);
}
