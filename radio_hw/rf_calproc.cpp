// The RF calibration procedures (see the header).
#include "radio_hw/rf_calproc.h"

#include <cstring>

#include "drivers/adc.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_callafter.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Runs two calibration measurements and the storing of a deviation table as chains of short steps
// in the CP task; timer and sequence callbacks do no more than post the next step. Both
// measurements retune an object of their own, wait for the sequence to complete and 20 ms to
// settle, then take timed samples, with a state number telling each step what to do. Deviation
// calibration runs through from one start and ends with a series of DSP checks. Reference
// calibration pauses halfway: its first pass hands a record to the caller, who restarts it with
// offsets to be judged.
constexpr uint32_t kSettleMs = 20;
constexpr uint32_t kReplyMs = 200;
constexpr uint32_t kSampleUs = 2000;
constexpr uint32_t kRequestDelayMs = 1000;
constexpr uint8_t kChecks = 10;
constexpr uint8_t kRequestTolerance = 10;
constexpr uint32_t kStep[15] = {2000000, 3000000, 4000000, 4000000, 4000000, 4000000, 5000000, 5000000,
                                5000000, 5000000, 5000000, 5625000, 5625000, 1500000, 1500000};

template <typename T>
void PostCp(OS_CallFunction* fn, const T& value) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

IOTXRX_SequenceObject* CreateObject(uint32_t failure_code) {
    const IOTXRX_RxRecord record{0, 2, 10, 0, 0};
    IOTXRX_SequenceObject* object = IOTXRX_CreateRxObject(&record);
    if (object == nullptr) SYSERR_Report(failure_code, SYSERR_HERE(), 0, 0);
    return object;
}

// The procedures' own object is retuned at once (not through a posted
// update), so that a deviation word applied right after it is not rebuilt
// away before the sequence loads the object.
void UpdateObject(IOTXRX_SequenceObject* object, uint32_t frequency) {
    const IOTXRX_RxRecord record{frequency, 2, 10, 0, 0};
    IOTXRX_ApplyRxRecord(object, &record);
}

void ReleaseObject(IOTXRX_SequenceObject** object) {
    if (*object != nullptr) IOTXRX_DeleteObject(*object);
    *object = nullptr;
}

// Sequence completions are reported by status: event 9, 10, 8, then a
// non-zero code; base is the code for event 9.
struct Completion {
    uint32_t event;
    uint32_t code;
};
Completion CompletionOf(void* event) {
    const auto* e = static_cast<const IOTXRX_SequenceEvent*>(event);
    return Completion{e->event, e->code};
}
// With base 1404, event 8 and code 3 this reports 1406 and then 1407: a non-zero code is reported
// in addition to the event.
void ReportCompletion(const void* payload, uint32_t base) {
    const auto* c = static_cast<const Completion*>(payload);
    switch (c->event) {
    case 9: SYSERR_Report(base, SYSERR_HERE(), c->code, 0); break;
    case 10: SYSERR_Report(base + 1, SYSERR_HERE(), c->code, 0); break;
    case 8: SYSERR_Report(base + 2, SYSERR_HERE(), c->code, 0); break;
    default: break;
    }
    if (c->code != 0) SYSERR_Report(base + 3, SYSERR_HERE(), c->code, c->event);
}

uint32_t Scaled6() { return FPGA_GetAnalogScaled(6); }

// ======================= deviation calibration

struct DevCalContext {
    RFCAL_DevCalCallback* callback;
    uint32_t band;
    uint32_t wide;
    uint32_t f0;
    uint32_t f_low;
    uint32_t f_high;
    uint32_t m_low;
    uint32_t m_high;
    uint32_t accumulator;
    uint32_t count;
    uint32_t value;
    uint32_t last_w;
    uint32_t last_reply;
    uint16_t scale;
    uint8_t counter;
    uint8_t threshold;
    OS_Timer* settle_timer;
    OS_Timer* reply_timer;
    uint32_t result;
};

// 0 is idle, 1 waits for the first sequence, 2 and 3 settle and sample at f_low, 4 and 5 at
// f_high. 6 settles with the measured word applied, 7 waits for a check reply, 8 settles between
// checks and 9 waits for the last reply. 11 and 12 are the way back to f0 after success and
// failure; 10 is passed through at once.
uint32_t g_dev_state;
DevCalContext* g_dev;
IOTXRX_SequenceObject* g_dev_object;
// True while a DSP reply is owed. Whichever of reply and time-out runs first clears it, so an
// expiry already posted when the reply arrives does nothing.
bool g_reply_armed;

[[noreturn]] void DevFail(uint32_t event) {
    g_dev_state = RFCAL_DEV_FAILED;
    SYSERR_Fatal(event, RFCAL_DEV_FAILED, SYSERR_HERE());
}

void DevStepCompletion(void* event);
void DevFirstCompletion(void* event);

// Retune: the object to f (unless only re-posted), audio-mode hold reason
// 1, the sequence, then the transmitter keyed.
void Retune(uint32_t f, bool update = true) {
    if (update) UpdateObject(g_dev_object, f);
    IOTXRX_AudioHoldOn(1);
    IOTXRX_PostSequence(g_dev_object, DevStepCompletion);
    IOTXRX_KeyTransmitter();
}

// An early end still goes through a retune to f0; its completion and settle time lead
// DevSettledStep to DevEnd, which passes on the code kept here.
void Finish(uint32_t code) {
    g_dev_state = 12;
    g_dev->result = code;
    Retune(g_dev->f0);
}

uint16_t WordFromScale(uint16_t scale) {
    return scale == 0 ? 0xFFFF : static_cast<uint16_t>(UTIL_DivRound(RFCAL_DEV_VALUE, scale));
}

// The callback and result are copied out because the context is freed before the call, and the
// timers go first because their handles live in it. The synthesizer and the callback get the
// constant RFCAL_DEV_VALUE; the measured scale served the words applied during the checks.
void DevEnd() {
    g_dev_state = RFCAL_DEV_IDLE;
    g_dev->value = RFCAL_DEV_VALUE;
    SYNTH_SetDeviationConstant(RFCAL_DEV_VALUE);
    RFCAL_DevCalCallback* callback = g_dev->callback;
    const uint32_t result = g_dev->result;
    if (g_dev->settle_timer != nullptr) OS_TimerDelete(&g_dev->settle_timer);
    if (g_dev->reply_timer != nullptr) OS_TimerDelete(&g_dev->reply_timer);
    OS_Free(g_dev);
    g_dev = nullptr;
    g_reply_armed = false;
    ReleaseObject(&g_dev_object);
    SYNTH_AllowLockReports();
    IO_CodecOff77_78_81();
    IO_CodecApplyCurrentMode();
    // Last, so that a callback may start the next calibration.
    if (callback != nullptr) callback(result, RFCAL_DEV_VALUE);
}

void DevSettleExpiry(void);
void DevReplyExpiry(void);

// The counter runs from 0 to 10: ten requests wait in state 7 and an eleventh in state 9, whose
// reply ends the run. The state is set before the request goes out, so a reply finds the state it
// belongs to.
void RequestCheck() {
    g_dev_state = g_dev->counter < kChecks ? 7 : 9;
    DSP_SendMsg131();
    if (g_dev->reply_timer == nullptr) g_dev->reply_timer = OS_TimerCreate(DevReplyExpiry);
    g_reply_armed = true;
    OS_TimerStart(g_dev->reply_timer, kReplyMs);
}

void DevSampleStep(void*);
void DevSampleExpiry(void) { OS_PostCall(OS_TASK_CP, DevSampleStep); }
void DevLockFailureStep(void*);
void DevSamplesDoneStep(void*);

void ScheduleDevSample() {
    if (OS_CallAfterUs(kSampleUs, DevSampleExpiry) != 0) SYSERR_Fatal(kSampleUs, 0, SYSERR_HERE());
}

// One sample at f_low or f_high; the first of a pass restarts the sum.
void DevSample(bool first) {
    // The receiver flag is tested before each reading, so a pass that loses it ends as a lock
    // failure instead of going into the mean.
    if (FPGA_RxFlag4() == 0) {
        OS_PostCall(OS_TASK_CP, DevLockFailureStep);
        return;
    }
    const uint32_t v = IO_ReadChannel3Now();
    if (first) {
        g_dev->count = 1;
        g_dev->accumulator = v;
    } else {
        g_dev->accumulator += v;
        ++g_dev->count;
    }
    if (g_dev->count > RFCAL_DEV_SAMPLES - 1) {
        OS_PostCall(OS_TASK_CP, DevSamplesDoneStep);
    } else {
        ScheduleDevSample();
    }
}

void DevSampleStep(void*) {
    if (g_dev_state == 3 || g_dev_state == 5) DevSample(false);
}

void DevSettledStep(void*) {
    switch (g_dev_state) {
    case 2: g_dev_state = 3; DevSample(true); break;
    case 4: g_dev_state = 5; DevSample(true); break;
    case 6: RequestCheck(); break;
    case 8:
        ++g_dev->counter;
        RequestCheck();
        break;
    case 11: case 12: DevEnd(); break;
    default: break;
    }
}

void DevSettleExpiry(void) { OS_PostCall(OS_TASK_CP, DevSettledStep); }

void DevCompletionStep(void* payload) {
    if (g_dev == nullptr) return;
    ReportCompletion(payload, 1404);
    IOTXRX_AudioHoldOff(1);
    if (g_dev->settle_timer == nullptr) g_dev->settle_timer = OS_TimerCreate(DevSettleExpiry);
    OS_TimerStart(g_dev->settle_timer, kSettleMs);
}

void DevFirstStep(void* payload) {
    if (g_dev_state != 1) return;
    ReportCompletion(payload, 586);
    g_dev_state = 2;
    if (Scaled6() > RFCAL_GAIN_LIMIT) return Finish(RFCAL_DEV_GAIN_TOO_HIGH);
    // The step follows the context's band field, which the first DSP reply
    // sets: until then it is row 0.
    const uint32_t step = kStep[g_dev->band < 15 ? g_dev->band : 0];
    // With row 0 and an f0 of 400000000 the two sides are 398000000 and 402000000.
    g_dev->f_low = g_dev->f0 - step;
    g_dev->f_high = g_dev->f0 + step;
    FPGA_HoldTuningWords();
    Retune(g_dev->f_low);
}

void DevStepCompletion(void* event) { PostCp(DevCompletionStep, CompletionOf(event)); }
void DevFirstCompletion(void* event) { PostCp(DevFirstStep, CompletionOf(event)); }

void DevSamplesDoneStep(void*) {
    if (g_dev_state == 3) {
        g_dev_state = 4;
        g_dev->m_low = UTIL_DivRound(g_dev->accumulator, RFCAL_DEV_SAMPLES);
        Retune(g_dev->f_high);
        return;
    }
    if (g_dev_state != 5) {
        if (g_dev_state == 1) return;
        DevFail(3);
    }
    g_dev_state = 6;
    DevCalContext& c = *g_dev;
    c.m_high = UTIL_DivRound(c.accumulator, RFCAL_DEV_SAMPLES);
    // The band field has not changed since DevFirstStep, so this is the step that set f_low and
    // f_high. Twice the step is the distance between them: 4000000 for row 0, where a rise of 200
    // in the mean gives a scale of 20000. Equal means would divide by zero and get 0xFFFF instead.
    const uint32_t step = kStep[c.band < 15 ? c.band : 0];
    if (c.m_high == c.m_low) {
        c.scale = 0xFFFF;
    } else {
        c.scale = static_cast<uint16_t>(UTIL_DivRoundSigned(static_cast<int32_t>(2 * step),
                                                            static_cast<int32_t>(c.m_high - c.m_low)));
    }
    c.value = RFCAL_DEV_VALUE;
    const uint16_t w = WordFromScale(c.scale);
    FPGA_ReleaseTuningWords();
    // The order matters: UpdateObject rebuilds the object, the word is then written into it, and
    // Retune has to post it without another update, which would wipe the word.
    UpdateObject(g_dev_object, c.f0);
    RFCAL_ApplyDeviationWord(w);
    DSP_SendMsg73();
    IO_CodecOn77_78_81();
    c.counter = 0;
    c.threshold = kChecks;
    Retune(c.f0, false);
}

void DevLockFailureStep(void*) {
    switch (g_dev_state) {
    case 3: case 5: case 7: case 9: Finish(RFCAL_DEV_LOCK_FAILED); break;
    case 1: break;
    default: DevFail(2);
    }
}

void DevTimeoutStep(void*) {
    if (!g_reply_armed) return;  // the reply came first
    g_reply_armed = false;
    if (g_dev_state == 7 || g_dev_state == 9) return Finish(RFCAL_DEV_REPLY_TIMEOUT);
    if (g_dev_state != 1) DevFail(4);
}

void DevReplyExpiry(void) { OS_PostCall(OS_TASK_CP, DevTimeoutStep); }

// Unlike a late reply, one that arrives in the middle of a run outside states 7 and 9 is fatal,
// except in state 1, where it is ignored. The value is kept for the test view and not judged; its
// arrival is what moves the run on.
void DevReply(uint16_t value) {
    // A reply after the time-out (or with nothing running) is dropped.
    if (!g_reply_armed && (g_dev_state == 0 || g_dev_state == 11 || g_dev_state == 12)) return;
    g_reply_armed = false;
    if (g_dev != nullptr) {
        if (g_dev->reply_timer != nullptr) OS_TimerStop(g_dev->reply_timer);
        g_dev->last_reply = value;
    }
    if (g_dev_state == 7) {
        g_dev_state = 8;
        DevCalContext& c = *g_dev;
        c.value = RFCAL_DEV_VALUE;
        const uint16_t w = WordFromScale(c.scale);
        c.band = SYNTH_GetBand();
        c.wide = c.band == 13 || c.band == 14;
        UpdateObject(g_dev_object, c.f0);
        RFCAL_ApplyDeviationWord(w);
        Retune(c.f0, false);
    } else if (g_dev_state == 9) {
        g_dev_state = 10;
        g_dev->result = RFCAL_DEV_OK;
        g_dev_state = 11;
        UpdateObject(g_dev_object, g_dev->f0);
        Retune(g_dev->f0, false);
    } else if (g_dev_state != 1) {
        DevFail(5);
    }
}

// ======================= reference calibration

struct RefCal {
    // 0 is idle, 1 and 2 settle and sample the first pass, 3 waits for the caller's offsets, 4 and
    // 5 repeat this with the offsets applied, 6 is judged and 7 rejected. States 0 and 3 accept a
    // new start.
    uint32_t state;
    RFCAL_RefCalCallback* completion;
    RFCAL_RefCalVerdict* verdict;
    uint32_t frequency;
    int32_t rx_offset;
    int32_t tx_offset;
    int32_t accumulator;
    uint32_t count;
    OS_Timer* settle_timer;
    IOTXRX_SequenceObject* object;
};
RefCal g_ref;

// A run has to be judged or rejected before it ends here; a state below 6 means the steps ran out
// of order. The settle timer is kept for the next run, while the object is released.
void RefEnd() {
    if (g_ref.state < 6) SYSERR_Fatal(g_ref.state, 6, SYSERR_HERE());
    g_ref.state = 0;
    ReleaseObject(&g_ref.object);
    SYNTH_AllowLockReports();
}

// The verdict is called in state 7, before RefEnd, so a verdict that calls RFCAL_RefCalStart
// directly is ignored; a new run has to wait until this step is over.
void RefRejectStep(void*) {
    g_ref.state = 7;
    if (g_ref.verdict != nullptr) g_ref.verdict(0, g_ref.rx_offset, g_ref.tx_offset, 0);
    RefEnd();
}

void RefSampleStep(void*);
void RefSampleExpiry(void) { OS_PostCall(OS_TASK_CP, RefSampleStep); }
void RefEvaluateStep(void*);

void RefSample() {
    if (FPGA_RxFlag4() == 0) {
        SYNTH_AllowLockReports();
        OS_PostCall(OS_TASK_CP, RefRejectStep);
        return;
    }
    g_ref.accumulator += static_cast<int16_t>(DSP_Query71());
    ++g_ref.count;
    if (g_ref.count >= RFCAL_REF_SAMPLES) {
        OS_PostCall(OS_TASK_CP, RefEvaluateStep);
    } else if (OS_CallAfterUs(kSampleUs, RefSampleExpiry) != 0) {
        SYSERR_Fatal(kSampleUs, 0, SYSERR_HERE());
    }
}

void RefSampleStep(void*) {
    if (g_ref.state == 2 || g_ref.state == 5) RefSample();
}

void RefSettledStep(void*) {
    if (g_ref.state == 1) {
        g_ref.state = 2;
    } else if (g_ref.state == 4) {
        g_ref.state = 5;
    } else {
        return;
    }
    // The gain limit is tested in both passes. The sum is cleared here for each pass, since the
    // evaluation of the first one leaves its doubled sum behind.
    if (Scaled6() > RFCAL_GAIN_LIMIT) return RefRejectStep(nullptr);
    g_ref.accumulator = 0;
    g_ref.count = 0;
    RefSample();
}

void RefSettleExpiry(void) { OS_PostCall(OS_TASK_CP, RefSettledStep); }

void RefCompletionStep(void* payload) {
    ReportCompletion(payload, 738);
    if (g_ref.settle_timer == nullptr) g_ref.settle_timer = OS_TimerCreate(RefSettleExpiry);
    OS_TimerStart(g_ref.settle_timer, kSettleMs);
}

void RefCompletion(void* event) { PostCp(RefCompletionStep, CompletionOf(event)); }

void RefEvaluateStep(void*) {
    if (g_ref.state == 2) {
        // State 3 is set before the completion runs, so the completion may call
        // RFCAL_RefCalRestart at once. The object stays allocated for that second pass.
        g_ref.state = 3;
        SYNTH_AllowLockReports();
        g_ref.accumulator *= 2;
        const RFCAL_RefCalRecord record{SYNTH_GetRxDivider(), SYNTH_GetLastInteger(), SYNTH_GetLastFraction(),
                                        SYNTH_GetModulus(),   g_ref.frequency,        g_ref.accumulator,
                                        0,                    RFCAL_REF_CLOCK};
        if (g_ref.completion != nullptr) g_ref.completion(&record);
        return;
    }
    if (g_ref.state != 5) return;
    g_ref.state = 6;
    const int64_t d = 2 * int64_t{g_ref.accumulator} - IOTXRX_RxIfResidual(g_ref.object);
    if (!DB_IsLoaded(0)) SYSERR_Fatal(0x002B16, 0, SYSERR_HERE());
    uint16_t divisor = 0;
    if (DB_ReadArray(nullptr, 0x002B16, 0, 1, 1, &divisor, 0) != 1) SYSERR_Fatal(0x002B16, 1, SYSERR_HERE());
    // A zero divisor gives no limit to judge against: the offsets are rejected.
    if (divisor == 0) return RefRejectStep(nullptr);
    // With a frequency of 400000000 and a stored divisor of 1000 the limit is 400000, and a
    // deviation of exactly that size on either side is accepted.
    const int64_t limit = static_cast<int32_t>(g_ref.frequency) / int32_t{divisor};
    if ((d < 0 ? -d : d) > limit) return RefRejectStep(nullptr);
    if (g_ref.verdict != nullptr) g_ref.verdict(1, g_ref.rx_offset, g_ref.tx_offset, static_cast<int32_t>(d));
    RefEnd();
}

// ======================= deviation table

OS_Timer* g_request_timer;

void StoreTable(const IOTXRX_DeviationMeasurement* record) {
    uint8_t values[16], frequencies[32];
    IOTXRX_EncodeDeviationTable(record, values, frequencies);
    // If NV_Begin refuses, nothing is written, but the synthesizer still takes the table below for
    // use now.
    if (NV_Begin()) {
        NV_WriteItem(IOTXRX_DEV_VALUES_ITEM, values, sizeof values);
        NV_WriteItem(IOTXRX_DEV_FREQUENCIES_ITEM, frequencies, sizeof frequencies);
        NV_Commit(nullptr);
    }
    SYNTH_SetDeviationTable(record->midpoints, record->measured);
}

// With the built-in level tables in use the event carries 0 even for a good table.
void PostStored(uint32_t ok) {
    OS_PostEvent(OS_TASK_PERS, RFCAL_EVT_DEVIATION_STORED, RFCAL_LevelDefaultsInUse() ? 0 : static_cast<uint8_t>(ok));
}

void RequestStep(void*) {
    if (g_request_timer != nullptr) OS_TimerDelete(&g_request_timer);
    IOTXRX_StartDeviationMeasurement(RFCAL_StoreDeviationTable, kRequestTolerance);
}

void RequestExpiry(void) { OS_PostCall(OS_TASK_CP, RequestStep); }

}  // namespace

extern "C" {

// ---- deviation calibration

void RFCAL_DevCalStart(RFCAL_DevCalCallback* callback, uint32_t f0) {
    // A second start during state 1 is dropped, and its callback with it; a start in a later state
    // is fatal. RFCAL_DevCalBusy tells beforehand.
    if (g_dev_state == 1) return;
    if (g_dev_state != 0) DevFail(0);
    g_dev_state = 1;
    if (g_dev == nullptr) g_dev = static_cast<DevCalContext*>(OS_Calloc(1, sizeof(DevCalContext)));
    g_dev->callback = callback;
    g_dev->f0 = f0;
    SYNTH_SuppressLockReports();
    if (g_dev_object == nullptr) g_dev_object = CreateObject(563);
    DSP_SendMsg101(0);
    IOTXRX_SetFilterIndexed(2, 0);
    UpdateObject(g_dev_object, f0);
    IOTXRX_PostSequence(g_dev_object, DevFirstCompletion);
}

void RFCAL_DevCalDspReply(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    // The array is passed by reference, so PostCp sees its size of 2 rather than that of a
    // pointer. The handler puts the bytes together high byte first.
    PostCp(RFCAL_OnDspMessage77, bytes);
}

void RFCAL_OnDspMessage77(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    DevReply(static_cast<uint16_t>(p[0] << 8 | p[1]));
}

// Expects an object that was just updated: it computes the synthesizer words for w in the profile,
// copies the fine and deviation words into the register image and marks the object before its
// sequence is posted. Without a profile or image nothing but last_w changes.
void RFCAL_ApplyDeviationWord(uint16_t w) {
    if (g_dev != nullptr) g_dev->last_w = w;
    FPGA_RxProfileRecord* record = IOTXRX_ObjectRxProfile(g_dev_object);
    FPGA_RegisterImage* image = IOTXRX_ObjectRxImage(g_dev_object);
    if (record == nullptr || image == nullptr) return;
    SYNTH_SetModulationWords(&record->synth, g_dev != nullptr ? g_dev->f0 : record->synth.lo_hz, w);
    FPGA_SetImageField(FPGA_IMAGE_BANK, 7, 16, 0, record->synth.fine, image);
    FPGA_SetImageField(FPGA_IMAGE_BANK, 9, 16, 0, record->synth.deviation, image);
    FPGA_RxSetImageSwitchC(1, image);
    IOTXRX_MarkObjectDirty(g_dev_object);
}

// ---- reference calibration

void RFCAL_RefCalStart(RFCAL_RefCalCallback* completion, RFCAL_RefCalVerdict* verdict, uint32_t frequency) {
    if (g_ref.state != 0 && g_ref.state != 3) return;
    SYNTH_SuppressLockReports();
    g_ref.rx_offset = g_ref.tx_offset = 0;
    IOTXRX_SetTxRefOffset(0);
    IOTXRX_SetRxRefOffset(0);
    g_ref.state = 1;
    g_ref.completion = completion;
    g_ref.verdict = verdict;
    g_ref.frequency = frequency;
    if (g_ref.object == nullptr) g_ref.object = CreateObject(217);
    UpdateObject(g_ref.object, frequency);
    IOTXRX_PostSequence(g_ref.object, RefCompletion);
}

void RFCAL_RefCalRestart(RFCAL_RefCalCallback* completion, RFCAL_RefCalVerdict* verdict, int32_t tx_offset,
                         int32_t rx_offset) {
    // A restart during a running pass rejects that run, and the new arguments are not stored.
    // Otherwise it uses the frequency kept from the last RFCAL_RefCalStart, which must therefore
    // have come first.
    if (g_ref.state != 0 && g_ref.state != 3) {
        SYNTH_AllowLockReports();
        OS_PostCall(OS_TASK_CP, RefRejectStep);
        return;
    }
    g_ref.state = 4;
    g_ref.completion = completion;
    g_ref.verdict = verdict;
    g_ref.tx_offset = tx_offset;
    g_ref.rx_offset = rx_offset;
    SYNTH_SuppressLockReports();
    IOTXRX_SetTxRefOffset(tx_offset);
    IOTXRX_SetRxRefOffset(rx_offset);
    if (g_ref.object == nullptr) g_ref.object = CreateObject(217);
    UpdateObject(g_ref.object, g_ref.frequency);
    IOTXRX_PostSequence(g_ref.object, RefCompletion);
}

// Ends through the reject step, so the verdict is called with 0. Settle, sample and evaluate steps
// still on their way then find state 0 and return.
void RFCAL_RefCalAbort(void) { OS_PostCall(OS_TASK_CP, RefRejectStep); }

bool RFCAL_RefCalBusy(void) { return g_ref.state != 0 && g_ref.state != 3; }
bool RFCAL_DevCalBusy(void) { return g_dev_state != RFCAL_DEV_IDLE; }

// ---- deviation table

void RFCAL_StoreDeviationTable(uint32_t result, uint32_t ok, IOTXRX_DeviationMeasurement* record) {
    // A failed measurement also posts the event, with 0, and releases the tuning words, so the
    // receiving task gets an answer either way.
    const uint32_t good = ok != 0 && result == 0 && record != nullptr;
    if (good) StoreTable(record);
    PostStored(good);
    FPGA_ReleaseTuningWords();
}

void RFCAL_RequestDeviationTable(uint32_t start, uint32_t have_data, IOTXRX_DeviationMeasurement* record) {
    // Ready data is stored at once; otherwise a measurement follows after 1000 ms. A request
    // during that wait reuses the pending timer instead of creating another.
    if (start != 0 || have_data == 0 || record == nullptr) {
        if (g_request_timer == nullptr) g_request_timer = OS_TimerCreate(RequestExpiry);
        OS_TimerStart(g_request_timer, kRequestDelayMs);
        return;
    }
    StoreTable(record);
    FPGA_ReleaseTuningWords();
    PostStored(1);
}

// ---- tests

void RFCAL_GetDevCalForTest(RFCAL_DevCalView* out) {
    *out = RFCAL_DevCalView{};
    out->state = g_dev_state;
    out->context = g_dev != nullptr;
    // The context is freed when a run ends, so after DevEnd the view shows the state and zeros.
    if (g_dev == nullptr) return;
    const DevCalContext& c = *g_dev;
    out->band = c.band;
    out->wide = c.wide;
    out->f0 = c.f0;
    out->f_low = c.f_low;
    out->f_high = c.f_high;
    out->m_low = c.m_low;
    out->m_high = c.m_high;
    out->count = c.count;
    out->last_w = c.last_w;
    out->last_reply = c.last_reply;
    out->result = c.result;
    out->scale = c.scale;
    out->counter = c.counter;
    out->threshold = c.threshold;
}

uint32_t RFCAL_RefCalStateForTest(void) { return g_ref.state; }

void RFCAL_CalProcResetForTest(void) {
    g_dev_state = 0;
    g_dev = nullptr;
    g_dev_object = nullptr;
    g_reply_armed = false;
    g_ref = RefCal{};
    g_request_timer = nullptr;
}

}  // extern "C"
