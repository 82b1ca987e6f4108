// Shut-down preparation and the board monitor loop: the loop the radio waits
// in (error mode, halt loop) with everything else stopped, watching the
// panel, the auxiliary inputs and the supply, and leaving only by a reboot
// through the boot loader.
#include "drivers/hal_monitor.h"

#include <cyg/kernel/kapi.h>
#include <hal/hal_io.h>
#include <plat/hooks.h>

#include "drivers/adc.h"
#include "drivers/board_ctrl.h"
#include "drivers/hal_board.h"
#include "drivers/hal_tasks.h"
#include "drivers/panel_caps.h"
#include "drivers/spibus.h"
#include "pers/pers_auxinputs.h"
#include "radio_hw/dsp_link.h"
#include "system/os_callafter.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"

namespace {
constexpr uint32_t kDataCacheBits = 0x3u << 2;
constexpr uint32_t kPassMs = 10;
constexpr uint16_t kSlot2Passes = 500;   // capability 25 held for 5 s
constexpr uint16_t kExitPasses = 400;    // 4 s
constexpr uint16_t kSupplyPasses = 10;
constexpr uint32_t kCap25 = 25, kCap26 = 26;
constexpr uint32_t kCapPresent = 0, kCapNone = 4;

enum SlotState : uint32_t { kActive = 0, kInactive = 1, kNotPresent = 2 };

struct Slot {
    uint32_t state;
    uint16_t count;
    uint8_t last;
    uint8_t event;
};

struct Monitor {
    uint32_t mode;
    uint32_t indication;
    uint8_t indication_started;
    uint8_t supply_tracking;
    uint32_t supply_state;  // 0 unknown, 1 in band, 2 out of band
    uint16_t supply_count;
    uint8_t entry_flag;
    uint16_t exit_count;
    uint16_t slot2_count;
    Slot slots[7];
    uint8_t reason;
    uint32_t arg;
    uint32_t passes;  // for inspection
};
Monitor g;

void InitSlot(Slot& s, uint32_t state) { s = Slot{state, 0, static_cast<uint8_t>(state == kActive), 0}; }

// One debounce step: a new sample value takes effect on the pass after
// limit passes in a row that showed it.
void Debounce(Slot& s, bool sample, uint16_t limit) {
    s.event = 0;
    if (s.state == kNotPresent) return;
    const bool agrees = (sample && s.state == kActive) || (!sample && s.state == kInactive);
    if (agrees || static_cast<uint8_t>(sample) != s.last) {
        s.count = 0;
    } else if (++s.count >= limit) {
        s.state = sample ? kActive : kInactive;
        s.event = 1;
        s.count = 0;
    }
    s.last = static_cast<uint8_t>(sample);
}

bool Cap25Present() { return IO_PanelTestCapabilityNow(kCap25) == kCapPresent; }
bool Cap26Present() { return IO_PanelTestCapabilityNow(kCap26) == kCapPresent; }

void InitialSlots() {
    const uint32_t c26 = IO_PanelTestCapabilityNow(kCap26);
    InitSlot(g.slots[1], c26 == kCapPresent ? kActive : c26 == kCapNone ? kNotPresent : kInactive);
    InitSlot(g.slots[0], Cap25Present() ? kActive : kInactive);
    InitSlot(g.slots[2], kInactive);
    g.slot2_count = 0;
    InitSlot(g.slots[3], PERS_AuxInput1Configured() ? kInactive : kNotPresent);
    InitSlot(g.slots[4], PERS_AuxInput2Configured() ? kInactive : kNotPresent);
    InitSlot(g.slots[5], PERS_AuxInput3Configured() ? kInactive : kNotPresent);
    InitSlot(g.slots[6], PERS_AuxInput2Configured() || PERS_AuxInput3Configured() ? kInactive : kNotPresent);
}

void StartSupplyTracking() {
    if (g.supply_tracking) return;
    g.supply_tracking = 1;
    g.supply_state = 0;
    g.supply_count = 0;
}

void SampleInputs() {
    Debounce(g.slots[1], Cap26Present(), 10);
    Debounce(g.slots[0], Cap25Present(), 10);
    Slot& s2 = g.slots[2];
    s2.event = 0;
    if (g.slots[0].state == kActive) {
        if (g.slot2_count < kSlot2Passes && ++g.slot2_count == kSlot2Passes && s2.state != kActive) {
            s2.state = kActive;
            s2.event = 1;
        }
    } else {
        g.slot2_count = 0;
        if (s2.state == kActive) s2.event = 1;
        s2.state = kInactive;
    }
    Debounce(g.slots[3], PERS_AuxInput1Active(), 10);
    Debounce(g.slots[4], PERS_AuxInput2Active(), 10);
    Debounce(g.slots[5], PERS_AuxInput3Active(), 10);
    Debounce(g.slots[6], g.slots[4].state == kActive || g.slots[5].state == kActive, 1);
}

void TrackSupply() {
    if (!g.supply_tracking) {
        g.supply_state = 0;
        return;
    }
    const bool in_band = !HAL_SupplyLeavesBand1();
    const bool firmly = HAL_SupplyFirmlyInBand1();
    switch (g.supply_state) {
        case 0:
            if (firmly) g.supply_state = 1;
            else if (!in_band) g.supply_state = 2;
            break;
        case 1:
            g.supply_count = in_band ? 0 : static_cast<uint16_t>(g.supply_count + 1);
            if (g.supply_count >= kSupplyPasses) {
                g.supply_state = 2;
                g.supply_count = 0;
            }
            break;
        default:
            g.supply_count = firmly ? static_cast<uint16_t>(g.supply_count + 1) : 0;
            if (g.supply_count >= kSupplyPasses) {
                g.supply_state = 1;
                g.supply_count = 0;
            }
            break;
    }
}

bool Event(uint32_t slot, uint32_t state) { return g.slots[slot].event != 0 && g.slots[slot].state == state; }
bool IsActive(uint32_t slot) { return g.slots[slot].state == kActive; }
bool IsInactive(uint32_t slot) { return g.slots[slot].state == kInactive; }

void Decide() {
    if (IsActive(2)) {
        HAL_SetIndication(2);
        return;
    }
    if (IsActive(3)) {
        HAL_SetIndication(4);
        g.reason = 'q';
        g.arg = 0;
        return;
    }
    switch (g.indication) {
        case 1:
            if (IsActive(6) || Event(0, kActive)) HAL_SetIndication(4);
            break;
        case 2:
            if (Event(0, kActive) || IsActive(1)) HAL_SetIndication(4);
            break;
        case 3:
            if (Event(0, kActive) || IsInactive(1)) {
                HAL_SetIndication(2);
            } else if (Event(6, kInactive)) {
                HAL_SetIndication(1);
            } else if (g.supply_state == 2) {
                OS_SetResetCodeNormal();
                HAL_SetIndication(4);
            } else if (g.entry_flag != 0 && ++g.exit_count >= kExitPasses) {
                OS_SetResetCodeNormal();
                HAL_SetIndication(4);
            }
            break;
        case 4:
            if (Event(0, kInactive) || IsInactive(1)) {
                HAL_SetIndication(2);
            } else if (Event(6, kInactive) && !IsActive(3) && !IsActive(0)) {
                HAL_SetIndication(1);
            }
            break;
        default: break;
    }
}

[[noreturn]] void RunLoop(uint32_t mode, uint8_t entry_flag) {
    g = Monitor{};
    g.mode = mode;
    g.entry_flag = entry_flag;
    HAL_BoardMonitorLoop();
}

}  // namespace

extern "C" {

void HAL_PrepareShutdown(void) {
    cyg_interrupt_disable();
    DSP_LinkStop();
    OS_KillOtherTasks();
    OS_CallAfterStop();
    OS_TimerStopAll();
    OS_TimerFreeDeleted();
    HAL_BoardPowerDown();
    HAL_Write32(leon2::kCacheCtrl, HAL_Read32(leon2::kCacheCtrl) & ~kDataCacheBits);
}

void HAL_SetIndication(uint32_t s) {
    switch (s) {
        case 3:
            g.exit_count = 0;
            StartSupplyTracking();
            break;
        case 4:
            StartSupplyTracking();
            BOARD_Pin10Off();
            g.indication_started = 0;
            break;
        default:
            g.supply_tracking = 0;
            g.supply_state = 0;
            if (!g.indication_started) {
                BOARD_Pin10On();
                g.indication_started = 1;
            }
            if (s > 1) s = 2;
            break;
    }
    g.indication = s;
}

void HAL_BoardMonitorLoop(void) {
    HAL_PrepareShutdown();
    PWR_Init();
    SPIBUS_Init();
    PWR_RequestA(PWR_A_ADC);
    g.supply_tracking = 0;
    g.supply_state = 0;
    InitialSlots();
    HAL_SetIndication(g.mode);
    g.reason = 'S';
    g.arg = 0;
    for (;;) {
        OS_SleepMs(kPassMs);
        ++g.passes;
        OS_KickWatchdog();
        IO_AdcScan(false);
        SampleInputs();
        TrackSupply();
        Decide();
        if (g.indication == 4 && g.supply_state == 1) {
            BOARD_Pin10Off();
            HAL_PrepareShutdown();
            OS_RebootToLoader(g.reason, g.arg);
        }
    }
}

void HAL_RunBoardMonitorMode1(void) { RunLoop(1, 0); }
void HAL_RunBoardMonitorMode2(void) { RunLoop(2, 0); }

void HAL_EnterErrorMode(bool flag) {
    PLAT_BootLog(flag ? "error mode" : "error mode (waiting)");
    if (flag) OS_SetResetCodeNormal();
    RunLoop(flag ? 4 : 3, flag ? 1 : 0);
}

void HAL_GetMonitorStateForTest(HAL_MonitorState* out) {
    out->mode = g.mode;
    out->indication = g.indication;
    out->supply_state = g.supply_state;
    out->reason = g.reason;
    out->passes = g.passes;
    for (uint32_t i = 0; i < 7; ++i) out->slot_state[i] = g.slots[i].state;
}

}  // extern "C"
