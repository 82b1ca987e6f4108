// UI options and persisted toggles. "UIMMI_ENGINE task".
#include "mmi/uimmi_options.h"

#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_locks.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"

namespace {

// Keeps the user toggles, the indication switch and a few flags in one static record that the
// setters change and the getters read. A toggle change updates that record first, then posts a
// mode report to the PERS task, requests its indications and writes its settings item. At start
// the stored item wins over the default in database 2, and for toggles D and E a setting lock wins
// over both. The start functions must run in order, because toggle C can take its first value from
// toggle A. Other options are mostly read from the database at each call.
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kFatalNoUiDatabase = 1315;
constexpr uint32_t kErrToggleValue = 3211;  // toggle A or C given a value other than 0 and 1

constexpr uint16_t kMsgModeReport = 0x1CA1;
constexpr uint32_t kModeReportBytes = 16;
constexpr uint16_t kMsgSnapshot = 0x1C6E;
constexpr uint32_t kSnapshotBytes = 32;
constexpr uint16_t kMsgEngineValue = 0x8046;
constexpr uint32_t kEngineValueBytes = 12;

constexpr uint32_t kOptDefaultA = 0x22605;
constexpr uint32_t kOptDefaultB = 0x22606;
constexpr uint32_t kOptDefaultC = 0x22607;
constexpr uint32_t kOptDefaultE = 0x22608;
constexpr uint32_t kOptDefaultD = 0x22609;
constexpr uint32_t kOptNoticeOnce = 0x2262C;
constexpr uint32_t kOpt25303 = 0x25303;

// cRaw holds toggle C as stored, where 2 means that C takes its start value from A; c holds the
// value in effect. flag25303 and noticeOnce are copies of database options and stay 0 until their
// load functions have run.
struct State {
    uint32_t a = 0;
    uint8_t b = 0;
    uint32_t c = 0;
    uint32_t cRaw = 0;
    uint8_t d = 0;
    uint8_t e = 0;
    uint8_t flag194 = 0;
    uint8_t functionsEnabled = 1;
    uint8_t flag25303 = 0;
    uint8_t noticeOnce = 0;
    uint8_t statusBarFlag = 0;
};
State g;

bool Loaded() { return DB_IsLoaded(kUiDb); }

// A read of database 2 that stops the radio when it is not loaded.
uint32_t Read(uint32_t id, uint32_t width) {
    if (!Loaded()) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, 0, 0, width, 0, 0);
}
// For options that have a usable default: an unloaded database gives the fallback here, where Read
// stops the radio.
uint32_t ReadOr(uint32_t id, uint32_t width, uint32_t fallback) {
    return Loaded() ? DB_ReadParam(nullptr, id, 0, 0, width, 0, 0) : fallback;
}

// If NV_Begin refuses, the value is dropped without a report. The toggle setters have changed
// their copy in memory by then, so the new value holds only until the next start.
void WriteItem(uint32_t item, const void* bytes, uint32_t length) {
    if (!NV_Begin()) return;
    NV_WriteItem(item, bytes, length);
    NV_Commit(nullptr);
}
void WriteWord(uint32_t item, uint32_t value) {
    uint8_t bytes[4];
    be::Put32(bytes, value);
    WriteItem(item, bytes, sizeof bytes);
}
void WriteByte(uint32_t item, uint8_t value) { WriteItem(item, &value, 1); }
// Leaves *value alone when the item can't be read, so that the caller can fill in the database
// default.
bool ReadWord(uint32_t item, uint32_t* value) {
    uint8_t bytes[4] = {};
    if (!NV_ReadItem(item, bytes, sizeof bytes)) return false;
    *value = be::Get32(bytes);
    return true;
}

void Ind(bool on, uint32_t id, uint32_t quiet) { UIMMI_RequestIndication(on ? 1 : 0, id, quiet); }
void Slot(bool on, uint32_t code) {
    if (on) {
        UIMMI_SetSlotIndicationOn(code);
    } else {
        UIMMI_SetSlotIndicationOff(code);
    }
}

// Toggles D and E start from the setting locks: a forced lock decides,
// else the stored byte, else the database default.
uint8_t LockedStart(uint32_t lock, uint32_t item, uint32_t option) {
    // UIMMI_LOCK_USER means that the lock leaves the choice to the user. Any other result is
    // forced: 0 starts the toggle on, everything else starts it off. The first lookup wins over
    // the alternative one.
    const uint32_t first = UIMMI_GetSettingLock(lock, UIMMI_LOCK_USER);
    if (first != UIMMI_LOCK_USER) return first == 0 ? 1 : 0;
    const uint32_t second = UIMMI_GetSettingLockAlt(lock, UIMMI_LOCK_USER);
    if (second != UIMMI_LOCK_USER) return second == 0 ? 1 : 0;
    // The default is worked out before the call, even when a stored byte exists. It must therefore
    // come from ReadOr, since Read would stop the radio without a database.
    return UIMMI_ReadSettingByte(item, static_cast<uint8_t>(ReadOr(option, 1, 0) != 0 ? 1 : 0)) != 0 ? 1 : 0;
}

// A notice counts as pending when the once-only option is off or when no flag array is available,
// so in doubt it is shown again rather than lost.
uint8_t Pending(uint32_t n) {
    if (g.noticeOnce == 0) return 1;
    const uint8_t* six = UIMMI_GetCurOnceFlags();
    return (six == nullptr || six[n] == 0) ? 1 : 0;
}
void Mark(uint32_t n) {
    if (g.noticeOnce == 0) return;
    uint8_t* six = UIMMI_GetCurOnceFlags();
    if (six != nullptr) six[n] = 1;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- options of database 2

uint32_t UIMMI_GetDbOption26400(void) { return Read(0x26400, 32); }
uint32_t UIMMI_GetDbOption26401(void) { return ReadOr(0x26401, 32, 2); }
uint32_t UIMMI_GetDbOption26402(void) { return Read(0x26402, 32); }

// The database only seeds this flag: the first call copies the bit into settings item 89, and from
// then on the stored byte answers, even if the database bit differs. UIMMI_StoreToggle122 writes
// the same item.
uint8_t UIMMI_IsDbFlag26403(void) {
    uint8_t stored = 0;
    if (NV_ReadItem(UIMMI_ITEM_TOGGLE_122, &stored, 1)) return stored != 0 ? 1 : 0;
    const uint8_t bit = Read(0x26403, 1) != 0 ? 1 : 0;
    WriteByte(UIMMI_ITEM_TOGGLE_122, bit);
    return bit;
}

uint8_t UIMMI_IsDbOption26405One(void) { return Read(0x26405, 8) == 1 ? 1 : 0; }
uint8_t UIMMI_IsDbOption26405Two(void) { return Read(0x26405, 8) == 2 ? 1 : 0; }
uint8_t UIMMI_IsDbFlag26406(void) { return Read(0x26406, 1) != 0 ? 1 : 0; }
uint8_t UIMMI_IsDbFlag26407(void) { return Read(0x26407, 1) != 0 ? 1 : 0; }
uint8_t UIMMI_IsDbFlag26408(void) { return Read(0x26408, 1) != 0 ? 1 : 0; }
uint32_t UIMMI_GetInactivityTimeout(void) { return Read(0x26409, 8); }
uint32_t UIMMI_GetDbOption2640A(void) { return Read(0x2640A, 8); }
uint8_t UIMMI_IsDbFlag2640B(void) { return Read(0x2640B, 1) != 0 ? 1 : 0; }
uint8_t UIMMI_IsDbFlag26412(void) { return Read(0x26412, 1) != 0 ? 1 : 0; }
uint32_t UIMMI_GetDbOption2263A(void) { return ReadOr(0x2263A, 8, 0); }
uint8_t UIMMI_IsDbFlag2263D(void) {
    // Tested before the read, so that outside the status test the answer is 0 even with no
    // database loaded.
    if (UISCR_IsStatusTest() == 0) return 0;
    return Read(0x2263D, 1) != 0 ? 1 : 0;
}

void UIMMI_LoadDbFlag25303(void) { g.flag25303 = ReadOr(kOpt25303, 1, 1) != 0 ? 1 : 0; }
uint8_t UIMMI_GetFlag25303(void) { return g.flag25303; }

// ---------------------------------------------------------------- toggle A

void UIMMI_InitOption86(void) {
    // Restores A without a report or indication, unlike D and E, whose start runs through their
    // setters. Indication functions are switched on again here, also without a report.
    uint32_t value = 0;
    if (!ReadWord(UIMMI_ITEM_OPTION_A, &value)) value = ReadOr(kOptDefaultA, 32, 0);
    g.a = value;
    g.functionsEnabled = 1;
}

// A value other than 0 and 1 gives an error report in place of the mode report and requests both
// indications off, but it is still kept and written.
void UIMMI_SetOption86(uint32_t value) {
    g.a = value;
    if (value == 0 || value == 1) {
        UIMMI_PostModeReport(value == 1 ? UIMMI_MODE_A_ON : UIMMI_MODE_A_OFF);
    } else {
        SYSERR_Report(kErrToggleValue, SYSERR_HERE(), UIMMI_ITEM_OPTION_A, value);
    }
    Ind(value == 1, 24, 0);
    Ind(value == 0, 25, 0);
    if (g.cRaw == 2) UIMMI_PostModeReport(g.c == 1 ? UIMMI_MODE_C_ON : UIMMI_MODE_C_OFF);
    WriteWord(UIMMI_ITEM_OPTION_A, value);
}

void UIMMI_ToggleOption86(void) { UIMMI_SetOption86(g.a == 0 ? 1 : 0); }
uint32_t UIMMI_GetOption86(void) { return g.a; }

// ---------------------------------------------------------------- toggles B and C

void UIMMI_InitOptions87And88(void) {
    uint32_t raw = 0;
    if (!ReadWord(UIMMI_ITEM_OPTION_C, &raw)) raw = ReadOr(kOptDefaultC, 32, 0);
    g.cRaw = raw;
    // Needs g.a, so UIMMI_InitOption86 must have run before. With a stored 2 and A at 1, c becomes
    // 1 while cRaw stays 2; a stored 0 or 1 goes into both.
    g.c = raw == 2 ? (g.a != 0 ? 1 : 0) : raw;
    Ind(g.c == 1, 41, 1);
    Ind(g.c == 0, 42, 1);

    uint8_t b = 0;
    // With neither a stored byte nor a loaded database, B starts on.
    if (!NV_ReadItem(UIMMI_ITEM_OPTION_B, &b, 1)) b = ReadOr(kOptDefaultB, 16, 1) != 0 ? 1 : 0;
    g.b = b != 0 ? 1 : 0;
    Ind(g.b != 0, 39, 1);
}

void UIMMI_SetOption87(uint32_t on, uint32_t quiet) {
    const uint8_t value = on != 0 ? 1 : 0;
    // Compared before g.b is overwritten, so the popup appears only on a real change. The report,
    // the indication and the write follow even when the value is the same.
    if (value != g.b) GUI_PopupText(value != 0 ? 313 : 326);
    g.b = value;
    UIMMI_PostModeReport(value != 0 ? UIMMI_MODE_B_ON : UIMMI_MODE_B_OFF);
    Ind(value != 0, 39, quiet);
    WriteByte(UIMMI_ITEM_OPTION_B, value);
}

void UIMMI_ToggleOption87(void) { UIMMI_SetOption87(g.b == 0 ? 1 : 0, 0); }
uint8_t UIMMI_GetOption87(void) { return g.b; }

void UIMMI_SetOption88(uint32_t value) {
    g.c = value;
    if (value == 0 || value == 1) {
        // An explicit 0 or 1 replaces a stored 2, which ends the dependence of C on A for later
        // starts as well.
        g.cRaw = value;
        UIMMI_PostModeReport(value == 1 ? UIMMI_MODE_C_ON : UIMMI_MODE_C_OFF);
    } else {
        SYSERR_Report(kErrToggleValue, SYSERR_HERE(), UIMMI_ITEM_OPTION_C, value);
    }
    Ind(value == 1, 41, 0);
    Ind(value == 0, 42, 0);
    WriteWord(UIMMI_ITEM_OPTION_C, value);
}

void UIMMI_ToggleOption88(void) {
    // A stored word above 2 reaches g.c unchanged at start. It is reported and left as it is,
    // whereas toggle A turns any nonzero value into 0.
    if (g.c > 1) {
        SYSERR_Report(kErrToggleValue, SYSERR_HERE(), UIMMI_ITEM_OPTION_C, g.c);
        return;
    }
    UIMMI_SetOption88(g.c == 0 ? 1 : 0);
}
uint32_t UIMMI_GetOption88(void) { return g.c; }
uint32_t UIMMI_GetOption88Raw(void) { return g.cRaw; }

// ---------------------------------------------------------------- toggles D and E

void UIMMI_InitOption90(void) { UIMMI_SetOption90(2, LockedStart(0, UIMMI_ITEM_OPTION_D, kOptDefaultD)); }

// notify 1 marks a change by the user: it shows the popup, writes the item and requests the
// indication with quiet 0. The start passes 2, so a value forced by a setting lock takes effect
// without overwriting the user's stored choice.
void UIMMI_SetOption90(uint32_t notify, uint32_t on) {
    const uint8_t value = on != 0 ? 1 : 0;
    g.d = value;
    UIMMI_PostModeReport(value != 0 ? UIMMI_MODE_D_ON : UIMMI_MODE_D_OFF);
    Ind(value != 0, 22, notify == 1 ? 0 : 1);
    if (notify == 1) {
        GUI_PopupText(value != 0 ? 103 : 104);
        UIMMI_WriteSettingByte(UIMMI_ITEM_OPTION_D, value);
    }
    Slot(value != 0, 2);
}

// With notify other than 1 the toggle changes in memory only, and the next start returns to the
// stored value.
void UIMMI_ToggleOption90(uint32_t notify) { UIMMI_SetOption90(notify, g.d == 0 ? 1 : 0); }
uint8_t UIMMI_GetOption90(void) { return g.d; }

void UIMMI_InitOption91(void) { UIMMI_SetOption91(1, 2, LockedStart(1, UIMMI_ITEM_OPTION_E, kOptDefaultE)); }

void UIMMI_SetOption91(uint32_t start, uint32_t notify, uint32_t on) {
    const uint8_t value = on != 0 ? 1 : 0;
    g.e = value;
    UIMMI_PostModeReport(value != 0 ? UIMMI_MODE_E_ON : UIMMI_MODE_E_OFF);
    Ind(value != 0, 20, notify == 1 ? 0 : 1);
    Slot(value != 0, 1);
    // Skipped at start, where UIMMI_InitOption91 passes start as 1.
    if (start == 0) GUI_SetStatusIcon5(0);
    if (notify == 1) {
        GUI_PopupText(value != 0 ? 118 : 119);
        UIMMI_WriteSettingByte(UIMMI_ITEM_OPTION_E, value);
    }
}

void UIMMI_ToggleOption91(uint32_t notify) { UIMMI_SetOption91(0, notify, g.e == 0 ? 1 : 0); }
uint8_t UIMMI_GetOption91(void) { return g.e; }

void UIMMI_ClearFlag194(void) { g.flag194 = 0; }

void UIMMI_ApplyStoredSettings(void) {
    UIMMI_InitOption86();
    UIMMI_InitOptions87And88();
    UIMMI_InitOption90();
    UIMMI_InitOption91();
    UIMMI_ClearFlag194();
}
uint8_t UIMMI_GetFlag194(void) { return g.flag194; }
void UIMMI_StoreFlag194(uint8_t on) { g.flag194 = on != 0 ? 1 : 0; }
void UIMMI_StoreToggle122(uint8_t on) { WriteByte(UIMMI_ITEM_TOGGLE_122, on != 0 ? 1 : 0); }

// ---------------------------------------------------------------- indication functions and the lock

void UIMMI_DisableIndicationFunctions(void) {
    g.functionsEnabled = 0;
    UIMMI_PostModeReport(UIMMI_MODE_FUNCTIONS_DISABLED);
    UIMMI_SendIndicationFunctionRequest(UIMMI_IND_KIND_INDICATION, 0, UIMMI_INDICATION_NONE, 0xFFFF,
                                        UIMMI_IND_ACTION_STOP_ALL);
}

// Does not bring back the indications that the stop-all request ended; they have to be requested
// anew.
void UIMMI_EnableIndicationFunctions(void) {
    g.functionsEnabled = 1;
    UIMMI_PostModeReport(UIMMI_MODE_FUNCTIONS_ENABLED);
}

uint8_t UIMMI_AreIndicationFunctionsEnabled(void) { return g.functionsEnabled; }

// UIMMI_LeaveIndicationLock reverses the first two steps only, so the cleared LED requests do not
// come back by themselves.
void UIMMI_EnterIndicationLock(void) {
    UIMMI_DisableIndicationFunctions();
    UIMMI_RestrictIndications();
    UIMMI_ClearLedRequests();
}

void UIMMI_LeaveIndicationLock(void) {
    UIMMI_EnableIndicationFunctions();
    UIMMI_AllowIndications();
}

void UIMMI_SetIndicationLock(uint8_t on) {
    UISCR_SetIndicationLockMode(on != 0 ? 2 : 1);
    // The screen side has its lock mode by now in either case. With record mode 1 the indication
    // functions stay as they are, both on locking and on unlocking.
    if (UIMMI_GetRecordMode(UIMMI_GetCurrentRecordIndex()) == 1) return;
    if (on != 0) {
        UIMMI_EnterIndicationLock();
    } else {
        UIMMI_LeaveIndicationLock();
    }
}

void UIMMI_SetStatusBarFlag(void) { g.statusBarFlag = 1; }
void UIMMI_ClearStatusBarFlag(void) { g.statusBarFlag = 0; }
uint8_t UIMMI_GetStatusBarFlag(void) { return g.statusBarFlag; }

// ---------------------------------------------------------------- reports

void UIMMI_PostModeReport(uint32_t code) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kModeReportBytes, kMsgModeReport, PERS_NodeAddress{own, 0, own, 0});
    // Without memory the report is dropped, while the toggle keeps its new value.
    if (p == nullptr) return;
    be::Put32(p + 12, code);
    OS_ForwardMessage(OS_TASK_PERS, kMsgModeReport, reinterpret_cast<OS_Message*>(p));
}

void UIMMI_PostStateSnapshot(uint8_t node) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kSnapshotBytes, kMsgSnapshot, PERS_NodeAddress{node, 0, own, OS_GetLocalSubAddress()});
    if (p == nullptr) return;
    p[12] = g.functionsEnabled;
    be::Put32(p + 16, g.a != 0 ? 1 : 0);
    p[20] = g.b;
    // C goes out as stored, so the receiver can see a 2, while A is reduced to 0 or 1.
    be::Put32(p + 24, g.cRaw);
    p[28] = g.d;
    p[29] = g.e;
    p[30] = UIMMI_GetCommonValue();
    uint8_t shown = 0;
    // 1 only if a node is shown and it is the one this snapshot is addressed to.
    p[31] = (UIMMI_GetShownNode(&shown) && shown == node) ? 1 : 0;
    OS_ForwardMessage(OS_TASK_PERS, kMsgSnapshot, reinterpret_cast<OS_Message*>(p));
}

void UIMMI_PostEngineValue(uint32_t value) {
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, kEngineValueBytes));
    if (p == nullptr) return;
    auto* m = reinterpret_cast<OS_Message*>(p);
    m->length = kEngineValueBytes;
    m->number = kMsgEngineValue;
    m->kind = OS_MSG_KIND_HEAP_BUILT;
    // No node address here: the value follows the 8 header bytes directly, which gives 8 + 4 = 12
    // bytes.
    be::Put32(p + 8, value);
    OS_ForwardMessage(OS_TASK_UIMMI_ENGINE, kMsgEngineValue, m);
}

// ---------------------------------------------------------------- notice-once flags

void UIMMI_ResetNoticeFlags(uint8_t* six) {
    if (six != nullptr) {
        for (uint32_t i = 0; i < 6; ++i) six[i] = 0;
    }
    // Pending and Mark use the option as of the last reset. This is a read without fallback, so
    // database 2 must be loaded, even when six is null and no flags are cleared.
    g.noticeOnce = Read(kOptNoticeOnce, 1) != 0 ? 1 : 0;
}

uint8_t UIMMI_NoticePending0(void) { return Pending(0); }
uint8_t UIMMI_NoticePending1(void) { return Pending(1); }
uint8_t UIMMI_NoticePending2(void) { return Pending(2); }
uint8_t UIMMI_NoticePending3(void) { return Pending(3); }
uint8_t UIMMI_NoticePending4(void) { return Pending(4); }
uint8_t UIMMI_NoticePending5(void) { return Pending(5); }
void UIMMI_MarkNoticeShown0(void) { Mark(0); }
void UIMMI_MarkNoticeShown1(void) { Mark(1); }
void UIMMI_MarkNoticeShown2(void) { Mark(2); }
void UIMMI_MarkNoticeShown3(void) { Mark(3); }
void UIMMI_MarkNoticeShown4(void) { Mark(4); }
void UIMMI_MarkNoticeShown5(void) { Mark(5); }

// Clears the state in memory only; settings items written before survive. functionsEnabled returns
// to 1, not 0.
void UIMMI_OptionsResetForTest(void) { g = State{}; }

}  // extern "C"
