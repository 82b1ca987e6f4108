// Reply messages of the test console built on the heap: a handler that
// answers later (or more than once) allocates one, fills its body and hands
// it to the "PERS task", which renders it on the console. Also the
// ready-made answers: an unsolicited value or text (no prompt follows it)
// and a list of texts answered one text a part.
// Any task; the reply is only posted.
#pragma once

#include <cstdint>

#include "system/os_msg.h"
#include "system/sidata.h"

inline constexpr uint16_t SICCTM_MSG_REPLY = 0x2400;
inline constexpr uint16_t SICCTM_REPLY_BYTES = 640;

struct SICCTM_Reply {
    OS_Message header;  // length 640, kind 126 while it is being built
    SICCTM_ReplyBody body;
};
static_assert(sizeof(SICCTM_Reply) == SICCTM_REPLY_BYTES);

extern "C" {
// A new reply for the command id: status 0, empty parameter list, final.
SICCTM_Reply* SICCTM_AllocReply(uint32_t command);
// Hands a finished reply (message 0x2400) to the "PERS task"; the reply's
// memory goes with it.
void SICCTM_PostReply(SICCTM_Reply* reply);
// Unsolicited reports: one signed value, or a text (over 340 characters is
// a fatal stop); the final flag is clear, so the console adds no prompt.
void SICCTM_SendIntReply(uint32_t command, int32_t value);
void SICCTM_SendTextReply(uint32_t command, const char* text);
// Answers the texts one a part (each ending in a carriage return), the last
// one final. The array (at least one text) must outlive the answer; only one
// string-list answer runs at a time.
void SICCTM_SendStringListReply(uint32_t command, const char* const* texts, uint32_t count);
}
