// The data-message and text-message clients of a peer's message services.
#include "api/api_peer_messages.h"

#include <cstdio>
#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_bearers.h"
#include "api/api_codec.h"
#include "api/api_observe.h"
#include "api/api_peer_payloads.h"
#include "api/proto/peers.pb.h"
#include "net/coap_message.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text_encoding.h"

namespace {

// Must stay a power of two: the handlers recover the peer index with `& (kPeers - 1)`, so 4 gives
// the mask 3. The index also has to fit the 8 bits the user words give it.
constexpr uint32_t kPeers = 4;
// Indexed by client number, so the order has to follow API_PEER_MSG_DATA (0) and API_PEER_MSG_TEXT
// (1).
constexpr uint32_t kServiceOf[API_PEER_MSG_CLIENTS] = {10, 8};

// Slot states.
constexpr uint32_t kFree = 0;
// The item is being observed and its content has not been asked for yet. OnItem starts the content
// request from this state and no other.
constexpr uint32_t kObserved = 1;
// The content GET is out. OnContent accepts an answer in this state and no other.
constexpr uint32_t kRequested = 2;
// The message went to the listener, and the slot keeps its id so that Respond can find it.
constexpr uint32_t kDelivered = 3;
// The response POST was sent; OnResponseAck frees the slot when the peer confirms it.
constexpr uint32_t kResponded = 4;

// One received message on its way from list entry to response. Handlers find it by its index,
// carried in the user word, while the back end names it by `id`. `to` and `from` are stored when
// the state arrives because they are needed later, when the content comes in.
struct Slot {
    uint8_t in_use;
    uint32_t id;
    uint32_t peer;
    uint8_t observing;
    uint64_t token;
    uint32_t state = kFree;
    uint8_t to[API_PEER_PARTY_BYTES];
    uint8_t from[API_PEER_PARTY_BYTES];
};

// Receiving side of one client towards one peer. `previous` is the last list that decoded; OnList
// compares against it to tell new ids from known ones. `receiving` stays true while the list
// observation is waiting for a retry.
struct PeerRecord {
    API_Observation list;
    bool receiving;
    API_IdListValue previous;
    Slot slots[API_PEER_MSG_SLOTS];
};

// The one send a client follows. `id` has a meaning once `id_known` is set by the 2.01 answer;
// `cancel` remembers a cancel that came before that. `token` belongs to the observation of the
// sent item, not to the POST.
struct SendState {
    uint32_t id;
    bool id_known;
    bool cancel;
    uint64_t token;
    uint32_t bearer;
};

// Both callbacks are null until installed. Without `result`, send outcomes are dropped; without
// `listener`, received messages are reported and freed.
struct Client {
    PeerRecord peers[kPeers];
    SendState send;
    API_PeerMsgListener* listener;
    API_PeerMsgResult* result;
};
Client g[API_PEER_MSG_CLIENTS];

// The call sites in this file pass distinct codes, so a logged number leads back to one branch;
// keep new codes unique.
void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_CALLER(), a, b); }

// ---- user words: client, peer and slot of a request

uint32_t ListUser(uint32_t client, uint32_t peer) { return client << 8 | peer; }
// Not the same layout as ListUser: the client sits at bit 16 here and at bit 8 there. Client 1,
// peer 2, slot 3 gives 0x10203, while ListUser(1, 2) gives 0x102. A handler has to unpack the
// layout its request was started with.
uint32_t SlotUser(uint32_t client, uint32_t peer, uint32_t slot) { return client << 16 | peer << 8 | slot; }
// Client and peer are masked into range, but the slot can come out as anything up to 255, so it
// needs the bound check in SlotOf before it is used as an index.
void SplitSlot(uint32_t user, uint32_t* client, uint32_t* peer, uint32_t* slot) {
    *client = (user >> 16) & 1;
    *peer = (user >> 8) & (kPeers - 1);
    *slot = user & 0xFF;
}

// Fails when no endpoint for the client's service can be had for this peer; the callers then give
// up, or in ObserveList try again later.
bool Service(uint32_t client, uint32_t peer, API_PeerEndpoint* out) {
    return API_GetPeerService(peer, kServiceOf[client], out);
}

// "%s/%s", "%s/%s/%u" and "%s/%s/%u/%s" below the service path.
bool ItemEndpoint(uint32_t client, uint32_t peer, const char* collection, uint32_t id, const char* part,
                  API_PeerEndpoint* out) {
    API_PeerEndpoint base{};
    if (!Service(client, peer, &base)) return false;
    char suffix[API_PEER_PATH_AREA];
    // Id 0 without a part selects the collection itself. With "messages/received", id 7 gives
    // "messages/received/7", and id 7 with "content" gives "messages/received/7/content".
    if (id == 0 && part == nullptr) {
        std::snprintf(suffix, sizeof suffix, "%s", collection);
    } else if (part == nullptr) {
        std::snprintf(suffix, sizeof suffix, "%s/%u", collection, id);
    } else {
        std::snprintf(suffix, sizeof suffix, "%s/%u/%s", collection, id, part);
    }
    return API_EndpointBelow(&base, suffix, out);
}

// One send can produce several results, for example (1, 0) on delivery and later (3, value) once
// the response has been read.
void Result(uint32_t client, uint32_t kind, uint32_t value) {
    if (g[client].result != nullptr) g[client].result(kind, value);
}

// Assigning a fresh Slot clears the id, token and parties and puts the state back to kFree, so
// nothing of the old message shows up in the next one.
void FreeSlot(Slot* s) { *s = Slot{}; }

// ---- receiving

void ObserveList(uint32_t client, uint32_t peer);
// Timer callback. The `receiving` check keeps a renewal that fires after receiving was switched
// off from starting the observation again.
void RenewList(uint32_t arg) {
    const uint32_t client = (arg >> 8) & 1, peer = arg & (kPeers - 1);
    if (g[client].peers[peer].receiving) ObserveList(client, peer);
}

void OnItem(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info, uint32_t user, uint32_t code);
// Takes the peer's full list of waiting ids and opens a slot with its own observation for each id
// that was not in the previous list. With previous {5, 6} and a new list {6, 7}, id 6 is skipped
// and 7 gets a slot. A failed or undecodable answer leaves `previous` as it was.
void OnList(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    const uint32_t client = (user >> 8) & 1, peer = user & (kPeers - 1);
    PeerRecord& p = g[client].peers[peer];
    if (code != COAP_CODE_205_CONTENT) {
        Report(10, code);
        return;
    }
    API_IdListValue list{};
    if (payload == nullptr || !API_DecodeIdList(&list, payload, length)) return;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t id = list.ids[i];
        bool known = false;
        for (uint32_t k = 0; k < p.previous.count; ++k) known = known || p.previous.ids[k] == id;
        if (known) continue;
        uint32_t at = API_PEER_MSG_SLOTS;
        for (uint32_t s = 0; s < API_PEER_MSG_SLOTS && at == API_PEER_MSG_SLOTS; ++s) {
            if (p.slots[s].in_use == 0) at = s;
        }
        if (at == API_PEER_MSG_SLOTS) {
            Report(11, id);
            continue;
        }
        Slot& s = p.slots[at];
        // The slot is claimed and filled before the observation starts, because OnItem rejects
        // notifications for a slot that is not in use.
        s = Slot{};
        s.in_use = 1;
        s.id = id;
        s.peer = peer;
        s.state = kObserved;
        API_PeerEndpoint item{};
        bool sent = ItemEndpoint(client, peer, "messages/received", id, nullptr, &item);
        // The index `at` travels in the user word, so OnItem reaches this very slot without
        // searching by id.
        if (sent) sent = API_PeerObserve(&item, API_OBSERVE_TIMEOUT_S, &s.token, SlotUser(client, peer, at), OnItem);
        if (!sent) {
            Report(12, id);
            FreeSlot(&s);
            continue;
        }
        s.observing = 1;
    }
    // Replaced, not merged: an id that leaves the list and turns up again later counts as new.
    p.previous = list;
}

// Starts or renews the observation of the peer's list. Besides SetReceiving, the renewal timer
// gets here through RenewList.
void ObserveList(uint32_t client, uint32_t peer) {
    PeerRecord& p = g[client].peers[peer];
    API_PeerEndpoint list{};
    // Set before the endpoint lookup, since the retry timer started below does nothing unless
    // `receiving` is true.
    p.receiving = true;
    if (!ItemEndpoint(client, peer, "messages/received", 0, nullptr, &list)) {
        Report(13, peer);
        // The peer's service may not be known yet, so the attempt is repeated after
        // API_OBSERVE_RETRY_MS instead of being given up.
        API_RestartRenewal(&p.list.timer, API_OBSERVE_RETRY_MS, RenewList, ListUser(client, peer));
        return;
    }
    API_ObserveRenewing(&list, &p.list, ListUser(client, peer), OnList, RenewList, ListUser(client, peer));
}

// Peer 0 is refused along with values of 4 and above. Switching on while already on observes the
// list again; switching off while already off is reported and changes nothing.
void SetReceiving(uint32_t client, uint32_t peer, bool on) {
    if (peer < 1 || peer >= kPeers) {
        Report(14, peer);
        return;
    }
    PeerRecord& p = g[client].peers[peer];
    if (on) {
        ObserveList(client, peer);
        return;
    }
    if (!p.receiving) Report(15, peer);
    if (p.receiving) {
        API_EndObservation(&p.list);
        // Messages still in progress are dropped without a response. A content answer that arrives
        // afterwards finds the slot free in OnContent, and a later Respond reports the id as
        // unknown.
        for (Slot& s : p.slots) FreeSlot(&s);
    }
    p.receiving = false;
}

// Slot words are built from real slot indexes, so one out of range means a corrupted word; that is
// a fatal stop, not a case to recover from.
Slot* SlotOf(uint32_t user, uint32_t* client, uint32_t* peer) {
    uint32_t at = 0;
    SplitSlot(user, client, peer, &at);
    if (at >= API_PEER_MSG_SLOTS) SYSERR_Fatal(at, user, SYSERR_CALLER());
    return &g[*client].peers[*peer].slots[at];
}

// Builds the 56-byte party of the listener message: type at 0, id at 4, display from 8, which
// leaves 48 bytes. The display length is not checked here, so it relies on the decoder's limit.
// Clearing first pads the display with zeros.
void CopyParty(uint8_t* out, const API_PeerParty& party) {
    std::memset(out, 0, API_PEER_PARTY_BYTES);
    char address[API_PEER_ADDRESS_BYTES];
    std::memcpy(address, party.address, sizeof address);
    uint32_t id = 0, type = 0;
    API_ParseIdentityAddress(address, &id, &type);
    be::Put32(out, type);
    be::Put32(out + 4, id);
    std::memcpy(out + 8, party.display, std::strlen(party.display));
}

void OnContent(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info, uint32_t user, uint32_t code);
// Handles each notification for one listed message. The first usable one stores the parties and
// requests the content; later ones matter when they end the message or cannot be read, and both of
// those free the slot.
void OnItem(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    uint32_t client = 0, peer = 0;
    Slot* s = SlotOf(user, &client, &peer);
    if (s->in_use == 0) {
        Report(16, user);
        return;
    }
    API_PeerMessageStateValue state{};
    if (code != COAP_CODE_205_CONTENT || payload == nullptr || !API_DecodePeerMessageState(&state, payload, length)) {
        Report(17, code);
        FreeSlot(s);
        return;
    }
    const uint32_t mapped = API_MapMessagingCodeC(static_cast<uint32_t>(state.state));
    // A mapped state of 4 ends the message at whatever stage the slot is in, so it is tested
    // before the state check below.
    if (mapped == 4) {
        FreeSlot(s);
        return;
    }
    // Later notifications must not fetch the content again, or the listener could be handed the
    // same message twice.
    if (s->state != kObserved) return;
    CopyParty(s->to, state.to);
    CopyParty(s->from, state.from);
    API_PeerEndpoint content{};
    // The user word is passed on unchanged, so OnContent unpacks the same client, peer and slot.
    if (!ItemEndpoint(client, peer, "messages/received", s->id, "content", &content) ||
        !API_PeerGet(&content, user, OnContent)) {
        Report(18, s->id);
        FreeSlot(s);
        return;
    }
    s->state = kRequested;
}

void OnResponseAck(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    uint32_t client = 0, peer = 0;
    Slot* s = SlotOf(user, &client, &peer);
    if (code != COAP_CODE_201_CREATED && code != COAP_CODE_204_CHANGED) {
        Report(19, code);
        return;
    }
    // By the time the answer arrives the slot may have been freed and taken by another message;
    // requiring kResponded spares one that has not reached its response yet.
    if (s->in_use != 0 && s->state == kResponded) FreeSlot(s);
}

// POSTs the response to the slot's message; false when it was not sent.
bool PostResponse(uint32_t client, uint32_t peer, uint32_t at, uint32_t value) {
    Slot& s = g[client].peers[peer].slots[at];
    API_PeerEndpoint response{};
    if (!ItemEndpoint(client, peer, "messages/received", s.id, "response", &response)) return false;
    API_EncodedPayload body{};
    if (!API_EncodePeerResponse(&body, static_cast<int32_t>(API_MapMessagingCodeB(value)))) return false;
    const bool sent = API_PeerSendBody(&response, COAP_METHOD_POST, &body, SlotUser(client, peer, at), OnResponseAck);
    API_FreePayload(&body);
    // The state changes once the request is out. When this returns false the slot is still held,
    // and the caller has to free it.
    if (sent) s.state = kResponded;
    return sent;
}

// Turns fetched content into the 308-byte listener message. Content that cannot be decoded is
// answered here with value 6, without involving the listener; the slot is then freed by
// OnResponseAck, or at once if the response could not be sent.
void OnContent(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    uint32_t client = 0, peer = 0, at = 0;
    // SlotOf repeats the split and checks the range; the plain index is needed as well, for
    // PostResponse.
    SplitSlot(user, &client, &peer, &at);
    Slot* s = SlotOf(user, &client, &peer);
    if (code != COAP_CODE_205_CONTENT) {
        FreeSlot(s);
        return;
    }
    if (s->in_use == 0 || s->state != kRequested) {
        Report(20, user);
        FreeSlot(s);
        return;
    }
    uint8_t message[API_PEER_RECEIVED_BYTES] = {};
    const bool decoded = payload != nullptr &&
                         (client == API_PEER_MSG_DATA ? API_DecodePeerDataContent(message + 112, payload, length)
                                                      : API_DecodePeerTextContent(message + 112, payload, length));
    if (!decoded) {
        if (!PostResponse(client, peer, at, 6)) {
            Report(21, s->id);
            FreeSlot(s);
        }
        return;
    }
    if (g[client].listener == nullptr) {
        Report(22, s->id);
        FreeSlot(s);
        return;
    }
    std::memcpy(message, s->to, API_PEER_PARTY_BYTES);
    std::memcpy(message + 56, s->from, API_PEER_PARTY_BYTES);
    be::Put32(message + 304, s->id);
    s->state = kDelivered;
    // `message` lives on this stack frame, so a listener that needs it later must copy it. It may
    // call API_PeerMsgAnswer right away: that call is posted, and the slot is still held when it
    // runs.
    g[client].listener(peer, message);
}

// Finishes a delivered message, found by its id. With `respond` false the slot is freed and the
// peer is told nothing; otherwise the slot stays until the peer acknowledges the response.
void Respond(uint32_t client, uint32_t peer, uint32_t id, bool respond, uint32_t value) {
    if (peer >= kPeers) {
        Report(23, peer);
        return;
    }
    uint32_t at = API_PEER_MSG_SLOTS;
    for (uint32_t i = 0; i < API_PEER_MSG_SLOTS; ++i) {
        const Slot& s = g[client].peers[peer].slots[i];
        if (s.in_use != 0 && s.id == id) at = i;
    }
    if (at == API_PEER_MSG_SLOTS) {
        Report(24, id);
        return;
    }
    if (!respond) {
        FreeSlot(&g[client].peers[peer].slots[at]);
        return;
    }
    if (!PostResponse(client, peer, at, value)) {
        Report(25, id);
        FreeSlot(&g[client].peers[peer].slots[at]);
    }
}

// ---- sending

void OnSendState(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info, uint32_t user, uint32_t code);
void OnDeleteAnswer(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t, uint32_t code) {
    if (code != COAP_CODE_202_DELETED) Report(30, code);
}

// Reached from Cancel when the id is known, or from OnSendAnswer when the cancel came first. The
// user word is the bare client number, not a ListUser word, which works because OnDeleteAnswer
// ignores it.
void DeleteSend(uint32_t client) {
    const SendState& st = g[client].send;
    API_PeerEndpoint base{};
    if (!Service(client, st.bearer, &base)) return;
    char suffix[API_PEER_PATH_AREA];
    std::snprintf(suffix, sizeof suffix, "messages/send/%u", st.id);
    API_PeerEndpoint item{};
    // A path longer than 100 characters is not sent.
    if (!API_EndpointBelow(&base, suffix, &item)) return;
    API_PeerDelete(&item, client, OnDeleteAnswer);
}

// Answer to the POST that created the message. On 2.01 the message's id is the last number of the
// location path, and the item under that id is observed from then on; the error codes become
// failure reasons for the result callback.
void OnSendAnswer(const uint8_t*, uint16_t, const API_ResponseInfo* info, uint32_t user, uint32_t code) {
    const uint32_t client = (user >> 8) & 1;
    SendState& st = g[client].send;
    switch (code) {
        case COAP_CODE_201_CREATED: {
            uint32_t id = 0;
            // Without the id the message can be neither observed nor deleted, so the send counts
            // as failed.
            if (info == nullptr || !API_ParseLastPathNumber(info->location_path, &id)) {
                Result(client, API_PEER_RESULT_FAILED, 2);
                return;
            }
            st.id = id;
            st.id_known = true;
            // Carries out a cancel that arrived while the id was still unknown; the item is
            // deleted instead of observed.
            if (st.cancel) {
                DeleteSend(client);
                return;
            }
            API_PeerEndpoint item{};
            bool sent = ItemEndpoint(client, st.bearer, "messages/send", id, nullptr, &item);
            if (sent) sent = API_PeerObserve(&item, API_OBSERVE_TIMEOUT_S, &st.token, user, OnSendState);
            if (!sent) Result(client, API_PEER_RESULT_FAILED, 2);
            return;
        }
        case COAP_CODE_400_BAD_REQUEST: Result(client, API_PEER_RESULT_FAILED, 2); return;
        case COAP_CODE_403_FORBIDDEN: Result(client, API_PEER_RESULT_FAILED, 8); return;
        case COAP_CODE_503_UNAVAILABLE: Result(client, API_PEER_RESULT_FAILED, 7); return;
        default:
            Report(31, code);
            Result(client, API_PEER_RESULT_FAILED, 0);
            return;
    }
}

// Reads the destination's response, requested by OnSendState. The comparison with 8 is made on the
// wire value, before mapping, and in that case no result is given. A 4.04 is an ordinary failure;
// other codes, and a 2.05 that does not decode, are also reported.
void OnSendResponse(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    const uint32_t client = (user >> 8) & 1;
    if (code == COAP_CODE_403_FORBIDDEN) {
        Result(client, API_PEER_RESULT_FAILED, 8);
        return;
    }
    int32_t value = 0;
    if (code == COAP_CODE_205_CONTENT && payload != nullptr && API_DecodePeerResponse(&value, payload, length)) {
        if (value != 8) Result(client, API_PEER_RESULT_RESPONSE, API_MapMessagingCodeA(static_cast<uint32_t>(value)));
        return;
    }
    if (code != COAP_CODE_404_NOT_FOUND) Report(32, code);
    Result(client, API_PEER_RESULT_FAILED, 2);
}

// Follows the sent message through its observed states. An unreadable notification is reported
// without a result, so the send stays open for the next one.
void OnSendState(const uint8_t* payload, uint16_t length, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    const uint32_t client = (user >> 8) & 1;
    SendState& st = g[client].send;
    if (code == COAP_CODE_403_FORBIDDEN) {
        Result(client, API_PEER_RESULT_FAILED, 8);
        return;
    }
    if (code == COAP_CODE_404_NOT_FOUND) {
        Result(client, API_PEER_RESULT_FAILED, 2);
        return;
    }
    API_PeerMessageStateValue state{};
    if (code != COAP_CODE_205_CONTENT || payload == nullptr || !API_DecodePeerMessageState(&state, payload, length)) {
        Report(33, code);
        return;
    }
    switch (API_MapMessagingCodeC(static_cast<uint32_t>(state.state))) {
        case 2:
        case 5: Result(client, API_PEER_RESULT_DELIVERED, 0); return;
        case 4: Result(client, API_PEER_RESULT_FAILED, 2); return;
        case 6: {
            // A cancelled send no longer reads the response, although its observation may still
            // deliver states.
            if (st.cancel) return;
            API_PeerEndpoint response{};
            if (!ItemEndpoint(client, st.bearer, "messages/send", st.id, "response", &response) ||
                !API_PeerGet(&response, user, OnSendResponse)) {
                Result(client, API_PEER_RESULT_FAILED, 2);
            }
            return;
        }
        default: return;
    }
}

// The PeerSendRequest of a handed-over message; false when its content
// cannot be sent.
bool EncodeSend(uint32_t client, const uint8_t* m, API_EncodedPayload* out) {
    char destination[81];
    API_FormatIdentityAddress(destination, sizeof destination, be::Get32(m + 4), be::Get32(m));
    const uint32_t length = be::Get32(m + 232);
    // Has to come before the content is used: `length` is the caller's value and the content field
    // ends after 176 bytes.
    if (length > API_PEER_CONTENT_BYTES) return false;
    const uint8_t* content = m + 56;
    if (client == API_PEER_MSG_DATA) {
        const uint32_t kind = be::Get32(m + 240), format = be::Get32(m + 236);
        if (kind == 0 || format < 1 || format > 8) return false;
        // Kind 2 goes out as 1 and kind 3 as 2; other nonzero kinds go out as 0. Kind 0 was
        // refused above.
        const uint32_t wire = kind == 2 ? 1 : kind == 3 ? 2 : 0;
        return API_EncodePeerDataSend(out, destination, wire, content, length, format, m[244] != 0);
    }
    // Text: coding 1..7 gives wire 3, 4, 5, 6, 7, 8, 2; the text goes as UTF-8.
    constexpr uint32_t kWire[8] = {0, 3, 4, 5, 6, 7, 8, 2};
    // Source encoding for each text coding; -1 marks codings that cannot be converted, so 2 and 6
    // are refused although kWire has entries for them. Codings 4 and 5 share one source encoding
    // but keep separate wire values, 6 and 7.
    constexpr int32_t kFrom[8] = {-1, UTIL_ENCODING_DIGITS, -1, UTIL_ENCODING_ASCII, UTIL_ENCODING_PAGE,
                                  UTIL_ENCODING_PAGE, -1, UTIL_ENCODING_UTF16BE};
    const uint32_t coding = be::Get32(m + 240);
    if (coding < 1 || coding > 7 || kFrom[coding] < 0) return false;
    uint8_t text[API_PEER_CONTENT_BYTES * 4];
    uint32_t written = 0;
    // Empty text skips the conversion and goes out with `written` at 0. The buffer allows four
    // UTF-8 bytes for each content byte, 176 * 4 = 704.
    if (length > 0 && !UTIL_ConvertText(text, &written, static_cast<uint32_t>(kFrom[coding]), UTIL_ENCODING_UTF8,
                                        content, length, sizeof text)) {
        return false;
    }
    return API_EncodePeerTextSend(out, destination, kWire[coding], text, written, m[244] != 0);
}

// Starts a new send and forgets the one before. A leftover send is reported and its observation
// cancelled, but the peer is not asked to delete it.
void Send(uint32_t client, uint32_t bearer, const uint8_t* m) {
    SendState& st = g[client].send;
    if (st.id != 0 || st.token != 0) {
        Report(34, st.id);
        if (st.token != 0) API_CancelRequest(st.token);
    }
    st = SendState{};
    st.bearer = bearer < kPeers ? bearer : 0;
    API_PeerEndpoint send{};
    API_EncodedPayload body{};
    // The range check comes first so that an invalid bearer never reaches the endpoint lookup. All
    // three failures look the same to the back end: (2, 2).
    if (bearer >= kPeers || !ItemEndpoint(client, bearer, "messages/send", 0, nullptr, &send) ||
        !EncodeSend(client, m, &body)) {
        Result(client, API_PEER_RESULT_FAILED, 2);
        return;
    }
    const bool sent = API_PeerSendBody(&send, COAP_METHOD_POST, &body, ListUser(client, bearer), OnSendAnswer);
    API_FreePayload(&body);
    if (!sent) Result(client, API_PEER_RESULT_FAILED, 2);
}

// A different bearer is reported, yet the current send is cancelled all the same. If the id is not
// known yet, the flag alone is set: when 2.01 then brings id 12, OnSendAnswer deletes
// "messages/send/12".
void Cancel(uint32_t client, uint32_t bearer) {
    SendState& st = g[client].send;
    if (bearer != st.bearer) Report(35, bearer);
    st.cancel = true;
    if (st.id_known) DeleteSend(client);
}

// Forgets the send locally: no DELETE goes to the peer and no result is given. The installed
// callbacks and the receiving side are untouched.
void Reset(uint32_t client) {
    SendState& st = g[client].send;
    if (st.token != 0) API_CancelRequest(st.token);
    st = SendState{};
}

// ---- posting into the "PERS task"

struct Call {
    uint32_t op;
    uint32_t client;
    uint32_t bearer;
    uint32_t id;
    uint32_t value;
    bool flag;
    void* function;
    uint8_t message[API_PEER_SEND_BYTES];
};
enum Op : uint32_t { kListener, kResult, kReceiving, kAnswer, kSend, kCancel, kReset };

void Run(void* payload) {
    const auto* c = static_cast<const Call*>(payload);
    const uint32_t client = c->client & 1;
    switch (c->op) {
        case kListener: g[client].listener = reinterpret_cast<API_PeerMsgListener*>(c->function); break;
        case kResult: g[client].result = reinterpret_cast<API_PeerMsgResult*>(c->function); break;
        case kReceiving: SetReceiving(client, c->bearer, c->flag); break;
        case kAnswer: Respond(client, c->bearer, c->id, c->flag, c->value); break;
        case kSend: Send(client, c->bearer, c->message); break;
        case kCancel: Cancel(client, c->bearer); break;
        case kReset: Reset(client); break;
        default: break;
    }
}

// A bad client number stops here, in the caller's context, where the culprit can still be seen.
// OS_SendCallMsg names the task and not the message, so the copy has to be complete before it.
void Post(const Call& call) {
    if (call.client >= API_PEER_MSG_CLIENTS) SYSERR_Fatal(call.client, call.op, SYSERR_CALLER());
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Run, sizeof(Call));
    std::memcpy(p, &call, sizeof call);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

// Replaces the earlier listener; null removes it. Install it before receiving starts, because a
// message whose content arrives without a listener is dropped.
void API_PeerMsgInstallListener(uint32_t client, API_PeerMsgListener* listener) {
    Call c{};
    c.op = kListener;
    c.client = client;
    c.function = reinterpret_cast<void*>(listener);
    Post(c);
}

void API_PeerMsgInstallResult(uint32_t client, API_PeerMsgResult* result) {
    Call c{};
    c.op = kResult;
    c.client = client;
    c.function = reinterpret_cast<void*>(result);
    Post(c);
}

void API_PeerMsgStartReceiving(uint32_t client, uint32_t bearer, bool on) {
    Call c{};
    c.op = kReceiving;
    c.client = client;
    c.bearer = bearer;
    c.flag = on;
    Post(c);
}

void API_PeerMsgAnswer(uint32_t client, uint32_t bearer, uint32_t id, bool respond, uint32_t value) {
    Call c{};
    c.op = kAnswer;
    c.client = client;
    c.bearer = bearer;
    c.id = id;
    c.flag = respond;
    c.value = value;
    Post(c);
}

// The 248 bytes are copied before this returns, so the caller may reuse its buffer at once. A null
// message is a fatal stop; other bad input comes back later through the result callback.
void API_PeerMsgStartSend(uint32_t client, uint32_t bearer, const uint8_t* message) {
    if (message == nullptr) SYSERR_Fatal(client, bearer, SYSERR_CALLER());
    Call c{};
    c.op = kSend;
    c.client = client;
    c.bearer = bearer;
    std::memcpy(c.message, message, API_PEER_SEND_BYTES);
    Post(c);
}

void API_PeerMsgStartCancel(uint32_t client, uint32_t bearer) {
    Call c{};
    c.op = kCancel;
    c.client = client;
    c.bearer = bearer;
    Post(c);
}

void API_PeerMsgStartReset(uint32_t client) {
    Call c{};
    c.op = kReset;
    c.client = client;
    Post(c);
}

// Works on the state directly instead of posting. The timers are stopped before the records are
// wiped, since wiping clears the timer fields needed to stop them.
void API_PeerMsgResetForTest(void) {
    for (Client& c : g) {
        for (PeerRecord& p : c.peers) API_StopRenewal(&p.list.timer);
        c = Client{};
    }
}

}  // extern "C"
