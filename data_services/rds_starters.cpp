// The data request starters (see the header).
#include "data_services/rds_starters.h"

#include <cstddef>
#include <cstring>

#include "callproc/context/cp_data_requests.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_data_tx.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_context.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_data_mode.h"
#include "data_services/rds_dialcall.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_transfer.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_forward.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Starts data requests on a channel and returns their outcome to the requester. A numbered starter
// (21 to 30, except 27) allocates a Starter, checks the channel, fills a payload, picks a sub-kind
// and submits. Early refusals and the later OnResult both end in Complete, which frees the context
// and calls the requester. Request 27 has neither context nor completion. The gated request runs
// as a transaction of call processing, and its GatedJob is freed by the context or, if the request
// outlives that, by GatedResult. RDS_OnCommandDataRequest turns an interface message into such a
// start.
constexpr uint32_t kNoEntry = 0xFFFF;
constexpr uint8_t kActiveNetworkBit = 0x20;
constexpr uint8_t kKind29Marker = 0x80;
constexpr uint8_t kStunFlags = 0x80;
constexpr uint8_t kKind24Flags = 2;
constexpr uint32_t kKind29MarkerSub = 7;
// Values of the type word at offset 12 of a command message; RDS_OnCommandDataRequest ignores
// values other than these four.
constexpr uint32_t kCommandText = 0;
constexpr uint32_t kCommandTransfer = 1;
constexpr uint32_t kCommandUnit = 5;
constexpr uint32_t kCommandDialString = 6;
constexpr uint32_t kCommandTextBytes = 180;
constexpr uint16_t kCommandTransferId = 0;
constexpr uint32_t kCommandTransferMode = 1;

// The text of the interface's analog transfer: the transfer record keeps
// a pointer to it, so it outlives the request message (one at a time: a
// new request's text replaces it).
char g_transfer_text[kCommandTextBytes + 1];

// A starter's context, freed by its result function.
struct Starter {
    // May be null; Complete then only frees the context.
    RDS_StarterCompletion* done;
    uint32_t node;
    uint32_t sub_address;
    uint32_t kind;  // the request kind
    uint8_t byte;   // the caller's byte (kinds 21, 22, 25, 29)
    uint16_t channel;
    // Set by FillCommon, or from the caller's argument for kind 30. It stays 0 for kind 24, and
    // PostProgress sends it with each progress report.
    uint32_t transfer;  // call processing's channel data word
};

// An absent parameter reads as 0, so callers can't tell it from a stored 0. Reading before image 1
// is loaded is a fatal error, not a 0.
uint32_t ReadParam(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_HERE());
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// The channel's linked entry (its personality's 0x011522), kNoEntry none.
uint32_t LinkedEntry(uint16_t channel) { return DB_GetLinkedParam011522(channel); }

Starter* NewStarter(RDS_StarterCompletion* done, uint32_t node, uint32_t sub, uint32_t kind, uint16_t channel,
                    uint8_t byte) {
    auto* s = static_cast<Starter*>(OS_Malloc(sizeof(Starter)));
    *s = Starter{done, node, sub, kind, byte, channel, 0};
    return s;
}

// These kinds get the long result record, with the caller's byte and a constant 1 after the common
// words; the others (23, 24, 26, 30) get the short one. Complete uses the answer both for filling
// the record and for the size it passes.
bool LongRecord(uint32_t kind) { return kind == 21 || kind == 22 || kind == 25 || kind == 28 || kind == 29; }

// Calls the completion with (result, code) and frees the context.
void Complete(Starter* s, uint32_t result, uint32_t code) {
    RDS_StarterResult r{};
    r.result = result;
    r.code = code;
    r.word1 = s->node;
    r.word2 = s->sub_address;
    const bool long_record = LongRecord(s->kind);
    if (long_record) {
        r.byte = s->kind == 28 ? 0 : s->byte;
        r.one = 1;
    }
    // The callback pointer is saved and the context freed before the call, so the callback runs
    // with the context already gone. The record lives on this stack frame and is valid only during
    // the call.
    RDS_StarterCompletion* done = s->done;
    OS_Free(s);
    if (done != nullptr) done(&r, long_record ? RDS_STARTER_RESULT_LONG : RDS_STARTER_RESULT_SHORT);
}

// The submitted request's final callback: it frees the Starter through Complete, so no progress
// call may use the same context afterwards.
void OnResult(void* user, uint32_t result, uint32_t code) {
    auto* s = static_cast<Starter*>(user);
    // A successful kind 23 request also ends the local data session and drops the data mode. Both
    // happen before the requester is told, so its callback already sees the session stopped. A
    // failed one leaves them as they were.
    if (s->kind == 23 && result == 0) {
        if (CP_IsDataSessionActive()) CP_StopDataSession();
        if (RDS_GetDataModeLevel() != 0) RDS_DataModeReleaseB(0);
    }
    Complete(s, result, code);
}

// 0x2C06 to the requester.
void PostProgress(uint32_t node, uint32_t sub_address, uint32_t progress, uint32_t transfer, uint32_t kind,
                  uint16_t channel) {
    // Zeroed first because bytes 13 to 15 and 21 are never written. Node, sub-address, progress
    // and kind are cut to one byte each; transfer and channel go out big-endian.
    uint8_t m[RDS_DATA_PROGRESS_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_DATA_PROGRESS, OS_MSG_KIND_QUEUED};
    m[8] = static_cast<uint8_t>(node);
    m[9] = static_cast<uint8_t>(sub_address);
    m[10] = CP_JOB_OWNER_NODE;
    m[11] = CP_JOB_OWNER_SUB;
    m[12] = static_cast<uint8_t>(progress);
    be::Put32(m + 16, transfer);
    m[20] = static_cast<uint8_t>(kind);
    be::Put16(m + 22, channel);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// ---- the gated data request

// Its job, owned by call processing's context manager from the start of the
// transaction. The gated channel requests read an object's channel as the
// big-endian u16 at offset 16, so the job keeps it there.
struct GatedJob {
    uint32_t node;
    uint32_t sub_address;
    uint32_t level;        // the caller's word: 255 asks for no radio event
    // Keeps the completion to one call: the result, the end of the context and a refusal all
    // report through GatedReport, and the first one wins.
    uint8_t reported;      // the caller has its result
    // While this is set the job must not be freed by its context, because GatedResult will still
    // be called with its address.
    uint8_t outstanding;   // the gated request holds the job
    uint8_t orphaned;      // its context ended while the request was out
    uint8_t pad0;
    // Four 4-byte fields (bytes 0 to 15: three words, then three flags and a pad) put this at 16.
    // A field added or resized above it breaks the offset the gated requests read; the assertion
    // below catches that.
    uint8_t channel_be[2];
    uint8_t pad1[6];
    RDS_StarterCompletion* done;
};
static_assert(offsetof(GatedJob, channel_be) == 16, "the gated requests read the channel at 16");

constexpr uint32_t kGatedContextType = 32;
constexpr uint32_t kGatedNoEvent = 255;
constexpr uint32_t kGatedAccepted = 1;     // the progress value of an accepted request
constexpr uint32_t kGatedEndDone = 4;      // the transaction's end after a result
constexpr uint32_t kGatedEndFailed = 3;    // ... after a failure or a refused start

// Sets the flag before the callback, so a second report reached from inside it is ignored.
void GatedReport(GatedJob* j, uint32_t result, uint32_t code) {
    if (j->reported != 0) return;
    j->reported = 1;
    RDS_StarterResult r{};
    r.result = result;
    r.code = code;
    r.word1 = j->node;
    r.word2 = j->sub_address;
    if (j->done != nullptr) j->done(&r, RDS_STARTER_RESULT_SHORT);
}

void GatedEnd(GatedJob* j, uint32_t reason) {
    // Ends the context only if it is the current one and belongs to this job, so a late result
    // can't end somebody else's transaction. The job may be freed by this call, so callers don't
    // touch it afterwards.
    if (CP_GetContextExtra() == j) CP_EndContext(reason);
}

// Progress of a gated request carries 0 for both transfer and kind, since it has no Starter to
// take them from.
void GatedAccepted(void* object, uint8_t) {
    const auto* j = static_cast<const GatedJob*>(object);
    PostProgress(j->node, j->sub_address, kGatedAccepted, 0, 0, be::Get16(j->channel_be));
}

void GatedResult(void* object, uint8_t, uint8_t failed, uint32_t code) {
    auto* j = static_cast<GatedJob*>(object);
    // Cleared before GatedEnd below: ending the context can call GatedRelease, which must then see
    // the request finished and let the context free the job.
    j->outstanding = 0;
    GatedReport(j, failed != 0 ? 1 : 0, code);
    if (j->level != kGatedNoEvent) RDS_PostRadioEvent5();
    if (j->orphaned != 0) {
        // Its context is gone and left the job to this result.
        OS_Free(j);
        return;
    }
    GatedEnd(j, failed != 0 ? kGatedEndFailed : kGatedEndDone);
}

// A context that ends without a result is reported as a failure here. After a result, or after the
// refusal in RDS_GatedRequestStart, the report is already made and this does nothing.
void GatedEnded(uint32_t, uint32_t, void* extra, uint32_t) {
    GatedReport(static_cast<GatedJob*>(extra), 1, RDS_STARTER_BAD_CHANNEL);
}

// Differs from GatedEnded only in the code: a dropped transaction counts as refused.
void GatedDropped(uint32_t, uint32_t, void* extra) {
    GatedReport(static_cast<GatedJob*>(extra), 1, RDS_STARTER_REFUSED);
}

// The context frees the job unless the gated request still holds it (its
// result frees it then).
uint32_t GatedRelease(void* extra) {
    auto* j = static_cast<GatedJob*>(extra);
    if (j->outstanding == 0) return 1;
    // Hands ownership to GatedResult, which frees the job when it finds this flag; returning 0
    // tells the context to leave it alone.
    j->orphaned = 1;
    return 0;
}

constexpr CP_DataTransactionCallbacks kGatedCallbacks{RDS_GatedRequestStart, GatedEnded, nullptr, nullptr,
                                                      GatedDropped,          GatedRelease, nullptr, nullptr};

void Progress(void* user, uint32_t progress) { RDS_PostDataProgress(user, progress); }

// Fills the common bytes of the payload: level, call processing's channel
// data, the active-network bit.
void FillCommon(Starter* s, RDS_RequestPayload* p, uint32_t value, uint8_t level) {
    p->word4 = value;
    p->level = level;
    if (CP_IsActiveNetworkId(s->channel) != 0) p->flags |= kActiveNetworkBit;
    // The lookup receives p->kind, so the caller must set the kind before FillCommon. It also gets
    // pointers to level and value2 and may replace the level stored two lines up, while the
    // original level is passed by value.
    s->transfer = CP_LookupChannelData(s->channel, &p->level, &p->value2, value, level, p->kind);
}

// Steps 4 and 5: the sub-kind (0 fails with code 5) and the submission.
void Submit(Starter* s, RDS_RequestPayload* p, uint32_t sub_kind, bool computed) {
    // A computed sub-kind of 0 means the channel has no configuration for the request. With
    // computed false, 0 is a real value and passes: request 24 submits it.
    if (computed && sub_kind == 0) {
        // Kinds 6 and 7 hold a heap copy made by CopyText, which nobody else would free after this
        // refusal. The text field of kind 8 is the caller's own data and is left alone.
        if (p->text.get() != nullptr && (p->kind == 6 || p->kind == 7)) OS_Free(p->text.get());
        Complete(s, 1, RDS_STARTER_NOT_CONFIGURED);
        return;
    }
    RDS_SubmitDataRequest(s->node, s->sub_address, s->channel, p, s->kind, sub_kind, Progress, OnResult, 0, s);
}

// On false the requester has been called and the Starter freed, so the caller must return at once
// without touching it.
bool ChannelValid(Starter* s) {
    uint16_t personality = 0;
    if (DB_LookupEntry0105(s->channel, &personality)) return true;
    Complete(s, 1, RDS_STARTER_BAD_CHANNEL);
    return false;
}

// Returns a heap copy that the payload then carries; null gives an empty string, not null. "abc"
// takes 4 bytes with its terminator.
char* CopyText(const char* text) {
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    auto* copy = static_cast<char*>(OS_Malloc(n + 1));
    if (n != 0) std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

void Start21(RDS_StarterCompletion* done, uint32_t node, uint32_t sub, uint16_t channel, uint32_t word,
             uint8_t level, uint8_t byte) {
    Starter* s = NewStarter(done, node, sub, 21, channel, byte);
    if (!ChannelValid(s)) return;
    const uint32_t entry = LinkedEntry(channel);
    // Checked before the payload is built, because the entry is also the key for the sub-kind;
    // kNoEntry would otherwise be looked up as if it were a real one.
    if (entry == kNoEntry) {
        Complete(s, 1, RDS_STARTER_NOT_CONFIGURED);
        return;
    }
    RDS_RequestPayload p{};
    p.kind = 3;
    FillCommon(s, &p, word, level);
    Submit(s, &p, RDS_SubKindByChannelB(channel, static_cast<uint16_t>(entry)), true);
}

void Start22(RDS_StarterCompletion* done, uint32_t node, uint32_t sub, uint16_t channel, uint32_t word,
             uint8_t level, uint8_t byte) {
    Starter* s = NewStarter(done, node, sub, 22, channel, byte);
    if (!ChannelValid(s)) return;
    // The sub-kind is looked up with word 0, not the caller's word, so on a kind-1 channel without
    // flag_a the stored level flag decides. The caller's word only travels in the payload.
    const uint32_t sub_kind = RDS_SubKindByChannelA(channel, 0, level);
    // The linked entry is required here for every linked kind, although the lookup above needs it
    // only for kind 1.
    if (sub_kind == 0 || LinkedEntry(channel) == kNoEntry) {
        Complete(s, 1, RDS_STARTER_NOT_CONFIGURED);
        return;
    }
    RDS_RequestPayload p{};
    p.kind = 4;
    FillCommon(s, &p, word, level);
    Submit(s, &p, sub_kind, true);
}

}  // namespace

extern "C" {

// Returns 0 when the channel can't carry the request. For linked kind 1, flag_a wins with 8;
// otherwise word 1 gives 9, word 2 gives 4, and other words follow the stored flag. With word 0
// and a stored flag of 0 the result is 9. The last argument has no effect.
uint32_t RDS_SubKindByChannelA(uint16_t channel, uint32_t word, uint8_t) {
    switch (DB_GetLinkedKind(channel)) {
        case 1: {
            const uint32_t entry = LinkedEntry(channel);
            if (entry == kNoEntry) return 0;
            DB_Table120Result row{};
            DB_LookupTable120(entry, word, &row);
            if (row.flag_a != 0) return 8;
            const bool level = word == 1 ? false : word == 2 ? true : ReadParam(RDS_PARAM_LEVEL_FLAG, entry) != 0;
            return level ? 4 : 9;
        }
        case 2: case 4: case 6: return 4;
        default: return 0;
    }
}

// Unlike RDS_SubKindByChannelA it gives 0 for linked kind 6, so request 21 fails there as not
// configured. For kind 1 a stored 0, or an absent parameter, gives 9 and other values give 4.
uint32_t RDS_SubKindByChannelB(uint16_t channel, uint16_t entry) {
    switch (DB_GetLinkedKind(channel)) {
        case 1: return ReadParam(RDS_PARAM_SUBKIND_B, entry) == 0 ? 9 : 4;
        case 2: case 4: return 4;
        default: return 0;
    }
}

void RDS_StartDataRequest21(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, uint8_t level, uint8_t byte) {
    Start21(done, node, sub_address, channel, word, level, byte);
}
void RDS_StartDataRequest21Default(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address,
                                   uint16_t channel, uint32_t word, uint8_t byte) {
    Start21(done, node, sub_address, channel, word, RDS_LEVEL_NONE, byte);
}
void RDS_StartDataRequest22(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, uint8_t level, uint8_t byte) {
    Start22(done, node, sub_address, channel, word, level, byte);
}
void RDS_StartDataRequest22Default(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address,
                                   uint16_t channel, uint32_t word, uint8_t byte) {
    Start22(done, node, sub_address, channel, word, RDS_LEVEL_NONE, byte);
}

void RDS_StartDataRequest23(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word) {
    Starter* s = NewStarter(done, node, sub_address, 23, channel, 0);
    if (!ChannelValid(s)) return;
    if (DB_GetLinkedKind(channel) == 6) {
        // Kind-6 channels carry statuses as short data, whose sends take a
        // status number and a destination; this request has neither, so it
        // has no configuration to run with here.
        Complete(s, 1, RDS_STARTER_NOT_CONFIGURED);
        return;
    }
    RDS_RequestPayload p{};
    p.kind = 9;
    FillCommon(s, &p, word, RDS_LEVEL_NONE);
    // The sub-kind is fixed, so no lookup can refuse it. On success OnResult also stops the data
    // session.
    Submit(s, &p, 5, false);
}

void RDS_StartDataRequest24(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel) {
    Starter* s = NewStarter(done, node, sub_address, 24, channel, 0);
    if (!ChannelValid(s)) return;
    if (ReadParam(RDS_PARAM_CHANNEL_DATA_FLAG, channel) == 0) {
        Complete(s, 1, RDS_STARTER_NOT_CONFIGURED);
        return;
    }
    // Filled by hand without FillCommon: value and transfer stay 0 and the active-network bit is
    // not set, whatever the channel.
    RDS_RequestPayload p{};
    p.kind = 10;
    p.level = RDS_LEVEL_NONE;
    p.flags = kKind24Flags;
    Submit(s, &p, 0, false);
}

void RDS_StartDataRequest25(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, const char* text, uint8_t byte) {
    Starter* s = NewStarter(done, node, sub_address, 25, channel, byte);
    if (!ChannelValid(s)) return;
    RDS_RequestPayload p{};
    p.kind = 7;
    // The payload's value is the linked entry; the caller's word only selects the sub-kind below.
    // Without a linked entry the value is 0xFFFF: a kind-1 channel then gets sub-kind 0 and is
    // refused, while kinds 2, 4 and 6 go on with it.
    FillCommon(s, &p, LinkedEntry(channel), RDS_LEVEL_NONE);
    p.text = CopyText(text);
    Submit(s, &p, RDS_SubKindByChannelA(channel, word, RDS_LEVEL_NONE), true);
}

void RDS_StartDataRequest26(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t kind, const char* text) {
    Starter* s = NewStarter(done, node, sub_address, 26, channel, 0);
    if (!ChannelValid(s)) return;
    // The caller names the linked kind it expects, and a mismatch is refused.
    // RDS_OnCommandDataRequest passes the channel's own kind, so its requests always pass this
    // check.
    if (DB_GetLinkedKind(channel) != kind) {
        Complete(s, 1, RDS_STARTER_NOT_CONFIGURED);
        return;
    }
    RDS_RequestPayload p{};
    p.kind = 6;
    FillCommon(s, &p, 0, RDS_LEVEL_NONE);
    p.text = CopyText(text);
    Submit(s, &p, 4, false);
}

// Acts only while the unit is stunned, on the current channel. It submits without context or
// callbacks, so neither a bad channel nor the outcome is reported to anyone.
void RDS_StartDataRequest27(void) {
    if (!SIG_IsStunned()) return;
    const uint16_t channel = CP_GetCurrentChannel();
    uint16_t personality = 0;
    if (!DB_LookupEntry0105(channel, &personality)) return;
    RDS_RequestPayload p{};
    p.kind = 1;
    p.word4 = ReadParam(RDS_PARAM_STUN_VALUE, channel);
    p.level = RDS_LEVEL_NONE;
    p.flags = kStunFlags;
    RDS_SubmitDataRequest(CP_JOB_OWNER_NODE, CP_JOB_OWNER_SUB, channel, &p, 27, 9, nullptr, nullptr, 0, nullptr);
}

void RDS_StartDataRequest28(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            void* data) {
    Starter* s = NewStarter(done, node, sub_address, 28, channel, 0);
    if (!ChannelValid(s)) return;
    RDS_RequestPayload p{};
    p.kind = 8;
    FillCommon(s, &p, 0, RDS_LEVEL_NONE);
    // The caller's pointer goes in as it is, with no copy. Submit doesn't free it on this path, so
    // ownership is not taken over here.
    p.text = static_cast<char*>(data);
    Submit(s, &p, 4, false);
}

void RDS_StartDataRequest29(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, uint8_t byte) {
    Starter* s = NewStarter(done, node, sub_address, 29, channel, byte);
    if (!ChannelValid(s)) return;
    RDS_RequestPayload p{};
    p.kind = 4;
    FillCommon(s, &p, word, RDS_LEVEL_NONE);
    // Added after FillCommon, so both bits can stand together: sub-address 7 on an active network
    // gives 0x80 | 0x20 = 0xA0.
    if (sub_address == kKind29MarkerSub) p.flags |= kKind29Marker;
    // Uses payload kind 4 like request 22, but here the caller's word does select the sub-kind: on
    // a kind-1 channel without flag_a, word 1 gives 9 and word 2 gives 4.
    Submit(s, &p, RDS_SubKindByChannelA(channel, word, RDS_LEVEL_NONE), true);
}

void RDS_StartDataTransfer(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                           const uint8_t* payload24, uint32_t transfer) {
    Starter* s = NewStarter(done, node, sub_address, 30, channel, 0);
    if (!ChannelValid(s)) return;
    s->transfer = transfer;
    RDS_RequestPayload p{};
    // The caller supplies the whole payload, kind and flags included, so FillCommon is skipped.
    // payload24 must hold at least sizeof p bytes in the in-memory layout of RDS_RequestPayload.
    std::memcpy(&p, payload24, sizeof p);
    Submit(s, &p, 3, false);
}

void RDS_StartGatedDataRequest(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                               uint32_t word) {
    // Only linked kind 1 can run a gated request. The refusal calls the completion before this
    // function returns, with no job allocated.
    if (DB_GetLinkedKind(channel) != 1) {
        RDS_StarterResult r{};
        r.result = 1;
        r.code = RDS_STARTER_BAD_CHANNEL;
        r.word1 = node;
        r.word2 = sub_address;
        if (done != nullptr) done(&r, RDS_STARTER_RESULT_SHORT);
        return;
    }
    auto* j = static_cast<GatedJob*>(OS_Malloc(sizeof(GatedJob)));
    *j = GatedJob{};
    j->node = node;
    j->sub_address = sub_address;
    j->level = word;
    be::Put16(j->channel_be, channel);
    j->done = done;
    // From here the job belongs to the context, which may start, drop or end it through the
    // callbacks, so it is not touched after this call.
    CP_StartDataTransaction(channel, kGatedContextType, node, sub_address, j, &kGatedCallbacks);
}

// The transaction's start callback. The job is marked outstanding only when the gated request was
// accepted; after a refusal the mark stays 0, so the context may free the job.
void RDS_GatedRequestStart(void* job, uint32_t) {
    auto* j = static_cast<GatedJob*>(job);
    if (j == nullptr) return;
    uint8_t slot = 0;
    if (RDS_StartGatedRequest(3, j, GatedAccepted, GatedResult, &slot)) {
        j->outstanding = 1;
        return;
    }
    // Refused (a gated request or a call request is out): as a refusal of
    // the dispatcher; the transaction ends at once.
    GatedReport(j, 1, RDS_STARTER_REFUSED);
    GatedEnd(j, kGatedEndFailed);
}

void RDS_OnCommandDataRequest(const OS_Message* msg) {
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    // The fixed part ends with the text length at offsets 16 and 17, so a shorter message is
    // dropped without a reply.
    if (msg->length < 18) return;
    const uint8_t node = m[8];
    const uint8_t sub = m[9];
    const uint32_t type = be::Get32(m + 12);
    char text[kCommandTextBytes + 1] = {};
    uint32_t n = be::Get16(m + 16);
    // Two limits apply: the buffer's 180 bytes, then what the message really holds. A stated
    // length of 50 in a 20-byte message gives 2 bytes. The buffer has one zeroed byte more than
    // the first limit, so the text is always terminated.
    if (n > kCommandTextBytes) n = kCommandTextBytes;
    if (18 + n > msg->length) n = msg->length - 18;
    std::memcpy(text, m + 18, n);
    const uint16_t channel = CP_GetCurrentChannel();
    switch (type) {
        case kCommandText:
            RDS_StartDataRequest26(SCI_ForwardResult16, node, sub, channel, DB_GetLinkedKind(channel), text);
            break;
        case kCommandTransfer:
            // Copies the full 181 bytes, so the terminator comes along and nothing of an earlier,
            // longer text remains. The local buffer would be gone when this function returns.
            std::memcpy(g_transfer_text, text, sizeof g_transfer_text);
            RDS_TransferStartText(SCI_ForwardResult20, node, sub, channel, kCommandTransferId, kCommandTransferMode,
                                  g_transfer_text);
            break;
        case kCommandUnit:
            SCI_OnDialUnitRequest(node, sub, text, n);
            break;
        case kCommandDialString:
            // The dial handler the "PERS task" hosts for a dial string: the
            // dial-string data call on the current channel.
            RDS_StartDialCall(channel, text);
            break;
        default:
            break;  // other types mean nothing
    }
}

// The user pointer must be a live Starter, so this may run only before OnResult has freed it. Null
// is accepted and posts nothing.
void RDS_PostDataProgress(void* user, uint32_t progress) {
    const auto* s = static_cast<const Starter*>(user);
    if (s == nullptr) return;
    PostProgress(s->node, s->sub_address, progress, s->transfer, s->kind, s->channel);
}

}  // extern "C"
