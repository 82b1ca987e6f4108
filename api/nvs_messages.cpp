// Network voice messages (see the header).
#include "api/nvs_messages.h"

#include <cstring>

#include "api/api_identity.h"
#include "api/api_peer_info.h"
#include "api/api_peer_messages.h"
#include "api/nvs_call.h"
#include "api/nvs_control.h"
#include "api/nvs_queue.h"
#include "api/nvs_select.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_codepage.h"
#include "system/util_text_encoding.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace {

// Send machine events.
constexpr uint32_t kNewMessage = 0;
constexpr uint32_t kDone = 1;
constexpr uint32_t kFailed = 2;
constexpr uint32_t kResult = 3;
constexpr uint32_t kTimeout = 4;
constexpr uint32_t kCancel = 5;
// Shares the number 7 with kInvalid but belongs to the events: Fire's loop ends on it before the
// table is read, so it needs no column.
constexpr uint32_t kNoEvent = 7;
// Table entries beyond the states.
constexpr uint8_t kIgnore = 6;
constexpr uint8_t kInvalid = 7;
// Fire hands this entry to SYSERR_Fatal before the state is stored. The value 8 is not a state and
// must not be used as a row.
constexpr uint8_t kFatal = 8;

// Rows are the current state 0 to 4, columns the events 0 to 5, and an entry of 0 to 4 is the next
// state. A normal send runs 0 to 1 on kNewMessage, 1 to 2 on the kDone that StartSend returns, 2
// to 4 on kResult and 4 to 0 on the kDone of FinalStep. A cancel in 1 or 2 goes through 3, whose
// own kDone leads to 4. A new message outside state 0 is fatal.
constexpr uint8_t kTable[5][6] = {
    {1, kIgnore, kInvalid, kInvalid, kIgnore, kInvalid},
    {kFatal, 2, 4, kInvalid, kIgnore, 3},
    {kFatal, kInvalid, 4, 4, 4, 3},
    {kFatal, 4, kIgnore, kIgnore, kIgnore, kIgnore},
    {kFatal, 0, kInvalid, kInvalid, kIgnore, kIgnore},
};

// Message instances in use.
constexpr uint32_t kInstanceNone = 0;
// The instance is set from the message kind in StartSend. It selects the peer client through
// ClientOf and is compared with the instance of an incoming result.
constexpr uint32_t kInstanceText = 1;
constexpr uint32_t kInstanceData = 2;

constexpr uint32_t kStatusList = 10;
constexpr uint32_t kStatusText = 15;

// The one outgoing message. The request is the application's record, and message is the peer's
// form that StartSend builds from it. ClearMachine empties both together with instance, bearer and
// result, but leaves started, state, previous and last_event alone.
struct SendMachine {
    bool started;
    uint32_t state;
    uint32_t previous;
    uint32_t last_event;
    uint32_t instance;
    uint32_t bearer;
    uint32_t result;
    uint8_t request[NVS_SEND_REQUEST_BYTES];
    uint8_t message[API_PEER_SEND_BYTES];
};

// The one status being sent. Kind and handle decide which listener hears the result and what it is
// told, and bearer is kept so that a cancel goes to the peer where the send began, even if the
// current bearer has changed since.
struct PendingStatus {
    uint32_t number;
    uint32_t handle;
    uint8_t identity[NVS_IDENTITY_BYTES];
    uint32_t kind;
    uint8_t individual;
    char text[kStatusText + 1];
    uint32_t bearer;
};

// Two things at once: the last status that was answered (record to answered), kept until the peer
// confirms the answer, and the walk through the peer's list of waiting statuses (ids to
// list_bearer), of which one is fetched at a time.
struct Received {
    uint8_t record[API_PEER_STATUS_RECORD_BYTES];
    uint32_t request_id;
    uint32_t answer;
    uint8_t kind;
    bool answered;
    uint32_t ids[kStatusList];
    uint8_t acked[kStatusList];
    uint32_t count;
    bool finished;
    bool fetching;
    uint32_t list_bearer;
};

struct State {
    SendMachine send;
    bool receiving;
    uint32_t receive_bearer;
    // 0 when no status is being sent, 1 once a request is out, 2 after the peer has reported it in
    // progress. A value other than 0 makes NVS_SendStatus turn down a new status.
    uint32_t status_busy;
    PendingStatus pending;
    NVS_StatusResultListener* listeners[2];
    bool status_started;
    uint32_t status_bearer;
    Received rx;
    NVS_LocationResultListener* location;
};
State g{};

void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_CALLER(), a, b); }

// Selection kinds 0 and 2 count as DMR and 1 as MPT. For another kind both tests are false, and
// NVS_SendStatus then refuses a status of kind 0.
bool IsDmr() {
    const uint8_t kind = DB_GetSelectionKind();
    return kind == 0 || kind == 2;
}
bool IsMpt() { return DB_GetSelectionKind() == 1; }

uint32_t ClientOf(uint32_t instance) { return instance == kInstanceText ? API_PEER_MSG_TEXT : API_PEER_MSG_DATA; }

// ---- the send machine

void Fire(uint32_t event);

void ClearMachine() {
    SendMachine& s = g.send;
    s.result = 0;
    s.instance = kInstanceNone;
    s.bearer = NVS_BEARER_NONE;
    std::memset(s.request, 0, sizeof s.request);
    std::memset(s.message, 0, sizeof s.message);
}

void OnSendTimeout(uint32_t job_id) {
    if (job_id != NVS_JOB_MESSAGE_SUPERVISION) {
        Report(NVS_ERR_TIMEOUT_JOB, job_id);
        return;
    }
    Fire(kTimeout);
}

// Builds the outgoing message from the request; the event that follows.
uint32_t StartSend() {
    SendMachine& s = g.send;
    const uint8_t* r = s.request;
    const uint32_t kind = be::Get32(r + 56);
    uint32_t coding = 0;
    switch (kind) {
        case 1: s.instance = kInstanceText; coding = 1; break;
        case 3: s.instance = kInstanceText; coding = 3; break;
        case 4: {
            s.instance = kInstanceText;
            const uint32_t family = UTIL_GetCodePageFamily();
            // Kind 4 takes its coding from the code page family: family 1 gives 5, family 2 gives
            // 6 and another family gives 4.
            coding = family == 1 ? 5 : family == 2 ? 6 : 4;
            break;
        }
        case 5: s.instance = kInstanceText; coding = 7; break;
        case 0:
        case 6: s.instance = kInstanceData; coding = 1; break;
        default: s.result = 6; return kFailed;
    }
    const uint16_t flags = be::Get16(r + 52);
    const uint32_t bytes = be::Get16(r + 236);
    const uint8_t spare = static_cast<uint8_t>(be::Get16(r + 238));
    // This must stay ahead of the copy to m + 56, because the byte count comes from the request.
    // The character count is checked separately, since packed codings hold more characters than
    // bytes.
    if (bytes > NVS_TEXT_BYTES || NVS_TextChars(coding, bytes, spare) > NVS_TEXT_CHARS) {
        Report(NVS_ERR_TEXT_TOO_LONG, bytes);
        s.result = 6;
        return kFailed;
    }
    uint8_t* m = s.message;
    NVS_MakeIdentity(m, r, flags);
    std::memcpy(m + 56, r + 60, bytes);
    be::Put32(m + 232, bytes);
    be::Put32(m + 236, spare);
    be::Put32(m + 240, coding);
    const uint32_t type = be::Get32(m);
    uint8_t individual = 0;
    if (type >= 1 && type <= 5) {
        individual = 1;
    } else if (type == 7) {
        individual = 1;
    } else if (type != 6 && type != 8) {
        Report(NVS_ERR_NO_INDIVIDUAL, type);
    }
    m[244] = individual;
    // The bearer is fixed here for the whole send, so a later cancel reaches the peer that got the
    // message even when the current session has moved on.
    s.bearer = API_GetCurrentSessionUnit();
    API_PeerMsgStartSend(ClientOf(s.instance), s.bearer, m);
    return kDone;
}

void FinalStep(void*, uint32_t) {
    // The result has to be reported before kDone is fired: kDone enters the idle state, where
    // ClearMachine sets the result back to 0.
    TRK_NotifyServiceEvent(NVS_ResultToEvent(g.send.result));
    Fire(kDone);
}

// Entry actions; the event that follows (kNoEvent: none).
uint32_t Enter(uint32_t state) {
    SendMachine& s = g.send;
    switch (state) {
        case NVS_SEND_IDLE: ClearMachine(); return kNoEvent;
        case NVS_SEND_SENDING:
            TRK_NotifyServiceEvent(1);
            NVS_OwnQueue(NVS_JOB_MESSAGE_SUPERVISION, NVS_SEND_SUPERVISION_MS, OnSendTimeout);
            return StartSend();
        case NVS_SEND_CANCELLING:
            s.result = 11;
            // With no instance chosen yet nothing has gone to the peer, so there is nothing to
            // cancel there. Result 11 becomes event 10 for the application.
            if (s.instance != kInstanceNone) API_PeerMsgStartCancel(ClientOf(s.instance), s.bearer);
            return kDone;
        case NVS_SEND_COMPLETING:
            if (s.instance != kInstanceNone) API_PeerMsgStartReset(ClientOf(s.instance));
            // The return to idle is left to FinalStep, which runs as a job under the supervision
            // id. Until it has run, the machine stays in the completing state and a new message is
            // fatal.
            NVS_SubmitJob(NVS_JOB_MESSAGE_SUPERVISION, FinalStep, nullptr, 0);
            return kNoEvent;
        default: return kNoEvent;
    }
}

// Follows the table until an entry action has no further event. One call can pass through several
// states: kNewMessage in idle enters sending, and the kDone from StartSend moves on to state 2
// within the same loop. An ignored or invalid event leaves the state as it was but is still noted
// in last_event.
void Fire(uint32_t event) {
    while (event != kNoEvent) {
        SendMachine& s = g.send;
        const uint8_t next = kTable[s.state][event];
        s.last_event = event;
        if (next == kIgnore) return;
        if (next == kInvalid) {
            Report(NVS_ERR_SEND_TRANSITION, s.state, event);
            return;
        }
        if (next == kFatal) SYSERR_Fatal(NVS_ERR_SEND_BUSY, s.state, SYSERR_CALLER());
        s.previous = s.state;
        s.state = next;
        event = Enter(next);
    }
}

void SendResult(uint32_t instance, uint32_t type, uint32_t value) {
    // After the machine has gone idle the instance is kInstanceNone, so a late result from either
    // client is reported here and does not move the machine.
    if (g.send.instance != instance) {
        Report(NVS_ERR_RESULT_INSTANCE, instance, type);
        return;
    }
    switch (type) {
        case API_PEER_RESULT_DELIVERED:
            // A delivered result with a value other than 0 does not end the send; the machine goes
            // on waiting.
            if (value != 0) return;
            g.send.result = 1;
            Fire(kResult);
            return;
        case API_PEER_RESULT_FAILED:
            g.send.result = value;
            Fire(kFailed);
            return;
        case API_PEER_RESULT_RESPONSE:
            g.send.result = value;
            Fire(kResult);
            return;
        default: Report(NVS_ERR_RESULT_TYPE, type); return;
    }
}
void TextResult(uint32_t type, uint32_t value) { SendResult(kInstanceText, type, value); }
void DataResult(uint32_t type, uint32_t value) { SendResult(kInstanceData, type, value); }

void SendJob(void* data, uint32_t) {
    if (data == nullptr) return;
    if (!g.send.started) {
        Report(NVS_ERR_SEND_NOT_STARTED);
        return;
    }
    // The request is taken over only in idle, because a send in progress still uses its own copy.
    // In another state kNewMessage then runs into the fatal table entry.
    if (g.send.state == NVS_SEND_IDLE) std::memcpy(g.send.request, data, NVS_SEND_REQUEST_BYTES);
    Fire(kNewMessage);
}

// ---- receiving

uint16_t SenderFlags(uint32_t type) {
    if (type == 1 || type == 3 || type == 4 || type == 6) return 0x40;
    if (type == 5 || type == 8) return 0x80;
    return 0;
}

// The calling identity as a call descriptor (first word 1, the id third).
void Descriptor(const uint8_t* identity, uint8_t* descriptor) {
    std::memset(descriptor, 0, TRK_CALL_DESCRIPTOR_BYTES);
    be::Put32(descriptor, 1);
    be::Put32(descriptor + 4, be::Get32(identity));
    be::Put32(descriptor + 8, be::Get32(identity + 4));
}

TRK_PackedAddress Pair(uint32_t value) { return TRK_PackedAddress{TRK_GetOwnAddress().format, value}; }

// The answer (1, 6 or 9) of a received message.
uint32_t Deliver(uint32_t data_kind, const uint8_t* message) {
    const uint8_t* from = message + API_PEER_PARTY_BYTES;
    const uint32_t type = be::Get32(from);
    const uint16_t flags = SenderFlags(type);
    uint32_t length = be::Get32(message + 288);
    const uint8_t spare = static_cast<uint8_t>(be::Get32(message + 292));
    uint8_t text[NVS_TEXT_BYTES];
    std::memcpy(text, message + 112, length);
    if (data_kind >= 3 && data_kind <= 5) {
        // With call mode two or option B1 or B2 set, kinds 3 to 5 skip the call info. They are
        // then refused with 9, unless tracing is on, in which case they still go out as a data
        // message.
        if (!TRK_IsCallModeTwo() && !TRK_IsOptionB2Set() && !TRK_IsOptionB1Set()) {
            if (data_kind == 5) {
                uint8_t converted[NVS_TEXT_BYTES];
                uint32_t out = 0;
                UTIL_ConvertText(converted, &out, 3, 2, text, length, sizeof converted);
                std::memcpy(text, converted, out);
                // The converted text replaces the original for both notifications below, so the
                // length must follow it.
                length = out;
            }
            uint8_t block[TRK_CALL_BLOCK_BYTES] = {};
            be::Put32(block, data_kind);
            be::Put16(block + 4, static_cast<uint16_t>(length));
            block[6] = spare;
            std::memcpy(block + 8, text, length < TRK_CALL_BLOCK_BYTES - 8 ? length : TRK_CALL_BLOCK_BYTES - 8);
            const TRK_PackedAddress pair = Pair(be::Get32(from + 4));
            TRK_NotifyCallInfo(0, 1, block, flags, &pair);
        } else if (!TRK_IsTraceEnabled()) {
            return 9;
        }
    }
    uint8_t data_block[TRK_DATA_BLOCK_BYTES] = {};
    be::Put32(data_block, data_kind);
    be::Put16(data_block + 4, static_cast<uint16_t>(length));
    data_block[6] = spare;
    std::memcpy(data_block + 7, text, length);
    uint8_t descriptor[TRK_CALL_DESCRIPTOR_BYTES];
    Descriptor(from, descriptor);
    TRK_NotifyDataMessage(descriptor, flags, data_block, 0);
    return 1;
}

void DataListener(uint32_t bearer, const uint8_t* message) { NVS_OnReceivedMessage(kInstanceData, bearer, message); }
void TextListener(uint32_t bearer, const uint8_t* message) { NVS_OnReceivedMessage(kInstanceText, bearer, message); }

// ---- location

void TellLocation(uint32_t event, uint32_t kind, uint32_t bearer) {
    if (g.location == nullptr) return;
    // Kinds 1 and 2 are kept from the listener while a call is running; other kinds are passed on
    // regardless.
    if ((kind == 1 || kind == 2) && NVS_IsRunningCall()) return;
    g.location(event, kind, bearer);
}

void LocationResult(uint32_t code, uint32_t kind, uint32_t bearer) {
    TellLocation(NVS_ResultToEvent(code), kind >= 1 && kind <= 15 ? kind : 0, bearer);
}

// ---- status sends

NVS_StatusResultListener* StatusListenerFor(uint32_t kind) {
    return kind == 1 || kind == 2 ? g.listeners[1] : g.listeners[0];
}

void TellStatus(uint32_t event) {
    NVS_StatusResultListener* l = StatusListenerFor(g.pending.kind);
    // Event 17, which stands for result 1, reaches status listeners as 18. The other events pass
    // unchanged.
    if (l != nullptr) l(event == 17 ? 18 : event, g.pending.handle);
}

// Has nothing left to do, because EndStatus clears the pending status before it submits this job.
void StatusEndJob(void*, uint32_t) {}

// Clears the pending status, so a listener must be told before this call: TellStatus reads the
// kind and handle from it. The closing job uses the supervision id if that still owns the queue,
// and the separate end id otherwise.
void EndStatus() {
    const bool owned = NVS_IsQueueOwner(NVS_JOB_STATUS_SUPERVISION);
    g.pending = PendingStatus{};
    g.status_busy = 0;
    NVS_SubmitJob(owned ? NVS_JOB_STATUS_SUPERVISION : NVS_JOB_STATUS_END, StatusEndJob, nullptr, 0);
}

void OnStatusTimeout(uint32_t) {
    if (g.status_busy == 0) return;
    API_PeerStatusStartCancel(g.pending.bearer);
    TellStatus(NVS_ResultToEvent(5));
    EndStatus();
}

void StatusSendResult(uint32_t result, uint32_t) {
    if (g.status_busy == 0) return;
    TellStatus(NVS_ResultToEvent(result));
    // An in-progress result is passed to the listener but keeps the status open. The final result,
    // a timeout or a cancel ends it later.
    if (result == API_PEER_STATUS_IN_PROGRESS) {
        g.status_busy = 2;
        return;
    }
    EndStatus();
}

// ---- received statuses

void NextListEntry() {
    Received& rx = g.rx;
    if (rx.finished || rx.fetching || rx.list_bearer != API_GetCurrentSessionUnit()) return;
    for (uint32_t i = rx.count; i-- > 0;) {
        if (rx.acked[i] != 0) continue;
        rx.fetching = true;
        API_PeerStatusStartGet(rx.list_bearer, rx.ids[i]);
        return;
    }
    rx.finished = true;
}

void MarkAcked(uint32_t id) {
    for (uint32_t i = 0; i < g.rx.count; ++i) {
        if (g.rx.ids[i] == id) g.rx.acked[i] = 1;
    }
    g.rx.fetching = false;
}

void StatusList(const API_IdListValue* list, uint32_t peer) {
    if (list == nullptr || peer != API_GetCurrentSessionUnit()) return;
    Received& rx = g.rx;
    // Ids beyond the first ten are dropped, as the arrays hold no more.
    rx.count = list->count < kStatusList ? list->count : kStatusList;
    for (uint32_t i = 0; i < rx.count; ++i) {
        rx.ids[i] = list->ids[i];
        rx.acked[i] = 0;
    }
    rx.finished = false;
    rx.fetching = false;
    rx.list_bearer = peer;
    NextListEntry();
}

uint32_t StatusA() { return NVS_GetConfig()->status_a; }
uint32_t StatusB() { return NVS_GetConfig()->status_b; }

// Chooses the answer to a received status. A stunned radio gives 9. An ordinary number of kind 0
// is judged by NVS_StatusAcceptance, and kinds 3 and 4 are accepted with 1. What remains is kind 1
// or 2 or one of the two configured numbers, which depends on the configuration and the options.
// With option B0 set, kind 0 and the number of StatusA gives 9, while the number of StatusB can
// still give 1.
uint32_t ReceivedAnswer(uint32_t n, uint32_t k) {
    if (SIG_IsStunned()) return 9;
    const bool reserved = n == StatusA() || n == StatusB();
    if (k == 0 && !reserved) return NVS_StatusAcceptance(n);
    if (k == 3 || k == 4) return 1;
    if (!reserved && k != 1 && k != 2) return 6;
    if (NVS_GetConfig()->status_only != 0) return NVS_StatusAcceptance(n);
    if (!TRK_IsCallParamHighZero()) return 6;
    if (TRK_IsOptionA1Set() || (TRK_IsOptionB0Set() && (k == 1 || n == StatusA()))) return 9;
    return 1;
}

// The class of the number decides the route: class 1 becomes a band event with the sender, class 3
// a band indication without it, and the rest call info. Class 2 also adds its raster to the flags.
void DeliverStatus(uint32_t n, const uint8_t* from) {
    const uint16_t channel = static_cast<uint16_t>(n);
    const TRK_PackedAddress pair = Pair(be::Get32(from + 4));
    const uint8_t cls = TRK_ChannelToBandClass(channel);
    if (cls == 1) {
        TRK_ReportChannelBandEvent(channel, &pair);
        return;
    }
    if (cls == 3) {
        TRK_SendBandIndication(channel);
        return;
    }
    uint8_t block[TRK_CALL_BLOCK_BYTES] = {};
    be::Put32(block, n);
    uint32_t flags = be::Get32(from) == 2 || be::Get32(from) == 7 ? 0 : 0x40;
    if (cls == 2) flags += TRK_GetChannelRaster(channel);
    TRK_NotifyCallInfo(0, 2, block, static_cast<uint16_t>(flags), &pair);
}

void StatusReceived(const uint8_t* record, uint32_t peer) {
    if (record == nullptr) return;
    const uint32_t id = be::Get32(record + 4);
    // The entry is marked before the checks below, so one whose fetch failed is not asked for
    // again without end. This also clears the open fetch, without which NextListEntry would return
    // at once.
    MarkAcked(id);
    if (peer != API_GetCurrentSessionUnit()) return;
    Received& rx = g.rx;
    if (be::Get32(record + 12) != 1) {
        NextListEntry();
        return;
    }
    std::memcpy(rx.record, record, sizeof rx.record);
    rx.request_id = id;
    rx.kind = static_cast<uint8_t>(be::Get32(record + 144));
    rx.answer = ReceivedAnswer(record[0], rx.kind);
    rx.answered = true;
    // The status is not delivered yet. StatusResponse does that once the peer has confirmed this
    // answer.
    API_PeerStatusStartRespond(peer, id, TRK_GetCallRequestOption(), rx.answer, false);
    NextListEntry();
}

void StatusResponse(uint32_t id, uint32_t result, uint32_t peer) {
    Received& rx = g.rx;
    if (!rx.answered || id != rx.request_id || peer != API_GetCurrentSessionUnit()) return;
    // Cleared before the result is looked at, so a repeated confirmation for the same id delivers
    // nothing more.
    rx.answered = false;
    if (result != 1 || rx.answer != 1) return;
    const uint8_t* from = rx.record + 16;
    const TRK_PackedAddress pair = Pair(be::Get32(from + 4));
    const uint16_t flags = be::Get32(from) == 2 || be::Get32(from) == 7 ? 0 : 0x40;
    switch (rx.kind) {
        case 0: DeliverStatus(rx.record[0], from); break;
        case 1:
        case 2: {
            uint8_t block[TRK_CALL_BLOCK_BYTES] = {};
            // For kinds 1 and 2 the application gets the configured number, not the one in the
            // record.
            be::Put32(block, rx.kind == 1 ? StatusA() : StatusB());
            TRK_NotifyCallInfo(0, 2, block, flags, &pair);
            break;
        }
        case 3:
            if (!TRK_IsOptionA1Set()) TRK_NotifyPeerEvent(1, &pair, static_cast<uint16_t>(flags + 0x2000));
            break;
        case 4: TRK_NotifyPeerEvent(0, &pair, flags); break;
        default: break;
    }
}

// Turns either request form into NVS_SendStatus; the first byte tells them apart. Slot 8 carries
// its own identity, number and text, and its mode 1 or 2 becomes kind 3 or 4. Slot 9 carries a
// handle, an id and a flag: flag 0 sends StatusA as kind 1, another value sends StatusB as kind 2.
void StatusJob(void* data, uint32_t) {
    if (data == nullptr) return;
    const auto* d = static_cast<const uint8_t*>(data);
    uint8_t identity[NVS_IDENTITY_BYTES];
    char text[kStatusText + 1] = {};
    if (d[0] == 8) {
        const uint8_t* r = d + 4;
        NVS_MakeIdentity(identity, r, be::Get16(r + 52));
        std::memcpy(text, r + 68, kStatusText);
        const uint32_t mode = be::Get32(r + 64);
        NVS_SendStatus(be::Get32(r + 60), identity, r[54], text, mode == 1 ? 3 : mode == 2 ? 4 : 0, g.listeners[0]);
        return;
    }
    const bool b = be::Get32(d + 4 + 8) != 0;
    std::memset(identity, 0, sizeof identity);
    be::Put32(identity, IsMpt() ? 7 : 2);
    be::Put32(identity + 4, be::Get32(d + 4 + 4));
    NVS_SendStatus(be::Get32(d + 4), identity, b ? StatusB() : StatusA(), text, b ? 2 : 1, g.listeners[1]);
}

// The request follows a four-byte head that holds the slot. The buffer is sized for
// NVS_STATUS_REQUEST_BYTES, so size must not exceed that.
void SubmitStatus(uint8_t slot, const void* arg, uint32_t size) {
    uint8_t data[4 + NVS_STATUS_REQUEST_BYTES] = {};
    data[0] = slot;
    std::memcpy(data + 4, arg, size);
    NVS_SubmitJob(NVS_JOB_STATUS_SEND, StatusJob, data, static_cast<uint16_t>(4 + size));
}

}  // namespace

extern "C" {

uint32_t NVS_ResultToEvent(uint32_t result) {
    static constexpr uint8_t kEvents[12] = {8, 17, 8, 11, 12, 9, 22, 16, 8, 8, 4, 10};
    // Results outside 1 to 11 give event 8, so the first table entry is not used. Result 6 gives
    // 22 and result 11 gives 10.
    return result >= 1 && result <= 11 ? kEvents[result] : 8;
}

// Counts the characters in a text. For coding 2 they are 5 bits wide and spare_bits is the number
// of bits used in the last byte: 4 bytes with 3 used give (32 - 8 + 3) / 5 = 5. Coding 7 takes two
// bytes a character. An unknown coding gives 0 and so passes a length check; callers have to
// refuse it themselves.
uint32_t NVS_TextChars(uint32_t coding, uint32_t bytes, uint32_t spare_bits) {
    if (bytes == 0 || spare_bits == 0 || coding < 1 || coding > 7) return 0;
    if (coding == 2) return (bytes * 8 - 8 + spare_bits) / 5;
    if (coding == 7) return bytes / 2;
    return bytes;
}

uint32_t NVS_OpSendMessage(const void* arg) {
    if (arg != nullptr) NVS_SubmitJob(NVS_JOB_MESSAGE_SEND, SendJob, arg, NVS_SEND_REQUEST_BYTES);
    return 0;
}

uint32_t NVS_OpSendStatus(const void* arg) {
    if (arg != nullptr) SubmitStatus(8, arg, NVS_STATUS_REQUEST_BYTES);
    return 0;
}

uint32_t NVS_OpSendStatus2(const void* arg) {
    if (arg != nullptr) SubmitStatus(9, arg, NVS_STATUS2_REQUEST_BYTES);
    return 0;
}

uint32_t NVS_OpLocationReport(const void* arg) {
    if (arg == nullptr) return 0;
    const auto* r = static_cast<const uint8_t*>(arg);
    const uint32_t kind = be::Get32(r + 204);
    const uint32_t bearer = be::Get32(r + 224);
    TellLocation(1, kind, bearer);
    API_LocationRecord record{};
    std::memcpy(&record.data, r + 60, sizeof record.data);
    record.bearer = bearer;
    uint8_t identity[NVS_IDENTITY_BYTES];
    const uint16_t flags = be::Get16(r + 52);
    NVS_MakeIdentity(identity, r, flags);
    record.identity_type = be::Get32(identity);
    record.identity_id = be::Get32(identity + 4);
    record.flag = (flags & 0x8) != 0 ? 1 : 0;
    // A kind outside 1 to 15 becomes 0, which is refused below with event 22 and not posted. The
    // listener has by then already had event 1.
    record.kind = kind >= 1 && kind <= 15 ? kind : 0;
    uint64_t fix = 0;
    for (uint32_t i = 0; i < 8; ++i) fix = fix << 8 | r[216 + i];
    record.fix_time = fix;
    if (record.kind == 0) {
        TellLocation(22, kind, bearer);
        return 0;
    }
    API_PostLocationReport(&record);
    return 0;
}

// Cancels whatever is under way, in this order: a message send that owns the queue, then a status
// send that owns it, and failing both it asks for a release of the call.
uint32_t NVS_OpCancel(const void*) {
    if (NVS_IsQueueOwner(NVS_JOB_MESSAGE_SUPERVISION)) {
        Fire(kCancel);
    } else if (NVS_IsQueueOwner(NVS_JOB_STATUS_SUPERVISION) && g.status_busy != 0) {
        API_PeerStatusStartCancel(g.pending.bearer);
        TellStatus(NVS_ResultToEvent(11));
        EndStatus();
    } else {
        NVS_SubmitRelease(2);
    }
    return 0;
}

void NVS_MessagesStart(void) {
    if (g.send.started) {
        Report(NVS_ERR_MESSAGES_STARTED);
        return;
    }
    API_PeerMsgInstallResult(API_PEER_MSG_TEXT, TextResult);
    API_PeerMsgInstallResult(API_PEER_MSG_DATA, DataResult);
    g.send.state = NVS_SEND_IDLE;
    ClearMachine();
    g.send.started = true;
}

void NVS_MessagesStop(void) {
    if (!g.send.started) {
        Report(NVS_ERR_MESSAGES_STOPPED);
        return;
    }
    API_PeerMsgInstallResult(API_PEER_MSG_TEXT, nullptr);
    API_PeerMsgInstallResult(API_PEER_MSG_DATA, nullptr);
    g.send.state = NVS_SEND_IDLE;
    ClearMachine();
    g.send.started = false;
}

void NVS_ReceiveStart(void) {
    if (g.receiving) {
        Report(NVS_ERR_RECEIVE_STARTED);
        return;
    }
    API_PeerMsgInstallListener(API_PEER_MSG_TEXT, TextListener);
    API_PeerMsgInstallListener(API_PEER_MSG_DATA, DataListener);
    g.receiving = true;
    // Must come after receiving is set, because NVS_ReceiveFollowBearer returns at once while it
    // is false.
    NVS_ReceiveFollowBearer();
}

void NVS_ReceiveStop(void) {
    if (!g.receiving) {
        Report(NVS_ERR_RECEIVE_STOPPED);
        return;
    }
    NVS_ReceiveStopBearer();
    API_PeerMsgInstallListener(API_PEER_MSG_TEXT, nullptr);
    API_PeerMsgInstallListener(API_PEER_MSG_DATA, nullptr);
    g.receiving = false;
}

// Moves reception to the current bearer, stopping the old one first. If the current bearer is
// outside 1 to 3, reception on the old one is left as it is.
void NVS_ReceiveFollowBearer(void) {
    const uint32_t bearer = API_GetCurrentSessionUnit();
    if (!g.receiving || bearer < 1 || bearer > 3) return;
    NVS_ReceiveStopBearer();
    g.receive_bearer = bearer;
    API_PeerMsgStartReceiving(API_PEER_MSG_TEXT, bearer, true);
    API_PeerMsgStartReceiving(API_PEER_MSG_DATA, bearer, true);
}

void NVS_ReceiveStopBearer(void) {
    const uint32_t bearer = g.receive_bearer;
    if (bearer < 1 || bearer > 3) return;
    API_PeerMsgStartReceiving(API_PEER_MSG_TEXT, bearer, false);
    API_PeerMsgStartReceiving(API_PEER_MSG_DATA, bearer, false);
    g.receive_bearer = NVS_BEARER_NONE;
}

void NVS_StatusStart(void) {
    const uint32_t bearer = API_GetCurrentSessionUnit();
    if (bearer < 1 || bearer > 3) {
        NVS_StatusStop();
        return;
    }
    const API_PeerStatusCallbacks callbacks{StatusSendResult, StatusList, StatusReceived, StatusResponse};
    API_PeerStatusStartRegister(&callbacks, bearer);
    g.status_started = true;
    g.status_bearer = bearer;
}

void NVS_StatusStop(void) {
    if (!g.status_started) return;
    const API_PeerStatusCallbacks none{};
    API_PeerStatusStartRegister(&none, g.status_bearer);
    g.status_started = false;
    g.rx = Received{};
}

void NVS_MessagesSetLocationListener(NVS_LocationResultListener* fn) {
    g.location = fn;
    // The location service is given the result hook only while a listener is set; a null listener
    // takes it out again.
    API_SetLocationResultReport(fn != nullptr ? LocationResult : nullptr);
}

void NVS_SetStatusResultListener(uint32_t which, NVS_StatusResultListener* fn) {
    if (which == 1 || which == 2) g.listeners[which - 1] = fn;
}

// Starts one status send. The listener passed in hears just event 1 and a refusal with 22; later
// results go to the listener installed for the kind. If a send is already running, the call is
// reported and the listener hears nothing.
void NVS_SendStatus(uint32_t handle, const uint8_t* identity, uint32_t number, const char* text, uint32_t kind,
                    NVS_StatusResultListener* listener) {
    if (g.status_busy != 0) {
        Report(NVS_ERR_STATUS_BUSY, number);
        return;
    }
    if (listener != nullptr) listener(1, handle);
    if (kind == 0) {
        const bool status_only = NVS_GetConfig()->status_only != 0;
        bool ok = false;
        // Kind 0 is checked by network type. DMR takes 0 to 99 without the two configured numbers,
        // MPT takes 1 to 30. With status_only set, DMR admits the configured numbers too and MPT
        // skips its range check. Kinds other than 0 are not checked here.
        if (IsDmr()) {
            ok = number <= 99 && (status_only || (number != StatusA() && number != StatusB()));
        } else if (IsMpt()) {
            ok = status_only || (number >= 1 && number <= 30);
        }
        if (!ok) {
            if (listener != nullptr) listener(22, handle);
            return;
        }
    }
    PendingStatus& p = g.pending;
    p = PendingStatus{};
    p.number = number;
    p.handle = handle;
    std::memcpy(p.identity, identity, NVS_IDENTITY_BYTES);
    p.kind = kind;
    const uint32_t type = be::Get32(identity);
    p.individual = type == 2 || type == 7 || type == 10 ? 1 : 0;
    if (text != nullptr) std::strncpy(p.text, text, kStatusText);
    p.bearer = API_GetCurrentSessionUnit();
    // Set before the request goes out, because StatusSendResult ignores a result while this is 0.
    g.status_busy = 1;
    NVS_OwnQueue(NVS_JOB_STATUS_SUPERVISION, NVS_SEND_SUPERVISION_MS, OnStatusTimeout);
    uint8_t request[API_PEER_STATUS_REQUEST_BYTES] = {};
    request[0] = static_cast<uint8_t>(number);
    std::memcpy(request + 4, identity, 8);
    be::Put32(request + 60, p.bearer);
    request[64] = p.individual;
    std::memcpy(request + 65, p.text, kStatusText);
    be::Put32(request + 80, kind);
    API_PeerStatusStartSend(request);
}

// Answers 1, 6 or 9 for a status number. Class 1 is taken and class 4 refused with 6 whatever the
// options. After that option A0 gives 9, and tracing lifts the limits of options B0 and B2 and of
// call mode two. Without tracing, call mode two gives 6 if neither A0 nor B2 has already given 9.
uint32_t NVS_StatusAcceptance(uint32_t number) {
    const uint8_t cls = TRK_ChannelToBandClass(static_cast<uint16_t>(number));
    if (cls == 1) return 1;
    if (cls == 4) return 6;
    const bool tracing = TRK_IsTraceEnabled();
    if (TRK_IsOptionA0Set() || (TRK_IsOptionB2Set() && !tracing)) return 9;
    if (!TRK_IsCallModeTwo() || tracing) return TRK_IsOptionB0Set() && !tracing ? 9 : 1;
    return 6;
}

void NVS_OnReceivedStatus(const uint8_t* record, uint32_t bearer) { StatusReceived(record, bearer); }

void NVS_OnReceivedMessage(uint32_t instance, uint32_t bearer, const uint8_t* message) {
    // A message that reaches a stopped adapter is not answered: the peer
    // keeps it listed and offers it again once reception runs.
    if (!g.receiving || message == nullptr) return;
    const uint32_t client = ClientOf(instance);
    const uint32_t id = be::Get32(message + 304);
    const uint32_t bytes = be::Get32(message + 288);
    const uint32_t spare = be::Get32(message + 292);
    const uint32_t coding = be::Get32(message + 296);
    uint32_t answer = 0;
    uint32_t data_kind = 0;
    if (instance == kInstanceData) {
        if (coding == 1) {
            data_kind = 6;
            if (bytes > NVS_TEXT_BYTES) answer = 6;
        } else if (coding == 2 || coding == 3) {
            answer = 6;
        } else {
            Report(NVS_ERR_RESULT_TYPE, coding);
            answer = 6;
        }
    } else {
        // Both limits are checked before Deliver, which copies the text by this byte count.
        if (bytes > NVS_TEXT_BYTES || NVS_TextChars(coding, bytes, spare) > NVS_TEXT_CHARS) {
            answer = 6;
        } else {
            switch (coding) {
                case 1: data_kind = 1; break;
                case 2: data_kind = 2; break;
                case 3: data_kind = 3; break;
                case 4:
                case 5: data_kind = 4; break;
                case 7: data_kind = 5; break;
                default:
                    Report(NVS_ERR_RESULT_TYPE, coding);
                    answer = 6;
                    break;
            }
        }
    }
    // An answer of 0 means that no check has refused the message. Option A0 then still refuses it
    // with 9, and otherwise the answer comes from Deliver. The peer gets an answer in each of
    // these cases.
    if (answer == 0) answer = TRK_IsOptionA0Set() ? 9 : Deliver(data_kind, message);
    API_PeerMsgAnswer(client, bearer, id, true, answer);
}

uint32_t NVS_SendState(void) { return g.send.state; }
uint32_t NVS_SendResult(void) { return g.send.result; }
uint32_t NVS_StatusBusy(void) { return g.status_busy; }
uint32_t NVS_LastStatusAnswer(void) { return g.rx.answer; }

void NVS_MessagesResetForTest(void) { g = State{}; }
}
