// The notification resources.
#include "api/api_notify.h"

#include <cstdio>
#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_frame.h"
#include "api/proto/notifications.pb.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"

namespace {

constexpr uint8_t kSubAddress = 1;
// The longest path is 17 characters of "notifications/v0/", two hex digits and the terminator, 20
// bytes in all.
constexpr uint32_t kPathBytes = 24;
constexpr uint32_t kHeadingChars = 14;
constexpr uint32_t kTextChars = 44;
constexpr uint32_t kChoiceChars = 14;
constexpr uint32_t kPathIds = 256;

// One record per live notification, owned by g.list. The ready-built show message is also the only
// place where the notification's id is kept, so it has to stay intact for as long as the record is
// listed.
struct Notification {
    COAP_Resource* resource;
    uint8_t message[API_NOTIFY_SHOW_BYTES];  // 0x1D57, ready to post
    uint32_t state;
    // Meaningful only in the answered state: 1 for the first choice, 2 for the second, 0 for a
    // prompt closed without a choice.
    uint32_t result;
    uint64_t time;  // creation or last PUT (ms); 0 = expired
    uint8_t path_id;
};

struct State {
    COAP_Resource* root = nullptr;
    UTIL_PtrArray* list = nullptr;
    OS_Timer* timer = nullptr;
    uint8_t counter = 0;  // the next path id
    uint32_t next_id = 1;  // the next notification id
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// Yields 0 while there is no list, so the loops that run up to Count() never reach At() with a
// null list.
uint32_t Count() { return g.list != nullptr ? UTIL_PtrArrayCount(g.list) : 0; }
Notification* At(uint32_t i) { return static_cast<Notification*>(UTIL_PtrArrayGet(g.list, i)); }

Notification* ByResource(const COAP_Resource* r) {
    for (uint32_t i = 0; i < Count(); ++i) {
        if (At(i)->resource == r) return At(i);
    }
    return nullptr;
}

// Reads the id back out of the stored show message. Reports and checks of the display carry this
// id, while CoAP requests are matched by resource; the path id plays no part in either lookup.
Notification* ById(uint32_t id) {
    for (uint32_t i = 0; i < Count(); ++i) {
        if (be::Get32(At(i)->message + API_NOTIFY_AT_ID) == id) return At(i);
    }
    return nullptr;
}

bool PathIdInUse(uint8_t path_id) {
    for (uint32_t i = 0; i < Count(); ++i) {
        if (At(i)->path_id == path_id) return true;
    }
    return false;
}

// Element destructor of the list. The resource goes before the record, because its handler and
// notifier look the record up and would no longer find it.
void Destroy(void* item) {
    auto* n = static_cast<Notification*>(item);
    if (COAP_RemoveResource(&n->resource) != COAP_OK) Fatal(0, 1);
    OS_Free(n);
}

// ---- messages to the MMI

void AddressBlock(uint8_t* m) {
    const uint8_t node = OS_GetLocalNodeId();
    // Both address pairs, bytes 8-9 and 10-11, name the local node with the same sub-address.
    m[8] = node;
    m[9] = kSubAddress;
    m[10] = node;
    m[11] = kSubAddress;
}

// Posts the message held in the record, which keeps it: a refused notification can be put up again
// from the same bytes by later PUTs.
void PostShow(const Notification* n) {
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(n->message));
}

void PostWithdraw(const Notification* n) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(API_NOTIFY_WITHDRAW_BYTES));
    std::memset(m, 0, API_NOTIFY_WITHDRAW_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = API_NOTIFY_WITHDRAW_BYTES;
    h->number = API_MSG_NOTIFY_WITHDRAW;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    AddressBlock(m);
    // The id sits at offset 12 in both messages in the same byte order, so its four bytes are
    // copied without conversion.
    std::memcpy(m + 12, n->message + API_NOTIFY_AT_ID, 4);
    OS_ForwardMessage(OS_TASK_PERS, API_MSG_NOTIFY_WITHDRAW, h);
}

// ---- the body of a POST

bool DecodeRequest(const uint8_t* data, uint32_t length, uint8_t* m) {
    // Each buffer has one byte more than the limit given to its decoder and starts zeroed, so the
    // text is terminated at any length up to the limit.
    char heading[kHeadingChars + 1] = {};
    char text[kTextChars + 1] = {};
    char first[kChoiceChars + 1] = {};
    char second[kChoiceChars + 1] = {};
    API_StringBuffer b_heading{heading, kHeadingChars};
    API_StringBuffer b_text{text, kTextChars};
    API_StringBuffer b_first{first, kChoiceChars};
    API_StringBuffer b_second{second, kChoiceChars};
    API_NotificationRequest r = API_NotificationRequest_init_zero;
    r.heading.funcs.decode = API_DecodeString;
    r.heading.arg = &b_heading;
    r.text.funcs.decode = API_DecodeString;
    r.text.arg = &b_text;
    r.first_choice.funcs.decode = API_DecodeString;
    r.first_choice.arg = &b_first;
    r.second_choice.funcs.decode = API_DecodeString;
    r.second_choice.arg = &b_second;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    if (!pb_decode(&stream, API_NotificationRequest_fields, &r)) return false;
    // Checked here because the priority mapping below stops the system for a value above 5, and
    // this value comes from the request. Nothing has been written to m up to this point, so a
    // rejected request leaves it as it was.
    if (r.priority > API_NOTIFY_PRIORITY_MAX) return false;
    be::Put32(m + API_NOTIFY_AT_PRIORITY, API_NotificationDisplayPriority(r.priority));
    struct Put {
        const char* text;
        uint32_t at;
        uint32_t chars;
    };
    const Put fields[] = {{heading, API_NOTIFY_AT_HEADING, kHeadingChars + 1},
                          {text, API_NOTIFY_AT_TEXT, kTextChars + 1},
                          {first, API_NOTIFY_AT_FIRST, kChoiceChars + 1},
                          {second, API_NOTIFY_AT_SECOND, kChoiceChars + 1}};
    // Copies each text without its terminator and puts its length into the byte behind the field.
    // A heading "OK" fills bytes 20 and 21 and sets byte 35 to 2; the rest of the field keeps the
    // zeros the caller put there.
    for (const Put& f : fields) {
        const uint32_t length = static_cast<uint32_t>(strnlen(f.text, f.chars));
        std::memcpy(m + f.at, f.text, length);
        m[f.at + f.chars] = static_cast<uint8_t>(length);
    }
    m[API_NOTIFY_AT_FLAGS] = r.flag1 ? 1 : 0;
    m[API_NOTIFY_AT_FLAGS + 1] = r.flag2 ? 1 : 0;
    m[API_NOTIFY_AT_FLAGS + 2] = r.flag3 ? 1 : 0;
    return true;
}

// ---- answers

int32_t StatusAnswer(const COAP_Message* request, COAP_Message* response, const Notification* n) {
    API_NotificationStatus status = API_NotificationStatus_init_zero;
    // Set even when shown is false, so that the field is encoded and a client can tell "not shown"
    // from a missing value.
    status.has_shown = true;
    status.shown = n->state == API_NOTIFY_SHOWN;
    // The choice is sent only once the prompt has ended. A choice of 0 therefore means closed
    // without a choice, and an absent one means that no answer has come yet.
    if (n->state == API_NOTIFY_ANSWERED) {
        status.has_choice = true;
        status.choice = n->result;
    }
    uint8_t buffer[API_NOTIFY_STATUS_BYTES];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof buffer);
    if (!pb_encode(&stream, API_NotificationStatus_fields, &status)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, buffer, static_cast<uint32_t>(stream.bytes_written), true);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r != COAP_OK) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

int32_t HandlePost(COAP_Message* request, COAP_Message* response) {
    // Tested before anything is allocated: with five notifications listed, a sixth POST gets 5.03
    // until one is removed.
    if (Count() >= API_NOTIFICATIONS_MAX) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    auto* n = static_cast<Notification*>(OS_Malloc(sizeof(Notification)));
    std::memset(n, 0, sizeof *n);
    const OS_Message header{static_cast<uint16_t>(API_NOTIFY_SHOW_BYTES), API_MSG_NOTIFY_SHOW, OS_MSG_KIND_QUEUED};
    std::memcpy(n->message, &header, sizeof header);
    std::memset(n->message + 4, 0, 4);
    AddressBlock(n->message);
    if (!API_DecodeNotificationRequest(request->payload, request->payload_length, n->message)) {
        OS_Free(n);
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    // The id is taken only after the body has decoded, so a malformed request uses none up.
    be::Put32(n->message + API_NOTIFY_AT_ID, g.next_id++);
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped; ids start again at 1.
    if (g.next_id == 0) g.next_id = 1;
    n->state = API_NOTIFY_CREATED;
    n->result = 0;
    n->time = OS_GetTimeMs();

    // The path ids go round; one still held by a live notification is
    // passed over so that two notifications never share a path.
    for (uint32_t tries = 0; tries < kPathIds && PathIdInUse(g.counter); ++tries) ++g.counter;
    // At most four other notifications are listed here, so the search finds a free id long before
    // its 256 tries run out. The counter is 8 bits wide: with 255 still held it goes on to 0.
    n->path_id = g.counter++;
    char path[kPathBytes];
    std::snprintf(path, sizeof path, "notifications/v0/%hhx", n->path_id);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_PUT | COAP_ALLOW_DELETE, 0};
    n->resource = COAP_CreateResource(path, nullptr, &options, API_HandleNotification, API_NotifyNotification,
                                      API_NOTIFY_OBSERVE_INTERVAL_S);
    if (n->resource == nullptr) {
        OS_Free(n);
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    // The client learns the new path only from this option, so without it the resource is taken
    // down again.
    if (COAP_AddLocationPath(response, path) != COAP_OK) {
        if (COAP_RemoveResource(&n->resource) != COAP_OK) Fatal(0, 2);
        OS_Free(n);
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    // Listed last, so the failure paths above only have to undo the resource and the memory.
    UTIL_PtrArrayAdd(g.list, n);
    return Answer(response, COAP_CODE_201_CREATED);
}

int32_t HandlePut(Notification* n, COAP_Message* response) {
    // Refreshed before the state is looked at, so a PUT that is answered with an error also keeps
    // the notification from going stale.
    n->time = OS_GetTimeMs();
    switch (n->state) {
        case API_NOTIFY_CREATED:
            n->state = API_NOTIFY_POSTED;
            PostShow(n);
            return COAP_HANDLER_NOT_READY;
        case API_NOTIFY_POSTED: return COAP_HANDLER_NOT_READY;
        case API_NOTIFY_SHOWN: return Answer(response, COAP_CODE_204_CHANGED);
        case API_NOTIFY_ANSWERED: return Answer(response, COAP_CODE_400_BAD_REQUEST);
        case API_NOTIFY_REFUSED:
            // Back to created, so that the refusal is reported once and the next PUT posts the
            // prompt again.
            n->state = API_NOTIFY_CREATED;
            return Answer(response, API_CODE_412);
        default: Fatal(n->state, 3);
    }
}

// ---- the cleanup run and the display's messages (call-messages)

void CleanupRun(void*) {
    if (!API_IsActive() || g.list == nullptr) return;
    const uint64_t now = OS_GetTimeMs();
    for (uint32_t i = 0; i < Count();) {
        Notification* n = At(i);
        // Checked every 5 s, so the effect comes between 10 and 15 s after the last PUT: with runs
        // at ages of 4, 9 and 14 s, the third one acts.
        const bool stale = n->time == 0 || now - n->time > API_NOTIFY_STALE_MS;
        if (stale && (n->state == API_NOTIFY_POSTED || n->state == API_NOTIFY_SHOWN)) {
            // The record stays until the display reports back, and the withdrawal is repeated on
            // each run until then. The report moves the state to refused or answered without
            // touching the time, so the next run finds the record still stale and removes it.
            PostWithdraw(n);
        } else if (stale) {
            // Removed while still listed, so that its observers hear the
            // resource go (a final 4.04).
            if (COAP_RemoveResource(&n->resource) != COAP_OK) Fatal(0, 11);
            UTIL_PtrArrayRemove(g.list, n);
            OS_Free(n);
            // The index stays, because the following record has moved into this place.
            continue;
        }
        ++i;
    }
    // Also reached by the extra run that a DELETE posts, which starts the period anew.
    if (g.timer != nullptr) OS_TimerStart(g.timer, API_NOTIFY_PERIOD_MS);
}

// The timer callback only posts the run, so the list is worked on in the "PERS task" alone.
void CleanupTimer() { OS_PostCall(OS_TASK_PERS, CleanupRun); }

// Drives the state from the display's side. Only posted and shown notifications react; a report
// with an unknown id is dropped, as the notification may have been removed in the meantime.
void OnReport(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    Notification* n = ById(be::Get32(m + 12));
    if (n == nullptr) return;
    const uint32_t event = be::Get32(m + 16);
    uint32_t state = n->state;
    if (n->state == API_NOTIFY_POSTED) {
        if (event == API_NOTIFY_EVENT_SHOWN) state = API_NOTIFY_SHOWN;
        if (event == API_NOTIFY_EVENT_REFUSED) state = API_NOTIFY_REFUSED;
    } else if (n->state == API_NOTIFY_SHOWN) {
        // The display answers a withdrawal of a shown prompt as refused: it
        // is closed without a choice like any other closing.
        if (event == API_NOTIFY_EVENT_REFUSED || event == API_NOTIFY_EVENT_CLOSED) {
            state = API_NOTIFY_ANSWERED;
            n->result = 0;
        } else if (event == API_NOTIFY_EVENT_FIRST || event == API_NOTIFY_EVENT_SECOND) {
            state = API_NOTIFY_ANSWERED;
            // Event 3 becomes choice 1 and event 4 becomes choice 2.
            n->result = event == API_NOTIFY_EVENT_FIRST ? 1 : 2;
        }
    }
    // A report that does not fit the state (a late or repeated answer of
    // the display) changes nothing.
    if (state == n->state) return;
    // Stored before the observers are notified, since the notifier builds its answer from this
    // state and declines while it is still posted.
    n->state = state;
    if (COAP_NotifyObservers(n->resource) != COAP_OK) Fatal(0, 4);
    // Lets requests that were left unanswered while the prompt was posted be taken up with the new
    // state.
    API_RunServiceStep();
}

// A consistency check that changes nothing: the word at 16 has to be 0, and a set flag at 20 is
// accepted only while the notification is posted, answered or refused. Anything else is a fatal
// stop.
void OnCheck(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const Notification* n = ById(be::Get32(m + 12));
    if (n == nullptr) return;
    const bool flag = be::Get32(m + 20) != 0;
    if (be::Get32(m + 16) != 0 || (flag && (n->state == API_NOTIFY_CREATED || n->state == API_NOTIFY_SHOWN))) {
        Fatal(n->state, 5);
    }
}

}  // namespace

extern "C" {

void API_StartNotifications(void) {
    if (g.root != nullptr) Fatal(0, 0);
    // Only the path ids start over; the notification ids run on.
    g.counter = 0;
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_POST, 0};
    g.root = COAP_CreateResource("notifications/v0", nullptr, &options, API_HandleNotifications, nullptr, 0);
    if (g.root == nullptr) Fatal(0, 1);
    g.list = UTIL_PtrArrayCreate(API_NOTIFICATIONS_MAX);
    UTIL_PtrArraySetDestructor(g.list, Destroy);
    g.timer = OS_TimerCreate(CleanupTimer);
    OS_TimerStart(g.timer, API_NOTIFY_PERIOD_MS);
}

// The sizes cover the furthest word each handler reads: offset 16 plus 4 bytes for a report,
// offset 20 plus 4 for a check.
void API_OfferToNotifications(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive() || g.root == nullptr) return;
    uint32_t size = 0;
    OS_CallFunction* handler = nullptr;
    if (msg->number == API_MSG_NOTIFY_REPORT) {
        size = API_NOTIFY_REPORT_BYTES;
        handler = OnReport;
    } else if (msg->number == API_MSG_NOTIFY_CHECK) {
        size = API_NOTIFY_CHECK_BYTES;
        handler = OnCheck;
    } else {
        return;
    }
    API_PostMessageCopy(msg, size, handler);
}

int32_t API_HandleNotifications(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g.root == nullptr) Fatal(0, 6);
    if (request->code != COAP_METHOD_POST) Fatal(request->code, 7);
    return HandlePost(request, response);
}

int32_t API_HandleNotification(COAP_Message* request, COAP_Message* response) {
    Notification* n = ByResource(COAP_FindResource(COAP_ResourceList(), request->options));
    // Requests reach this handler only through a resource made by a POST, so a missing record
    // means that list and resources disagree.
    if (n == nullptr) Fatal(request->code, 8);
    switch (request->code) {
        case COAP_METHOD_GET:
            // No status is given between posting and the display's report; the request waits for
            // the outcome.
            if (n->state == API_NOTIFY_POSTED) return COAP_HANDLER_NOT_READY;
            return StatusAnswer(request, response, n);
        case COAP_METHOD_PUT: return HandlePut(n, response);
        case COAP_METHOD_DELETE:
            // Marks the record as expired and leaves the removal to a posted run, so the resource
            // outlives the answer to its own request. A prompt still on the display is withdrawn
            // first.
            n->time = 0;
            OS_PostCall(OS_TASK_PERS, CleanupRun);
            return Answer(response, COAP_CODE_202_DELETED);
        default: Fatal(request->code, 9);
    }
}

// Finds the notification by searching the observer chains of all resources, since only the
// observer is passed in. Returns 0 only when a complete 2.05 answer has been built, 1 otherwise.
int32_t API_NotifyNotification(COAP_Observer* observer, COAP_Message* response) {
    const Notification* n = nullptr;
    for (uint32_t i = 0; i < Count() && n == nullptr; ++i) {
        if (At(i)->resource == nullptr) continue;
        for (const COAP_Observer* o = At(i)->resource->observers; o != nullptr; o = o->next) {
            if (o == observer) n = At(i);
        }
    }
    if (n == nullptr || n->state == API_NOTIFY_POSTED) return 1;
    // There is no request behind a notification, hence the null; the outcome is read from the
    // response code.
    StatusAnswer(nullptr, response, n);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

bool API_DecodeNotificationRequest(const uint8_t* data, uint32_t length, uint8_t* message) {
    return DecodeRequest(data, length, message);
}

uint32_t API_NotificationDisplayPriority(uint32_t priority) {
    // A permutation of 0 to 5, so different priorities stay different, but the order is not kept:
    // 3 gives 1, 4 gives 0 and 5 gives 4.
    constexpr uint32_t kDisplay[] = {5, 2, 3, 1, 0, 4};
    if (priority > API_NOTIFY_PRIORITY_MAX) Fatal(priority, 10);
    return kDisplay[priority];
}

uint32_t API_NotificationCountForTest(void) { return Count(); }

uint32_t API_NotificationStateForTest(uint8_t path_id) {
    for (uint32_t i = 0; i < Count(); ++i) {
        if (At(i)->path_id == path_id) return At(i)->state;
    }
    return 0xFFFFFFFFu;
}

void API_NotifyResetForTest(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    if (g.list != nullptr) {
        // The CoAP layer is reset on its own: the resources are not removed.
        for (uint32_t i = 0; i < Count(); ++i) OS_Free(At(i));
        // Emptied before it is destroyed, because the records are already freed and the destructor
        // must not see them.
        UTIL_PtrArrayClear(g.list, false);
        UTIL_PtrArrayDestroy(g.list);
    }
    g = State{};
}
}
