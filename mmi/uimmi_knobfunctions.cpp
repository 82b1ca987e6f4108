// Knob functions: the class and activation mode of each knob from the radio
// configuration, the position handler that decides whether and when a
// knob's function runs, and the run operations of the classes.
#include "mmi/uimmi_knobfunctions.h"

#include <cstring>

#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/uimmi_display_service.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_knobs.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_view.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Keeps one record per knob, filled from the configuration row with a class, an activation mode
// and function pointers for the start gate, the state check and the run operation. Each run goes
// through UIMMI_KnobPosition, which settles the position, marks a change, asks the gate and the
// state, gives feedback and then calls the run operation. Timer callbacks only post to the engine
// task, where a re-evaluation enters the same handler with position 0, meaning the stored one.
// UIMMI_InitKnobFunctions must come first: positions are ignored until it has set the module's
// enabled flag.
constexpr uint32_t kKnobs = 2;

// Database 1: the knob row of table 0xDC, knob 0 values (0xDA), the
// position modes (0xDB knob 0, 0xD9 knob 1) and the class-11 test (0x10).
constexpr DB_ParamId kRowKey = 0x01DC00, kRowSelection = 0x01DC09;
constexpr DB_ParamId kActivation0 = 0x01DC01, kActivation1 = 0x01DC02;
constexpr DB_ParamId kKnob1Values = 0x01DC04, kCode1 = 0x01DC05, kCode0 = 0x01DC06;
constexpr DB_ParamId kClass11Flags = 0x01DC07, kClass11Count = 0x01DC08, kDirect0 = 0x01DC0A;
constexpr DB_ParamId kValueKey = 0x01DA00, kValuePosition = 0x01DA01, kValueFirst = 0x01DA02,
                     kValueSecond = 0x01DA03, kValueSelection = 0x01DA05;
constexpr DB_ParamId kPositionMode0 = 0x01DB00, kPositionMode1 = 0x01D900;
constexpr DB_ParamId kClass11TestA = 0x011002, kClass11TestB = 0x011006;
constexpr DB_ParamId kOptionPreset = 0x02261A;

constexpr uint32_t kErrKnob = 1783;            // a knob other than 0 and 1
constexpr uint32_t kErrActivation = 1784;      // activation code 2, or 3 with a class
constexpr uint32_t kErrClass = 1785;           // a class without a function in this set
constexpr uint32_t kErrClassOnKnob1 = 1786;    // a knob-0-only function asked of knob 1
constexpr uint32_t kFatalNoRow = 1787;         // no knob row for the selection
constexpr uint32_t kFatalNoDatabase = 1788;    // database 2 not loaded

// User request kinds.
constexpr uint32_t kReqStart = 20, kReqDirect2 = 30, kReqValue2 = 6, kReqDirect3 = 29, kReqValue3 = 5,
                   kReqPair = 7, kReqLowByte = 16;

// kAcceptOnly gives the normal feedback but holds the function back; the change stays marked, so a
// later call that finds kRun still runs it. kRefuse gives the other indication and does not run.
enum State : uint32_t { kRun = 0, kAcceptOnly = 1, kRefuse = 2 };

struct Record;
using MayStartOp = uint8_t (*)();
using StateOp = uint32_t (*)(Record&);
using RunOp = bool (*)(Record&);

// ResetRecord clears everything but the timer, so a null function pointer or a zero flag is the
// default that set-up starts from.
struct Record {
    uint32_t id;
    uint8_t count;
    uint32_t cls;
    uint32_t direct;
    uint32_t mode;
    // changed asks for a run and stays set until MarkRun. deferred remembers a re-evaluation that
    // came before a position was known. moved tells a turn of the knob from a mere re-evaluation.
    // started is set once the gate has let the first run through.
    uint8_t started, prio2, preset, enabled, always_run, changed, deferred, moved;
    uint8_t position;
    uint32_t last_kind;
    uint8_t last_run;  // 0: never run
    // initial_run means that at least one position is tied to radio mode 1 or 2, which switches on
    // the mode checks in UIMMI_KnobPosition.
    uint8_t feedback, status_row, initial_run;
    OS_Timer* timer;
    MayStartOp may_start;
    StateOp state;
    RunOp run;
};

struct Module {
    Record knob[kKnobs];
    uint8_t enabled;
    // While this is set, positions are marked as run without calling the function; the next turn
    // of the knob clears it.
    uint8_t settle;
    uint8_t mode_change;
    uint8_t mode_switch = 1;
    uint32_t check;
    uint16_t knob1_values[3];
    uint8_t class11_values[3];
    uint32_t class11_value;
    uint8_t class11_current;
    uint8_t answer0, answer1, running, linked, settle_request, link_state;
    // The kind that knob 1 passes on when it drives knob 0; RunAlternateClass3 replaces it after
    // its first run.
    uint32_t link_kind = 3;
    uint32_t busy;
    uint16_t row;  // the table-0xDC entry of the selection
    OS_Timer* settle_timer;
    uint32_t reevaluations;
};
Module g;

// ---------------------------------------------------------------- database

void NeedDb1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kFatalNoRow, 1, SYSERR_HERE());
}

// A parameter that does not exist yields the fallback, so by default a missing field looks the
// same as a stored 0.
uint32_t Read(DB_ParamId id, uint32_t entry, uint32_t fallback = 0) {
    if (!DB_ParamExists(nullptr, id, entry)) return fallback;
    return DB_ReadParam(nullptr, id, entry, 0, 32, 0, 0);
}

// Swaps the field number for 0xFF to address the table as a whole: 0x01DA03 becomes 0x01DAFF.
uint16_t TableEnd(DB_ParamId field) { return DB_GetEntryCount(nullptr, (field & 0xFFFF00) | 0xFF); }

// The knob row of the selection: the key-1 rows, then the selection's one.
uint16_t FindRow() {
    NeedDb1();
    uint16_t first = 0, end = TableEnd(kRowKey);
    // The second search works on the range the first one left in first and end, so the order of
    // the two matters.
    if (!DB_FindKeyRange(nullptr, kRowKey, 1, &first, &end) ||
        !DB_FindKeyRange(nullptr, kRowSelection, DB_GetSelection(), &first, &end)) {
        SYSERR_Fatal(kFatalNoRow, DB_GetSelection(), SYSERR_HERE());
    }
    return first;
}

// Up to three elements of an array field of the knob row; missing ones 1.
template <typename T>
void ReadThree(DB_ParamId id, T (&out)[3]) {
    uint32_t values[3] = {1, 1, 1};
    if (DB_ParamExists(nullptr, id, g.row)) DB_ReadArray(nullptr, id, g.row, 3, 3, values, 0);
    for (uint32_t i = 0; i < 3; ++i) out[i] = static_cast<T>(values[i]);
}

// The knob-0 value entry (0xDA) of the selection and position.
bool FindValueEntry(uint8_t position, uint16_t* entry) {
    if (!DB_IsLoaded(1)) return false;
    const uint16_t n = TableEnd(kValueKey);
    const uint32_t selection = DB_GetSelection();
    for (uint16_t e = 0; e < n; ++e) {
        if (Read(kValueKey, e) == 1 && Read(kValueSelection, e) == selection && Read(kValuePosition, e) == position) {
            *entry = e;
            return true;
        }
    }
    return false;
}

uint16_t Knob0Value(uint8_t position, DB_ParamId field) {
    uint16_t e = 0;
    return FindValueEntry(position, &e) ? static_cast<uint16_t>(Read(field, e)) : 0;
}

// Positions count from 1, the array from 0; a position outside 1 to 3 gives 1, the same value a
// missing element has.
uint16_t Knob1Value(uint8_t position) { return position >= 1 && position <= 3 ? g.knob1_values[position - 1] : 1; }

// The value of class 2 and 3: knob 0 its first value, knob 1 its row value.
uint16_t PositionValue(const Record& r) {
    if (r.id == 0) return Knob0Value(r.position, kValueFirst);
    if (r.id == 1) return Knob1Value(r.position);
    return 0;
}

// The radio mode a position belongs to (1 or 2; 0 for neither).
uint32_t PositionMode(uint32_t knob, uint8_t position) {
    if (position == 0 || !DB_IsLoaded(1)) return 0;
    // Entries count from 0, so position 5 is read from entry 4.
    return Read(knob == 0 ? kPositionMode0 : kPositionMode1, position - 1u);
}

// The value serves as the entry number: it passes when the first field exists and is 0 and the
// second is not 0.
bool Class11Test(uint32_t value) {
    return DB_IsLoaded(1) && DB_ParamExists(nullptr, kClass11TestA, value) && Read(kClass11TestA, value) == 0 &&
           Read(kClass11TestB, value) != 0;
}

uint32_t RecordMode() { return UIMMI_GetRecordMode(UIMMI_GetCurrentRecordIndex()); }

// ---------------------------------------------------------------- messages

uint8_t Own() { return OS_GetLocalNodeId(); }

void SendKnobValue(uint32_t action, uint16_t value) {
    uint8_t* p = PERS_NewHeapRequest(UIMMI_KNOB_VALUE_SIZE, UIMMI_MSG_KNOB_VALUE, PERS_NodeAddress{Own(), 0, Own(), 0});
    be::Put32(p + 12, action);
    be::Put16(p + 16, value);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// Call-messages to the engine task: the handler for (knob, kind, position 0).
struct Reevaluation {
    uint32_t knob;
    uint32_t kind;
};

void RunReevaluation(void* payload) {
    Reevaluation r{};
    std::memcpy(&r, payload, sizeof r);
    ++g.reevaluations;
    // A knob number of 2, one past the last, stands for both knobs, with knob 0 handled first.
    if (r.knob == kKnobs) {
        UIMMI_KnobPosition(0, r.kind, 0);
        UIMMI_KnobPosition(1, r.kind, 0);
    } else {
        UIMMI_KnobPosition(r.knob, r.kind, 0);
    }
}

// The payload is filled between allocating and sending the call message, so both calls belong
// together and nothing else should be sent in between.
void PostReevaluation(uint32_t knob, uint32_t kind) {
    const Reevaluation r{knob, kind};
    std::memcpy(OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RunReevaluation, sizeof r), &r, sizeof r);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

// Timer context: only post.
void KnobTimerExpired(uint32_t* knob) { PostReevaluation(*knob, UIMMI_KNOB_TIMER); }

void SettleInTask(void*) {
    if (g.settle_timer != nullptr) OS_TimerDelete(&g.settle_timer);
    // A turn of the knob may have cleared settle between the expiry and this call; then the mode
    // request is dropped. The timer is deleted either way and created again when next needed.
    if (g.settle != 0) UIMMI_RequestPers1C64(g.check, g.check);
}
void SettleExpired(void) {
    std::memset(OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, SettleInTask, 4), 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

// ---------------------------------------------------------------- operations

uint8_t MayStartAnswer0() { return g.answer0; }
uint8_t MayStartAnswer1() { return g.answer1; }
uint8_t MayStartBoth() { return g.answer0 != 0 && g.answer1 != 0 ? 1 : 0; }

// The power variant is tested first and refuses outright. An active view lets the knob give
// feedback but not run, and only a real turn also sends the request.
uint32_t NormalState(Record& r) {
    if (UIMMI_IsPowerVariant2()) return kRefuse;
    if (!UIMMI_IsViewActive()) return kRun;
    if (r.moved != 0) UIMMI_RequestPers1C15OnIfActive();
    return kAcceptOnly;
}

// The order decides when several conditions hold: a set busy bit 0 gives kAcceptOnly even if the
// power variant alone would refuse.
uint32_t AlternateState(Record&) {
    if (UIMMI_GetFlag194() != 0 || UIMMI_IsPhaseValue013() != 0) return kRefuse;
    if (UIMMI_IsEngineMaskSet() || (g.busy & 1) != 0) return kAcceptOnly;
    if (UIMMI_IsPowerVariant2()) return kRefuse;
    return kRun;
}

uint32_t Class8State(Record&) { return UIMMI_IsPowerVariant2() ? kRefuse : kRun; }

// NormalSetup raises prio2 and the first turn of the knob clears it, so requests made before a
// turn carry 4 and those after it 2.
uint32_t Priority(const Record& r) { return r.prio2 != 0 ? 4 : 2; }

// The wrong-knob case returns true as well, so the change counts as handled and is not tried again
// on the next unchanged call.
bool RunClass1(Record& r) {
    if (r.id != 0) {
        SYSERR_Report(kErrClassOnKnob1, SYSERR_HERE(), r.id, 1);
        return true;
    }
    const uint16_t value = Knob0Value(r.position, kValueFirst);
    UIMMI_PostKnobValueMessage();
    UIMMI_SendKnobValue0(value);
    UIMMI_OnZone(value);
    return true;
}

bool RunClass2(Record& r) {
    UIMMI_ClearLastValueB();
    // In direct mode the position number itself is sent and nothing is looked up; otherwise the
    // configured value goes out together with a display action. Knob 1 never sets direct, so it
    // takes the second way.
    if (r.direct != 0) {
        UIMMI_SendUserRequest(kReqDirect2, 0, 0, r.position, Priority(r), r.enabled, 1);
    } else {
        UISCR_KnobDisplayAction(2, Priority(r));
        UIMMI_SendUserRequest(kReqValue2, 0, 0, PositionValue(r), Priority(r), r.enabled, 1);
    }
    return true;
}

bool RunClass3(Record& r) {
    UIMMI_ClearLastValueA();
    if (r.direct != 0) {
        UIMMI_SendUserRequest(kReqDirect3, 0, r.position, 0, Priority(r), r.enabled, 1);
    } else {
        UISCR_KnobDisplayAction(3, Priority(r));
        UIMMI_SendUserRequest(kReqValue3, 0, PositionValue(r), 0, Priority(r), r.enabled, 1);
    }
    return true;
}

bool RunClass4(Record& r) {
    if (r.id != 0) {
        SYSERR_Report(kErrClassOnKnob1, SYSERR_HERE(), r.id, 4);
        return true;
    }
    UIMMI_PostStatusRowElements();
    UIMMI_ClearLastValueB();
    UIMMI_SendUserRequest(kReqPair, 0, Knob0Value(r.position, kValueSecond), Knob0Value(r.position, kValueFirst),
                          Priority(r), r.enabled, 1);
    return true;
}

// Works in two passes. A change only starts the timer and returns false, which keeps the change
// marked; the expiry comes back as UIMMI_KNOB_TIMER and sends the value. As the position is read
// at that point, turning on through several positions sends the last one.
bool RunClass5(Record& r) {
    if (r.last_kind == UIMMI_KNOB_TIMER) {
        UIMMI_SendKnobValue1(Knob1Value(r.position));
        return true;
    }
    UIMMI_StartKnobTimer(r.id);
    return false;
}

bool RunClass6(Record& r) {
    if (r.id != 0) {
        SYSERR_Report(kErrClassOnKnob1, SYSERR_HERE(), r.id, 6);
        return true;
    }
    UIMMI_ClearLastValueB();
    // Only the low byte of the value is sent: 0x1234 goes out as 0x34.
    UIMMI_SendUserRequest(kReqLowByte, Knob0Value(r.position, kValueFirst) & 0xFFu, 0, 0, Priority(r), r.enabled, 1);
    return true;
}

// Positions 1 and 3 both switch the option on and 2 switches it off.
bool RunClass8(Record& r) {
    if (r.position == 1 || r.position == 3) {
        UIMMI_SetUserOption(1, 1);
    } else if (r.position == 2) {
        UIMMI_SetUserOption(0, 1);
    }
    return true;
}

bool RunAlternateClass7(Record& r) {
    // A request still running, or bit 2 set by class 11, suppresses the request, yet the change
    // counts as handled. UIMMI_AlternateKnobEvent clears running and, when switched on, posts a
    // re-evaluation.
    if (g.running != 0 || !UIMMI_MaskBClear(2) || !UIMMI_MaskAClear(2)) return true;
    UIMMI_ClearLastParty();
    // Knob 1 contributes its value once its class 3 has run and set linked; until then 0 is sent.
    const uint16_t value = g.linked != 0 ? Knob1Value(g.knob[1].position) : 0;
    UIMMI_KnobRadioRequest(r.position, value);
    return true;
}

bool RunAlternateClass3(Record& r) {
    UIMMI_ClearLastIdentity();
    if (r.preset == 0) g.link_kind = UIMMI_KNOB_REEVALUATE;
    // Must be set before knob 0 is called below, because RunAlternateClass7 reads it to decide
    // whether to include this knob's value.
    g.linked = 1;
    // With an active class 7 on knob 0 the request is left to that knob, so both positions go out
    // in one message. Otherwise this knob sends its own value with position 1.
    if (UIMMI_IsKnob0Class7Active()) {
        UIMMI_KnobPosition(0, g.link_kind, 0);
    } else {
        UIMMI_KnobRadioRequest(1, Knob1Value(r.position));
    }
    g.link_kind = UIMMI_KNOB_REEVALUATE;
    return true;
}

bool RunNothing(Record&) { return true; }

bool RunAlternateClass11(Record& r) {
    g.class11_current = r.position >= 1 && r.position <= 3 ? g.class11_values[r.position - 1] : 0;
    GUI_RequestStatusBarRefresh(7);
    UIMMI_Request1CA9ForCall(g.class11_current, r.moved, g.class11_value);
    // Sets or clears the mask bits that RunAlternateClass7 tests: a selected value that fails the
    // class-11 test blocks knob 0, while no selection or a passing value frees it.
    if (g.class11_current == 0 || Class11Test(g.class11_value)) {
        UIMMI_ClearMaskB(2);
        UIMMI_ClearMaskA(2);
    } else {
        UIMMI_SetMaskB(2);
        UIMMI_SetMaskA(2);
    }
    return true;
}

bool RunAlternateClass12(Record& r) {
    UIMMI_SetUserOption(r.position == 3 ? 1 : 0, 1);
    // Position 1 sends 0, positions 2 and 3 send 1.
    if (g.link_state == 2) UIMMI_RequestPers1C5B(3, r.position != 1 ? 1 : 0, 0);
    return true;
}

// ---------------------------------------------------------------- set-up

uint32_t Knob0Class(uint32_t code) {
    static constexpr uint32_t kMap[] = {0, 7, 1, 4, 2, 3, 6};
    return code < sizeof kMap / sizeof kMap[0] ? kMap[code] : 0;
}
// Knob 1 has its own table with the same class numbers, so code 4 means class 3 here.
uint32_t Knob1Class(uint32_t code) {
    static constexpr uint32_t kMap[] = {0, 9, 8, 12, 3, 11, 10, 5, 2};
    return code < sizeof kMap / sizeof kMap[0] ? kMap[code] : 0;
}

// Code 1 gives mode 1, 4 gives mode 3 and the rest give 2. The report does not change the result,
// so set-up carries on with mode 2.
uint32_t ActivationMode(uint32_t code, uint32_t cls) {
    if (code == 1) return 1;
    if (code == 4) return 3;
    if (code == 2 || (code == 3 && cls != 0)) SYSERR_Report(kErrActivation, SYSERR_HERE(), code, cls);
    return 2;
}

bool AnyPositionChecked(uint32_t knob, uint8_t count) {
    for (uint8_t p = 1; p <= count; ++p) {
        const uint32_t m = PositionMode(knob, p);
        if (m == 1 || m == 2) return true;
    }
    return false;
}

// The run operations of the normal set by class; knob 0 takes classes 1, 2,
// 3, 4 and 6, knob 1 classes 2, 3, 5 and 8.
RunOp NormalRun(uint32_t knob, uint32_t cls) {
    switch (cls) {
    case 1: return knob == 0 ? RunClass1 : nullptr;
    case 2: return RunClass2;
    case 3: return RunClass3;
    case 4: return knob == 0 ? RunClass4 : nullptr;
    case 5: return knob == 1 ? RunClass5 : nullptr;
    case 6: return knob == 0 ? RunClass6 : nullptr;
    case 8: return knob == 1 ? RunClass8 : nullptr;
    default: return nullptr;
    }
}

void NormalSetup(Record& r) {
    r.state = NormalState;
    r.feedback = 1;
    // Knob 0 arrives with enabled already worked out from mode and class; for knob 1 the mode
    // alone decides, unless class 8 overrides it below.
    if (r.id == 1) r.enabled = r.mode == 1 ? 1 : 0;
    r.run = NormalRun(r.id, r.cls);
    if (r.cls == 0) {
        r.feedback = 0;
    } else if (r.run == nullptr) {
        // A class the knob does not take is reported and leaves run null, so it never runs; knob 1
        // still gives feedback for it.
        SYSERR_Report(kErrClass, SYSERR_HERE(), r.id, r.cls);
        if (r.id == 0) r.feedback = 0;
    } else {
        const uint32_t c = r.cls;
        if (c == 1 || c == 2 || c == 3 || c == 5 || c == 6) r.status_row = 1;
        if (c == 1) {
            r.preset = 1;
            UIMMI_SendRequest1CD6(kReqStart, 0, 0, 0, 0, 0, 0, 0, 0);
        }
        if (c == 8) {
            r.state = Class8State;
            r.enabled = 1;
            r.feedback = 0;
        }
    }
    // Classes 4 and 6 clear both display flags, 3 only the first and 2 only the second.
    if (r.enabled != 0) {
        if (r.cls == 3 || r.cls == 4 || r.cls == 6) UIMMI_ClearDisplayModeFlag1();
        if (r.cls == 2 || r.cls == 4 || r.cls == 6) UIMMI_ClearDisplayModeFlag2();
    }
    // Worked out before ResetRecord raises preset for enabled knobs, so class 1 starts at 0 and
    // the others at 1.
    r.prio2 = r.preset != 0 ? 0 : 1;
}

void Knob0Setup(Record& r, uint32_t alternate) {
    r.count = 16;
    // The alternate set always reads row 0 for knob 0, while knob 1 uses the selection's row in
    // both sets.
    const uint16_t row = alternate != 0 ? 0 : g.row;
    r.cls = Knob0Class(Read(kCode0, row));
    r.mode = ActivationMode(Read(kActivation0, row), r.cls);
    // Inverted: a stored 0 or a missing field means direct.
    r.direct = Read(kDirect0, row) == 0 ? 1 : 0;
    r.enabled = r.mode == 1 && r.cls != 0 ? 1 : 0;
    r.always_run = 0;
    r.feedback = 0;
    r.initial_run = AnyPositionChecked(0, r.count) ? 1 : 0;
    // In the alternate set class 7 alone gets a run operation here; for other classes run stays
    // null and positions are stored without effect.
    if (alternate != 0) {
        if (r.cls == 7) {
            r.run = RunAlternateClass7;
            r.may_start = MayStartAnswer0;
            r.state = AlternateState;
            r.status_row = 1;
        }
    } else {
        NormalSetup(r);
    }
    UIMMI_SetKnob0RelativeMode(r.mode == 3 ? 1 : 0);
    UIMMI_SetKnob0Blocked(r.cls == 0 ? 1 : 0);
}

void Knob1Setup(Record& r, uint32_t alternate) {
    r.count = 3;
    r.always_run = 0;
    r.initial_run = AnyPositionChecked(1, r.count) ? 1 : 0;
    // An unavailable knob keeps class 0 and mode 0 from the reset and ends up blocked below.
    if (UIMMI_IsKnobAvailable(1)) {
        r.cls = Knob1Class(Read(kCode1, g.row));
        r.mode = ActivationMode(Read(kActivation1, g.row), r.cls);
    }
    r.feedback = 0;
    if (alternate != 0) {
        // Defaults for the alternate classes; the cases below change only what differs, and a
        // class that is not listed loses its gate and its enabled flag.
        r.may_start = MayStartAnswer0;
        r.state = AlternateState;
        r.enabled = 1;
        switch (r.cls) {
        case 3:
            r.run = RunAlternateClass3;
            r.enabled = r.mode == 1 ? 1 : 0;
            r.may_start = MayStartAnswer1;
            r.status_row = 1;
            break;
        case 8:
            r.run = RunClass8;
            r.state = Class8State;
            r.may_start = nullptr;
            break;
        case 9:
        case 10: r.run = RunNothing; break;
        case 11:
            ReadThree(kClass11Flags, g.class11_values);
            // The field counts from 1 and the tested table from 0, so 5 becomes 4.
            g.class11_value = Read(kClass11Count, g.row) - 1u;
            r.run = RunAlternateClass11;
            r.always_run = 1;
            break;
        case 12: r.run = RunAlternateClass12; break;
        case 0:
            r.mode = 0;
            r.enabled = 0;
            r.may_start = nullptr;
            break;
        default:
            r.enabled = 0;
            r.may_start = nullptr;
            break;
        }
    } else {
        NormalSetup(r);
    }
    UIMMI_SetKnob1Blocked(r.cls == 0 ? 1 : 0);
}

void ResetRecord(uint32_t knob, uint8_t preset, uint32_t alternate) {
    Record& r = g.knob[knob];
    // The timer is saved across the clearing and stopped, so a delay started under the old
    // configuration does not run on into the new one.
    OS_Timer* timer = r.timer;
    r = Record{};
    r.timer = timer;
    if (r.timer != nullptr) OS_TimerStop(r.timer);
    r.id = knob;
    r.preset = preset;
    if (knob == 0) {
        Knob0Setup(r, alternate);
    } else {
        Knob1Setup(r, alternate);
    }
    // Has to follow the set-up, which works out enabled; an enabled knob thereby runs once at its
    // first accepted position even without a turn.
    if (r.enabled != 0) r.preset = 1;
}

// last_run is what the next position is compared with, so for an enabled knob only a different
// position counts as a new change.
void MarkRun(Record& r) {
    r.changed = 0;
    r.moved = 0;
    r.last_run = r.position;
}

}  // namespace

extern "C" {

void UIMMI_InitKnobFunctions(uint32_t alternate) {
    uint8_t preset = 0;
    if (alternate != 0 && !UIMMI_IsModeValueInSet()) {
        if (!DB_IsLoaded(2)) SYSERR_Fatal(kFatalNoDatabase, 2, SYSERR_HERE());
        preset = DB_ReadParam(nullptr, kOptionPreset, 0, 0, 32, 0, 0) != 0 ? 1 : 0;
    }
    g.row = FindRow();
    // Both records must be complete before the lines below, which compare the two knobs with each
    // other.
    ResetRecord(1, preset, alternate);
    ResetRecord(0, preset, alternate);
    Record& k0 = g.knob[0];
    Record& k1 = g.knob[1];
    // Knob 0 waits for both answers when knob 1 has its own gate, as with class 7 beside class 3,
    // where one request carries both positions.
    if (k0.may_start == MayStartAnswer0 && k1.may_start == MayStartAnswer1) k0.may_start = MayStartBoth;
    // Classes 2, 3 and 5 of knob 1 all send the row's value of the position.
    ReadThree(kKnob1Values, g.knob1_values);
    // Undoes the preset that ResetRecord may just have raised, so that knob 1 does not force a
    // first run of its own beside knob 0.
    if (k1.cls == 3 && k1.preset != 0 && UIMMI_IsKnob0Class7Active()) k1.preset = 0;
    // 0 waits for the first radio request, which moves it to 1 in UIMMI_KnobRadioRequest; 2 means
    // there is nothing to wait for.
    g.link_state = UIMMI_IsKnob0Class7Active() && k0.preset != 0 ? 0 : 2;
    if (k0.cls == 7 && k0.enabled != 0) {
        UIMMI_SetMaskB(1);
    } else {
        UIMMI_ClearMaskB(1);
    }
    if (k1.cls == 3 && k1.enabled != 0) {
        UIMMI_SetMaskA(1);
    } else {
        UIMMI_ClearMaskA(1);
    }
    UIMMI_RequestRecordView(Own(), k0.enabled, static_cast<uint16_t>(alternate), 3);
    // Set before the knobs are reported, because UIMMI_KnobPosition drops everything until then.
    g.enabled = 1;
    UIMMI_ReportKnob(1, UIMMI_KNOB_FIRST);
    UIMMI_ReportKnob(0, UIMMI_KNOB_FIRST);
}

void UIMMI_KnobPosition(uint32_t knob, uint32_t kind, uint8_t position) {
    if (g.enabled == 0) return;
    if (knob >= kKnobs) {
        SYSERR_Report(kErrKnob, SYSERR_HERE(), knob, kind);
        return;
    }
    // The lock of knob 0 lets re-evaluations through; the lock of knob 1 stops every kind.
    if (knob == 0 && UIMMI_GetKnob0Lock() != 0 && kind != UIMMI_KNOB_REEVALUATE) return;
    if (knob == 1 && UIMMI_GetKnob1Lock() != 0) return;
    Record& r = g.knob[knob];

    // 2. The position: beyond the count the first; 0 keeps the stored one.
    bool silent = position == 0;
    // Knob 0 has 16 positions and knob 1 has 3, so 17 on the first or 4 on the second is taken as
    // 1.
    if (position > r.count) position = 1;
    if (position == 0) {
        if (r.position == 0) {
            // With no position known yet, a re-evaluation is only noted. The next call that gets
            // past this point then counts as changed and gives no feedback.
            if (kind == UIMMI_KNOB_REEVALUATE) {
                r.deferred = 1;
                return;
            }
            position = 1;
        } else {
            position = r.position;
        }
    }
    r.position = position;
    r.last_kind = kind;
    // A turn ends the start-up priority and cancels a pending mode request from the previous
    // position.
    if (kind == UIMMI_KNOB_CHANGE) {
        r.prio2 = 0;
        g.settle = 0;
        r.moved = 1;
        r.changed = 1;
    }

    // 3. Changed.
    if (r.enabled != 0 && r.last_run != 0 && position != r.last_run) r.changed = 1;
    if (kind == 3 || kind == UIMMI_KNOB_REEVALUATE || kind == UIMMI_KNOB_TIMER || r.always_run != 0) r.changed = 1;
    if (r.deferred != 0) {
        r.deferred = 0;
        r.changed = 1;
        silent = true;
    }

    // 4. The first run waits for the may-start answer.
    bool first = false;
    if (r.started == 0) {
        // Returning here keeps the stored position and the changed flag, so the re-evaluation that
        // follows the answer picks up where this call stopped.
        if (r.may_start != nullptr && r.may_start() == 0) return;
        r.started = 1;
        first = true;
        if (r.preset != 0) r.changed = 1;
    }

    // 5., 6. The state and the per-position checks.
    uint32_t state = r.state != nullptr ? r.state(r) : kRun;
    bool in_current = false;
    if (r.initial_run != 0 && (first || kind == UIMMI_KNOB_CHANGE)) {
        const uint32_t pm = PositionMode(knob, position);
        const uint32_t rm = RecordMode();
        // The position belongs to the mode the radio is not in. With position mode 2 and record
        // mode 0, check becomes 1 and is requested once the settle time is over; turning further
        // before that cancels it. The state is overridden so that this also works where the
        // function itself would be held back.
        if ((pm == 2 && rm == 0) || (pm == 1 && rm != 0)) {
            g.check = rm == 0 ? 1 : 0;
            g.settle = 1;
            if (g.settle_timer == nullptr) g.settle_timer = OS_TimerCreateCall(SettleExpired);
            OS_TimerStart(g.settle_timer, UIMMI_KNOB_SETTLE_MS);
            state = kRun;
        }
        // The position belongs to the mode already in use. mode_change makes sure the request goes
        // out once and not at each further position of the same mode.
        if ((pm == 1 && rm == 0) || (pm == 2 && rm != 0)) {
            state = kRun;
            in_current = true;
            if (g.mode_change == 0) {
                g.mode_change = 1;
                UIMMI_RequestPers1D60(1);
                UIMMI_SetKnobModeSwitchFlag(0);
            }
        }
    }
    // Turning to a position outside the current mode takes the earlier request back.
    if (g.mode_change != 0 && kind == UIMMI_KNOB_CHANGE && !in_current) {
        g.mode_change = 0;
        UIMMI_RequestPers1D60(0);
        UIMMI_SetKnobModeSwitchFlag(1);
    }

    // 7. Feedback.
    if (r.feedback == 1 && !silent) {
        if (state == kRefuse) {
            UIMMI_IndicationOn6();
            return;
        }
        UIMMI_IndicationOn5();
    }

    // 8. Run.
    if (state != kRun || r.changed == 0 || r.run == nullptr) return;
    if (r.status_row != 0) GUI_RequestStatusBarRefresh(7);
    // During settling the position is recorded as run without its function, as the radio is about
    // to be asked for the other mode.
    if (g.settle != 0) {
        MarkRun(r);
        return;
    }
    // A false result keeps the change marked for the timer pass of class 5, unless the position
    // matches the current mode.
    if (r.run(r) || in_current) MarkRun(r);
}

void UIMMI_ReevaluateKnobs(uint32_t kind) { PostReevaluation(kKnobs, kind); }
void UIMMI_ReevaluateKnobsKind1(void) { UIMMI_ReevaluateKnobs(1); }
void UIMMI_PostKnobReevaluation(uint32_t knob, uint32_t kind) { PostReevaluation(knob, kind); }

void UIMMI_SetKnobBusyBits(uint32_t bits) { g.busy |= bits; }
// Clearing posts a re-evaluation, so that a function held back by the busy bit gets its chance;
// setting bits needs none.
void UIMMI_ClearKnobBusyBits(uint32_t bits) {
    g.busy &= ~bits;
    UIMMI_ReevaluateKnobs(1);
}

void UIMMI_StartKnobTimer(uint32_t knob) {
    if (knob >= kKnobs) {
        SYSERR_Report(kErrKnob, SYSERR_HERE(), knob, UIMMI_KNOB_TIMER);
        return;
    }
    Record& r = g.knob[knob];
    // Created on first use and kept by ResetRecord, so each knob has at most one timer.
    if (r.timer == nullptr) r.timer = OS_TimerCreateWithArg(KnobTimerExpired, knob);
    OS_TimerStart(r.timer, UIMMI_KNOB_TIMER_MS);
}

// Sets both gates to the same answer and ends the running request. Switching on re-evaluates even
// when the answer was already on; the result only tells whether it changed.
uint32_t UIMMI_AlternateKnobEvent(uint32_t on) {
    const uint8_t value = on != 0 ? 1 : 0;
    const uint8_t before = g.answer0;
    g.answer0 = value;
    g.answer1 = value;
    g.running = 0;
    if (value != 0) UIMMI_ReevaluateKnobs(1);
    return before != value ? 1 : 0;
}

// With class 11 on knob 1, keys 2 and 13 start its timer, whose expiry runs the class again at the
// stored position. Returns 0 when the key has no such effect.
uint32_t UIMMI_Class11KeyEvent(uint32_t key) {
    if (g.knob[1].cls != 11 || (key != 2 && key != 13)) return 0;
    UIMMI_StartKnobTimer(1);
    return 1;
}

void UIMMI_SetClass11Value(uint32_t value) {
    // The value is replaced only while the current one passes the class-11 test, so a value that
    // fails stays until the next set-up.
    if (g.knob[1].cls != 11 || !Class11Test(g.class11_value)) return;
    g.class11_value = value;
    // During an active call the new value is stored but not run from here.
    if (!UIMMI_IsCurCallActive()) UIMMI_StartKnobTimer(1);
}

bool UIMMI_IsClass11ValueSelected(void) { return g.knob[1].cls == 11 && Class11Test(g.class11_value); }

void UIMMI_Knob1Class12Reevaluate(void) {
    // Calls the handler directly instead of posting, so the function may already have run when
    // this returns.
    if (g.knob[1].cls == 12) UIMMI_KnobPosition(1, UIMMI_KNOB_REEVALUATE, 0);
}

// Goes by the class alone and does not look at the record's enabled flag.
bool UIMMI_IsKnob1Enabled(void) {
    const uint32_t c = g.knob[1].cls;
    return c == 8 || c == 10 || c == 12;
}
bool UIMMI_IsKnob1Class11(void) { return g.knob[1].cls == 11; }

uint32_t UIMMI_GetKnob0StepCode(void) {
    // Indexed by class: class 2 gives 46, while 255 stands for classes without a code and for
    // those past the end.
    static constexpr uint32_t kCodes[] = {255, 14, 46, 45, 255, 255, 57, 1};
    const uint32_t c = g.knob[0].cls;
    return c < sizeof kCodes / sizeof kCodes[0] ? kCodes[c] : 255;
}

bool UIMMI_IsKnob0Class7Active(void) { return g.knob[0].cls == 7 && g.knob[0].mode != 3; }
bool UIMMI_IsKnob0Mode1Class1(void) { return g.knob[0].mode == 1 && g.knob[0].cls == 1; }
uint32_t UIMMI_GetClass11Value(void) { return g.class11_value; }
bool UIMMI_IsClass11Selected(void) { return g.knob[1].cls == 11 && g.class11_current != 0; }

uint8_t UIMMI_GetKnobPosition(uint32_t knob) {
    if (knob >= kKnobs) {
        SYSERR_Report(kErrKnob, SYSERR_HERE(), knob, 0);
        return 1;
    }
    return g.knob[knob].position;
}

bool UIMMI_IsLinkStateTwo(void) { return g.link_state == 2; }

void UIMMI_SetKnobModeSwitchFlag(uint8_t value) {
    // Reduced to 0 or 1 before the comparison, so that 1 and 5 count as equal and the screens are
    // notified only of a real change.
    const uint8_t v = value != 0 ? 1 : 0;
    if (v == g.mode_switch) return;
    g.mode_switch = v;
    GUI_NotifyScreenChange();
}
bool UIMMI_IsKnobModeSwitchFlagSet(void) { return g.mode_switch != 0; }

void UIMMI_PostKnobValueMessage(void) {
    const OS_Message m{8, UIMMI_MSG_KNOB_VALUE_NOTICE, 0};
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, &m);
}

void UIMMI_SendKnobValue0(uint16_t value) { SendKnobValue(0, value); }
void UIMMI_SendKnobValue1(uint16_t value) { SendKnobValue(1, value); }

void UIMMI_KnobRadioRequest(uint8_t position, uint16_t value) {
    // Blocks further class 7 requests until UIMMI_AlternateKnobEvent clears it.
    g.running = 1;
    UIMMI_PostKnobValueMessage();
    UIMMI_RequestRecordView(Own(), position, value, 2);
    if (g.link_state == 0) g.link_state = 1;
}

uint32_t UIMMI_GetKnobClassForTest(uint32_t knob) { return knob < kKnobs ? g.knob[knob].cls : 0; }
uint32_t UIMMI_GetKnobModeForTest(uint32_t knob) { return knob < kKnobs ? g.knob[knob].mode : 0; }
uint32_t UIMMI_KnobReevaluationsForTest(void) { return g.reevaluations; }
// Changes the class number only; the operations chosen at set-up stay as they were.
void UIMMI_SetKnobClassForTest(uint32_t knob, uint32_t function_class) {
    if (knob < kKnobs) g.knob[knob].cls = function_class;
}

// The timers are forgotten, not deleted: they may belong to an earlier run.
void UIMMI_KnobFunctionsResetForTest(void) { g = Module{}; }
}
