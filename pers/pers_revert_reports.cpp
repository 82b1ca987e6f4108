// Revert-channel position reports and the link's report settings.
#include "pers/pers_revert_reports.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_context.h"
#include "callproc/core/cp_services.h"
#include "data_services/standin_rds_datachannel.h"
#include "location/gps/gps_driver.h"
#include "location/loc_report.h"
#include "pers/pers_location_query.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kProgressLength = 16;
constexpr uint32_t kRefusedLength = 12;
constexpr uint32_t kQueryTextLength = 24;
constexpr uint32_t kForSlotLength = 16;
constexpr uint32_t kTypeQueryText = 2;
constexpr uint32_t kSubtypeQueryText = 6;
constexpr uint8_t kBitFlagA = 0x80;
constexpr uint8_t kBitWithHeader = 0x08;
constexpr uint8_t kBitLongForm = 0x01;
constexpr uint32_t kAnswerKind = 2;
constexpr uint32_t kFirstSelectedKind = 3;  // kinds 3..5 report on the data channel
constexpr uint32_t kLastSelectedKind = 5;

struct Settings {
    uint16_t revert_mode;
    uint16_t revert_channel;
    uint16_t timing;  // the 0x14509 value x 5
    uint32_t answer_delay_ms;
    char default_header[PERS_REPORT_HEADER_BYTES + 1];
};

struct Received {
    uint8_t flag_a;
    uint8_t flag_b;
    uint8_t long_form;    // the request's bit 0
    uint8_t has_header;
    uint8_t header[PERS_REPORT_HEADER_BYTES];
    OS_Timer* timer;      // posts 0x1422
};

constexpr Settings kDefaultSettings{0, PERS_REVERT_NONE, PERS_REPORT_TIMING_DEFAULT, 0, "00000000"};

PERS_ReportSlot g_slots[PERS_REPORT_SLOTS]{};
Settings g_set = kDefaultSettings;
Received g_rx{};
uint32_t g_last_kind = 0xFFFFFFFF;
bool (*g_end)(uint32_t) = nullptr;

void EndContext(uint32_t reason) {
    if (g_end != nullptr) {
        g_end(reason);
    } else {
        CP_EndContext(reason);
    }
}

// ---- progress operations: 0x1420 {u16 slot at 8, u32 code at 12}

void PostProgress(uint16_t slot, uint32_t code) {
    uint8_t m[kProgressLength] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{kProgressLength, PERS_MSG_REPORT_PROGRESS, OS_MSG_KIND_QUEUED};
    be::Put16(m + 8, slot);
    be::Put32(m + 12, code);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

template <uint16_t S, uint32_t C>
void Progress() {
    PostProgress(S, C);
}

template <uint16_t S>
constexpr CP_ProgressOp* kSlotOps[CP_PROGRESS_OPS] = {Progress<S, 0>, Progress<S, 1>, Progress<S, 2>,
                                                      Progress<S, 3>};

CP_ProgressOp* const* OpsOf(uint32_t slot) {
    switch (slot) {
        case 0: return kSlotOps<0>;
        case 1: return kSlotOps<1>;
        default: return kSlotOps<2>;
    }
}

void Complete(PERS_ReportSlot& s, uint8_t flag) {
    if (PERS_RequestCompletion* fn = s.completion.get()) fn(flag);
}

void Release(uint32_t slot) {
    PERS_ReportSlot& s = g_slots[slot];
    if (slot != PERS_REPORT_REFUSAL_SLOT && (s.state == PERS_SLOT_FAILED || s.state == PERS_SLOT_DONE)) {
        s = PERS_ReportSlot{};
    }
}

void Fail(uint32_t slot) {
    PERS_ReportSlot& s = g_slots[slot];
    s.state = PERS_SLOT_FAILED;
    Complete(s, 0);
    // A refusal never started a channel operation: ending call processing's
    // context there would end the report another slot has running.
    if (slot != PERS_REPORT_REFUSAL_SLOT) EndContext(PERS_END_REPORT_FAILED);
    Release(slot);
}

void NoCompletion(uint8_t) {}

void StartSlotCall(void* payload) {
    LOC_PositionRecord r;
    std::memcpy(&r, payload, sizeof r);
    PERS_StartSlot(&r);
}

uint32_t ReadIfPresent(uint32_t id, uint32_t fallback) {
    if (!DB_ParamExists(nullptr, id, 0)) return fallback;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0);
}

void AnswerNow() { OS_PostEvent(OS_TASK_PERS, PERS_MSG_ANSWER_DUE, 0); }

constexpr FMSG_LinkService kLinkService{PERS_LinkServiceTake, PERS_LinkServiceLoadConfig};

}  // namespace

extern "C" {

// ---- requests

void PERS_StartRequest(PERS_RequestCompletion* completion, uint32_t kind, uint32_t long_form, uint32_t has_header,
                       const uint8_t* header) {
    PERS_QueueRequest(completion, PERS_SendRevertReport, kind, long_form, has_header, header);
}

void PERS_QueueRequest(PERS_RequestCompletion* completion, PERS_ReportBuilder* builder, uint32_t kind,
                       uint32_t long_form, uint32_t has_header, const uint8_t* header) {
    uint32_t slot = 0;
    while (slot < PERS_REPORT_REFUSAL_SLOT && g_slots[slot].state != PERS_SLOT_FREE) ++slot;
    PERS_ReportSlot& s = g_slots[slot];
    if (slot == PERS_REPORT_REFUSAL_SLOT) {
        s.state = PERS_SLOT_QUEUED;
        s.completion = completion;
        uint8_t m[kRefusedLength] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{kRefusedLength, PERS_MSG_REPORT_REFUSED, OS_MSG_KIND_QUEUED};
        be::Put16(m + 8, static_cast<uint16_t>(slot));
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
        return;
    }
    s = PERS_ReportSlot{};
    s.state = PERS_SLOT_QUEUED;
    s.completion = completion;
    s.builder = builder;
    s.kind = kind;
    s.long_form = long_form != 0 ? 1 : 0;
    if (has_header != 0 && header == nullptr) {
        SYSERR_Report(PERS_ERR_NO_HEADER, SYSERR_HERE(), kind, slot);  // the default header stands in
    } else if (has_header != 0) {
        s.has_header = 1;
        std::memcpy(s.header, header, PERS_REPORT_HEADER_BYTES);
    }
    uint8_t m[kForSlotLength] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{kForSlotLength, PERS_MSG_POSITION_FOR_SLOT, OS_MSG_KIND_QUEUED};
    be::Put16(m + 8, static_cast<uint16_t>(slot));
    be::Put32(m + 12, OS_FnToU32(PERS_PostPositionForSlot));
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void PERS_PostPositionForSlot(const LOC_PositionRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, StartSlotCall, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}

void PERS_StartSlot(const LOC_PositionRecord* record) {
    const uint32_t slot = record->first;
    if (slot >= PERS_REPORT_REFUSAL_SLOT) return;
    PERS_ReportSlot& s = g_slots[slot];
    if (s.state != PERS_SLOT_QUEUED) return;
    s.state = PERS_SLOT_STARTED;
    if (PERS_ReportBuilder* fn = s.builder.get()) {
        fn(record, OpsOf(slot), s.kind, s.long_form, s.has_header, s.header);
    }
}

void PERS_SendRevertReport(const LOC_PositionRecord* position, CP_ProgressOp* const* ops, uint32_t kind,
                           uint8_t long_form, uint8_t has_header, const uint8_t* header) {
    g_last_kind = kind;
    uint32_t length = long_form != 0 ? PERS_REPORT_LONG : PERS_REPORT_SHORT;
    uint16_t channel = CP_CHANNEL_NONE;
    if (kind >= kFirstSelectedKind && kind <= kLastSelectedKind) {
        if (!RDS_SelectDataChannel(&channel)) {
            ops[PERS_PROGRESS_FAILED]();
            return;
        }
    } else {
        channel = CP_GetCurrentChannel();
    }
    uint16_t index = 0;
    uint16_t revert = 0;
    if (!DB_CheckIndex0105(channel, &index) || !CP_GetRevertChannel(channel, &revert)) {
        ops[PERS_PROGRESS_FAILED]();
        return;
    }
    const uint8_t* head =
        has_header != 0 && header != nullptr ? header : reinterpret_cast<const uint8_t*>(g_set.default_header);
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(PERS_REPORT_HEADER_BYTES + PERS_REPORT_LONG));
    std::memcpy(buffer, head, PERS_REPORT_HEADER_BYTES);
    GPSLINK_FormatPosition(position, buffer + PERS_REPORT_HEADER_BYTES, &length, revert);
    const CP_RevertReport report{revert, static_cast<uint16_t>(length + PERS_REPORT_HEADER_BYTES), buffer, head,
                                 kind};
    CP_StartRevertOperation(&report, ops);
    OS_Free(buffer);
}

void PERS_HandleRequestProgress(OS_Message* msg) {
    if (msg->length < kProgressLength) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t slot = be::Get16(b + 8);
    const uint32_t code = be::Get32(b + 12);
    if (slot >= PERS_REPORT_REFUSAL_SLOT) return;  // slot 3 has no channel operation
    PERS_ReportSlot& s = g_slots[slot];
    switch (code) {
        case PERS_PROGRESS_STARTED:
            if (s.state == PERS_SLOT_STARTED) s.state = PERS_SLOT_RUNNING;
            break;
        case PERS_PROGRESS_FAILED:
            if (s.state == PERS_SLOT_STARTED) Fail(slot);
            break;
        case PERS_PROGRESS_DONE:
            if (s.state == PERS_SLOT_RUNNING) {
                s.state = PERS_SLOT_DONE;
                Complete(s, 1);
                EndContext(PERS_END_REPORT_DONE);
                Release(slot);
            }
            break;
        case PERS_PROGRESS_ABORTED:
            if (s.state == PERS_SLOT_STARTED || s.state == PERS_SLOT_RUNNING) Fail(slot);
            break;
        default: break;
    }
}

void PERS_HandleRequestRefused(OS_Message* msg) {
    if (msg->length < kRefusedLength) return;
    const uint32_t slot = be::Get16(reinterpret_cast<const uint8_t*>(msg) + 8);
    if (slot < PERS_REPORT_SLOTS && g_slots[slot].state == PERS_SLOT_QUEUED) Fail(slot);
}

void PERS_HandleAnswerDue(OS_Message* /*msg*/) {
    PERS_StartRequest(NoCompletion, kAnswerKind, g_rx.long_form, g_rx.has_header, g_rx.header);
}

// ---- link service

uint32_t PERS_HandleShortData(const uint8_t* data, uint32_t length, uint32_t type, uint32_t subtype) {
    g_rx.flag_a = 0;
    g_rx.flag_b = 0;
    if (type == kTypeQueryText && subtype == kSubtypeQueryText) {
        if (length > PERS_SHORT_DATA_MAX) return 1;  // dropped
        uint8_t m[kQueryTextLength] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{kQueryTextLength, PERS_MSG_QUERY_TEXT, OS_MSG_KIND_QUEUED};
        if (length != 0) std::memcpy(m + 8, data, length);
        be::Put16(m + 22, static_cast<uint16_t>(length));
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
        return 1;
    }
    if (length == 0) return 0;
    const uint8_t first = data[0];
    if ((first & kBitFlagA) != 0) {
        g_rx.flag_a = 1;
        OS_PostEvent(OS_TASK_PERS, PERS_EVT_LINK_FLAG_A, 0);
        return 1;
    }
    const bool with_header = (first & kBitWithHeader) != 0;
    const bool shape = with_header ? length == 1 + PERS_REPORT_HEADER_BYTES : length == 1;
    if (!shape || !DB_IsLoaded(1) || !GPS_IsAvailable()) return 0;
    g_rx.flag_b = 1;
    g_rx.long_form = (first & kBitLongForm) != 0 ? 1 : 0;
    g_rx.has_header = with_header ? 1 : 0;
    if (with_header) std::memcpy(g_rx.header, data + 1, PERS_REPORT_HEADER_BYTES);
    if (g_set.answer_delay_ms == 0) {
        AnswerNow();
    } else {
        if (g_rx.timer == nullptr) g_rx.timer = OS_TimerCreateEventForTask(PERS_MSG_ANSWER_DUE, OS_TASK_PERS);
        OS_TimerStart(g_rx.timer, g_set.answer_delay_ms);
    }
    return 1;
}

void PERS_LoadRevertReportConfig(void) {
    g_set = kDefaultSettings;
    if (!DB_IsLoaded(1)) return;
    g_set.revert_mode = static_cast<uint16_t>(ReadIfPresent(PERS_PARAM_REVERT_MODE, 0));
    if (g_set.revert_mode != 0) {
        g_set.revert_channel =
            DB_GetParam010701(ReadIfPresent(PERS_PARAM_REVERT_ENTRY, 0) & 0xFFFFu);
    }
    g_set.timing = static_cast<uint16_t>(ReadIfPresent(PERS_PARAM_REPORT_TIMING, PERS_REPORT_TIMING_DEFAULT / 5) * 5u);
    g_set.answer_delay_ms = ReadIfPresent(PERS_PARAM_ANSWER_DELAY, 0) * 10u;
    if (DB_ParamExists(nullptr, PERS_PARAM_DEFAULT_HEADER, 0)) {
        char text[PERS_REPORT_HEADER_BYTES + 1] = {};
        const uint32_t n =
            DB_ReadBytes(nullptr, PERS_PARAM_DEFAULT_HEADER, 0, PERS_REPORT_HEADER_BYTES, 0,
                         reinterpret_cast<uint8_t*>(text), 0);
        if (n != 0) std::memcpy(g_set.default_header, text, sizeof text);
    }
}

uint32_t PERS_LinkServiceTake(const uint8_t* text, uint32_t length, uint32_t type, uint32_t subtype) {
    return PERS_HandleShortData(text, length, type, subtype);
}

void PERS_LinkServiceLoadConfig(void) {
    PERS_LoadRevertReportConfig();
    PERS_ResetQuery();
}

void PERS_RegisterLinkService(void) { FMSG_SetLinkService(&kLinkService); }

// ---- queries

uint16_t PERS_GetRevertChannel(uint8_t* flag) {
    if (g_set.revert_mode == 1) {
        *flag = 0;
        return g_set.revert_channel;
    }
    *flag = 1;
    return 0;
}

uint32_t PERS_GetReportTiming(void) { return g_set.timing; }
uint32_t PERS_GetAnswerDelay(void) { return g_set.answer_delay_ms; }
uint32_t PERS_GetQueryTimeout(void) { return PERS_QUERY_TIMEOUT_MS; }
const char* PERS_GetDefaultHeader(void) { return g_set.default_header; }
bool PERS_IsReportKindZero(void) { return g_last_kind == 0; }

// ---- tests

const PERS_ReportSlot* PERS_GetReportSlotForTest(uint32_t slot) {
    return slot < PERS_REPORT_SLOTS ? &g_slots[slot] : nullptr;
}

uint32_t PERS_GetLinkFlagsForTest(void) { return uint32_t{g_rx.flag_a} | uint32_t{g_rx.flag_b} << 1; }

void PERS_SetEndContextForTest(bool (*end)(uint32_t reason)) { g_end = end; }

// The timer belonged to an earlier boot's heap: forgotten, not deleted.
void PERS_RevertReportsResetForTest(void) {
    for (PERS_ReportSlot& s : g_slots) s = PERS_ReportSlot{};
    g_set = kDefaultSettings;
    g_rx = Received{};
    g_last_kind = 0xFFFFFFFF;
    g_end = nullptr;
}
}
