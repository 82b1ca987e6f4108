// Accessory output functions ("PERS task").
//
// The records change under the scheduler lock; the pins are driven, the
// reports posted and the changes counted after it is released (driving a
// persisted line writes the settings store).
#include "pers/accessory/acc_outputs.h"

#include <cstring>

#include "drivers/io_pins.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/datalink/mdlink_frames.h"
#include "pers/pers_requests.h"
#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Binds output functions to accessory pins from the settings table and turns requests and radio
// messages into pin levels, mirrored levels and reports. PERS_OutInit fills the records in o and
// must run first, because a function without a pin ignores its requests. The event map, the output
// 53 events and the posted requests all end in PERS_OutApply, which works out the new state under
// the lock and drives the pin afterwards. Pins without a local line go to the external device
// through one remote record. The key output is separate, with its own flag and two directly driven
// lines.
constexpr uint32_t kDatabase = 1;
constexpr DB_ParamId kParamCount = 0x0137FF;
constexpr DB_ParamId kParamPin = 0x013700;
constexpr DB_ParamId kParamDirection = 0x013702;
constexpr DB_ParamId kParamPolarity = 0x013703;
constexpr DB_ParamId kParamFunction = 0x013705;
constexpr DB_ParamId kParamMirror = 0x013707;
constexpr DB_ParamId kParamHold = 0x013709;
constexpr uint32_t kDirectionOutput = 2;

constexpr uint8_t kExternalNode = 6;
constexpr uint8_t kExternalSubAddress = 1;
constexpr uint32_t kFunction53 = 53;
constexpr uint32_t kTrunkedState = 2;

// Message numbers of the event map.
constexpr uint16_t kMsgModeAnswer = 0x1C0B;
constexpr uint16_t kMsgRadioEvent = 0x1C0F;
constexpr uint16_t kMsgSystemNotice = 0x1C5C;
constexpr uint16_t kMsg1C72 = 0x1C72;
constexpr uint16_t kMsgNotice = 0x1C86;

// While flag is 0, events 0x2C3C and 0x2C3D still switch output 50 but leave both key lines alone.
struct KeyOutput {
    uint8_t flag;
    uint8_t seen;
    uint32_t word;
    uint32_t line_state;  // 2 at start, 1 after the key-on step, 2 after the key-off step
};

struct Outputs {
    PERS_OutFunction out[PERS_OUT_FUNCTIONS];
    PERS_OutRemote remote;
    uint32_t hold53_ms;
    OS_Timer* hold53;
    OS_Timer* reapply;
    KeyOutput key;
};

Outputs o{};

// Leaves the hold53 and reapply timer handles alone, so a repeated PERS_OutInit reuses its timer
// instead of creating a second one. The key line state goes back to 2 without driving the lines.
void ClearRecords() {
    for (PERS_OutFunction& f : o.out) f = PERS_OutFunction{};
    o.remote = PERS_OutRemote{};
    o.hold53_ms = 0;
    o.key = KeyOutput{0, 0, 0, 2};
}

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

// LocalLine tests this first, so its driver calls see only pins 18 to 39. Pin 0, which marks an
// unbound function, fails the test as well.
bool PinInRange(uint32_t pin) { return pin >= PERS_ACC_FIRST_PIN && pin <= PERS_ACC_LAST_PIN; }

// Selects the functions that PERS_OutReportName reports; Reapply also uses it to choose the forced
// and origin arguments.
bool Named(uint32_t function) { return (function >= 13 && function <= 16) || function == 48 || function == 49; }

// The local line of an accessory pin, or IO_NO_LINE.
uint32_t LocalLine(uint32_t pin) { return PinInRange(pin) && IO_PinHasLine(pin) ? IO_PinToLine(pin) : IO_NO_LINE; }

// ---- messages

void Post(uint16_t number, uint8_t* m, uint16_t length) {
    // The OS header is laid over the start of the buffer, so callers fill in their fields from
    // byte 8 upwards and pass the whole buffer size as the length. Their buffers are 4-byte
    // aligned because the bytes are then read as an OS_Message.
    const OS_Message head{length, number, 0};
    std::memcpy(m, &head, sizeof head);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void AddressExternal(uint8_t* m) {
    m[8] = kExternalNode;
    m[9] = kExternalSubAddress;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
}

void PostRemoteSetup(uint32_t pin, uint32_t polarity) {
    alignas(4) uint8_t m[28] = {};
    AddressExternal(m);
    be::Put32(m + 12, pin);
    be::Put32(m + 16, polarity);
    m[20] = 0;
    // Bytes 21 to 23 keep the zero of the initialiser, which puts this last word on a 4-byte
    // boundary.
    be::Put32(m + 24, 1);
    Post(PERS_MSG_OUT_REMOTE_SETUP, m, sizeof m);
}

void PostRemoteState(uint32_t pin, uint8_t state) {
    alignas(4) uint8_t m[20] = {};
    AddressExternal(m);
    be::Put32(m + 12, pin);
    m[16] = state;
    Post(PERS_MSG_OUT_REMOTE_STATE, m, sizeof m);
}

void PostKeyReport(uint8_t flag, uint8_t value) {
    alignas(4) uint8_t m[20] = {};
    // Unlike the reports to the external device, this one carries the local node as both
    // addresses, with sub-address 2 on each side.
    const uint8_t own = OS_GetLocalNodeId();
    m[8] = own;
    m[9] = 2;
    m[10] = own;
    m[11] = 2;
    be::Put32(m + 12, 1);
    m[16] = flag;
    m[17] = value;
    Post(PERS_MSG_KEY_OUTPUT, m, sizeof m);
}

// ---- pins

// Drives a pin: its local line, or the external device's pin.
void Drive(uint32_t pin, uint32_t state) {
    const uint32_t line = LocalLine(pin);
    if (line != IO_NO_LINE) {
        IO_SetDigitalOutput(line, state);
    } else {
        // The remote state is a single byte holding 0 or 1, so anything other than 1 is sent as 0.
        PERS_OutSetRemote(pin, state == 1 ? 1 : 0);
    }
}

void KeyOnStep() {
    // Line A goes low before line B goes high, so this step never leaves both lines high.
    IO_SetDigitalOutput(PERS_KEY_LINE_A, 0);
    IO_SetDigitalOutput(PERS_KEY_LINE_B, 1);
    o.key.line_state = 1;
}

void KeyOffStep() {
    IO_SetDigitalOutput(PERS_KEY_LINE_A, 0);
    IO_SetDigitalOutput(PERS_KEY_LINE_B, 0);
    o.key.line_state = 2;
}

// ---- configuration

// The output records bound to pin j of table 0x0137; gives the toggle lines
// to hand to the driver.
void ConfigureEntry(uint32_t j, uint32_t* toggle_mask) {
    const uint32_t pin = Read(kParamPin, j);
    // An entry with pin 0 is an empty slot and is skipped without a report; other pins outside 18
    // to 39 are reported.
    if (pin == 0) return;
    if (!PinInRange(pin)) {
        SYSERR_Report(PERS_ERR_OUT_CONFIG_PIN, SYSERR_HERE(), pin, j);
        return;
    }
    if (Read(kParamDirection, j) != kDirectionOutput) return;
    const uint32_t function = Read(kParamFunction, j);
    if (function <= PERS_OUT_LAST_FUNCTION) {
        // When two entries name the same function, the later one replaces the pin of the earlier
        // one.
        o.out[function].pin = pin;
        o.out[function].mode = PERS_OUT_MODE_LEVEL;
    } else {
        SYSERR_Report(PERS_ERR_OUT_FUNCTION, SYSERR_HERE(), function, j);
    }
    const uint32_t line = LocalLine(pin);
    bool toggle = false;
    // The search goes by pin, not by function, so a function that an earlier entry bound to the
    // same pin also takes this entry's mirror pin.
    for (PERS_OutFunction& f : o.out) {
        if (f.pin != pin) continue;
        f.mirror_pin = Read(kParamMirror, j);
        if (f.mode == PERS_OUT_MODE_TOGGLE) toggle = true;
    }
    const uint32_t polarity = Read(kParamPolarity, j);
    if (line != IO_NO_LINE) {
        // A line that cannot be an output here (no physical pin) is accepted
        // and left alone: neither driven nor restored as a toggle line.
        const uint32_t result = IO_AssignOutputLine(line, polarity);
        if (result == IO_LINE_OK) {
            if (toggle) {
                *toggle_mask |= 1u << line;
            } else if (IO_SetDigitalOutput(line, 0) != IO_LINE_OK) {
                SYSERR_Fatal(result, pin, SYSERR_HERE());
            }
        } else if (result != IO_LINE_NO_OUTPUT_PIN) {
            SYSERR_Fatal(result, pin, SYSERR_HERE());
        }
    } else {
        // There is one remote record, so a later entry whose pin has no local line replaces an
        // earlier one. The reported field starts at 0, which holds back state messages until
        // PERS_OutReportRemote has run.
        o.remote = PERS_OutRemote{1, 0, 0, 0, pin, polarity};
    }
    // The hold time comes from an entry whose pin is the one bound to function 53 by this entry or
    // an earlier one. Without such an entry it stays 0 and output 53 goes off with no delay.
    if (o.out[kFunction53].pin != 0 && pin == o.out[kFunction53].pin) o.hold53_ms = Read(kParamHold, j);
}

// One second after start ("PERS task"): toggle outputs whose line is active
// take up their state again.
void Reapply(void*) {
    for (uint32_t f = 0; f < PERS_OUT_FUNCTIONS; ++f) {
        if (o.out[f].mode != PERS_OUT_MODE_TOGGLE) continue;
        uint32_t line = IO_NO_LINE;
        // Outputs without a local line are passed over, because there is no level to read back.
        if (!PERS_OutPinLine(f, &line) || !IO_ReadOutputLevel(line)) continue;
        const uint32_t forced = Named(f) ? 1 : 0;
        PERS_OutApply(f, 1, forced, forced);
    }
}
void ReapplyExpired() {
    // The timer callback only posts, so Reapply and the pin driving behind it run in the PERS
    // task.
    OS_PostCall(OS_TASK_PERS, Reapply);
}

// ---- requests from other tasks

void RequestCall(void* payload) {
    uint32_t r[2];
    // The payload holds function and on as two words, in the order PostRequest wrote them. The
    // range of the function is checked later, in PERS_OutApply.
    std::memcpy(r, payload, sizeof r);
    PERS_OutRequest(r[0], r[1]);
}

void PostRequest(uint32_t function, uint32_t on) {
    const uint32_t r[2] = {function, on};
    void* p = OS_AllocCallMsg(OS_TASK_PERS, RequestCall, sizeof r);
    // The payload has to be filled between allocating and sending, since OS_SendCallMsg is given
    // only the task and no data.
    std::memcpy(p, r, sizeof r);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- output 53

void Hold53Expired(void*) {
    // The expiry arrives as a posted call, so event 1 can start the timer again before this runs.
    // The output then stays on until the new hold time ends.
    if (o.hold53 != nullptr && OS_TimerIsRunning(o.hold53)) return;  // restarted meanwhile
    PERS_OutRequest(kFunction53, 0);
}
void Hold53Timer() {
    OS_PostCall(OS_TASK_PERS, Hold53Expired);
}

void Out53(void* payload) {
    uint32_t event;
    std::memcpy(&event, payload, sizeof event);
    switch (event) {
        case 1:
            // With no hold time configured, event 1 switches the output off at once and no timer
            // is needed.
            if (o.hold53_ms == 0) {
                PERS_OutRequest(kFunction53, 0);
                break;
            }
            if (o.hold53 == nullptr) o.hold53 = OS_TimerCreate(Hold53Timer);
            OS_TimerStart(o.hold53, o.hold53_ms);
            break;
        case 0:
            PERS_OutRequest(kFunction53, 1);
            // A hold time still running from an earlier event 1 would switch the output off again,
            // so it is stopped here.
            if (o.hold53 != nullptr) OS_TimerStop(o.hold53);
            break;
        case 2:
            PERS_OutRequest(kFunction53, 0);
            // Event 2 ends the use of the output: it goes off without waiting for the hold time
            // and the timer is given up. A later event 1 creates a timer when the handle is null.
            if (o.hold53 != nullptr) OS_TimerDelete(&o.hold53);
            break;
        default:
            break;
    }
}

// ---- event map

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg) + PERS_REQUEST_HEAD_BYTES; }
// Each case that reads the body checks its length here first, because the fields are taken at
// fixed offsets. SystemNotice asks for 10 bytes and reads up to byte 8.
bool Covers(const OS_Message* msg, uint32_t body_bytes) { return msg->length >= PERS_REQUEST_HEAD_BYTES + body_bytes; }

void SystemNotice(const OS_Message* msg) {
    if (!Covers(msg, 10)) return;
    const uint8_t* b = Body(msg);
    const uint32_t kind = be::Get32(b);
    const uint32_t value = be::Get32(b + 4);
    const uint8_t first = b[8];
    switch (kind) {
        case 1:
            // The notice value is inverted: 0 switches the output on and 1 switches it off. The
            // other two kinds work the same way.
            if (value <= 1) PERS_OutRequest(23, value == 0 ? 1 : 0);
            else SYSERR_Report(PERS_ERR_OUT_NOTICE_23, SYSERR_HERE(), value, 0);
            break;
        case 10:
            // With first equal to 3, a value of 0 or 1 is ignored without a report, while a value
            // above 1 is reported whatever first is.
            if (value <= 1 && first != 3) PERS_OutRequest(9, value == 0 ? 1 : 0);
            else if (value > 1) SYSERR_Report(PERS_ERR_OUT_NOTICE_9, SYSERR_HERE(), value, first);
            break;
        case 21:
            if (value <= 1) PERS_OutRequest(51, value == 0 ? 1 : 0);
            else SYSERR_Report(PERS_ERR_OUT_NOTICE_51, SYSERR_HERE(), value, 0);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" {

void PERS_OutInit(void) {
    ClearRecords();
    // Without the database no function is bound, so later requests return at the pin check in
    // PERS_OutApply. The data-link indication is hooked in either case.
    if (DB_IsLoaded(kDatabase)) {
        uint32_t toggle_mask = 0;
        const uint32_t entries = DB_GetEntryCount(nullptr, kParamCount);
        for (uint32_t j = 0; j < entries; ++j) ConfigureEntry(j, &toggle_mask);
        IO_SetToggleLines(toggle_mask);
        if (toggle_mask != 0) {
            if (o.reapply == nullptr) o.reapply = OS_TimerCreate(ReapplyExpired);
            OS_TimerStart(o.reapply, PERS_OUT_TOGGLE_REAPPLY_MS);
        }
    }
    MDLINK_PostSetStreamIndication(PERS_OutRequestPosted);
}

void PERS_OutRequest(uint32_t function, uint32_t on) { PERS_OutApply(function, on, 1, 1); }

// Computes the new state, drives the mirror pin and then the function's own pin, and reports only
// a real change. A request that repeats the current state still drives the pins again but sends no
// name report and counts nothing.
void PERS_OutApply(uint32_t function, uint32_t on, uint32_t forced, uint32_t origin) {
    if (function > PERS_OUT_LAST_FUNCTION) {
        SYSERR_Report(PERS_ERR_OUT_FUNCTION, SYSERR_HERE(), function, 0);
        return;
    }
    uint32_t pin = 0;
    uint32_t mirror = 0;
    uint32_t state = 0;
    bool changed = false;
    uint8_t toggled = 0;
    {
        OS_SchedLock lock;
        PERS_OutFunction& f = o.out[function];
        // Requests for unbound functions are normal, since the event map does not know which
        // functions have a pin. They end here without a report.
        if (f.pin == 0) return;
        if (f.mode > PERS_OUT_MODE_TOGGLE) SYSERR_Report(PERS_ERR_OUT_MODE, SYSERR_HERE(), function, f.mode);
        const uint32_t old = f.state;
        if (forced == 0) {
            f.state = on;
        } else if (f.mode != PERS_OUT_MODE_TOGGLE) {
            f.state = on;
            toggled = 1;
        } else if (on == 1) {
            // In toggle mode a forced request with on 1 flips the state, so two of them go 0, 1,
            // 0. A request with on 0 leaves it as it is, which lets a press and release pair count
            // once.
            f.state = f.state ^ 1u;
        }
        // With on 2 in level mode the state becomes 2, is reported, and goes back to the old
        // value; no pin is driven.
        if (f.state > 1) {
            SYSERR_Report(PERS_ERR_OUT_STATE, SYSERR_HERE(), function, f.state);
            f.state = old;
            return;
        }
        if (!PinInRange(f.pin)) {
            SYSERR_Report(PERS_ERR_OUT_PIN, SYSERR_HERE(), function, f.pin);
            return;
        }
        // The values are copied out so that the slow work after the lock does not depend on the
        // record staying unchanged.
        pin = f.pin;
        mirror = f.mirror_pin;
        state = f.state;
        changed = state != old;
    }
    if (mirror != 0) Drive(mirror, state);
    const uint32_t line = LocalLine(pin);
    if (line != IO_NO_LINE) {
        IO_SetDigitalOutput(line, state);
        // Functions 26 to 28 post a lock event on every accepted request, changed or not, but only
        // when their pin has a local line. The event carries the requested on value, not the
        // resulting state.
        if (function >= 26 && function <= 28) {
            const PERS_LockEvent e{on, function};
            PERS_PostLockEvent(&e);
        }
    } else {
        PERS_OutSetRemote(pin, state == 1 ? 1 : 0);
    }
    if (changed) {
        PERS_OutReportName(function, static_cast<uint8_t>(forced), 1, state == 1 ? 1 : 0, toggled,
                           static_cast<uint8_t>(origin));
        PERS_AccCountChange(pin);
    }
}

void PERS_OutHandleEvent(const OS_Message* msg) {
    if (msg == nullptr) return;
    // Only the address is formed here; nothing is read through it until a case has checked the
    // message length.
    const uint8_t* b = Body(msg);
    switch (msg->number) {
        case kMsgModeAnswer:
            if (Covers(msg, 12)) {
                const uint32_t first = be::Get32(b);
                // The first word must be 2 or 3 for the message to count, and the third word
                // decides: 1 means on and anything else means off.
                if (first == 2 || first == 3) PERS_OutRequest(3, be::Get32(b + 8) == 1 ? 1 : 0);
            }
            break;
        case kMsgRadioEvent:
            if (Covers(msg, 8) && PERS_IsConventionalMode()) {
                const uint32_t kind = be::Get32(b);
                const uint32_t sub_code = be::Get32(b + 4);
                if (kind == 1 && sub_code == 5) PERS_OutRequest(21, 0);
                else if (kind == 2) PERS_OutRequest(21, 1);
            }
            break;
        case kMsgSystemNotice:
            SystemNotice(msg);
            break;
        case kMsg1C72:
            if (Covers(msg, 8)) {
                const uint32_t field = be::Get32(b + 4);
                if (field <= 1) PERS_OutRequest(24, field);
            }
            break;
        case kMsgNotice:
            if (Covers(msg, 12) && be::Get32(b) == 0) {
                const uint32_t field = be::Get32(b + 8);
                if (field == 1) PERS_OutRequest(6, 0);
                else if (field == 2) PERS_OutRequest(6, 1);
            }
            break;
        case 0x2C36:
            if (PERS_GetAppState() == kTrunkedState) SYSERR_Report(PERS_ERR_OUT_1110, SYSERR_HERE(), 0, 0);
            PERS_OutRequest(1, 1);
            break;
        case 0x2C37:
            if (PERS_GetAppState() == kTrunkedState) SYSERR_Report(PERS_ERR_OUT_1123, SYSERR_HERE(), 0, 0);
            PERS_OutRequest(1, 0);
            // Event 0x2C37 ends output 10 along with output 1, although output 10 also has its own
            // pair of events, 0x2C50 and 0x2C51.
            PERS_OutRequest(10, 0);
            break;
        case 0x2C3C:
            PERS_OutRequest(50, 1);
            if (o.key.flag != 0) {
                // Line B must be high before line A rises. From state 2, with both lines low, the
                // key-on step runs first; from state 1 line B is already high and only line A
                // changes.
                if (o.key.line_state == 2) KeyOnStep();
                IO_SetDigitalOutput(PERS_KEY_LINE_A, 1);
                // State 0 means both lines are high. A full run with the flag set goes 2, 1, 0 on
                // 0x2C3C, back to 1 on 0x2C3D, and to 2 when the flag is cleared.
                o.key.line_state = 0;
            }
            break;
        case 0x2C3D:
            PERS_OutRequest(50, 0);
            if (o.key.flag != 0) KeyOnStep();
            break;
        case 0x2C43: PERS_OutRequest(23, 1); break;
        case 0x2C44: PERS_OutRequest(23, 0); break;
        case 0x2C50: PERS_OutRequest(10, 1); break;
        case 0x2C51: PERS_OutRequest(10, 0); break;
        case 0x2C52: PERS_OutRequest(8, 1); break;
        case 0x2C53: PERS_OutRequest(8, 0); break;
        default:
            break;
    }
}

void PERS_OutReportName(uint32_t function, uint8_t forced, uint8_t kind, uint8_t active, uint8_t toggled,
                        uint8_t origin) {
    if (!Named(function)) return;
    const PERS_OutFunction& f = o.out[function];
    alignas(4) uint8_t m[40] = {};
    AddressExternal(m);
    be::Put32(m + 12, function);
    m[16] = kind;
    m[17] = active;
    m[18] = forced;
    m[19] = kind == 1 ? toggled : 0;
    m[20] = origin;
    uint8_t length = 0;
    while (length < PERS_OUT_NAME_MAX && f.name[length] != '\0') ++length;
    std::memcpy(m + 21, f.name, length);
    m[21 + PERS_OUT_NAME_MAX] = length;
    Post(PERS_MSG_OUT_NAME, m, sizeof m);
}

void PERS_OutSetRemote(uint32_t pin, uint32_t state) {
    // The state is kept even while nothing is sent, so that PERS_OutReportRemote can later pass on
    // the latest one.
    o.remote.state = static_cast<uint8_t>(state);
    if (o.remote.reported != 0) PostRemoteState(pin, static_cast<uint8_t>(state));
}

void PERS_OutReportRemote(void) {
    if (o.remote.present == 0) return;
    // Set before the messages go out; from here on each PERS_OutSetRemote call also posts the
    // state. The set-up is posted ahead of the state so that the pin is described first.
    o.remote.reported = 1;
    PostRemoteSetup(o.remote.pin, o.remote.polarity);
    PostRemoteState(o.remote.pin, o.remote.state);
}

bool PERS_OutIsToggle(uint32_t function) {
    return function <= PERS_OUT_LAST_FUNCTION && o.out[function].mode == PERS_OUT_MODE_TOGGLE;
}

bool PERS_OutPinLine(uint32_t function, uint32_t* line) {
    if (function > PERS_OUT_LAST_FUNCTION) {
        SYSERR_Report(PERS_ERR_OUT_PIN_LINE_FUNCTION, SYSERR_HERE(), function, 0);
        SYSERR_Fatal(PERS_ERR_OUT_PIN_LINE_FUNCTION, function, SYSERR_HERE());
    }
    const uint32_t l = LocalLine(o.out[function].pin);
    // The line is written even when the result is false, in which case it can be IO_NO_LINE, so
    // callers must test the result before using it.
    if (line != nullptr) *line = l;
    return o.out[function].pin != 0 && l != IO_NO_LINE;
}

void PERS_OutRequestPosted(const MDLINK_IndicationRecord* request) {
    if (request != nullptr) PostRequest(request->code, request->value);
}

void PERS_Out53Event(uint32_t event) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Out53, sizeof event);
    std::memcpy(p, &event, sizeof event);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- paired-line output

void PERS_ToggleKeyOutput(uint8_t value) {
    // Setting the flag drives nothing; the lines move at the next 0x2C3C or 0x2C3D event. Clearing
    // it takes both lines low at once.
    o.key.flag = o.key.flag != 0 ? 0 : 1;
    if (o.key.flag == 0) KeyOffStep();
    o.key.word = o.key.flag;
    PostKeyReport(o.key.flag, value);
}

void PERS_SetKeyOutput(uint8_t on, uint8_t value) {
    // Nothing happens, and no report goes out, when the flag already matches. Otherwise the lowest
    // bit of value is inverted for the report: on 1 with value 0 sets the flag and reports 1.
    if ((o.key.flag != 0) != (on != 0)) PERS_ToggleKeyOutput(static_cast<uint8_t>(value ^ 1u));
}

void PERS_MarkKeyOutputSeen(void) { o.key.seen = 1; }

// ---- tests

PERS_OutFunction* PERS_OutFunctionForTest(uint32_t function) {
    return function <= PERS_OUT_LAST_FUNCTION ? &o.out[function] : nullptr;
}
const PERS_OutRemote* PERS_OutRemoteForTest(void) { return &o.remote; }
uint8_t PERS_KeyOutputFlagForTest(void) { return o.key.flag; }
uint32_t PERS_KeyOutputLineStateForTest(void) { return o.key.line_state; }

// The timers belonged to an earlier boot's heap: forgotten, not deleted.
void PERS_OutResetForTest(void) {
    o = Outputs{};
    ClearRecords();
}

}  // extern "C"
