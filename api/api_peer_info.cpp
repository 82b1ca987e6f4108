// Status, bearer-selection and information clients of network bearers.
#include "api/api_peer_info.h"

#include <cstdio>
#include <cstring>

#include "api/api_address.h"
#include "api/api_observe.h"
#include "api/api_peer_payloads.h"
#include "net/coap_message.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Acts as the client of a network bearer's services: it sends a status and follows its delivery,
// watches, fetches and answers received statuses, selects a bearer, and watches network and radio
// data. Requests are packed into a Call, queued by Post and unpacked by Run in the "PERS task", so
// the state in g needs no lock. Status send, fetch and response have one pending entry apiece, and
// an answer counts only while its user number matches that entry. A send runs from the POST, whose
// answer names the created item, to an observation of that item until a final state arrives.
constexpr uint32_t kPeers = API_BEARER_SLOTS;
constexpr uint32_t kNoPeer = API_BEARER_NONE;
// kBusy is also used for an answer whose payload or location path cannot be read.
constexpr uint32_t kBusy = 7;
constexpr uint32_t kRefused = 2;
constexpr uint32_t kForbidden = 8;

// The one status send under way. id stays 0 from the POST until its answer names the created item,
// and peer is kNoPeer after a reset. item holds the renewal timer, so the struct must not be
// overwritten before API_EndObservation has run.
struct StatusSend {
    bool active;
    uint32_t peer;
    uint8_t status;
    uint32_t type;
    char note[15];
    uint32_t id;
    API_Observation item;
};

// last is the list most recently passed on for this peer. It lets OnList drop notices that bring
// nothing new, such as the repeat that follows a renewal.
struct ReceivedList {
    API_IdListValue last;
    API_Observation observation;
};

// A request waiting for its answer. While flag is set, a further request of the same kind is
// refused, not queued, and an answer with another id is dropped.
struct Pending {
    bool flag;
    uint32_t id;
    uint32_t peer;
};

// callbacks is one set shared by all peers, while lists has an entry per bearer slot. Requests and
// answers both touch this state in the "PERS task".
struct State {
    API_PeerStatusCallbacks callbacks;
    StatusSend send;
    ReceivedList lists[kPeers];
    Pending get;
    Pending response;
};
State g{};

void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_CALLER(), a, b); }

// Fails when the peer has no status service at present or when the joined path would be too long.
// Callers treat both cases alike, as a request that cannot be made.
bool StatusEndpoint(uint32_t peer, const char* suffix, API_PeerEndpoint* out) {
    API_PeerEndpoint base{};
    if (!API_GetPeerStatusService(peer, &base)) return false;
    return API_EndpointBelow(&base, suffix, out);
}

// ---- status send

void SendResult(uint32_t result) {
    // The peer is read before the reset wipes it, and the reset comes before the callback, so the
    // slot is already free when the result is reported.
    const uint32_t peer = g.send.peer;
    API_EndObservation(&g.send.item);
    g.send = StatusSend{};
    g.send.peer = kNoPeer;
    if (g.callbacks.send_result != nullptr) g.callbacks.send_result(result, peer);
}

// Drops the send without telling the callback, unlike SendResult. Answers still to come find
// active false and are ignored.
void ResetSend() {
    API_EndObservation(&g.send.item);
    g.send = StatusSend{};
    g.send.peer = kNoPeer;
}

// Handles each notice of the observed send item. An in-progress state leaves the slot and its
// observation alone, and any other outcome ends the send through SendResult. The id check discards
// notices for an earlier send.
void OnSendState(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    if (!g.send.active || user != g.send.id) return;
    switch (code) {
        case COAP_CODE_205_CONTENT: {
            API_PeerStatusValue v{};
            if (payload == nullptr || !API_DecodePeerStatus(&v, payload, length)) {
                SendResult(kBusy);
                return;
            }
            const uint32_t result = API_PeerStatusCode(v.state, v.reason);
            // For example, state 2 maps to 10 and the wait goes on, while state 7 with reason 2
            // maps to 6 and ends the send with result 6.
            if (result != API_PEER_STATUS_IN_PROGRESS) SendResult(result);
            return;
        }
        case API_NO_RESPONSE: SendResult(kBusy); return;
        case COAP_CODE_400_BAD_REQUEST:
        case COAP_CODE_404_NOT_FOUND: SendResult(kRefused); return;
        case COAP_CODE_403_FORBIDDEN: SendResult(kForbidden); return;
        default: SendResult(0); return;
    }
}

// Starts the observation and is also its own renewal function. The id passed along as the timer's
// argument makes an expiry left over from a finished send do nothing.
void ObserveSendItem(uint32_t id) {
    if (!g.send.active || id != g.send.id) return;
    char suffix[API_PEER_PATH_AREA];
    std::snprintf(suffix, sizeof suffix, "messages/send/%u", id);
    API_PeerEndpoint item{};
    if (!StatusEndpoint(g.send.peer, suffix, &item)) {
        // Without an endpoint no request goes out, so the timer is started here by hand. Otherwise
        // nothing would try again and the send would stay active.
        API_RestartRenewal(&g.send.item.timer, API_OBSERVE_RETRY_MS, ObserveSendItem, id);
        return;
    }
    API_ObserveRenewing(&item, &g.send.item, id, OnSendState, ObserveSendItem, id);
}

// Takes the answer to the POST. Its user number is the peer, because the item id is not known
// until this answer brings it.
void OnSendAnswer(const uint8_t*, uint16_t, const API_ResponseInfo* info, uint32_t user, uint32_t code) {
    if (!g.send.active || user != g.send.peer) return;
    switch (code) {
        case COAP_CODE_201_CREATED: {
            uint32_t id = 0;
            // The id is the last number of the location path: a path ending in messages/send/17
            // gives 17. Without it there is no item to observe, so the send ends as busy.
            if (info == nullptr || !API_ParseLastPathNumber(info->location_path, &id)) {
                SendResult(kBusy);
                return;
            }
            g.send.id = id;
            ObserveSendItem(id);
            return;
        }
        case COAP_CODE_503_UNAVAILABLE:
        case API_NO_RESPONSE: SendResult(kBusy); return;
        case COAP_CODE_400_BAD_REQUEST: SendResult(kRefused); return;
        case COAP_CODE_403_FORBIDDEN: SendResult(kForbidden); return;
        default: SendResult(0); return;
    }
}

// r is the 84-byte request. A refusal is reported at once with the peer of this request and leaves
// a send already under way untouched.
void Send(const uint8_t* r) {
    const uint32_t peer = be::Get32(r + 60);
    API_PeerEndpoint send{};
    if (g.send.active || !StatusEndpoint(peer, "messages/send", &send)) {
        if (g.callbacks.send_result != nullptr) g.callbacks.send_result(kRefused, peer);
        return;
    }
    char destination[API_PEER_ADDRESS_BYTES + 1];
    API_FormatIdentityAddress(destination, sizeof destination, be::Get32(r + 8), be::Get32(r + 4));
    // 14 bytes are copied into a zeroed array of 15, so the note is terminated even if the request
    // fills its whole field.
    char note[15] = {};
    std::memcpy(note, r + 65, 14);
    API_EncodedPayload body{};
    bool sent = API_EncodePeerStatusSend(&body, destination, r[0], r[64] != 0, note,
                                         static_cast<int32_t>(be::Get32(r + 80)));
    if (sent) sent = API_PeerSendBody(&send, COAP_METHOD_POST, &body, peer, OnSendAnswer);
    // Released on each path, whether the encoding or the sending failed or both succeeded.
    API_FreePayload(&body);
    if (!sent) {
        if (g.callbacks.send_result != nullptr) g.callbacks.send_result(kRefused, peer);
        return;
    }
    // The slot is filled only once the request is out, so a failed send leaves nothing to undo.
    // The reset sets id to 0, which Cancel relies on.
    ResetSend();
    g.send.active = true;
    g.send.peer = peer;
    g.send.status = r[0];
    g.send.type = be::Get32(r + 4);
    std::memcpy(g.send.note, note, sizeof note);
}

// Ends the send without a result callback. A peer other than the one being served is ignored.
void Cancel(uint32_t peer) {
    if (!g.send.active || peer != g.send.peer) return;
    char suffix[API_PEER_PATH_AREA];
    std::snprintf(suffix, sizeof suffix, "messages/send/%u", g.send.id);
    API_PeerEndpoint item{};
    // With id 0 the POST has not been answered yet and there is no item to delete, so only the
    // local state is cleared. The outcome of the DELETE is not awaited.
    if (g.send.id != 0 && StatusEndpoint(peer, suffix, &item)) API_PeerDelete(&item, peer, API_IgnoreResult);
    ResetSend();
}

// ---- received statuses

void ObserveList(uint32_t peer);

void OnList(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    // The mask keeps the index below kPeers whatever the user number holds.
    const uint32_t peer = user & (kPeers - 1);
    ReceivedList& l = g.lists[peer];
    // A token of 0 means that StopList has ended the observation, so a late notice is not
    // reported.
    if (code != COAP_CODE_205_CONTENT || payload == nullptr || l.observation.token == 0) return;
    API_IdListValue list{};
    if (!API_DecodeIdList(&list, payload, length)) return;
    // The comparison takes order into account. With last {3, 5}, a new {3, 5, 8} differs in count
    // and {5, 3} at the first id, and both are reported. last starts empty, so an empty first list
    // counts as unchanged.
    bool same = list.count == l.last.count;
    for (uint32_t i = 0; same && i < list.count; ++i) same = list.ids[i] == l.last.ids[i];
    if (same) return;
    l.last = list;
    if (g.callbacks.list != nullptr) {
        const API_IdListValue copy = list;
        g.callbacks.list(&copy, peer);
    }
}

// Both the start and the renewal of the observation. Slot 0 is refused here, as Register also
// does, since it has no received list to watch.
void ObserveList(uint32_t peer) {
    if (peer == 0 || peer >= kPeers) return;
    ReceivedList& l = g.lists[peer];
    API_PeerEndpoint list{};
    if (!StatusEndpoint(peer, "messages/received", &list)) {
        API_RestartRenewal(&l.observation.timer, API_OBSERVE_RETRY_MS, ObserveList, peer);
        return;
    }
    API_ObserveRenewing(&list, &l.observation, peer, OnList, ObserveList, peer);
}

void StopList(uint32_t peer) {
    if (peer >= kPeers) return;
    API_EndObservation(&g.lists[peer].observation);
}

// A new send_result or received function abandons the request that the former one was waiting for,
// so its outcome does not reach the new owner. The callbacks are replaced as a whole and stored
// before the peer is checked; peer 0 therefore sets them without touching an observation.
void Register(const API_PeerStatusCallbacks& c, uint32_t peer) {
    if (c.send_result != nullptr) ResetSend();
    if (c.received != nullptr) g.get = Pending{};
    g.callbacks = c;
    if (peer >= kPeers) {
        Report(40, peer);
        return;
    }
    if (peer == 0) return;
    if (c.list != nullptr) {
        ObserveList(peer);
    } else {
        StopList(peer);
    }
}

// Writes one 56-byte party: type at 0, id at 4, display from 8. The display is copied without its
// terminator, so out must already be zeroed. A display of 44 characters ends at byte 52.
void PutParty(uint8_t* out, const API_PeerParty& party) {
    char address[API_PEER_ADDRESS_BYTES];
    std::memcpy(address, party.address, sizeof address);
    uint32_t id = 0, type = 0;
    API_ParseIdentityAddress(address, &id, &type);
    be::Put32(out, type);
    be::Put32(out + 4, id);
    std::memcpy(out + 8, party.display, std::strlen(party.display));
}

// Frees the fetch slot before the callback runs. The record lies on the caller's stack, so the
// callback must copy whatever it wants to keep.
void Deliver(uint8_t* record, uint32_t peer) {
    g.get = Pending{};
    if (g.callbacks.received != nullptr) g.callbacks.received(record, peer);
}

// Builds a record for every outcome of the fetch. On failure it carries just the message id and
// the result code, with the other fields zero.
void OnMessage(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    if (!g.get.flag || user != g.get.id) return;
    const uint32_t peer = g.get.peer;
    uint8_t record[API_PEER_STATUS_RECORD_BYTES] = {};
    be::Put32(record + 4, user);
    uint32_t result = 0;
    API_PeerStatusValue v{};
    switch (code) {
        case COAP_CODE_205_CONTENT:
            if (payload == nullptr || !API_DecodePeerStatus(&v, payload, length)) {
                result = kBusy;
                break;
            }
            record[0] = static_cast<uint8_t>(v.status);
            // The result describes the message's own state, so a fetch that succeeded can still
            // deliver 10 or a failure code.
            result = API_PeerStatusCode(v.state, v.reason);
            PutParty(record + 16, v.from);
            PutParty(record + 72, v.to);
            record[128] = v.individual ? 1 : 0;
            std::memcpy(record + 129, v.note, std::strlen(v.note));
            // Options outside 1 to 4 become 0.
            be::Put32(record + 144, v.option >= 1 && v.option <= 4 ? static_cast<uint32_t>(v.option) : 0);
            break;
        case API_NO_RESPONSE: result = kBusy; break;
        case COAP_CODE_400_BAD_REQUEST:
        case COAP_CODE_404_NOT_FOUND: result = kRefused; break;
        case COAP_CODE_403_FORBIDDEN: result = kForbidden; break;
        default: break;
    }
    be::Put32(record + 12, result);
    Deliver(record, peer);
}

// Fetches one received status at a time. If a fetch is pending, or the request cannot be sent, the
// caller gets a record with the refused code straight away and the pending fetch goes on.
void Get(uint32_t peer, uint32_t id) {
    char suffix[API_PEER_PATH_AREA];
    std::snprintf(suffix, sizeof suffix, "messages/received/%u", id);
    API_PeerEndpoint item{};
    if (!g.get.flag && StatusEndpoint(peer, suffix, &item) && API_PeerGet(&item, id, OnMessage)) {
        g.get = Pending{true, id, peer};
        return;
    }
    uint8_t record[API_PEER_STATUS_RECORD_BYTES] = {};
    be::Put32(record + 4, id);
    be::Put32(record + 12, kRefused);
    if (g.callbacks.received != nullptr) g.callbacks.received(record, peer);
}

// The entry is copied and cleared before the callback, so the next response can be accepted. Only
// 204 counts as success; any other code, a missing answer included, gives 2.
void OnResponseAck(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    if (!g.response.flag || user != g.response.id) return;
    const Pending p = g.response;
    g.response = Pending{};
    if (g.callbacks.response != nullptr) g.callbacks.response(p.id, code == COAP_CODE_204_CHANGED ? 1 : 2, p.peer);
}

// Each request accepted here leads to one response callback: from OnResponseAck when the PUT went
// out, otherwise at the end of this function with result 2.
void Respond(uint32_t peer, uint32_t id, uint32_t value, uint32_t kind, bool has_value) {
    char suffix[API_PEER_PATH_AREA];
    // The longest suffix, with a ten-digit id, has 37 characters and fits the area easily.
    std::snprintf(suffix, sizeof suffix, "messages/received/%u/response", id);
    API_PeerEndpoint item{};
    bool sent = false;
    if (!g.response.flag && StatusEndpoint(peer, suffix, &item)) {
        API_EncodedPayload body{};
        const int32_t wire = kind == 1 ? 1 : kind == 7 ? 6 : 2;
        if (API_EncodeStatusResponse(&body, wire, has_value, value)) {
            sent = API_PeerSendBody(&item, COAP_METHOD_PUT, &body, id, OnResponseAck);
        }
        API_FreePayload(&body);
    }
    if (sent) {
        g.response = Pending{true, id, peer};
        return;
    }
    if (g.callbacks.response != nullptr) g.callbacks.response(id, 2, peer);
}

// ---- bearer selection

void OnBearerSelected(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    // The answer is passed through the bearer's waiter, which leads to SelectionWaiter and from
    // there to the stored completion.
    API_FirePeerWaiter(user, code == COAP_CODE_204_CHANGED ? 1 : 0);
}

// The completion for each peer, looked up by SelectionWaiter because the waiter is handed just
// peer, result and kind. It lies outside g, so a reset has to clear it separately.
API_PeerSelectionDoneFn* g_selection_done[kPeers] = {};

// The entry is cleared before the call so that a completion runs once. An empty entry means that
// SelectBearer has already taken over the reporting.
void SelectionWaiter(uint32_t peer, uint32_t result, uint32_t kind) {
    if (peer >= kPeers) return;
    API_PeerSelectionDoneFn* done = g_selection_done[peer];
    g_selection_done[peer] = nullptr;
    if (done != nullptr) done(peer, result, kind);
}

// Needs a remote bearer with a non-empty name and a selection service. If one of these is missing,
// or the PUT cannot be sent, done is called here with result 0.
void SelectBearer(uint32_t peer, uint32_t kind, API_PeerSelectionDoneFn* done) {
    char name[API_BEARER_NAME_CHARS + 1] = {};
    API_PeerEndpoint selection{};
    bool sent = false;
    if (peer < kPeers && API_IsRemoteBearer(peer) && API_GetBearerName(peer, name, sizeof name) && name[0] != '\0' &&
        API_GetPeerSelectionService(peer, &selection)) {
        g_selection_done[peer] = done;
        API_SetPeerWaiter(peer, SelectionWaiter, kind);
        API_EncodedPayload body{};
        if (API_EncodeBearerSelection(&body, name, kind == 2)) {
            sent = API_PeerSendBody(&selection, COAP_METHOD_PUT, &body, peer, OnBearerSelected);
        }
        API_FreePayload(&body);
        if (!sent) {
            // Disarm the waiter without its call; the completion follows.
            g_selection_done[peer] = nullptr;
            API_FirePeerWaiter(peer, 0);
        }
    }
    if (!sent && done != nullptr) done(peer, 0, kind);
}

// ---- network and radio information

void OnInfo(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    // The user number packs both values: 515 is 0x203, which means service 2 and bearer 3.
    const uint32_t bearer = user & 0xFF, service = user >> 8;
    if (service == API_SERVICE_NETWORK) {
        API_PeerNetworkInfo info{};
        API_PeerNetworkValue v{};
        if (code == COAP_CODE_205_CONTENT && payload != nullptr && API_DecodePeerNetworkInfo(&v, payload, length) &&
            v.name[0] != '\0') {
            // Translates the peer's bearer kind by position, so kind 2 becomes 1, 3 becomes 4 and
            // 4 becomes 3. Kinds above 5 become 0.
            constexpr uint32_t kValue[6] = {0, 2, 1, 4, 3, 5};
            info.valid = 1;
            info.kind = v.service_state == 1 ? 3 : v.service_state == 3 ? 5 : 4;
            info.value = v.bearer_kind <= 5 ? kValue[v.bearer_kind] : 0;
            std::memcpy(info.name, v.name, std::strlen(v.name));
        }
        // Stored after a failed answer too. The zeroed info then has valid 0 and replaces the
        // older values.
        API_StorePeerNetworkInfo(bearer, &info);
    } else {
        API_PeerRadioInfo info{};
        API_PeerRadioValue v{};
        if (code == COAP_CODE_205_CONTENT && payload != nullptr && API_DecodePeerRadioInfo(&v, payload, length)) {
            info.valid = 1;
            info.strength = v.strength;
            info.level = v.level;
            info.quality = v.quality;
            info.active = v.receiver_active ? 1 : 0;
            std::memcpy(info.text, v.text, std::strlen(v.text));
        }
        API_StorePeerRadioInfo(bearer, &info);
    }
    // Restarted after each answer, good or bad, so the watch keeps being renewed.
    API_StartPeerTimer(bearer, service);
}

bool InfoFlag(uint32_t bearer, uint32_t service) {
    return (service == API_SERVICE_NETWORK ? API_GetPeerNetworkFlag(bearer) : API_GetPeerRadioFlag(bearer)) != 0;
}

// Switches the watch of one service. The flag must be set before the start, because
// API_PeerInfoObserveStart returns at once when it is clear.
void SetInfoWatch(uint32_t bearer, uint32_t service, bool on) {
    uint64_t* token = API_PeerTokenHandle(bearer, service);
    if (service == API_SERVICE_NETWORK) {
        API_SetPeerNetworkFlag(bearer, on ? 1 : 0);
    } else {
        API_SetPeerRadioFlag(bearer, on ? 1 : 0);
    }
    if (on) {
        // Registers the start function with the bearer table, whose retry timer uses it to begin
        // the observation again.
        API_SetPeerObserveStart(API_PeerInfoObserveStart);
        API_PeerEndpoint endpoint{};
        if (!API_GetPeerService(bearer, service, &endpoint)) {
            Report(41, bearer, service);
            return;
        }
        API_PeerInfoObserveStart(bearer, service, &endpoint);
        return;
    }
    API_StopPeerTimer(bearer, service);
    // The token is cleared after the cancel so that a later watch does not reuse it.
    if (token != nullptr && *token != 0) {
        API_CancelRequest(*token);
        *token = 0;
    }
}

// ---- posting into the "PERS task"

enum Op : uint32_t { kRegister, kSend, kGet, kRespond, kCancel, kSelect, kNetworkWatch, kRadioWatch };
// Arguments of every operation in one struct; each op reads only its own fields and the rest stay
// zero.
struct Call {
    uint32_t op;
    uint32_t peer;
    uint32_t id;
    uint32_t value;
    uint32_t kind;
    bool flag;
    API_PeerStatusCallbacks callbacks;
    API_PeerSelectionDoneFn* done;
    uint8_t request[API_PEER_STATUS_REQUEST_BYTES];
};

void Run(void* payload) {
    const auto* c = static_cast<const Call*>(payload);
    switch (c->op) {
        case kRegister: Register(c->callbacks, c->peer); break;
        case kSend: Send(c->request); break;
        case kGet: Get(c->peer, c->id); break;
        case kRespond: Respond(c->peer, c->id, c->value, c->kind, c->flag); break;
        case kCancel: Cancel(c->peer); break;
        case kSelect: SelectBearer(c->peer, c->kind, c->done); break;
        case kNetworkWatch: SetInfoWatch(c->peer, API_SERVICE_NETWORK, c->flag); break;
        case kRadioWatch: SetInfoWatch(c->peer, API_SERVICE_RADIO, c->flag); break;
        default: break;
    }
}

// The Call is copied into the message, so the caller's local one may go out of scope before Run
// sees it. The allocation must be followed by the send to the same task.
void Post(const Call& call) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Run, sizeof(Call));
    std::memcpy(p, &call, sizeof call);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

// Reduces state and reason to one code. States 1, 2, 3 and 6 mean still in progress, and the
// reason matters only in state 7.
uint32_t API_PeerStatusCode(int32_t state, int32_t reason) {
    switch (state) {
        case 1:
        case 2:
        case 3:
        case 6: return API_PEER_STATUS_IN_PROGRESS;
        case 4: return 0;
        case 5: return 1;
        case 7: {
            constexpr uint32_t kReason[10] = {0, 1, 6, 3, 4, 5, 7, 8, 1, 1};
            // Reason 6 gives 7 and reason 7 gives 8. Reasons outside 1 to 9 give 0, and the range
            // check keeps the index inside the table.
            return reason >= 1 && reason <= 9 ? kReason[reason] : 0;
        }
        default: return 0;
    }
}

void API_PeerInfoObserveStart(uint32_t bearer, uint32_t service, const API_PeerEndpoint* endpoint) {
    if (endpoint == nullptr || bearer >= kPeers || !InfoFlag(bearer, service)) return;
    uint64_t* token = API_PeerTokenHandle(bearer, service);
    if (token == nullptr) return;
    // If the request goes out, OnInfo starts the timer when the answer comes. If not, no answer
    // will come, so the timer is started here.
    if (!API_PeerObserve(endpoint, API_PEER_REQUEST_TIMEOUT_S, token, service << 8 | bearer, OnInfo)) {
        API_StartPeerTimer(bearer, service);
    }
}

// Null callbacks are taken as a set with no functions, which stops the list observation of the
// given peer.
void API_PeerStatusStartRegister(const API_PeerStatusCallbacks* callbacks, uint32_t peer) {
    Call c{};
    c.op = kRegister;
    c.peer = peer;
    if (callbacks != nullptr) c.callbacks = *callbacks;
    Post(c);
}

// A null request is fatal. The 84 bytes are copied, so the caller may reuse its buffer as soon as
// this returns.
void API_PeerStatusStartSend(const uint8_t* request) {
    if (request == nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    Call c{};
    c.op = kSend;
    std::memcpy(c.request, request, sizeof c.request);
    Post(c);
}

void API_PeerStatusStartGet(uint32_t peer, uint32_t id) {
    Call c{};
    c.op = kGet;
    c.peer = peer;
    c.id = id;
    Post(c);
}

void API_PeerStatusStartRespond(uint32_t peer, uint32_t id, uint32_t value, uint32_t kind, bool has_value) {
    Call c{};
    c.op = kRespond;
    c.peer = peer;
    c.id = id;
    c.value = value;
    c.kind = kind;
    c.flag = has_value;
    Post(c);
}

void API_PeerStatusStartCancel(uint32_t peer) {
    Call c{};
    c.op = kCancel;
    c.peer = peer;
    Post(c);
}

void API_PeerSelectBearer(uint32_t peer, uint32_t kind, API_PeerSelectionDoneFn* done) {
    Call c{};
    c.op = kSelect;
    c.peer = peer;
    c.kind = kind;
    c.done = done;
    Post(c);
}

void API_PeerSetNetworkInfoWatch(uint32_t peer, bool on) {
    Call c{};
    c.op = kNetworkWatch;
    c.peer = peer;
    c.flag = on;
    Post(c);
}

void API_PeerSetRadioInfoWatch(uint32_t peer, bool on) {
    Call c{};
    c.op = kRadioWatch;
    c.peer = peer;
    c.flag = on;
    Post(c);
}

// The timers are deleted first, because clearing g would lose the pointers to them.
void API_PeerInfoResetForTest(void) {
    API_StopRenewal(&g.send.item.timer);
    for (ReceivedList& l : g.lists) API_StopRenewal(&l.observation.timer);
    g = State{};
    g.send.peer = kNoPeer;
    for (auto& d : g_selection_done) d = nullptr;
}

}  // extern "C"
