// Panel capabilities and knobs.
#include "drivers/panel_caps.h"

#include <cyg/kernel/kapi.h>

#include "drivers/accessory.h"
#include "drivers/io_lines.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

// Keeps a bit mask of the panel's capabilities and the settled positions of the rotary knobs, and
// reports changes of each to a registered callback. Handlers of the option board, the accessories
// and the input line store their source word and post the changed bits to the PERS task, which
// merges them into the mask under its mutex. Knob changes go to the IO_HI task, which notes the
// position and starts a timer; the move is reported when that timer has expired. The two init
// functions set up the mutexes and register the handlers, so they come before other use.
const IO_PanelCapability IO_PANEL_CAPABILITIES[IO_PANEL_CAPS] = {
    {IO_PANEL_NO_MASK, 255}, {0x20, 40},       {0x40, 30},       {0x80, 31},       {0x100, 32},
    {0x200, 33},             {0x400, 34},      {0x800, 35},      {0x1000, 36},     {0x2000, 37},
    {0x4000, 38},            {0x100000, 39},   {0x200000, 41},   {0x10000, 12},    {0x20000, 13},
    {0x40000, 14},           {0x80000, 15},    {0x2, 16},        {0x4, 17},        {0x8, 18},
    {0x10, 19},              {0x20000000, 20}, {0x40000000, 21}, {0x1, 25},        {IO_PANEL_NO_MASK, 61},
    {IO_PANEL_NO_MASK, 50},  {0x8000000, 2},   {0x10000000, 1},  {IO_PANEL_NO_MASK, 70}, {IO_PANEL_NO_MASK, 71},
};

namespace {

constexpr uint32_t kLine0 = 0;
constexpr uint8_t kLineDebounceMs = 25;
// Index of the entry with mask 0x1 in IO_PANEL_CAPABILITIES; inserting or moving table rows shifts
// it.
constexpr uint32_t kIndexWithHook = 23;
constexpr uint32_t kErrSecondInit = 345, kErrTestBeforeInit = 263, kErrTestNowBeforeInit = 288,
                   kErrRefreshBeforeInit = 412;
constexpr uint32_t kErrOptionBits = 182, kErrAccessoryBits = 183, kErrLineBits = 184;
constexpr uint32_t kErrForceKnob = 320, kErrSettleKnob = 346;

// ---- capability state
struct Caps {
    bool initialised;
    cyg_mutex_t mutex;
    uint32_t mask;
    uint32_t option;  // source words as last received
    uint32_t accessory1, accessory2;
    uint32_t line;
    IO_PanelCapsCallback* callback;
    IO_PanelCapsHook* hook;
};
Caps g_caps;

uint32_t Compose(uint32_t option, uint32_t acc1, uint32_t acc2, uint32_t line) {
    return (option & IO_PANEL_OPTION_BITS) | (acc1 != 0 ? IO_PANEL_ACCESSORY1_BIT : 0) |
           (acc2 != 0 ? IO_PANEL_ACCESSORY2_BIT : 0) | (line == 1 ? IO_PANEL_LINE_HIGH_BIT : IO_PANEL_LINE_LOW_BIT);
}

// Installs a new mask and tells the callback about every index whose whole
// mask changed, in index order. Called with the mutex held.
void Apply(uint32_t mask) {
    uint32_t changed = g_caps.mask ^ mask;
    // Stored before the callback runs, so a callback that reads the mask sees the new state.
    g_caps.mask = mask;
    if (g_caps.callback == nullptr) return;
    // A line going from low to high gives changed = 0x18000000: index 26 is reported present, then
    // index 27 absent, and the loop ends early. The callback must not call functions that lock
    // this mutex, as an eCos mutex cannot be locked again by its owner.
    for (uint32_t i = 0; i < IO_PANEL_CAPS && changed != 0; ++i) {
        const uint32_t m = IO_PANEL_CAPABILITIES[i].mask;
        if (m == IO_PANEL_NO_MASK || (changed & m) != m) continue;
        const uint32_t absent = (mask & m) == 0 ? 1 : 0;
        // Runs only when this capability goes absent, ahead of the callback, and not at all while
        // no callback is set.
        if (i == kIndexWithHook && absent != 0 && g_caps.hook != nullptr) g_caps.hook();
        g_caps.callback(i, absent);
        changed &= ~m;
    }
}

// Returns 0 for present, 1 for absent and 4 for an entry without a mask; an index of 30 or more is
// fatal.
uint32_t Test(uint32_t index, uint32_t mask, uint32_t caller) {
    if (index >= IO_PANEL_CAPS) SYSERR_Fatal(index, 0, caller);
    const uint32_t m = IO_PANEL_CAPABILITIES[index].mask;
    if (m == IO_PANEL_NO_MASK) return 4;
    return (mask & m) != 0 ? 0 : 1;
}

// Payload of the posted call: values holds the new state of the mask bits selected by bits.
struct Update {
    uint32_t bits;
    uint32_t values;
};

void UpdateInPers(void* payload) {
    const auto* u = static_cast<const Update*>(payload);
    IO_PanelCapsUpdate(u->bits, u->values);
}

void PostUpdate(uint32_t bits, uint32_t values) {
    *static_cast<Update*>(OS_AllocCallMsg(OS_TASK_PERS, &UpdateInPers, sizeof(Update))) = Update{bits, values};
    OS_SendCallMsg(OS_TASK_PERS);
}

// Bits outside IO_PANEL_OPTION_BITS are reported and dropped, so they cannot disturb the accessory
// and line bits of the mask.
void OptionChanged(uint32_t* value) {
    if ((*value & ~IO_PANEL_OPTION_BITS) != 0) SYSERR_Report(kErrOptionBits, SYSERR_HERE(), *value, 0);
    g_caps.option = *value & IO_PANEL_OPTION_BITS;
    PostUpdate(IO_PANEL_OPTION_BITS, g_caps.option);
}

// A state above 1 is reported but still counts as present.
void AccessoryChanged(uint32_t* word, uint32_t bit, uint32_t state) {
    if (state > 1) SYSERR_Report(kErrAccessoryBits, SYSERR_HERE(), state, bit);
    *word = state != 0 ? 1 : 0;
    PostUpdate(bit, state != 0 ? bit : 0);
}
void Accessory1Changed(uint32_t state) { AccessoryChanged(&g_caps.accessory1, IO_PANEL_ACCESSORY1_BIT, state); }
void Accessory2Changed(uint32_t state) { AccessoryChanged(&g_caps.accessory2, IO_PANEL_ACCESSORY2_BIT, state); }

void LineChanged(uint32_t /*line*/, uint32_t level) {
    if (level > 1) SYSERR_Report(kErrLineBits, SYSERR_HERE(), level, 0);
    g_caps.line = level;
    // Both line bits are selected, so the old one is cleared in the same update that sets the new
    // one.
    PostUpdate(IO_PANEL_LINE_HIGH_BIT | IO_PANEL_LINE_LOW_BIT,
               level == 1 ? IO_PANEL_LINE_HIGH_BIT : IO_PANEL_LINE_LOW_BIT);
}

// ---- knobs
struct KnobTable {
    uint8_t positions;
    // With 0, moves are reported with direction 0 and 0 steps.
    uint8_t direction_known;
};
constexpr KnobTable kKnobTable[IO_KNOBS] = {{16, 1}, {3, 0}, {0, 0}};
constexpr uint32_t kKnob0Source = 4, kKnob1Source = 5;
constexpr uint32_t kWrapUp = 0x80000000, kWrapDown = 0x8000;

struct Knob {
    // Latest position, counted from 1; it can be ahead of reported while the knob settles.
    uint8_t position;
    uint8_t reported;  // 0 = none yet
    // Net passes over the end of the scale since the last report, positive when turning up.
    int8_t turns;
    OS_Timer* settle;
};
struct Knobs {
    cyg_mutex_t mutex;
    Knob knob[IO_KNOBS];
    IO_KnobCallback* callback;
};
Knobs g_knobs;

// Bits 24 to 27 count from 0, so status 0x05000000 gives position 6 and the range is 1 to 16.
uint8_t Knob0Position(uint32_t status) { return static_cast<uint8_t>(((status >> 24) & 0xF) + 1); }

struct KnobChange {
    uint32_t knob;
    uint32_t status;
};

void KnobChangedInIoHi(void* payload) {
    const auto* c = static_cast<const KnobChange*>(payload);
    Knob& k = g_knobs.knob[c->knob];
    cyg_mutex_lock(&g_knobs.mutex);
    if (c->knob == 0) {
        k.position = Knob0Position(c->status);
        // The position alone cannot tell a step up from 16 to 1 from fifteen steps down, so each
        // wrap flag is counted.
        if ((c->status & kWrapUp) != 0) ++k.turns;
        if ((c->status & kWrapDown) != 0) --k.turns;
    } else {
        k.position = static_cast<uint8_t>(c->status + 1);
    }
    // The callback is left to IO_KnobSettled, which reports the changes gathered until then as one
    // move.
    if (k.settle != nullptr) OS_TimerStart(k.settle, IO_KNOB_SETTLE_MS);
    cyg_mutex_unlock(&g_knobs.mutex);
}

void PostKnob(uint32_t knob, uint32_t status) {
    *static_cast<KnobChange*>(OS_AllocCallMsg(OS_TASK_IO_HI, &KnobChangedInIoHi, sizeof(KnobChange))) =
        KnobChange{knob, status};
    OS_SendCallMsg(OS_TASK_IO_HI);
}
void Knob0Changed(uint32_t* value) { PostKnob(0, *value); }
void Knob1Changed(uint32_t* value) { PostKnob(1, *value); }

void SettledInIoHi(void* payload) { IO_KnobSettled(*static_cast<const uint32_t*>(payload)); }
// Hands the expiry to the IO_HI task, so settling and position changes run in the same task.
void SettleExpired(uint32_t* knob) {
    *static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_IO_HI, &SettledInIoHi, sizeof(uint32_t))) = *knob;
    OS_SendCallMsg(OS_TASK_IO_HI);
}

}  // namespace

extern "C" {

// ---- capabilities

void IO_PanelCapsInit(void) {
    if (g_caps.initialised) {
        SYSERR_Report(kErrSecondInit, SYSERR_CALLER(), 0, 0);
        return;
    }
    cyg_mutex_init(&g_caps.mutex);
    g_caps.initialised = true;
    IO_AssignInputLine(kLine0, 1, kLineDebounceMs, 0);
    IO_InformOnInputChange(kLine0, &LineChanged);
    // Held until the mask is composed, so an update posted meanwhile waits and is merged into a
    // complete mask.
    cyg_mutex_lock(&g_caps.mutex);
    g_caps.option = IO_OptionBoardRegister(0, &OptionChanged) & IO_PANEL_OPTION_BITS;
    g_caps.accessory1 = IO_AccessoryRegister(1, &Accessory1Changed) != 0 ? 1 : 0;
    g_caps.accessory2 = IO_AccessoryRegister(2, &Accessory2Changed) != 0 ? 1 : 0;
    g_caps.line = IO_ReadDigitalLine(kLine0);
    // Set directly and not through Apply, so the initial state causes no callback.
    g_caps.mask = Compose(g_caps.option, g_caps.accessory1, g_caps.accessory2, g_caps.line);
    cyg_mutex_unlock(&g_caps.mutex);
}

uint32_t IO_PanelTestCapability(uint32_t index) {
    const uint32_t caller = SYSERR_CALLER();
    if (!g_caps.initialised) SYSERR_Report(kErrTestBeforeInit, caller, index, 0);
    return Test(index, g_caps.mask, caller);
}

// Reads the sources afresh and leaves the stored mask alone, so the answer can be ahead of an
// update still queued, and no callback runs.
uint32_t IO_PanelTestCapabilityNow(uint32_t index) {
    const uint32_t caller = SYSERR_CALLER();
    if (!g_caps.initialised) SYSERR_Report(kErrTestNowBeforeInit, caller, index, 0);
    const uint32_t mask = Compose(IO_OptionBoardGetField(0), IO_AccessoryGetState(1), IO_AccessoryGetState(2),
                                  IO_ReadDigitalLine(kLine0));
    return Test(index, mask, caller);
}

// Returns the previous callback so that the caller can put it back later. The new one is told
// about later changes only, not about the current mask.
IO_PanelCapsCallback* IO_PanelSetCapsCallback(IO_PanelCapsCallback* callback) {
    IO_PanelCapsCallback* old = g_caps.callback;
    g_caps.callback = callback;
    return old;
}

void IO_PanelSetCapsHook(IO_PanelCapsHook* hook) { g_caps.hook = hook; }

void IO_PanelRefreshCaps(void) {
    if (!g_caps.initialised) {
        SYSERR_Report(kErrRefreshBeforeInit, SYSERR_CALLER(), 0, 0);
        cyg_mutex_init(&g_caps.mutex);  // the update still runs
    }
    cyg_mutex_lock(&g_caps.mutex);
    // Works from the stored source words and does not read the inputs again.
    Apply(Compose(g_caps.option, g_caps.accessory1, g_caps.accessory2, g_caps.line));
    cyg_mutex_unlock(&g_caps.mutex);
}

void IO_PanelCapsUpdate(uint32_t bits, uint32_t values) {
    cyg_mutex_lock(&g_caps.mutex);
    // Mask 0x10000001 with bits 0x18000000 and values 0x08000000 becomes 0x08000001; values
    // outside bits are ignored.
    Apply((g_caps.mask & ~bits) | (values & bits));
    cyg_mutex_unlock(&g_caps.mutex);
}

uint32_t IO_PanelGetCapsMask(void) { return g_caps.mask; }

// ---- knobs

void IO_KnobInit(void) {
    cyg_mutex_init(&g_knobs.mutex);
    for (uint32_t i = 0; i < IO_KNOBS; ++i) {
        // A repeated init keeps the existing timers. The knob index is the argument that
        // SettleExpired gets back.
        if (g_knobs.knob[i].settle == nullptr) g_knobs.knob[i].settle = OS_TimerCreateWithArg(&SettleExpired, i);
    }
    const uint32_t f5 = IO_OptionBoardRegister(kKnob1Source, &Knob1Changed);
    const uint32_t f4 = IO_OptionBoardRegister(kKnob0Source, &Knob0Changed);
    cyg_mutex_lock(&g_knobs.mutex);
    // Equal values make the start position count as already reported. Knob 2 has no source and
    // stays at 0.
    g_knobs.knob[0].position = g_knobs.knob[0].reported = Knob0Position(f4);
    g_knobs.knob[1].position = g_knobs.knob[1].reported = static_cast<uint8_t>(f5 + 1);
    for (Knob& k : g_knobs.knob) k.turns = 0;
    cyg_mutex_unlock(&g_knobs.mutex);
}

IO_KnobCallback* IO_KnobSetCallback(IO_KnobCallback* callback) {
    IO_KnobCallback* old = g_knobs.callback;
    g_knobs.callback = callback;
    // Unlike the capability callback, a new knob callback is called at once with the last reported
    // positions, without direction or steps.
    if (callback != nullptr) {
        callback(1, g_knobs.knob[1].reported, 0, 0);
        callback(0, g_knobs.knob[0].reported, 0, 0);
    }
    return old;
}

uint8_t IO_KnobGetPosition(uint32_t knob) {
    if (knob >= IO_KNOBS) return 0;
    const Knob& k = g_knobs.knob[knob];
    // While a move settles, the last reported position is returned; the latest one serves only
    // when reported is 0.
    return k.reported != 0 ? k.reported : k.position;
}

void IO_KnobForceReport(uint32_t knob) {
    if (knob >= IO_KNOBS) {
        SYSERR_Report(kErrForceKnob, SYSERR_CALLER(), knob, 0);
        return;
    }
    cyg_mutex_lock(&g_knobs.mutex);
    // Valid positions start at 1, so 0 makes IO_KnobSettled see a difference even if the knob has
    // not moved.
    g_knobs.knob[knob].reported = 0;
    if (g_knobs.knob[knob].settle != nullptr) OS_TimerStart(g_knobs.knob[knob].settle, IO_KNOB_SETTLE_MS);
    cyg_mutex_unlock(&g_knobs.mutex);
}

void IO_KnobConfig(uint32_t knob, IO_KnobConfiguration* out) {
    // When this is false the parameters are not read: knob 0 gets flag 1 and knob 1 gets 0
    // positions.
    const bool db3 = DB_IsLoaded(3);
    if (knob == 0) {
        *out = IO_KnobConfiguration{16, static_cast<uint8_t>(!db3 || DB_ReadParam(nullptr, 0x030302, 0, 0, 32, 0, 0) == 1 ? 1 : 0)};
    } else if (knob == 1) {
        *out = IO_KnobConfiguration{static_cast<uint8_t>(db3 && DB_ReadParam(nullptr, 0x030303, 0, 0, 32, 0, 0) == 1 ? 3 : 0), 0};
    } else {
        *out = IO_KnobConfiguration{0, 0};
    }
}

void IO_KnobSettled(uint32_t knob) {
    if (knob >= IO_KNOBS) {
        SYSERR_Report(kErrSettleKnob, SYSERR_CALLER(), knob, 0);
        return;
    }
    Knob& k = g_knobs.knob[knob];
    cyg_mutex_lock(&g_knobs.mutex);
    // A full turn back to the same position is still reported, because turns is then not 0.
    if (k.turns == 0 && k.position == k.reported) {
        cyg_mutex_unlock(&g_knobs.mutex);
        return;
    }
    // The values are copied and the move is booked as reported under the mutex, so the callback
    // can run after the unlock and call the knob functions itself.
    const int8_t t = k.turns;
    const uint8_t d = k.position;
    const uint8_t c = k.reported;
    k.turns = 0;
    k.reported = d;
    cyg_mutex_unlock(&g_knobs.mutex);
    uint8_t direction = 0, steps = 0;
    if (kKnobTable[knob].direction_known != 0) {
        const uint8_t n = kKnobTable[knob].positions;
        if (t >= 1 || (t == 0 && c < d)) {
            direction = 1;
            // Up from 15 to 2 over the end has t = 1 and gives 2 + 16 - 15 = 3 steps; 3 to 7
            // without a wrap gives 4.
            steps = static_cast<uint8_t>(t == 0 ? d - c : d + t * n - c);
        } else {
            direction = 2;
            // Down from 2 to 15 has t = -1 and gives 16 + 2 - 15 = 3 steps.
            steps = static_cast<uint8_t>(t == 0 ? c - d : -t * n + c - d);
        }
    }
    if (g_knobs.callback != nullptr) g_knobs.callback(knob, d, direction, steps);
}

// Clears the initialised flag and the timer pointers too, so the next init runs in full and
// creates new timers.
void IO_PanelResetForTest(void) {
    g_caps = Caps{};
    g_knobs = Knobs{};
}

}  // extern "C"
