// Heap-built reply messages of the test console and the ready-made answers
// built on them.
#include "maintenance/sicctm_reply.h"

#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {
// The one string-list answer in progress; the next list overwrites it.
SICCTM_StringList g_string_list{};
}  // namespace

extern "C" {

// The caller owns the block until it hands it to SICCTM_PostReply. Header and body are both set
// here, so callers change only what differs from the defaults.
SICCTM_Reply* SICCTM_AllocReply(uint32_t command) {
    auto* reply = static_cast<SICCTM_Reply*>(OS_Malloc(sizeof(SICCTM_Reply)));
    reply->header = OS_Message{SICCTM_REPLY_BYTES, SICCTM_MSG_REPLY, OS_MSG_KIND_HEAP_BUILT};
    SICCTM_InitReplyBody(&reply->body, command);
    return reply;
}

void SICCTM_PostReply(SICCTM_Reply* reply) {
    // The reply must not be touched after this call, as the receiving task may already be using
    // it.
    OS_ForwardMessage(OS_TASK_PERS, SICCTM_MSG_REPLY, &reply->header);
}

void SICCTM_SendIntReply(uint32_t command, int32_t value) {
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    sidata_Init(&reply->body.results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->body.results, value);
    reply->body.final_part = 0;
    SICCTM_PostReply(reply);
}

void SICCTM_SendTextReply(uint32_t command, const char* text) {
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    uint32_t length = 0;
    // A result of 0 means the text was not accepted; length then goes into the fatal stop.
    if (sidata_SetString(&reply->body.results, text, &length) == 0) {
        SYSERR_Fatal(SICCTM_FATAL_TEXT_TOO_LONG, length, SYSERR_CALLER());
    }
    reply->body.final_part = 0;
    SICCTM_PostReply(reply);
}

void SICCTM_SendStringListReply(uint32_t command, const char* const* texts, uint32_t count) {
    // Kept in static storage because the answer goes on after this function returns. It is filled
    // before SICCTM_ContinueStringList gets its address below.
    g_string_list = SICCTM_StringList{texts, 0, count};
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    SICCTM_ContinueStringList(&reply->body, OS_PtrToU32(&g_string_list));
    SICCTM_PostReply(reply);
}

}  // extern "C"
