// The subscription and group lists of the radio and its network bearers.
#include "api/api_peer_lists.h"

#include <cstdio>
#include <cstring>

#include "api/api_address.h"
#include "api/api_bearers.h"
#include "api/api_frame.h"
#include "api/api_observe.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Serves the radio's own subscription list as an observable resource and follows the group and
// subscription lists of its network bearers. Changes to the own list are gathered by a settle
// timer before observers are told. A group list takes two steps: the observation's notice names an
// item, then a GET fetches it and the decoded record goes to the report function. Calls are posted
// to the "PERS task", where g is used without a lock. Renewals continue only while a report
// function, or the bearer's subscription flag, is set.
constexpr uint32_t kBearers = API_BEARER_SLOTS;

// last_item is the item fetched most recently, so repeated notices for it are ignored. fetching is
// set while a GET for an item is unanswered.
struct GroupState {
    uint32_t last_item;
    API_Observation observation;
    bool fetching;
};

// own is a heap block that belongs to this module and is freed when another one replaces it. The
// tokens of the subscription observations live in the bearer table; only their timers are here.
struct State {
    COAP_Resource* resource;
    API_PeerIdentity* own;
    uint32_t own_count;
    OS_Timer* settle;
    GroupState groups[kBearers];
    OS_Timer* subscription_timers[kBearers];
    API_GroupListReportFn* group_report;
    API_SubscriptionListReportFn* subscription_report;
};
State g{};

void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_CALLER(), a, b); }
[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// ---- the own list

void OnSettled(void*) {
    API_StopTimer(&g.settle);
    if (g.resource == nullptr) return;
    if (COAP_NotifyObservers(g.resource) != COAP_OK) Fatal(1);
    API_RunServiceStep();
}

// The timer's expiry just posts. The message's content is left unset because OnSettled does not
// read it.
void SettleExpired(uint32_t*) {
    OS_AllocCallMsg(OS_TASK_PERS, OnSettled, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}

// Takes over entries and frees the former list. Passing the current list again is reported but
// must not free it, since g.own would then point to released memory; the count is still updated.
void SetSubscriptions(uint32_t count, API_PeerIdentity* entries) {
    if (entries != nullptr && entries == g.own) {
        Report(60);
    } else {
        if (g.own != nullptr) OS_Free(g.own);
        g.own = entries;
    }
    g.own_count = entries == nullptr ? 0 : count;
    // Each change restarts the timer, so several changes in quick succession lead to one
    // notification after the last.
    API_RestartTimer(&g.settle, SettleExpired, 0, API_SUBSCRIPTION_SETTLE_MS);
}

// A list that was never set, or was set to null, gives 205 without a payload, while a list with no
// entries gives an encoded empty list. request is null when a notification is being built.
int32_t AnswerOwnList(const COAP_Message* request, COAP_Message* response) {
    if (g.own == nullptr) return Answer(response, COAP_CODE_205_CONTENT);
    // The addresses, an entry with the same id as the one before left out.
    char(*texts)[API_PEER_ADDRESS_BYTES] = nullptr;
    const char** list = nullptr;
    uint32_t listed = 0;
    if (g.own_count > 0) {
        texts = static_cast<char(*)[API_PEER_ADDRESS_BYTES]>(OS_Malloc(g.own_count * API_PEER_ADDRESS_BYTES));
        list = static_cast<const char**>(OS_Malloc(g.own_count * static_cast<uint32_t>(sizeof(char*))));
        for (uint32_t i = 0; i < g.own_count; ++i) {
            // Only neighbours are compared, and only by id: 5, 5, 7, 5 is sent as 5, 7, 5. The
            // type plays no part.
            if (i > 0 && g.own[i].id == g.own[i - 1].id) continue;
            API_FormatIdentityAddress(texts[listed], API_PEER_ADDRESS_BYTES, g.own[i].id, g.own[i].type);
            // list points into texts, so both blocks have to live until the encoding is done.
            list[listed] = texts[listed];
            ++listed;
        }
    }
    API_EncodedPayload payload{};
    const bool encoded = API_EncodeSubscriptionList(&payload, list, listed);
    if (texts != nullptr) OS_Free(texts);
    if (list != nullptr) OS_Free(list);
    if (!encoded) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    API_FreePayload(&payload);
    // The response is left as COAP_SetPayload made it, without setting a code here.
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;
    if (r != COAP_OK || COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

// Reuses the GET answer for observers. A result of 1 tells the caller that no 205 could be built.
int32_t NotifySubscriptions(COAP_Observer*, COAP_Message* response) {
    AnswerOwnList(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// ---- group lists

void StartGroupList(uint32_t bearer);
// Lets the renewals run out once no report function is set.
void RenewGroupList(uint32_t bearer) {
    if (g.group_report != nullptr) StartGroupList(bearer);
}

// Takes the fetched item. The user number carries the item above the low 8 bits and the bearer in
// them: 1283 is 0x503, item 5 of bearer 3.
void OnGroupListItem(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    const uint32_t bearer = user & 0xFF;
    if (bearer >= kBearers) return;
    GroupState& s = g.groups[bearer];
    if (!s.fetching) return;
    // Any answer ends the fetch (a missing one too: else the list could
    // never be fetched again).
    s.fetching = false;
    if (g.group_report == nullptr || s.observation.token == 0 || code != COAP_CODE_205_CONTENT) return;
    auto* record = static_cast<uint8_t*>(OS_Malloc(API_GROUP_RECORD_BYTES));
    if (record == nullptr) return;
    // An answer without a payload is still reported, as a record with the item number and no
    // entries, so the fields must start at zero.
    std::memset(record, 0, API_GROUP_RECORD_BYTES);
    be::Put32(record, user >> 8);
    if (payload != nullptr && length > 0) {
        API_PeerIdentity entries[API_GROUP_LIST_MAX] = {};
        API_PeerIdentityList list{entries, API_GROUP_LIST_MAX, 0, false, API_PEER_ADDRESS_BYTES, true};
        uint32_t selected = 0;
        if (!API_DecodePeerIdentityList(&list, &selected, payload, length)) {
            OS_Free(record);
            return;
        }
        for (uint32_t i = 0; i < list.count; ++i) {
            // Entries follow the item number at byte 4. A larger API_PeerIdentity or maximum must
            // still end below byte 900, where the count is stored.
            uint8_t* e = record + 4 + i * sizeof(API_PeerIdentity);
            be::Put32(e, entries[i].type);
            be::Put32(e + 4, entries[i].id);
            std::memcpy(e + 8, entries[i].name, sizeof entries[i].name);
        }
        record[900] = static_cast<uint8_t>(list.count);
        record[901] = list.overflow ? 1 : 0;
        record[902] = static_cast<uint8_t>(selected);
    }
    // The record is not freed here after this call, so the report function becomes its owner.
    g.group_report(record, bearer);
}

bool GroupItem(uint32_t bearer, uint32_t item, API_PeerEndpoint* out) {
    API_PeerEndpoint base{};
    if (!API_GetPeerGroupService(bearer, &base)) return false;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%u", item);
    return API_EndpointBelow(&base, suffix, out);
}

// A notice is only a pointer: the last number of its location path names the item to fetch.
// Notices that arrive during a fetch are dropped without changing last_item, so a later notice for
// the same item still leads to a fetch.
void OnGroupListNotice(const uint8_t*, uint16_t, const API_ResponseInfo* info, uint32_t user, uint32_t code) {
    if (user >= kBearers) return;
    GroupState& s = g.groups[user];
    if (code != COAP_CODE_205_CONTENT || s.observation.token == 0 || info == nullptr) return;
    uint32_t item = 0;
    if (!API_ParseLastPathNumber(info->location_path, &item)) return;
    if (s.fetching || item == s.last_item) return;
    API_PeerEndpoint e{};
    if (!GroupItem(user, item, &e) || !API_PeerGet(&e, item << 8 | user, OnGroupListItem)) return;
    // Recorded only after the GET went out. If it could not be sent, the next notice for this item
    // tries again.
    s.last_item = item;
    s.fetching = true;
}

void StartGroupList(uint32_t bearer) {
    if (bearer >= kBearers) return;
    API_PeerEndpoint e{};
    if (!API_GetPeerGroupService(bearer, &e)) {
        Report(61, bearer);
        return;
    }
    API_ObserveRenewing(&e, &g.groups[bearer].observation, bearer, OnGroupListNotice, RenewGroupList, bearer);
}

// Clearing fetching makes a late answer be ignored and lets a new observation fetch at once.
void StopGroupList(uint32_t bearer) {
    if (bearer >= kBearers) {
        Report(62, bearer);
        return;
    }
    GroupState& s = g.groups[bearer];
    API_EndObservation(&s.observation);
    s.fetching = false;
}

// The report function is shared by the bearers, but the observation is started or stopped just for
// the one given. A bearer of 0 or out of range changes the function alone.
void SetGroupReport(API_GroupListReportFn* fn, uint32_t bearer) {
    g.group_report = fn;
    if (bearer < 1 || bearer >= kBearers) return;
    if (fn != nullptr) {
        StartGroupList(bearer);
    } else {
        StopGroupList(bearer);
    }
}

// Accepting is a PUT on the item and declining a DELETE. The peer's answer is not looked at.
void AnswerGroupList(uint32_t bearer, uint32_t item, bool accept) {
    API_PeerEndpoint e{};
    if (bearer >= kBearers || !GroupItem(bearer, item, &e)) {
        Report(63, bearer, item);
        return;
    }
    if (accept) {
        API_PeerPut(&e, bearer, API_IgnoreResult);
    } else {
        API_PeerDelete(&e, bearer, API_IgnoreResult);
    }
}

// ---- subscription lists of the bearers

void StartSubscriptions(uint32_t bearer);
void RenewSubscriptions(uint32_t bearer) {
    if (API_GetPeerSubscriptionFlag(bearer) != 0) StartSubscriptions(bearer);
}

// The flag check drops notices that arrive after the observation was switched off. An empty
// payload is not reported.
void OnPeerSubscriptions(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user,
                         uint32_t code) {
    if (user >= kBearers || API_GetPeerSubscriptionFlag(user) == 0) return;
    if (code != COAP_CODE_205_CONTENT || payload == nullptr || length == 0) return;
    auto* entries = static_cast<API_PeerIdentity*>(OS_Malloc(API_SUBSCRIPTIONS_MAX * sizeof(API_PeerIdentity)));
    if (entries == nullptr) return;
    // A longer list keeps its first 50 entries.
    API_PeerIdentityList list{entries, API_SUBSCRIPTIONS_MAX, 0, false, API_PEER_ADDRESS_BYTES - 1, false};
    if (API_DecodePeerIdentityList(&list, nullptr, payload, length) && g.subscription_report != nullptr) {
        g.subscription_report(list.count, entries);
    }
    // The entries are only lent to the report function, unlike the group record, and must be
    // copied there if they are needed later.
    OS_Free(entries);
}

void StartSubscriptions(uint32_t bearer) {
    if (bearer >= kBearers) return;
    API_PeerEndpoint e{};
    uint64_t* token = API_PeerTokenHandle(bearer, API_SERVICE_SUBSCRIPTIONS);
    if (token == nullptr || !API_GetPeerSubscriptionService(bearer, &e)) {
        Report(64, bearer);
        return;
    }
    API_ObserveRenewingToken(&e, token, &g.subscription_timers[bearer], bearer, OnPeerSubscriptions,
                             RenewSubscriptions, bearer);
}

// The flag is changed first: StartSubscriptions leaves it alone, and both the renewal and the
// notice handler test it. Switching off also cancels the request, clears the token and deletes the
// timer.
void SetSubscriptionObservation(uint32_t bearer, bool on) {
    if (bearer >= kBearers) {
        Report(65, bearer);
        return;
    }
    API_SetPeerSubscriptionFlag(bearer, on ? 1 : 0);
    if (on) {
        StartSubscriptions(bearer);
        return;
    }
    uint64_t* token = API_PeerTokenHandle(bearer, API_SERVICE_SUBSCRIPTIONS);
    if (token != nullptr && *token != 0) {
        API_CancelRequest(*token);
        *token = 0;
    }
    API_StopRenewal(&g.subscription_timers[bearer]);
}

// ---- posting into the "PERS task"

enum Op : uint32_t { kSubscriptions, kGroupReport, kGroupAnswer, kSubscriptionReport, kObservation };
// entries travels as a pointer, so ownership of the list moves with the message; nothing is
// duplicated on the way.
struct Call {
    uint32_t op;
    uint32_t bearer;
    uint32_t value;
    bool flag;
    API_PeerIdentity* entries;
    API_GroupListReportFn* group;
    API_SubscriptionListReportFn* subscriptions;
};

void Run(void* payload) {
    const auto* c = static_cast<const Call*>(payload);
    switch (c->op) {
        case kSubscriptions: SetSubscriptions(c->value, c->entries); break;
        case kGroupReport: SetGroupReport(c->group, c->bearer); break;
        case kGroupAnswer: AnswerGroupList(c->bearer, c->value, c->flag); break;
        case kSubscriptionReport: g.subscription_report = c->subscriptions; break;
        case kObservation: SetSubscriptionObservation(c->bearer, c->flag); break;
        default: break;
    }
}

void Post(const Call& call) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Run, sizeof(Call));
    std::memcpy(p, &call, sizeof call);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

// May be called once; a second call is fatal. A list posted earlier is kept and served from then
// on.
void API_StartSubscriptions(void) {
    if (g.resource != nullptr) Fatal(2);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET, 0};
    g.resource = COAP_CreateResource("subscriptions/v0", nullptr, &options, API_HandleSubscriptionsGet,
                                     NotifySubscriptions, 15);
    if (g.resource == nullptr) Fatal(3);
}

int32_t API_HandleSubscriptionsGet(COAP_Message* request, COAP_Message* response) {
    if (request->code != COAP_METHOD_GET) Fatal(4, request->code);
    return AnswerOwnList(request, response);
}

// entries must come from the OS heap, because it is later released with OS_Free, and the caller
// must not use it after this call. Entries with the same id should be adjacent to be sent once.
// Null clears the list.
void API_PostSubscriptions(uint32_t count, API_PeerIdentity* entries) {
    Call c{};
    c.op = kSubscriptions;
    c.value = count;
    c.entries = entries;
    Post(c);
}

void API_PostGroupListReport(API_GroupListReportFn* fn, uint32_t bearer) {
    Call c{};
    c.op = kGroupReport;
    c.group = fn;
    c.bearer = bearer;
    Post(c);
}

void API_PostGroupListAnswer(uint32_t bearer, uint32_t item, bool accept) {
    Call c{};
    c.op = kGroupAnswer;
    c.bearer = bearer;
    c.value = item;
    c.flag = accept;
    Post(c);
}

// Sets only the receiver of the lists; the observations are switched per bearer with
// API_PostSubscriptionObservation.
void API_PostSubscriptionListReport(API_SubscriptionListReportFn* fn) {
    Call c{};
    c.op = kSubscriptionReport;
    c.subscriptions = fn;
    Post(c);
}

void API_PostSubscriptionObservation(uint32_t bearer, bool on) {
    Call c{};
    c.op = kObservation;
    c.bearer = bearer;
    c.flag = on;
    Post(c);
}

// Timers and the own list are released before g is cleared, since it holds the only pointers to
// them. The resource pointer is merely forgotten, so API_StartSubscriptions can run again.
void API_PeerListsResetForTest(void) {
    API_StopTimer(&g.settle);
    for (GroupState& s : g.groups) API_StopRenewal(&s.observation.timer);
    for (OS_Timer*& t : g.subscription_timers) API_StopRenewal(&t);
    if (g.own != nullptr) OS_Free(g.own);
    g = State{};
}

}  // extern "C"
