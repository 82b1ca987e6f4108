// Heap-built reply messages of the test console.
#include "maintenance/sicctm_reply.h"

#include "system/os_heap.h"
#include "system/os_task.h"

extern "C" {

SICCTM_Reply* SICCTM_AllocReply(uint32_t command) {
    auto* reply = static_cast<SICCTM_Reply*>(OS_Malloc(sizeof(SICCTM_Reply)));
    reply->header = OS_Message{SICCTM_REPLY_BYTES, SICCTM_MSG_REPLY, OS_MSG_KIND_HEAP_BUILT};
    SICCTM_InitReplyBody(&reply->body, command);
    return reply;
}

void SICCTM_PostReply(SICCTM_Reply* reply) {
    OS_ForwardMessage(OS_TASK_PERS, SICCTM_MSG_REPLY, &reply->header);
}

}  // extern "C"
