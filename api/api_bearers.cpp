// The peer table, the bearer resources and the peer operations shared by
// the API's client modules.
#include "api/api_bearers.h"

#include <cstdio>
#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/api_network.h"
#include "api/api_radio.h"
#include "api/api_talk.h"
#include "api/api_time.h"
#include "api/api_uri.h"
#include "api/proto/bearers.pb.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "net/ipsock.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Keeps a fixed table of bearers, the local one in slot 0 and registered network peers after it,
// and serves it through CoAP resources. A POST fills a slot, creates the bearer's own resource and
// posts an announcement; a DELETE posts another and clears the slot. A preference PUT posts a
// request to the radio and is answered on a later call, once API_OnBearerIndication has stored the
// result in g.pref. Client modules look peers up by id and keep tokens, flags, retry timers and
// received info in the slots. API_StartBearers must run first, as it gives the slots their ids.
constexpr const char* kListPath = "bearer/v0";
constexpr const char* kPreferencePath = "bearer/v0/preference";
constexpr const char* kRadioBasePath = "radio/v0";
constexpr uint16_t kTrunkedChannel = 0xFFFE;
constexpr uint32_t kBearerPathChars = 199;
constexpr uint32_t kFormattedUriBytes = 257;
constexpr uint32_t kPeerUriAddressBytes = 16;

// A callback that fires once, kept in the slot of the bearer it waits for; argument is handed back
// to it unchanged.
struct Waiter {
    uint32_t argument;
    API_PeerWaiterFn* function;
    uint8_t armed;
};

// One bearer slot. services[i] is service i + 1.
struct Slot {
    // Equal to the slot's index once API_StartBearers has run, and kept so by ClearSlot.
    uint32_t id;
    char name[API_BEARER_NAME_CHARS + 1];
    API_PeerEndpoint services[API_PEER_SERVICES];
    uint64_t radio_token;
    uint8_t radio_flag;
    OS_Timer* radio_timer;
    API_PeerRadioInfo radio_info;
    uint64_t network_token;
    uint8_t network_flag;
    OS_Timer* network_timer;
    API_PeerNetworkInfo network_info;
    Waiter waiter;
    uint64_t subscription_token;
    uint8_t subscription_flag;
    uint16_t kind;
    // Null while the bearer has no resource of its own; API_HandleBearer finds the slot by
    // comparing this pointer.
    COAP_Resource* resource;
};

struct State {
    Slot slots[API_BEARER_SLOTS];
    COAP_Resource* list = nullptr;
    COAP_Resource* preference = nullptr;
    API_BearerPreference pref{API_BEARER_NONE, API_BEARER_NONE, API_BEARER_RESULT_NONE, 0};
    API_NetworkInfoReportFn* network_report = nullptr;
    API_RadioInfoReportFn* radio_report = nullptr;
    API_VoiceResultReportFn* voice_report = nullptr;
    API_PeerObserveStartFn* observe_start = nullptr;
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }
void Report(uint32_t code, uint32_t aux = 0) { SYSERR_Report(code, SYSERR_CALLER(), aux, 0); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// Does not look at the kind, so a free slot is found as well. Callers that need a bearer in use
// must check the kind or an empty path; null comes back only for an id outside the table.
Slot* ById(uint32_t bearer) {
    for (Slot& b : g.slots) {
        if (b.id == bearer) return &b;
    }
    return nullptr;
}

// For callers that must pass a valid index: an index out of range is fatal here, while ById
// answers an unknown id with null.
Slot& AtSlot(uint32_t slot) {
    if (slot >= API_BEARER_SLOTS) Fatal(slot, 1);
    return g.slots[slot];
}

uint32_t SlotOf(const Slot* b) { return static_cast<uint32_t>(b - g.slots); }

// Timers and the resource are released before the memset, which would otherwise wipe their
// handles. The tokens, flags, waiter and received info go with the slot, and the waiter is not
// called. The id is written back because ById depends on it.
void ClearSlot(uint32_t slot) {
    Slot& b = AtSlot(slot);
    API_StopTimer(&b.radio_timer);
    API_StopTimer(&b.network_timer);
    if (b.resource != nullptr && COAP_RemoveResource(&b.resource) != COAP_OK) Fatal(slot, 2);
    std::memset(&b, 0, sizeof b);
    b.id = slot;
    b.kind = API_BEARER_KIND_FREE;
}

// out must hold kBearerPathChars + 1 bytes. API_FindBearerByPath rebuilds the path the same way,
// so the format must stay the same for creating and finding.
void BearerPath(const char* name, char* out) {
    std::snprintf(out, kBearerPathChars + 1, "%s/%s", kListPath, name);
}

COAP_Resource* CreateBearerResource(const char* name) {
    char path[kBearerPathChars + 1];
    BearerPath(name, path);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_DELETE, 0};
    return COAP_CreateResource(path, nullptr, &options, API_HandleBearer, nullptr, 0);
}

// Takes id and name from the slot, so it has to run before the slot is cleared. The id goes in
// big-endian at byte 12, the name with its terminator at byte 16, and byte 67 tells a new bearer
// (1) from a removed one (0).
void PostAnnounce(const Slot& b, uint8_t announced) {
    uint8_t m[API_BEARER_ANNOUNCE_BYTES] = {};
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = API_BEARER_ANNOUNCE_BYTES;
    h->number = API_MSG_BEARER_ANNOUNCE;
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = API_BEARER_SUB_ADDRESS;
    m[10] = node;
    m[11] = API_BEARER_SUB_ADDRESS;
    be::Put32(m + 12, b.id);
    std::memcpy(m + 16, b.name, API_BEARER_NAME_CHARS + 1);
    m[67] = announced;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// The name becomes one segment of the resource path, so a character such as '/' would change the
// path's structure. An empty name is refused too, since it would leave no segment.
bool ValidName(const char* name) {
    const size_t n = std::strlen(name);
    if (n == 0 || n > API_BEARER_NAME_CHARS) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// ---- payload helpers

bool EncodeUri(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    const auto* e = static_cast<const API_PeerEndpoint*>(*arg);
    char address[kPeerUriAddressBytes];
    IPSOCK_FormatAddress(e->address, address, sizeof address);
    char uri[kFormattedUriBytes];
    std::snprintf(uri, sizeof uri, "coap://%s:%u/%s", address, static_cast<unsigned>(e->port), e->path);
    // API_EncodeString expects a pointer to the text pointer, as nanopb passes its arguments, so
    // the array needs this extra variable.
    void* text = uri;
    return API_EncodeString(stream, field, &text);
}

// BearerServices of a slot: 1..3 always, 4..10 when present.
void FillServices(BearerServices* msg, const Slot& b) {
    // The order is the service numbering: entry i belongs to services[i], which is service i + 1.
    // DecodeServicesField lists the fields in the same order, and a change in one must be made in
    // the other.
    pb_callback_t* fields[API_PEER_SERVICES] = {&msg->radio,         &msg->network,  &msg->voice, &msg->selection,
                                                &msg->subscriptions, &msg->location, &msg->status, &msg->text,
                                                &msg->groups,        &msg->data};
    for (uint32_t i = 0; i < API_PEER_SERVICES; ++i) {
        if (i >= 3 && b.services[i].path[0] == '\0') continue;
        fields[i]->funcs.encode = EncodeUri;
        // The message points into the slot, so the slot must not change until encoding has ended.
        fields[i]->arg = const_cast<API_PeerEndpoint*>(&b.services[i]);
    }
}

bool EncodeServicesField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    BearerServices msg = BearerServices_init_zero;
    FillServices(&msg, *static_cast<const Slot*>(*arg));
    return pb_encode_tag_for_field(stream, field) && pb_encode_submessage(stream, BearerServices_fields, &msg);
}

bool EncodeSummaries(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    (void)arg;
    // A repeated field filled by one callback: each bearer in use writes its own tag and
    // submessage, and an empty table writes nothing and still succeeds.
    for (const Slot& b : g.slots) {
        if (b.kind == API_BEARER_KIND_FREE) continue;
        API_NetworkView view;
        API_GetNetworkView(b.id, &view);
        BearerSummary summary = BearerSummary_init_zero;
        summary.name.funcs.encode = API_EncodeString;
        summary.name.arg = const_cast<char*>(b.name);
        summary.has_network = true;
        API_FillNetworkInfo(&summary.network, &view);
        if (!pb_encode_tag_for_field(stream, field) ||
            !pb_encode_submessage(stream, BearerSummary_fields, &summary)) {
            return false;
        }
    }
    return true;
}

// failure is the code for a message that cannot be encoded or attached. The payload is freed
// before the result is examined, so no return path can leak it. On a bad option the code already
// in the response is left untouched.
int32_t AnswerPayload(const COAP_Message* request, COAP_Message* response, const void* message,
                      const pb_msgdesc_t* fields, uint32_t failure) {
    API_EncodedPayload payload;
    if (!API_EncodeToHeap(&payload, message, fields)) return Answer(response, failure);
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    API_FreePayload(&payload);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;
    if (r != COAP_OK || COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, failure);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

// ---- registration

struct BearerDecoding {
    API_BearerRequest* out;
    API_StringBuffer name_buffer;
    API_StringBuffer uri_buffers[API_PEER_SERVICES];
};

// Runs inside the decoding of the outer message and directs each service's text into out->uris at
// the same index. A service that is missing leaves its text empty, as API_DecodeBearerRequest
// cleared it.
bool DecodeServicesField(pb_istream_t* stream, const pb_field_t* field, void** arg) {
    (void)field;
    auto* d = static_cast<BearerDecoding*>(*arg);
    BearerServices msg = BearerServices_init_zero;
    pb_callback_t* fields[API_PEER_SERVICES] = {&msg.radio,         &msg.network,  &msg.voice, &msg.selection,
                                                &msg.subscriptions, &msg.location, &msg.status, &msg.text,
                                                &msg.groups,        &msg.data};
    for (uint32_t i = 0; i < API_PEER_SERVICES; ++i) {
        d->uri_buffers[i] = API_StringBuffer{d->out->uris[i], API_BEARER_URI_CHARS};
        fields[i]->funcs.decode = API_DecodeString;
        fields[i]->arg = &d->uri_buffers[i];
    }
    return pb_decode(stream, BearerServices_fields, &msg);
}

int32_t RegisterBearer(const COAP_Message* request, COAP_Message* response) {
    // The configuration decides; without a loaded radio database (the
    // flag's read would stop the radio) there is none to allow bearers.
    if (!DB_IsLoaded(1) || DB_GetFlag01821AForSelection() == 0) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    auto* d = static_cast<API_BearerRequest*>(OS_Malloc(sizeof(API_BearerRequest)));
    // The lambda gives its many early returns a single way out, so the request buffer is freed on
    // each of them.
    const int32_t result = [&]() {
        if (!API_DecodeBearerRequest(request->payload, request->payload_length, d)) {
            return Answer(response, COAP_CODE_400_BAD_REQUEST);
        }
        if (!ValidName(d->name)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
        uint32_t slot = API_BEARER_NONE;
        // A name already in the table reuses its slot, which makes a repeated POST an update of
        // the services and not a second bearer.
        if (!API_FindBearerByName(d->name, &slot)) {
            // Slot 0 is the radio's own (local) bearer, also while it is
            // not built: network bearers take slots 1..3.
            for (uint32_t i = 1; i < API_BEARER_SLOTS; ++i) {
                if (g.slots[i].kind == API_BEARER_KIND_FREE) {
                    slot = i;
                    break;
                }
            }
            if (slot == API_BEARER_NONE) return Answer(response, COAP_CODE_503_UNAVAILABLE);
        }
        // The endpoints are parsed into a local array first, so a bad URI is refused before the
        // slot has been touched.
        API_PeerEndpoint services[API_PEER_SERVICES] = {};
        for (uint32_t i = 0; i < API_PEER_SERVICES; ++i) {
            if (!API_ParsePeerUri(d->uris[i], &services[i])) {
                // The first five services, radio to subscriptions, are required. From index 5
                // (location) on, a missing or bad URI just leaves the endpoint empty, and an empty
                // path counts as "not offered" in API_GetPeerService and FillServices.
                if (i < 5) return Answer(response, COAP_CODE_400_BAD_REQUEST);
                std::memset(&services[i], 0, sizeof services[i]);
            }
        }
        Slot& b = g.slots[slot];
        std::memcpy(b.name, d->name, sizeof b.name);
        std::memcpy(b.services, services, sizeof b.services);
        b.kind = API_BEARER_KIND_NETWORK;
        // An updated bearer keeps its resource, since the path depends on the name alone.
        if (b.resource == nullptr) b.resource = CreateBearerResource(b.name);
        if (b.resource == nullptr) return Answer(response, COAP_CODE_400_BAD_REQUEST);
        PostAnnounce(b, 1);
        char path[kBearerPathChars + 1];
        BearerPath(b.name, path);
        if (COAP_AddLocationPath(response, path) != COAP_OK) return Answer(response, COAP_CODE_400_BAD_REQUEST);
        return Answer(response, COAP_CODE_201_CREATED);
    }();
    OS_Free(d);
    return result;
}

// ---- preference

int32_t PreferenceGet(const COAP_Message* request, COAP_Message* response) {
    // While a change is under way the current bearer may be about to move, so the GET stays
    // unanswered until PreferencePut has cleared requested.
    if (g.pref.requested != API_BEARER_NONE) return COAP_HANDLER_NOT_READY;
    // With no current bearer the answer is still 205, but without a payload.
    if (g.pref.current >= API_BEARER_SLOTS) return Answer(response, COAP_CODE_205_CONTENT);
    BearerPreference msg = BearerPreference_init_zero;
    msg.name.funcs.encode = API_EncodeString;
    msg.name.arg = g.slots[g.pref.current].name;
    msg.has_is_explicit = true;
    msg.is_explicit = g.pref.explicit_choice != 0;
    API_EncodedPayload payload;
    if (!API_EncodeToHeap(&payload, &msg, BearerPreference_fields)) {
        return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    }
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    API_FreePayload(&payload);
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;
    if (r != COAP_OK) Fatal(static_cast<uint32_t>(r), 3);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) Fatal(0, 4);
    return Answer(response, COAP_CODE_205_CONTENT);
}

// Runs at least twice for an accepted request. The first call stores and posts the wish and
// returns "not ready"; a later one finds the result that API_OnBearerIndication stored, answers
// with it and frees g.pref for the next request. The current bearer is changed by the indication
// and not here.
int32_t PreferencePut(const COAP_Message* request, COAP_Message* response) {
    API_PreferenceRequest d;
    if (!API_DecodePreferenceRequest(request->payload, request->payload_length, &d)) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    uint32_t wanted = API_BEARER_AUTOMATIC;
    // Automatic choice needs an empty name together with is_explicit set. An empty name without
    // the flag goes through the lookup like any other name, and an unknown name is answered with
    // 400.
    if (d.name[0] != '\0' || d.is_explicit == 0) {
        uint32_t slot = API_BEARER_NONE;
        if (!API_FindBearerByName(d.name, &slot)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
        wanted = g.slots[slot].id;
    }
    if (g.pref.requested == API_BEARER_NONE) {
        g.pref.requested = wanted;
        // An indication can store a result while no request is open, so a leftover one is dropped
        // here; otherwise it would answer this request at once.
        g.pref.result = API_BEARER_RESULT_NONE;
        API_PostRadioFunction(d.is_explicit != 0 ? API_BEARER_REQUEST_EXPLICIT : API_BEARER_REQUEST_PLAIN, 0,
                              static_cast<uint8_t>(wanted));
        return COAP_HANDLER_NOT_READY;
    }
    // A PUT for another bearer waits here until the open one is finished, then finds requested
    // free and posts its own wish. A PUT for the same bearer waits for the same result.
    if (g.pref.requested != wanted || g.pref.result == API_BEARER_RESULT_NONE) return COAP_HANDLER_NOT_READY;
    const uint32_t result = g.pref.result;
    g.pref.result = API_BEARER_RESULT_NONE;
    g.pref.requested = API_BEARER_NONE;
    return Answer(response, result == API_BEARER_RESULT_DONE ? COAP_CODE_204_CHANGED : COAP_CODE_503_UNAVAILABLE);
}

// ---- timers and posted calls

void OnRetry(void* payload) {
    uint32_t word = 0;
    std::memcpy(&word, payload, sizeof word);
    const uint32_t bearer = word >> 8;
    const uint32_t service = word & 0xFF;
    API_PeerEndpoint endpoint;
    if (!API_GetPeerService(bearer, service, &endpoint)) {
        Report(bearer, service);
        return;
    }
    if (g.observe_start != nullptr) g.observe_start(bearer, service, &endpoint);
}

// Timer callback: copies the word into a call message and leaves all work on the table to OnRetry
// in the receiving task.
void RetryExpired(uint32_t* word) {
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, OnRetry, sizeof(uint32_t));
    std::memcpy(copy, word, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}

// Only the radio and network services have a retry timer; null tells the callers that there is
// none.
OS_Timer** RetryTimerOf(Slot* b, uint32_t service) {
    if (service == API_SERVICE_RADIO) return &b->radio_timer;
    if (service == API_SERVICE_NETWORK) return &b->network_timer;
    return nullptr;
}

template <typename Fn>
void PostInstall(OS_CallFunction* install, Fn* fn) {
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, install, sizeof fn);
    std::memcpy(copy, &fn, sizeof fn);
    OS_SendCallMsg(OS_TASK_PERS);
}

template <typename Fn>
Fn* FnFrom(void* payload) {
    Fn* fn = nullptr;
    std::memcpy(&fn, payload, sizeof fn);
    return fn;
}

void InstallNetworkReport(void* p) { g.network_report = FnFrom<API_NetworkInfoReportFn>(p); }
void InstallRadioReport(void* p) { g.radio_report = FnFrom<API_RadioInfoReportFn>(p); }
void InstallVoiceReport(void* p) { g.voice_report = FnFrom<API_VoiceResultReportFn>(p); }

void OnIndicationCall(void* payload) { API_OnBearerIndication(static_cast<const uint8_t*>(payload)); }

bool SendPeer(const API_PeerEndpoint* e, uint32_t user, API_ResultCallback* callback, uint32_t timeout,
              bool (*send)(const API_Request*)) {
    // The request has no payload and lives on this stack frame, with its path still pointing into
    // the caller's endpoint. Both last only until send returns.
    const API_Request r{e->path, e->address, e->port, nullptr, 0, user, timeout, callback};
    return send(&r);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- start

void API_StartBearers(void) {
    // A second start would overwrite the handles of existing resources, and the slots below are
    // wiped without releasing what they hold, so starting twice is fatal.
    if (g.list != nullptr || g.preference != nullptr) Fatal(0, 5);
    for (uint32_t i = 0; i < API_BEARER_SLOTS; ++i) {
        std::memset(&g.slots[i], 0, sizeof g.slots[i]);
        g.slots[i].id = i;
        g.slots[i].kind = API_BEARER_KIND_FREE;
    }
    g.pref = API_BearerPreference{API_BEARER_NONE, API_BEARER_NONE, API_BEARER_RESULT_NONE, 0};
    const COAP_ResourceOptions list{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_POST, 0};
    g.list = COAP_CreateResource(kListPath, nullptr, &list, API_HandleBearerList, nullptr, 0);
    if (g.list == nullptr) Fatal(0, 6);
    const COAP_ResourceOptions preference{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_PUT, 0};
    g.preference = COAP_CreateResource(kPreferencePath, nullptr, &preference, API_HandleBearerPreference, nullptr, 0);
    if (g.preference == nullptr) Fatal(0, 7);
}

// ---------------------------------------------------------------- resources

int32_t API_HandleBearerList(COAP_Message* request, COAP_Message* response) {
    if (request->code == COAP_METHOD_POST) return RegisterBearer(request, response);
    // The resource allows GET and POST only, so another method here is an internal error and not a
    // client's mistake.
    if (request->code != COAP_METHOD_GET) Fatal(request->code, 8);
    BearerList msg = BearerList_init_zero;
    msg.bearers.funcs.encode = EncodeSummaries;
    return AnswerPayload(request, response, &msg, BearerList_fields, COAP_CODE_503_UNAVAILABLE);
}

int32_t API_HandleBearer(COAP_Message* request, COAP_Message* response) {
    const COAP_Resource* resource = COAP_FindResource(COAP_ResourceList(), request->options);
    Slot* b = nullptr;
    // Slots without a resource hold null, so a failed lookup must not be compared: it would match
    // one of them.
    if (resource != nullptr) {
        for (Slot& s : g.slots) {
            if (s.resource == resource) b = &s;
        }
    }
    if (request->code == COAP_METHOD_GET) {
        if (b == nullptr) return Answer(response, COAP_CODE_404_NOT_FOUND);
        Bearer msg = Bearer_init_zero;
        msg.name.funcs.encode = API_EncodeString;
        msg.name.arg = b->name;
        msg.services.funcs.encode = EncodeServicesField;
        msg.services.arg = b;
        return AnswerPayload(request, response, &msg, Bearer_fields, COAP_CODE_503_UNAVAILABLE);
    }
    if (request->code != COAP_METHOD_DELETE) Fatal(request->code, 9);
    // Deleting a bearer that is already gone succeeds, so a client may repeat its DELETE.
    if (b == nullptr) return Answer(response, COAP_CODE_202_DELETED);
    if (b->kind == API_BEARER_KIND_LOCAL) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    // The announcement has to come first, because ClearSlot empties the name it carries.
    PostAnnounce(*b, 0);
    ClearSlot(SlotOf(b));
    return Answer(response, COAP_CODE_202_DELETED);
}

int32_t API_HandleBearerPreference(COAP_Message* request, COAP_Message* response) {
    if (request->code == COAP_METHOD_GET) return PreferenceGet(request, response);
    if (request->code == COAP_METHOD_PUT) return PreferencePut(request, response);
    Fatal(request->code, 10);
}

void API_BearerListener(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    if (msg->number == API_MSG_LOCAL_BEARER) {
        OS_PostCall(OS_TASK_PERS, API_BuildLocalBearer);
    } else if (msg->number == API_MSG_BEARER_INDICATION) {
        // The call works on its own copy of the message, so it does not depend on how long msg
        // stays valid. The message must have at least API_BEARER_INDICATION_BYTES.
        API_PostMessageCopy(msg, API_BEARER_INDICATION_BYTES, OnIndicationCall);
    }
}

void API_BuildLocalBearer(void* unused) {
    (void)unused;
    // The local bearer is built only on the trunked channel; on another channel whatever slot 0
    // holds is left as it is.
    if (!API_IsActive() || CP_GetCurrentChannel() != kTrunkedChannel) return;
    Slot* b = ById(0);
    if (b == nullptr) {
        Report(0, 11);
        return;
    }
    const uint32_t slot = SlotOf(b);
    // Removes the resource of an earlier build, whose path used the old name. It also empties
    // services 4 to 10, which the local bearer does not fill and which are therefore not offered.
    ClearSlot(slot);
    b = &g.slots[slot];
    DB_FormatLocalName(b->name, sizeof b->name, kTrunkedChannel);
    // Ends the name inside its field, whatever the formatter wrote.
    b->name[API_BEARER_NAME_CHARS] = '\0';
    const uint32_t address = API_GetLocalAddress();
    const uint16_t port = API_GetPort();
    API_PeerEndpoint* s = b->services;
    s[0].address = s[1].address = s[2].address = address;
    s[0].port = s[1].port = s[2].port = port;
    API_GetRadioBasePath(s[0].path, sizeof s[0].path);
    API_GetNetworkBasePath(s[1].path, sizeof s[1].path);
    API_GetVoiceBasePath(s[2].path, sizeof s[2].path);
    b->kind = API_BEARER_KIND_LOCAL;
    b->resource = CreateBearerResource(b->name);
    // The bearer stays in the table without a resource: lookups by id and name still find it, a
    // request to its path does not.
    if (b->resource == nullptr) Report(slot, 12);
}

// Reads up to byte 27, with big-endian numbers: event at 12, bearer at 20, kind at 24. Only a
// message whose byte 9 is the API's sub-address can complete an open preference request; others
// just update what is known about the current bearer.
void API_OnBearerIndication(const uint8_t* m) {
    const uint8_t sub = m[9];
    const uint32_t event = be::Get32(m + 12);
    const uint32_t bearer = be::Get32(m + 20);
    const uint32_t kind = be::Get32(m + 24);
    const bool answer = sub == API_BEARER_SUB_ADDRESS;
    switch (event) {
        case 6:
            g.pref.explicit_choice = kind != 4 ? 1 : 0;
            break;
        case 3:
            // Automatic choice names no slot, so the current bearer stays and only the explicit
            // flag is dropped.
            if (bearer == API_BEARER_AUTOMATIC) {
                g.pref.explicit_choice = 0;
            } else if (bearer < API_BEARER_SLOTS) {
                g.pref.current = bearer;
                g.pref.explicit_choice = kind != 4 ? 1 : 0;
            }
            if (answer) {
                g.pref.result = API_BEARER_RESULT_DONE;
                // The result must be stored before this step, since PreferencePut answers only
                // when it finds one.
                API_RunServiceStep();
            }
            break;
        case 1:
            // Fills in a current bearer only while none is known; it does not replace one set by
            // event 3.
            if (g.pref.current == API_BEARER_NONE && bearer < API_BEARER_SLOTS) {
                g.pref.current = bearer;
                g.pref.explicit_choice = 1;
            }
            break;
        case 4:
            if (answer) {
                g.pref.result = API_BEARER_RESULT_FAILED;
                API_RunServiceStep();
            }
            break;
        default:
            break;
    }
}

void API_ResetBearer(uint32_t slot) { ClearSlot(slot); }

void API_GetBearerPreference(API_BearerPreference* out) { *out = g.pref; }

uint16_t API_GetBearerKind(uint32_t slot) { return AtSlot(slot).kind; }

// ---------------------------------------------------------------- the peer table

bool API_FindBearerById(uint32_t bearer, uint32_t* slot) {
    const Slot* b = ById(bearer);
    *slot = b != nullptr ? SlotOf(b) : API_BEARER_NONE;
    return b != nullptr;
}

// The comparison includes the terminator, so a name that is merely the beginning of another does
// not match. On failure *slot is API_BEARER_NONE, also for a null name.
bool API_FindBearerByName(const char* name, uint32_t* slot) {
    *slot = API_BEARER_NONE;
    if (name == nullptr) return false;
    for (uint32_t i = 0; i < API_BEARER_SLOTS; ++i) {
        const Slot& b = g.slots[i];
        if (b.kind != API_BEARER_KIND_FREE && std::strncmp(b.name, name, API_BEARER_NAME_CHARS + 1) == 0) {
            *slot = i;
            return true;
        }
    }
    return false;
}

bool API_FindBearerByPath(const char* path, uint32_t* slot) {
    *slot = API_BEARER_NONE;
    if (path == nullptr) return false;
    for (uint32_t i = 0; i < API_BEARER_SLOTS; ++i) {
        const Slot& b = g.slots[i];
        // A bearer without a resource has no path, even if its name would fit.
        if (b.resource == nullptr) continue;
        char own[kBearerPathChars + 1];
        BearerPath(b.name, own);
        if (std::strcmp(own, path) == 0) {
            *slot = i;
            return true;
        }
    }
    return false;
}

// A name too long for out is cut and terminated, and the result is still true. A free slot gives
// true with an empty name.
bool API_GetBearerName(uint32_t bearer, char* out, uint32_t size) {
    const Slot* b = ById(bearer);
    if (b == nullptr || out == nullptr || size == 0) return false;
    std::snprintf(out, size, "%s", b->name);
    return true;
}

bool API_IsRemoteBearer(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr && b->kind == API_BEARER_KIND_NETWORK;
}

// Services count from 1, so service 1 is services[0], and 0 is refused before it could index in
// front of the array. On false *out is not written.
bool API_GetPeerService(uint32_t bearer, uint32_t service, API_PeerEndpoint* out) {
    const Slot* b = ById(bearer);
    if (b == nullptr || service == 0 || service > API_PEER_SERVICES) return false;
    const API_PeerEndpoint& e = b->services[service - 1];
    if (e.path[0] == '\0') return false;
    *out = e;
    return true;
}

bool API_GetPeerRadioService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 1, o); }
bool API_GetPeerNetworkService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 2, o); }
bool API_GetPeerVoiceService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 3, o); }
bool API_GetPeerSelectionService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 4, o); }
bool API_GetPeerSubscriptionService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 5, o); }
bool API_GetPeerLocationService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 6, o); }
bool API_GetPeerStatusService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 7, o); }
bool API_GetPeerTextService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 8, o); }
bool API_GetPeerGroupService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 9, o); }
bool API_GetPeerDataService(uint32_t b, API_PeerEndpoint* o) { return API_GetPeerService(b, 10, o); }

// The pointer leads into the slot. Clearing the slot zeroes the token, and a later bearer in the
// same slot uses the same place, so it must not be kept beyond the life of the bearer.
uint64_t* API_PeerTokenHandle(uint32_t bearer, uint32_t service) {
    Slot* b = ById(bearer);
    if (b == nullptr) return nullptr;
    if (service == API_SERVICE_RADIO) return &b->radio_token;
    if (service == API_SERVICE_NETWORK) return &b->network_token;
    if (service == API_SERVICE_SUBSCRIPTIONS) return &b->subscription_token;
    return nullptr;
}

// 0 stands for an unknown bearer as well as for a token that is not set. The setters for tokens
// and flags ignore an unknown bearer in the same quiet way.
uint64_t API_GetPeerNetworkToken(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr ? b->network_token : 0;
}
void API_SetPeerNetworkToken(uint32_t bearer, uint64_t token) {
    if (Slot* b = ById(bearer); b != nullptr) b->network_token = token;
}
uint64_t API_GetPeerRadioToken(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr ? b->radio_token : 0;
}
void API_SetPeerRadioToken(uint32_t bearer, uint64_t token) {
    if (Slot* b = ById(bearer); b != nullptr) b->radio_token = token;
}
uint64_t API_GetPeerSubscriptionToken(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr ? b->subscription_token : 0;
}
void API_SetPeerSubscriptionToken(uint32_t bearer, uint64_t token) {
    if (Slot* b = ById(bearer); b != nullptr) b->subscription_token = token;
}

uint8_t API_GetPeerNetworkFlag(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr ? b->network_flag : 0;
}
void API_SetPeerNetworkFlag(uint32_t bearer, uint8_t flag) {
    if (Slot* b = ById(bearer); b != nullptr) b->network_flag = flag;
}
uint8_t API_GetPeerRadioFlag(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr ? b->radio_flag : 0;
}
void API_SetPeerRadioFlag(uint32_t bearer, uint8_t flag) {
    if (Slot* b = ById(bearer); b != nullptr) b->radio_flag = flag;
}
uint8_t API_GetPeerSubscriptionFlag(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr ? b->subscription_flag : 0;
}
void API_SetPeerSubscriptionFlag(uint32_t bearer, uint8_t flag) {
    if (Slot* b = ById(bearer); b != nullptr) b->subscription_flag = flag;
}
uint8_t API_IsPeerWaiterArmed(uint32_t bearer) {
    const Slot* b = ById(bearer);
    return b != nullptr ? b->waiter.armed : 0;
}

// With an unknown bearer nothing could ever fire the waiter, so it is called at once with result
// 0. Otherwise it replaces an earlier waiter without calling that one, and a null function
// disarms.
void API_SetPeerWaiter(uint32_t bearer, API_PeerWaiterFn* fn, uint32_t argument) {
    Slot* b = ById(bearer);
    if (b == nullptr) {
        if (fn != nullptr) fn(bearer, 0, argument);
        return;
    }
    b->waiter = Waiter{argument, fn, static_cast<uint8_t>(fn != nullptr ? 1 : 0)};
}

void API_FirePeerWaiter(uint32_t bearer, uint32_t result) {
    Slot* b = ById(bearer);
    if (b == nullptr) return;
    const Waiter w = b->waiter;
    // Cleared before the call, so a waiter fires once and may arm a new one from inside its
    // callback without having it wiped afterwards.
    b->waiter = Waiter{0, nullptr, 0};
    if (w.armed != 0 && w.function != nullptr) w.function(bearer, result, w.argument);
}

void API_StartPeerTimer(uint32_t bearer, uint32_t service) {
    Slot* b = ById(bearer);
    OS_Timer** timer = b != nullptr ? RetryTimerOf(b, service) : nullptr;
    if (timer == nullptr) {
        Report(bearer, service);
        return;
    }
    // Packs both numbers into the timer's single argument, so service must stay below 256: bearer
    // 2 and service 1 give 0x201.
    API_RestartTimer(timer, RetryExpired, bearer << 8 | service, API_PEER_RETRY_MS);
}

void API_StopPeerTimer(uint32_t bearer, uint32_t service) {
    Slot* b = ById(bearer);
    OS_Timer** timer = b != nullptr ? RetryTimerOf(b, service) : nullptr;
    // Stops only the timer: a retry that was already posted still runs and is sorted out by the
    // lookup in OnRetry.
    if (timer != nullptr) API_StopTimer(timer);
}

void API_SetPeerObserveStart(API_PeerObserveStartFn* fn) { g.observe_start = fn; }

void API_StorePeerNetworkInfo(uint32_t bearer, const API_PeerNetworkInfo* info) {
    Slot* b = ById(bearer);
    if (b == nullptr || info == nullptr) return;
    b->network_info = *info;
    b->network_info.name[API_BEARER_NAME_CHARS] = '\0';
    const API_PeerNetworkInfo& i = b->network_info;
    // The report gets a pointer to the name in the slot, which the next store or a clearing
    // overwrites, so it must copy what it wants to keep.
    if (g.network_report != nullptr) g.network_report(bearer, i.valid, i.kind, i.value, i.name);
}

void API_StorePeerRadioInfo(uint32_t bearer, const API_PeerRadioInfo* info) {
    Slot* b = ById(bearer);
    if (b == nullptr || info == nullptr) return;
    b->radio_info = *info;
    b->radio_info.text[API_PEER_RADIO_TEXT_CHARS] = '\0';
    const API_PeerRadioInfo& i = b->radio_info;
    // Checked before the allocation, since nobody else would take the text.
    if (g.radio_report == nullptr) return;
    const size_t n = std::strlen(i.text);
    // The text is a heap copy that is handed over to the report function; it is not freed here, so
    // releasing it falls to the receiver.
    auto* text = static_cast<char*>(OS_Malloc(static_cast<uint32_t>(n + 1)));
    std::memcpy(text, i.text, n + 1);
    g.radio_report(bearer, i.valid, i.strength, i.level, i.quality, i.active, text);
}

bool API_GetPeerNetworkInfo(uint32_t bearer, API_PeerNetworkInfo* out) {
    const Slot* b = ById(bearer);
    if (b == nullptr) return false;
    *out = b->network_info;
    return true;
}

bool API_GetPeerRadioInfo(uint32_t bearer, API_PeerRadioInfo* out) {
    const Slot* b = ById(bearer);
    if (b == nullptr) return false;
    *out = b->radio_info;
    return true;
}

void API_ReportVoiceResult(uint32_t bearer, const uint8_t* record) {
    if (g.voice_report == nullptr || record == nullptr) return;
    // record must have at least API_VOICE_RECORD_BYTES. The report sees a stack copy that ends
    // with this call.
    uint8_t copy[API_VOICE_RECORD_BYTES];
    std::memcpy(copy, record, sizeof copy);
    g.voice_report(bearer, copy);
}

void API_SetNetworkInfoReport(API_NetworkInfoReportFn* fn) { PostInstall(InstallNetworkReport, fn); }
void API_SetRadioInfoReport(API_RadioInfoReportFn* fn) { PostInstall(InstallRadioReport, fn); }
void API_SetVoiceResultReport(API_VoiceResultReportFn* fn) { PostInstall(InstallVoiceReport, fn); }

// ---------------------------------------------------------------- client requests

bool API_PeerGet(const API_PeerEndpoint* e, uint32_t user, API_ResultCallback* callback) {
    return SendPeer(e, user, callback, API_PEER_REQUEST_TIMEOUT_S, API_SendGet);
}

bool API_PeerPut(const API_PeerEndpoint* e, uint32_t user, API_ResultCallback* callback) {
    return SendPeer(e, user, callback, API_PEER_REQUEST_TIMEOUT_S, API_SendPut);
}

bool API_PeerDelete(const API_PeerEndpoint* e, uint32_t user, API_ResultCallback* callback) {
    return SendPeer(e, user, callback, API_PEER_REQUEST_TIMEOUT_S, API_SendDelete);
}

// Differs from the other requests in that the caller sets the timeout and passes the place for the
// observation's token.
bool API_PeerObserve(const API_PeerEndpoint* e, uint32_t timeout_s, uint64_t* token, uint32_t user,
                     API_ResultCallback* callback) {
    const API_Request r{e->path, e->address, e->port, nullptr, 0, user, timeout_s, callback};
    return API_SendObserve(&r, token);
}

void API_RestartTimer(OS_Timer** handle, void (*fn)(uint32_t*), uint32_t argument, uint32_t ms) {
    // fn and argument count only when a timer is created; a valid one is just started again and
    // keeps its old pair. That works here because each slot timer stands for one fixed bearer and
    // service.
    if (*handle == nullptr || !OS_TimerIsValid(*handle)) *handle = OS_TimerCreateWithArg(fn, argument);
    OS_TimerStart(*handle, ms);
}

// Leaves the handle null in each case, also when the timer had already become invalid, so the next
// API_RestartTimer creates a new one.
void API_StopTimer(OS_Timer** handle) {
    if (*handle != nullptr && OS_TimerIsValid(*handle)) OS_TimerDelete(handle);
    *handle = nullptr;
}

void API_IgnoreResult(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t, uint32_t) {}

// ---------------------------------------------------------------- code maps

uint32_t API_SipToCallEvent(uint32_t code) {
    switch (code) {
        case 100: return 3;
        case 180: return 4;
        case 182: return 2;
        case 400: return 12;
        case 401: case 403: return 13;
        case 404: case 408: return 8;
        case 481: case 487: return 21;
        case 486: return 6;
        case 488: return 14;
        case 503: return 15;
        default: break;
    }
    if ((code >= 101 && code <= 199) || (code >= 300 && code <= 399)) return 0;
    if (code >= 200 && code <= 299) return 5;
    return 1;
}

// States 0 to 6 index the table, so state 3 gives 486. States 7 and 8 have no code and are
// reported; they and all higher values return 0.
uint32_t API_CallStateToSip(uint32_t state) {
    static constexpr uint32_t kCodes[] = {180, 200, 603, 486, 182, 408, 380};
    if (state < sizeof kCodes / sizeof kCodes[0]) return kCodes[state];
    if (state == 7 || state == 8) Report(state);
    return 0;
}

// The index counts from 1: index 2 gives 6. Index 8 maps to 0, the same value as an index outside
// 1 to 9, so a caller cannot tell the two apart.
uint32_t API_MapMessagingCodeA(uint32_t index) {
    static constexpr uint32_t kMap[] = {1, 6, 3, 4, 5, 7, 8, 0, 1};
    return index >= 1 && index <= 9 ? kMap[index - 1] : 0;
}

// Several indexes share a value (2, 6 and 9 all give 2), so the map cannot be reversed.
uint32_t API_MapMessagingCodeB(uint32_t index) {
    static constexpr uint32_t kMap[] = {1, 2, 3, 4, 5, 2, 6, 7, 2, 8, 3};
    return index >= 1 && index <= 11 ? kMap[index - 1] : 0;
}

uint32_t API_MapMessagingCodeC(uint32_t index) {
    static constexpr uint32_t kMap[] = {1, 2, 3, 4, 7, 5, 6};
    return index >= 1 && index <= 7 ? kMap[index - 1] : 0;
}

// Clearing out first makes absent fields read as empty strings, which ValidName and
// API_ParsePeerUri then refuse. After a false return out may be partly filled.
bool API_DecodeBearerRequest(const uint8_t* data, uint32_t length, API_BearerRequest* out) {
    std::memset(out, 0, sizeof *out);
    BearerDecoding d{out, API_StringBuffer{out->name, API_BEARER_NAME_CHARS}, {}};
    Bearer msg = Bearer_init_zero;
    msg.name.funcs.decode = API_DecodeString;
    msg.name.arg = &d.name_buffer;
    msg.services.funcs.decode = DecodeServicesField;
    msg.services.arg = &d;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    return pb_decode(&stream, Bearer_fields, &msg);
}

bool API_DecodePreferenceRequest(const uint8_t* data, uint32_t length, API_PreferenceRequest* out) {
    std::memset(out, 0, sizeof *out);
    API_StringBuffer buffer{out->name, API_BEARER_NAME_CHARS};
    BearerPreference msg = BearerPreference_init_zero;
    msg.name.funcs.decode = API_DecodeString;
    msg.name.arg = &buffer;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    if (!pb_decode(&stream, BearerPreference_fields, &msg)) return false;
    // An absent flag counts as not explicit.
    out->is_explicit = msg.has_is_explicit && msg.is_explicit ? 1 : 0;
    return true;
}

void API_GetRadioBasePath(char* out, uint32_t size) {
    // A buffer that is too small is fatal and not cut short; the path needs 9 bytes with its
    // terminator.
    if (out == nullptr || size < std::strlen(kRadioBasePath) + 1) Fatal(size, 13);
    std::memcpy(out, kRadioBasePath, std::strlen(kRadioBasePath) + 1);
}

bool API_ParsePeerUri(const char* text, API_PeerEndpoint* out) {
    std::memset(out, 0, sizeof *out);
    if (text == nullptr || text[0] == '\0') return false;
    API_CoapUri uri;
    if (!API_ParseCoapUri(text, static_cast<uint32_t>(std::strlen(text)), &uri)) return false;
    // A URI that gives neither address nor port names no peer to send to, so it is refused
    // although it parsed.
    const bool named_host = uri.address != 0 || uri.port != 0;
    if (named_host) {
        out->address = uri.address;
        out->port = uri.port;
        std::snprintf(out->path, sizeof out->path, "%s", uri.path);
    }
    // Once parsing has succeeded the URI is freed on both outcomes, and only after its path has
    // been copied out.
    API_FreeCoapUri(&uri);
    return named_host;
}

// ---------------------------------------------------------------- tests

void API_SetBearerForTest(uint32_t slot, uint16_t kind, const char* name, const API_PeerEndpoint* services) {
    Slot& b = AtSlot(slot);
    b.kind = kind;
    std::snprintf(b.name, sizeof b.name, "%s", name != nullptr ? name : "");
    if (services != nullptr) {
        std::memcpy(b.services, services, sizeof b.services);
    } else {
        std::memset(b.services, 0, sizeof b.services);
    }
}

void API_BearersResetForTest(void) {
    for (Slot& b : g.slots) {
        if (b.radio_timer != nullptr) OS_TimerDelete(&b.radio_timer);
        if (b.network_timer != nullptr) OS_TimerDelete(&b.network_timer);
    }
    g = State{};
    for (uint32_t i = 0; i < API_BEARER_SLOTS; ++i) {
        // The fresh state has id 0 in each slot, so the ids must be set again or ById would find
        // only slot 0.
        g.slots[i].id = i;
        g.slots[i].kind = API_BEARER_KIND_FREE;
    }
}

}  // extern "C"
