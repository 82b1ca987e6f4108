// Tone-sequence player of the test console.
#include "maintenance/cctm_toneseq.h"

#include <cstring>

#include "callproc/core/cp_dsp_glue.h"
#include "maintenance/sicctm_reply.h"
#include "signalling/tones/toneseq.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

// The digit-end event carries no value its receiver reads.
constexpr uint16_t kStopValue = 0;

struct Player {
    char* dial;
    uint32_t length;
    uint32_t position;
    char previous;
    uint32_t digit_ms;
    uint32_t pause_ms;
    OS_Timer* timer;
    bool running;
};
Player g{};

void StepInCp(void*) { CCTM_ToneSeqStep(); }
// Timer context: the step is the "CP task"'s.
void StepExpired() { OS_PostCall(OS_TASK_CP, &StepInCp); }

void PostStop() { CP_PostCpEvent16(kStopValue); }

// The digit goes to the "CP task" as the tone decoder's digit event does: a
// 16-bit big-endian value for the decoder's digit step.
void PostToneRequest(uint32_t digit) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, &CP_OnDspMessage10, 2));
    be::Put16(p, static_cast<uint16_t>(digit));
    OS_SendCallMsg(OS_TASK_CP);
}

void ReleaseDial() {
    OS_Free(g.dial);
    g.dial = nullptr;
    g.length = 0;
}

// Stops the run: the timer is deleted and the dial string released; the
// final reply of the command carries the status.
void Finish(uint32_t status) {
    g.running = false;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    ReleaseDial();
    SICCTM_Reply* reply = SICCTM_AllocReply(CCTM_TONESEQ_ID);
    reply->body.status = status;
    SICCTM_PostReply(reply);
}

}  // namespace

extern "C" {

void CCTM_ToneSeqSetPeriods(uint32_t digit_ms, uint32_t pause_ms) {
    g.digit_ms = digit_ms;
    g.pause_ms = pause_ms;
}

void CCTM_ToneSeqSetDialString(const char* text, uint32_t length) {
    if (length > CCTM_TONESEQ_MAX_CHARS) length = CCTM_TONESEQ_MAX_CHARS;
    ReleaseDial();
    g.dial = static_cast<char*>(OS_Malloc(length + 1));
    if (length != 0) std::memcpy(g.dial, text, length);
    g.dial[length] = '\0';
    g.length = length;
}

void CCTM_ToneSeqStart(void) {
    if (g.timer == nullptr) g.timer = OS_TimerCreate(&StepExpired);
    g.position = 0;
    g.previous = '\0';
    g.running = true;
    CCTM_ToneSeqStep();
}

void CCTM_ToneSeqStep(void) {
    if (!g.running) return;  // a step posted before the run ended
    if (g.position >= g.length) {
        PostStop();
        g.position = 0;
        Finish(SICCTM_STATUS_REPLY);
        return;
    }
    const char c = g.dial[g.position++];
    uint32_t digit = 0;
    if (c == '-') {
        if (g.previous != '-') PostStop();
        g.previous = c;
        OS_TimerStart(g.timer, g.pause_ms);
    } else if (TONESEQ_DigitFromChar(&digit, c)) {
        PostToneRequest(digit);
        g.previous = c;
        OS_TimerStart(g.timer, g.digit_ms);
    } else {
        PostStop();
        Finish(SICCTM_STATUS_BAD_PARAMS);
    }
}

bool CCTM_ToneSeqRunningForTest(void) { return g.running; }

void CCTM_ToneSeqPeriodsForTest(uint32_t* digit_ms, uint32_t* pause_ms) {
    *digit_ms = g.digit_ms;
    *pause_ms = g.pause_ms;
}

void CCTM_ToneSeqResetForTest(void) {
    g.running = false;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    ReleaseDial();
    g = Player{};
}

}  // extern "C"
