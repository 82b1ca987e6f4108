// Late answers, accumulator, audio taps, test-mode entry and accelerometer
// readout of the "CP task" test commands.
#include "maintenance/cctm_async.h"

#include <cstdio>
#include <cstring>

#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/core/cp_channel_activation.h"
#include "drivers/accel.h"
#include "drivers/audio_route.h"
#include "drivers/audio_services.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_rxgate.h"
#include "signalling/ffsk/ffsk_link.h"
#include "radio_hw/dsp_messages.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kIdAccel = 239;
// Tap index to the value the DSP takes.
constexpr uint32_t kTapMap[8] = {0, 1, 3, 2, 4, 5, 6, 7};
constexpr uint32_t kTapPairIndex = 4;
// Audio requests of the call-processing arbiter: the tap output and source.
constexpr uint32_t kRequestTapOutput = 1;
constexpr uint32_t kRequestTapSource = 3;
constexpr uint32_t kTestAudioMode = 1;

OS_Timer* g_dsp_timer = nullptr;
uint8_t g_path_a_report = 0;
uint8_t g_state_report = 0;
volatile uint8_t g_test_mode = 0;
CCTM_TapSelection g_tap_a{CCTM_TAP_NONE, 0, 0};
CCTM_TapSelection g_tap_b{CCTM_TAP_NONE, 3, 2};

uint32_t Mapped(uint32_t index) {
    if (index >= 8) SYSERR_Fatal(CCTM_FATAL_TAP_INDEX, index, SYSERR_HERE());
    return kTapMap[index];
}

void Select(CCTM_TapSelection* tap, uint32_t point, uint32_t index) {
    *tap = CCTM_TapSelection{point, index, Mapped(index)};
}

void DspTimeoutExpired(void*) { CCTM_OnDspDebugTimeout(); }
// Timer context: the answer is the "CP task"'s.
void PostDspTimeout() { OS_PostCall(OS_TASK_CP, &DspTimeoutExpired); }

void DeleteDspTimer() {
    if (g_dsp_timer != nullptr) OS_TimerDelete(&g_dsp_timer);
}

// 0 with the axes; otherwise the accelerometer's result (3: not set up, 2:
// no sample yet).
uint32_t ReadAxes(int16_t* xyz) {
    uint32_t events = 0;
    const uint32_t result = ACC_Poll(xyz, &events);
    if (result == ACC_RESULT_SETTLING) return ACC_RESULT_EMPTY;
    return result;
}

// The path-A hook: a change of audio path A, reported as it stands now.
void PathAChanged() {
    SICCTM_SendIntReply(CCTM_PATH_A_REPORT_ID, PERS_GetAudioPathAValue() == 1 ? 1 : 0);
}

void StateInCp(void* payload) {
    uint32_t word = 0;
    std::memcpy(&word, payload, sizeof word);
    SICCTM_SendIntReply(CCTM_STATE_REPORT_ID, word == 1 ? 1 : 0);
}

// A notification of the PERS-hosted state: its word goes to the "CP task".
void StateNotified(const uint32_t* word) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, &StateInCp, sizeof(uint32_t));
    std::memcpy(p, word, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

void PERS_SetAudioPathAReport(uint32_t on) {
    if (on != 0) {
        g_path_a_report = 1;
        PERS_SetAudioPathAHook(&PathAChanged);
    } else {
        g_path_a_report = 0;
        PERS_ClearAudioPathAHook(&PathAChanged);
    }
}

uint32_t PERS_IsAudioPathAReportOn(void) { return g_path_a_report; }

void CCTM_SetCpStateReport(uint32_t on) {
    // Subscribed once: a second "on" would take a further listener slot and
    // report each change twice (all slots taken stops the radio).
    if (on != 0 && g_state_report == 0) {
        g_state_report = 1;
        PERS_AddStateListener(&StateNotified);
    } else if (on == 0 && g_state_report != 0) {
        g_state_report = 0;
        PERS_RemoveStateListener(&StateNotified);
    }
}

void CCTM_ArmDspDebugTimeout(void) {
    if (g_dsp_timer == nullptr) g_dsp_timer = OS_TimerCreate(&PostDspTimeout);
    if (g_dsp_timer != nullptr) OS_TimerStart(g_dsp_timer, CCTM_DSP_DEBUG_TIMEOUT_MS);
}

void CCTM_OnDspDebugAnswer(uint16_t answer) {
    DeleteDspTimer();
    SICCTM_Reply* reply = SICCTM_AllocReply(CCTM_DSP_DEBUG_ID);
    sidata_Init(&reply->body.results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->body.results, static_cast<int16_t>(answer));
    SICCTM_PostReply(reply);
}

void CCTM_OnDspDebugTimeout(void) {
    DeleteDspTimer();
    CCTM_PostAnswer(CCTM_DSP_DEBUG_ID, SICCTM_STATUS_REPLY, "DSP response timeout.", 1);
}

void SICCTM_OnDspMessage86(void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    CCTM_OnDspDebugAnswer(static_cast<uint16_t>(p[0] << 8 | p[1]));
}

void CCTM_AccClear(CCTM_Accumulator* acc) { *acc = CCTM_Accumulator{0, 0, 0}; }

void CCTM_AccAdd(CCTM_Accumulator* acc, uint32_t sample) {
    const uint32_t lower = acc->lower + sample;
    if (lower < acc->lower) {
        if (acc->upper == UINT32_MAX) SYSERR_Report(CCTM_ERR_ACC_SUM_OVERFLOW, SYSERR_HERE(), sample, 0);
        ++acc->upper;
    }
    acc->lower = lower;
    if (acc->count == UINT32_MAX) SYSERR_Report(CCTM_ERR_ACC_COUNT_OVERFLOW, SYSERR_HERE(), sample, 0);
    ++acc->count;
}

uint32_t CCTM_AccCount(const CCTM_Accumulator* acc) { return acc->count; }

uint32_t CCTM_AccMean(const CCTM_Accumulator* acc) {
    const uint32_t n = acc->count;
    if (n == 0) SYSERR_Fatal(CCTM_FATAL_ACC_EMPTY, 0, SYSERR_HERE());
    // Long division of the 64-bit sum plus n/2 by the 32-bit count, one bit
    // at a time: the remainder stays below 2n, so it fits in 64 bits.
    uint64_t upper = acc->upper;
    uint32_t lower = acc->lower;
    const uint32_t half = n / 2;
    lower += half;
    if (lower < half) ++upper;
    uint64_t remainder = 0;
    uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const uint32_t b = bit >= 32 ? static_cast<uint32_t>(upper >> (bit - 32)) & 1u : (lower >> bit) & 1u;
        remainder = remainder << 1 | b;
        quotient <<= 1;
        if (remainder >= n) {
            remainder -= n;
            quotient |= 1;
        }
    }
    return static_cast<uint32_t>(quotient);
}

void CCTM_SetTapA(uint32_t point, uint32_t index) { Select(&g_tap_a, point, index); }
void CCTM_SetTapB(uint32_t point, uint32_t index) { Select(&g_tap_b, point, index); }

void CCTM_ClearTapsFromA(void) {
    if (g_tap_b.index == kTapPairIndex) Select(&g_tap_b, CCTM_TAP_NONE, 3);
    Select(&g_tap_a, CCTM_TAP_NONE, 0);
}

void CCTM_ClearTapsFromB(void) {
    if (g_tap_a.index == kTapPairIndex) Select(&g_tap_a, CCTM_TAP_NONE, 0);
    Select(&g_tap_b, CCTM_TAP_NONE, 3);
}

void CCTM_ClearTaps(void) {
    CCTM_ClearTapsFromB();
    CCTM_ClearTapsFromA();
}

// The audio tap is the DSP's tap slot B, the source tap its slot C.
void CCTM_ApplyTaps(void) {
    CP_PostAudioRequest(kRequestTapOutput, 0);
    DSP_ClearTapSlotB();
    CP_PostAudioRequest(kRequestTapSource, 0);
    DSP_ClearTapSlotC();
    if (g_tap_b.index == kTapPairIndex) {
        DSP_SetTapSlotC(g_tap_b.point, 0);
        DSP_SelectAudioTap(g_tap_b.point, 3);
        CP_PostAudioRequest(kRequestTapSource, 1);
        CP_PostAudioRequest(kRequestTapOutput, 1);
        return;
    }
    const bool b_set = g_tap_b.point != CCTM_TAP_NONE;
    if (b_set) DSP_SelectAudioTap(g_tap_b.point, g_tap_b.mapped);
    if (g_tap_a.point != CCTM_TAP_NONE) {
        DSP_SetTapSlotC(g_tap_a.point, g_tap_a.mapped);
        CP_PostAudioRequest(kRequestTapSource, 1);
    }
    if (b_set) CP_PostAudioRequest(kRequestTapOutput, 1);
}

const CCTM_TapSelection* CCTM_GetTapA(void) { return &g_tap_a; }
const CCTM_TapSelection* CCTM_GetTapB(void) { return &g_tap_b; }

void CCTM_EnterTestModeAudio(void) {
    // The modem settings (the signalling modem's sync word becomes the option
    // word) are loaded for the test commands.
    FFSK_LoadConfig();
    if (IO_AudioGetModemOption() == 0) {
        SYSERR_Report(CCTM_ERR_NO_MODEM_OPTION, SYSERR_HERE(), 0, 0);
    }
    g_test_mode = 1;
    CP_SetAudioMode(kTestAudioMode);
    CP_ActivateChannel(0, 0, nullptr);
    CCTM_ClearTaps();
}

uint32_t CCTM_IsTestModeAudio(void) { return g_test_mode; }

void CCTM_AccelReadout(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckNoParams(request, reply, kIdAccel)) return;
    int16_t xyz[3] = {};
    uint32_t result = ReadAxes(xyz);
    if (result == ACC_RESULT_NOT_READY) {
        ACC_Limits limits{};
        ACC_Start(&limits);
        result = ReadAxes(xyz);
        if (result != ACC_RESULT_DATA) result = ACC_RESULT_EMPTY;
    }
    if (result == ACC_RESULT_EMPTY) {
        OS_SleepMs(CCTM_ACCEL_SETTLE_MS);
        result = ReadAxes(xyz);
    }
    if (result != ACC_RESULT_DATA) {
        reply->status = CCTM_STATUS_REFUSED;
        return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "X: %d Y: %d Z: %d", xyz[0], xyz[1], xyz[2]);
    SICCTM_SendTextReply(kIdAccel, text);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_SetTestModeForTest(uint32_t on) { g_test_mode = on != 0 ? 1 : 0; }

void CCTM_AsyncResetForTest(void) {
    DeleteDspTimer();
    PERS_SetAudioPathAReport(0);
    CCTM_SetCpStateReport(0);
    g_test_mode = 0;
    g_tap_a = CCTM_TapSelection{CCTM_TAP_NONE, 0, 0};
    g_tap_b = CCTM_TapSelection{CCTM_TAP_NONE, 3, 2};
}

}  // extern "C"
