// The CP mode (PERS side) and its DSP sequence (CP side).
#include "pers/pers_cpmode.h"

#include <cstring>

#include "callproc/audio/cp_audio_requests.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// ---- PERS side ("PERS task")

PERS_CpModeState g_mode{};

constexpr uint16_t kAnswerLength = 28;
constexpr uint16_t kSessionLength = 28;
constexpr uint32_t kKindMode = 3;   // 0x1CD2 kind of the mode's reports
constexpr uint32_t kKindArmed = 2;  // 0x1CD2 kind of the armed query

void PostToCp(uint16_t number) { OS_PostEvent(OS_TASK_CP, number, 0); }

void SaveArmed() {
    if (!NV_Begin()) return;
    NV_WriteItem(PERS_ITEM_CPMODE_ARMED, &g_mode.armed, 1);
    NV_Commit(nullptr);
}

// 0x1CD2 {u32 kind, u8 flag, u16 a, u16 b, u16 c, u16 d}, source local.
void Answer(uint8_t node, uint8_t sub_address, uint32_t kind, uint8_t flag, uint16_t a = 0, uint16_t b = 0,
            uint16_t c = 0, uint16_t d = 0) {
    uint8_t m[kAnswerLength] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = kAnswerLength;
    head->number = PERS_MSG_CPMODE_ANSWER;
    head->kind = OS_MSG_KIND_QUEUED;
    m[8] = node;
    m[9] = sub_address;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put32(m + 12, kind);
    m[16] = flag;
    be::Put16(m + 18, a);
    be::Put16(m + 20, b);
    be::Put16(m + 22, c);
    be::Put16(m + 24, d);
    OS_PostMessage(OS_TASK_PERS, head);
}

void AnnounceMode(uint8_t flag) { Answer(OS_GetLocalNodeId(), 0, kKindMode, flag); }

// ---- CP side ("CP task")

struct Sequence {
    uint32_t state;
    uint16_t level;
    uint16_t duration;
    OS_Timer* timer;
    bool audio;  // the sequence's audio set-up is on
};
Sequence g_seq{};

// 0x0C44 {u32 result, u32 operation}, without address block.
void Result(uint32_t result, uint32_t operation) {
    uint8_t m[16] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = sizeof m;
    head->number = PERS_MSG_SEQ_RESULT;
    head->kind = OS_MSG_KIND_QUEUED;
    be::Put32(m + 8, result);
    be::Put32(m + 12, operation);
    OS_PostMessage(OS_TASK_PERS, head);
}

void RequireDatabase1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(PERS_PARAM_SEQ_DURATION, 0, SYSERR_CALLER());
}

void TickCall(void*) { PERS_SeqTick(); }

// A completed stop from states 1, 4 and 5: the audio set-up released, the
// timer gone, and the stop accepted.
void CompleteStop() {
    g_seq.state = PERS_SEQ_IDLE;
    IO_CodecSelectVariantB();
    g_seq.audio = false;
    IO_CodecApplyMode2Blocks();
    DSP_SendMsg78();
    CP_EndTemporaryAudioMode();
    if (g_seq.timer != nullptr) OS_TimerDelete(&g_seq.timer);
    Result(PERS_SEQ_ACCEPTED_RESULT, PERS_SEQ_OP_STOP);
}

}  // namespace

extern "C" {

// ---- PERS side

void PERS_CpModeReset(void) { g_mode = PERS_CpModeState{}; }

void PERS_CpModeInit(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(PERS_PARAM_CPMODE_FORCED, 0, SYSERR_HERE());
    const bool forced = (DB_ReadParam(nullptr, PERS_PARAM_CPMODE_FORCED, 0, 0, 0, 0, 0) & 1) != 0;
    uint8_t saved = 0;
    NV_ReadItem(PERS_ITEM_CPMODE_ARMED, &saved, 1);
    if (forced || saved != 0) PERS_ArmCpMode(0);
}

void PERS_ArmCpMode(uint8_t save) {
    if (!g_mode.have_values) PostToCp(PERS_MSG_SEQ_ANNOUNCE);
    g_mode.engaged = 0;
    g_mode.armed = 1;
    PostToCp(PERS_MSG_SEQ_START);
    if (save != 0) SaveArmed();
}

void PERS_ReleaseCpMode(void) {
    if (g_mode.armed && g_mode.engaged) {
        AnnounceMode(0);
    } else {
        PostToCp(PERS_MSG_SEQ_STOP);
    }
    g_mode.engaged = 0;
    g_mode.armed = 0;
    PostToCp(PERS_MSG_SEQ_STOP);
    SaveArmed();
}

uint8_t PERS_IsCpModeArmed(void) { return g_mode.armed; }

void PERS_EngageCpMode(void) {
    if (g_mode.armed && !g_mode.engaged) PostToCp(PERS_MSG_SEQ_STOP);
    g_mode.engaged = 1;
}

void PERS_PostCpModeStop(void) {
    if (g_mode.armed && g_mode.engaged) PostToCp(PERS_MSG_SEQ_START);
}

// 0x142F: address block, then {u32 slot, u32 value}.
void PERS_CpModeOnEvent142F(OS_Message* msg) {
    if (msg->length < 16) return;
    const uint32_t slot = be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12);
    if (g_mode.armed && slot == 2) PostToCp(PERS_MSG_SEQ_RESTART_TIMER);
}

// 0x0C41 / 0x0C42 -> 0x1C71 {u32 requester 0, u8 active, u32 2, u8 0, u8 0},
// local to local.
void PERS_CpModeSequenceEvent(OS_Message* msg) {
    uint8_t m[kSessionLength] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = kSessionLength;
    head->number = PERS_MSG_SESSION;
    head->kind = OS_MSG_KIND_QUEUED;
    m[8] = OS_GetLocalNodeId();
    m[9] = 0;
    m[10] = OS_GetLocalNodeId();
    m[11] = 0;
    be::Put32(m + 12, 0);
    m[16] = msg->number == PERS_MSG_SEQ_RUNNING ? 1 : 0;
    be::Put32(m + 20, 2);
    OS_PostMessage(OS_TASK_PERS, head);
}

// 0x0C43 {u16 current, u16 step, u16 minimum, u16 maximum}, no address block.
void PERS_CpModeStoreLevels(OS_Message* msg) {
    if (msg->length < 16) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    g_mode.current = be::Get16(p + 8);
    g_mode.step = be::Get16(p + 10);
    g_mode.minimum = be::Get16(p + 12);
    g_mode.maximum = be::Get16(p + 14);
    g_mode.have_values = 1;
}

// 0x0C44 {u32 result, u32 operation}, no address block.
void PERS_CpModeSequenceResult(OS_Message* msg) {
    if (msg->length < 16) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t result = be::Get32(p + 8);
    const uint32_t operation = be::Get32(p + 12);
    if (result != PERS_SEQ_ACCEPTED_RESULT) return;
    if (operation == PERS_SEQ_OP_START) {
        if (g_mode.engaged) {
            g_mode.engaged = 0;
        } else {
            AnnounceMode(1);
        }
    } else if (operation == PERS_SEQ_OP_STOP) {
        if (!g_mode.engaged) AnnounceMode(0);
    } else {
        SYSERR_Report(PERS_ERR_SEQ_OPERATION, SYSERR_HERE(), operation, 0);
    }
}

// 0x1CD1: address block, then {u32 sub-command, u16 value}. The answer goes
// to the request's destination node and sub-address.
void PERS_CpModeRequest(OS_Message* msg) {
    if (msg->length < 18) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t node = p[8];
    const uint8_t sub_address = p[9];
    const uint32_t sub_command = be::Get32(p + 12);
    const uint16_t value = be::Get16(p + 16);
    switch (sub_command) {
        case 0:
            if (g_mode.have_values) {
                Answer(node, sub_address, 0, 1, static_cast<uint16_t>(g_mode.maximum - g_mode.current), 0,
                       static_cast<uint16_t>(g_mode.maximum - g_mode.minimum), g_mode.step);
            } else {
                Answer(node, sub_address, 0, 0);
            }
            break;
        case 1:
            // A value beyond the announced range would put the level outside
            // minimum..maximum (or wrap it): refused like a set without values.
            if (g_mode.have_values && g_mode.maximum >= g_mode.minimum &&
                value <= g_mode.maximum - g_mode.minimum) {
                g_mode.current = static_cast<uint16_t>(g_mode.maximum - value);
                uint8_t m[12] = {};
                auto* head = reinterpret_cast<OS_Message*>(m);
                head->length = sizeof m;
                head->number = PERS_MSG_SEQ_SET_LEVEL;
                head->kind = OS_MSG_KIND_QUEUED;
                be::Put16(m + 8, g_mode.current);
                OS_PostMessage(OS_TASK_CP, head);
                Answer(node, sub_address, 1, 1, value);
            } else {
                Answer(node, sub_address, 1, 0, value);
            }
            break;
        case 2:
            Answer(node, sub_address, kKindArmed, g_mode.armed);
            break;
        case 3:
            if (value != 0) {
                PERS_ArmCpMode(0);
            } else {
                PERS_ReleaseCpMode();
            }
            break;
        default:
            break;
    }
}

// ---- the sequence

void PERS_SeqLoadConfig(void) {
    RequireDatabase1();
    // Configuration units of 0.1 s as 10 ms steps; the product is kept in
    // 16 bits as the DSP's pair holds it.
    const auto raw = static_cast<uint16_t>(DB_ReadParam(nullptr, PERS_PARAM_SEQ_DURATION, 0, 0, 0, 0, 0));
    const auto product = static_cast<uint16_t>(raw * 50);
    g_seq.duration = static_cast<uint16_t>(product / 5);
    uint8_t level[2] = {};
    NV_ReadItem(PERS_ITEM_SEQ_LEVEL, level, sizeof level);
    g_seq.level = be::Get16(level);
    PERS_SeqAnnounceLevels();
}

// 0x0C43 {u16 current, u16 step 1, u16 minimum 6, u16 maximum 18}.
void PERS_SeqAnnounceLevels(void) {
    uint8_t m[16] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = sizeof m;
    head->number = PERS_MSG_SEQ_LEVELS;
    head->kind = 0;
    be::Put16(m + 8, g_seq.level);
    be::Put16(m + 10, 1);
    be::Put16(m + 12, 6);
    be::Put16(m + 14, 18);
    OS_PostMessage(OS_TASK_PERS, head);
}

void PERS_SeqStart(void) {
    if (g_seq.state > PERS_SEQ_STOPPING) {
        SYSERR_Report(PERS_ERR_SEQ_STATE, SYSERR_HERE(), g_seq.state, 0);
        return;
    }
    if (g_seq.state != PERS_SEQ_IDLE) {
        Result(PERS_SEQ_REFUSED_RESULT, PERS_SEQ_OP_START);
        return;
    }
    g_seq.state = PERS_SEQ_STARTED;
    uint8_t pair[4];
    be::Put16(pair, g_seq.duration);
    be::Put16(pair + 2, g_seq.level);
    DSP_SendMsg79(pair);
    DSP_SendMsg78();
    IO_CodecSelectVariantA();
    g_seq.audio = true;
    IO_CodecApplyMode2Blocks();
    CP_BeginTemporaryAudioMode();
    if (g_seq.timer == nullptr) g_seq.timer = OS_TimerCreate(PERS_SeqTimerExpired);
    Result(PERS_SEQ_ACCEPTED_RESULT, PERS_SEQ_OP_START);
}

void PERS_SeqRunning(void) {
    const uint32_t s = g_seq.state;
    if (s != PERS_SEQ_STARTED && s != PERS_SEQ_ACCEPTED && s != PERS_SEQ_PAUSED) return;
    g_seq.state = PERS_SEQ_RUNNING;
    OS_PostEvent(OS_TASK_PERS, PERS_MSG_SEQ_RUNNING, 0);
}

void PERS_SeqPaused(void) {
    if (g_seq.state != PERS_SEQ_RUNNING) return;
    g_seq.state = PERS_SEQ_PAUSED;
    if (g_seq.timer != nullptr && OS_TimerIsRunning(g_seq.timer)) OS_TimerStop(g_seq.timer);
    DSP_SendMsg78();
    OS_PostEvent(OS_TASK_PERS, PERS_MSG_SEQ_PAUSED, 0);
}

void PERS_SeqTick(void) {
    if (g_seq.state == PERS_SEQ_RUNNING) OS_PostEvent(OS_TASK_PERS, PERS_MSG_SEQ_RUNNING, 0);
}

// Before the first start, and after a completed stop deleted it, there is
// no timer to start: the event is ignored.
void PERS_SeqRestartTimer(void) {
    if (g_seq.timer == nullptr) return;
    OS_TimerStart(g_seq.timer, 1000);
}

void PERS_SeqSetLevel(uint16_t level) {
    g_seq.level = level;
    uint16_t sent = level;  // the DSP may hand the item back changed
    DSP_SendMsg77(&sent);
    if (!NV_Begin()) return;
    uint8_t bytes[2];
    be::Put16(bytes, level);
    NV_WriteItem(PERS_ITEM_SEQ_LEVEL, bytes, sizeof bytes);
    NV_Commit(nullptr);
}

void PERS_SeqStop(void) {
    switch (g_seq.state) {
        case PERS_SEQ_STARTED:
        case PERS_SEQ_PAUSED:
        case PERS_SEQ_STOPPING:
            CompleteStop();
            break;
        case PERS_SEQ_RUNNING:
        case PERS_SEQ_ACCEPTED:
            g_seq.state = PERS_SEQ_STOPPING;
            OS_PostEvent(OS_TASK_PERS, PERS_MSG_SEQ_PAUSED, 0);
            PERS_SeqStop();
            Result(PERS_SEQ_ACCEPTED_RESULT, PERS_SEQ_OP_STOP);
            break;
        default:
            Result(PERS_SEQ_REFUSED_RESULT, PERS_SEQ_OP_STOP);
            break;
    }
}

void PERS_SeqPostRunning(void* /*bytes*/) { PERS_SeqRunning(); }
void PERS_SeqPostPaused(void* /*bytes*/) { PERS_SeqPaused(); }

void PERS_SeqTimerExpired(void) { OS_PostCall(OS_TASK_CP, TickCall); }

// ---- tests

const PERS_CpModeState* PERS_GetCpModeState(void) { return &g_mode; }
uint32_t PERS_SeqGetState(void) { return g_seq.state; }
uint16_t PERS_SeqGetLevel(void) { return g_seq.level; }
uint16_t PERS_SeqGetDuration(void) { return g_seq.duration; }
bool PERS_SeqHasTimer(void) { return g_seq.timer != nullptr; }
bool PERS_SeqAudioActive(void) { return g_seq.audio; }

// The timer, when there is one, belonged to the previous boot's timer
// service: it is forgotten, not deleted.
void PERS_SeqResetForTest(void) {
    g_seq = Sequence{};
    g_mode = PERS_CpModeState{};
}

}  // extern "C"
