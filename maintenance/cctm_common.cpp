#include "maintenance/cctm_common.h"

#include "maintenance/sicctm_reply.h"
#include "system/syserr.h"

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

bool CCTM_HasInts(const SICCTM_Request* request, uint32_t count) {
    return request->params.flavour == sidata_FLAVOUR_INT_32S && request->params.ints.count == count;
}

void CCTM_SetText(SICCTM_ReplyBody* reply, const char* text) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, text);
}

void CCTM_SetValue(SICCTM_ReplyBody* reply, int32_t value) {
    reply->status = SICCTM_STATUS_REPLY;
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

}  // extern "C"
