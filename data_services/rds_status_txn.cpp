// Status and service transactions (see the header).
#include "data_services/rds_status_txn.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "callproc/context/cp_personality.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/cp_status_action.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_services.h"
#include "data_services/rds_session_actions.h"
#include "data_services/rds_text_job.h"
#include "data_services/rds_timed_ctx.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_session.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_services.h"
#include "pers/pers_call_list.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// The party block's fields (88 bytes): name length, name, u32 id, number
// length, number.
constexpr uint32_t kCallPartyNameMax = 44;
// A name of up to 44 characters follows its length byte at 0 and so ends at byte 44; the id starts
// at 48 to lie on a 4-byte boundary.
constexpr uint32_t kCallPartyId = 48;
constexpr uint32_t kCallPartyNumberLength = 52;
constexpr uint32_t kCallPartyNumber = 53;
// An unsigned 32-bit number has at most 10 decimal digits, so this limit protects the field but
// does not shorten an id.
constexpr uint32_t kCallPartyNumberMax = 14;

// Ends of a context (the reasons the callbacks give).
constexpr uint32_t kEndFailed = 3;
constexpr uint32_t kEndSent = 4;
constexpr uint32_t kEndNotStarted = 5;
constexpr uint32_t kEndServiceFailed = 6;
constexpr uint32_t kEndServiceSent = 7;
constexpr uint32_t kFilterRefusedReason = 14;
constexpr uint32_t kQueryCancelType = 31;
// Goes through the job into the last but one argument of the request post. A status request from
// sub-address 1 uses 3 instead, while a resent status and the service requests use 7.
constexpr uint32_t kRequestValue = 7;
constexpr uint32_t kRequestValueSub1 = 3;

// Failure flags of the request-slot replies.
constexpr uint32_t kFlagRefused = 0x400;
// Keeps a failed status from being stored for a later resend, even when its job allows the
// call-back.
constexpr uint32_t kFlagCallBackOff = 0x20;
constexpr uint32_t kFlag19 = 0x20000;
constexpr uint32_t kFlagNoAnswer = 0x200000;

// Call record (616 bytes) fields of a status.
constexpr uint32_t kRecKind = 0;
constexpr uint32_t kRecRecordKind = 16;
constexpr uint32_t kRecFlagsB = 28;  // the group marker
constexpr uint32_t kRecPending = 36;
constexpr uint32_t kRecStatus = 38;
constexpr uint32_t kRecParty = 60;  // 184-byte party block of the destination
constexpr uint32_t kRecChannel = 604;
constexpr uint32_t kRecordKindStatus = 8;
constexpr uint32_t kRecordKindService = 8;

// The status job: owned by the data transaction once handed over.
struct StatusJob {
    // For a status this is the channel SDM_FormatUnitNumber returned, which need not be the one
    // the requester named.
    uint16_t channel;
    uint32_t node;
    uint32_t sub_address;
    uint8_t group;
    uint32_t destination;
    uint16_t status;  // the 0x180A record points here
    // 1 only for a status to a single destination on a linked channel whose call-back parameter is
    // set. It is decided once, in RDS_SendStatus, and decides later whether a failed status is
    // kept.
    uint8_t call_back;
    uint32_t request_value;
};

struct ServiceJob {
    uint32_t node;
    uint32_t sub_address;
    uint16_t channel;
    uint32_t kind;
    uint32_t value;
    uint8_t extra;
    // Filled by PERS_TakePendingFlag when the job starts, then copied into the call record. It is
    // 0 until then.
    uint8_t pending;
};

// There is one state for the whole module, so it holds one unsent status and one last service
// request, and a newer one replaces the older. The DMR hooks do not touch it directly; they pass
// their data to the "PERS task", where the handlers change it.
struct State {
    uint32_t mode;
    // 0 means that no destination is kept. RDS_OnStatusSendCommand then takes the destination from
    // the channel's parameters.
    uint32_t kept_destination;
    uint8_t call_back_flag;
    // Tells whether the copy in kept may be used. Clearing this mark is enough to forget the
    // status; the copy itself stays.
    bool status_kept;
    StatusJob kept;
    // Marks last as repeatable. It is set when a service job starts and cleared by the results 0,
    // 3, 4 and 5 of the DMR services.
    bool last_kept;
    ServiceJob last;
    bool pending_unit_set;
    uint32_t pending_unit;
    uint8_t flag16;
    uint8_t data_flag;  // the requester's data mark
};
State g{};

// Callers must look at ok before they rely on the returned record. A lookup that succeeds but
// gives 0xFFFF also counts as no linked record.
uint16_t Linked(uint16_t channel, bool* ok) {
    uint16_t record = 0xFFFF;
    *ok = DB_LookupEntry0105(channel, &record) && record != 0xFFFF;
    return record;
}

// A parameter that does not exist reads as 0, the same as one set to 0. A missing permit therefore
// refuses the request, and a missing destination mode takes the default branch.
uint32_t Param(uint32_t id, uint16_t record) {
    return DB_ParamExists(nullptr, id, record) ? DB_ReadParam(nullptr, id, record, 0, 0, 0, 0) : 0;
}

// The jobs hold node and sub-address as words, but the event interface takes bytes, so only the
// low 8 bits are passed on.
void Event(uint32_t node, uint32_t sub, uint32_t kind, uint32_t sub_code, uint32_t value = 0) {
    const PERS_RadioEvent e{kind, sub_code, value};
    PERS_SendRadioEvent(static_cast<uint8_t>(node), static_cast<uint8_t>(sub), &e, 0, 0);
}

void EventOwn(uint32_t kind, uint32_t sub_code, uint32_t value = 0) { PERS_SendRadioEventOwn(kind, sub_code, value); }

// A party block of the call list: the party's number in decimal and its
// id; with `named`, the programmed name of the id on the channel.
void FillParty(uint32_t id, uint16_t channel, bool named, uint8_t* block) {
    // 16 characters hold the longest value, 4294967295, with its end mark, so n is also the number
    // of digits really stored.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(id));
    std::memset(block, 0, PERS_CALL_LIST_PARTY_BYTES);
    // The named form leaves the whole block to RDS_FillPartyBlock. The code below fills in just
    // the id and the digits, and the name length stays 0 from the clearing above.
    if (named) {
        RDS_FillPartyBlock(static_cast<uint32_t>(n), text, id, channel, block);
        return;
    }
    be::Put32(block + kCallPartyId, id);
    const uint32_t length = static_cast<uint32_t>(n) < kCallPartyNumberMax ? static_cast<uint32_t>(n) : kCallPartyNumberMax;
    block[kCallPartyNumberLength] = static_cast<uint8_t>(length);
    std::memcpy(block + kCallPartyNumber, text, length);
}

// The channel entry's name as a party block; a line break in the name
// becomes a blank.
void FillChannelParty(uint16_t channel, uint8_t* block) {
    std::memset(block, 0, PERS_CALL_LIST_PARTY_BYTES);
    CP_FormatEntryName45Short(channel, 0, block);
    // The limit keeps the loop inside the name field even if the length byte is larger than 44.
    const uint32_t length = block[0] < kCallPartyNameMax ? block[0] : kCallPartyNameMax;
    for (uint32_t i = 0; i < length; ++i) {
        if (block[1 + i] == '\n' || block[1 + i] == '\r') block[1 + i] = ' ';
    }
}

// A received status nobody took goes to the call list: the source (its
// number and programmed name), the channel entry and the destination's
// digits.
void ListStatus(const RDS_DmrServiceRecord& r) {
    uint8_t source[PERS_CALL_LIST_PARTY_BYTES];
    uint8_t entry[PERS_CALL_LIST_PARTY_BYTES];
    uint8_t destination[PERS_CALL_LIST_PARTY_BYTES];
    // Only the source is looked up by name. The destination goes in as digits, since for a group
    // status its number is not a single unit's id.
    FillParty(r.source, r.channel, true, source);
    FillChannelParty(r.channel, entry);
    FillParty(r.destination, r.channel, false, destination);
    PERS_AddCallListEntry(source, entry, destination, PERS_CALL_LIST_TYPE_STATUS,
                          r.group != 0 ? PERS_CALL_LIST_FLAG_GROUP : 0);
}

// Announces a received status: 0x1D5E (56 bytes) to the "PERS task", then
// the offer to the data-request dispatcher as an incoming status, named by
// the source's digits; when the dispatcher does not take it, the call list
// does.
void AnnounceStatus(const RDS_DmrServiceRecord& r, uint32_t value) {
    // Starts as all zeros, so the gaps between the fields and the unused digit places are sent as
    // 0.
    uint8_t m[RDS_STATUS_RECEIVED_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(RDS_STATUS_RECEIVED_BYTES), RDS_MSG_STATUS_RECEIVED, 0};
    m[8] = m[10] = OS_GetLocalNodeId();
    m[9] = m[11] = 2;
    // The message carries only the low byte of the status: 300 (0x012C) would arrive as 44 (0x2C).
    // The offer to the dispatcher further down carries the full value.
    m[12] = static_cast<uint8_t>(r.status);
    char source[16];
    const int ns = std::snprintf(source, sizeof source, "%u", static_cast<unsigned>(r.source));
    // The digits are stored without an end mark, so the receiver needs the length at 28. For
    // source 1234 bytes 13 to 16 hold the digits and the length is 4. The destination follows the
    // same pattern at 30 and 46.
    std::memcpy(m + 13, source, static_cast<size_t>(ns) < 14 ? static_cast<size_t>(ns) : 14);
    be::Put16(m + 28, static_cast<uint16_t>(ns));
    char text[16];
    const int nd = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(r.destination));
    std::memcpy(m + 30, text, static_cast<size_t>(nd) < 14 ? static_cast<size_t>(nd) : 14);
    be::Put16(m + 46, static_cast<uint16_t>(nd));
    be::Put32(m + 48, r.group != 0 ? 2 : 1);
    be::Put16(m + 52, r.channel);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));

    RDS_ReceivedStatus offered{};
    offered.entry = r.channel;
    offered.source = r.source;
    offered.words8[0] = r.destination;
    offered.words8[1] = r.group;
    offered.words8[2] = r.type;
    offered.word20 = r.status;
    // The dispatcher gets the name as a length byte followed by the digits, so 1234 becomes 4,
    // '1', '2', '3', '4'.
    uint8_t name[1 + sizeof source] = {};
    name[0] = static_cast<uint8_t>(ns);
    std::memcpy(name + 1, source, static_cast<size_t>(ns));
    if (RDS_OfferReceivedStatus(&offered, name, value, r.channel) == 0) ListStatus(r);
}

// The requester of the current channel context, else the own node.
void EventToContext(uint32_t kind, uint32_t sub_code) {
    uint32_t o1 = 0, o2 = 0;
    if (CP_GetContextOwnerWords(&o1, &o2)) {
        Event(o1, o2, kind, sub_code);
    } else {
        EventOwn(kind, sub_code);
    }
}

// Ends the current context when it is the job's.
void EndJobContext(const void* job, uint32_t reason) {
    // The job's address serves as the identity of the context. A reply that comes in when another
    // context is current compares unequal and leaves that context alone.
    if (CP_GetContextExtra() == job) CP_EndContext(reason);
}

// ---- status job

void PostStatusCallRecord(const StatusJob* job) {
    uint8_t r[PERS_CALL_RECORD_BYTES] = {};
    be::Put32(r + kRecKind, 2);
    be::Put32(r + kRecRecordKind, kRecordKindStatus);
    // Without a pending flag the error is reported but the record is still sent. A service job, by
    // contrast, is given up in this case.
    if (PERS_TakePendingFlag(0, r + kRecPending) == 0) SYSERR_Report(RDS_ERR_NO_PENDING_FLAG, SYSERR_HERE(), 0, 0);
    if (job->group != 0) be::Put16(r + kRecFlagsB, RDS_STATUS_GROUP_MARKER);
    be::Put16(r + kRecStatus, job->status);
    uint8_t* party = r + kRecParty;
    // A group name is formatted into a separate buffer of 45 characters and an end mark, then
    // copied behind its length byte. For a single destination the formatter writes the party block
    // directly.
    if (job->group != 0) {
        char name[46] = {};
        uint8_t n = 0;
        CP_FormatEntryNameById(job->channel, job->destination, name, sizeof name - 1, &n);
        party[0] = n;
        std::memcpy(party + 1, name, n < 45 ? n : 45);
    } else {
        CP_FormatEntryName45(job->channel, job->destination, party);
    }
    // Written after the name, so that the id stands in the block whatever the name formatter put
    // there.
    be::Put32(party + 48, job->destination);
    be::Put16(r + kRecChannel, job->channel);
    PERS_SendCallRecord(static_cast<uint8_t>(job->node), static_cast<uint8_t>(job->sub_address), r);
}

// The user word is the job's address, as StatusJobStart passed it with the request. It can be used
// only as long as the transaction keeps the job.
StatusJob* JobOf(uint32_t user) { return OS_U32ToPtr<StatusJob>(user); }

// The call record is sent only once the request slot has accepted the status, so a status refused
// before that leaves no record.
void StatusAccepted(uint8_t, uint32_t user) { PostStatusCallRecord(JobOf(user)); }

void StatusFailed(uint8_t, uint32_t user, uint32_t flags) {
    const StatusJob* job = JobOf(user);
    // Sub-code 23 is also the answer to a request without a permit. With flags 0x400 the requester
    // hears (7, 23), with flags 0 it hears (7, 17).
    Event(job->node, job->sub_address, 7, (flags & kFlagRefused) != 0 ? 23 : 17);
    EndJobContext(job, kEndFailed);
}

void StatusSent(uint8_t, uint32_t user) {
    const StatusJob* job = JobOf(user);
    Event(job->node, job->sub_address, 1, 8);
    // A status that allows the call-back raises an event frame and a second radio event on top of
    // the usual (1, 8).
    if (job->call_back != 0) {
        const SCI_EventFrame frame{28, 1, 0};
        SCI_PostEventFrame(&frame);
        Event(job->node, job->sub_address, 1, 29);
    }
    // The transaction owns the job, so everything needed from it is read before its context is
    // ended. The other reply functions keep the same order.
    EndJobContext(job, kEndSent);
}

// The flags are tested in order, and no answer wins over the call-back. With the call-back
// allowed, flags 0 keep the status, 0x20 gives (7, 17), 0x20020 gives (7, 19) and 0x200000 gives
// (7, 31).
void StatusFinalFailure(uint8_t, uint32_t user, uint32_t flags) {
    const StatusJob* job = JobOf(user);
    if ((flags & kFlagNoAnswer) != 0) {
        Event(job->node, job->sub_address, 7, 31);
    } else if (job->call_back != 0 && (flags & kFlagCallBackOff) == 0) {
        // A copy is kept because the job belongs to the transaction that is about to end. The
        // requester gets no event here; the status waits for RDS_ResendCallBack or
        // RDS_CancelCallBack, and the latter reports (1, 25).
        g.kept = *job;
        g.status_kept = true;
    } else {
        Event(job->node, job->sub_address, 7, (flags & kFlag19) != 0 ? 19 : 17);
    }
    EndJobContext(job, kEndFailed);
}

void StatusReleased(uint8_t, uint32_t user) {
    const StatusJob* job = JobOf(user);
    Event(job->node, job->sub_address, 7, 8);
    EndJobContext(job, kEndFailed);
}

constexpr RDS_SlotReplies kStatusReplies{StatusAccepted, StatusFailed, StatusSent, StatusFinalFailure,
                                         StatusReleased};

// Sends the job's short data: the DMR services' data record of kind 2 whose
// data points to the status number (one value).
void StatusJobStart(void* extra, uint32_t) {
    auto* job = static_cast<StatusJob*>(extra);
    DMR_SvcDataRecord record{};
    record.kind = RDS_STATUS_PAYLOAD_KIND;
    record.length = 1;
    record.destination = job->destination;
    record.group = job->group;
    // Points into the heap job and not to a local variable, so the status number is still there
    // after this function returns.
    record.data = reinterpret_cast<const uint8_t*>(&job->status);
    uint8_t image[DMR_DATA_MESSAGE_BYTES];
    DMR_SvcEncodeDataRecord(0, &record, image);
    // The job's address goes along as the user word and comes back in each function of
    // kStatusReplies. The record is passed without the message header in front of it.
    RDS_PostShortData180A(OS_PtrToU32(job), &kStatusReplies, 0, image + DMR_DATA_RECORD_OFFSET, job->request_value,
                          0);
}

void StatusJobEnded(uint32_t, uint32_t, void* extra, uint32_t) {
    const auto* job = static_cast<const StatusJob*>(extra);
    Event(job->node, job->sub_address, 7, 17);
}

// 0 holds the context against reason 14; 2 lets it end for the other reasons, as in
// ServiceJobFilter.
uint32_t StatusJobFilter(uint32_t reason, void*) { return reason == kFilterRefusedReason ? 0 : 2; }

// A candidate of type 31 also cancels a kept status, with flag 1, so that the event carries the
// value 4. The answer is 1 whatever the candidate.
uint32_t StatusJobQuery(uint32_t, uint32_t candidate_type, void*) {
    if (candidate_type == kQueryCancelType) RDS_CancelCallBack(1);
    return 1;
}

void StatusJobDropped(uint32_t, uint32_t, void* extra) {
    const auto* job = static_cast<const StatusJob*>(extra);
    Event(job->node, job->sub_address, 7, 17);
}

constexpr CP_DataTransactionCallbacks kStatusCallbacks{StatusJobStart, StatusJobEnded, StatusJobFilter,
                                                       StatusJobQuery, StatusJobDropped, nullptr,
                                                       nullptr, nullptr};

void StartStatusJob(const StatusJob& copy) {
    // The caller's job lies on its stack, while the transaction and the request replies use the
    // job later, so they get a heap copy of their own.
    auto* job = static_cast<StatusJob*>(OS_Malloc(sizeof(StatusJob)));
    *job = copy;
    CP_StartDataTransaction(job->channel, RDS_STATUS_TRANSACTION_KIND, job->node, job->sub_address, job,
                            &kStatusCallbacks);
}

// ---- service job

void ServiceFailed(uint8_t, uint32_t user, uint32_t) {
    // The failure goes to the own node, not to the node and sub-address in the job. The later ends
    // of the request raise no event here.
    EventOwn(7, 17);
    EndJobContext(OS_U32ToPtr<void>(user), kEndServiceFailed);
}
void ServiceSent(uint8_t, uint32_t user) { EndJobContext(OS_U32ToPtr<void>(user), kEndServiceSent); }
// The final failure and the release both end with reason 6, the one ServiceJobFilter passes on to
// PERS_NoteServiceEnd.
void ServiceEnd(uint8_t, uint32_t user, uint32_t) { EndJobContext(OS_U32ToPtr<void>(user), kEndServiceFailed); }
void ServiceReleased(uint8_t, uint32_t user) { EndJobContext(OS_U32ToPtr<void>(user), kEndServiceFailed); }
// Nothing is left to do on acceptance, because ServiceJobStart has already sent the call record
// itself.
void ServiceAccepted(uint8_t, uint32_t) {}

constexpr RDS_SlotReplies kServiceReplies{ServiceAccepted, ServiceFailed, ServiceSent, ServiceEnd, ServiceReleased};

void ServiceJobStart(void* extra, uint32_t) {
    auto* job = static_cast<ServiceJob*>(extra);
    // Without a pending flag, or while a call request is busy, nothing is sent. The own node hears
    // (7, 0) and the context ends with reason 5, which the filter does not note as a failed
    // service.
    if (PERS_TakePendingFlag(0, &job->pending) == 0 || RDS_IsCallRequestBusy()) {
        EventOwn(7, 0);
        EndJobContext(job, kEndNotStarted);
        return;
    }
    uint8_t p[24] = {};
    be::Put32(p + 0, 11);
    be::Put16(p + 4, job->extra);
    be::Put32(p + 8, job->value);
    // 0x40 is set in each request and 0x20 is added when the channel has the active network id, so
    // the byte is 0x60 or 0x40.
    p[18] = static_cast<uint8_t>(0x40 | (CP_IsActiveNetworkId(job->channel) ? 0x20 : 0));
    be::Put32(p + 20, job->kind);
    RDS_PostCpRequest1809(OS_PtrToU32(job), &kServiceReplies, 0, p, kRequestValue,
                          RDS_IsEmergencyActive() ? 1 : 0);
    uint8_t r[PERS_CALL_RECORD_BYTES] = {};
    be::Put32(r + kRecKind, 2);
    be::Put32(r + kRecRecordKind, kRecordKindService);
    r[kRecPending] = job->pending;
    be::Put32(r + 24, job->kind);
    CP_FormatEntryName45(job->channel, job->value, r + kRecParty);
    be::Put32(r + kRecParty + 48, job->value);
    be::Put16(r + kRecChannel, job->channel);
    PERS_SendCallRecordOwn(r);
}

void ServiceEndedOrDropped() {
    // However the transaction goes, ended or dropped, the data mark set by result 0 must not
    // outlive it.
    g.data_flag = 0;
    EventOwn(7, 26);
}
void ServiceJobEnded(uint32_t, uint32_t, void*, uint32_t) { ServiceEndedOrDropped(); }
void ServiceJobDropped(uint32_t, uint32_t, void*) { ServiceEndedOrDropped(); }
// Every end is allowed; a failed service (reason 6) is noted with the
// "PERS task"'s data module first.
uint32_t ServiceJobFilter(uint32_t reason, void* extra) {
    const auto* job = static_cast<const ServiceJob*>(extra);
    // Reasons 5 and 7 pass without a note. The job is checked for null because it is read here.
    if (reason == kEndServiceFailed && job != nullptr) {
        PERS_NoteServiceEnd(static_cast<uint8_t>(job->node), static_cast<uint8_t>(job->sub_address), job->extra);
    }
    return 2;
}

constexpr CP_DataTransactionCallbacks kServiceCallbacks{ServiceJobStart, ServiceJobEnded, ServiceJobFilter,
                                                        nullptr,         ServiceJobDropped, nullptr,
                                                        nullptr,         nullptr};

void ClearMode() {
    // Leaves call_back_flag as it is, unlike RDS_SetTransactionMode(0).
    g.mode = 0;
    g.kept_destination = 0;
}

void StartJobOfMode(uint32_t mode) {
    // Reads the kept destination, so it has to run after RDS_UpdateTransactionMode has stored it
    // and before ClearMode sets it to 0.
    RDS_StartServiceJob(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), CP_GetContextChannel(), mode,
                        g.kept_destination, 0);
}

// ---- the DMR services' hooks (in the "CP task")

void IndicationCall(void* payload) { RDS_OnDmrServiceIndication(static_cast<const uint8_t*>(payload)); }
void ResultCall(void* payload) {
    // The payload is the two words RDS_DmrResultHook stored, the result first and the address
    // second. Both functions must agree on this order.
    const auto* r = static_cast<const uint32_t*>(payload);
    RDS_OnDmrServiceResult(r[0], r[1]);
}

}  // namespace

extern "C" {

// ---- codecs

void RDS_EncodeStatusRequest(const RDS_StatusRequest* r, uint8_t* out) {
    // Clears the bytes between the fields (18, 19 and 25) as well, so that they do not carry old
    // memory contents.
    std::memset(out, 0, RDS_STATUS_REQUEST_BYTES);
    *reinterpret_cast<OS_Message*>(out) =
        OS_Message{static_cast<uint16_t>(RDS_STATUS_REQUEST_BYTES), RDS_MSG_STATUS_REQUEST, 0};
    out[8] = r->node;
    out[9] = r->sub_address;
    out[10] = OS_GetLocalNodeId();
    out[11] = OS_GetLocalSubAddress();
    be::Put32(out + 12, r->kind);
    be::Put16(out + 16, r->channel);
    be::Put32(out + 20, r->destination);
    out[24] = r->group;
    be::Put16(out + 26, r->status);
    out[28] = r->extra;
}

void RDS_DecodeStatusRequest(const uint8_t* in, RDS_StatusRequest* r) {
    // Reads up to byte 28 without checking the length; the caller has to do that first, as
    // RDS_OnStatusRequest does. The sender's own address in bytes 10 and 11 is not taken over.
    r->node = in[8];
    r->sub_address = in[9];
    r->kind = be::Get32(in + 12);
    r->channel = be::Get16(in + 16);
    r->destination = be::Get32(in + 20);
    r->group = in[24];
    r->status = be::Get16(in + 26);
    r->extra = in[28];
}

// The record the DMR services hand over is native (the hooks' struct).
void RDS_DecodeDmrServiceRecord(const uint8_t* in, RDS_DmrServiceRecord* r) {
    DMR_SvcIndication i;
    // Copied instead of read through a cast pointer, because a byte pointer need not be aligned
    // for the struct.
    std::memcpy(&i, in, sizeof i);
    r->channel = i.channel;
    r->source = i.first;
    r->destination = i.second;
    r->group = i.flag;
    r->type = i.kind;
    r->status = i.value;
    r->multiplier = in[21];
}

// ---- requests

void RDS_OnStatusRequest(OS_Message* msg) {
    // A missing or short message is dropped without an answer, since its requester could not be
    // read from it reliably.
    if (msg == nullptr || msg->length < RDS_STATUS_REQUEST_BYTES) return;
    RDS_StatusRequest q{};
    RDS_DecodeStatusRequest(reinterpret_cast<const uint8_t*>(msg), &q);
    bool valid = false;
    const uint16_t record = Linked(q.channel, &valid);
    uint32_t permit = 0;
    switch (q.kind) {
        // Kind 0 depends on no parameter; it is permitted only when the status field is 1.
        case 0: permit = q.status == 1 ? 1 : 0; break;
        case 3: permit = Param(RDS_PARAM_PERMIT_3, record); break;
        case 4: permit = Param(RDS_PARAM_PERMIT_4, record); break;
        case 5: permit = Param(RDS_PARAM_PERMIT_5, record); break;
        case 8: permit = Param(RDS_PARAM_STATUS_PERMIT, record); break;
        case 9: case 10: permit = Param(RDS_PARAM_PERMIT_9_10, record); break;
        default:
            // An unknown kind is answered as a refused service, so that the
            // requester never waits without an answer.
            SYSERR_Report(RDS_ERR_STATUS_REQUEST_KIND, SYSERR_HERE(), q.kind, 0);
            Event(q.node, q.sub_address, 7, 26);
            return;
    }
    // The permit was read before the channel was checked, so both are tested together here: an
    // unlinked channel is refused whatever the parameter gave.
    if (!valid || permit == 0) {
        Event(q.node, q.sub_address, 7, 23);
        return;
    }
    switch (q.kind) {
        // Goes straight to the DMR services as a session parameter. It starts no data transaction
        // and leaves the mode alone.
        case 0: {
            const DMR_SvcSessionParam p{q.channel, q.destination};
            DMR_PostSessionParam(&p);
            break;
        }
        case 8:
            RDS_SendStatus(q.node, q.sub_address, q.channel, q.status, q.destination, q.group,
                           q.sub_address == 1 ? kRequestValueSub1 : kRequestValue);
            break;
        default:
            // The mode must be set before the job starts, because RDS_OnDmrServiceResult looks for
            // mode 4 to decide whether the unit is kept as pending.
            RDS_SetTransactionMode(q.kind);
            RDS_StartServiceJob(q.node, q.sub_address, q.channel, q.kind, q.destination,
                                q.kind == 4 ? q.extra : 0);
            break;
    }
}

void RDS_OnStatusSendCommand(OS_Message* msg) {
    // The command counts only while mode 8 is set. The 16 bytes are needed because the channel is
    // read from bytes 14 and 15.
    if (msg == nullptr || msg->length < 16 || g.mode != 8) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t word = be::Get16(m + 12);
    const uint16_t channel = be::Get16(m + 14);
    const uint16_t status = RDS_LookupStatusNumber(word);
    bool valid = false;
    const uint16_t record = Linked(channel, &valid);
    // A kept destination wins and makes the status an individual one. Otherwise mode 1 takes the
    // programmed destination, mode 2 sends to destination 0 as an individual status, and other
    // modes send to 0 as a group status.
    uint32_t destination = g.kept_destination;
    uint8_t group = 0;
    if (destination == 0) {
        switch (Param(RDS_PARAM_STATUS_DEST_MODE, record)) {
            case 1: destination = Param(RDS_PARAM_STATUS_DEST, record); break;
            case 2: break;
            default: group = 1; break;
        }
    }
    RDS_SendStatus(m[8], m[9], channel, status, destination, group, kRequestValue);
}

void RDS_OnServiceResult(OS_Message* msg) {
    // 31 bytes are required because the kinds 16 and 17 read byte 30.
    if (msg == nullptr || msg->length < 31) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t word = be::Get32(m + 12);
    const uint32_t kind = be::Get32(m + 16);
    const uint32_t value = be::Get32(m + 24);
    switch (kind) {
        case 1:
            // A repeat tries the last service request first, then a kept status, and answers (7,
            // 0) when neither is there. A request of kind 0 or value 0 is not repeated.
            if (g.last_kept && g.last.kind != 0 && g.last.value != 0) {
                const ServiceJob j = g.last;
                RDS_StartServiceJob(static_cast<uint8_t>(j.node), static_cast<uint8_t>(j.sub_address), j.channel,
                                    j.kind, j.value, j.extra);
            } else if (g.status_kept) {
                RDS_ResendCallBack();
            } else {
                EventOwn(7, 0);
            }
            break;
        case 3: case 4: case 5: case 9: case 10:
            // The job starts only for word 3. With word 3, kind 5 and value 1234 a service of
            // context type 11 goes to 1234; any other word only clears the mode. ClearMode comes
            // last because the job takes its destination from the state.
            if (RDS_UpdateTransactionMode(word, kind, value)) StartJobOfMode(kind);
            ClearMode();
            break;
        case 8:
            if (RDS_UpdateTransactionMode(word, kind, value)) {
                RDS_SendStatus(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), CP_GetContextChannel(),
                               RDS_LookupStatusNumber(static_cast<uint16_t>(word)), g.kept_destination, 0,
                               kRequestValue);
            }
            ClearMode();
            break;
        case 14: case 18: RDS_CancelCallBack(0); break;
        case 16: case 17:
            g.flag16 = m[30];
            if (RDS_UpdateTransactionMode(word, kind, value)) {
                // Kinds 16 and 17 start the types 17 and 19, the same pairs as in
                // RDS_ServiceContextType, but through the simple transaction and not through a
                // service job.
                SCI_StartSimpleTransaction(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), kind == 16 ? 17 : 19,
                                           CP_GetContextChannel(), g.kept_destination, 1, 0, nullptr, nullptr);
            }
            ClearMode();
            break;
        default: ClearMode(); break;
    }
}

// ---- sends

void RDS_SendStatus(uint8_t node, uint8_t sub_address, uint16_t channel, uint16_t status, uint32_t destination,
                    uint8_t group, uint32_t request_value) {
    StatusJob job{};
    // The channel may change here, so the call-back parameter below is looked up on the new
    // channel and not on the one passed in.
    job.channel = SDM_FormatUnitNumber(8, destination, nullptr, channel);
    job.node = node;
    job.sub_address = sub_address;
    job.group = group;
    job.destination = destination;
    job.status = status;
    bool valid = false;
    const uint16_t record = Linked(job.channel, &valid);
    // The parameter is read only for an individual status on a linked channel. A group status
    // therefore gets 0 and is not kept when it fails.
    job.call_back = group == 0 && valid && Param(RDS_PARAM_CALL_BACK, record) != 0 ? 1 : 0;
    job.request_value = request_value;
    StartStatusJob(job);
}

uint32_t RDS_ServiceContextType(uint32_t kind) {
    // 0 is not a usable type. RDS_StartServiceJob takes it as the sign of an unknown kind and
    // refuses the request.
    switch (kind) {
        case 2: return 20;
        case 3: return 13;
        case 4: return 14;
        case 5: return 11;
        case 6: return 12;
        case 7: return 3;
        case 8: return 2;
        case 9: return 15;
        case 10: return 16;
        case 16: return 17;
        case 17: return 19;
        default: return 0;
    }
}

void RDS_StartServiceJob(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t kind, uint32_t value,
                         uint8_t extra) {
    // The kind is checked before anything is allocated or stored, so a refused kind leaves the
    // last request as it was, ready to be repeated.
    const uint32_t type = RDS_ServiceContextType(kind);
    if (type == 0) {
        SYSERR_Report(RDS_ERR_SERVICE_KIND, SYSERR_HERE(), kind, 0);
        Event(node, sub_address, 7, 26);
        return;
    }
    auto* job = static_cast<ServiceJob*>(OS_Malloc(sizeof(ServiceJob)));
    *job = ServiceJob{node, sub_address, channel, kind, value, extra, 0};
    // Copied before the job is handed over, because after that it belongs to the transaction.
    g.last = *job;
    g.last_kept = true;
    CP_StartDataTransaction(channel, type, node, sub_address, job, &kServiceCallbacks);
}

// ---- mode and call-back

void RDS_SetTransactionMode(uint32_t mode) {
    g.mode = mode;
    // A new mode does not inherit the destination of the one before it.
    g.kept_destination = 0;
    if (mode == 0) g.call_back_flag = 0;
}

uint32_t RDS_GetTransactionMode(void) { return g.mode; }

// Stores mode and destination in each case, but only word 3 tells the caller to go ahead. With
// value 77, word 3 keeps 77 and returns true, word 2 keeps 77 and returns false, and word 1 keeps
// 0 and returns false.
bool RDS_UpdateTransactionMode(uint32_t word, uint32_t kind, uint32_t value) {
    g.mode = kind;
    g.kept_destination = word == 1 ? 0 : value;
    return word == 3;
}

void RDS_ResendCallBack(void) {
    if (g.status_kept) {
        const StatusJob job = g.kept;
        // Cleared before the status is sent, so that a new failure can keep it again without this
        // line wiping the mark afterwards.
        g.status_kept = false;
        RDS_SendStatus(static_cast<uint8_t>(job.node), static_cast<uint8_t>(job.sub_address), job.channel, job.status,
                       job.destination, job.group, kRequestValue);
    }
    // The mode goes back to 0 even when no status was kept.
    RDS_SetTransactionMode(0);
}

// The event (1, 25) is sent whether or not a status was kept. Its value is 4 only when one was
// kept and flag is 1, otherwise 0 for the flags 0 and 1.
void RDS_CancelCallBack(uint32_t flag) {
    if (g.status_kept) {
        EventOwn(1, 25, flag * 4);
        g.status_kept = false;
    } else {
        EventOwn(1, 25, 0);
    }
    RDS_SetTransactionMode(0);
}

// The mark is tested as well as the number, so an old number left in the state, or the initial 0,
// does not match.
bool RDS_IsPendingUnit(uint32_t id) { return g.pending_unit_set && g.pending_unit == id; }
void RDS_SetPendingUnit(uint32_t unit, uint32_t set) {
    g.pending_unit_set = set != 0;
    g.pending_unit = unit;
}

// ---- the DMR services

void RDS_OnDmrServiceIndication(const uint8_t* record24) {
    RDS_DmrServiceRecord r{};
    RDS_DecodeDmrServiceRecord(record24, &r);
    switch (r.type) {
        case 4: RDS_StartTimedContext(r.channel, r.source, r.multiplier); break;
        // Both types go into the call list as alerts. Type 6 gets the marked flag there.
        case 5: case 6: RDS_OnCallAlertReceived(&r); break;
        case 8: RDS_OnStatusReceived(&r); break;
        // The remote-monitor requests the radio answered (the DMR services
        // answered them already): the channel module keeps the mark of the
        // command. The call to the DMR services that would follow names no
        // function and no effect in this radio, so none is posted.
        case 9: CP_SetChannelMark(2); break;
        case 10: CP_SetChannelMark(0); break;
        default: break;
    }
}

void RDS_OnDmrServiceResult(uint32_t result, uint32_t value) {
    switch (result) {
        case 0:
            // In mode 4 the address of the result becomes the pending unit, which
            // RDS_IsPendingUnit then recognises until result 2 or RDS_SetPendingUnit changes it.
            if (g.mode == 4) {
                g.pending_unit_set = true;
                g.pending_unit = value;
            }
            g.data_flag = 1;
            // The request has succeeded, so a later repeat command must not send it again.
            g.last_kept = false;
            EventToContext(1, 27);
            break;
        case 1: EventToContext(1, 23); break;
        case 2:
            // Takes back what result 0 set, the pending unit and the data mark. The last request
            // stays repeatable if it still was, unlike after the results 3 to 5.
            if (g.mode == 4) g.pending_unit_set = false;
            g.data_flag = 0;
            EventToContext(7, 26);
            break;
        case 3: g.last_kept = false; EventToContext(1, 25); break;
        case 4: g.last_kept = false; EventToContext(7, 19); break;
        case 5: g.last_kept = false; EventToContext(7, 26); break;
        default: break;
    }
}

void RDS_DmrIndicationHook(const void* indication) {
    // The message has to be allocated, filled and then sent, in this order. The copy frees the
    // caller from keeping the indication until the "PERS task" runs.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, IndicationCall, sizeof(DMR_SvcIndication));
    std::memcpy(p, indication, sizeof(DMR_SvcIndication));
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_DmrResultHook(const void* result) {
    const auto* r = static_cast<const DMR_SvcResult*>(result);
    // 8 bytes are the two words ResultCall reads; the other fields of the result are not passed
    // on.
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_PERS, ResultCall, 8));
    p[0] = r->result;
    p[1] = r->address;
    OS_SendCallMsg(OS_TASK_PERS);
}

// A received status on a channel that takes statuses (0x011547): its entry
// in the channel's status list gives the action and value, a status the list
// does not hold is announced (action 1). Actions 1 and 3 announce it, 2 and 3
// hand it to call processing.
void RDS_OnStatusReceived(const RDS_DmrServiceRecord* r) {
    bool valid = false;
    const uint16_t record = Linked(r->channel, &valid);
    // A channel without the parameter reads 0 and is treated like one that takes no statuses: the
    // status is dropped without a list entry.
    if (!valid || Param(RDS_PARAM_STATUS_RX, record) == 0) return;
    uint32_t action = 1;
    uint32_t value = 0;
    const uint16_t entry =
        CP_FindStatusEntry(r->status, static_cast<uint16_t>(Param(RDS_PARAM_STATUS_LIST, record)));
    // The entry number serves as the record number for both parameters. If they are missing the
    // action becomes 0, and the status is then neither announced nor handed on.
    if (entry != 0xFFFF) {
        action = Param(RDS_PARAM_STATUS_ACTION, entry);
        value = Param(RDS_PARAM_STATUS_VALUE, entry);
    }
    if (action == 1 || action == 3) AnnounceStatus(*r, value);
    if (action == 2 || action == 3) {
        CP_OnStatusAction(r->channel, value, action, r->status, r->source, r->destination);
    }
}

void RDS_OnCallAlertReceived(const RDS_DmrServiceRecord* r) {
    bool valid = false;
    // Only the validity of the link matters here, so the record itself is not used.
    Linked(r->channel, &valid);
    if (!valid) {
        SYSERR_Report(RDS_ERR_ALERT_CHANNEL, SYSERR_HERE(), r->channel, 0);
        return;
    }
    uint8_t source[PERS_CALL_LIST_PARTY_BYTES];
    uint8_t destination[PERS_CALL_LIST_PARTY_BYTES];
    FillParty(r->source, r->channel, true, source);
    FillParty(r->destination, r->channel, true, destination);
    // No channel entry goes into the list for an alert. Unlike a received status, the alert is
    // listed directly, without being offered to the dispatcher first.
    PERS_AddCallListEntry(source, nullptr, destination, PERS_CALL_LIST_TYPE_ALERT,
                          r->type == 6 ? PERS_CALL_LIST_FLAG_MARKED : 0);
}

// ---- tests

void RDS_GetStatusTxnView(RDS_StatusTxnView* out) {
    *out = RDS_StatusTxnView{};
    out->mode = g.mode;
    out->kept_destination = g.kept_destination;
    out->call_back_flag = g.call_back_flag;
    out->status_kept = g.status_kept ? 1 : 0;
    out->last_request_kept = g.last_kept ? 1 : 0;
    // Kind and value of the last request are given even when it can no longer be repeated, so
    // last_request_kept has to be read with them.
    out->last_request_kind = g.last.kind;
    out->last_request_value = g.last.value;
    out->pending_unit_set = g.pending_unit_set ? 1 : 0;
    out->pending_unit = g.pending_unit;
    out->flag16 = g.flag16;
}

// Only the module's own state is cleared. Transactions already started keep their jobs, and their
// replies can still change the state afterwards.
void RDS_ResetStatusTxn(void) { g = State{}; }

}  // extern "C"
