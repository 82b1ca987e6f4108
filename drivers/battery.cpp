// The battery monitor.
#include "drivers/battery.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "drivers/adc.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_interp.h"
#include "system/util_standin_log.h"

namespace {

uint32_t g_test_mode = 0;
uint32_t g_test_option = 0;

void ApplyTestControl(void* payload) {
    uint32_t pair[2];
    std::memcpy(pair, payload, sizeof pair);
    g_test_mode = pair[0];
    g_test_option = pair[1];
}

constexpr uint32_t kPoints = 8;
constexpr uint32_t kVolts[kPoints] = {0, 6700, 7000, 7400, 7500, 7700, 8300, 20000};
constexpr uint32_t kNormal[kPoints] = {0, 0, 5, 15, 30, 60, 100, 100};
constexpr uint32_t kCold[kPoints] = {0, 0, 0, 5, 30, 60, 100, 100};
struct Cap {
    uint32_t below_mv;
    uint32_t cap;
};
constexpr Cap kCaps[5] = {{10000, 100}, {7600, 80}, {7300, 30}, {6700, 20}, {6200, 4}};
constexpr int16_t kColdBelow = -9;
constexpr uint32_t kCallsPerUpdate = 200;

bool g_initialised;
UTIL_InterpolationPoint g_normal[kPoints];
UTIL_InterpolationPoint g_cold[kPoints];
cyg_mutex_t g_mutex;
uint8_t g_hold_switch;
uint8_t g_record[BATT_RECORD_BYTES];
uint8_t g_valid;
uint32_t g_calls;
BATT_Listener* g_listener;
BATT_TransmitHook* g_hook;
BATT_TransmitCheck* g_check;
volatile uint8_t g_rf_busy;

bool Cold() {
    int16_t t = 0;
    IO_TemperatureAverage(&t);
    return t < kColdBelow;
}

void Fill(uint8_t* r, uint8_t level, uint8_t present) {
    std::memset(r, 0, BATT_RECORD_BYTES);
    r[7] = 4;  // u32 0, u32 4, u16 0, u8 0
    r[11] = level;
    r[12] = present;
    r[13] = 1;
}

}  // namespace

extern "C" {

void BATT_Init(BATT_TransmitHook* hook, BATT_TransmitCheck* check) {
    g_hook = hook;
    g_check = check;
    if (g_initialised) return;
    UTIL_BuildInterpolationTable(kPoints, kVolts, kNormal, g_normal);
    UTIL_BuildInterpolationTable(kPoints, kVolts, kCold, g_cold);
    cyg_mutex_init(&g_mutex);
    g_valid = 0;
    g_initialised = true;
}

void BATT_Update(void) {
    if (!g_initialised) return;
    const bool transmitting = g_check != nullptr && (g_check(0) != 0 || g_rf_busy != 0);
    if (g_check != nullptr && transmitting && g_record[11] == 0) return;
    g_calls = (g_calls + 1) % kCallsPerUpdate;
    if (g_calls != 1) return;
    uint32_t level = BATT_ReadLevel();
    const uint32_t mv = BATT_ReadVoltage();
    const uint8_t present = mv != 0 ? 1 : 0;
    if (g_check == nullptr || transmitting) {
        level = g_record[11];  // held while the voltage sags
    } else {
        for (const Cap& c : kCaps) {
            if (mv < c.below_mv && level > c.cap) level = c.cap;
        }
    }
    if (!cyg_mutex_lock(&g_mutex)) return;
    Fill(g_record, static_cast<uint8_t>(level), present);
    g_valid = 1;
    cyg_mutex_unlock(&g_mutex);
    if (g_listener != nullptr) g_listener(g_record);
}

BATT_Listener* BATT_SetListener(BATT_Listener* listener) {
    BATT_Listener* previous = g_listener;
    g_listener = listener;
    return previous;
}

uint8_t BATT_GetRecord(uint8_t* out) {
    if (!g_initialised || !cyg_mutex_lock(&g_mutex)) return 0;
    std::memcpy(out, g_record, BATT_RECORD_BYTES);
    const uint8_t valid = g_valid;
    cyg_mutex_unlock(&g_mutex);
    return valid;
}

void BATT_SetRfBusy(uint8_t flag) { g_rf_busy = flag; }
void BAT_SetFlag(uint8_t value) { BATT_SetRfBusy(value); }

uint32_t BATT_ReadVoltage(void) {
    if (g_check != nullptr && g_hook != nullptr && g_check(0) != 0) g_hook(0);
    const uint32_t mv = IO_ReadAdcChannel(2, IO_ADC_FORM_SOURCE_MV, false);
    return mv < 3000 ? 0 : mv;
}

uint32_t BATT_ReadLevel(void) {
    const uint32_t mv = BATT_ReadVoltage();
    uint32_t level = UTIL_Interpolate(mv, kPoints, Cold() ? g_cold : g_normal);
    if (level > 100) {
        SYSERR_Report(145, SYSERR_CALLER(), level, 0);
        level = 100;
    }
    return level;
}

bool BATT_InTransmitWindow(void) {
    const uint32_t mv = BATT_ReadVoltage();
    const uint32_t low = Cold() && g_check != nullptr && g_check(0) != 0 ? 5750 : 6000;
    return low < mv && mv < 9000;
}

// Nothing gives the switch an effect on the monitor or a meaning for its
// answer: it is kept, recorded, and answered with 0.
uint32_t BATT_SetHoldSwitch(uint32_t on) {
    STANDIN_Call("BATT_SetHoldSwitch", nullptr, on);
    g_hold_switch = on != 0 ? 1 : 0;
    return 0;
}
uint8_t BATT_GetHoldSwitch(void) { return g_hold_switch; }

void BATT_TestControl(uint32_t mode, uint32_t option) {
    const uint32_t pair[2] = {mode, option};
    void* p = OS_AllocCallMsg(OS_TASK_CP, &ApplyTestControl, sizeof pair);
    std::memcpy(p, pair, sizeof pair);
    OS_SendCallMsg(OS_TASK_CP);
}

void BATT_GetTestControl(uint32_t* mode, uint32_t* option) {
    *mode = g_test_mode;
    *option = g_test_option;
}

void BATT_ResetForTest(void) {
    g_test_mode = 0;
    g_test_option = 0;
    g_hold_switch = 0;
    g_initialised = false;
    g_mutex = cyg_mutex_t{};
    std::memset(g_record, 0, sizeof g_record);
    g_valid = 0;
    g_calls = 0;
    g_listener = nullptr;
    g_hook = nullptr;
    g_check = nullptr;
    g_rf_busy = 0;
}

}  // extern "C"
