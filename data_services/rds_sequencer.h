// The preparation step sequencer of the "PERS task": before a slot job
// uses the channel, a fixed list of preparation steps runs for it one at a
// time (channel-step requests, a gated request, a data request, a position
// request, a slot data request). A step starts an asynchronous request and
// waits for its completion (its one-byte request id through
// RDS_SeqStepDone) or is skipped; the list's end hands the result to the
// completion given at initialisation. Beside it, the position options: which
// job kinds get a position and the minimum spacing of positions.
#pragma once

#include <cstdint>

#include "data_services/rds_arbiter.h"

inline constexpr uint8_t RDS_SEQ_NO_REQUEST = 6;
inline constexpr uint32_t RDS_ERR_SEQ_TRANSITION = 185;
inline constexpr uint32_t RDS_ERR_SEQ_COMPLETION = 201;
// Results.
inline constexpr uint32_t RDS_SEQ_DONE = 0, RDS_SEQ_ABORTED = 1, RDS_SEQ_WITHDRAWN = 2, RDS_SEQ_INTERRUPTED = 3;

inline constexpr uint32_t RDS_PARAM_POSITION_MODE_KIND0 = 0x01450C;  // kinds 1, 2: 0x1450D, 0x1450E
inline constexpr uint32_t RDS_PARAM_POSITION_SPACING = 0x014512;

typedef void RDS_SeqCompletion(uint32_t result);

extern "C" {
void RDS_SeqInit(RDS_SeqCompletion* completion);
void RDS_SeqStartA(RDS_ArbiterJob* job);
void RDS_SeqStartB(RDS_ArbiterJob* job);
void RDS_SeqInterrupt(void);
void RDS_SeqWithdraw(void);
void RDS_SeqAbort(void);
// The completion of a step's request: true when `id` is the outstanding one.
bool RDS_SeqStepDone(uint8_t id);
// The gated request's result callback (its slot is the request id).
void RDS_SeqStepDoneCallback(void* object, uint8_t slot, uint8_t failed, uint32_t code);
// State (0xFFFF not running) with the step count in bits 4..7.
uint16_t RDS_SeqDiagnosticWord(void);
uint32_t RDS_SeqState(void);

// ---- position options
void RDS_LoadPositionOptions(uint16_t element);
bool RDS_PositionAllowed(uint32_t kind, uint32_t flag);
void RDS_NotePositionTime(void);
bool RDS_PositionTooSoon(void);

// ---- tests
void RDS_SeqResetForTest(void);
}
