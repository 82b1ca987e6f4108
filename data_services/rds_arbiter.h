// The slot job arbiter of the "PERS task": the request source slots submit
// up to three jobs (one per slot index); the one with the highest priority
// becomes current, is prepared by the preparation step sequencer, asks
// call processing for the channel with 0x1804 and follows the request-slot
// replies. While a job owns the channel the emergency voice stage pauses.
// The outcome goes back to the slot records. A supervision timer (3500 ms
// while call processing owes an answer, 25000 ms while the sequencer runs)
// stops the radio when it expires.
#pragma once

#include <cstdint>

inline constexpr uint16_t RDS_MSG_CP_JOB_TARGET = 0x183B;  // to the "CP task", native {u32 slot, u32 unit}
inline constexpr uint32_t RDS_ARBITER_NO_SLOT = 6;
inline constexpr uint32_t RDS_ARBITER_JOBS = 3;
inline constexpr uint32_t RDS_ARBITER_REQUEST_MS = 3500;
inline constexpr uint32_t RDS_ARBITER_PREPARE_MS = 25000;
inline constexpr uint32_t RDS_ERR_ARBITER_TRANSITION = 981;
inline constexpr uint32_t RDS_SUBMIT_BYTES = 20;

// Result words handed to the slot records.
inline constexpr uint32_t RDS_ARB_RESULT_NORMAL = 1, RDS_ARB_RESULT_REFUSED = 2, RDS_ARB_RESULT_REFUSED_20000 = 4,
                          RDS_ARB_RESULT_REFUSED_40000 = 5;

struct RDS_ArbiterJob {
    uint8_t active;
    uint32_t slot;
    uint32_t request_mode;
    uint32_t priority;
    uint32_t kind;      // preparation kind 0..2, also the 0x1804 value
    uint8_t slot_byte;  // the slots' emergency byte, flag B of 0x1804
    uint8_t skip;       // the slot's data step made
    uint8_t reserved;
};

struct RDS_ArbiterView {
    uint32_t state;
    uint32_t current;
    uint32_t request_slot;
    uint8_t withdraw;
    uint32_t result;
    uint8_t supervising;
    uint32_t supervision_ms;
};

extern "C" {
void RDS_ArbiterInit(void);
// The 20-byte submission, big-endian: u32 slot, u32 request mode,
// u32 priority, u32 kind, u8 slot byte, u8 skip, u8 0, u8 reserved.
void RDS_ArbiterSubmit(const uint8_t* request20);
void RDS_ArbiterWithdraw(uint32_t slot, uint32_t flag);
void RDS_ArbiterOnSeqDone(uint32_t result);
void RDS_ArbiterEvent(uint32_t event);
const RDS_ArbiterJob* RDS_ArbiterGetJob(uint32_t index);

// ---- tests
void RDS_GetArbiterView(RDS_ArbiterView* out);
void RDS_ArbiterResetForTest(void);
}
