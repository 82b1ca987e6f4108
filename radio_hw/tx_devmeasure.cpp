// The transmit deviation-table measurement (see the header).
#include "radio_hw/tx_devmeasure.h"

#include "drivers/adc.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Measures the deviation slopes as a chain of callbacks. StartStep fills the record and prepares
// the first frequency, PointCallback starts the settling timer, and its expiry posts PointStep,
// which averages the readings and prepares the next frequency. After the ninth point the slopes
// are computed and FinishStep hands the result over once the transmitter-off sequence calls back.
// The chain keeps its state in the variables below, and a set g_record marks a measurement as
// running. The encode, decode and load functions convert the table to and from its settings items.
constexpr uint32_t kSettleMs = 20;
constexpr uint32_t kReadings = 20;
constexpr uint32_t kU16 = 1, kU32 = 3;

IOTXRX_DeviationResult* g_callback;
// Heap record owned by the chain from StartStep until FinishStep frees it.
IOTXRX_DeviationMeasurement* g_record;
uint32_t g_status;
uint32_t g_pass;
OS_Timer* g_timer;
bool g_posted;  // a transmit sequence was posted by this measurement

struct StartArgs {
    IOTXRX_DeviationResult* callback;
    uint8_t tolerance;
};

void Report(uint32_t code, uint32_t a = 0, uint32_t b = 0) { SYSERR_Report(code, SYSERR_HERE(), a, b); }

// Last step of both normal and early ends. The event is null when no transmit sequence was posted,
// so there is no sequence outcome to report; g_status and g_pass must already be set.
void FinishStep(const IOTXRX_SequenceEvent* event) {
    if (event != nullptr) {
        switch (event->event) {
        case 9: Report(429); break;
        case 10: Report(430); break;
        case 8: Report(431); break;
        default: break;
        }
        if (event->code != 0) Report(432, event->code, event->event);
    }
    if (g_timer != nullptr) OS_TimerDelete(&g_timer);
    SYNTH_AllowLockReports();
    IOTXRX_DeviationResult* callback = g_callback;
    IOTXRX_DeviationMeasurement* record = g_record;
    // Both pointers are cleared before the callback runs, so a callback that calls
    // IOTXRX_LoadDeviationTable does not find a measurement still running.
    g_callback = nullptr;
    g_record = nullptr;
    if (callback != nullptr) callback(g_status, g_pass, record);
    // The record is freed as soon as the callback returns, so the callback must copy whatever it
    // wants to keep.
    if (record != nullptr) OS_Free(record);
}

void FinishCallback(void* event) { FinishStep(static_cast<const IOTXRX_SequenceEvent*>(event)); }

void PointCallback(void* event) {
    const auto* e = static_cast<const IOTXRX_SequenceEvent*>(event);
    switch (e->event) {
    case 9: Report(388); break;
    case 10: Report(389); break;
    case 8: Report(390); break;
    default: break;
    }
    if (e->code != 0) Report(391, e->code, e->event);
    // The timer is still started without a record; PointStep then ends the run with
    // IOTXRX_DEV_NO_RECORD.
    if (g_record == nullptr) Report(394);
    if (g_timer != nullptr) OS_TimerStart(g_timer, kSettleMs);
}

void Prepare(uint32_t frequency) {
    // Set before posting, so that FinishEarly knows it has to switch the transmitter off.
    g_posted = true;
    IOTXRX_TxSequencePost(frequency, PointCallback);
}

// An early end: the transmitter goes off first (when this measurement
// prepared it), then the result.
void FinishEarly(uint32_t status) {
    g_status = status;
    g_pass = 0;
    if (g_posted) {
        IOTXRX_TxSequenceRepost(FinishCallback);
    } else {
        // Nothing was posted, so no sequence callback would come; the result is delivered
        // directly.
        FinishStep(nullptr);
    }
}

void PointStep(void*) {
    if (FPGA_TxFlag5() == 0) return FinishEarly(IOTXRX_DEV_NOT_READY);
    if (g_record == nullptr) return FinishEarly(IOTXRX_DEV_NO_RECORD);
    IOTXRX_DeviationMeasurement* r = g_record;
    if (r->point >= IOTXRX_DEV_POINTS) return;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kReadings; ++i) sum += IO_ReadChannel3Now();
    // The division drops the remainder: a sum of 8019 over 20 readings is stored as 400.
    r->samples[r->point] = static_cast<uint16_t>(sum / kReadings);
    ++r->point;
    // The point was already advanced, so this prepares the next frequency, and the chain continues
    // in PointCallback.
    if (r->point < IOTXRX_DEV_POINTS) return Prepare(r->frequencies[r->point]);
    // The result is ready before the transmitter-off completion hands it over.
    g_pass = IOTXRX_ComputeDeviationSlopes(r);
    IOTXRX_TxSequenceRepost(FinishCallback);
}

void TimerExpiry(void) { OS_PostCall(OS_TASK_IO_HI, PointStep); }

void StartStep(void* payload) {
    const StartArgs args = *static_cast<StartArgs*>(payload);
    g_status = IOTXRX_DEV_FINISHED;
    g_pass = 0;
    g_posted = false;
    if (g_callback != nullptr) Report(IOTXRX_ERR_DEV_CALLBACK_REPLACED);
    g_callback = args.callback;
    // A record left from a run still in progress is reused, and its point index is set back to 0
    // below.
    if (g_record != nullptr) {
        Report(IOTXRX_ERR_DEV_RECORD_REUSED);
    } else {
        g_record = static_cast<IOTXRX_DeviationMeasurement*>(OS_Calloc(1, sizeof(IOTXRX_DeviationMeasurement)));
    }
    IOTXRX_DeviationMeasurement* r = g_record;
    if (!DB_IsLoaded(0) ||
        DB_ReadArray(nullptr, 0x002B03, 0, IOTXRX_DEV_POINTS, kU32, r->frequencies, 0) != IOTXRX_DEV_POINTS) {
        return FinishEarly(IOTXRX_DEV_NO_DATABASE);
    }
    for (uint32_t i = 0; i < IOTXRX_DEV_SLOPES; ++i) {
        // The sum is formed in 64 bits so that it cannot wrap before halving: 450000000 and
        // 460000000 Hz give 455000000 Hz.
        r->midpoints[i] = static_cast<uint32_t>((uint64_t{r->frequencies[i]} + r->frequencies[i + 1]) / 2);
    }
    r->point = 0;
    uint8_t item[16] = {};
    r->settings_valid = NV_ReadItem(IOTXRX_DEV_VALUES_ITEM, item, sizeof item) ? 1 : 0;
    for (uint32_t i = 0; i < IOTXRX_DEV_SLOPES; ++i) {
        r->expected[i] = static_cast<uint16_t>(item[2 * i] << 8 | item[2 * i + 1]);
    }
    // The caller's tolerance applies only when the expected slopes came from the settings item;
    // otherwise the slopes come from database 0 and the default tolerance is used.
    if (r->settings_valid) {
        r->tolerance = args.tolerance;
    } else {
        r->tolerance = IOTXRX_DEV_DEFAULT_TOLERANCE;
        DB_ReadArray(nullptr, 0x002B05, 0, IOTXRX_DEV_SLOPES, kU16, r->expected, 0);
    }
    if (g_timer == nullptr) g_timer = OS_TimerCreate(TimerExpiry);
    // Lock reports stay suppressed while the synthesiser steps through the points; FinishStep
    // allows them again.
    SYNTH_SuppressLockReports();
    Prepare(r->frequencies[0]);
}

}  // namespace

extern "C" {

void IOTXRX_StartDeviationMeasurement(IOTXRX_DeviationResult* callback, uint8_t tolerance) {
    auto* p = static_cast<StartArgs*>(OS_AllocCallMsg(OS_TASK_IO_HI, StartStep, sizeof(StartArgs)));
    *p = StartArgs{callback, tolerance};
    OS_SendCallMsg(OS_TASK_IO_HI);
}

void IOTXRX_EncodeDeviationTable(const IOTXRX_DeviationMeasurement* record, uint8_t values[16],
                                 uint8_t frequencies[32]) {
    for (uint32_t i = 0; i < IOTXRX_DEV_SLOPES; ++i) {
        values[2 * i] = static_cast<uint8_t>(record->measured[i] >> 8);
        values[2 * i + 1] = static_cast<uint8_t>(record->measured[i]);
        // Most significant byte first: 455000000 Hz is 0x1B1EBFC0 and is stored as 1B 1E BF C0.
        for (uint32_t k = 0; k < 4; ++k) frequencies[4 * i + k] = static_cast<uint8_t>(record->midpoints[i] >> (24 - 8 * k));
    }
}

void IOTXRX_DecodeDeviationTable(const uint8_t values[16], const uint8_t frequencies[32],
                                 uint16_t value_out[IOTXRX_DEV_SLOPES], uint32_t frequency_out[IOTXRX_DEV_SLOPES]) {
    for (uint32_t i = 0; i < IOTXRX_DEV_SLOPES; ++i) {
        value_out[i] = static_cast<uint16_t>(values[2 * i] << 8 | values[2 * i + 1]);
        uint32_t f = 0;
        for (uint32_t k = 0; k < 4; ++k) f = f << 8 | frequencies[4 * i + k];
        frequency_out[i] = f;
    }
}

void IOTXRX_LoadDeviationTable(void) {
    if (g_record != nullptr) Report(IOTXRX_ERR_DEV_LOAD_WHILE_RUNNING);
    uint8_t values[16] = {}, frequencies[32] = {};
    NV_ReadItem(IOTXRX_DEV_VALUES_ITEM, values, sizeof values);
    NV_ReadItem(IOTXRX_DEV_FREQUENCIES_ITEM, frequencies, sizeof frequencies);
    uint16_t v[IOTXRX_DEV_SLOPES];
    uint32_t f[IOTXRX_DEV_SLOPES];
    IOTXRX_DecodeDeviationTable(values, frequencies, v, f);
    SYNTH_SetDeviationTable(f, v);
}

// Works on the record alone, without hardware. The loop goes on after a failed slope, so all eight
// measured values are filled in even when the result is 0.
uint32_t IOTXRX_ComputeDeviationSlopes(IOTXRX_DeviationMeasurement* r) {
    uint32_t pass = 1;
    for (uint32_t i = 1; i < IOTXRX_DEV_POINTS; ++i) {
        uint16_t slope = 65535;
        // Equal neighbouring samples would divide by zero, so the slope keeps its 65535 marker.
        if (r->samples[i] != r->samples[i - 1]) {
            slope = static_cast<uint16_t>(UTIL_DivRoundSigned(
                static_cast<int32_t>(r->frequencies[i] - r->frequencies[i - 1]),
                static_cast<int32_t>(r->samples[i]) - static_cast<int32_t>(r->samples[i - 1])));
        }
        r->measured[i - 1] = slope;
        // Within tolerance percent of the expected slope (32-bit arithmetic).
        const uint32_t e = r->expected[i - 1];
        // Both sides are scaled by 100 to avoid a division. With 25000 expected and 35 percent,
        // the limits are 1625000 and 3375000, so slopes from 16250 to 33750 pass.
        const uint32_t l = uint32_t{r->tolerance} * e;
        const uint32_t s = uint32_t{slope} * 100;
        if (s > e * 100 + l || s < e * 100 - l) pass = 0;
    }
    return pass;
}

bool IOTXRX_DeviationMeasurementRunning(void) { return g_record != nullptr; }

void IOTXRX_DevMeasureResetForTest(void) {
    g_callback = nullptr;
    g_record = nullptr;
    g_status = 0;
    g_pass = 0;
    g_timer = nullptr;
    g_posted = false;
}

}  // extern "C"
