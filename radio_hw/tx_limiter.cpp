// The transmitter power limiter (see the header).
//
// States: 0 stopped; 1 started, first scan; 3 ready; 4 scan of a tick
// running; 5 scan of the transmit step running; 6 transmit step during a
// tick's scan (a second scan follows); 9 first of those two scans done;
// 10 a tick arrived during the transmit step's scan; 7, 8, 11 pass through
// to 3 at once. A tick finding a scan still running is an overrun: the
// machine goes back to 3, and three overruns in a row are reported.
#include "radio_hw/tx_limiter.h"

#include <cyg/kernel/kapi.h>

#include "callproc/cp_radio_services.h"
#include "drivers/adc.h"
#include "drivers/battery.h"
#include "maintenance/cctm_async.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/txrx_ctrl.h"
#include "storage/db_image.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_average.h"

namespace {

// Watches temperature, supply and detector level and turns them into limit flags, warnings and a
// permitted transmit level. A periodic tick, or a delayed step after the power ramp, starts an ADC
// scan; the scan hook posts ScanDoneStep, which calls Evaluate, and a changed set of flags goes
// out through IOTXRX_HoldTxFrequency. The state is kept in g, and timer and hook callbacks only
// post steps, so the state machine advances in the "IO_HI task". IOTXRX_LimiterStart must run
// first, as it loads the tables, creates the timer and installs the hook.
constexpr uint32_t kSlowMs = 50;
constexpr uint32_t kFastMs = 25;
// Used both for the evaluations that must pass without keying before a transmission counts as
// ended and for the supply check's delay.
constexpr uint32_t kCountdown = 3;
constexpr uint32_t kAverageWindow = 10;
constexpr uint32_t kRampDelayUs = 2000;
constexpr uint32_t kU16 = 1, kU32 = 3;

struct Limiter {
    uint32_t state;
    uint32_t period_ms;
    OS_Timer* timer;
    uint32_t overruns;
    uint8_t keyed_sample;
    uint8_t override_flag;
    uint8_t low_voltage_override;
    uint8_t supply_enabled;
    uint32_t stage;  // 0 idle, 1 checks armed, 2 transmitting, 3 detector low
    uint32_t countdown;
    uint8_t transmitting;
    uint8_t check_a, check_b;
    uint8_t option_code;  // 0 until fixed
    uint32_t flags;
    uint32_t warnings;
    uint32_t temperature_band;
    uint32_t band_count;
    uint16_t thresholds[4];
    uint32_t supply_band;
    uint32_t supply_countdown;
    uint8_t supply_notified;
    uint16_t supply_mv;
    bool mutex_ready;
    // Indexed by power level 0 to 5; level 0 is always 0, and levels 4 and 5 share the last
    // database word.
    uint16_t power_words[6];
    uint8_t power_byte;
    uint32_t byte_level, byte_frequency;
    uint16_t detector_samples[kAverageWindow];
    UTIL_RunningAverage detector;
    uint8_t result_valid;
    uint16_t result_value;
    // The last_ pair keeps the detector average of the latest transmission that had a valid one,
    // after the running average has been reset.
    uint8_t last_valid;
    uint16_t last_value;
};

Limiter g{};
uint32_t g_ramped_calls, g_cleared_calls;
cyg_mutex_t g_supply_mutex;

void Post(OS_CallFunction* fn) { OS_PostCall(OS_TASK_IO_HI, fn); }

void SetWarnings(uint32_t warnings) {
    // Listeners are notified only of a change, so callers may pass an unchanged set at no cost.
    if (warnings == g.warnings) return;
    g.warnings = warnings;
    const uint32_t value = warnings;
    IOTXRX_FrontEndNotice(&value);
}

// Leaves the states that are only passed through. It is called after the work of such a state is
// done, so the next posted step finds the machine ready.
void Settle() {
    switch (g.state) {
    case 1: case 7: case 8: case 11: g.state = 3; break;
    case 2: g.state = 0; break;
    default: break;
    }
}

void StartTimer(uint32_t ms) {
    // The period is stored even without a timer, because TickStep compares it and StartTimerStep
    // reads it back.
    g.period_ms = ms;
    if (g.timer != nullptr) OS_TimerStartPeriodic(g.timer, ms);
}

void ResetAverages() {
    for (uint16_t& s : g.detector_samples) s = 0;
    g.detector = UTIL_RunningAverage{0, 0, kAverageWindow, 0, 0};
    g.result_valid = 0;
    g.result_value = 0;
}

void LoadThresholds() {
    // With a count of 0, NextTemperatureBand cannot climb, so the band stays at 0 until thresholds
    // are loaded.
    g.band_count = 0;
    if (!DB_IsLoaded(0)) return;
    uint16_t degrees[4] = {};
    if (DB_ReadArray(nullptr, 0x002907, 0, 4, kU16, degrees, 0) != 4) SYSERR_Fatal(0x002907, 0, SYSERR_HERE());
    for (uint32_t i = 0; i < 4; ++i) {
        // The database words are read as unsigned and cast back, so that temperatures below zero
        // keep their sign.
        if (IO_TemperatureToRaw(static_cast<int16_t>(degrees[i]), &g.thresholds[i]) != 0) {
            SYSERR_Report(IOTXRX_ERR_TEMPERATURE_THRESHOLD, SYSERR_HERE(), i, degrees[i]);
        }
    }
    // Three bands above band 0 use four thresholds, so the index b + 1 reaches 3 at most.
    g.band_count = 3;
}

void ReadOrStop(uint32_t id, uint32_t count, uint32_t mode, void* out) {
    if (DB_ReadArray(nullptr, id, 0, count, mode, out, 0) != count) SYSERR_Fatal(id, count, SYSERR_HERE());
}

// Parameters 0x002904, 0x002905 and the band edges must be present; only
// the level words of 0x002906 are used.
void LoadPowerWords() {
    for (uint16_t& w : g.power_words) w = 0;
    if (!DB_IsLoaded(0)) return;
    uint16_t one = 0, t[4] = {}, other[4] = {};
    uint32_t edge = 0;
    ReadOrStop(0x002905, 1, kU16, &one);
    ReadOrStop(0x002B13, 1, kU32, &edge);
    ReadOrStop(0x002B14, 1, kU32, &edge);
    ReadOrStop(0x002906, 4, kU16, t);
    ReadOrStop(0x002904, 4, kU16, other);
    const uint16_t table[6] = {0, t[0], t[1], t[2], t[3], t[3]};
    for (uint32_t i = 0; i < 6; ++i) g.power_words[i] = table[i];
}

uint8_t PowerByte(uint32_t level) {
    const uint64_t w = g.power_words[level > 5 ? 5 : level];
    // The square is formed in 64 bits and the division truncates: a word of 5000 gives 25, and
    // 5477 gives 29.
    return static_cast<uint8_t>(w * w / 1000000);
}

void ScanWithHook() { IO_AdcScan(true); }

void ArmChecks() {
    // The class is looked up once and remembered as 1 or 2, since 0 means not yet fixed.
    if (g.option_code == 0) g.option_code = IOTXRX_HasRfClass2() ? 2 : 1;
    const bool keyed = IOTXRX_TxStateKeyed();
    const bool test_mode = CCTM_IsTestModeAudio() != 0;
    // Needs RF class 2 and a power level above 3 as well as keying; in test mode neither check is
    // armed.
    g.check_a = g.option_code == 2 && keyed && IOTXRX_TxObjectPower(nullptr) > 3 && !test_mode;
    g.check_b = keyed && !test_mode;
}

// The transmit-rate scan: 25 ms period, the power byte, a notifying scan.
void FastScan() {
    StartTimer(kFastMs);
    const uint32_t level = IOTXRX_TxObjectPower(nullptr);
    const uint32_t frequency = IOTXRX_TxObjectFrequency(nullptr);
    // The power byte is worked out again only when the level or frequency differs from the last
    // scan.
    if (level != g.byte_level || frequency != g.byte_frequency) {
        g.byte_level = level;
        g.byte_frequency = frequency;
        g.power_byte = PowerByte(level);
    }
    ScanWithHook();
}

// Gives the band with hysteresis: band b is entered from below at thresholds[b] but left downwards
// only at thresholds[b - 1]. With raw thresholds 600, 500, 400 and 300, a reading of 400 takes
// band 0 up to 2; a later 450 stays in band 2, and 500 brings it back to 1.
uint32_t NextTemperatureBand(uint16_t raw) {
    uint32_t b = g.temperature_band;
    // Raw values fall as the temperature rises.
    while (b < g.band_count && raw <= g.thresholds[b + 1]) ++b;
    while (b > 0 && raw >= g.thresholds[b - 1]) --b;
    return b;
}

void TemperatureStep() {
    uint32_t band = 0;
    if (IO_TemperatureSample() != 0) {
        uint16_t raw = 0;
        // If no average is available the present band is kept; a zero from IO_TemperatureSample
        // drops it to 0 instead.
        band = g.temperature_band;
        if (DB_IsLoaded(0) && IO_TemperatureAverageRaw(&raw) != 0) band = NextTemperatureBand(raw);
    }
    if (band == g.temperature_band) return;
    g.temperature_band = band;
    uint32_t w = g.warnings & ~IOTXRX_WARN_TEMPERATURE;
    // All three flags are cleared first, so at most one temperature flag is set at a time.
    g.flags &= ~(IOTXRX_LIMIT_TEMP1 | IOTXRX_LIMIT_TEMP2 | IOTXRX_LIMIT_TEMP3);
    if (band == 1) g.flags |= IOTXRX_LIMIT_TEMP1;
    if (band == 2) g.flags |= IOTXRX_LIMIT_TEMP2;
    if (band == 3) {
        g.flags |= IOTXRX_LIMIT_TEMP3;
        w |= IOTXRX_WARN_TEMPERATURE;
    }
    SetWarnings(w);
    const uint32_t value = band;
    CP_NotifyTemperatureBand(&value);
}

// Returns 0 until the countdown runs out, then band 1 or 2 for a single evaluation. A reading
// below the minimum, or band 1 inside the transmit window, sets the countdown to 3; of the
// following evaluations that do not reset it, the first two give 0 and the third gives the band.
// After that it returns 0 until the countdown is set again.
uint32_t SupplyBand(uint16_t mv) {
    if (!g.supply_enabled) return 0;
    if (mv < IOTXRX_SUPPLY_MIN_MV) {
        g.supply_countdown = kCountdown;
        return 0;
    }
    uint32_t b = 1;
    IO_BatteryBandUpdate(&b);
    if (b == 1 && BATT_InTransmitWindow()) {
        g.supply_countdown = kCountdown;
        return 0;
    }
    if (g.supply_countdown == 0) return 0;
    if (--g.supply_countdown > 0) return 0;
    uint32_t b2 = 2;
    IO_BatteryBandUpdate(&b2);
    return b2 > 1 ? 2 : 1;
}

void SupplyStep(bool active) {
    // The override returns before the reading is taken, so the stored supply value stays at its
    // last one.
    if (g.low_voltage_override) return;
    const uint16_t mv = IO_ReadAdcChannel(2, IO_ADC_FORM_SOURCE_MV, false);
    // The lock covers only the store, not the ADC read, which keeps IOTXRX_GetSupplyReading from
    // waiting on the conversion.
    if (g.mutex_ready) cyg_mutex_lock(&g_supply_mutex);
    g.supply_mv = mv;
    if (g.mutex_ready) cyg_mutex_unlock(&g_supply_mutex);
    const uint32_t band = SupplyBand(mv);
    if (band == g.supply_band) return;
    g.supply_band = band;
    if (band == 1 || band == 2) {
        // The call processing is told once; nothing but the test reset clears this mark.
        if (!g.supply_notified) {
            g.supply_notified = 1;
            const uint32_t value = band;
            CP_NotifySupplyWarning(&value);
        }
        if (active) SetWarnings(g.warnings | IOTXRX_WARN_SUPPLY);
    }
    g.flags &= ~IOTXRX_LIMIT_SUPPLY3;
}

void Evaluate(bool active) {
    // The transmitter may have been unkeyed since the scan began, so keying is checked again.
    active = active && IOTXRX_TxStateKeyed();
    const uint32_t old_flags = g.flags;
    if (active) {
        g.transmitting = 1;
        // Renewed by each active evaluation, so a gap of one or two inactive ones does not end the
        // transmission.
        g.countdown = kCountdown;
        BATT_SetRfBusy(1);
        g.stage = 2;
        if (g.check_a) {
            if (IO_ReadAdcChannel(1, IO_ADC_FORM_SOURCE_MV, false) <= IOTXRX_DETECTOR_LOW_MV) {
                g.flags |= IOTXRX_LIMIT_DETECTOR_LOW;
                // Disarmed after the first low reading, so the error is reported once per arming.
                // While check_a stays armed, the check_b branch below is not reached.
                g.check_a = 0;
                SYSERR_Report(IOTXRX_ERR_DETECTOR_LOW, SYSERR_HERE(), 0, 0);
            }
        } else if (g.check_b) {
            if (IO_ReadAdcChannel(1, IO_ADC_FORM_SOURCE_MV, false) <= IOTXRX_DETECTOR_LOW_MV) {
                g.stage = 3;
                g.check_b = 0;
                IOTXRX_RekeyTransmitter(1);
            }
        }
        g.detector.newSample = IO_ReadAdcChannel(1, IO_ADC_FORM_SOURCE_MV, false);
        UTIL_RunningAverageAdd(g.detector_samples, &g.detector);
        // The average counts as valid only once the running average marks its window full.
        g.result_valid = g.detector.full;
        g.result_value = g.detector.mean;
    } else {
        // The third inactive evaluation in a row takes the countdown from 3 to 0 and ends the
        // transmission, which releases the battery's RF busy state.
        if (g.countdown > 0 && --g.countdown == 0) {
            g.transmitting = 0;
            BATT_SetRfBusy(0);
            if (g.check_b && g.stage == 2) {
                g.stage = 3;
                IOTXRX_RekeyTransmitter(1);
                g.check_b = 0;
            } else {
                g.stage = 0;
            }
        }
        // The average must be saved before ResetAverages clears it; a transmission too short to
        // fill the window leaves the earlier value in place.
        if (g.result_valid) {
            g.last_valid = 1;
            g.last_value = g.result_value;
        }
        ResetAverages();
    }
    TemperatureStep();
    SupplyStep(active);
    // The level is sent only when the flags changed during this evaluation. The second argument is
    // true only when the low detector is the sole flag.
    if (g.flags != old_flags) {
        IOTXRX_HoldTxFrequency(IOTXRX_LevelFromFlags(g.flags), g.flags == IOTXRX_LIMIT_DETECTOR_LOW);
        if ((g.flags & IOTXRX_LIMIT_DETECTOR_LOW) != 0) {
            IOTXRX_RekeyTransmitter(0);
            // The detector flag lasts for one evaluation; left set, it would hide a later low
            // reading from the comparison with old_flags.
            g.flags &= ~IOTXRX_LIMIT_DETECTOR_LOW;
        }
    }
}

// ---- steps (in the "IO_HI task"); steps in states not listed do nothing

void TickStep(void*) {
    switch (g.state) {
    case 1: case 4: case 6: case 9: case 10:
        // The tick starts no scan of its own; a scan-done step arriving while the machine is back
        // in state 3 is ignored.
        g.state = 11;
        if (++g.overruns > 2) SYSERR_Report(IOTXRX_ERR_LIMITER_OVERRUN, SYSERR_HERE(), g.overruns, 0);
        Settle();
        break;
    case 5:
        // A tick during the transmit step's scan is tolerated once; a second one finds state 10
        // and counts as an overrun.
        g.state = 10;
        break;
    case 3:
        g.state = 4;
        // Keying is noted as the scan starts, so the evaluation judges the readings by the state
        // they were taken in.
        g.keyed_sample = IOTXRX_TxStateKeyed();
        // The first tick that finds the transmitter unkeyed returns from the 25 ms period to 50
        // ms.
        if (!g.keyed_sample && g.period_ms == kFastMs) StartTimer(kSlowMs);
        ScanWithHook();
        break;
    default:
        break;
    }
}

void TransmitStep(void*) {
    if (g.state == 3) {
        g.state = 5;
        ArmChecks();
        g.stage = 1;
        FastScan();
    } else if (g.state == 4) {
        // The tick's scan is still running, so two completions follow: the first moves state 6 to
        // 9, and the second is evaluated as transmitting.
        g.state = 6;
        FastScan();
    }
}

void ScanDoneStep(void*) {
    switch (g.state) {
    case 1:
        g.state = 3;
        break;
    case 4:
        g.state = 7;
        Evaluate(g.keyed_sample != 0);
        // A completed evaluation breaks the row of overruns.
        g.overruns = 0;
        Settle();
        break;
    case 5: case 9: case 10:
        g.state = 8;
        Evaluate(true);
        g.overruns = 0;
        Settle();
        break;
    case 6:
        g.state = 9;
        break;
    default:
        break;
    }
}

void StartTimerStep(void*) { StartTimer(g.period_ms); }

void TimerExpiry(void) { Post(TickStep); }
void RampExpiry(void) { Post(TransmitStep); }

void LowVoltageStep(void* payload) { g.low_voltage_override = *static_cast<uint8_t*>(payload); }

}  // namespace

extern "C" {

uint32_t IOTXRX_LimiterStart(void) {
    if (g.state != 0 || g.timer != nullptr) return 0;
    g.timer = OS_TimerCreate(TimerExpiry);
    if (g.timer == nullptr) return 1;
    g.state = 1;
    g.stage = 0;
    g.period_ms = kSlowMs;
    // The timer is started by a posted step, so that it is started in the "IO_HI task" like its
    // later restarts.
    Post(StartTimerStep);
    g.warnings = 0;
    g.keyed_sample = 0;
    g.override_flag = 0;
    g.overruns = 0;
    g.transmitting = 0;
    LoadThresholds();
    LoadPowerWords();
    ResetAverages();
    g.last_valid = 0;
    cyg_mutex_init(&g_supply_mutex);
    // Set only after the mutex is initialised, since SupplyStep and the supply getter lock it as
    // soon as this is true.
    g.mutex_ready = true;
    // The hook must be in place before the periodic scans, because their completion is what leaves
    // states 4, 5, 6, 9 and 10 normally.
    IO_AdcSetScanHook(IOTXRX_LimiterAdcDone);
    IO_AdcScan(false);
    Settle();
    return 1;
}

void IOTXRX_LimiterAdcDone(void) { Post(ScanDoneStep); }

void IOTXRX_LimiterTxRamped(void) {
    ++g_ramped_calls;
    // Waits 2 ms after the ramp before the transmit scan; if the delayed call cannot be set up, it
    // is a fatal error.
    if (OS_CallAfterUs(kRampDelayUs, RampExpiry) != 0) SYSERR_Fatal(kRampDelayUs, 0, SYSERR_HERE());
}

void IOTXRX_LimiterSetOverride(uint32_t on) { g.override_flag = on != 0; }

void IOTXRX_LimiterLowVoltageOverride(uint32_t on) {
    // The flag travels as a one-byte message and is written in the "IO_HI task", where SupplyStep
    // reads it.
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_IO_HI, LowVoltageStep, 1));
    *p = on != 0;
    OS_SendCallMsg(OS_TASK_IO_HI);
}

void IOTXRX_LimiterClearStage(void) {
    ++g_cleared_calls;
    // At stage 0 an expiring countdown does not rekey the transmitter, even with check_b armed;
    // another active evaluation sets the stage to 2 again.
    g.stage = 0;
}
void IOTXRX_LimiterEnableSupplyCheck(void) { g.supply_enabled = 1; }

// Later tests overwrite earlier ones, so they must stay ordered from mild to strict: a low
// detector together with TEMP2 gives 1, not 3.
uint32_t IOTXRX_LevelFromFlags(uint32_t flags) {
    uint32_t level = 5;
    if (flags == 0) return level;
    if ((flags & (IOTXRX_LIMIT_TEMP1 | IOTXRX_LIMIT_SUPPLY3)) != 0) level = 3;
    if ((flags & IOTXRX_LIMIT_DETECTOR_LOW) != 0) level = 3;
    if ((flags & IOTXRX_LIMIT_TEMP2) != 0) level = 1;
    if ((flags & IOTXRX_LIMIT_TEMP3) != 0) level = 0;
    return level;
}

uint32_t IOTXRX_GetWarnings(void) { return g.warnings; }
bool IOTXRX_AnyWarning(void) { return g.warnings != 0; }
// The stored byte outlives the transmission, so it is masked to 0 while unkeyed.
uint8_t IOTXRX_GetLevelPowerByte(void) { return IOTXRX_TxStateKeyed() ? g.power_byte : 0; }
uint8_t IOTXRX_IsTransmitting(void) { return g.transmitting; }

uint16_t IOTXRX_GetSupplyReading(void) {
    if (!g.mutex_ready) return g.supply_mv;
    cyg_mutex_lock(&g_supply_mutex);
    const uint16_t mv = g.supply_mv;
    cyg_mutex_unlock(&g_supply_mutex);
    return mv;
}

bool IOTXRX_GetDetectorAverage(uint16_t* out) {
    *out = g.result_value;
    // The value is written in either case; it is a full-window average only when this returns
    // true.
    return g.result_valid != 0;
}

void IOTXRX_GetLimiterStateForTest(IOTXRX_LimiterState* out) {
    *out = IOTXRX_LimiterState{};
    out->state = g.state;
    out->period_ms = g.period_ms;
    out->overruns = g.overruns;
    out->flags = g.flags;
    out->warnings = g.warnings;
    out->stage = g.stage;
    out->countdown = g.countdown;
    out->temperature_band = g.temperature_band;
    out->band_count = g.band_count;
    for (uint32_t i = 0; i < 4; ++i) out->thresholds[i] = g.thresholds[i];
    out->supply_band = g.supply_band;
    out->supply_countdown = g.supply_countdown;
    out->keyed_sample = g.keyed_sample;
    out->check_a = g.check_a;
    out->check_b = g.check_b;
    out->override_flag = g.override_flag;
    out->low_voltage_override = g.low_voltage_override;
    out->supply_enabled = g.supply_enabled;
    for (uint32_t i = 0; i < 6; ++i) out->power_words[i] = g.power_words[i];
    out->last_valid = g.last_valid;
    out->last_value = g.last_value;
}

uint32_t IOTXRX_LimiterRampedForTest(void) { return g_ramped_calls; }
uint32_t IOTXRX_LimiterClearedForTest(void) { return g_cleared_calls; }

void IOTXRX_LimiterResetForTest(void) {
    g = Limiter{};
    g_ramped_calls = g_cleared_calls = 0;
    g_supply_mutex = cyg_mutex_t{};
}

}  // extern "C"
