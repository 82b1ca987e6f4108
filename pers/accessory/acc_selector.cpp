// Accessory selector and data-link inputs ("PERS task").
#include "pers/accessory/acc_selector.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "data_services/rds_requests.h"
#include "drivers/io_pins.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Reads a multi-line selector switch and a data-link input, and turns settled changes into channel
// selections and messages. A selector change stores the new position in s and starts the debounce
// timer, whose expiry applies the table entry for that position in the PERS task. The link input
// stores a pending mode in k, which the settle timer turns into the reported mode. Both init
// functions must run once before use, as they create the timers, and the link init looks up its
// input function only then. The scheduler lock guards state shared with the timers.
constexpr uint32_t kDatabase = 1;
constexpr DB_ParamId kParamKind = 0x014600;
constexpr DB_ParamId kParamValue = 0x014601;
constexpr DB_ParamId kParamLinePin = 0x013900;
constexpr DB_ParamId kParamReport = 0x013A00;

constexpr uint32_t kFunctionLink = 4;
constexpr uint32_t kFunctionHome = 24;
constexpr uint32_t kFunctionFirstSelector = 25;

constexpr uint8_t kExternalNode = 6;
constexpr uint8_t kExternalSubAddress = 1;
constexpr uint32_t kReportOn = 1;
constexpr uint32_t kReportOff = 2;
constexpr uint32_t kMaxLinkMode = 4;

// Override bits of the data-terminal link.
constexpr uint8_t kOverrideActive = 1;
constexpr uint8_t kOverridePresent = 2;

// The current field follows the lines as soon as a change is seen, ahead of the debounce; the
// table entry is looked up only when the position is applied.
struct Selector {
    PERS_SelectorEntry table[PERS_SEL_POSITIONS];
    uint32_t lines[PERS_SEL_LINES];
    uint8_t report;
    uint8_t current;
    uint8_t hold;
    // Set when a channel selection arrives while hold is nonzero, and cleared when
    // PERS_AccSetSelectorHold releases it.
    uint8_t pending;
    uint16_t pending_value;  // the channel of the selection held back
    OS_Timer* timer;
};

// pending_mode is what the input last asked for and reported_mode is what has been announced. They
// differ while the settle timer runs, or after the input dropped before it expired.
struct Link {
    uint8_t configured;
    uint8_t present;
    uint8_t override_bits;
    uint32_t pending_mode;
    uint32_t reported_mode;
    uint32_t line;
    OS_Timer* timer;
};

Selector s{};
Link k{0, 0, 0, PERS_LINK_MODE_ABSENT, PERS_LINK_MODE_ABSENT, IO_NO_LINE, nullptr};

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

void PostHeaded(uint16_t number, uint8_t* bytes, uint16_t length) {
    const OS_Message head{length, number, 0};
    std::memcpy(bytes, &head, sizeof head);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(bytes));
}

// To the external I/O device, from the local node and sub-address.
void AddressExternal(uint8_t* bytes) {
    bytes[8] = kExternalNode;
    bytes[9] = kExternalSubAddress;
    bytes[10] = OS_GetLocalNodeId();
    bytes[11] = OS_GetLocalSubAddress();
}

void PostSelectorReport(uint32_t state) {
    alignas(4) uint8_t m[24] = {};
    AddressExternal(m);
    be::Put32(m + 12, 7);
    be::Put32(m + 16, 0);
    be::Put32(m + 20, state);
    PostHeaded(PERS_MSG_SELECTOR_REPORT, m, sizeof m);
}

// 0x2810 has no address block: the channel stands in its place.
void PostPosition(uint8_t value) {
    alignas(4) uint8_t m[12] = {};
    // The channel takes bytes 8 and 9, high byte first, so channel 300 is sent as 1 and 44,
    // followed by the position value in byte 10.
    be::Put16(m + 8, CP_GetCurrentChannel());
    m[10] = value;
    PostHeaded(PERS_MSG_SELECTOR_POSITION, m, sizeof m);
}

// Timer context: only reads and posts.
void PostLinkMode(uint32_t mode) {
    alignas(4) uint8_t m[16] = {};
    AddressExternal(m);
    be::Put32(m + 12, mode);
    PostHeaded(PERS_MSG_LINK_MODE, m, sizeof m);
}

void Select(uint16_t value) {
    // The report goes out ahead of the channel request, and only when the report setting is on.
    if (s.report != 0) PostSelectorReport(kReportOn);
    RDS_SendMsg2800(value, kExternalNode, kExternalSubAddress, 0, 0xFFFF, 0);
}

// The line of a selector pin as an input, or none. A line the board cannot
// give as an input here counts as none: an unassigned line does not read its
// pin.
uint32_t SelectorLine(uint32_t pin) {
    if (pin < PERS_ACC_PIN_FIRST || pin > PERS_ACC_PIN_LAST || !IO_PinHasLine(pin)) return IO_NO_LINE;
    const uint32_t line = IO_PinToLine(pin);
    const uint32_t result = IO_AssignInputLine(line, 1, 0, 0);
    if (result == IO_LINE_OK) return line;
    // Already an input of the accessory (a configured selector function).
    for (uint32_t f = kFunctionFirstSelector; f < kFunctionFirstSelector + PERS_SEL_LINES; ++f) {
        uint16_t p1 = 0;
        uint32_t input_line = IO_NO_LINE;
        if (PERS_AccFindInputFunction(f, &p1, &input_line) != 0 && input_line == line) return line;
    }
    // The driver refused the line and no selector function uses it as an input. The line is
    // dropped, so its bit in the position stays 0.
    SYSERR_Report(PERS_ERR_SEL_LINE, SYSERR_HERE(), pin, result);
    return IO_NO_LINE;
}

// Debounce expiry (timer context): the apply runs in the "PERS task".
void RunApply(void*) { PERS_AccSelectorApply(); }
void DebounceExpired() {
    OS_PostCall(OS_TASK_PERS, RunApply);
}

// Data-link settle expiry (timer context): the new mode becomes the reported
// one and is announced.
void LinkExpired() {
    if (k.pending_mode > kMaxLinkMode) SYSERR_Report(PERS_ERR_LINK_PENDING, SYSERR_HERE(), k.pending_mode, 0);
    // Reaching this point means the input was not seen inactive during the settle time, because
    // PERS_AccLinkInput stops the timer on an inactive input.
    k.present = 1;
    k.reported_mode = k.pending_mode;
    PostLinkMode(k.reported_mode);
}

// IO_NO_LINE counts as inactive, so callers can pass lines that were never assigned.
bool LineReadsActive(uint32_t line) { return line < IO_NO_LINE && IO_ReadDigitalLine(line) == 1; }

// The lookup at start gives only the first parameter, so mode 3, which depends on the second, does
// not come from here.
uint32_t ModeAtStart(uint16_t parameter1) {
    if (parameter1 == 0) return 0;
    if (parameter1 == 1) return 4;
    return PERS_LINK_MODE_ABSENT;
}

}  // namespace

extern "C" {

// ---- selector

void PERS_AccSelectorInit(void) {
    // A second init would overwrite the handle of a timer that still exists, so it stops the
    // system.
    if (s.timer != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    for (PERS_SelectorEntry& e : s.table) e = PERS_SelectorEntry{};
    for (uint32_t& line : s.lines) line = IO_NO_LINE;
    s.report = 0;
    s.current = 0;
    s.hold = 0;
    s.pending = 0;
    if (DB_IsLoaded(kDatabase)) {
        const uint32_t entries = DB_GetEntryCount(nullptr, kParamKind);
        // The loop ends at the smaller of the two sizes; positions the settings do not cover keep
        // the default entry.
        for (uint32_t j = 0; j < PERS_SEL_POSITIONS && j < entries; ++j) {
            s.table[j].kind = Read(kParamKind, j) & 0xFF;
            // Only the low byte of the setting is kept, so the value lies in 0 to 255.
            s.table[j].value = static_cast<uint16_t>(Read(kParamValue, j) & 0xFF);
        }
        const uint32_t pins = DB_GetEntryCount(nullptr, kParamLinePin);
        for (uint32_t i = 0; i < PERS_SEL_LINES && i < pins; ++i) s.lines[i] = SelectorLine(Read(kParamLinePin, i) & 0xFF);
        s.report = static_cast<uint8_t>(Read(kParamReport, 0) & 1);
    }
    s.timer = OS_TimerCreate(DebounceExpired);
}

uint32_t PERS_AccSelectorPosition(void) {
    uint32_t position = 0;
    for (uint32_t i = 0; i < PERS_SEL_LINES; ++i) {
        if (LineReadsActive(s.lines[i])) position |= 1u << i;
    }
    return position;
}

void PERS_AccSelectorChanged(uint32_t function) {
    if (function < kFunctionFirstSelector) {
        SYSERR_Report(PERS_ERR_SEL_FUNCTION, SYSERR_HERE(), function, 0);
        return;
    }
    OS_SchedLock lock;
    const uint32_t position = PERS_AccSelectorPosition();
    // A call that finds the same position does not restart the debounce, so only real movement
    // extends it.
    if (position == s.current) return;
    s.current = static_cast<uint8_t>(position);
    // Each new position starts the timer again. If the switch passes from 1 through 3 to 2, the
    // expiry finds 2 in s.current and applies that one.
    if (s.timer != nullptr) OS_TimerStart(s.timer, PERS_SEL_DEBOUNCE_MS);
}

void PERS_AccSelectorApply(void) {
    const uint32_t p = s.current;
    // The position indexes the table directly, so a value past its end stops the system instead of
    // reading beyond it.
    if (p >= PERS_SEL_POSITIONS) {
        SYSERR_Report(PERS_ERR_SEL_APPLY_POSITION, SYSERR_HERE(), p, 0);
        SYSERR_Fatal(PERS_ERR_SEL_APPLY_POSITION, p, SYSERR_HERE());
    }
    const PERS_SelectorEntry& e = s.table[p];
    switch (e.kind) {
        case PERS_SEL_KIND_CHANNEL: {
            bool now = false;
            {
                OS_SchedLock lock;
                if (s.hold != 0) {
                    // Only one selection is held back; a later channel position overwrites the
                    // value of the earlier one.
                    s.pending = 1;
                    s.pending_value = e.value;
                } else {
                    now = true;
                }
            }
            // The messages are sent after the lock is released; the lock covers only the test of
            // hold and the note of the pending value.
            if (now) Select(e.value);
            break;
        }
        case PERS_SEL_KIND_NONE:
            if (s.report != 0) PostSelectorReport(kReportOff);
            break;
        case PERS_SEL_KIND_REPORT:
            if (s.report != 0) PostSelectorReport(kReportOff);
            PostPosition(static_cast<uint8_t>(e.value));
            break;
        default:
            SYSERR_Report(PERS_ERR_SEL_KIND, SYSERR_HERE(), e.kind, p);
            break;
    }
}

// Reads the lines afresh and applies the result in the caller's context, without waiting for the
// debounce.
void PERS_AccSelectorApplyNow(void) {
    {
        OS_SchedLock lock;
        s.current = static_cast<uint8_t>(PERS_AccSelectorPosition());
    }
    PERS_AccSelectorApply();
}

bool PERS_AccSelectorChannel(uint16_t* value) {
    const uint32_t p = s.current;
    if (p >= PERS_SEL_POSITIONS) {
        SYSERR_Report(PERS_ERR_SEL_CHANNEL_POSITION, SYSERR_HERE(), p, 0);
        SYSERR_Fatal(PERS_ERR_SEL_CHANNEL_POSITION, p, SYSERR_HERE());
    }
    // Position 0 never counts as a channel here, even if its table entry has the channel kind,
    // whereas PERS_AccSelectorApply treats it like the others.
    if (p == 0 || s.table[p].kind != PERS_SEL_KIND_CHANNEL) return false;
    if (value != nullptr) *value = s.table[p].value;
    return true;
}

void PERS_AccSetSelectorHold(uint8_t hold) {
    bool select = false;
    uint16_t value = 0;
    {
        OS_SchedLock lock;
        s.hold = hold;
        if (hold == 0 && s.pending != 0) {
            // The mark is cleared and the value copied under the lock, so a held selection is
            // carried out once even if the release is repeated.
            s.pending = 0;
            select = true;
            value = s.pending_value;
        }
    }
    if (select) Select(value);
}

// Makes the start-up selection: an active home input wins, then a selector position with a
// channel. False means neither applied and nothing was selected.
bool PERS_AccChannelSelectApply(void) {
    uint16_t p1 = 0;
    uint32_t line = IO_NO_LINE;
    if (PERS_AccFindInputFunction(kFunctionHome, &p1, &line) != 0 && LineReadsActive(line)) {
        PERS_AccSelectHome();
        return true;
    }
    // The position the selector stands in now: no change has been reported
    // before the start-up selection.
    {
        OS_SchedLock lock;
        s.current = static_cast<uint8_t>(PERS_AccSelectorPosition());
    }
    if (PERS_AccSelectorChannel(nullptr)) {
        // The hold still counts here, so true can also mean that the channel is only noted as
        // pending.
        PERS_AccSelectorApplyNow();
        return true;
    }
    return false;
}

// ---- data-link input

void PERS_AccLinkInit(void) {
    if (k.timer != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    k.configured = 0;
    k.present = 0;
    k.override_bits = 0;
    k.pending_mode = PERS_LINK_MODE_ABSENT;
    k.reported_mode = PERS_LINK_MODE_ABSENT;
    k.line = IO_NO_LINE;
    uint16_t p1 = 0;
    uint32_t line = IO_NO_LINE;
    if (PERS_AccFindInputFunction(kFunctionLink, &p1, &line) != 0) {
        k.configured = 1;
        k.line = line;
        // An input already active at start is taken as present at once, without the settle time
        // and without a mode message.
        if (LineReadsActive(line)) {
            k.present = 1;
            k.reported_mode = ModeAtStart(p1);
            k.pending_mode = k.reported_mode;
        }
    }
    k.timer = OS_TimerCreate(LinkExpired);
}

void PERS_AccLinkInput(uint32_t, uint8_t active, uint16_t parameter1, uint16_t parameter2) {
    if (k.timer == nullptr) return;
    if (active == 0) {
        // Stopping the timer drops a mode that has not settled. An already reported mode and the
        // present mark stay until PERS_AccLinkRelease clears them.
        OS_TimerStop(k.timer);
        return;
    }
    uint32_t mode = 0;
    switch (parameter1) {
        case 1: mode = 4; break;
        // With parameter1 0 the second parameter decides: nonzero gives mode 0 and zero gives mode
        // 3.
        case 0: mode = parameter2 != 0 ? 0 : 3; break;
        case 2: mode = 2; break;
        default: SYSERR_Report(PERS_ERR_LINK_PARAMETER, SYSERR_HERE(), parameter1, 0); break;
    }
    OS_SchedLock lock;  // the settle timer reads the pending mode at expiry
    k.pending_mode = mode;
    OS_TimerStart(k.timer, PERS_LINK_SETTLE_MS);
}

bool PERS_AccLinkPresent(void) {
    // An active override decides alone and hides the state found from the input.
    if ((k.override_bits & kOverrideActive) != 0) return (k.override_bits & kOverridePresent) != 0;
    return k.present != 0;
}

uint32_t PERS_AccLinkState(void) {
    if (k.reported_mode > kMaxLinkMode) SYSERR_Report(PERS_ERR_LINK_STATE, SYSERR_HERE(), k.reported_mode, 0);
    return k.reported_mode;
}

bool PERS_AccLinkConfigured(void) { return k.configured != 0; }

bool PERS_AccLinkLineActive(void) { return k.configured != 0 && LineReadsActive(k.line); }

// Sets both bits, so PERS_AccLinkPresent answers true whatever the line says; the reported mode is
// not touched.
void PERS_AccLinkForce(void) { k.override_bits = kOverrideActive | kOverridePresent; }

void PERS_AccLinkRelease(void) {
    // Only the present bit goes. After a force the bits go from 3 to 1, so the override stays
    // active and PERS_AccLinkPresent now answers false.
    k.override_bits = static_cast<uint8_t>(k.override_bits & ~kOverridePresent);
    if (k.configured != 0 && !LineReadsActive(k.line)) {
        // Clearing the state and stopping the timer belong together: an expiry in between would
        // set present and the old pending mode again.
        OS_SchedLock lock;
        k.present = 0;
        k.reported_mode = PERS_LINK_MODE_ABSENT;
        if (k.timer != nullptr) OS_TimerStop(k.timer);
    }
}

// ---- tests

void PERS_AccSelectorConfigureForTest(const PERS_SelectorEntry* table, const uint32_t* lines, uint8_t report) {
    for (uint32_t j = 0; j < PERS_SEL_POSITIONS; ++j) s.table[j] = table[j];
    for (uint32_t i = 0; i < PERS_SEL_LINES; ++i) s.lines[i] = lines[i];
    s.report = report;
}

uint32_t PERS_AccSelectorCurrentForTest(void) { return s.current; }
bool PERS_AccSelectorPendingForTest(void) { return s.pending != 0; }

// The timers belonged to an earlier boot's heap: forgotten, not deleted.
void PERS_AccSelectorResetForTest(void) {
    s = Selector{};
    for (uint32_t& line : s.lines) line = IO_NO_LINE;
    k = Link{0, 0, 0, PERS_LINK_MODE_ABSENT, PERS_LINK_MODE_ABSENT, IO_NO_LINE, nullptr};
}

}  // extern "C"
