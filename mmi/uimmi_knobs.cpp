// Selector knobs: the fitted knobs from the panel driver, the knob events
// posted from the driver's reports, software-set positions, and the engine's
// handling of each knob event (screen redirect, locks, the knob functions or
// the step message of a relative knob 0).
#include "mmi/uimmi_knobs.h"

#include "drivers/panel_caps.h"
#include "drivers/hal_display.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/uimmi_display_service.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_msg_fields.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"

namespace {

using msgf::Byte;
using msgf::Half;
using msgf::Word;

constexpr uint32_t kKnobs = 2;
constexpr uint8_t kKnob0Positions = 16;
constexpr uint8_t kNoticeNode = 3;
constexpr uint32_t kNoticeValue = 3;
constexpr uint32_t kTextLocked = 286;
constexpr uint32_t kCodeKnob0 = 5, kCodeKnob1 = 6;
constexpr uint8_t kCommandReport = 0, kCommandReread = 1;

constexpr uint32_t kErrKnobDescription = 1781;  // a description of a knob other than 0 and 1
constexpr uint32_t kErrKnobRequest = 1782;      // a request for a knob other than 0 and 1

// The lock and block fields act at different points: blocked stops an event in
// UIMMI_HandleKnobEvent after its position is stored, while lock and lock_set are weighed later,
// in Apply.
struct Knob {
    UIMMI_KnobRecord record;
    uint8_t position;   // the engine's current position, 1..positions
    uint8_t override;   // a software-set position holds
    uint8_t reported;   // the panel has reported the knob since start-up
    uint8_t blocked;
    // Stays 0 until SetLock has run once. It separates "no lock value given yet" from a lock of 0,
    // which the value alone can't show.
    uint8_t lock_set;
    uint32_t lock;
};

struct State {
    Knob knob[kKnobs];
    uint8_t relative;  // knob 0 works in relative mode
    uint8_t redirect;  // turns go to the screen that claimed the knobs
};
State g;

void ResetState() {
    g = State{};
    // Positions count from 1, so a zeroed record would hold a position that doesn't exist.
    for (Knob& k : g.knob) k.position = 1;
}

uint8_t Own() { return OS_GetLocalNodeId(); }

uint8_t* NewOwn(uint32_t size, uint16_t number) {
    return PERS_NewHeapRequest(size, number, PERS_NodeAddress{Own(), 0, Own(), 0});
}

void Forward(uint32_t task, uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(task, m->number, m);
}

// Either flag is enough: FITTED comes from this panel's driver at start-up, CONFIGURED from a
// received description.
bool Available(uint32_t knob) {
    return knob < kKnobs && (g.knob[knob].record.flags & (UIMMI_KNOB_FITTED | UIMMI_KNOB_CONFIGURED)) != 0;
}

// Wrap-around over the 16 positions of knob 0.
uint8_t Step(uint8_t from, int32_t delta) {
    const int32_t n = kKnob0Positions;
    // Works on 0..15 and shifts back to 1..16. The remainder keeps the sign of its left side,
    // hence the correction below: from 1 with delta -1 gives -1, then 15, so position 16; from 15
    // with delta 3 gives 17 % 16 = 1, so position 2.
    int32_t r = (static_cast<int32_t>(from) - 1 + delta) % n;
    if (r < 0) r += n;
    return static_cast<uint8_t>(r + 1);
}

void SendStep(int16_t delta) {
    uint8_t* p = NewOwn(UIMMI_KNOB_STEP_SIZE, UIMMI_MSG_KNOB_STEP);
    be::Put32(p + 12, UIMMI_GetKnob0StepCode());
    be::Put16(p + 16, static_cast<uint16_t>(delta));
    Forward(OS_TASK_UIMMI_ENGINE, p);
}

void SendChangeNotice() {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_KNOB_NOTICE_SIZE, UIMMI_MSG_KNOB_NOTICE,
                                     PERS_NodeAddress{kNoticeNode, 0, Own(), 0});
    be::Put32(p + 12, kNoticeValue);
    Forward(OS_TASK_PERS, p);
}

// Stores the new position, then posts an ordinary CHANGE event, which returns through
// UIMMI_HandleKnobEvent. Only knob 0 in a nonzero mode works its position out from the delta;
// otherwise the event's own position is taken.
void SoftSet(const UIMMI_KnobEvent& e) {
    if (e.knob >= kKnobs) return;
    Knob& k = g.knob[e.knob];
    uint8_t position = e.position;
    int16_t delta = 0;
    if (e.knob == 0 && e.mode != 0) {
        position = Step(k.position, e.delta);
        delta = e.delta;
    } else if (e.knob == 1) {
        delta = e.delta;
    }
    k.position = position;
    // With the override set, the returning CHANGE event leaves the stored position alone and is
    // applied with it.
    k.override = 1;
    UIMMI_PostKnobEvent(e.knob, UIMMI_KNOB_CHANGE, e.mode, position, delta);
}

// The knob's lock decides: passed on, stepped, refused or dropped.
void Apply(const UIMMI_KnobEvent& e, uint8_t position) {
    const Knob& k = g.knob[e.knob];
    uint32_t lock = k.lock;
    if (k.lock_set == 0) {
        // Before the first SetLock, knob 0 events are dropped, while knob 1 counts as unlocked if
        // the knob functions have it enabled.
        if (e.knob != 1 || !UIMMI_IsKnob1Enabled()) return;
        lock = 0;
    }
    if (lock != 0) {
        // A locked knob refuses visibly only on a CHANGE; a FIRST report ends silently, so
        // re-reading a locked knob brings up no pop-up.
        if (e.kind != UIMMI_KNOB_CHANGE) return;
        if (HAL_IsDisplayFitted() != 0) {
            GUI_PopupText(kTextLocked);
        } else {
            UIMMI_IndicationOn6();
        }
        return;
    }
    if (e.mode == 0) {
        UIMMI_KnobPosition(e.knob, e.kind, position);
    } else if (UIMMI_GetEngineState() == UIMMI_ENGINE_OPERATIONAL) {
        SendStep(e.delta);
    }
}

void SetLock(uint32_t knob, uint32_t value) {
    Knob& k = g.knob[knob];
    // The knob is reported afresh on the first lock value, whatever it is, and on a change from 1
    // to 0, so that the functions catch up with the present position. A change from 2 to 0 reports
    // nothing. The report is only a posted message, so the engine task handles it after the new
    // lock is stored below.
    if (k.lock_set == 0 || (k.lock == 1 && value == 0)) UIMMI_ReportKnob(knob, UIMMI_KNOB_FIRST);
    k.lock = value;
    k.lock_set = 1;
}

}  // namespace

// Reads the offsets that UIMMI_PostKnobEvent writes, so the two must change together. On failure
// the output is left untouched.
bool UIMMI_DecodeKnobEvent(const OS_Message* msg, UIMMI_KnobEvent* out) {
    if (msg == nullptr || out == nullptr || msg->length < UIMMI_KNOB_EVENT_SIZE) return false;
    out->knob = Word(msg, 12);
    out->kind = Word(msg, 16);
    out->mode = Word(msg, 20);
    out->position = Byte(msg, 24);
    out->delta = static_cast<int16_t>(Half(msg, 26));
    return true;
}

extern "C" {

void UIMMI_KnobsInit(void) {
    ResetState();
    bool any = false;
    for (uint32_t i = 0; i < kKnobs; ++i) {
        IO_KnobConfiguration c{};
        IO_KnobConfig(i, &c);
        if (c.positions == 0) continue;
        UIMMI_KnobRecord& r = g.knob[i].record;
        r.flags = UIMMI_KNOB_FITTED;
        r.positions = c.positions;
        r.option = c.flag;
        any = true;
    }
    // Registered after the records are filled, because the callback drops reports of knobs not yet
    // marked FITTED.
    if (any) IO_KnobSetCallback(&UIMMI_KnobPanelCallback);
}

void UIMMI_KnobPanelCallback(uint32_t knob, uint8_t position, uint8_t direction, uint8_t steps) {
    if (knob >= kKnobs || (g.knob[knob].record.flags & UIMMI_KNOB_FITTED) == 0) return;
    if (knob == 0 && g.relative != 0) {
        // Direction 2 makes the steps negative: 3 steps down become -3. This path leaves the
        // reported mark alone, so the first absolute report after relative mode can still be a
        // FIRST.
        const int16_t delta = direction == 2 ? static_cast<int16_t>(-steps) : static_cast<int16_t>(steps);
        UIMMI_PostKnobEvent(0, UIMMI_KNOB_CHANGE, 1, position, delta);
        return;
    }
    Knob& k = g.knob[knob];
    const uint32_t kind = k.reported != 0 ? UIMMI_KNOB_CHANGE : UIMMI_KNOB_FIRST;
    k.reported = 1;
    UIMMI_PostKnobEvent(knob, kind, 0, position, 0);
}

void UIMMI_PostKnobEvent(uint32_t knob, uint32_t kind, uint32_t mode, uint8_t position, int16_t delta) {
    uint8_t* p = NewOwn(UIMMI_KNOB_EVENT_SIZE, UIMMI_MSG_KNOB_EVENT);
    be::Put32(p + 12, knob);
    be::Put32(p + 16, kind);
    be::Put32(p + 20, mode);
    p[24] = position;
    be::Put16(p + 26, static_cast<uint16_t>(delta));
    Forward(OS_TASK_UIMMI_ENGINE, p);
}

void UIMMI_RequestKnobs(void) { Forward(OS_TASK_PERS, NewOwn(UIMMI_KNOB_QUERY_SIZE, UIMMI_MSG_KNOB_QUERY)); }

// Sends one description per fitted knob and nothing for a knob that is merely CONFIGURED. Bytes 10
// and 11 of the query supply the address for the reply.
void UIMMI_AnswerKnobQuery(const OS_Message* msg) {
    for (uint32_t i = 0; i < kKnobs; ++i) {
        const UIMMI_KnobRecord& r = g.knob[i].record;
        if ((r.flags & UIMMI_KNOB_FITTED) == 0) continue;
        uint8_t* p = PERS_NewHeapRequest(UIMMI_KNOB_DESCRIPTION_SIZE, UIMMI_MSG_KNOB_DESCRIPTION,
                                         PERS_NodeAddress{Byte(msg, 10), Byte(msg, 11), Own(), 0});
        be::Put32(p + 12, i);
        p[16] = r.positions;
        p[17] = r.option;
        Forward(OS_TASK_PERS, p);
    }
}

void UIMMI_ApplyKnobDescription(const OS_Message* msg) {
    const uint32_t knob = Word(msg, 12);
    if (knob >= kKnobs) {
        SYSERR_Report(kErrKnobDescription, SYSERR_HERE(), knob, 0);
        return;
    }
    UIMMI_KnobRecord& r = g.knob[knob].record;
    // Adds to the flags, so a fitted knob stays FITTED, but the positions and option from the
    // driver are replaced.
    r.flags |= UIMMI_KNOB_CONFIGURED;
    r.positions = Byte(msg, 16);
    r.option = Byte(msg, 17);
}

void UIMMI_HandleKnobRequest(const OS_Message* msg) {
    if (Word(msg, 16) != 0) return;
    const uint32_t knob = Word(msg, 12);
    if (knob >= kKnobs) {
        SYSERR_Report(kErrKnobRequest, SYSERR_HERE(), knob, 0);
        return;
    }
    switch (Byte(msg, 20)) {
    // The kind at offset 24 is passed on as the event's kind, and mode 0 makes it an absolute
    // report even if knob 0 works in relative mode.
    case kCommandReport: UIMMI_PostKnobEvent(knob, Word(msg, 24), 0, IO_KnobGetPosition(knob), 0); break;
    case kCommandReread: IO_KnobForceReport(knob); break;
    default: break;
    }
}

void UIMMI_ReportKnob(uint32_t knob, uint32_t kind) {
    if (!Available(knob)) return;
    // In relative mode the position is asked for by a request message through the PERS task, not
    // read from the driver here, and only if knob 0 is CONFIGURED.
    if (knob == 0 && g.relative != 0) {
        if ((g.knob[0].record.flags & UIMMI_KNOB_CONFIGURED) == 0) return;
        uint8_t* p = NewOwn(UIMMI_KNOB_REQUEST_SIZE, UIMMI_MSG_KNOB_REQUEST);
        be::Put32(p + 12, 0);
        be::Put32(p + 16, 0);
        p[20] = kCommandReport;
        be::Put32(p + 24, kind);
        Forward(OS_TASK_PERS, p);
        return;
    }
    UIMMI_PostKnobEvent(knob, kind, 0, IO_KnobGetPosition(knob), 0);
}

bool UIMMI_IsKnobFitted(uint32_t knob) {
    return knob < kKnobs && (g.knob[knob].record.flags & UIMMI_KNOB_FITTED) != 0;
}
bool UIMMI_IsKnobAvailable(uint32_t knob) { return Available(knob); }

void UIMMI_SetKnobRedirect(uint8_t on) {
    const uint8_t was = g.redirect;
    g.redirect = on != 0 ? 1 : 0;
    // Turns made during the redirect went to the screen, so when it ends both knobs are reported
    // again to bring the functions up to date. Clearing a redirect that wasn't set does nothing.
    if (g.redirect == 0 && was != 0) {
        UIMMI_ReportKnob(1, UIMMI_KNOB_FIRST);
        UIMMI_ReportKnob(0, UIMMI_KNOB_FIRST);
    }
}

// Clearing a block sends no report; the knob takes effect again with its next event.
void UIMMI_SetKnob0Blocked(uint8_t flag) { g.knob[0].blocked = flag != 0 ? 1 : 0; }
void UIMMI_SetKnob1Blocked(uint8_t flag) { g.knob[1].blocked = flag != 0 ? 1 : 0; }
void UIMMI_SetKnob0Lock(uint32_t value) { SetLock(0, value); }
void UIMMI_SetKnob1Lock(uint32_t value) { SetLock(1, value); }
uint32_t UIMMI_GetKnob0Lock(void) { return g.knob[0].lock; }
uint32_t UIMMI_GetKnob1Lock(void) { return g.knob[1].lock; }

void UIMMI_SetKnob0RelativeMode(uint8_t enable) {
    // Without option bit 0 the request is ignored and knob 0 stays absolute. The option is tested
    // only at this call, so a description arriving later doesn't switch the mode.
    g.relative = enable != 0 && (g.knob[0].record.option & 1) != 0 ? 1 : 0;
}

void UIMMI_HandleKnobEvent(const OS_Message* msg) {
    UIMMI_KnobEvent e{};
    if (!UIMMI_DecodeKnobEvent(msg, &e)) return;
    if (e.kind == UIMMI_KNOB_SOFT_SET) {
        SoftSet(e);
        return;
    }
    if (e.kind == UIMMI_KNOB_SOFT_RELEASE) {
        // Releases both knobs, whichever one the event names. Reporting them as CHANGE stores the
        // real positions again: with a set position of 7 and the panel turned to 4 meanwhile, 7
        // holds until the release, then 4 is stored.
        for (Knob& k : g.knob) k.override = 0;
        UIMMI_ReportKnob(1, UIMMI_KNOB_CHANGE);
        UIMMI_ReportKnob(0, UIMMI_KNOB_CHANGE);
        return;
    }
    if (e.knob >= kKnobs) return;
    Knob& k = g.knob[e.knob];
    // While a software-set position holds, the panel's own reports do not
    // move it (the set position was stored when it was set).
    if (e.kind == UIMMI_KNOB_CHANGE) {
        if (k.override == 0) k.position = e.position;
        SendChangeNotice();
    }
    // Tested after the position is stored and the notice sent, so both stay current while the
    // engine is locked.
    if (UIMMI_GetEngineState() == UIMMI_ENGINE_LOCKED) return;
    const uint8_t position = k.override != 0 ? k.position : e.position;
    // Comes before the block and lock checks, so a screen that claimed the knobs also gets turns
    // of a blocked or locked knob.
    if (g.redirect != 0) {
        UIMMI_RestartBacklightTimer(1);
        void* screen = UISCR_GetKnobScreen();
        if (screen != nullptr) UISCR_KnobInput(screen, e.knob == 0 ? kCodeKnob0 : kCodeKnob1, position);
        return;
    }
    if (k.blocked != 0) return;
    if (e.kind == UIMMI_KNOB_CHANGE) UIMMI_RestartBacklightTimer(1);
    Apply(e, position);
}

// Returns 0 for an unknown knob, which can't be mistaken for a position since those start at 1.
uint8_t UIMMI_GetKnobCurrentPosition(uint32_t knob) { return knob < kKnobs ? g.knob[knob].position : 0; }

void UIMMI_KnobsResetForTest(void) { ResetState(); }
}
