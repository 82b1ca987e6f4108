// The emergency resources.
#include "api/api_emergency.h"

#include <cstring>

#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/proto/emergency.pb.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Keeps four emergency flags in g and serves them over two CoAP resources. Messages from the radio
// application enter through API_EmergencyListener, which copies the two kinds it knows into
// call-messages; OnIndication and OnLimits then update the flags and notify observers, who get the
// state from AnswerState just as a GET does. In the other direction a PUT or DELETE on the intent
// changes that flag and may post a request. API_StartEmergency has to run before requests arrive,
// since the handlers treat a missing resource as fatal.
constexpr uint32_t kCodeOffset = 12;
constexpr uint32_t kLimitsWordOffset = 116;
constexpr uint32_t kAvailableBit = 1u << 4;

// The values index both State::resources and the rows in API_StartEmergency, so the two orders
// have to match.
enum Resource { kState, kIntent, kResourceCount };

struct State {
    COAP_Resource* resources[kResourceCount] = {};
    uint8_t active = 0;
    uint8_t voice = 0;
    uint8_t available = 0;
    // Independent of active: an indication that starts an emergency leaves it 0, so only a PUT
    // raises it.
    uint8_t intent = 0;
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

void CheckResource(Resource r) {
    if (!API_IsActive() || g.resources[r] == nullptr) Fatal(r);
}

void PostRequest(uint32_t request) {
    uint8_t m[API_EMERGENCY_REQUEST_BYTES] = {};
    const OS_Message header{static_cast<uint16_t>(sizeof m), API_MSG_EMERGENCY_REQUEST, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = API_EMERGENCY_SUB_ADDRESS;
    m[10] = node;
    m[11] = API_EMERGENCY_SUB_ADDRESS;
    be::Put32(m + 12, request);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void NotifyState() {
    // Flags changed before the resource exists are kept and simply go unannounced; a later GET
    // reports them.
    if (g.resources[kState] == nullptr) return;
    if (COAP_NotifyObservers(g.resources[kState]) != COAP_OK) Fatal(1);
    API_RunServiceStep();
}

void OnIndication(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    switch (be::Get32(m + kCodeOffset)) {
        case 0:
        case 1:
        case 8:
        // These codes leave voice alone: after code 3, a code 0 keeps voice at 1 until one of the
        // ending codes below arrives.
        case 12: g.active = 1; break;
        case 3:
            g.active = 1;
            g.voice = 1;
            break;
        case 2:
        case 4:
        case 9:
        case 10:
        case 11:
            g.active = 0;
            g.voice = 0;
            // The intent ends with the emergency, so the next accepted PUT counts as new and posts
            // a start request again.
            g.intent = 0;
            break;
        default: break;  // 5, 6, 7 and codes above 12
    }
    NotifyState();
}

void OnLimits(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    // Only bit 4 counts: a word of 0x10 gives 1, while 0x0F gives 0. Losing availability blocks
    // later PUTs but leaves active and intent untouched.
    g.available = (be::Get32(m + kLimitsWordOffset) & kAvailableBit) != 0 ? 1 : 0;
    NotifyState();
}

int32_t AnswerState(const COAP_Message* request, COAP_Message* response) {
    EmergencyState msg = EmergencyState_init_zero;
    msg.has_active = true;
    msg.active = g.active != 0;
    // The voice field is present only while an emergency is active; otherwise it is left out
    // rather than sent as false.
    msg.has_voice = g.active != 0;
    msg.voice = g.voice != 0;
    msg.has_available = true;
    msg.available = g.available != 0;
    API_EncodedPayload payload{};
    if (!API_EncodeToHeap(&payload, &msg, EmergencyState_fields)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    // Freed before the result is examined, so none of the returns below has to release the encoded
    // buffer.
    API_FreePayload(&payload);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (r != COAP_OK) Fatal(static_cast<uint32_t>(r), 1);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

}  // namespace

extern "C" {

void API_StartEmergency(void) {
    struct Row {
        const char* path;
        uint16_t methods;
        COAP_Handler* handler;
        COAP_Notifier* notifier;
        uint32_t interval;
    };
    const Row rows[kResourceCount] = {
        {"emergency/v0", COAP_ALLOW_GET, API_HandleEmergency, API_NotifyEmergency, 15},
        {"emergency/v0/intent", COAP_ALLOW_PUT | COAP_ALLOW_DELETE, API_HandleEmergencyIntent, nullptr, 0},
    };
    for (uint32_t i = 0; i < kResourceCount; ++i) {
        if (g.resources[i] != nullptr) Fatal(i, 0);
        const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, rows[i].methods, 0};
        g.resources[i] =
            COAP_CreateResource(rows[i].path, nullptr, &options, rows[i].handler, rows[i].notifier, rows[i].interval);
        if (g.resources[i] == nullptr) Fatal(i, 1);
    }
}

void API_EmergencyListener(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    OS_CallFunction* fn = nullptr;
    uint32_t size = 0;
    if (msg->number == API_MSG_EMERGENCY_INDICATION) {
        fn = OnIndication;
        // The size is both the shortest message accepted and the number of bytes copied, so it has
        // to cover the offsets the handler reads.
        size = API_EMERGENCY_INDICATION_BYTES;
    } else if (msg->number == API_MSG_RADIO_LIMITS) {
        fn = OnLimits;
        size = API_RADIO_LIMITS_BYTES;
    } else {
        return;
    }
    API_PostMessageCopy(msg, size, fn);
}

int32_t API_HandleEmergency(COAP_Message* request, COAP_Message* response) {
    CheckResource(kState);
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    return AnswerState(request, response);
}

int32_t API_NotifyEmergency(COAP_Observer*, COAP_Message* response) {
    CheckResource(kState);
    AnswerState(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

int32_t API_HandleEmergencyIntent(COAP_Message* request, COAP_Message* response) {
    CheckResource(kIntent);
    if (request->code == COAP_METHOD_PUT) {
        if (g.available == 0) return Answer(response, COAP_CODE_503_UNAVAILABLE);
        if (g.intent != 0) return Answer(response, COAP_CODE_204_CHANGED);
        g.intent = 1;
        // With an emergency already running the intent is only recorded: no second start is
        // posted, yet the answer is still 2.01.
        if (g.active == 0) PostRequest(API_EMERGENCY_START);
        return Answer(response, COAP_CODE_201_CREATED);
    }
    if (request->code == COAP_METHOD_DELETE) {
        // The cancel is posted even when no intent was set and without looking at available. The
        // active and voice flags stay as they are until an indication reports the end.
        g.intent = 0;
        PostRequest(API_EMERGENCY_CANCEL);
        return Answer(response, COAP_CODE_202_DELETED);
    }
    Fatal(request->code);
}

uint32_t API_EmergencyFlagsForTest(void) {
    // Active and available alone give 1 + 4 = 5.
    return static_cast<uint32_t>(g.active) | static_cast<uint32_t>(g.voice) << 1 |
           static_cast<uint32_t>(g.available) << 2 | static_cast<uint32_t>(g.intent) << 3;
}

void API_EmergencyResetForTest(void) { g = State{}; }
}
