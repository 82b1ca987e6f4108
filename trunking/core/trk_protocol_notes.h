// What the active trunking protocol tells the core about the site it is on
// and the link to it, beyond the acquisition events: the site's hand-off
// value (its system identity code as the site's ALOHA and broadcasts carry
// it), the ALOHA and move options, the link code and link flag of the
// protocol's link reports, that the protocol runs, and the core's
// current-call record, whose channel the protocol notes as it acquires one.
//
// "CP task": DMR Tier III, the only writer, runs there.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"

// The hand-off value while none was heard.
inline constexpr uint32_t TRK_HANDOFF_NONE = 0xFFFFFFFF;

// The current-call record's phase word: 2 = the call runs on the noted
// channel (a new acquisition does not touch the record then).
inline constexpr uint32_t TRK_CALL_RECORD_ACTIVE = 2;

// The four flags of the current-call record.
inline constexpr uint8_t TRK_CALL_FLAG_COUNT = 4;

struct TRK_CallRecord {
    uint32_t phase;  // TRK_CALL_RECORD_ACTIVE or another value
    uint32_t state;  // a second state word: 2 becomes 1 when a channel is noted
    uint8_t flags[TRK_CALL_FLAG_COUNT];
    uint16_t channel;  // the channel noted (12 bits), 0 = none
};

extern "C" {
// ---- the site's hand-off value
// Keeps the value and hands it to the system identity check as a system
// identity code heard on the control channel (a running check compares it;
// otherwise it is only kept).
void TRK_CheckHandOff(uint16_t value);
// Forgets the kept value.
void TRK_ClearHandOff(void);
// The last value (TRK_HANDOFF_NONE when none since the clear).
uint32_t TRK_GetHandOffValue(void);

// ---- options the site announces
void TRK_SetAlohaOption(bool on);
bool TRK_GetAlohaOption(void);
void TRK_SetMoveOption(bool on);
bool TRK_GetMoveOption(void);

// ---- link reports: link code 7 arrives as (2, 1), link code 8 as (1, 0); the
// code (2 good, 1 bad) is also a sample of the windowed error check
void TRK_NoteLinkCode(uint32_t code);
void TRK_NoteLinkFlag(uint32_t flag);
uint32_t TRK_GetLinkCode(void);
uint32_t TRK_GetLinkFlag(void);

// ---- the protocol runs (set when it says so, which also posts the start of
// acquisition to the "CP task"; cleared by the clear below)
void TRK_NotifyProtocolRunning(void);
bool TRK_IsProtocolRunning(void);
void TRK_ClearProtocolRunning(void);

// ---- the current-call record
// Unless the phase word is TRK_CALL_RECORD_ACTIVE: the four flags cleared
// and the tuned channel (bits 0-11 of the control-channel word) noted; a
// state word of 2 becomes 1.
void TRK_NoteCallChannel(void);
// Everything 0.
void TRK_ClearCallRecord(void);
TRK_CallRecord TRK_GetCallRecord(void);
void TRK_SetCallRecordPhase(uint32_t phase);
void TRK_SetCallRecordState(uint32_t state);
void TRK_SetCallRecordFlag(uint8_t index, uint8_t value);

// ---- the loss marker: set by the protocol when it lost the payload channel
// (its hang count ran out); kept until the reset
void TRK_SetLossMarker(uint8_t value);
uint8_t TRK_GetLossMarker(void);

// ---- receive audio on a payload channel: no setting of the core withholds
// it, so the query is always true; the protocol asks it before it opens the
// receive audio of a grant that carries audio.
bool TRK_IsAudioPermitted(void);

// ---- tests
void TRK_ProtocolNotesResetForTest(void);
}
