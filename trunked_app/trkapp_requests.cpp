// Requests to the bound protocol provider ("PERS task"): the request
// clients queued with the pending-request manager, the converters that turn
// a granted request into one operation of the provider's request table, the
// current call record, the requests of the MMI and the lists, received data
// messages, and the helpers of the text coding, the flags conversion and the
// digits of the dialling code.
#include "trunked_app/trkapp_requests.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "callproc/arbiter/cp_arbiter.h"
#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_requests.h"
#include "location/reporting/loc_engine.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "pers/pers_services.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/standin_trkapp_host_steps.h"
#include "Bluetooth/bt_devmgr.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "api/nvs_control.h"
#include "trunked_app/standin_trkapp_req_links.h"
#include "api/standin_api_units.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"

namespace {

// Turns call, status, text and data requests into operations of the bound protocol provider. A
// request entry point offers a client to the pending-request manager and, once it is taken, keeps
// a copy of the request in g. The later grant passes that copy to a converter, which makes it the
// current call record, usually lays it out as a big-endian block and calls one provider operation.
// The manager's result callback then informs the requester, the terminal or the lists.
// TRKAPP_CreateRequestClients has to run before anything is offered, and a few paths, such as
// TRKAPP_RequestCallTo, call a converter without the manager.
constexpr uint8_t kSpace = 0x20;
constexpr uint32_t kCodingSeven = 3;
constexpr uint32_t kCodingEight = 4;
constexpr uint32_t kCodingSixteen = 5;
constexpr uint32_t kMaxLimit = 255;
constexpr uint32_t kKindCall = 1;
constexpr uint32_t kKindStatus = 3;
constexpr uint32_t kKindText = 1;
constexpr uint32_t kKindReset = 13;
constexpr uint32_t kTextValue = 8;
// Tested in the request's flag byte by TRKAPP_SendCallRequest, which then sets up the audio mode
// before the call. TRKAPP_HandleListDialRequest sets it from bit 0x0040 of the message flags.
constexpr uint8_t kFlagByteAudio = 0x40;
constexpr uint16_t kFlagsRestricted = 0x0020;
// Set by TRKAPP_ConvertRequestFlags for the field value 8 and by TRKAPP_RequestPriorityVoiceCall.
// PriorityFlag honours it only while the list layer's option is non-zero.
constexpr uint16_t kFlagsPriority = 0x2000;
constexpr uint32_t kServiceEventCallEnd = 23;
constexpr uint32_t kTerminalBusyReason = 3;
constexpr uint32_t kDataKindNetworkView = 23;
constexpr uint32_t kListMemberMax = 129;

// A request client: its pending-request record and its held copy.
struct Client {
    // Created by TRKAPP_CreateRequestClients; Cancel accepts a null record, so a client that was
    // never created can be cancelled too.
    TRK_PendingRequest* record;
    TRKAPP_CallRequest copy;
};

// All clients, marks and the current call record live in this one block, so
// TRKAPP_RequestsResetForTest can clear everything by a single assignment.
struct State {
    // Overwritten by each converter before it calls the provider, so it describes the last
    // attempt, even one the provider then refused.
    TRKAPP_CallRequest current;
    Client voice;
    Client priority;
    Client dialled;
    Client status;
    Client text;
    Client terminal;
    Client network;
    Client callBack;
    void (*callBackResult)(uint32_t result);
    // Belongs to terminal.copy: both are written together after a submission is taken, and
    // GrantTerminal picks the converter by it.
    uint32_t terminalKind;
    // Set while the status in progress is a pre-empting one. Its end then runs
    // TRKAPP_ListPreemptStep once, from ResultStatus or from a session event, whichever finds the
    // mark first.
    uint8_t preemptMark;
    uint8_t newCallMark;
    // Suppresses the indicator step of one priority voice result; ResultPriority clears it whether
    // or not the step was due.
    uint8_t skipMark;
    uint8_t callBackKind;
    uint8_t listening;
    // The last request offered to the pending-request manager (tests).
    uint32_t offeredId;
    TRKAPP_CallRequest offered;
    uint32_t offers;
    // A ring of the last 16 offered ids; offers counts on without wrapping at 16 and gives the
    // write position modulo the size.
    uint32_t offeredIds[16];
};

// No lock guards this state. Code on another task goes through a call message to the PERS task, as
// TRKAPP_PostCallRecordReset does.
State g{};

// ---- fields in the request's spare bytes

uint8_t* Bytes(TRKAPP_CallRequest* r) { return reinterpret_cast<uint8_t*>(r); }
const uint8_t* Bytes(const TRKAPP_CallRequest* r) { return reinterpret_cast<const uint8_t*>(r); }

uint8_t Node(const TRKAPP_CallRequest* r) { return TRKAPP_ReqGetU8(r, TRKAPP_REQ_NODE_AT); }
uint8_t Sub(const TRKAPP_CallRequest* r) { return TRKAPP_ReqGetU8(r, TRKAPP_REQ_SUB_AT); }
bool FromTerminal(const TRKAPP_CallRequest* r) { return (r->flags & TRKAPP_REQF_TERMINAL) != 0; }
// Sub-addresses 6 and 7 get the terminal-side request id for status and text. This is independent
// of FromTerminal, which looks at a flag of the request.
bool FromTerminalSide(const TRKAPP_CallRequest* r) { return Sub(r) == 6 || Sub(r) == 7; }

void SetTarget(TRKAPP_CallRequest* r, const TRK_PackedAddress& target) {
    r->addressKind = TRKAPP_ADDR_TRUNKED;
    r->address.trunked.format = target.format;
    r->address.trunked.value = target.value;
}

void SetRequester(TRKAPP_CallRequest* r, uint8_t node, uint8_t sub) {
    TRKAPP_ReqSetU8(r, TRKAPP_REQ_NODE_AT, node);
    TRKAPP_ReqSetU8(r, TRKAPP_REQ_SUB_AT, sub);
}

// Clears one byte more than the longest text, so the field stays terminated even when the text
// fills it. A null text leaves it empty, and a longer one is cut.
void SetStatusText(TRKAPP_CallRequest* r, const char* text) {
    char* out = reinterpret_cast<char*>(Bytes(r) + TRKAPP_REQ_STATUS_TEXT_AT);
    std::memset(out, 0, TRKAPP_REQ_STATUS_TEXT_MAX + 1);
    if (text == nullptr) return;
    for (uint32_t i = 0; i < TRKAPP_REQ_STATUS_TEXT_MAX && text[i] != '\0'; ++i) out[i] = text[i];
}

// ---- the blocks given to the provider

// The priority flag of a block: the converter's argument, the request's
// further priority byte, or an emergency-flagged request while the list
// layer's priority option is set.
uint32_t PriorityFlag(const TRKAPP_CallRequest* r, uint32_t argument) {
    // The argument or the request's own byte is enough alone. The flag 0x2000 is not: with the
    // list option at 0 such a request still yields 0.
    if (argument != 0 || TRKAPP_ReqGetU8(r, TRKAPP_REQ_PRIORITY_BYTE_AT) != 0) return 1;
    return (r->flags & kFlagsPriority) != 0 && TRKAPP_ListPriorityOption() != 0 ? 1 : 0;
}

// The data part image: u32 data kind, then the 180 data bytes as they are,
// with the text length and value words of a text in their byte order.
void PutDataPart(const TRKAPP_CallRequest* r, uint8_t* out, uint32_t size) {
    // The part is built whole and then cut to size, so a shorter block loses the end of the part,
    // where length and value stand. The size must not exceed TRKAPP_DATA_PART_SIZE.
    uint8_t part[TRKAPP_DATA_PART_SIZE];
    const uint8_t* in = Bytes(r) + TRKAPP_REQ_DATA_AT;
    be::Put32(part, TRKAPP_ReqGetU32(r, TRKAPP_REQ_DATA_AT));
    std::memcpy(part + 4, in + 4, TRKAPP_TEXT_DATA_SIZE);
    be::Put16(part + 4 + TRKAPP_TEXT_DATA_SIZE, TRKAPP_ReqGetU16(r, TRKAPP_REQ_DATA_LENGTH_AT));
    be::Put16(part + 6 + TRKAPP_TEXT_DATA_SIZE, TRKAPP_ReqGetU16(r, TRKAPP_REQ_DATA_VALUE_AT));
    std::memcpy(out, part, size);
}

// Target block and flags word: the head of most blocks.
void PutHead(const TRKAPP_CallRequest* r, uint8_t* out) {
    TRKAPP_PutTargetBlock(r, out);
    be::Put16(out + TRKAPP_REQ_TARGET_SIZE, r->flags);
}

// ---- answers to the requester

// Result report 0x1C4A {u32 code} to the requester's node and sub-address.
void SendResultReport(uint32_t code, uint8_t node, uint8_t sub) {
    // The length is the 8-byte header, the receiver's node and sub-address, the sender's node and
    // sub-address, and the 4-byte code: 8 + 2 + 2 + 4 = 16.
    constexpr uint16_t kLength = 16;
    auto* m = static_cast<uint8_t*>(OS_Malloc(kLength));
    std::memset(m, 0, kLength);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{kLength, TRKAPP_MSG_RESULT_REPORT, OS_MSG_KIND_HEAP_BUILT};
    m[8] = node;
    m[9] = sub;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put32(m + 12, code);
    OS_ForwardMessage(OS_TASK_PERS, TRKAPP_MSG_RESULT_REPORT, reinterpret_cast<OS_Message*>(m));
}

void PostServiceEventCode(uint32_t code) {
    uint8_t record[TRKAPP_SERVICE_EVENT_SIZE];
    be::Put32(record, code);
    TRKAPP_PostServiceEvent(record);
}

// ---- grants: the held copy goes to its converter (non-zero: made)

uint32_t GrantVoice() { return TRKAPP_SendCallRequest(&g.voice.copy, 0); }
// The flag bit added to this copy after submission, not the zero argument, is what can make the
// provider's priority word 1.
uint32_t GrantPriority() { return TRKAPP_SendCallRequest(&g.priority.copy, 0); }
uint32_t GrantDialled() { return TRKAPP_SendCallRequest(&g.dialled.copy, 0); }
uint32_t GrantStatus() { return TRKAPP_SendStatusRequest(&g.status.copy, 0); }
uint32_t GrantText() { return TRKAPP_SendDataRequest(&g.text.copy, 0); }
uint32_t GrantNetwork() { return TRKAPP_SendDataRequest(&g.network.copy, 0); }
uint32_t GrantCallBack() { return TRKAPP_SendStatusRequest(&g.callBack.copy, 0); }

// Kind and copy were stored together, so the converter chosen here fits the record. The group
// lists answer 1 without a provider result because TRKAPP_RequestStatusReportList returns none
// here; an unknown kind answers 0, not made.
uint32_t GrantTerminal() {
    const TRKAPP_CallRequest* r = &g.terminal.copy;
    switch (g.terminalKind) {
        case TRKAPP_TERM_MODIFY: return TRKAPP_SendModifyRequest(r, 0);
        case TRKAPP_TERM_SERVICE_CALL: return TRKAPP_SendRequestTail(r);
        case TRKAPP_TERM_GROUP_LIST:
        case TRKAPP_TERM_GROUP_LIST2: TRKAPP_RequestStatusReportList(g.terminalKind, r); return 1;
        case TRKAPP_TERM_DATA_CALL: return TRKAPP_SendCallRequest(r, 0);
        case TRKAPP_TERM_DATA_MESSAGE: return TRKAPP_SendDataRequest(r, 0);
        case TRKAPP_TERM_SHORT_STATUS: return TRKAPP_SendShortStatusRequest(r, 0);
        case TRKAPP_TERM_STATUS: return TRKAPP_SendStatusRequest(r, 0);
        default: return 0;
    }
}

// ---- results of the manager (0 done, 1..4 not)

void AnswerTerminalIfRefused(const TRKAPP_CallRequest* r, uint32_t result) {
    // Only being told to wait is answered to the terminal here, and only when the request carries
    // the terminal flag; other failures pass silently.
    if (result == TRK_REQUEST_TOLD_TO_WAIT && FromTerminal(r)) TRKAPP_AnswerTerminalRequest(kTerminalBusyReason);
}

void ResultVoice(uint32_t result) { AnswerTerminalIfRefused(&g.voice.copy, result); }
void ResultDialled(uint32_t result) { AnswerTerminalIfRefused(&g.dialled.copy, result); }

// Runs for success and failure alike. The event code and the list layer come first, then the
// terminal answer, and the indicator last because it depends on the list layer's state.
void ResultPriority(uint32_t result) {
    PostServiceEventCode(kServiceEventCallEnd);
    TRKAPP_ListOnPriorityVoiceResult(result);
    AnswerTerminalIfRefused(&g.priority.copy, result);
    if (TRKAPP_GetValue323() == 2 && g.skipMark == 0) {
        // A successful result is never forbidden. After a failure, either the list layer or a
        // non-zero call-back kind blocks the indicator, so result 0 with kind 1 still steps it,
        // while result 2 with kind 1 does not.
        const bool forbidden = result != 0 && (TRKAPP_ListForbidsIndicator() || g.callBackKind != 0);
        if (!forbidden) {
            TRKAPP_SetIndicationMask(1, 1);
            TRKAPP_SetIndicationMask(2, 1);
            PERS_IndicatorStep(1);
        }
    }
    // Cleared outside the test above, so a mark set for this result cannot suppress a later one.
    g.skipMark = 0;
}

// A pre-empting status ends here without any report to a requester; only the list layer's step
// follows. For others, 0 reports the status as sent, codes up to TRK_REQUEST_TOLD_TO_WAIT report
// failure, and higher codes report nothing.
void ResultStatus(uint32_t result) {
    if (g.preemptMark != 0) {
        TRKAPP_ListPreemptStep();
        g.preemptMark = 0;
        return;
    }
    if (result == TRK_REQUEST_ACCEPTED) {
        SendResultReport(TRKAPP_RESULT_STATUS_SENT, Node(&g.status.copy), Sub(&g.status.copy));
    } else if (result <= TRK_REQUEST_TOLD_TO_WAIT) {
        SendResultReport(TRKAPP_RESULT_FAILED, Node(&g.status.copy), Sub(&g.status.copy));
    }
}

// The report goes to the node and sub-address kept in the held copy, since the message that asked
// for the text is long handled by now.
void ResultText(uint32_t result) {
    if (result == TRK_REQUEST_ACCEPTED) {
        SendResultReport(TRKAPP_RESULT_TEXT_SENT, Node(&g.text.copy), Sub(&g.text.copy));
    } else if (result <= TRK_REQUEST_TOLD_TO_WAIT) {
        SendResultReport(TRKAPP_RESULT_FAILED, Node(&g.text.copy), Sub(&g.text.copy));
    }
}

// Needs no check of the terminal flag, unlike AnswerTerminalIfRefused, because this client is used
// only by TRKAPP_RequestForTerminal.
void ResultTerminal(uint32_t result) {
    if (result == TRK_REQUEST_TOLD_TO_WAIT) TRKAPP_AnswerTerminalRequest(kTerminalBusyReason);
}

void ResultNetwork(uint32_t) {}

// The handler is the one given with the latest TRKAPP_RequestCallBack; null means that nobody
// wants the result.
void ResultCallBack(uint32_t result) {
    if (g.callBackResult != nullptr) g.callBackResult(result);
}

void SessionListener(uint32_t event, uint32_t unit) { TRKAPP_OnVoiceSessionEvent(event, unit); }

// Submits a client with the usual flags; the copy is kept only when the
// manager took the request (the held copy of an earlier one stays intact
// otherwise).
uint32_t Submit(Client& c, uint32_t id, TRK_RequestAttempt* grant, const TRKAPP_CallRequest* request,
                uint32_t retries = 0, uint32_t interval = 0, uint8_t stopOnBusy = 1) {
    // Recorded before the manager is asked, so the test view also shows offers that were refused.
    g.offeredId = id;
    g.offered = *request;
    g.offeredIds[g.offers % std::size(g.offeredIds)] = id;
    ++g.offers;
    if (TRK_SubmitRequest(id, c.record, grant, retries, interval, stopOnBusy) == 0) return TRKAPP_REQ_NOT_POSSIBLE;
    // Written only after the submission returns, so the grant has to run later than the
    // submission: a grant called from inside it would convert the previous copy.
    c.copy = *request;
    return TRKAPP_REQ_ACCEPTED;
}

// The flag alone does not block a request; the restriction must also not be clear at that moment.
// It is checked before submission and not again at the grant.
bool Restricted(const TRKAPP_CallRequest* r) {
    return (r->flags & kFlagsRestricted) != 0 && TRKAPP_IsRestrictionClear(0) == 0;
}

// Passes the address of the record pointer, so the manager's side can change the client's pointer
// itself.
void Cancel(Client& c) {
    if (c.record != nullptr) TRK_CancelRequest(&c.record);
}

// Reads the three call-setting words and the requester of an MMI request.
void TakeCommon(const uint8_t* m, TRKAPP_CallRequest* r) {
    // Converts the message's flags into request flags. This must happen once only: 0x0008 becomes
    // 0x2000, and converting that again gives 0.
    r->flags = TRKAPP_ConvertRequestFlags(be::Get16(m + TRKAPP_MMIREQ_FLAGS_AT));
    SetTarget(r, TRK_PackedAddress{be::Get32(m + TRKAPP_MMIREQ_FORMAT_AT), be::Get32(m + TRKAPP_MMIREQ_VALUE_AT)});
    r->valueA = be::Get16(m + TRKAPP_MMIREQ_SETTINGS_AT);
    r->valueB = be::Get16(m + TRKAPP_MMIREQ_SETTINGS_AT + 2);
    r->valueC = be::Get16(m + TRKAPP_MMIREQ_SETTINGS_AT + 4);
    // Bytes 8 and 9 follow the 8-byte message header and name the sender, which becomes the
    // address for later result reports.
    SetRequester(r, m[8], m[9]);
}

// Adapter between the call-message signature and the handler; it lets the reset run on the task
// the message was sent to.
void OnCallRecordResetCall(void* payload) { TRKAPP_OnCallRecordReset(static_cast<const uint8_t*>(payload)); }

}  // namespace

extern "C" {

// ---- fields

uint8_t TRKAPP_ReqGetU8(const TRKAPP_CallRequest* request, uint32_t at) { return Bytes(request)[at]; }
void TRKAPP_ReqSetU8(TRKAPP_CallRequest* request, uint32_t at, uint8_t value) { Bytes(request)[at] = value; }
// Copies byte by byte through memcpy, so the offset needs no alignment. The value is in the
// processor's own byte order, unlike the big-endian blocks for the provider, and the offset is not
// checked against the record's size.
uint16_t TRKAPP_ReqGetU16(const TRKAPP_CallRequest* request, uint32_t at) {
    uint16_t v;
    std::memcpy(&v, Bytes(request) + at, sizeof v);
    return v;
}
void TRKAPP_ReqSetU16(TRKAPP_CallRequest* request, uint32_t at, uint16_t value) {
    std::memcpy(Bytes(request) + at, &value, sizeof value);
}
uint32_t TRKAPP_ReqGetU32(const TRKAPP_CallRequest* request, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, Bytes(request) + at, sizeof v);
    return v;
}
void TRKAPP_ReqSetU32(TRKAPP_CallRequest* request, uint32_t at, uint32_t value) {
    std::memcpy(Bytes(request) + at, &value, sizeof value);
}

// Each address kind has its own place in the block: the trunked pair at 12 and 16, the short
// extension at 20 and 22, digits from 23. The clearing first matters, as the places of the other
// kinds must read 0, and an unknown kind leaves all of them 0.
void TRKAPP_PutTargetBlock(const TRKAPP_CallRequest* r, uint8_t* out) {
    std::memset(out, 0, TRKAPP_REQ_TARGET_SIZE);
    be::Put32(out, r->type);
    be::Put32(out + 4, r->include);
    be::Put32(out + 8, r->addressKind);
    switch (r->addressKind) {
        case TRKAPP_ADDR_TRUNKED:
            be::Put32(out + 12, r->address.trunked.format);
            be::Put32(out + 16, r->address.trunked.value);
            break;
        case TRKAPP_ADDR_EXCHANGE_SHORT:
            be::Put16(out + 20, r->address.exchange.extension);
            out[22] = r->address.exchange.gateway;
            break;
        case TRKAPP_ADDR_PUBLIC_DIGITS:
        case TRKAPP_ADDR_EXCHANGE_DIGITS:
            // The count is limited to what the packed field can carry, while the field itself is
            // copied whole; digits beyond the count are for the reader to ignore.
            out[23] = std::min<uint8_t>(r->address.digits.count, TRKAPP_REQ_DIGITS_MAX);
            std::memcpy(out + 24, r->address.digits.packed, sizeof r->address.digits.packed);
            break;
        default:
            break;
    }
}

// ---- converters

uint32_t TRKAPP_SendCallRequest(const TRKAPP_CallRequest* request, uint32_t priority) {
    // Returns the provider's answer, non-zero when the call was made, which a grant hands straight
    // back to the manager. Bit 0 of include selects operation 1, a direct start, instead of
    // operation 0.
    g.current = *request;
    uint8_t block[TRKAPP_BLK_CALL_SIZE] = {};
    PutHead(request, block);
    const bool direct = (request->include & 0x01) != 0;
    const uint8_t flagByte = TRKAPP_ReqGetU8(request, TRKAPP_REQ_FLAG_BYTE_AT);
    // A direct start carries neither the flag byte nor the priority word, so both stay 0 in its
    // block. The audio step below still applies to it.
    if (!direct) {
        block[54] = flagByte;
        be::Put32(block + 56, PriorityFlag(request, priority));
    }
    if ((flagByte & kFlagByteAudio) != 0) {
        // The configured audio mode, with the headset mode only while a
        // Bluetooth device link is up, goes to call processing first.
        const bool link = BT_IsAnyDeviceLinkActive();
        uint32_t mode = TRKAPP_GetConfiguredAudioMode();
        // Mode 6 needs a device link, so without one it falls back to 5. The corrected mode is
        // used for the mapping and for the posted mode alike.
        if (mode == 6 && !link) mode = 5;
        const uint32_t mapped = CP_MapAudioMode(mode, link ? 1 : 0);
        CP_PostAudioMode(mode, link ? 1 : 0);
        PERS_SendMsg1CCB(CP_FindAudioProfile(mapped), mapped);
    }
    return direct ? TRKAPP_CallRequestOp1(block) : TRKAPP_CallRequestOp0(block);
}

uint32_t TRKAPP_SendDataRequest(const TRKAPP_CallRequest* request, uint32_t priority) {
    g.current = *request;
    uint8_t block[TRKAPP_BLK_DATA_SIZE] = {};
    PutHead(request, block);
    PutDataPart(request, block + TRKAPP_BLK_DATA_PART_AT, TRKAPP_DATA_PART_SIZE);
    // Location data leaves the word at 240 at 0 even when the request or the argument asks for
    // priority.
    if (TRKAPP_ReqGetU32(request, TRKAPP_REQ_DATA_AT) != TRKAPP_DATA_KIND_LOCATION) {
        be::Put32(block + 240, PriorityFlag(request, priority));
    }
    return TRKAPP_CallRequestOp5(block);
}

// The unnamed priority argument is not used; this block has no priority word.
uint32_t TRKAPP_SendDualAddressRequest(const TRKAPP_CallRequest* request, uint32_t) {
    g.current = *request;
    uint8_t block[TRKAPP_BLK_DUAL_SIZE] = {};
    PutHead(request, block);
    // The second address block: valid word, then the address pair.
    be::Put32(block + 56, request->secondValid);
    be::Put32(block + 60, request->secondParty.format);
    be::Put32(block + 64, request->secondParty.value);
    be::Put32(block + 108, request->word1);
    be::Put32(block + 112, request->word2);
    return TRKAPP_CallRequestOp6(block);
}

// This block has no target block or flags word. A party that is not a trunked address leaves the
// first two words at 0.
uint32_t TRKAPP_SendShortStatusRequest(const TRKAPP_CallRequest* request, uint32_t priority) {
    g.current = *request;
    uint8_t block[TRKAPP_BLK_SHORT_STATUS_SIZE] = {};
    // The two request words name the party: its address pair.
    if (request->addressKind == TRKAPP_ADDR_TRUNKED) {
        be::Put32(block, request->address.trunked.format);
        be::Put32(block + 4, request->address.trunked.value);
    }
    be::Put32(block + 8, TRKAPP_ReqGetU32(request, TRKAPP_REQ_TYPE_WORD_AT));
    be::Put32(block + 12, PriorityFlag(request, priority));
    return TRKAPP_CallRequestOp7(block);
}

uint32_t TRKAPP_SendStatusRequest(const TRKAPP_CallRequest* request, uint32_t priority) {
    // Only statuses 0 to 15 are remembered, and this happens before the send, so the setting
    // changes even if the provider then refuses.
    if (request->status <= 15) TRKAPP_SetSetting80(request->status);
    g.current = *request;
    uint8_t block[TRKAPP_BLK_STATUS_SIZE] = {};
    PutHead(request, block);
    block[54] = request->status;
    be::Put32(block + 56, PriorityFlag(request, priority));
    be::Put32(block + 60, request->word1);
    be::Put32(block + 64, request->word2);
    // Takes the text characters but not the terminator kept behind them in the request, so a text
    // of full length arrives without a zero from this copy.
    std::memcpy(block + 68, Bytes(request) + TRKAPP_REQ_STATUS_TEXT_AT, TRKAPP_REQ_STATUS_TEXT_MAX);
    return TRKAPP_CallRequestOp8(block);
}

// Carries no target address, only the two request words, a value word, the priority flag and a
// time word.
uint32_t TRKAPP_SendTimedRequest(const TRKAPP_CallRequest* request, uint32_t priority) {
    g.current = *request;
    uint8_t block[TRKAPP_BLK_TIMED_SIZE] = {};
    be::Put32(block, request->word1);
    be::Put32(block + 4, request->word2);
    be::Put32(block + 8, TRKAPP_ReqGetU32(request, TRKAPP_REQ_VALUE_WORD_AT));
    be::Put32(block + 12, PriorityFlag(request, priority));
    be::Put32(block + 16, TRKAPP_ReqGetU32(request, TRKAPP_REQ_TIME_WORD_AT));
    return TRKAPP_CallRequestOp9(block);
}

// Writes the target block without PutHead, because word1 takes the place directly behind it where
// other blocks hold the flags word.
uint32_t TRKAPP_SendReportRequest(const TRKAPP_CallRequest* request, uint32_t priority) {
    g.current = *request;
    uint8_t block[TRKAPP_BLK_REPORT_SIZE] = {};
    TRKAPP_PutTargetBlock(request, block);
    be::Put32(block + 52, request->word1);
    PutDataPart(request, block + TRKAPP_BLK_DATA_PART_AT, TRKAPP_DATA_PART_SIZE);
    be::Put32(block + 240, PriorityFlag(request, priority));
    return TRKAPP_CallRequestOp10(block);
}

uint32_t TRKAPP_SendModifyRequest(const TRKAPP_CallRequest* request, uint32_t) {
    g.current = *request;
    const uint32_t word = TRKAPP_ReqGetU32(request, TRKAPP_REQ_MODIFY_WORD_AT);
    const uint8_t flags = TRKAPP_ReqGetU8(request, TRKAPP_REQ_MODIFY_FLAGS_AT);
    // The list layer learns of the modification before the provider is asked, and only for word 0
    // with flag bit 0 set; the provider's answer is not passed on to it.
    if (word == 0 && (flags & 0x01) != 0) TRKAPP_ListRecordModification(request);
    uint8_t block[TRKAPP_BLK_MODIFY_SIZE] = {};
    be::Put32(block, word);
    block[4] = flags;
    be::Put32(block + 8, request->word1);
    be::Put32(block + 12, request->word2);
    TRKAPP_PutTargetBlock(request, block + 16);
    be::Put16(block + 68, request->flags);
    return TRKAPP_CallRequestOp11(block);
}

// The tail goes out as it lies in the record, with no change of byte order. The pointer leads into
// g.current, so the copy above has to come first.
uint32_t TRKAPP_SendRequestTail(const TRKAPP_CallRequest* request) {
    g.current = *request;
    return TRKAPP_CallRequestOp12(Bytes(&g.current) + TRKAPP_REQ_TAIL_AT);
}

// Answers with a TRKAPP_REQ_ code, not with the provider's non-zero or zero as the other
// converters do, so it cannot serve as a grant as it stands.
uint32_t TRKAPP_SendAnswerRequest(const TRKAPP_CallRequest* request) {
    if (TRKAPP_HasRequestOp13() == 0) return TRKAPP_REQ_NO_ANSWER_SERVICE;
    const uint16_t value = TRKAPP_ReqGetU16(request, TRKAPP_REQ_NEW_CALL_AT);
    const uint32_t phase = TRKAPP_GetCallPhase();
    // In phase 0 any value may go on. In phase 2 only value 0 may, and the pause is lifted first;
    // for example value 5 in phase 2, or value 0 in phase 1, is answered as not possible with
    // nothing changed.
    if (phase != 0) {
        if (phase != 2 || value != 0) return TRKAPP_REQ_NOT_POSSIBLE;
        TRKAPP_SetPause(0);
    }
    g.current = *request;
    const uint32_t newCall = value == 0 ? 1 : 0;
    // Value 0 asks for a new call, and the status report is reset before the provider is asked. A
    // refusal below does not undo this, nor the lifted pause.
    if (newCall != 0) TRKAPP_PostStatusReportReset();
    uint8_t block[TRKAPP_BLK_ANSWER_SIZE] = {};
    be::Put32(block, newCall);
    be::Put16(block + 4, value);
    if (TRKAPP_CallRequestOp13(block) == 0) return TRKAPP_REQ_PROVIDER_REFUSED;
    // Changed only once the provider has taken the request, so after a refusal the mark of the
    // earlier answer stands.
    g.newCallMark = newCall == 0 ? 1 : 0;
    return newCall != 0 ? TRKAPP_REQ_ANSWERED_NEW : TRKAPP_REQ_ANSWERED;
}

// Uses a shorter data part than the other data requests, so PutDataPart cuts it to make room for
// the extra word at 224.
uint32_t TRKAPP_SendExtendedDataRequest(const TRKAPP_CallRequest* request, uint32_t) {
    g.current = *request;
    uint8_t block[TRKAPP_BLK_EXT_DATA_SIZE] = {};
    PutHead(request, block);
    PutDataPart(request, block + TRKAPP_BLK_DATA_PART_AT, TRKAPP_EXT_DATA_PART_SIZE);
    be::Put32(block + 224, TRKAPP_ReqGetU32(request, TRKAPP_REQ_EXT_WORD_AT));
    return TRKAPP_CallRequestOp23(block);
}

// The record is replaced by an empty one of type 13 before operation 24 runs. The block is passed
// through untouched, so the caller lays it out.
uint32_t TRKAPP_ResetCallRecord(const uint8_t* block) {
    g.current = TRKAPP_CallRequest{};
    g.current.type = kKindReset;
    g.current.include = 1;
    return TRKAPP_CallRequestOp24(block);
}

// Points at the live record, which the next converter overwrites; a caller that needs the values
// later has to copy them.
const TRKAPP_CallRequest* TRKAPP_GetCurrentCallRecord(void) { return &g.current; }
uint32_t TRKAPP_IsNewCallMarked(void) { return g.newCallMark; }

// ---- request clients

uint32_t TRKAPP_RequestVoiceCall(const TRKAPP_CallRequest* request) {
    // The list layer may turn every ordinary voice call into a priority one. That path does its
    // own restriction check, so none is needed before it.
    if (TRKAPP_ListUsesPriorityVoice()) return TRKAPP_RequestPriorityVoiceCall(request);
    if (Restricted(request)) return TRKAPP_REQ_RESTRICTED;
    return Submit(g.voice, TRKAPP_RID_VOICE, &GrantVoice, request);
}

uint32_t TRKAPP_RequestPriorityVoiceCall(const TRKAPP_CallRequest* request) {
    if (Restricted(request)) return TRKAPP_REQ_RESTRICTED;
    const uint32_t result = Submit(g.priority, TRKAPP_RID_PRIORITY_VOICE, &GrantPriority, request);
    // The bit goes into the held copy after acceptance, so the caller's record and the offered one
    // keep their flags. PriorityFlag sees it at the grant.
    if (result == TRKAPP_REQ_ACCEPTED) g.priority.copy.flags = static_cast<uint16_t>(g.priority.copy.flags | kFlagsPriority);
    return result;
}

uint32_t TRKAPP_RequestDialledCall(const TRKAPP_CallRequest* request) {
    if (Restricted(request)) return TRKAPP_REQ_RESTRICTED;
    return Submit(g.dialled, TRKAPP_RID_DIALLED, &GrantDialled, request);
}

// Both ways of sending end with the requester in g.status.copy: the manager's way is answered by
// ResultStatus, the API provider's way by TRKAPP_OnVoiceSessionEvent.
uint32_t TRKAPP_RequestStatus(const TRKAPP_CallRequest* request, uint8_t preempt) {
    if (TRKAPP_HasRequestOp8() == 0) return TRKAPP_REQ_NO_STATUS_SERVICE;
    // This way goes round the pending-request manager, so no result callback will follow. The copy
    // is written directly because the session event handler later reads the requester from it.
    if (TRKAPP_GetOptionsRecord()->isHandoverProvider != 0) {
        // The API provider takes the status at once, for the current
        // voice-session unit, with the preset's name as its text.
        g.status.copy = *request;
        TRKAPP_ReqSetU32(&g.status.copy, TRKAPP_REQ_UNIT_AT, API_GetCurrentSessionUnit());
        char name[TRKAPP_REQ_STATUS_TEXT_MAX + 1] = {};
        uint32_t length = 0;
        TRKAPP_ReadPresetName(request->status, name, &length);
        SetStatusText(&g.status.copy, name);
        g.preemptMark = preempt;
        return TRKAPP_SendStatusRequest(&g.status.copy, 0) != 0 ? TRKAPP_REQ_ACCEPTED : TRKAPP_REQ_PROVIDER_REFUSED;
    }
    // Pre-emption takes precedence over the sender: a pre-empting status from sub-address 6 still
    // uses the pre-empting id.
    const uint32_t id = preempt != 0 ? TRKAPP_RID_STATUS_PREEMPT
                        : FromTerminalSide(request) ? TRKAPP_RID_STATUS_TERMINAL_SIDE
                                                    : TRKAPP_RID_STATUS;
    // Every refusal by the manager is reported as a provider refusal, not with the code Submit
    // returns.
    if (Submit(g.status, id, &GrantStatus, request) != TRKAPP_REQ_ACCEPTED) {
        if (id == TRKAPP_RID_STATUS_PREEMPT && CP_ArbiterGetOwnerPriority() == TRKAPP_RID_STATUS_PREEMPT) {
            // Our own earlier pre-empting status still holds the resource:
            // it is withdrawn, and the client starts afresh.
            TRK_CancelRequest(&g.status.record);
            g.status.record = TRK_CreateRequest(&ResultStatus);
        }
        // The withdrawn request is not offered again here. The caller gets a refusal and has to
        // ask once more, which then meets the fresh client.
        return TRKAPP_REQ_PROVIDER_REFUSED;
    }
    // Set only after acceptance, so a refused status does not change how the one already pending
    // will end.
    g.preemptMark = preempt;
    return TRKAPP_REQ_ACCEPTED;
}

// Needs both the data and the status operation in the provider's table. The text is encoded into
// the request now, so the caller's buffer is not needed once this returns.
uint32_t TRKAPP_RequestText(const uint8_t* text, uint32_t length, const TRK_PackedAddress* target, uint16_t flags,
                            uint16_t settingA, uint16_t settingB, uint16_t settingC, const char* statusText,
                            uint8_t node, uint8_t subAddress) {
    if (TRKAPP_HasRequestOp5() == 0) return TRKAPP_REQ_NO_DATA_SERVICE;
    if (TRKAPP_HasRequestOp8() == 0) return TRKAPP_REQ_NO_STATUS_SERVICE;
    TRKAPP_CallRequest r{};
    r.type = kKindText;
    SetTarget(&r, *target);
    r.flags = flags;
    r.valueA = settingA;
    r.valueB = settingB;
    r.valueC = settingC;
    SetStatusText(&r, statusText);
    SetRequester(&r, node, subAddress);
    const uint32_t index = TRKAPP_GetTextCodingIndex();
    const uint32_t coding = TRKAPP_TextCodingOf(index);
    // An unknown coding index sends nothing, yet the attempt becomes the current call record, with
    // the data kind showing that no coding was found.
    if (coding == 0) {
        TRKAPP_ReqSetU32(&r, TRKAPP_REQ_DATA_AT, TRKAPP_DATA_KIND_NO_CODING);
        g.current = r;
        return TRKAPP_REQ_PROVIDER_REFUSED;
    }
    const TRKAPP_OptionsRecord* o = TRKAPP_GetOptionsRecord();
    const uint32_t limit = TRKAPP_TextCharacterLimit(TRKAPP_HasTextService(), o->textSizeUnit, o->maxTextSize, index);
    // The text is cut twice: here to the provider's limit in characters, then in TRKAPP_EncodeText
    // to the size of the data area. A limit of 200 in 8-bit coding therefore gives 176 characters.
    const uint32_t characters = std::min(length, limit);
    const uint32_t bytes = TRKAPP_EncodeText(text, characters, coding, Bytes(&r) + TRKAPP_REQ_DATA_AT + 4);
    TRKAPP_ReqSetU32(&r, TRKAPP_REQ_DATA_AT, coding);
    // The length counts bytes, not characters: 50 characters in the 16-bit coding are stored as
    // 100.
    TRKAPP_ReqSetU16(&r, TRKAPP_REQ_DATA_LENGTH_AT, static_cast<uint16_t>(bytes));
    TRKAPP_ReqSetU16(&r, TRKAPP_REQ_DATA_VALUE_AT, kTextValue);
    const uint32_t id = subAddress == 6 || subAddress == 7 ? TRKAPP_RID_STATUS_TERMINAL_SIDE : TRKAPP_RID_TEXT;
    return Submit(g.text, id, &GrantText, &r);
}

// Calls the provider at once and returns its answer, zero or non-zero, not one of the TRKAPP_REQ_
// codes. Neither the manager nor the restriction check is involved.
uint32_t TRKAPP_RequestCallTo(const TRK_PackedAddress* target) {
    TRKAPP_CallRequest r{};
    r.type = kKindCall;
    r.include = 1;  // direct start
    SetTarget(&r, *target);
    TRKAPP_ReqSetU8(&r, TRKAPP_REQ_EXTENSION_AT, 1);
    return TRKAPP_SendCallRequest(&r, 0);
}

uint32_t TRKAPP_RequestCallBack(const TRKAPP_CallRequest* request, void (*onResult)(uint32_t result)) {
    g.callBackResult = onResult;
    // Unlike the other clients, this one passes 3 as retries, 2 as the interval and 0 for stopping
    // on busy. Its grant sends a status request, not a call.
    return Submit(g.callBack, TRKAPP_RID_CALL_BACK, &GrantCallBack, request, 3, 2, 0);
}

uint32_t TRKAPP_RequestForTerminal(uint32_t kind, const TRKAPP_CallRequest* request) {
    struct Row {
        uint32_t id;
        uint32_t (*has)(void);
        uint32_t missing;
        uint8_t stopOnBusy;
        uint32_t refused;
    };
    // Indexed by the terminal kind, so the rows must stay in the order of the TRKAPP_TERM_ values
    // that GrantTerminal switches on; a new kind needs a row here and a case there.
    static constexpr Row kRows[] = {
        {7, &TRKAPP_HasRequestOp11, TRKAPP_REQ_TERMINAL_NO_SERVICE2, 1, TRKAPP_REQ_NOT_POSSIBLE},
        {7, &TRKAPP_HasRequestOp12, TRKAPP_REQ_TERMINAL_NO_SERVICE2, 1, TRKAPP_REQ_NOT_POSSIBLE},
        {10, &TRKAPP_HasRequestOp10, 0, 0, TRKAPP_REQ_NOT_POSSIBLE},
        {10, &TRKAPP_HasRequestOp10, 0, 0, TRKAPP_REQ_NOT_POSSIBLE},
        {17, &TRKAPP_HasRequestOp1, TRKAPP_REQ_TERMINAL_NO_SERVICE, 1, TRKAPP_REQ_NOT_POSSIBLE},
        {9, &TRKAPP_HasRequestOp5, TRKAPP_REQ_TERMINAL_NO_SERVICE, 1, TRKAPP_REQ_NOT_POSSIBLE},
        {8, &TRKAPP_HasRequestOp7, TRKAPP_REQ_PROVIDER_REFUSED, 1, TRKAPP_REQ_PROVIDER_REFUSED},
        {11, &TRKAPP_HasRequestOp8, TRKAPP_REQ_NO_STATUS_SERVICE, 1, TRKAPP_REQ_PROVIDER_REFUSED},
    };
    // Has to stand before the row is taken, as the kind comes from the caller and would otherwise
    // index past the table.
    if (kind >= sizeof kRows / sizeof kRows[0]) return TRKAPP_REQ_NOT_POSSIBLE;
    const Row& row = kRows[kind];
    // The operation is checked before anything is offered, and the row decides which code tells
    // the terminal that it is lacking.
    if (row.has() == 0) return row.missing;
    uint32_t id = row.id;
    // The data call's id depends on the stored protocol: 2 when that is 0, otherwise the 17 of its
    // row.
    if (kind == TRKAPP_TERM_DATA_CALL && TRKAPP_GetStoredProtocol() == 0) id = 2;
    if (TRK_SubmitRequest(id, g.terminal.record, &GrantTerminal, 0, 0, row.stopOnBusy) == 0) return row.refused;
    // Copy and kind change only when the manager took the request, so a refused one leaves the
    // pending pair matching. As in Submit, the grant must come after this point.
    g.terminal.copy = *request;
    g.terminalKind = kind;
    return TRKAPP_REQ_ACCEPTED;
}

// Asks through the data operation with kind 23 and the address format as the first data byte.
// Target, length and all other fields stay 0, and ResultNetwork ignores the outcome.
uint32_t TRKAPP_RequestNetworkView(void) {
    if (TRKAPP_HasRequestOp5() == 0 || !TRKAPP_IsNetOption812()) return TRKAPP_REQ_NO_DATA_SERVICE;
    TRKAPP_CallRequest r{};
    TRKAPP_ReqSetU32(&r, TRKAPP_REQ_DATA_AT, kDataKindNetworkView);
    TRKAPP_ReqSetU8(&r, TRKAPP_REQ_DATA_AT + 4, TRKAPP_GetAddressFormat());
    return Submit(g.network, TRKAPP_RID_NETWORK_VIEW, &GrantNetwork, &r);
}

// Overwrites the record pointers without looking at them, so clients from an earlier start have to
// be cancelled first.
void TRKAPP_CreateRequestClients(uint8_t selectionChanged) {
    if (selectionChanged != 0) TRKAPP_SetSetting80(0);
    g.text.record = TRK_CreateRequest(&ResultText);
    g.status.record = TRK_CreateRequest(&ResultStatus);
    g.terminal.record = TRK_CreateRequest(&ResultTerminal);
    g.network.record = TRK_CreateRequest(&ResultNetwork);
    g.callBack.record = TRK_CreateRequest(&ResultCallBack);
    g.voice.record = TRK_CreateRequest(&ResultVoice);
    g.priority.record = TRK_CreateRequest(&ResultPriority);
    g.dialled.record = TRK_CreateRequest(&ResultDialled);
    API_AddSessionListener(&SessionListener);
    g.listening = 1;
}

void TRKAPP_CancelTextClient(void) { Cancel(g.text); }

// Withdraws what TRKAPP_CreateRequestClients set up. The held copies and the current call record
// stay, so they can still be read afterwards.
void TRKAPP_CancelRequestClients(void) {
    Cancel(g.text);
    Cancel(g.status);
    Cancel(g.terminal);
    Cancel(g.network);
    Cancel(g.callBack);
    // The mark keeps the removal paired with the registration, so a second stop does not remove
    // the listener again.
    if (g.listening != 0) {
        API_RemoveSessionListener(&SessionListener);
        g.listening = 0;
    }
    Cancel(g.voice);
    Cancel(g.priority);
    Cancel(g.dialled);
}

void TRKAPP_OnVoiceSessionEvent(uint32_t event, uint32_t unit) {
    // Events of other units are ignored, because the held status was sent for the current session
    // unit.
    if (unit != API_GetCurrentSessionUnit()) return;
    const TRKAPP_CallRequest* r = &g.status.copy;
    // Sub-address 6 gets a result report: event 18 means sent, event 1 is passed over while
    // waiting for the outcome, any other means failed. Other requesters lead to a service event
    // with the raw event code.
    if (Sub(r) == 6) {
        if (event == 1) return;
        SendResultReport(event == 18 ? TRKAPP_RESULT_STATUS_SENT : TRKAPP_RESULT_FAILED, Node(r), Sub(r));
    } else {
        PostServiceEventCode(event);
    }
    // Event 1 leaves the mark alone, so the list layer's step waits for the event that ends the
    // attempt. Clearing it makes the step run once.
    if (event != 1 && g.preemptMark != 0) {
        TRKAPP_ListPreemptStep();
        g.preemptMark = 0;
    }
}

void TRKAPP_SetIndicatorSkipMark(void) { g.skipMark = 1; }

// ---- messages

void TRKAPP_HandleStatusMessage(const OS_Message* msg) {
    // A shorter message lacks fields that are read below, so it is dropped without an answer.
    if (msg->length < TRKAPP_MMIREQ_MIN_SIZE) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t status = m[TRKAPP_MMIREQ_STATUS_AT];
    // A status the provider cannot send, or a reserved one, is dropped
    // without an answer.
    if (status > TRKAPP_GetOptionsRecord()->maxStatus || TRKAPP_IsReservedStatus(status) != 0) return;
    TRKAPP_CallRequest r{};
    r.type = kKindStatus;
    r.status = status;
    TakeCommon(m, &r);
    const uint32_t result = TRKAPP_RequestStatus(&r, 0);
    // Only a refusal is answered at once. An accepted status gets its report later, from
    // ResultStatus or from the session events.
    if (result != TRKAPP_REQ_ACCEPTED) SendResultReport(result, m[8], m[9]);
}

void TRKAPP_HandleTextMessage(const OS_Message* msg) {
    // At least one text byte has to be present. A text that starts with its terminator passes this
    // check and goes on with length 0.
    if (msg->length <= TRKAPP_MMIREQ_TEXT_AT) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    // The text ends at its terminator, at 128 characters or at the end of
    // the message, whichever comes first.
    const uint32_t room = std::min<uint32_t>(msg->length - TRKAPP_MMIREQ_TEXT_AT, TRKAPP_MMIREQ_TEXT_MAX);
    const uint8_t* text = m + TRKAPP_MMIREQ_TEXT_AT;
    uint32_t length = 0;
    while (length < room && text[length] != 0) ++length;
    TRKAPP_CallRequest r{};
    TakeCommon(m, &r);
    // The flags in r were already converted by TakeCommon and are handed on as they are;
    // TRKAPP_RequestText does not convert them.
    const TRK_PackedAddress target{r.address.trunked.format, r.address.trunked.value};
    const uint32_t result =
        TRKAPP_RequestText(text, length, &target, r.flags, r.valueA, r.valueB, r.valueC, "", m[8], m[9]);
    if (result != TRKAPP_REQ_ACCEPTED) SendResultReport(result, m[8], m[9]);
}

void TRKAPP_HandleListDialRequest(const OS_Message* msg) {
    if (msg->length < TRKAPP_MMIREQ_MIN_SIZE) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    TRKAPP_CallRequest r{};
    TakeCommon(m, &r);
    const TRK_PackedAddress target{r.address.trunked.format, r.address.trunked.value};
    // A special target is not called by its address. It becomes the dial string *0, or a failure
    // report when the options record has statusFree set.
    if (TRKAPP_ListIsSpecialTarget(&target)) {
        if (TRKAPP_GetOptionsRecord()->statusFree != 0) {
            SendResultReport(TRKAPP_RESULT_FAILED, m[8], m[9]);
        } else {
            TRKAPP_DialString("*0", m[8], m[9], r.valueA, r.valueB, r.valueC);
        }
        return;
    }
    // Read again from the message because the conversion in TakeCommon drops the input bits
    // 0x0040, 0x0200 and 0x0400 tested here. A 0x0040 in r.flags comes from input bit 0x0020
    // instead.
    const uint16_t flags = be::Get16(m + TRKAPP_MMIREQ_FLAGS_AT);
    if ((flags & 0x0040) != 0) TRKAPP_ReqSetU8(&r, TRKAPP_REQ_FLAG_BYTE_AT, kFlagByteAudio);
    // Bits 9 and 10 form one field, and only the value 1 asks for a direct start: 0x0200 does,
    // while 0x0400 and 0x0600 do not.
    if (((flags >> 9) & 0x03) == 1) {
        r.include = 1;
        TRKAPP_ReqSetU8(&r, TRKAPP_REQ_EXTENSION_AT, 1);
    }
    r.type = kKindCall;
    TRKAPP_UpdateCallViewForRequest(&r);
    TRKAPP_RequestVoiceCall(&r);
}

void TRKAPP_HandleCallBackRequest(uint8_t kind) {
    // Stored before dialling, because ResultPriority reads it to decide on the indicator after a
    // failure. It stays until the next call-back request.
    g.callBackKind = kind;
    const uint32_t result =
        TRKAPP_DialString(TRKAPP_GetCallBackDialString(), OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 0, 0, 0);
    // The view is sent only if dialling was refused at once and bit 0 of the call flags is clear;
    // later failures come through the client's result callback.
    if (result != TRKAPP_REQ_ACCEPTED && (TRKAPP_GetCallFlags() & 0x01) == 0) TRKAPP_SendCallView2C26(8);
}

// Returns 0 when the entry was sent on and 1 when its name cannot be dialled, the reverse of
// TRKAPP_DialTextSlot.
uint32_t TRKAPP_DialListEntry(uint32_t entry) {
    char name[kListMemberMax + 1] = {};
    TRKAPP_ReadListMemberName(entry, name, sizeof name);
    TRKAPP_CallRequest r{};
    if (TRKAPP_ParseDialString(name, 0, &r) != 2) return 1;
    PERS_SendMsg1C47(1, 254, name, 2, OS_GetLocalNodeId(), OS_GetLocalSubAddress(), nullptr,
                     static_cast<uint16_t>(entry), 0);
    return 0;
}

// Returns 1 when the slot holds a text, whatever the dialling itself answered, and 0 for an empty
// slot.
uint32_t TRKAPP_DialTextSlot(uint32_t index) {
    if (!TRKAPP_HasDialText(index)) return 0;
    TRKAPP_DialString(TRKAPP_GetDialText(index), OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 0, 0, 0);
    return 1;
}

// ---- entry points

void TRKAPP_PostCallRecordReset(const uint8_t* record) {
    // The record is copied into the message, so the caller may reuse its buffer after this
    // returns. Allocation and sending have to name the same task.
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &OnCallRecordResetCall, TRKAPP_CALL_RECORD_RESET_SIZE);
    std::memcpy(payload, record, TRKAPP_CALL_RECORD_RESET_SIZE);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Leaves type 0 and takes the flags from the record, without calling the provider;
// TRKAPP_ResetCallRecord instead sets type 13 and goes on to operation 24.
void TRKAPP_OnCallRecordReset(const uint8_t* record) {
    g.current = TRKAPP_CallRequest{};
    g.current.type = 0;
    g.current.include = 1;
    g.current.flags = be::Get16(record + TRKAPP_CALL_RECORD_RESET_FLAGS_AT);
}

void TRKAPP_OnDataMessage(const uint8_t* record) {
    // Location data is consumed here and reaches neither the terminal nor the lists.
    if (be::Get32(record + TRKAPP_DATA_MSG_DATA_AT) == TRKAPP_DATA_KIND_LOCATION) {
        // The data part: u32 kind, 176 data bytes, u16 length; the source
        // is the descriptor's address value.
        const uint8_t* part = record + TRKAPP_DATA_MSG_DATA_AT;
        // The length comes from the message, so it is held at the 176 bytes the data part has: a
        // stated 300 is passed on as 176.
        const uint32_t length = be::Get16(part + 4 + TRKAPP_TEXT_DATA_SIZE);
        LOC_HandleRequest(part + 4, length < TRKAPP_TEXT_DATA_SIZE ? length : TRKAPP_TEXT_DATA_SIZE,
                          be::Get32(record + TRKAPP_DATA_MSG_SOURCE_AT));
        return;
    }
    // While stunned, the message is kept from the terminal but still goes to the lists.
    if (!SIG_IsStunned()) TRKAPP_SendTerminalDataMessage(record);
    TRKAPP_ListTakeDataMessage(record);
}
// ---- helpers

uint16_t TRKAPP_ConvertRequestFlags(uint16_t flags) {
    // Worked example: 0x01B8 has field value 8, giving 0x2000; bits 0x0020 and 0x0010 give 0x0140;
    // 0x0080 stays; 0x0100 gives 0x0400. The result is 0x25C0.
    uint16_t out = 0;
    // Bits 1 to 3 are read as one value, not as separate flags, so the combinations 10, 12 and 14
    // add nothing.
    switch (flags & 0x000E) {
        case 8: out = 0x2000; break;
        case 2: out = 1; break;
        case 4: out = 2; break;
        case 6: out = 3; break;
        default: break;
    }
    // Bit 0x0010 only refines 0x0020; without that bit it has no effect.
    if ((flags & 0x0020) != 0) out |= (flags & 0x0010) != 0 ? 0x0140 : 0x0040;
    out |= flags & 0x0080;
    if ((flags & 0x0100) != 0) out |= 0x0400;
    return out;
}

uint32_t TRKAPP_TextCharacterLimit(uint8_t hasTextService, uint32_t textSizeUnit, uint32_t maxTextSize,
                                   uint32_t codingIndex) {
    // A result of 0 means no text can be sent: no text service, an unknown size unit, or an
    // unknown coding index with a size given in bits.
    if (hasTextService == 0) return 0;
    uint32_t limit = 0;
    if (textSizeUnit == 1) {
        limit = maxTextSize;
    } else if (textSizeUnit == 0) {
        static constexpr uint32_t kBitsPerCharacter[] = {7, 8, 16};
        if (codingIndex > 2) return 0;
        // The division rounds down to whole characters: 1000 bits hold 142 characters of 7 bits,
        // 125 of 8 or 62 of 16. An index above 2 must be turned away first, as it would read past
        // the table.
        limit = maxTextSize / kBitsPerCharacter[codingIndex];
    }
    // A count of characters, never more than a byte holds (a larger limit
    // is held at the largest count rather than wrapped to a small one).
    return std::min(limit, kMaxLimit);
}

// The codes returned here are also the data kind of the request, and 0 is kept for an index
// without a coding.
uint32_t TRKAPP_TextCodingOf(uint32_t codingIndex) {
    switch (codingIndex) {
        case 0: return kCodingSeven;
        case 1: return kCodingEight;
        case 2: return kCodingSixteen;
        default: return 0;
    }
}

uint32_t TRKAPP_EncodeText(const uint8_t* text, uint32_t characters, uint32_t coding, uint8_t* area) {
    // The whole area is cleared first, so no earlier bytes remain behind a short text, and an
    // unknown coding returns 0 with the area empty.
    std::memset(area, 0, TRKAPP_TEXT_DATA_SIZE);
    // Characters beyond what the area holds are cut: 176 for the 7- and
    // 8-bit codings, 88 for the 16-bit one.
    if (coding == kCodingSixteen) {
        // Each character becomes a zero byte and then its own byte, so 0x41 is stored as 00 41.
        // With 100 characters given, 88 are kept and 176 is returned.
        const uint32_t n = std::min(characters, TRKAPP_TEXT_DATA_SIZE / 2);
        for (uint32_t i = 0; i < n; ++i) {
            area[2 * i] = 0;
            area[2 * i + 1] = text[i];
        }
        return 2 * n;
    }
    const uint32_t n = std::min(characters, TRKAPP_TEXT_DATA_SIZE);
    if (coding == kCodingSeven) {
        // Characters stay one to a byte and are not packed to 7 bits. A byte with the top bit set,
        // such as 0xE4, becomes a space so that the length is kept.
        for (uint32_t i = 0; i < n; ++i) area[i] = (text[i] & 0x80) != 0 ? kSpace : text[i];
        return n;
    }
    if (coding == kCodingEight) {
        std::memcpy(area, text, n);
        return n;
    }
    return 0;
}

uint32_t TRKAPP_DigitsFromU16(uint16_t value, uint8_t* end) { return TRKAPP_DigitsFromU32(value, end); }

// Writes the digits backwards from end and returns their count: 305 puts 3, 0, 5 into the last
// three bytes and returns 3. The caller needs up to 10 bytes before end, and 0 writes nothing and
// returns 0.
uint32_t TRKAPP_DigitsFromU32(uint32_t value, uint8_t* end) {
    uint32_t count = 0;
    while (value != 0) {
        *--end = static_cast<uint8_t>(value % 10);
        value /= 10;
        ++count;
    }
    return count;
}

void TRKAPP_FormatU16(uint16_t value, char* buffer) {
    // Values below 10000: at most four characters and the terminator.
    uint8_t digits[5];
    // The remainder keeps the output within four digits, so 12345 is written as 2345 and 10005 as
    // 5. A value of 0 or 10000 gives no digits, which is why zero has its own branch.
    const uint32_t count = TRKAPP_DigitsFromU32(value % 10000u, digits + sizeof digits);
    if (count == 0) {
        buffer[0] = '0';
        buffer[1] = '\0';
        return;
    }
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<char>('0' + digits[sizeof digits - count + i]);
    buffer[count] = '\0';
}

// The sum is cut to its lower 16 bits, so the digits of 70000 give 4464.
uint16_t TRKAPP_DigitsToU16(const uint8_t* digits, uint32_t count) {
    return static_cast<uint16_t>(TRKAPP_DigitsToU32(digits, count));
}

// Expects plain values 0 to 9, not characters, with the highest digit first: 3, 0, 5 gives 305. An
// empty sequence is a fatal error, and a value beyond 32 bits wraps.
uint32_t TRKAPP_DigitsToU32(const uint8_t* digits, uint32_t count) {
    if (count == 0) SYSERR_Fatal(0, 0, SYSERR_HERE());
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = value * 10 + digits[i];
    return value;
}

void TRKAPP_RequestsStateForTest(TRKAPP_RequestsState* out) {
    out->preemptMark = g.preemptMark;
    out->newCallMark = g.newCallMark;
    out->indicatorSkipMark = g.skipMark;
    out->callBackKind = g.callBackKind;
    out->terminalKind = g.terminalKind;
    out->lastStatus = TRKAPP_GetSetting80();
}

uint32_t TRKAPP_OfferedRequestForTest(TRKAPP_CallRequest* out) {
    if (out != nullptr) *out = g.offered;
    return g.offeredId;
}

// Returns the number of offers since the start, which may be more than the ids written; at most
// 16, or max if that is less, are filled in.
uint32_t TRKAPP_OfferedIdsForTest(uint32_t* ids, uint32_t max) {
    const uint32_t kept = std::min<uint32_t>(g.offers, std::size(g.offeredIds));
    for (uint32_t i = 0; i < kept && i < max; ++i) {
        // Starts at the oldest id still held: after 20 offers 16 are kept, and the first one read
        // is at (20 - 16) modulo 16, index 4.
        ids[i] = g.offeredIds[(g.offers - kept + i) % std::size(g.offeredIds)];
    }
    return g.offers;
}

// Forgets the client records and the listening mark without cancelling anything, so a test that
// wants them withdrawn calls TRKAPP_CancelRequestClients first.
void TRKAPP_RequestsResetForTest(void) { g = State{}; }

}  // extern "C"
