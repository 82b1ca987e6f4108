// The DTMF call transaction runner: carries out one DTMF transaction of a
// DTMF call. It has the request registry of the "PERS task" post request
// 0x180B to the DTMF request sender of the "CP task", follows the registry's
// progress callbacks and hands the result back to its client (the call).
//
// A table-driven machine with 5 states (0 idle, 1 starting, 2 running,
// 3 completed, 4 failed) and 6 events (0 start, 1 started, 2 done, 3 failed,
// 4 refused, 5 completion reported). One transaction at a time; everything
// runs in the "PERS task".
#pragma once

#include <cstdint>

struct RDS_DtmfCallbacks;

inline constexpr uint32_t DTR_ERR_INVALID = 276;     // invalid transition
inline constexpr uint32_t DTR_ERR_UNEXPECTED = 269;  // event the state does not expect

// Results handed to the client's complete operation.
inline constexpr uint32_t DTR_RESULT_FAILED = 0;
inline constexpr uint32_t DTR_RESULT_REFUSED = 1;
inline constexpr uint32_t DTR_RESULT_COMPLETED = 2;

inline constexpr uint32_t DTR_REQUEST_VALUE = 7;  // the 0x180B request's word at 8
inline constexpr uint8_t DTR_NO_HANDLE = 6;       // handle at rest
inline constexpr uint32_t DTR_FLAG_ACTIVE_NETWORK = 0x20;  // record flags: the channel is the active network

// The client's two operations: 0 progress (client), 1 complete (client, result).
struct DTR_ClientOps {
    void (*progress)(void* client);
    void (*complete)(void* client, uint32_t result);
};

extern "C" {
// Once: state 0, idle values. Events before it are dropped.
void DTR_Init(void);
// Stores the parameters and raises event 0. The channel is the client's
// channel entry (`channel`) or, with no client, the current context's. A
// start while a transaction runs changes nothing: it is reported (269) and
// the new client gets its completion with result 0.
void DTR_Start(uint32_t type, uint32_t key, uint32_t kind, const char* text, const DTR_ClientOps* ops, void* client,
               uint16_t channel);

// The registry's five callbacks (client = the registered client word).
void DTR_OnStarted(uint32_t client);
void DTR_OnFailed(uint32_t client, uint32_t result_word);  // 0x800 or 0x80000: refused
void DTR_OnDone(uint32_t client);
void DTR_OnCancelled(uint32_t client);
void DTR_OnNothing(uint32_t client);
const RDS_DtmfCallbacks* DTR_RegistryCallbacks(void);

uint8_t DTR_GetBusy(void);
void DTR_SetBusy(uint8_t flag);

// Inspection (tests).
uint32_t DTR_GetState(void);  // 0xFFFFFFFF before DTR_Init
uint32_t DTR_GetResult(void);
uint8_t DTR_GetHandle(void);
uint16_t DTR_GetChannel(void);
bool DTR_IsInitialised(void);
// Builds the 20-byte transaction record of the stored parameters.
void DTR_BuildRecord(uint8_t* out20);
void DTR_ResetForTest(void);
}
