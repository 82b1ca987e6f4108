// MPT1327 random access: one request codeword held as an attempt record,
// sent in a random slot of each ALOHA frame when its category is admitted,
// then a response window of slots before the next transmission, up to a
// maximum number of transmissions. The module also keeps the request
// response timer (timer event 2) and the repeat-suppression window of the
// call set-up procedure. Everything runs in the "MPT task".
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

struct OS_Timer;

// Flags of an attempt record: bits 0..1 state, then the marks.
inline constexpr uint8_t MPT_ATTEMPT_STATE_MASK = 0x03;
inline constexpr uint8_t MPT_ATTEMPT_ACTIVE = 1;
inline constexpr uint8_t MPT_ATTEMPT_EXHAUSTED = 3;
inline constexpr uint8_t MPT_ATTEMPT_SLOT_CHOSEN = 0x04;
inline constexpr uint8_t MPT_ATTEMPT_SENT = 0x08;
inline constexpr uint8_t MPT_ATTEMPT_WAITING = 0x10;

// The category exempt from the normal-access and repeat-suppression tests.
inline constexpr uint8_t MPT_CATEGORY_EXEMPT = 0x10;

// Suppression states of the repeat window.
inline constexpr uint32_t MPT_SUPPRESS_OPEN = 1;
inline constexpr uint32_t MPT_SUPPRESS_LAST_ADDRESS = 2;
inline constexpr uint32_t MPT_SUPPRESS_ALL = 3;

// One request attempt (owned by its procedure).
struct MPT_AttemptRecord {
    uint8_t flags;
    uint8_t categoryMask;
    uint8_t codeword[6];  // the 48 information bits of the request
    uint8_t transmissions;
    uint8_t maxTransmissions;
    uint8_t slotsWaited;  // slots counted since the last transmission
    uint8_t chosenSlot;   // slot chosen in the current frame (0 = none)
};
static_assert(sizeof(MPT_AttemptRecord) == 12);

using MPT_Attempt = MPT_AttemptRecord;

struct MPT_RandomAccessState {
    OS_Ptr32<OS_Timer> requestTimer;
    uint32_t suppression;
    OS_Ptr32<MPT_AttemptRecord> current;
    OS_Ptr32<OS_Timer> windowTimer;
    uint8_t windowStarted;
    uint8_t lastPrefix;
    uint16_t lastIdent1;
    uint16_t lastIdent2;
};

extern "C" {
// record := {active, category, codeword, 0 sent, maximum, 0 waited}; the
// chosen slot stays as it was.
void MPT_InitAttempt(uint8_t category, uint8_t maxTransmissions, const uint8_t codeword[6],
                     MPT_AttemptRecord* record);
// Stops the attempt (clears bit 0: exhausted becomes 2, also idle).
void MPT_DropAttempt(MPT_AttemptRecord* record);
void MPT_SetCurrentAttempt(MPT_AttemptRecord* record);
// One received control-channel codeword for the current attempt: 1 when it
// transmitted in this slot, else 0.
uint32_t MPT_AttemptStep(void);

// The request attempt of the call set-up (dropped at every procedure start).
MPT_AttemptRecord* MPT_GetRequestAttempt(void);

// The request response timer (created at first use; expiry posts timer
// event 2).
void MPT_StartRequestTimer(uint32_t ms);
void MPT_DeleteRequestTimer(void);

// The repeat-suppression window.
void MPT_CreateRepeatWindow(void);  // a second creation is a fatal stop
void MPT_StartRepeatWindow(void);
void MPT_NoteAcceptedRequest(void);
void MPT_BlockRequests(void);
void MPT_OnRepeatWindowEnd(void);

void MPT_DeleteRandomAccessTimers(void);
void MPT_ResetRandomAccess(void);  // module reset: zeroes the state

// Tests.
const MPT_RandomAccessState* MPT_RandomAccessStateForTest(void);
// Replaces the burst transmission of the queued request (null: the real one).
void MPT_SetAttemptTransmitForTest(void (*transmit)(uint8_t options));
}
