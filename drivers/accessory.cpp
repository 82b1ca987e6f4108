// Option-board status and accessory detection.
//
// The option board posts a 32-bit status word through two 16-bit registers
// and an interrupt; it is split into six fields with a callback each. The
// accessory connector is identified by the ADC voltage of channel 4 together
// with the presence line (digital line 4), polled by the "IO_LO_HP task".
#include "drivers/accessory.h"

#include <cyg/kernel/kapi.h>
#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "drivers/adc.h"
#include "drivers/board_ctrl.h"
#include "drivers/board_irq.h"
#include "drivers/io_lines.h"
#include "drivers/latch.h"
#include "drivers/spibus.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Two sources feed the accessory states. The option board's status word is split into fields in
// the interrupt's deferred routine, and fields 1 and 2 are forwarded to the "IO_HI task", where
// they set states 3 and 0. State 3 arms or stops the detection, and while it is armed the poll
// derives states 1 and 2 from the ADC voltage and the presence line. g_mutex guards the state
// changes and callback registration; callbacks run after it is released.
struct Field {
    uint32_t mask;
    uint32_t shift;
};
// The masks cover all 32 bits without overlap. Field 4 is not shifted, so its bits stay where they
// are in the word. Example: 0x10800005 gives field 0 = 5, field 1 = 1, field 5 = 2 and the rest 0.
constexpr Field kFields[IO_OPTION_FIELDS] = {
    {0x003F7FFF, 0}, {0x10000000, 28}, {0x20000000, 29}, {0x40000000, 30}, {0x8F008000, 0}, {0x00C00000, 22},
};

constexpr uint32_t kPresenceLine = 4;
constexpr uint32_t kAccessoryChannel = 4;
constexpr uint32_t kWindowFloor = 13759;
constexpr uint32_t kUndecided = 2;
constexpr uint32_t kLineUnknown = 2;
constexpr uint32_t kMismatchLimit = 10;
constexpr uint32_t kWakeWaitMs = 100;

uint32_t g_field_value[IO_OPTION_FIELDS];
IO_OptionFieldCallback* g_field_callback[IO_OPTION_FIELDS];
// Cleared by the first valid status word, which ends the wait in IO_OptionBoardStart.
volatile uint8_t g_wait_flag = 1;

// A static object usable before IO_AccessoryInit (the audio output start
// registers for state 3 earlier, in the "IO_HI task" init).
cyg_mutex_t g_mutex;
uint8_t g_state[IO_ACCESSORY_STATES];
IO_AccessoryCallback* g_state_callback[IO_ACCESSORY_STATES];
uint32_t g_detect = IO_DETECT_IDLE;
uint32_t g_mismatches;
uint32_t g_last_line = kLineUnknown;

void StartDetection() {
    if (IO_AssignInputLine(kPresenceLine, 0, 25, 0) == IO_LINE_OK) {
        g_detect = IO_DETECT_WITH_LINE;
        g_mismatches = 0;
    } else {
        // Without the presence line the detection still runs, on the ADC windows alone.
        g_detect = IO_DETECT_ADC_ONLY;
        SYSERR_Report(228, SYSERR_HERE(), 0, 0);
    }
}

void StopDetection() {
    if (IO_ReleaseLine(kPresenceLine) != IO_LINE_OK) SYSERR_Report(247, SYSERR_HERE(), 0, 0);
    g_detect = IO_DETECT_IDLE;
    // Forgetting the level makes the next detection treat its first line reading as a start value,
    // not as a change. States 1 and 2 keep their last values.
    g_last_line = kLineUnknown;
    g_mismatches = 0;
}

// Keeps detection running exactly while state 3 is 1. A repeated call with the same state does
// nothing, so the line is not claimed twice.
void EvaluateArming() {
    if (g_detect == IO_DETECT_IDLE && g_state[3] == 1) {
        StartDetection();
    } else if (g_detect != IO_DETECT_IDLE && g_state[3] != 1) {
        StopDetection();
    }
}

// A field-1 or field-2 change, in the "IO_HI task".
void ApplyField(uint32_t state, uint32_t value) {
    cyg_mutex_lock(&g_mutex);
    g_state[state] = value != 0 ? 1 : 0;
    // Callback and value are taken under the mutex but used after it is released: a callback that
    // calls IO_AccessoryRegister would otherwise block on the mutex its own task holds.
    IO_AccessoryCallback* callback = g_state_callback[state];
    const uint32_t now = g_state[state];
    cyg_mutex_unlock(&g_mutex);
    if (state == 3) EvaluateArming();
    if (callback != nullptr) callback(now);
}
void Field1InIoHi(void* payload) { ApplyField(3, *static_cast<const uint32_t*>(payload)); }
void Field2InIoHi(void* payload) { ApplyField(0, *static_cast<const uint32_t*>(payload)); }

// The value is copied into the message because the pointer given to a forwarder refers to a local
// of the status handler, gone by the time the task runs. The task is needed because ApplyField
// takes a mutex, which a deferred routine must not do.
void Forward(OS_CallFunction* fn, uint32_t value) {
    auto* payload = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_IO_HI, fn, sizeof(uint32_t)));
    *payload = value;
    OS_SendCallMsg(OS_TASK_IO_HI);
}

// The window test: both readings of channel 4, 2000 us apart. Results per
// detection: 0, 1 or undecided.
void WindowTest(uint32_t* d1, uint32_t* d2) {
    *d1 = *d2 = kUndecided;
    const uint32_t a = IO_ReadAdcChannel(kAccessoryChannel, 0, true);
    // At or below the floor both results stay undecided, and the poll falls back on the line or
    // the old states.
    if (a <= kWindowFloor) return;
    const uint64_t start = OS_GetTimeUs();
    while (OS_GetTimeUs() - start < 2000) {
    }
    const uint32_t b = IO_ReadAdcChannel(kAccessoryChannel, 0, true);
    if (b <= kWindowFloor) return;
    const auto in1 = [](uint32_t v) { return v >= 13760 && v <= 28544; };
    const auto in2 = [](uint32_t v) { return v >= 28608 && v <= 41984; };
    // Both readings must agree. 20000 twice gives d1 = 1 and d2 = 0; 30000 twice gives d1 = 0 and
    // d2 = 1; 20000 then 30000 leaves both undecided, which filters out a voltage still moving.
    if (in1(a) && in1(b)) *d1 = 1;
    else if (a > 28544 && b > 28544) *d1 = 0;
    if (in2(a) && in2(b)) *d2 = 1;
    else if (!in2(a) && !in2(b)) *d2 = 0;
}

}  // namespace

extern "C" {

// ---- option board

void IO_OptionBoardStart(void) {
    if (BOARD_GetOptionCode() != 7) return;
    {
        // The old word and fields are cleared before the interrupt is unmasked, so the first word
        // is compared with zeros and each nonzero field counts as a change.
        const uint32_t old = HAL_DisableInterrupts();
        HAL_Write32(IO_OPTION_STATUS_HIGH, 0);
        for (uint32_t& v : g_field_value) v = 0;
        HAL_RestoreInterrupts(old);
    }
    HAL_UnmaskBoardInterrupt(HAL_BOARD_IRQ_OPTION_BOARD);
    SPIBUS_Transfer(nullptr, nullptr, 0, SPIBUS_DEV_WAKE);
    // Wait for the first status word, at most 100 ms, sleeping a tick at a
    // time so that the word's interrupt can arrive.
    const uint64_t start = OS_GetTimeMs();
    // A timeout is not reported; the start just goes on with the fields at 0.
    while (g_wait_flag != 0 && OS_GetTimeMs() - start < kWakeWaitMs) {
        cyg_thread_delay(1);
    }
}

void IO_OptionBoardStatusHandler(void) {
    const uint32_t old = HAL_DisableInterrupts();
    const uint32_t low = HAL_Read32(IO_OPTION_STATUS_LOW) & 0xFFFF;
    const uint32_t high = HAL_Read32(IO_OPTION_STATUS_HIGH) & 0xFFFF;
    // A half reading 0xFFFF voids the whole word: the fields keep their values and the start keeps
    // waiting.
    if (low == 0xFFFF || high == 0xFFFF) {
        HAL_RestoreInterrupts(old);
        return;
    }
    HAL_Write32(IO_OPTION_STATUS_HIGH, 0);
    HAL_RestoreInterrupts(old);
    g_wait_flag = 0;
    const uint32_t word = (high << 16) | low;
    for (uint32_t f = 0; f < IO_OPTION_FIELDS; ++f) {
        uint32_t value = (word & kFields[f].mask) >> kFields[f].shift;
        // A change without a callback is still stored below, so a later registration gets it as
        // its return value. During the callback IO_OptionBoardGetField still gives the old value.
        if (value != g_field_value[f] && g_field_callback[f] != nullptr) {
            OS_SetContextMarker(IO_CONTEXT_OPTION_BOARD);
            OS_TraceIdAdvance();
            g_field_callback[f](&value);
            OS_SetContextMarker(OS_CONTEXT_NONE);
        }
        g_field_value[f] = value;
    }
    g_field_value[3] = 0;  // field 3 is an event: every word with it set is delivered
}

uint32_t IO_OptionBoardRegister(uint32_t field, IO_OptionFieldCallback* callback) {
    if (field >= IO_OPTION_FIELDS) {
        SYSERR_Report(139, SYSERR_CALLER(), field, 0);
        return 0;
    }
    // Null is reported but stored all the same, which removes the callback.
    if (callback == nullptr) SYSERR_Report(140, SYSERR_CALLER(), field, 0);
    const uint32_t old = HAL_DisableInterrupts();
    g_field_callback[field] = callback;
    HAL_RestoreInterrupts(old);
    return g_field_value[field];
}

uint32_t IO_OptionBoardGetField(uint32_t field) { return field < IO_OPTION_FIELDS ? g_field_value[field] : 0; }

void IO_OptionField1Forwarder(uint32_t* value) { Forward(&Field1InIoHi, *value); }
void IO_OptionField2Forwarder(uint32_t* value) { Forward(&Field2InIoHi, *value); }

// ---- accessory states

void IO_AccessoryInit(void) {
    cyg_mutex_init(&g_mutex);
    LATCH_Init();
    // The returned values seed states 0 and 3, since a word that came before the registration
    // triggers no forwarder. No accessory callback runs for these first values.
    const uint32_t f2 = IO_OptionBoardRegister(2, &IO_OptionField2Forwarder);
    const uint32_t f1 = IO_OptionBoardRegister(1, &IO_OptionField1Forwarder);
    cyg_mutex_lock(&g_mutex);
    g_state[0] = f2 != 0 ? 1 : 0;
    g_state[3] = f1 != 0 ? 1 : 0;
    cyg_mutex_unlock(&g_mutex);
    LATCH_SetAccessoryLine(0, true);
    LATCH_SetAccessoryLine(1, true);
    g_mismatches = 0;
    g_detect = IO_DETECT_IDLE;
    EvaluateArming();
}

uint8_t IO_AccessoryRegister(uint32_t state, IO_AccessoryCallback* callback) {
    if (state >= IO_ACCESSORY_STATES) {
        SYSERR_Report(153, SYSERR_CALLER(), state, 0);
        return 0;
    }
    cyg_mutex_lock(&g_mutex);
    g_state_callback[state] = callback;
    // Read under the same lock as the callback is stored, so a change is either in the returned
    // value or reported to the new callback.
    const uint8_t v = g_state[state];
    cyg_mutex_unlock(&g_mutex);
    return v;
}

uint8_t IO_AccessoryGetState(uint32_t state) {
    if (state >= IO_ACCESSORY_STATES) {
        SYSERR_Report(259, SYSERR_CALLER(), state, 0);
        return 0;
    }
    return g_state[state];
}

uint32_t IO_AccessoryDetectionState(void) { return g_detect; }

void IO_AccessoryPoll(void) {
    if (g_detect == IO_DETECT_IDLE) return;
    uint32_t d1, d2;
    WindowTest(&d1, &d2);
    uint32_t c1, c2;
    if (g_detect == IO_DETECT_WITH_LINE) {
        const uint32_t line = IO_ReadDigitalLine(kPresenceLine);
        if (g_last_line != kLineUnknown) {
            // A line that moved since the last poll beats the ADC; a steady line leaves the choice
            // to the ADC, then to the old state.
            if (line != g_last_line) c1 = line;
            else c1 = d1 != kUndecided ? d1 : g_state[1];
        } else {
            c1 = d1 != kUndecided ? d1 : line;
        }
        g_last_line = line;
        c2 = d2 != kUndecided ? d2 : g_state[2];
        // Counts polls in a row where the line reads 1 but the ADC says 0; one poll without that
        // conflict restarts the count.
        if (line == 1 && d1 == 0) {
            ++g_mismatches;
        } else {
            g_mismatches = 0;
        }
        // The eleventh mismatch in a row drops the line from the next poll on.
        if (g_mismatches > kMismatchLimit) {
            g_detect = IO_DETECT_ADC_ONLY;
            g_last_line = kLineUnknown;
        }
    } else {
        c1 = d1 != kUndecided ? d1 : g_state[1];
        c2 = d2 != kUndecided ? d2 : g_state[2];
    }
    const uint32_t cand[2] = {c1, c2};
    bool changed[2] = {false, false};
    IO_AccessoryCallback* callbacks[2] = {nullptr, nullptr};
    cyg_mutex_lock(&g_mutex);
    for (uint32_t i = 0; i < 2; ++i) {
        if (g_state[1 + i] != cand[i]) {
            g_state[1 + i] = static_cast<uint8_t>(cand[i]);
            changed[i] = true;
            callbacks[i] = g_state_callback[1 + i];
        }
    }
    cyg_mutex_unlock(&g_mutex);
    for (uint32_t to = 0; to < 2; ++to) {  // those that went to 0 first, then to 1
        for (uint32_t i = 0; i < 2; ++i) {
            // When state 1 gives way to state 2, state 1's listener hears 0 before state 2's hears
            // 1, so the two are not reported as present together.
            if (changed[i] && cand[i] == to && callbacks[i] != nullptr) callbacks[i](to);
        }
    }
}

void IO_AccessorySetStateForTest(uint32_t state, uint8_t value) {
    if (state < IO_ACCESSORY_STATES) g_state[state] = value;
}

void IO_AccessoryResetForTest(void) {
    for (uint32_t f = 0; f < IO_OPTION_FIELDS; ++f) {
        g_field_value[f] = 0;
        g_field_callback[f] = nullptr;
    }
    g_wait_flag = 1;
    g_mutex = cyg_mutex_t{};
    for (uint32_t s = 0; s < IO_ACCESSORY_STATES; ++s) {
        g_state[s] = 0;
        g_state_callback[s] = nullptr;
    }
    g_detect = IO_DETECT_IDLE;
    g_mismatches = 0;
    g_last_line = kLineUnknown;
}

}  // extern "C"
