// The API's client requests and the delivery of their responses.
#include "api/api_client.h"

#include <cstring>

#include "api/api_frame.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "net/coap_server.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Argument of RunQueue, carried by value in the call message. The token travels beside the
// interaction so that earlier observations can be matched against it.
struct QueueCall {
    COAP_Interaction* interaction;
    uint64_t token;
    bool observe;
};

// One response on its way to its callback. The call owns payload and info, both heap blocks;
// payload is null and length 0 when the response had no body or never came.
struct ResultCall {
    API_ResultCallback* callback;
    uint8_t* payload;
    uint16_t length;
    API_ResponseInfo* info;
    uint32_t user;
    uint32_t code;
};

void RunQueue(void* payload) {
    QueueCall q;
    std::memcpy(&q, payload, sizeof q);
    if (q.observe) {
        // A new observation with a token replaces the earlier one.
        for (COAP_Interaction* i = COAP_InteractionList(); i != nullptr;) {
            // Read before the removal, so the walk never goes through an interaction that has just
            // been removed.
            COAP_Interaction* next = i->next;
            // The new request carries the same token, so the pointer comparison keeps it from
            // being removed as its own predecessor.
            if (i != q.interaction && i->role == COAP_ROLE_CLIENT && i->request != nullptr &&
                i->request->token == q.token && COAP_IsObserving(i)) {
                COAP_RemoveInteraction(i);
            }
            i = next;
        }
    }
    COAP_QueueClientRequest(q.interaction);
    API_RunServiceStep();
}

// Looks the interaction up by token only when the message runs, so no pointer can go stale while
// the cancel waits in the queue.
void RunCancel(void* payload) {
    uint64_t token;
    std::memcpy(&token, payload, sizeof token);
    COAP_RemoveInteraction(COAP_FindClientInteraction(token));
}

// Lends payload and info to the callback and frees both on return, so a callback must copy
// whatever it keeps.
void RunResult(void* payload) {
    ResultCall r;
    std::memcpy(&r, payload, sizeof r);
    r.callback(r.payload, r.length, r.info, r.user, r.code);
    OS_Free(r.payload);
    OS_Free(r.info);
}

uint32_t UintValue(const COAP_Option* o) {
    uint32_t v = 0;
    // Big-endian: the bytes 0x01 0x2C give 1 * 256 + 44 = 300. An empty option gives 0, and bytes
    // after the fourth are ignored.
    for (uint16_t i = 0; i < o->length && i < 4; ++i) v = v << 8 | o->value[i];
    return v;
}

// Expects a zeroed info: fields whose option is absent are not written, apart from the path's
// terminator.
void FillInfo(API_ResponseInfo* info, const COAP_Message* response) {
    size_t used = 0;
    bool first = true;
    for (const COAP_Option* o = response->options; o != nullptr; o = o->next) {
        if (o->number == COAP_OPTION_LOCATION_PATH) {
            // An element that would not fit is left out.
            const size_t need = o->length + (first ? 0 : 1);
            // Later elements need one more byte for the slash: "bearer" takes 6, then "v0" takes
            // 3, 9 in all. One byte stays reserved for the terminator. A shorter element after a
            // skipped one is still appended, so the path can lack a middle part.
            if (used + need > API_INFO_TEXT_BYTES - 1) continue;
            if (!first) info->location_path[used++] = '/';
            std::memcpy(info->location_path + used, o->value, o->length);
            used += o->length;
            first = false;
        } else if (o->number == COAP_OPTION_LOCATION_QUERY) {
            // With several query options, the last one that fits wins.
            if (o->length > API_INFO_TEXT_BYTES - 1) continue;
            std::memcpy(info->location_query, o->value, o->length);
            info->location_query[o->length] = '\0';
        } else if (o->number == COAP_OPTION_CONTENT_FORMAT) {
            info->content_format = static_cast<uint16_t>(UintValue(o));
        }
    }
    info->location_path[used] = '\0';
}

// Called by the CoAP layer in the "PERS task": the response, or null.
void OnResponse(COAP_Message* response, COAP_Endpoint* remote) {
    const uint32_t code = response != nullptr ? response->code : API_NO_RESPONSE;
    // The owner words bring back what API_SendRequest stored: the callback in 0, the user value in
    // 1.
    auto* callback = reinterpret_cast<API_ResultCallback*>(remote->owner[0]);
    if (callback == nullptr) return;
    auto* info = static_cast<API_ResponseInfo*>(OS_Calloc(1, sizeof(API_ResponseInfo)));
    uint8_t* copy = nullptr;
    uint16_t length = 0;
    if (response != nullptr) {
        FillInfo(info, response);
        if (response->payload_length > 0 && response->payload != nullptr) {
            length = response->payload_length;
            // The callback runs from a later message, after this function has returned, so it gets
            // its own copy of the body.
            copy = static_cast<uint8_t*>(OS_Malloc(length));
            std::memcpy(copy, response->payload, length);
        }
    }
    // Filled in without a response too, so the callback can tell which peer stayed silent.
    info->address = be::Get32(remote->address);
    info->port = remote->port;
    auto* call = static_cast<ResultCall*>(OS_AllocCallMsg(OS_TASK_PERS, RunResult, sizeof(ResultCall)));
    *call = ResultCall{callback, copy, length, info, static_cast<uint32_t>(remote->owner[1]), code};
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

// False means only that the API is inactive; a message that can't be built is a fatal stop. True
// means the request was queued, and its outcome reaches the callback later.
bool API_SendRequest(const API_Request* request, uint32_t method, uint64_t* token) {
    OS_AssertTask(OS_TASK_PERS);
    if (!API_IsActive()) return false;
    // A nonzero token is reused, which lets RunQueue find and replace the observation it belongs
    // to. Zero or a null handle draws a new one.
    const uint64_t t = token != nullptr && *token != 0 ? *token : COAP_NextToken();
    COAP_Message* m = COAP_NewMessage(COAP_TYPE_CON, method, COAP_NextMessageId(), nullptr, 0, 0, t);
    if (m == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (COAP_AddUriPath(&m->options, request->path) != COAP_OK) SYSERR_Fatal(1, 0, SYSERR_HERE());
    // A non-null handle is what makes the request an observation, so only GET is accepted with it.
    // Observe value 0 registers.
    if (token != nullptr) {
        if (method != COAP_METHOD_GET) SYSERR_Fatal(method, 0, SYSERR_HERE());
        *token = t;
        COAP_AddObserveOption(m, 0);
    }
    if (request->payload != nullptr) {
        COAP_SetContentFormat(m, COAP_CONTENT_FORMAT_API);
        COAP_SetPayload(m, m, request->payload, request->length, true);
    }
    COAP_Endpoint remote{};
    remote.kind = COAP_ENDPOINT_IPV4;
    be::Put32(remote.address, request->address);
    remote.port = request->port;
    remote.owner[0] = reinterpret_cast<uintptr_t>(request->callback);
    remote.owner[1] = request->user;
    COAP_Interaction* i =
        COAP_StartClientRequest(m, static_cast<uint8_t>(API_GetCoapHandle()), &remote, OnResponse);
    if (i == nullptr) SYSERR_Fatal(2, 0, SYSERR_HERE());
    COAP_SetResponseTimeout(i, request->timeout);
    auto* q = static_cast<QueueCall*>(OS_AllocCallMsg(OS_TASK_PERS, RunQueue, sizeof(QueueCall)));
    *q = QueueCall{i, t, token != nullptr};
    OS_SendCallMsg(OS_TASK_PERS);
    return true;
}

bool API_SendGet(const API_Request* request) { return API_SendRequest(request, COAP_METHOD_GET, nullptr); }
bool API_SendPost(const API_Request* request) { return API_SendRequest(request, COAP_METHOD_POST, nullptr); }
bool API_SendPut(const API_Request* request) { return API_SendRequest(request, COAP_METHOD_PUT, nullptr); }
bool API_SendDelete(const API_Request* request) { return API_SendRequest(request, COAP_METHOD_DELETE, nullptr); }
// Needs a non-null handle: with null this would go out as a plain GET. The token used is written
// back for a later API_CancelRequest.
bool API_SendObserve(const API_Request* request, uint64_t* token) {
    return API_SendRequest(request, COAP_METHOD_GET, token);
}

// Only posts the removal, so the request still exists on return. A result already posted to
// RunResult is delivered all the same.
void API_CancelRequest(uint64_t token) {
    auto* t = static_cast<uint64_t*>(OS_AllocCallMsg(OS_TASK_PERS, RunCancel, sizeof(uint64_t)));
    *t = token;
    OS_SendCallMsg(OS_TASK_PERS);
}
}
