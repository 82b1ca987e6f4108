// The trunked application's request entry points into the "MPT task": each
// copies the caller's record into a message for the task before it
// returns. For now only the start of MPT1327 operation; the call, data and
// option requests follow with the call modules.
#pragma once

#include <cstdint>

struct MPT_StartBlock;

extern "C" {
// Posts MPT_MSG_START (0x103E, 28 bytes: the header and the 20-byte start
// block image) to the "MPT task".
void MPT_ReqStart(const MPT_StartBlock* block);
}
