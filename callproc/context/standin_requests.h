// Calls of the channel requests and the channel operations into modules not
// built yet: the reply and notice builders of the channel selection. A stand-in until those are built: each call is recorded (name
// and two arguments) through a hook and the answers are settable.
#pragma once

#include <cstdint>

typedef void CP_ReqStandInHook(const char* name, uint32_t a, uint32_t b);

extern "C" {
void CP_SendDisplayText(uint32_t node, uint32_t sub_address, uint32_t code, uint32_t handle);
void CP_SendReplyKind4Flag(uint32_t node, uint32_t sub_address, uint32_t handle);
void CP_SendDisplayText3(uint32_t node, uint32_t sub_address, uint32_t handle);
void CP_SendChannelNotice(uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t channel);
void CP_SendReplyKind2(uint32_t handle, uint32_t node, uint32_t sub_address);
// 0x1CAA to the requester.
void CP_SendOperationResult(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t kind, uint32_t status,
                            uint32_t code, uint8_t flag);

// Shared recorder of this branch's stand-ins.
void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b);
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook);
}
