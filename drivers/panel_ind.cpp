// Panel indicators, backlight and motion detection.
#include "drivers/panel_ind.h"

#include <cstdlib>

#include "drivers/accel.h"
#include "drivers/adc.h"
#include "drivers/battery.h"
#include "drivers/io_lines.h"
#include "drivers/latch.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// ---- indicators
struct Row {
    // Rows are found by this number, not by their place in the array: row 0 answers to id 7 and
    // row 1 to id 8.
    uint32_t id;
    void (*output)(bool on);
    uint8_t enabled;
    uint8_t changed;
    uint8_t phase_on;
    uint16_t on_ticks, off_ticks;
    uint16_t countdown;
    // Ticks left until the row switches itself off; 0 means no end.
    uint16_t duration;
};
Row MakeRow(uint32_t id, void (*output)(bool)) { return Row{id, output, 0, 0, 0, 0, 0, 0, 0}; }

struct TestCycle {
    bool running;
    bool stop;
    uint32_t current;
    uint32_t passes;
    uint32_t seconds;
};

constexpr uint32_t kColourPin = 255;  // the panel colour output is not fitted on this board
// At 50 ms a pass, 20 passes hold each step for one second.
constexpr uint32_t kTestStepPasses = 20;
constexpr uint32_t kBatteryHookPasses = 6;

struct Indicators {
    bool set_up;
    Row rows[IND_ROWS];
    TestCycle test;
    uint8_t flag = 1;  // the indicator-refresh flag: the MMI's LED refresh runs from the start
    uint32_t pass;
};
Indicators g_ind;

void SetUpRows() {
    // Until this has run the output pointers are null, so each path to the rows comes through here
    // first and a call before IND_Init works too.
    if (g_ind.set_up) return;
    g_ind.rows[0] = MakeRow(7, &LATCH_IndicatorBColour2);
    g_ind.rows[1] = MakeRow(8, &LATCH_IndicatorBColour1);
    g_ind.set_up = true;
}

uint32_t Lookup(uint32_t id) {
    SetUpRows();
    for (uint32_t i = 0; i < IND_ROWS; ++i) {
        if (g_ind.rows[i].id == id) return i;
    }
    return IND_NO_ROW;
}

// Rounds up so that a short time still lasts one tick: 1 and 50 ms give 1, 51 gives 2. 0 stays 0
// and keeps its meaning of no off phase or no end.
uint16_t Ticks(uint32_t ms) { return static_cast<uint16_t>((ms + IND_TICK_MS - 1) / IND_TICK_MS); }

void ColourOutput(uint32_t value) {
    // Two pins carry the value; neither is fitted here.
    for (uint32_t bit = 0; bit < 2; ++bit) {
        if ((value >> bit) & 1) {
            IO_SetPinHigh(kColourPin);
        } else {
            IO_SetPinLow(kColourPin);
        }
    }
}

// ---- light and backlight
struct Light {
    uint16_t base;
    uint8_t last;
    bool known;
    uint8_t output;
    bool override_active;
    uint8_t reference;
    uint8_t margin;
    uint8_t option;
    BL_LevelCallback* level_callback;
    BL_LightCallback* light_callback;
    bool suspended;
    IND_LightReader* reader;
};
Light g_light;

bool ReadLight(uint8_t* level) {
    return g_light.reader != nullptr ? g_light.reader(level) : IO_LightLevel(level);
}

// Maps ambient 0..255 onto base..255, so the result never falls below base. With base 55 and
// ambient 128: 55 + 200 * 128 / 255 = 155.
uint8_t Scaled(uint8_t ambient) {
    const uint32_t base = g_light.base;
    return static_cast<uint8_t>(base + (255 - base) * ambient / 255);
}

void Output(uint8_t level, uint32_t mode) {
    g_light.output = level;
    if (g_light.level_callback != nullptr) g_light.level_callback(level, mode);
}

// With reference 100 and margin 25 the override ends at a light of 75 or below, or 125 or above. A
// margin of 0 ends it at the first check.
bool OverrideEnds(uint8_t light) {
    return g_light.override_active && std::abs(int(light) - int(g_light.reference)) >= g_light.margin;
}

// Runs as the light callback once BL_SetBase has installed it. An override holds its level until
// the light has moved by the margin; the call that ends it also outputs the scaled level.
void LightChanged(uint8_t level) {
    if (OverrideEnds(level)) g_light.override_active = false;
    if (!g_light.override_active) Output(Scaled(level), 1);
}

// ---- motion
constexpr uint32_t kHistory = 8;
struct Motion {
    uint32_t mode;
    MOT_Report report;
    ACC_Limits limits;
    int16_t upper, lower;
    int16_t divisor;
    int16_t history[kHistory][3];
    int16_t filtered[3];
    uint32_t index;
    uint32_t count;
    uint32_t still_ms;
    uint32_t reported;
    bool tilted;
};
Motion g_mot{MOT_MODE_OFF, {}, {}, 0, 0, 5, {}, {}, 0, 0, 0, 0, false};

// Entry i of the angle table belongs to limit 2 + i, so angle 40 reads value[4]. An angle outside
// the table gives 0.
int16_t AngleThreshold(uint8_t angle) {
    constexpr uint8_t kAngles[6] = {25, 30, 40, 45, 55, 60};
    for (uint32_t i = 0; i < 6; ++i) {
        if (kAngles[i] == angle) return g_mot.limits.value[2 + i];
    }
    return 0;
}

}  // namespace

extern "C" {

// ---- indicators

void IND_Init(void) {
    SetUpRows();
    for (Row& r : g_ind.rows) r.output(false);
}

// Only stores the pattern; the output changes at the next IND_Tick. An id without a row is
// ignored, as in IND_On and IND_Off.
void IND_SetPattern(uint32_t id, uint32_t on, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms) {
    const uint32_t i = Lookup(id);
    if (i == IND_NO_ROW) return;
    Row& r = g_ind.rows[i];
    r.on_ticks = Ticks(on_ms);
    r.off_ticks = Ticks(off_ms);
    r.duration = Ticks(duration_ms);
    r.enabled = on != 0 ? 1 : 0;
    r.changed = 1;
}

void IND_On(uint32_t id) {
    const uint32_t i = Lookup(id);
    if (i == IND_NO_ROW) return;
    Row& r = g_ind.rows[i];
    // A steady light is a pattern without an off phase: the countdown of 1 runs out at each tick
    // and, with off_ticks 0, the row is switched on again. Clearing changed below drops a pattern
    // start that still waits for the tick.
    r.on_ticks = 1;
    r.off_ticks = 0;
    r.duration = 0;
    r.countdown = 1;
    r.phase_on = 1;
    r.changed = 0;
    r.enabled = 1;
    r.output(true);
}

void IND_Off(uint32_t id) {
    const uint32_t i = Lookup(id);
    if (i == IND_NO_ROW) return;
    Row& r = g_ind.rows[i];
    r.changed = 0;
    r.enabled = 0;
    r.output(false);
}

uint8_t IND_IsOn(uint32_t id) {
    const uint32_t i = Lookup(id);
    // Tells whether a pattern is active, so a blinking row reads 1 in its dark phase too.
    return i == IND_NO_ROW ? 0 : g_ind.rows[i].enabled;
}

uint32_t IND_List(uint32_t* a, uint32_t capacity, uint32_t* buffer, uint32_t* b) {
    SetUpRows();
    uint32_t n = 0;
    for (; n < IND_ROWS && n < capacity; ++n) buffer[n] = g_ind.rows[n].id;
    *a = 1;
    *b = 4;
    return n;
}

void IND_StartTestCycle(void) {
    if (g_ind.test.running) return;
    g_ind.test = TestCycle{true, false, 0, 0, 0};
    // Id 0 has no row, so the first step lights nothing and only holds its place in the sequence.
    IND_On(0);
}

void IND_StopTestCycle(void) {
    if (g_ind.test.running) g_ind.test.stop = true;
}

void IND_SetFlag(void) { g_ind.flag = 1; }
void IND_ClearFlag(void) { g_ind.flag = 0; }
uint8_t IND_GetFlag(void) { return g_ind.flag; }

void IND_SetIndicatorA(uint32_t level) {
    if (level != 0) {
        LATCH_IndicatorAOn();
    } else {
        LATCH_IndicatorAOff();
    }
}

void IND_Tick(void) {
    SetUpRows();
    for (Row& r : g_ind.rows) {
        if (r.changed != 0) {
            r.changed = 0;
            if (r.enabled != 0) {
                r.phase_on = 1;
                r.countdown = r.on_ticks;
                r.output(true);
            } else {
                r.output(false);
            }
            continue;
        }
        if (r.enabled == 0) continue;
        // The overall time is checked before the phase, so it can cut a phase short. A duration of
        // 4 ends on the fourth pass after the start; 0 skips the test and the pattern runs on.
        if (r.duration != 0 && --r.duration == 0) {
            r.enabled = 0;
            r.output(false);
            continue;
        }
        // on_ticks 2 and off_ticks 1 give two ticks on, one off, and so on. Testing the countdown
        // before lowering it keeps 0 from wrapping to 65535.
        if (r.countdown != 0 && --r.countdown != 0) continue;
        if (r.phase_on != 0 && r.off_ticks != 0) {
            r.phase_on = 0;
            r.countdown = r.off_ticks;
            r.output(false);
        } else {
            r.phase_on = 1;
            r.countdown = r.on_ticks;
            r.output(true);
        }
    }
}

void IND_TestCycleStep(void) {
    TestCycle& t = g_ind.test;
    if (!t.running) return;
    if (t.stop) {
        IND_Off(t.current);
        g_ind.test = TestCycle{};
        ColourOutput(0);
        return;
    }
    if (++t.passes < kTestStepPasses) return;
    t.passes = 0;
    IND_Off(t.current);
    // The ids run 0, 3, 6, 7, 8 and back to 0. Only 7 and 8 have rows, so the other steps leave
    // both rows dark.
    t.current = t.current == 0 ? 3 : t.current == 3 ? 6 : t.current == 8 ? 0 : t.current + 1;
    IND_On(t.current);
    t.seconds = t.seconds == 3 ? 0 : t.seconds + 1;
    ColourOutput(t.seconds);
}

void IND_CyclePass(void) {
    IND_LightCheck();
    IND_Tick();
    IND_TestCycleStep();
    BATT_Update();
    if (++g_ind.pass == kBatteryHookPasses) g_ind.pass = 0;  // the battery-level hook has no work here
}

// ---- light and backlight

void IND_LightCheck(void) {
    uint8_t level = 0;
    if (!ReadLight(&level)) return;  // no settled reading yet
    // A change of up to 7 is dropped so that ripple does not reach the callback: from 100, 107 is
    // ignored and 108 passes. A fall to 0 counts whatever its size, and the first reading passes
    // because known is still false.
    if (g_light.known && std::abs(int(level) - int(g_light.last)) <= 7 && !(level == 0 && g_light.last != 0)) return;
    g_light.last = level;
    g_light.known = true;
    if (!g_light.suspended && g_light.light_callback != nullptr) g_light.light_callback(level);
}

BL_LightCallback* IND_SetLightCallback(BL_LightCallback* callback) {
    BL_LightCallback* old = g_light.light_callback;
    g_light.light_callback = callback;
    return old;
}

void BL_SetBase(uint8_t base, uint8_t option) {
    g_light.base = base;
    g_light.option = option;
    uint8_t light = 0;
    // Falls back to the last accepted level when no reading is ready; before the first one that is
    // 0, which scales to base.
    if (!ReadLight(&light)) light = g_light.last;
    if (OverrideEnds(light)) g_light.override_active = false;
    if (g_light.override_active) {
        Output(g_light.output, 1);
    } else {
        Output(Scaled(light), 0);
    }
    // Light tracking starts here, replacing any callback set through IND_SetLightCallback.
    g_light.light_callback = &LightChanged;
}

void BL_SetLevelCallback(BL_LevelCallback* callback) { g_light.level_callback = callback; }

namespace {
struct OverrideRequest {
    uint8_t level;
    uint8_t percent;
};
void OverrideInHal(void* payload) {
    const auto* r = static_cast<const OverrideRequest*>(payload);
    BL_ApplyOverride(r->level, r->percent);
}
void CancelInHal(void*) { BL_EndOverride(); }
}  // namespace

// The values travel inside the call message, so g_light is changed in the HAL task and not in the
// caller's.
void BL_RequestOverride(uint8_t level, uint8_t margin_percent) {
    *static_cast<OverrideRequest*>(OS_AllocCallMsg(OS_TASK_HAL, &OverrideInHal, sizeof(OverrideRequest))) =
        OverrideRequest{level, margin_percent};
    OS_SendCallMsg(OS_TASK_HAL);
}

void BL_CancelOverride(void) { OS_PostCall(OS_TASK_HAL, &CancelInHal); }

void BL_ApplyOverride(uint8_t level, uint8_t margin_percent) {
    // Turns percent into the 0..255 light scale, rounding down: 10 gives 2550 / 100 = 25.
    g_light.margin = static_cast<uint8_t>(uint32_t{margin_percent} * 255 / 100);
    g_light.reference = g_light.last;
    g_light.override_active = true;
    Output(level, 1);
}

void BL_EndOverride(void) {
    if (!g_light.override_active) return;
    Output(Scaled(g_light.last), 1);
    g_light.override_active = false;
}

uint8_t BL_GetLevel(void) { return g_light.output; }
void BL_SuspendLightTracking(void) { g_light.suspended = true; }

// ---- motion

void MOT_Configure(const OS_Message* msg) {
    const auto* c = reinterpret_cast<const MOT_ConfigMessage*>(msg);
    if (c->report_number == 0) SYSERR_Fatal(c->mode, 0, SYSERR_CALLER());
    g_mot.mode = c->mode;
    g_mot.report = MOT_Report{sizeof(MOT_Report), c->report_number, OS_MSG_KIND_QUEUED, 0};
    if (c->mode == MOT_MODE_MOTION || c->mode == MOT_MODE_TILT) {
        ACC_Start(&g_mot.limits);
        for (uint32_t i = 3; i < 8; ++i) {
            // Limits 2 to 7 must fall strictly, against the rising angles in AngleThreshold: a
            // larger angle means a smaller limit for x.
            if (g_mot.limits.value[i] >= g_mot.limits.value[i - 1]) SYSERR_Fatal(i, 0, SYSERR_CALLER());
        }
        g_mot.upper = AngleThreshold(c->upper_angle);
        g_mot.lower = AngleThreshold(c->lower_angle);
        g_mot.divisor = 5;
    }
    for (auto& h : g_mot.history) h[0] = h[1] = h[2] = 0;
    g_mot.filtered[0] = g_mot.filtered[1] = g_mot.filtered[2] = 0;
    // A reported value of 0 is neither moving nor still, so the first state to be sent never
    // counts as a repeat.
    g_mot.index = g_mot.count = g_mot.still_ms = g_mot.reported = 0;
    g_mot.tilted = false;
}

void MOT_Sample(void) {
    if (g_mot.mode >= MOT_MODE_OFF) return;
    int16_t s[3];
    uint32_t events = 0;
    if (ACC_Poll(s, &events) != ACC_RESULT_DATA) return;
    // Until eight samples are in, only the filled entries are scanned, so the zeros from
    // MOT_Configure do not widen the range.
    if (g_mot.count < kHistory) ++g_mot.count;
    int16_t* f = g_mot.filtered;
    // x and y go half way to the new sample: from 0 towards 100 they read 50, 75, 87. z moves by
    // 1/divisor, so with 5 it reads 20, 36.
    f[0] = static_cast<int16_t>(f[0] + (s[0] - f[0]) / 2);
    f[1] = static_cast<int16_t>(f[1] + (s[1] - f[1]) / 2);
    f[2] = static_cast<int16_t>(f[2] - (f[2] - s[2]) / g_mot.divisor);
    for (uint32_t a = 0; a < 3; ++a) g_mot.history[g_mot.index][a] = f[a];
    int16_t lo[3] = {INT16_MAX, INT16_MAX, INT16_MAX}, hi[3] = {INT16_MIN, INT16_MIN, INT16_MIN};
    for (uint32_t i = 0; i < g_mot.count; ++i) {
        for (uint32_t a = 0; a < 3; ++a) {
            if (g_mot.history[i][a] < lo[a]) lo[a] = g_mot.history[i][a];
            if (g_mot.history[i][a] > hi[a]) hi[a] = g_mot.history[i][a];
        }
    }
    const int32_t sx = hi[0] - lo[0], sy = hi[1] - lo[1], sz = hi[2] - lo[2];
    uint32_t state;
    if (g_mot.mode == MOT_MODE_MOTION) {
        int32_t z_limit;
        if (sx > 4 || sy > 4) {
            // Side movement makes z follow faster from the next sample on and lowers its limit. At
            // rest z is smoothed more and must range over more than 115.
            g_mot.divisor = 2;
            z_limit = 45;
        } else {
            g_mot.divisor = 5;
            z_limit = 115;
        }
        state = sx > 45 || sy > 45 || sz > z_limit ? MOT_STATE_MOVING : MOT_STATE_STILL;
    } else {
        // Tilt is judged only while x is steady. Between lower and upper the old state stays, so
        // noise around a single limit does not flip it.
        if (sx <= 50) {
            const int32_t middle = (hi[0] + lo[0]) / 2;
            if (middle > g_mot.upper) {
                g_mot.tilted = true;
            } else if (middle < g_mot.lower) {
                g_mot.tilted = false;
            }
        }
        state = g_mot.tilted ? MOT_STATE_MOVING : MOT_STATE_STILL;
    }
    g_mot.index = (g_mot.index + 1) % kHistory;
    if (state == g_mot.reported) return;
    // Moving is sent at once, still only when still_ms passes 999; counted from 0 that takes 20
    // samples of 50 ms.
    if (state == MOT_STATE_STILL) {
        g_mot.still_ms += IND_TICK_MS;
        if (g_mot.still_ms <= 999) return;
        g_mot.still_ms = 0;
    }
    g_mot.reported = state;
    g_mot.report.state = state;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(&g_mot.report));
}

// ---- test hooks

void IND_SetLightReaderForTest(IND_LightReader* reader) { g_light.reader = reader; }

void IND_ResetForTest(void) {
    g_ind = Indicators{};
    g_light = Light{};
    g_mot = Motion{MOT_MODE_OFF, {}, {}, 0, 0, 5, {}, {}, 0, 0, 0, 0, false};
}

}  // extern "C"
