// Data step requests and stun commands (see the header).
#include "data_services/rds_stun.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_requests.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_sequencer.h"
#include "pers/pers_requests.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

constexpr uint32_t kParamType0 = 0x011524;
constexpr uint32_t kParamType1 = 0x01151B;
constexpr uint32_t kParamHoldSeconds = 0x01152A;
constexpr uint32_t kParamSlotEnable = 0x01151A;
constexpr uint32_t kParamValue = 0x01051E;
constexpr uint32_t kParamTextSubKind = 0x01153A;
constexpr uint32_t kParamProfile = 0x011522;
constexpr uint32_t kParamStunAddress = 0x019203;
constexpr uint32_t kParamStunEnable = 0x019204;
constexpr uint32_t kParamReviveEnable = 0x019205;
constexpr uint32_t kRequestValue = 7;
constexpr uint8_t kKind6 = 6;
constexpr uint32_t kSlotPayloadKind = 10;
constexpr uint8_t kStunMsgMarker = 11;

// Shared by both parts of the code: the data steps read the enables, the hold and post_back before
// they post a request, and the stun commands keep the matched address and the progress of the
// revive timer here.
struct State {
    uint8_t type0_enable;
    uint8_t type1_enable;
    uint32_t hold_ms;
    uint8_t hold;
    OS_Timer* hold_timer;
    uint8_t slot_enable;
    uint8_t post_back;
    uint16_t stun_address;
    uint8_t revive_pending;
    OS_Timer* revive_timer;
    uint32_t value_182e;
    uint32_t value_182f;
};
State g{};

// A parameter that does not exist reads as 0, so callers treat a missing enable as off and a
// missing sub-kind as unsupported.
uint32_t Param(uint32_t id, uint32_t record) {
    return DB_ParamExists(nullptr, id, record) ? DB_ReadParam(nullptr, id, record, 0, 0, 0, 0) : 0;
}

// True only if the lookup succeeds and the index it wrote is not 0xFFFF, the value that means no
// linked record.
bool LinkedOf(uint16_t channel, uint16_t* record) {
    *record = 0xFFFF;
    return DB_LookupEntry0105(channel, record) && *record != 0xFFFF;
}

void HoldExpired() { g.hold = 0; }

// The channel's request-type flags of types 0..2.
uint8_t TypeFlag(uint8_t type) {
    switch (type) {
        case 0: return RDS_ChannelFlag1151C();
        case 1: return RDS_ChannelFlag1151D();
        case 2: return RDS_ChannelFlag1151E();
        default: return 0;
    }
}

// The data step's end: the preparation sequencer's, else the emergency
// voice stage's when the id is its data step.
void Done(uint8_t slot) {
    // The sequencer is asked first; the emergency voice stage goes on only when the sequencer does
    // not claim the slot and the id is that stage's own.
    if (!RDS_SeqStepDone(slot) && slot == RDS_VoiceDataStepId()) RDS_VoiceAfterDataStep();
}

void DsAccepted(uint8_t, uint32_t) {}
void DsFailed(uint8_t slot, uint32_t, uint32_t) { Done(slot); }
// The hold starts only after a successful send and is set before Done, so a step that Done goes on
// to start already finds RDS_IsDataAnswerBlocked returning 1. With hold_ms 0 there is no hold at
// all.
void DsSent(uint8_t slot, uint32_t) {
    if (g.hold_ms != 0) {
        if (!OS_TimerIsValid(g.hold_timer)) g.hold_timer = OS_TimerCreate(HoldExpired);
        OS_TimerStart(g.hold_timer, g.hold_ms);
        g.hold = 1;
    }
    Done(slot);
}
void DsReleased(uint8_t, uint32_t) {}
// Both failure entries end the step just as a send does, but without arming the hold, so a failed
// request does not delay the next one.
constexpr RDS_SlotReplies kDataServiceReplies{DsAccepted, DsFailed, DsSent, DsFailed, DsReleased};

void SlotDone(uint8_t slot, uint32_t) { RDS_SeqStepDone(slot); }
void SlotDoneFlags(uint8_t slot, uint32_t, uint32_t) { RDS_SeqStepDone(slot); }
// Slot requests report only to the sequencer: they never arm the hold and never reach the
// emergency voice stage.
constexpr RDS_SlotReplies kSlotReplies{DsAccepted, SlotDoneFlags, SlotDone, SlotDoneFlags, DsReleased};

// Word 1 sets post_back before the retry call; any other word clears it. RDS_IsDataAnswerBlocked
// uses the flag for flag 0.
void FreeNoticeCall(void* payload) {
    uint32_t word = 0;
    std::memcpy(&word, payload, sizeof word);
    if (word == 1) {
        g.post_back = 1;
        SDM_RetryAfterChannelFree(1);
    } else {
        g.post_back = 0;
    }
}

// A message of the stun command to the "CP task": {u16 16, u16 number,
// 7 bytes 0, u8 11, u32 value}.
void PostStunMessage(uint16_t number, uint32_t value) {
    uint8_t m[RDS_STUN_MSG_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{static_cast<uint16_t>(RDS_STUN_MSG_BYTES), number, 0};
    m[11] = kStunMsgMarker;
    be::Put32(m + 12, value);
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<const OS_Message*>(m));
}

// Runs twice per revive. The first expiry sends the answer and starts the timer again; the second
// finds revive_pending clear and requests the restart, two RDS_REVIVE_ANSWER_MS periods after the
// command.
void ReviveExpired() {
    if (g.revive_pending != 0) {
        g.revive_pending = 0;
        const SIG_DataPacketAnswer a{1, g.stun_address};
        SIG_PostDataPacketAnswer(&a);
        OS_TimerStart(g.revive_timer, RDS_REVIVE_ANSWER_MS);
    } else {
        SIG_PostRestartRequest();
    }
}
void ReviveExpiredCall(void*) { ReviveExpired(); }
// The timer callback only posts a call to the PERS task, so the answer and the restart request are
// made there.
void ReviveTimer() { OS_PostCall(OS_TASK_PERS, ReviveExpiredCall); }

}  // namespace

extern "C" {

// With both enables at 0, flags 0 and 1 stay blocked until RDS_LoadDataAnswerConfig runs.
void RDS_InitDataAnswer(void) {
    if (!OS_TimerIsValid(g.hold_timer)) g.hold_timer = OS_TimerCreate(HoldExpired);
    g.type0_enable = g.type1_enable = 0;
    g.hold = 0;
}

void RDS_StopDataAnswerHold(void) {
    if (OS_TimerIsValid(g.hold_timer)) OS_TimerStop(g.hold_timer);
    g.hold = 0;
}

// The entry is the channel's record (its personality entry).
void RDS_LoadDataAnswerConfig(uint16_t entry) {
    // An entry of kind 6 keeps both enables off whatever its parameters say; the hold time is
    // still loaded.
    const bool kind6 = DB_GetEntryKind(entry) == kKind6;
    g.type0_enable = !kind6 && Param(kParamType0, entry) != 0 ? 1 : 0;
    g.type1_enable = !kind6 && Param(kParamType1, entry) != 0 ? 1 : 0;
    // Seconds to milliseconds. The 16-bit mask keeps the product within 32 bits: 5 gives 5000, and
    // the largest value, 65535, gives 65535000.
    g.hold_ms = (Param(kParamHoldSeconds, entry) & 0xFFFF) * 1000u;
}

void RDS_LoadSlotRequestConfig(uint16_t entry) { g.slot_enable = Param(kParamSlotEnable, entry) != 0 ? 1 : 0; }

// A running hold blocks every flag, and flags other than 0 and 1 are always blocked. Flag 0 needs
// its enable and is also blocked while channel flag 1151F, RF activity and post_back are all set.
uint8_t RDS_IsDataAnswerBlocked(uint8_t flag) {
    if (g.hold != 0) return 1;
    switch (flag) {
        case 0: return g.type0_enable == 0 || (RDS_ChannelFlag1151F() != 0 && RDS_IsRfActive() != 0 && g.post_back != 0) ? 1 : 0;
        case 1: return g.type1_enable == 0 ? 1 : 0;
        default: return 1;
    }
}

// Returns 0 with *slot_id at 255 when refused. Types 0 to 2 need their channel flag and an
// unblocked answer; type 3 skips both checks but still needs a free call request and a linked
// record.
uint8_t RDS_StartDataServiceRequest(uint8_t type, uint8_t flag, uint8_t* slot_id, uint16_t channel) {
    *slot_id = 255;
    if (type < 3) {
        if (TypeFlag(type) == 0 || RDS_IsDataAnswerBlocked(flag) != 0) return 0;
    } else if (type != 3) {
        return 0;
    }
    if (RDS_IsCallRequestBusy()) return 0;
    uint16_t record = 0xFFFF;
    if (!LinkedOf(channel, &record)) return 0;
    uint16_t value = 0;
    // A linked record of kind 4 may go out with value 0; for other kinds a zero or missing value
    // refuses the request.
    if (DB_GetEntryKind(record) != 4) {
        value = static_cast<uint16_t>(Param(kParamValue, channel));
        if (value == 0) return 0;
    }
    uint8_t p[24] = {};
    be::Put16(p + 4, value);
    CP_LookupChannelData(channel, p + 16, p + 17, value, 100, 0);
    // Flag 1 on the active network gives 0x60, flag 0 on another network gives 0.
    p[18] = static_cast<uint8_t>((flag == 1 ? 0x40 : 0) | (CP_IsActiveNetworkId(channel) ? 0x20 : 0));
    *slot_id = RDS_PostCpRequest1809(0, &kDataServiceReplies, 0, p, kRequestValue, type == 3 ? 1 : 0);
    return 1;
}

// slot_enable gates every type here, including type 3, and the hold is not consulted. The last
// request argument follows the emergency state, not the type.
uint8_t RDS_StartSlotDataRequest(uint8_t type, uint8_t* slot_id) {
    *slot_id = 0;
    if (g.slot_enable == 0) return 0;
    if (type < 3) {
        if (TypeFlag(type) == 0) return 0;
    } else if (type != 3) {
        return 0;
    }
    if (RDS_IsCallRequestBusy()) return 0;
    uint8_t p[24] = {};
    be::Put32(p + 0, kSlotPayloadKind);
    p[18] = static_cast<uint8_t>(0x44 | (CP_IsActiveNetworkId(CP_GetContextChannel()) ? 0x20 : 0));
    *slot_id = RDS_PostCpRequest1809(0, &kSlotReplies, 0, p, kRequestValue, RDS_IsEmergencyActive() ? 1 : 0);
    return 1;
}

void RDS_OnChannelFreeNotice(uint32_t word) {
    // The word is copied into the call message before it is sent, so FreeNoticeCall does not
    // depend on this stack frame.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, FreeNoticeCall, sizeof word);
    std::memcpy(p, &word, sizeof word);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Maps the record to a 40-byte big-endian payload and returns false for combinations it does not
// support, so the caller posts nothing. The output is zeroed first, which leaves unused bytes at
// 0.
bool RDS_BuildReceivedTextPayload(const uint8_t* record84, uint8_t* p) {
    RDS_IncomingRecord r;
    std::memcpy(&r, record84, sizeof r);
    std::memset(p, 0, 40);
    const uint32_t type = r.system_kind;
    uint32_t sub_kind = 0;
    uint32_t kind = 0;
    switch (type) {
        case 3:
            kind = 4;
            if (r.service_type == 4 || r.service_type == 5) sub_kind = 1;
            else if (r.service_type == 2) sub_kind = 0;
            else return false;
            break;
        case 4:
            kind = 6;
            sub_kind = r.service_type == 4 || r.service_type == 5 ? 4 : 3;
            break;
        case 0: {
            kind = 1;
            uint16_t record = 0xFFFF;
            // Without a linked record the value is 0, which matches neither accepted case, so the
            // text is dropped.
            const uint32_t v = LinkedOf(r.channel, &record) ? Param(kParamTextSubKind, record) & 0xFFFF : 0;
            if (v == 1) sub_kind = 3;
            else if (v == 2) sub_kind = 0;
            else return false;
            break;
        }
        default: return false;
    }
    uint32_t word4 = 0;
    std::memcpy(&word4, record84 + 4, sizeof word4);
    be::Put32(p + 0, r.channel);
    be::Put32(p + 4, kind);
    be::Put32(p + 8, type == 0 ? 0 : r.word56);
    p[12] = r.kind;
    // The text length: byte 39 for statuses and group texts (where the
    // router and the status offer put it), byte 62 for individual texts.
    const uint8_t n = type == 0 ? r.digit_count : r.bytes36[3];
    // At most 13 characters fit, in bytes 14 to 26, just before the bytes written at 27. A length
    // of 20 is cut to 13.
    p[13] = n < 13 ? n : 13;
    std::memcpy(p + 14, type == 0 ? r.digits : r.block, p[13]);
    p[27] = r.bytes36[0];
    p[28] = r.bytes36[1];
    p[29] = r.bytes36[2];
    be::Put32(p + 32, sub_kind);
    be::Put32(p + 36, r.channel2);
    (void)word4;
    return true;
}

void RDS_OnReceivedText(const uint8_t* record84) {
    uint8_t p[40];
    if (RDS_BuildReceivedTextPayload(record84, p)) RDS_PostReceivedIndication(p);
}

// Commands are dropped without an answer unless the word, the linked record, the profile's enable,
// the current stun state and the address all fit. A stun is ignored while already stunned, a
// revive while not stunned.
void RDS_OnReceivedStatusCommand(const uint8_t* record84) {
    RDS_IncomingRecord r;
    std::memcpy(&r, record84, sizeof r);
    const uint32_t word = r.service_type;
    if (word != RDS_STUN_WORD && word != RDS_REVIVE_WORD) return;
    uint16_t record = 0xFFFF;
    if (!LinkedOf(r.channel, &record)) return;
    const uint32_t profile = Param(kParamProfile, record);
    if (word == RDS_STUN_WORD) {
        if (Param(kParamStunEnable, profile) == 0 || SIG_IsStunned()) return;
        g.stun_address = static_cast<uint16_t>(Param(kParamStunAddress, profile));
        // Only the low 16 bits of the received word count: 0x00011234 matches the address 0x1234.
        if (g.stun_address != (r.word56 & 0xFFFF)) return;
        SIG_SetStunState(2, 1);
        // A stun is answered at once, whereas a revive leaves its answer to the timer.
        const SIG_DataPacketAnswer a{0, g.stun_address};
        SIG_PostDataPacketAnswer(&a);
        PERS_SendMsg1C0B(4, 2, 2, 1, 1);
        g.value_182f = 0;
        g.value_182e = 1;
        PostStunMessage(RDS_MSG_STUN_182F, 0);
        PostStunMessage(RDS_MSG_STUN_182E, 1);
    } else {
        if (Param(kParamReviveEnable, profile) == 0 || !SIG_IsStunned()) return;
        g.stun_address = static_cast<uint16_t>(Param(kParamStunAddress, profile));
        if (g.stun_address != (r.word56 & 0xFFFF)) return;
        SIG_SetStunState(0, 1);
        PERS_SendMsg1C0B(4, 2, 2, 2, 2);
        g.value_182e = g.value_182f = 0;
        if (!OS_TimerIsValid(g.revive_timer)) g.revive_timer = OS_TimerCreate(ReviveTimer);
        // Set before the timer starts, so the first expiry takes the answer branch and not the
        // restart branch.
        g.revive_pending = 1;
        OS_TimerStart(g.revive_timer, RDS_REVIVE_ANSWER_MS);
    }
}

void RDS_GetDataStepView(RDS_DataStepView* out) {
    *out = RDS_DataStepView{g.type0_enable, g.type1_enable, g.hold_ms, g.hold, g.slot_enable, g.post_back,
                            g.stun_address, g.revive_pending, g.value_182e, g.value_182f};
}

void RDS_ResetDataSteps(void) {
    // The timers are deleted before the state is overwritten, since clearing it first would lose
    // their handles.
    if (OS_TimerIsValid(g.hold_timer)) OS_TimerDelete(&g.hold_timer);
    if (OS_TimerIsValid(g.revive_timer)) OS_TimerDelete(&g.revive_timer);
    g = State{};
}

}  // extern "C"
