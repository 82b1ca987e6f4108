/*
 * Validates console requests and produces their answers in two ways. A handler that still holds
 * its reply body fills it in place, while code that no longer has one allocates and posts a fresh
 * reply. The deferred variant packs the answer into a call-message, and PostInPers unpacks it in
 * the receiving task and posts it by the direct route.
 */
#include "maintenance/cctm_common.h"

#include <cstring>

#include "maintenance/sicctm_reply.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Travels by value inside the call-message, so the caller's text need not outlive the call.
// has_text keeps a null text apart from an empty one.
struct LaterAnswer {
    uint32_t command;
    uint32_t status;
    uint8_t final_part;
    uint8_t has_text;
    char text[sidata_STRING_MAX + 1];
};

void PostInPers(void* payload) {
    LaterAnswer a;
    std::memcpy(&a, payload, sizeof a);
    CCTM_PostAnswer(a.command, a.status, a.has_text != 0 ? a.text : nullptr, a.final_part);
}

}  // namespace

extern "C" {

bool CCTM_CheckRequest(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool CCTM_IsNone(const SICCTM_Request* request) { return request->params.flavour == sidata_FLAVOUR_NONE; }

bool CCTM_CheckNoParams(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t command) {
    if (!CCTM_CheckRequest(request, reply, command)) return false;
    if (CCTM_IsNone(request)) return true;
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    return false;
}

bool CCTM_HasInts(const SICCTM_Request* request, uint32_t count) {
    // The count is read only once the flavour shows that the list holds integers.
    return request->params.flavour == sidata_FLAVOUR_INT_32S && request->params.ints.count == count;
}

void CCTM_SetText(SICCTM_ReplyBody* reply, const char* text) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, text);
}

void CCTM_SetValue(SICCTM_ReplyBody* reply, int32_t value) {
    reply->status = SICCTM_STATUS_REPLY;
    // The flavour is set before the value is added.
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->results, value);
}

void CCTM_PostAnswer(uint32_t command, uint32_t status, const char* text, uint8_t final_part) {
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    reply->body.status = status;
    if (text != nullptr) sidata_SetStringOrFail(&reply->body.results, text);
    reply->body.final_part = final_part;
    SICCTM_PostReply(reply);
}

void CCTM_PostAnswerLater(uint32_t command, uint32_t status, const char* text, uint8_t final_part) {
    // The empty braces zero the text, so the byte after the at most sidata_STRING_MAX characters
    // copied by strncpy stays the terminator.
    LaterAnswer a{command, status, final_part, static_cast<uint8_t>(text != nullptr ? 1 : 0), {}};
    if (text != nullptr) std::strncpy(a.text, text, sidata_STRING_MAX);
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &PostInPers, sizeof a);
    // The payload must be complete before the message is sent.
    std::memcpy(p, &a, sizeof a);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // extern "C"
