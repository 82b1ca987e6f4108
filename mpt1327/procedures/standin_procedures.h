// Stand-in until the MPT1327 call modules are built (outgoing call start and
// requests, traffic channel, short and standard data): each entry records
// its call in the stand-ins' call log; queries answer what a test set.
#pragma once

#include <cstdint>

#include "trunking/core/trk_paced.h"

struct OS_Message;

extern "C" {
// Call-state procedures and their hooks.
void MPT_PayloadOnMessage(OS_Message* msg);
void MPT_StopPayload(void);     // the payload procedure's hook of the procedures reset
void MPT_EndPayloadCall(void);  // ends a call in progress at a stop
void MPT_ResetPayloadStart(void);

// The traffic channel.
void MPT_EnterTrafficChannel(void);

// Short and standard data, traffic channel.
void MPT_ResetPayload(void);

// The pressel callbacks of the request 0x102F (the paced signalling
// sender's source and end callbacks): the stand-in's press answers {0, 0}.
TRK_SignalWords MPT_PresselPressed(void);
void MPT_PresselReleased(uint32_t word);

}
