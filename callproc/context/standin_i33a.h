// The channel operations and the reply builders as the current-channel,
// list-change and start-up modules call them. A stand-in until the channel
// operations module and the reply builders are built: each call is recorded
// through CP_ReqStandInNote; CP_SelectChannelNow and the plain operation
// submit a base channel activity, so the radio moves to the channel.
#pragma once

#include <cstdint>

#include "callproc/context/cp_activity.h"

extern "C" {
void CP_SelectChannelNow(uint16_t channel);
void CP_StartChannelOperation44(uint32_t owner1, uint32_t owner2, uint16_t channel,
                                const CP_ActivityCallbacks* callbacks, uint8_t value);
uint32_t CP_StartChannelOperationPlain(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                       uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel);
void CP_RunChannelOperation45(uint32_t owner1, uint32_t owner2, uint16_t last_channel);
void CP_SetLastOperationChannel(uint16_t channel);
bool CP_IsDataCallHoldingRadio(void);
}
