// The system identity check: confirms that the system broadcasting on the
// control channel is the wanted one, and later that it stays so. An owner
// (the acquisition machine, or a protocol layer while it samples a channel)
// sets up one check with a mode, the expected system identity code, the
// control channel and a result callback; the protocol hands every system
// identity code it hears there to TRK_CheckSystemCode, which compares and
// classifies it through the protocol operations and calls back with a result
// record in the layout of TRK_ChannelClass. A timer bounds the wait.
//
// One check exists at a time; it lives in the "CP task". The MPT1327 layer
// reaches it from the "MPT task" only through the posted forms; the timer's
// expiry is posted to the "CP task" before it acts.
#pragma once

#include <cstdint>

#include "trunking/core/trk_ops.h"

// Modes.
inline constexpr uint32_t TRK_SYSCHK_MODE_CONFIRM = 1;  // confirm once, with repeats
inline constexpr uint32_t TRK_SYSCHK_MODE_MONITOR = 2;  // monitor continuously
inline constexpr uint32_t TRK_SYSCHK_MODE_SHORT = 3;    // short confirm

// States.
inline constexpr uint32_t TRK_SYSCHK_CLEARED = 0;
inline constexpr uint32_t TRK_SYSCHK_SET_UP = 1;
inline constexpr uint32_t TRK_SYSCHK_RUNNING = 2;

// Result codes (the first word of the result record).
inline constexpr uint32_t TRK_SYSCHK_ACCEPTED = 1;  // rest as ClassifyChannel gave it
inline constexpr uint32_t TRK_SYSCHK_TIMEOUT = 2;   // rest zero
inline constexpr uint32_t TRK_SYSCHK_MISMATCH = 3;  // rest zero
inline constexpr uint32_t TRK_SYSCHK_MOVED = 4;     // rest zero: the control channel changed

// Radio event broadcast when a monitoring check times out.
inline constexpr uint32_t TRK_SYSCHK_TIMEOUT_EVENT = 18;

// Error reports.
inline constexpr uint32_t TRK_ERR_SYSCHK_SETUP = 145;        // bad mode or null callback
inline constexpr uint32_t TRK_ERR_SYSCHK_NO_CALLBACK = 187;  // a code for a check without callback
inline constexpr uint32_t TRK_ERR_SYSCHK_BAD_MODE = 222;     // a running check with an unknown mode

// The result callback (called in the "CP task"); the record is valid only
// during the call.
typedef void TRK_SystemCheckCallback(const TRK_ChannelClass* result);

// The record TRK_PostSystemCheck posts (16 bytes).
struct TRK_SystemCheckRequest {
    uint32_t mode;
    uint16_t expected_code;    // 0 = none
    uint16_t control_channel;  // the channel word the check is valid on
    uint8_t repeat_flag;
    uint8_t protocol;          // TRK_PROTOCOL_*
    uint8_t unused[2];
    uint32_t callback;         // TRK_SystemCheckCallback, as a 32-bit code address
};
static_assert(sizeof(TRK_SystemCheckRequest) == 16);

extern "C" {
// ---- in the "CP task" (the DMR Tier III layer and the acquisition machine)
// A mode outside 1..3 or a null callback is report 145 and clears the check;
// otherwise the fields are stored, the timer stopped, counter and modifier
// cleared, state set up.
void TRK_SetupSystemCheck(uint32_t mode, uint16_t expected_code, uint16_t control_channel, uint8_t repeat_flag,
                          uint8_t protocol, TRK_SystemCheckCallback* callback);
// Stops the timer, clears counter and modifier; a set-up or running check
// (re)starts its timer and runs.
void TRK_StartSystemCheck(void);
// Stops the timer, clears counter and modifier; running becomes set up.
void TRK_StopSystemCheck(void);
// TRK_StopSystemCheck unless the mode is 3.
void TRK_StopSystemCheckUnlessShort(void);
// Every field 0 (no callback), timer stopped.
void TRK_ClearSystemCheck(void);
// A system identity code heard on the control channel (only a running check
// takes it).
void TRK_CheckSystemCode(uint16_t code);
// The timer's expiry, posted: result 2 (3 after a mismatch), stop, callback;
// a monitoring check also broadcasts radio event 18.
void TRK_OnSystemCheckTimeout(void);
// The timer duration of the check as set up: mode 1 R + 10, mode 2 the
// larger of R + 10 and the network's system-check time-out, mode 3
// (B + B / 2) x 2 + 10 (R the repeated response time, B the base response
// time of the check's protocol).
uint32_t TRK_SystemCheckDurationMs(void);

// ---- posted forms: any task; the work runs in the "CP task"
// Sets the check up from the record and starts it.
void TRK_PostSystemCheck(const TRK_SystemCheckRequest* request);
void TRK_PostClearSystemCheck(void);
void TRK_PostSystemCode(const uint16_t* code);

// For inspection: TRK_SYSCHK_CLEARED, _SET_UP or _RUNNING.
uint32_t TRK_GetSystemCheckState(void);

// Test aid: the module's RAM as at a start. The timer is dropped, not
// deleted: a test's kernel boot may have reset the heap it came from.
void TRK_SystemCheckResetForTest(void);
// The DMR Tier III layer's name for TRK_StartSystemCheck: a set-up or
// running check (re)starts its timer and runs.
void TRK_SendSystemCheck(void);
}
