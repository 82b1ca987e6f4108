// MPT1327 protocol operations (see the header).
#include "mpt1327/procedures/mpt_protocol_ops.h"

#include <cstring>

#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

constexpr uint8_t kProtocolMpt = 1;
constexpr uint16_t kFormatBit = 0x4000;     // bit 14 of a system identity code
// Bits 3 to 14. Bits 0 to 2 hold the category and are left out, so 0x4008 and 0x400B count as the
// same system when a transaction is under way.
constexpr uint16_t kSystemCompareMask = 0x7FF8;
constexpr uint8_t kFieldKind2 = 2;
constexpr uint8_t kFieldKind1 = 1;
constexpr uint8_t kFieldKindW = 0;

// Request categories a code's bits 0..2 admit, one bit per radio category.
constexpr uint8_t kCategoryMask[8] = {0x00, 0x0F, 0x03, 0x0C, 0x01, 0x02, 0x04, 0x08};

// The level check in progress. The payload is kept until a channel message decides the outcome,
// because the callback to answer sits in it.
struct LevelCheck {
    uint8_t pending;
    MPT_LevelCheckPayload payload;
};

// "MPT task" state.
MPT_SampleRecord g_sample{};
LevelCheck g_level{};
uint8_t g_background_mark = 0;
uint16_t g_sample_code = 0;  // the expected code while hunting
// Kept writable because the time-out is filled in just before each reception check; kind and mode
// stay as set here.
TRK_ErrorCheckParams g_error_check_params = {TRK_ERRCHK_KIND_SAMPLING, TRK_ERRCHK_MODE_SAMPLING, 0};

// ---- posting from the "CP task"

void PostPair(OS_CallFunction* run, const TRK_ChannelPair* pair) {
    // The payload is filled between the allocation and the send. The pair is copied, so the
    // caller's pointer need not outlive the call.
    void* payload = OS_AllocCallMsg(OS_TASK_MPT, run, sizeof *pair);
    std::memcpy(payload, pair, sizeof *pair);
    OS_SendCallMsg(OS_TASK_MPT);
}

// The value travels as raw bytes, so T must be trivially copyable and must be the same type that
// the receiving body reads with PayloadAs.
template <typename T>
void PostCopy(OS_CallFunction* run, const T& value) {
    void* payload = OS_AllocCallMsg(OS_TASK_MPT, run, sizeof value);
    std::memcpy(payload, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_MPT);
}

// Copying out with memcpy avoids any assumption about the alignment of the payload.
template <typename T>
T PayloadAs(const void* payload) {
    T value;
    std::memcpy(&value, payload, sizeof value);
    return value;
}

// ---- the sample ("MPT task")

void RunSample(const void* payload, uint32_t busy_report, uint8_t identity, uint8_t reception) {
    const TRK_ChannelPair pair = PayloadAs<TRK_ChannelPair>(payload);
    // A running sample is reported but does not block the new one: MPT_StartSample overwrites the
    // record, after reporting the replacement under its own code.
    if (g_sample.active != 0) SYSERR_Report(busy_report, SYSERR_HERE(), pair.channel, 0);
    MPT_StartSample(&pair, 1, identity, reception);
}

// Compares wanted with obtained flags, which works because all of them are 0 or 1 and an unwanted
// check stays 0. Wanted 1,1,1 with an accepted identity but no reception result yet gives 1,1,0,
// so the sample goes on; wanted 1,1,0 would be complete at that point.
bool AllChecksAgree(void) {
    return g_sample.levelWanted == g_sample.levelObtained && g_sample.identityWanted == g_sample.identityConfirmed &&
           g_sample.receptionWanted == g_sample.receptionGood;
}

// The level check's callback record {outcome, 0}.
void FinishLevelCheck(uint32_t outcome) {
    // The level is recorded before the receiver is rearmed, so that the recorded value belongs to
    // the channel state just judged.
    TRK_RecordLevelSample(TRK_ReadCurrentLevelLocked(), outcome);
    MPT_RearmReceiver();
    // The callback is taken out and pending cleared before the call, so the check is already over
    // when the callback runs.
    TRK_ChannelCheckCallback* callback = g_level.payload.callback.get();
    g_level.pending = 0;
    if (callback != nullptr) {
        const TRK_ChannelCheckRecord record{outcome, 0};
        callback(&record);
    }
}

// ---- system acceptance

bool FieldListed(uint16_t value, uint8_t kind) { return MPT_IsInList96770(value, kind) != 0; }

}  // namespace

extern "C" {

// ---- the table

const TRK_ProtocolOps MPT_Operations = {
    TRK_ProtocolWord(kProtocolMpt),
    &MPT_OpSampleChannelLevel,
    &MPT_OpSampleChannelSync,
    &MPT_OpSampleChannelSystem,
    &MPT_OpClassifyChannel,
    &MPT_OpChannelHasSlot,
    &MPT_OpResponseTimeMs,
    &MPT_OpCompareChannels,
    &MPT_OpSpare8,
    &MPT_OpOnStopRequested,
    &MPT_OpSuspendBackgroundHunt,
    &MPT_OpAbortRegistration,
    &MPT_OpResumeBackgroundHunt,
    &MPT_OpEnableCcProcedures,
    &MPT_OpDisableCcProcedures,
    &MPT_OpSpare15,
    &MPT_OpProtocolQuery,
    &MPT_OpStartRegistration,
    &MPT_OpSpare18,
    &MPT_OpEnterService,
};

// ---- slots ("CP task")

void MPT_OpSampleChannelLevel(const TRK_ChannelPair* pair) { PostPair(&MPT_RunSampleLevel, pair); }
// Carrier level first, then the identity; the system sample below adds the reception judgement to
// both.
void MPT_OpSampleChannelSync(const TRK_ChannelPair* pair) { PostPair(&MPT_RunSampleSync, pair); }
void MPT_OpSampleChannelSystem(const TRK_ChannelPair* pair) { PostPair(&MPT_RunSampleSystem, pair); }

// Builds the class in stages: an unacceptable code returns with just its class set, a marked entry
// of the list gives the rank, and otherwise the registered areas decide the lesser flag.
TRK_ChannelClass MPT_OpClassifyChannel(uint16_t code) {
    // Reads the "MPT task"'s state (transaction flags, decoded record,
    // registration lists) from the "CP task": the whole classification
    // runs with the scheduler locked.
    const OS_SchedLock lock;
    // Zeroed first, so that each early return leaves rank and lesser at 0 unless they were set on
    // the way.
    TRK_ChannelClass out{};
    if (MPT_IsSystemAcceptable(code) == 0) {
        out.system_class = TRK_CLASS_NOT_ACCEPTABLE;
        return out;
    }
    out.system_class = TRK_CLASS_ACCEPTABLE;
    out.code = code;
    out.acceptable = 1;
    const uint8_t entries = MPT_GetList97027Size();
    for (uint32_t n = 0; n < entries; ++n) {
        const MPT_List97027Entry e = MPT_GetList97027Entry(n);
        // Each entry has its own field length, so the code is cut anew for every comparison.
        if (e.value != MPT_ExtractSystemField(code, e.length)) continue;
        if (e.mark != 0) {
            out.rank = e.mark;
            return out;
        }
        // The first entry that matches decides. Without a mark it gives no rank and later entries
        // are not looked at; the area test below then applies.
        break;
    }
    if (MPT_IsForeignRegionalCode(code) != 0) return out;
    uint16_t fields[3];
    MPT_SplitSystemCode(code, fields);
    // Index 1 is the field cut with address width A, see the order in MPT_SplitSystemCode.
    out.lesser = MPT_IsRegisteredArea(fields[1]) != 0 ? 1 : 0;
    return out;
}

uint32_t MPT_OpChannelHasSlot(uint16_t) { return 1; }

// Kind 0 is a single unit. Kind 1 allows for the first attempt plus the repeats: a repeat count of
// 3 gives 108 * 4 = 432 ms. Other kinds are reported and answer 0.
uint32_t MPT_OpResponseTimeMs(uint32_t kind, uint32_t n) {
    switch (kind) {
        case 0: return MPT_RESPONSE_UNIT_MS;
        case 1: return MPT_RESPONSE_UNIT_MS * (static_cast<uint32_t>(TRK_GetNetRepeatCount(n)) + 1);
        default:
            SYSERR_Report(MPT_ERR_RESPONSE_KIND, SYSERR_CALLER(), kind, n);
            return 0;
    }
}

// Answers 2 for equal values and 0 for different ones; there is no grade in between.
uint32_t MPT_OpCompareChannels(uint32_t a, uint32_t b) { return a == b ? 2 : 0; }

uint32_t MPT_OpSpare8(void) { return 1; }

void MPT_OpOnStopRequested(void) {}

void MPT_OpSuspendBackgroundHunt(void) { OS_PostCall(OS_TASK_MPT, &MPT_RunSuspendBackgroundHunt); }
void MPT_OpAbortRegistration(void) { OS_PostCall(OS_TASK_MPT, &MPT_RunStopRegistration); }
void MPT_OpResumeBackgroundHunt(void) { OS_PostCall(OS_TASK_MPT, &MPT_RunResumeBackgroundHunt); }
void MPT_OpEnableCcProcedures(void) { OS_PostCall(OS_TASK_MPT, &MPT_RunCcProceduresOn); }
void MPT_OpDisableCcProcedures(void) { OS_PostCall(OS_TASK_MPT, &MPT_RunCcProceduresOff); }

void MPT_OpSpare15(TRK_ChannelWord channel, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                   TRK_ChannelCheckCallback* callback) {
    // A missing callback is reported but the check still runs: its level sample is recorded, and
    // FinishLevelCheck skips the call when the callback is null.
    if (callback == nullptr) SYSERR_Report(MPT_ERR_LEVEL_CHECK_NO_CALLBACK, SYSERR_CALLER(), channel, 0);
    MPT_LevelCheckPayload p{};
    p.channel = channel;
    p.callback = callback;
    PostCopy(&MPT_RunLevelCheck, p);
}

uint32_t MPT_OpProtocolQuery(void) { return 0; }

void MPT_OpStartRegistration(uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done) {
    const uint32_t caller = SYSERR_CALLER();
    if (kind == 3) {
        // Deregistration is not an MPT1327 procedure: the callback is never
        // called.
        if (done == nullptr) SYSERR_Report(MPT_ERR_DEREGISTRATION_NO_CALLBACK, caller, kind, value);
        return;
    }
    // Both reports leave the request alive: it is still posted with the kind and callback as
    // given.
    if (kind != 1 && kind != 2) SYSERR_Report(MPT_ERR_REGISTRATION_KIND, caller, kind, value);
    if (done == nullptr) SYSERR_Report(MPT_ERR_REGISTRATION_NO_CALLBACK, caller, kind, value);
    MPT_RegistrationRequestPayload p{};
    p.kind = kind;
    // Just the low 16 bits travel: 0x12345 would arrive as 0x2345.
    p.value = static_cast<uint16_t>(value);
    p.done = done;
    PostCopy(&MPT_RunRegistrationRequest, p);
}

uint32_t MPT_OpSpare18(uint32_t flag) {
    if (flag != 0) SYSERR_Report(MPT_ERR_SPARE18_FLAG, SYSERR_CALLER(), flag, 0);
    return 0;
}

void MPT_OpEnterService(void) { OS_PostCall(OS_TASK_MPT, &MPT_RunNothing); }

// ---- call-message bodies ("MPT task")

void MPT_RunSampleLevel(void* payload) { RunSample(payload, MPT_ERR_SAMPLE_LEVEL_BUSY, 0, 0); }
void MPT_RunSampleSync(void* payload) { RunSample(payload, MPT_ERR_SAMPLE_SYNC_BUSY, 1, 0); }
void MPT_RunSampleSystem(void* payload) { RunSample(payload, MPT_ERR_SAMPLE_SYSTEM_BUSY, 1, 1); }

void MPT_RunSuspendBackgroundHunt(void*) {
    // The mark is cleared whether or not background hunting is enabled, unlike the resume below,
    // which leaves the mark alone when hunting is disabled.
    g_background_mark = 0;
    TRK_PostSuspendBackgroundHunt();
}

void MPT_RunResumeBackgroundHunt(void*) {
    if (TRK_IsBackgroundHuntEnabled() == 0) return;
    g_background_mark = 1;
    TRK_PostResumeBackgroundHunt();
}

void MPT_RunRegistrationRequest(void* payload) {
    const auto p = PayloadAs<MPT_RegistrationRequestPayload>(payload);
    MPT_StartRegistration(p.kind, p.value, p.done.get());
}

void MPT_RunStopRegistration(void*) { MPT_StopRegistration(); }
void MPT_RunCcProceduresOn(void*) { MPT_SetCcProceduresOn(); }
void MPT_RunCcProceduresOff(void*) { MPT_SetCcProceduresOff(); }

void MPT_RunLevelCheck(void* payload) {
    const auto p = PayloadAs<MPT_LevelCheckPayload>(payload);
    MPT_StartLevelCheck(&p);
}

void MPT_RunNothing(void*) {}

void MPT_RunSampleIdentityResult(void* payload) {
    // A result can arrive after the sample has ended, since it is posted from another task; it is
    // then dropped.
    if (g_sample.active == 0) return;
    const auto result = PayloadAs<TRK_ChannelClass>(payload);
    // Rank and code are stored for a refused identity too, so the final report carries them either
    // way.
    g_sample.rank = result.rank;
    g_sample.code = result.code;
    // This copy outlives the sample: starting a new sample leaves it standing, and the module
    // reset clears it.
    g_sample_code = result.code;
    g_sample.identityConfirmed = result.system_class == TRK_SYSCHK_ACCEPTED ? 1 : 0;
    // An accepted identity waits for the reception judgement when one was
    // wanted; anything else ends the sample.
    if (AllChecksAgree() || result.system_class != TRK_SYSCHK_ACCEPTED) MPT_FinishSample();
}

void MPT_RunSampleReceptionResult(void* payload) {
    if (g_sample.active == 0) return;
    const auto result = PayloadAs<uint32_t>(payload);
    // Any result other than good, a time-out included, counts as 0 here.
    g_sample.receptionGood = result == TRK_ERRCHK_GOOD ? 1 : 0;
    // Good reception waits for the identity; bad reception or a time-out
    // ends the sample.
    if (AllChecksAgree() || result != TRK_ERRCHK_GOOD) MPT_FinishSample();
}

// ---- the channel sample ("MPT task")

void MPT_StartSample(const TRK_ChannelPair* pair, uint8_t level, uint8_t identity, uint8_t reception) {
    if (g_sample.active != 0) SYSERR_Report(MPT_ERR_SAMPLE_REPLACED, SYSERR_CALLER(), pair->channel, 0);
    g_sample.pair = *pair;
    g_sample.levelWanted = level;
    g_sample.identityWanted = identity;
    g_sample.receptionWanted = reception;
    // The obtained flags must start at 0, as AllChecksAgree compares them with the wanted ones and
    // MPT_FilterSampleMessage ignores messages once the level is obtained.
    g_sample.levelObtained = 0;
    g_sample.identityConfirmed = 0;
    g_sample.receptionGood = 0;
    g_sample.spare = 0;
    // No identity is known for this channel yet: the report of a sample
    // that ends before its identity check must not carry the previous
    // channel's code and rank (hunting ranks the channel by them).
    g_sample.rank = 0;
    g_sample.code = 0;
    // Set before tuning, because MPT_FilterSampleMessage drops channel messages while no sample is
    // active.
    g_sample.active = 1;
    MPT_TuneChannel(pair->channel, 0);
    TRK_SetMptHuntWord(pair->channel);
}

// Shared by the sample and the level check. Messages that say nothing about the channel give
// MPT_OUTCOME_NONE, on which both callers return without changing anything.
uint32_t MPT_ClassifyChannelState(const OS_Message* msg) {
    switch (msg->number) {
        case MPT_MSG_CHANNEL_STATE: {
            // The body needs 6 bytes, a 32-bit carrier word and a 16-bit level; a shorter message
            // counts as no carrier rather than being read past its end.
            if (msg->length < sizeof(OS_Message) + 6) return MPT_OUTCOME_NO_CARRIER;
            const auto* body = reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message);
            const uint32_t carrier = be::Get32(body);
            // The level is signed: the bytes FF 9C give -100.
            const auto level = static_cast<int16_t>(be::Get16(body + 4));
            if (carrier == 1 && TRK_IsLevelAboveThreshold(level, TRK_THRESHOLD_CONTROL) != 0) {
                return MPT_OUTCOME_CARRIER;
            }
            return MPT_OUTCOME_NO_CARRIER;
        }
        case MPT_MSG_TUNE_FAILED: return MPT_OUTCOME_TUNE_FAILED;
        default: return MPT_OUTCOME_NONE;
    }
}

void MPT_FilterSampleMessage(OS_Message* msg) {
    // Once the level is obtained, later channel messages are ignored here, and the sample ends
    // through the identity or reception result.
    if (g_sample.active == 0 || g_sample.levelObtained != 0) return;
    const uint32_t outcome = MPT_ClassifyChannelState(msg);
    if (outcome == MPT_OUTCOME_NONE) return;
    if (g_sample.levelWanted == 0) {
        SYSERR_Report(MPT_ERR_SAMPLE_NO_LEVEL, SYSERR_CALLER(), outcome, 0);
    } else if (outcome == MPT_OUTCOME_CARRIER) {
        g_sample.outcome = outcome;
        g_sample.levelObtained = 1;
        // With reception wanted, identity and error check run side by side and their results may
        // arrive in either order; AllChecksAgree lets the second good one finish the sample.
        if (g_sample.receptionWanted != 0) {
            MPT_StartSampleIdentityCheck();
            // Configured in seconds but needed in milliseconds: 5 becomes 5000.
            g_error_check_params.timeout_ms = static_cast<uint32_t>(TRK_GetSystemCheckTimeoutSecs()) * 1000u;
            TRK_PostErrorCheck(&g_error_check_params, g_sample.pair.flag, &MPT_OnSampleReceptionResult);
            TRK_PostErrorCheckStart();
        } else if (g_sample.identityWanted != 0) {
            MPT_StartSampleIdentityCheck();
        } else {
            // Only the level was wanted, so the sample is complete at once.
            MPT_FinishSample();
        }
    } else {
        // No carrier or a failed tune ends the sample before any check starts; the report then
        // carries code 0, rank 0 and this outcome.
        g_sample.outcome = outcome;
        MPT_FinishSample();
    }
    // Reached for every message that gave an outcome, whether the sample ended or goes on.
    MPT_RearmReceiver();
}

void MPT_StartSampleIdentityCheck(void) {
    TRK_SystemCheckRequest r{};
    // Asks for the identity found on the channel, with no particular code expected. The answer
    // comes back through the callback in the "CP task" and is then posted to
    // MPT_RunSampleIdentityResult.
    r.mode = TRK_SYSCHK_MODE_CONFIRM;
    r.expected_code = 0;
    r.control_channel = g_sample.pair.channel;
    r.repeat_flag = 0;
    r.protocol = kProtocolMpt;
    r.callback = OS_FnToU32(&MPT_OnSampleIdentityResult);
    TRK_PostSystemCheck(&r);
}

void MPT_OnSampleIdentityResult(const TRK_ChannelClass* result) {
    PostCopy(&MPT_RunSampleIdentityResult, *result);
}

void MPT_OnSampleReceptionResult(uint32_t result) { PostCopy(&MPT_RunSampleReceptionResult, result); }

void MPT_FinishSample(void) {
    // Makes a second call harmless, so one sample gives at most one report.
    if (g_sample.active == 0) return;
    // Both checks are cleared even if one is still running, as happens when a refused identity
    // ends the sample before the reception result.
    TRK_PostErrorCheckReset();
    TRK_PostClearSystemCheck();
    g_sample.spare = 0;
    g_sample.active = 0;
    TRK_ChannelReport report{};
    report.reported = g_sample.code;
    report.signal = g_sample.identityConfirmed;
    report.cls = g_sample.rank;
    // 0 when reception was not wanted, 1 when good, 2 otherwise. The 2 also covers a sample that
    // ended before any judgement, for example for lack of carrier.
    report.verdict = g_sample.receptionWanted == 0 ? 0u : (g_sample.receptionGood != 0 ? 1u : 2u);
    report.detail = g_sample.outcome;
    report.level = TRK_RefreshChannelLevel();
    TRK_PostChannelReport(&report);
}

const MPT_SampleRecord* MPT_GetSampleRecord(void) { return &g_sample; }

uint16_t MPT_GetSampleSystemCode(void) { return g_sample_code; }

// ---- the level check of slot 15 ("MPT task")

void MPT_StartLevelCheck(const MPT_LevelCheckPayload* payload) {
    // Pending is set before tuning, since MPT_OnLevelCheckMessage ignores messages without it.
    g_level.pending = 1;
    g_level.payload = *payload;
    MPT_TuneChannel(payload->channel, 0);
}

void MPT_OnLevelCheckMessage(OS_Message* msg) {
    if (g_level.pending == 0) return;
    const uint32_t outcome = MPT_ClassifyChannelState(msg);
    // Any real outcome ends the check, no carrier and a failed tune included; the callback
    // receives it as its result.
    if (outcome == MPT_OUTCOME_NONE) return;
    FinishLevelCheck(outcome);
}

// ---- background-hunt mark and control-channel procedures switch

uint8_t MPT_GetBackgroundHuntMark(void) { return g_background_mark; }

void MPT_SetCcProceduresOn(void) { MPT_CommonState.ccProceduresEnabled = 1; }
void MPT_SetCcProceduresOff(void) { MPT_CommonState.ccProceduresEnabled = 0; }

// ---- system acceptance

uint16_t MPT_ExtractSystemField(uint16_t code, uint8_t length) {
    // A width of 0 means the field is not in use; it reads as 0.
    if (length == 0) return 0;
    const bool national = (code & kFormatBit) == 0;
    // Here national means that bit 14 is clear. The field area is then bits 3 to 6, otherwise bits
    // 3 to 11.
    const uint8_t longest = national ? 4 : 9;
    // A longer field would reach down into the category bits 0 to 2, so this stops with a fatal
    // error instead of a report.
    if (length > longest) SYSERR_Fatal(length, code, SYSERR_CALLER());
    const uint32_t top = national ? 7u : 12u;
    // Fields are cut from the top of the area. For 0x0058 the area holds 1011: length 2 shifts by
    // 5 and gives 2 (binary 10), length 4 shifts by 3 and gives 11.
    return static_cast<uint16_t>((code >> (top - length)) & ((1u << length) - 1u));
}

void MPT_SplitSystemCode(uint16_t code, uint16_t fields[3]) {
    // The order is width B, width A, width C; callers rely on these positions.
    fields[0] = MPT_ExtractSystemField(code, MPT_GetAddressWidthB());
    fields[1] = MPT_ExtractSystemField(code, MPT_GetAddressWidthA());
    fields[2] = MPT_ExtractSystemField(code, MPT_GetAddressWidthC());
}

uint32_t MPT_IsForeignRegionalCode(uint16_t code) {
    // Codes with bit 14 set are not compared and count as not foreign. For the others bits 7 to 13
    // are compared, so 0x0280 yields 5.
    if ((code & kFormatBit) != 0) return 0;
    return ((code >> 7) & 0x7Fu) != TRK_GetCurrentSystemHalf() ? 1 : 0;
}

uint32_t MPT_IsCategoryAllowed(uint16_t code) {
    uint32_t category = MPT_GetParameter96263();
    if (category > 3) {
        SYSERR_Report(MPT_ERR_RADIO_CATEGORY, SYSERR_CALLER(), category, code);
        // Falls back to category 0, which also keeps the shift below within the four category
        // bits.
        category = 0;
    }
    // Low bits 2 select mask 0x03, which admits categories 0 and 1; low bits 0 select an empty
    // mask and refuse every category.
    return (kCategoryMask[code & 0x7u] & (1u << category)) != 0 ? 1 : 0;
}

uint32_t MPT_IsSystemAcceptable(uint16_t code) {
    // A call or registration transaction stays with the system it began on.
    if (MPT_GetTransactionFlags() != 0 &&
        ((MPT_DecodedU16(MPT_D_SYSTEM_CODE) ^ TRK_GetSystemCode()) & kSystemCompareMask) != 0) {
        return 0;
    }
    const bool national = (code & kFormatBit) == 0;
    uint8_t key = 0;
    // The parameter picks the one code format that is accepted: 0 takes codes with bit 14 set and
    // a 2-bit key, 1 takes codes with it clear and a 7-bit key. For example, 0x5000 gives key 1 in
    // the first case.
    switch (MPT_GetParameter91904()) {
        case 0:
            if (national) return 0;
            key = static_cast<uint8_t>((code >> 12) & 0x3u);
            break;
        case 1:
            if (!national) return 0;
            key = static_cast<uint8_t>((code >> 7) & 0x7Fu);
            break;
        default: return 0;
    }
    if (MPT_IsInList92161(key) == 0) return 0;

    const uint8_t l1 = MPT_GetAddressWidthA();
    const uint8_t l2 = MPT_GetAddressWidthB();
    const uint8_t l3 = MPT_GetAddressWidthC();
    const uint16_t field1 = MPT_ExtractSystemField(code, l1);
    const uint16_t field2 = MPT_ExtractSystemField(code, l2);
    (void)MPT_ExtractSystemField(code, l3);  // its length is checked like the others
    // The whole field area, independent of the configured widths.
    const uint16_t w = national ? static_cast<uint16_t>((code >> 3) & 0xFu) : static_cast<uint16_t>((code >> 3) & 0x1FFu);

    if (MPT_HasList96770() != 0) {
        // One match is enough. A field of width 0 is skipped, because its extracted value 0 could
        // otherwise match a listed 0. Without a list this test does not apply.
        const bool listed = (l2 != 0 && FieldListed(field2, kFieldKind2)) ||
                            (l1 != 0 && FieldListed(field1, kFieldKind1)) || FieldListed(w, kFieldKindW);
        if (!listed) return 0;
    }
    if (MPT_IsCategoryAllowed(code) == 0) return 0;
    // With width A at 0 there is no field to look up among the refused systems, so the code is
    // accepted.
    if (l1 == 0) return 1;
    return MPT_IsRefusedSystem(field1) == 0 ? 1 : 0;
}

// ---- start and reset

void MPT_StartProtocolOps(void) {
    // A sample or level check the core asked for belongs to the core's hunt
    // and carries on across a start of the procedures; the records are
    // cleared by the module reset.
}

void MPT_ResetProtocolOps(void) {
    // Clearing the records drops a pending level-check callback without calling it, and check
    // results that arrive later find no active sample and are ignored.
    g_sample = MPT_SampleRecord{};
    g_level = LevelCheck{};
    g_background_mark = 0;
    g_sample_code = 0;
}

}  // extern "C"
