// The output latch and the named control lines behind it.
#include "drivers/latch.h"

#include <cyg/kernel/kapi.h>

#include "drivers/accessory.h"
#include "drivers/board_ctrl.h"
#include "drivers/spibus.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Drives a latch of four 4-bit registers over the SPI bus and gives its bits names: panel
// indicators, audio switches, GPS power, accessory lines and Bluetooth lines. The named setters
// end in LATCH_Write, which merges the new bits into g_copy under g_mutex and sends one byte if
// the register changes. State is answered from g_copy, not from the hardware. Bluetooth wake
// events take the opposite way: LATCH_BtWakeForwarder posts them to the "IO_HI task", where
// WakeInIoHi runs the callback set with LATCH_BtEnableOn. LATCH_BtInit must have run before such
// an event is handled.
constexpr uint8_t kSelectNibble[4] = {0x10, 0x20, 0x40, 0x80};

// A static object usable before LATCH_Init: the "IO_HI task" init writes
// the latch first (a zero-filled mutex is a valid unlocked mutex).
cyg_mutex_t g_mutex;
uint8_t g_copy[4];
LATCH_WakeCallback* g_wake_callback;
bool g_bt_init_done;

void WakeInIoHi(void* payload) {
    const uint32_t value = *static_cast<const uint32_t*>(payload);
    if (!g_bt_init_done) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // The callback may have been cleared between posting and delivery, so it is tested here, at
    // the time of the call.
    if (g_wake_callback != nullptr && value != 0) g_wake_callback();
}

void CheckBtLine(uint32_t line) {
    if (line > 1) SYSERR_Fatal(line, 2, SYSERR_CALLER());
}

bool OneIntInRange(const SICCTM_Request* request, int32_t max) {
    // Flavour and count are tested first, so the value is examined only when exactly one integer
    // is present.
    return sidata_IsFlavour(&request->params, sidata_FLAVOUR_INT_32S) &&
           sidata_GetInt32sCount(&request->params) == 1 && sidata_IsInt32sInRange(&request->params, 0, 0, max);
}

}  // namespace

extern "C" {

void LATCH_Init(void) {
    // Nobody may hold the mutex at this point, since initialising it discards its state.
    cyg_mutex_init(&g_mutex);
    SPIBUS_SetDeviceLock(SPIBUS_DEV_LATCH, &g_mutex);
}

void LATCH_Write(uint32_t reg, uint32_t value, uint32_t mask) {
    if (reg > 3) SYSERR_Fatal(reg, 4, SYSERR_CALLER());
    if (value > 15) SYSERR_Fatal(value, 15, SYSERR_CALLER());
    if (mask > 15) SYSERR_Fatal(mask, 15, SYSERR_CALLER());
    cyg_mutex_lock(&g_mutex);
    // Bits outside the mask keep their copy. With register 1 at 0x4, value 0x1 and mask 0xB give
    // 0x1 | 0x4 = 0x5, sent as 0x20 | 0x5 = 0x25.
    const uint8_t next = static_cast<uint8_t>((value & mask) | (g_copy[reg] & ~mask & 0x0F));
    // An unchanged register costs no bus transfer, which relies on g_copy matching the latch.
    if (next != g_copy[reg]) {
        g_copy[reg] = next;
        const uint8_t byte = static_cast<uint8_t>(kSelectNibble[reg] | next);
        SPIBUS_Transfer(&byte, nullptr, 1, SPIBUS_DEV_LATCH);
    }
    cyg_mutex_unlock(&g_mutex);
}

// The complement is cut to four bits because LATCH_Write rejects values above 15; the mask then
// reduces it to zeros in the chosen bits.
void LATCH_SetBits(uint32_t reg, uint32_t bits, bool on) { LATCH_Write(reg, on ? bits : (~bits & 0x0F), bits); }

uint32_t LATCH_TestBits(uint32_t reg, uint32_t bits) {
    if (reg > 3) SYSERR_Fatal(reg, 4, SYSERR_CALLER());
    cyg_mutex_lock(&g_mutex);
    // Gives 1 only if all the requested bits are set, not just some of them.
    const uint32_t all = (g_copy[reg] & bits) == bits ? 1 : 0;
    cyg_mutex_unlock(&g_mutex);
    return all;
}

// Takes no lock and wraps the register number, so 5 reads register 1.
uint8_t LATCH_GetCopy(uint32_t reg) { return g_copy[reg & 3]; }

// ---- audio output switches (register 1)
void LATCH_AudioAllOff(void) { LATCH_Write(1, 0, 0x0F); }
// Leaves 0x1 set and clears 0x2 and 0x8; bit 0x4 is outside the mask and keeps its state.
void LATCH_AudioOutputsOff(void) { LATCH_Write(1, 0x1, 0x1 | 0x2 | 0x8); }
// Both choices keep 0x1 and differ in 0x2 for the speaker or 0x8 otherwise, so one write switches
// over without both being on.
void LATCH_AudioSelect(bool speaker) { LATCH_Write(1, speaker ? 0x3 : 0x9, 0xB); }
void LATCH_AudioSelectByBoard(bool speaker) {
    if (BOARD_IsVariant12()) {
        LATCH_AudioSelect(speaker);
    } else {
        // On other boards the argument has no effect and both outputs go off.
        LATCH_AudioOutputsOff();
    }
}
void LATCH_AudioPowerUp(void) {
    // Two transfers in order: 0x4 alone first, then 0x1 joins it, giving 0x5.
    LATCH_Write(1, 0x4, 0x0F);
    LATCH_AudioOutputsOff();
}

// ---- GPS power and accessory lines (register 2)
void LATCH_GpsPowerOn(void) { LATCH_SetBits(2, 0x4, true); }
void LATCH_GpsPowerOff(void) { LATCH_SetBits(2, 0x4, false); }
bool LATCH_IsGpsPowered(void) { return LATCH_TestBits(2, 0x4) != 0; }
void LATCH_SetAccessoryLine(uint32_t line, bool on) {
    if (line > 1) {
        SYSERR_Report(533, SYSERR_CALLER(), line, 0);
        return;
    }
    LATCH_SetBits(2, 1u << line, on);
}

// ---- panel indicators (register 0)
void LATCH_IndicatorAOn(void) { LATCH_SetBits(0, 0x1, true); }
void LATCH_IndicatorAOff(void) { LATCH_SetBits(0, 0x1, false); }
void LATCH_IndicatorBColour1(bool on) { LATCH_SetBits(0, 0x2, on); }
void LATCH_IndicatorBColour2(bool on) { LATCH_SetBits(0, 0x4, on); }
void LATCH_IndicatorBBoth(bool on) { LATCH_SetBits(0, 0x6, on); }

// ---- Bluetooth lines (register 3: control 0x1/0x2, enable 0x4/0x8)
void LATCH_BtEnableOn(uint32_t line, LATCH_WakeCallback* callback) {
    CheckBtLine(line);
    if (line == 0) g_wake_callback = callback;
    LATCH_SetBits(3, 0x4u << line, true);
}
void LATCH_BtEnableOff(uint32_t line) {
    CheckBtLine(line);
    if (line == 0) g_wake_callback = nullptr;
    LATCH_SetBits(3, 0x4u << line, false);
}
void LATCH_BtControlOn(uint32_t line) {
    CheckBtLine(line);
    LATCH_SetBits(3, 0x1u << line, true);
}
void LATCH_BtControlOff(uint32_t line) {
    CheckBtLine(line);
    LATCH_SetBits(3, 0x1u << line, false);
}

void LATCH_BtInit(void) {
    if (g_bt_init_done) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    // Set before the forwarder is registered, because WakeInIoHi treats a wake without this flag
    // as fatal.
    g_bt_init_done = true;
    IO_OptionBoardRegister(3, &LATCH_BtWakeForwarder);
    LATCH_BtEnableOff(0);
    LATCH_BtEnableOff(1);
}

void LATCH_BtPowerSequence(void) {
    LATCH_BtEnableOff(0);
    LATCH_BtEnableOff(1);
    LATCH_BtControlOff(1);
    OS_SleepMs(20);
    LATCH_BtEnableOn(0, g_wake_callback);
    OS_SleepMs(20);
    LATCH_BtControlOn(1);
    OS_SleepMs(50);
    LATCH_BtEnableOn(1, nullptr);
    OS_SleepMs(100);
    LATCH_BtEnableOff(0);
}

void LATCH_BtWakeForwarder(uint32_t* value) {
    // The value is copied into the message, so the callback runs later in the "IO_HI task" and not
    // in the caller's context.
    auto* payload = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_IO_HI, &WakeInIoHi, sizeof(uint32_t)));
    *payload = *value;
    OS_SendCallMsg(OS_TASK_IO_HI);
}

// ---- test commands

void LATCH_Cmd89(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!OneIntInRange(request, 3)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const int32_t v = sidata_GetInt32s(&request->params, 0);
    // Both colours go off first, so a change from 1 to 2 does not leave the first one lit, and 0
    // simply stays dark.
    LATCH_IndicatorBBoth(false);
    if (v == 1) LATCH_IndicatorBColour1(true);
    if (v == 2) LATCH_IndicatorBColour2(true);
    if (v == 3) LATCH_IndicatorBBoth(true);
    reply->status = SICCTM_STATUS_REPLY;
}

void LATCH_Cmd91(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!OneIntInRange(request, 3)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Values 1 to 3 all switch the indicator on.
    if (sidata_GetInt32s(&request->params, 0) == 0) {
        LATCH_IndicatorAOff();
    } else {
        LATCH_IndicatorAOn();
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void LATCH_Cmd240(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const sidata_ParamList* p = &request->params;
    // Preset to the error, so every path that does not match a valid form can simply leave.
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    if (!sidata_IsFlavour(p, sidata_FLAVOUR_INT_32S)) return;
    const uint32_t count = sidata_GetInt32sCount(p);
    // The parameter count picks the action: one value reads an accessory state, two values set an
    // accessory line on or off.
    if (count == 1 && sidata_IsInt32sInRange(p, 0, 0, 4)) {
        sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
        sidata_AddInt32s(&reply->results, IO_AccessoryGetState(static_cast<uint32_t>(sidata_GetInt32s(p, 0))));
        reply->status = SICCTM_STATUS_REPLY;
    } else if (count == 2 && sidata_IsInt32sInRange(p, 0, 0, 1) && sidata_IsInt32sInRange(p, 1, 0, 1)) {
        LATCH_SetAccessoryLine(static_cast<uint32_t>(sidata_GetInt32s(p, 0)), sidata_GetInt32s(p, 1) != 0);
        reply->status = SICCTM_STATUS_REPLY;
    }
}

void LATCH_ResetForTest(void) {
    // A zero-filled mutex counts as unlocked; g_copy is cleared without any transfer to the latch.
    g_mutex = cyg_mutex_t{};
    for (uint8_t& c : g_copy) c = 0;
    g_wake_callback = nullptr;
    g_bt_init_done = false;
}

}  // extern "C"
