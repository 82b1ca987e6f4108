// The network resource: per-slot records of the radio network behind each
// bearer, published for the selected bearer.
#include "api/api_network.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/proto/bearers.pb.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_list_change.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// Turns radio messages into one published view of the selected slot. API_OfferToNetwork copies
// each message into a call to the PERS task, where the indication functions update the records and
// call Refresh. Refresh rebuilds the view and notifies observers only if it differs from the
// stored one, and both GET answers and notifications are encoded from that stored view.
// API_StartNetwork must have created the resource, or Refresh does nothing.
constexpr const char* kBasePath = "network/v0";
constexpr uint32_t kSlots = 4;
constexpr uint16_t kTrunkedChannel = 0xFFFE;
// CallState turns this event into 5 when the status is 5, so that is what a fresh slot shows until
// a notice arrives.
constexpr uint32_t kEventAtStart = 4;

// What the messages last said about one slot. The states in the view are derived from it on demand
// and not stored here.
struct Record {
    uint8_t trunked;
    uint8_t indication_byte;
    uint8_t indication_flag;
    uint32_t call_event;
    uint32_t bearer_class;
    char bearer_name[API_NETWORK_TEXT_CHARS + 1];
    char channel_text[API_NETWORK_TEXT_CHARS + 1];
};

// Shared by all slots, unlike Record. Channel 0xFFFF stands for no channel and makes Status return
// 0.
struct ChannelRecord {
    uint16_t channel = 0xFFFF;
    uint32_t mode = 0;
    uint8_t flag = 0;
};

struct State {
    Record records[kSlots];
    uint32_t selected = 0;
    // While set, records are still updated but nothing is published.
    bool suspended = false;
    // The last view published. Refresh compares against it, and the answers are encoded from it.
    API_NetworkView view{};
    Record published{};
    uint64_t answered_at = 0;  // ms of the last answer, 0 = none yet
    ChannelRecord channel;
    COAP_Resource* resource = nullptr;
    char path[16] = {};
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// A bad slot number is a fatal stop here. OnBearerIndication and API_GetNetworkView do their own
// range check and tolerate it.
Record& At(uint32_t slot) {
    if (slot >= kSlots) Fatal(slot, 1);
    return g.records[slot];
}

void ClearRecords() {
    std::memset(g.records, 0, sizeof g.records);
    for (Record& r : g.records) r.call_event = kEventAtStart;
}

// The order of the tests is the priority: a trunked slot wins over a pending channel change, and
// that wins over the shared channel record. With none of the first two, channel 5, mode 0 and flag
// 1 give status 1.
uint32_t Status(const Record& r) {
    if (r.trunked != 0) return 5;
    if (CP_GetPendingChannelWord() != 0 && CP_GetScanChannelConfirmed() == 0) return 3;
    if (g.channel.channel == 0xFFFF) return 0;
    if (g.channel.mode == 2) return 5;
    return g.channel.flag != 0 ? 1 : 2;
}

// The call event counts only with status 5 and a clear indication flag. Status 0 gives 0 in any
// case, and other combinations give 6; status 5 with event 9 gives 7.
uint32_t CallState(const Record& r, uint32_t status) {
    if (status == 0) return 0;
    if (status != 5 || r.indication_flag != 0) return 6;
    switch (r.call_event) {
        case 3: case 5: return 1;
        case 4: return 5;
        case 9: case 10: return 7;
        default: return 0;
    }
}

// The indication flag outranks the event. For events 3 and 9 the indication byte decides: 0 gives
// 1, anything else gives 2.
uint32_t ServiceState(const Record& r, uint32_t status) {
    if (status != 5) return 0;
    if (r.indication_flag != 0) return 3;
    switch (r.call_event) {
        case 3: case 9: return r.indication_byte != 0 ? 2 : 1;
        case 5: case 10: return 2;
        default: return 0;
    }
}

// Table lookup by class, for example class 3 gives 4. Classes of 6 and above give 0.
uint32_t Kind(uint32_t bearer_class) {
    static constexpr uint32_t kKinds[] = {0, 2, 1, 4, 3, 5};
    return bearer_class < sizeof kKinds / sizeof kKinds[0] ? kKinds[bearer_class] : 0;
}

void ViewOf(const Record& r, API_NetworkView* v) {
    // Clears the whole struct, including any padding, because Refresh compares views byte by byte.
    std::memset(v, 0, sizeof *v);
    v->status = Status(r);
    v->call_state = CallState(r, v->status);
    v->service_state = ServiceState(r, v->status);
    v->kind = Kind(r.bearer_class);
    std::memcpy(v->name, r.bearer_name, sizeof v->name);
    std::memcpy(v->channel, r.channel_text, sizeof v->channel);
}

// Stops at a zero byte or at the limit, whichever comes first. The terminator comes on top, so out
// needs limit + 1 bytes.
void CopyText(char* out, const uint8_t* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void Refresh(uint32_t slot) {
    if (g.suspended || slot != g.selected || g.resource == nullptr) return;
    API_NetworkView view;
    ViewOf(At(slot), &view);
    if (std::memcmp(&view, &g.view, sizeof view) == 0) return;
    // Stored before the notification, because the notifier encodes its answer from g.view.
    g.view = view;
    g.published = At(slot);
    if (COAP_NotifyObservers(g.resource) != COAP_OK) Fatal(slot, 2);
    API_RunServiceStep();
}

// ---- indications (call-messages with the copied bytes)

void OnChannelIndication(void* payload) {
    // The payload is a copy of the whole message, so the offsets count from the start of its
    // header.
    const auto* m = static_cast<const uint8_t*>(payload);
    const uint32_t slot = be::Get32(m + 12);
    Record& r = At(slot);
    // Taken from the current channel at the time this call runs, not from the message.
    r.trunked = CP_GetCurrentChannel() == kTrunkedChannel ? 1 : 0;
    r.indication_byte = m[124];
    r.indication_flag = be::Get32(m + 120) != 0 ? 1 : 0;
    if (m[127] != 0) {
        // The text runs from byte 127 towards the end of the message, so the limit is also the
        // number of bytes left in the copy.
        CopyText(r.channel_text, m + 127, std::min<uint32_t>(API_NETWORK_TEXT_CHARS, API_CHANNEL_INDICATION_BYTES - 127));
    } else {
        r.channel_text[0] = '\0';
    }
    Refresh(slot);
}

void OnChannelRecord(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    g.channel.channel = be::Get16(m + 12);
    g.channel.mode = be::Get32(m + 16);
    g.channel.flag = m[29];
    // The message names no slot, so the change is published here only if slot 0 is selected.
    Refresh(0);
}

void OnServiceNotice(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const uint32_t slot = be::Get32(m + 12);
    const uint32_t event = be::Get32(m + 20);
    Record& r = At(slot);
    // These are the events that CallState and ServiceState tell apart. Others leave the last one
    // in place.
    if (event == 3 || event == 4 || event == 5 || event == 9 || event == 10) r.call_event = event;
    Refresh(slot);
}

void OnBearerIndication(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const uint32_t event = be::Get32(m + 12);
    const uint32_t bearer = be::Get32(m + 20);
    // Events 0, 2, 6 and 7 change nothing at all. Event 3 also selects the bearer, and this must
    // precede the Refresh below, which ignores slots that are not selected.
    switch (event) {
        case 0: case 2: case 6: case 7: return;
        case 4: g.suspended = false; break;
        case 5: g.suspended = true; break;
        case 3:
            g.suspended = false;
            if (bearer < kSlots) g.selected = bearer;
            break;
        default: break;
    }
    // Tested after the switch, so events 4 and 5 take effect even with a bearer out of range.
    if (bearer >= kSlots) return;
    Record& r = g.records[bearer];
    r.bearer_class = be::Get32(m + 80);
    // Byte 79 carries the length of the text that starts at byte 28. It is capped at the size of
    // the record's field.
    CopyText(r.bearer_name, m + 28, std::min<uint32_t>(m[79], API_NETWORK_TEXT_CHARS));
    Refresh(bearer);
}

void OnRefreshZero(void*) { Refresh(0); }

void Copy(OS_Message* msg, uint32_t bytes, OS_CallFunction* fn) {
    // Short messages are dropped here, so the indication functions can read their fixed offsets
    // without checks.
    if (msg->length < bytes) return;
    void* p = OS_AllocCallMsg(OS_TASK_PERS, fn, bytes);
    std::memcpy(p, msg, bytes);
    OS_SendCallMsg(OS_TASK_PERS);
}

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

int32_t AnswerView(const COAP_Message* request, COAP_Message* response) {
    // Set before encoding, so failed answers and notifications also count towards the spacing of
    // GET answers.
    g.answered_at = OS_GetTimeMs();
    PeerNetworkInfo msg = PeerNetworkInfo_init_zero;
    // A local copy, because the string fields of the message point into it. It must live until
    // encoding is done.
    API_NetworkView view = g.view;
    API_FillNetworkInfo(&msg, &view);
    API_EncodedPayload payload;
    if (!API_EncodeToHeap(&payload, &msg, PeerNetworkInfo_fields)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    // Freed before the result is looked at, so every return below leaves no payload behind.
    API_FreePayload(&payload);
    // The response already carries its error code, as in the location resource.
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (r != COAP_OK) Fatal(static_cast<uint32_t>(r), 3);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) Fatal(0, 4);
    return Answer(response, COAP_CODE_205_CONTENT);
}

}  // namespace

extern "C" {

void API_StartNetwork(void) {
    if (g.resource != nullptr) Fatal(0, 5);
    ClearRecords();
    g.selected = 0;
    g.suspended = false;
    // With a zeroed view, the first Refresh that yields anything else is seen as a change and
    // notified.
    std::memset(&g.view, 0, sizeof g.view);
    std::memset(&g.published, 0, sizeof g.published);
    g.answered_at = 0;
    g.channel = ChannelRecord{};
    std::snprintf(g.path, sizeof g.path, "%s", kBasePath);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET, 0};
    g.resource = COAP_CreateResource(g.path, nullptr, &options, API_HandleNetwork, API_NotifyNetwork,
                                     API_NETWORK_OBSERVE_INTERVAL_S);
    if (g.resource == nullptr) Fatal(0, 6);
}

void API_GetNetworkBasePath(char* out, uint32_t size) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(kBasePath));
    // The path has 10 characters, so the buffer needs at least 11 bytes.
    if (out == nullptr || size < n + 1) Fatal(size, 7);
    std::memcpy(out, kBasePath, n + 1);
}

void API_OfferToNetwork(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    switch (msg->number) {
        // These three carry nothing that is used here. They only cause slot 0 to be worked out
        // again.
        case 0x1C7F: case 0x1C80: case 0x1C81: OS_PostCall(OS_TASK_PERS, OnRefreshZero); break;
        case API_MSG_CHANNEL_INDICATION: Copy(msg, API_CHANNEL_INDICATION_BYTES, OnChannelIndication); break;
        case API_MSG_CHANNEL_RECORD: Copy(msg, API_CHANNEL_RECORD_BYTES, OnChannelRecord); break;
        case API_MSG_SERVICE_NOTICE: Copy(msg, API_SERVICE_NOTICE_BYTES, OnServiceNotice); break;
        // The last field read is the class in bytes 80 to 83, hence 84 bytes.
        case 0x1D5F: Copy(msg, 84, OnBearerIndication); break;
        default: break;
    }
}

void API_RefreshNetwork(void* slot) {
    uint32_t s = 0;
    // The argument points to a 32-bit slot number, which is copied out before use.
    std::memcpy(&s, slot, sizeof s);
    Refresh(s);
}

int32_t API_HandleNetwork(COAP_Message* request, COAP_Message* response) {
    if (request->code != COAP_METHOD_GET) Fatal(request->code, 8);
    // A GET that comes too soon after the last answer is put off, not refused. The zero test lets
    // the first one through.
    if (g.answered_at != 0 && OS_GetTimeMs() - g.answered_at < API_NETWORK_ANSWER_SPACING_MS) {
        return COAP_HANDLER_NOT_READY;
    }
    return AnswerView(request, response);
}

// A notification is never held back: a notifier that is not ready cancels
// the notification, and the observer would miss the change.
int32_t API_NotifyNetwork(COAP_Observer* observer, COAP_Message* response) {
    (void)observer;
    // Without a request to answer, null is passed on, and the response code alone tells whether it
    // worked.
    AnswerView(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

void API_GetNetworkView(uint32_t bearer, API_NetworkView* out) {
    if (bearer >= kSlots) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    // Worked out from the record now, so it can differ from the published view, for example while
    // publishing is suspended.
    ViewOf(g.records[bearer], out);
}

void API_FillNetworkInfo(PeerNetworkInfo* msg, API_NetworkView* view) {
    *msg = PeerNetworkInfo_init_zero;
    msg->has_status = true;
    msg->status = view->status;
    msg->has_call_state = true;
    msg->call_state = view->call_state;
    msg->has_service_state = true;
    msg->service_state = view->service_state;
    msg->has_kind = true;
    msg->kind = view->kind;
    // The encoder reads the text through arg later, during encoding, so the view must stay valid
    // and unchanged until then.
    msg->name.funcs.encode = API_EncodeString;
    msg->name.arg = view->name;
    msg->channel.funcs.encode = API_EncodeString;
    msg->channel.arg = view->channel;
}

void API_GetPublishedNetworkView(API_NetworkView* out, uint32_t* slot) {
    *out = g.view;
    *slot = g.selected;
}

bool API_IsNetworkSuspended(void) { return g.suspended; }

void API_NetworkResetForTest(void) { g = State{}; }

}  // extern "C"
