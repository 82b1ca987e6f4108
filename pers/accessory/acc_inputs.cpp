// Accessory input functions of the "PERS task". A pin change is mirrored,
// reported as the input-function event 0x2003 and counted; the event passes
// the stun gate and runs the handler of its function from a constant table.
// The I/O driver's line-change callback only posts the change to the task.
#include "pers/accessory/acc_inputs.h"

#include <cstring>

#include "callproc/cp_app_inputs.h"
#include "data_services/rds_requests.h"
#include "drivers/io_lines.h"
#include "drivers/io_pins.h"
#include "maintenance/sci_link.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/accessory/acc_alerts.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/accessory/acc_selector.h"
#include "pers/datalink/mdlink_requests.h"
#include "pers/pers_models.h"
#include "pers/pers_requests.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_signal_report.h"
#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_item53.h"
#include "system/be_bytes.h"
#include "system/os_bootargs.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_periodic.h"

namespace {

// A key action has the same body as the input event 0x2003, so ForwardKeyAction can pass one on
// unchanged as the other.
constexpr uint16_t kMsgKeyAction = 0x280F;
constexpr uint16_t kMsgToDevice = 0x1C9E;
constexpr uint16_t kMsgSession = 0x1C71;
constexpr uint16_t kMsgRelay = 0x1CC2;
constexpr uint16_t kMsgRelayOnCp = 0x1831;   // function 31
constexpr uint16_t kMsgRelayOffCp = 0x1830;  // function 32
constexpr uint16_t kMsgMomentaryKey = 0x1D5D;
constexpr uint16_t kMsgRemoteSetup = 0x1C9A;
constexpr uint16_t kMsgInputFromDevice = 0x2008;
constexpr uint16_t kMsgInputFromDevice2 = 0x2009;
constexpr uint8_t kDeviceNode = 6;
// The highest output function number, itself allowed.
constexpr uint32_t kMaxOutFunction = 65;
constexpr uint32_t kEventBytes = 20;
// Marks "no entry" both in 16-bit entry fields and as the fallback for missing values, so a failed
// lookup can be passed on as an index and tested at the end.
constexpr uint16_t kNoEntry = 0xFFFF;

// Configuration of the accessory pins (table 0x0137).
constexpr DB_ParamId kPinTable = 0x0137FF;
constexpr DB_ParamId kPinNumber = 0x013700;
constexpr DB_ParamId kPinDirection = 0x013702;
constexpr DB_ParamId kPinPolarity = 0x013703;
constexpr DB_ParamId kPinFunction = 0x013705;
constexpr DB_ParamId kPinMirror = 0x013707;
constexpr uint32_t kDirectionInput = 1;

// List entries and the ring of table 0x0149.
constexpr DB_ParamId kEntryLink = 0x010700;
constexpr DB_ParamId kEntryItem = 0x010703;
constexpr DB_ParamId kItemType = 0x014901;
constexpr DB_ParamId kItemNext = 0x014902;
constexpr DB_ParamId kItemPrevious = 0x014903;
constexpr DB_ParamId kItemValue = 0x014904;
constexpr DB_ParamId kChannelLink = 0x010701;
constexpr uint32_t kItemChannel = 2;

struct RemoteInput {
    uint8_t present;
    uint32_t a;
    uint8_t b;
    uint32_t c;
};

// State of one momentary key; slot 0 serves function 18 and slot 1 function 19. The release timer
// is created when a release delay is first needed, and expired records that the maximum hold ended
// the press.
struct KeySlot {
    OS_Timer* release;
    uint8_t held;
    uint16_t delay_ms;
    uint32_t key;
    uint8_t expired;
};

struct State {
    PERS_AccInput inputs[PERS_ACC_PIN_COUNT];
    // One counter per pin: pin 39 is counted like the others.
    uint32_t counts[PERS_ACC_PIN_COUNT];
    // Written in the "PERS task" (SetHookInTask, PERS_AccInit), the same task in which pin changes
    // are counted and the hook runs.
    PERS_AccChangeHook* hook;
    RemoteInput remote;
    KeySlot keys[2];
    OS_Timer* max_hold[2];
    // Written by HookSwitch under the scheduler lock, and read under it by PERS_AccHookState,
    // which other callers use.
    uint32_t hook_state[2];  // functions 1 and 2
    uint16_t bits;
    // Marks the status bits that have been reported at least once; the first report of a bit is
    // announced differently from later changes.
    uint16_t seen;
    uint16_t home;
    uint16_t stepped;
};

State g{};

// ---------------------------------------------------------------- helpers

bool PinInRange(uint32_t pin) { return pin >= PERS_ACC_PIN_FIRST && pin <= PERS_ACC_PIN_LAST; }

// Does no range check: callers test PinInRange first or loop over the valid pins. Index 0 belongs
// to PERS_ACC_PIN_FIRST.
PERS_AccInput& Input(uint32_t pin) { return g.inputs[pin - PERS_ACC_PIN_FIRST]; }

// A configuration value, or `otherwise` when database 1 or the value is
// missing (messages carry entries that may lie beyond a table).
uint32_t Param(DB_ParamId id, uint32_t entry, uint32_t otherwise = 0) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, entry)) return otherwise;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// A message of the group: the head, the address block and the body that the
// caller fills big-endian; posted as a copy.
class Message {
public:
    // Only these 8 header bytes are in native order. The buffer starts zeroed, so gaps that no
    // setter fills go out as 0.
    Message(uint16_t number, uint16_t length) {
        const OS_Message head{length, number, OS_MSG_KIND_QUEUED};
        std::memcpy(bytes_, &head, sizeof head);
    }
    Message& Address(uint8_t node, uint8_t sub, uint8_t source_node, uint8_t source_sub) {
        bytes_[8] = node;
        bytes_[9] = sub;
        bytes_[10] = source_node;
        bytes_[11] = source_sub;
        return *this;
    }
    // From the local node and sub-address.
    Message& To(uint8_t node, uint8_t sub) {
        return Address(node, sub, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
    }
    Message& U8(uint32_t at, uint32_t v) {
        bytes_[at] = static_cast<uint8_t>(v);
        return *this;
    }
    Message& U16(uint32_t at, uint32_t v) {
        be::Put16(bytes_ + at, static_cast<uint16_t>(v));
        return *this;
    }
    Message& U32(uint32_t at, uint32_t v) {
        be::Put32(bytes_ + at, v);
        return *this;
    }
    uint8_t* Bytes() { return bytes_; }
    void Post(uint32_t task) { OS_PostMessage(task, reinterpret_cast<const OS_Message*>(bytes_)); }

private:
    // The setters do not check their offsets. The longest message built here has 28 bytes and must
    // stay within these 32.
    alignas(8) uint8_t bytes_[32] = {};
};

const uint8_t* Raw(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// A field beyond the message's length reads as 0, so handlers must still test the length where 0
// would be a valid value.
uint32_t U32At(const OS_Message* msg, uint32_t at) { return at + 4 <= msg->length ? be::Get32(Raw(msg) + at) : 0; }
uint16_t U16At(const OS_Message* msg, uint32_t at) { return at + 2 <= msg->length ? be::Get16(Raw(msg) + at) : 0; }
uint8_t U8At(const OS_Message* msg, uint32_t at) { return at < msg->length ? Raw(msg)[at] : 0; }

// 0x2003 and 0x280F share the body {u32 function, u8 active, u16 p1, u16 p2}
// in place of the address block.
void PostFunctionEvent(uint16_t number, uint32_t function, uint32_t active, uint16_t p1, uint16_t p2) {
    // The last field ends at byte 18, which is the least length HandleInputEvent accepts; the rest
    // of the 20 bytes stays 0.
    Message(number, kEventBytes).U32(8, function).U8(12, active).U16(14, p1).U16(16, p2).Post(OS_TASK_PERS);
}

// ---------------------------------------------------------------- change of a pin

void Mirror(uint32_t pin, uint32_t level) {
    if (level > 1) SYSERR_Report(PERS_ERR_ACC_MIRROR_LEVEL, SYSERR_HERE(), level, 0);
    if (!PinInRange(pin)) {
        SYSERR_Report(PERS_ERR_ACC_MIRROR_PIN, SYSERR_HERE(), pin, 0);
        return;
    }
    const uint32_t mirror = Input(pin).mirror_pin;
    // 0 means that the pin has no mirror.
    if (mirror == 0) return;
    // A mirror pin with a line on this board is driven directly; one without is handed to the
    // output functions as a remote pin.
    if (IO_PinHasLine(mirror)) {
        IO_SetDigitalOutput(IO_PinToLine(mirror), level);
    } else {
        PERS_OutSetRemote(mirror, level == 1 ? 1 : 0);
    }
}

void Event(uint32_t pin, uint32_t level) {
    if (!PinInRange(pin)) {
        SYSERR_Report(PERS_ERR_ACC_EVENT_PIN, SYSERR_HERE(), pin, 0);
        return;
    }
    // An odd level is reported but not dropped: the event goes out as inactive, since only 1
    // counts as active.
    if (level > 1) SYSERR_Report(PERS_ERR_ACC_EVENT_LEVEL, SYSERR_HERE(), level, 0);
    const PERS_AccInput& in = Input(pin);
    if (in.function != 0) {
        PostFunctionEvent(PERS_MSG_ACC_INPUT_EVENT, in.function, level == 1 ? 1 : 0, in.param1, in.param2);
    }
    // The change is counted even when the pin has no function and no event was posted.
    PERS_AccCountChange(pin);
}

struct LineChange {
    uint32_t line;
    uint32_t level;
};

// In the "PERS task", in the order the driver raised the changes.
void LineChanged(void* payload) {
    LineChange c;
    std::memcpy(&c, payload, sizeof c);
    // Checked before the line is turned into a pin, as the number comes from a message payload.
    if (c.line >= IO_LINE_COUNT) {
        SYSERR_Report(PERS_ERR_ACC_LINE, SYSERR_HERE(), c.line, 0);
        return;
    }
    const uint32_t pin = IO_LineToPin(c.line);
    // The mirror output follows directly in this call, while the input function runs later, when
    // the posted 0x2003 is handled.
    Mirror(pin, c.level);
    Event(pin, c.level);
}

// ---------------------------------------------------------------- input-function handlers

typedef void Handler(uint32_t function, uint8_t active, uint16_t p1, uint16_t p2);

void Nothing(uint32_t, uint8_t, uint16_t, uint16_t) {}

void ForwardKeyAction(uint32_t function, uint8_t active, uint16_t p1, uint16_t p2) {
    PostFunctionEvent(kMsgKeyAction, function, active, p1, p2);
}

void LinkInput(uint32_t function, uint8_t active, uint16_t p1, uint16_t p2) {
    PERS_AccLinkInput(function, active, p1, p2);
}

void ForwardToDevice(uint32_t function, uint8_t active, uint16_t p1, uint16_t) {
    // Only the first parameter travels to the device; the second has no field in this message.
    Message(kMsgToDevice, 20).To(kDeviceNode, 1).U32(12, function).U8(16, active).U16(18, p1).Post(OS_TASK_PERS);
}

void Session(uint32_t function, uint8_t active, uint16_t, uint16_t) {
    const uint8_t node = OS_GetLocalNodeId();
    Message(kMsgSession, 28)
        .Address(node, 0, node, 0)
        .U32(12, function == 20 ? 2 : 1)
        .U8(16, active)
        .U32(20, 3)
        .U8(24, node)
        .U8(25, 0)
        .Post(OS_TASK_PERS);
}

void StepEntry(uint32_t function, uint8_t active, uint16_t, uint16_t) {
    // Acts on the press only, so one press and release makes one step: function 21 goes back and
    // 22 forward.
    if (active != 0) PERS_AccStepEntry(function == 21 ? -1 : 1);
}

void SelectHome(uint32_t, uint8_t active, uint16_t, uint16_t) {
    if (active != 0) PERS_AccSelectHome();
}

void Selector(uint32_t function, uint8_t, uint16_t, uint16_t) { PERS_AccSelectorChanged(function); }

void Relay(uint32_t function, uint8_t active, uint16_t, uint16_t) {
    // One input change yields two messages: this one for the device node through the "PERS task",
    // with the choice in a word, and one for the "CP task", where the message number itself
    // carries the choice.
    Message(kMsgRelay, 20).To(kDeviceNode, 0).U32(12, function == 31 ? 1 : 0).U8(16, active).Post(OS_TASK_PERS);
    Message(function == 31 ? kMsgRelayOnCp : kMsgRelayOffCp, 16)
        .Address(kDeviceNode, 0, OS_GetLocalNodeId(), 0)
        .U8(12, active)
        .Post(OS_TASK_CP);
}

void LinkKey(uint32_t function, uint8_t active, uint16_t, uint16_t) { PERS_LinkKey(function, active); }

void PeriodicKey(uint32_t, uint8_t, uint16_t p1, uint16_t p2) {
    const TRKAPP_KeyEvent event{static_cast<uint8_t>(p1), 0, p2};
    TRKAPP_PostKeyEvent(&event);
}

// Hook switches (functions 1 and 2).
void HookSwitch(uint32_t function, uint8_t active, uint16_t, uint16_t) {
    if (function != 1 && function != 2) {
        SYSERR_Report(PERS_ERR_ACC_HOOK_FUNCTION, SYSERR_HERE(), function, 0);
        return;
    }
    uint32_t state1 = 0, state2 = 0;
    {
        // The lock covers the write and both reads, so the copies used below form a consistent
        // pair even though the rest runs without it.
        OS_SchedLock lock;
        const uint32_t state = active != 0 ? PERS_HOOK_ACTIVE : PERS_HOOK_INACTIVE;
        if (function == 2) {
            g.hook_state[1] = state;
            OS_PostEvent(OS_TASK_PERS, PERS_EVENT_ACC_HOOK_SWITCH, active);
            // Only function 2 ends alerts. Its state is stored first, because the alert players
            // read it through PERS_AccHookState(2) when they decide whether to play.
            if (active != 0) PERS_AlertRestartAll(1);
        } else {
            g.hook_state[0] = state;
        }
        state1 = g.hook_state[0];
        state2 = g.hook_state[1];
    }
    SCI_SendEventFrame('&', 1, state2);
    SCI_SendEventFrame('&', 2, state1);
    const bool configured = state1 != PERS_HOOK_UNCONFIGURED || state2 != PERS_HOOK_UNCONFIGURED;
    const bool any_active = state1 == PERS_HOOK_ACTIVE || state2 == PERS_HOOK_ACTIVE;
    // What follows happens only when both switches are at rest and no accessory link is present.
    // Putting back one of two handsets while the other is still active ends here.
    if (!configured || any_active || PERS_AccLinkPresent()) return;
    if (UILIST_IsIdleTimerEnabled()) {
        PERS_TimedPostNow();
    } else {
        PERS_PostLocalNotice1C66(3);
    }
}

// Momentary keys (functions 18 and 19): parameter 1 the maximum hold in
// seconds, parameter 2 the release delay in ms.
void PostKey(uint32_t released, uint32_t key) {
    // Laid out as the board's accessory-state message of the same number:
    // native words {released, key}.
    Message m(kMsgMomentaryKey, 20);
    const uint8_t node = OS_GetLocalNodeId();
    m.Address(node, 0, node, 0);
    // Copied in native order, unlike the big-endian setters, because the receiver reads this
    // message as native words.
    std::memcpy(m.Bytes() + 12, &released, 4);
    std::memcpy(m.Bytes() + 16, &key, 4);
    m.Post(OS_TASK_PERS);
}

struct KeyCall {
    uint32_t slot;
};

void ReleaseExpiredInTask(void* payload) {
    KeyCall c;
    std::memcpy(&c, payload, sizeof c);
    if (c.slot > 1) return;
    const KeySlot& k = g.keys[c.slot];
    // A press that came during the release delay has set held again, and then no release is sent.
    if (k.held == 0) PostKey(1, k.key);
}

void MomentaryKey(uint32_t function, uint8_t active, uint16_t p1, uint16_t p2);

void MaxHoldExpiredInTask(void* payload) {
    KeyCall c;
    std::memcpy(&c, payload, sizeof c);
    if (c.slot > 1) return;
    // Must be set before the call below: it makes MomentaryKey send the release at once instead of
    // starting the release delay.
    g.keys[c.slot].expired = 1;
    // Plays the part of a release. The first parameter only has to be nonzero, and the second is
    // read on a press only.
    MomentaryKey(c.slot == 0 ? 18 : 19, 0, 1, 1);
}

// Timer context: only posts.
void ReleaseExpired(uint32_t* slot) {
    auto* p = static_cast<KeyCall*>(OS_AllocCallMsg(OS_TASK_PERS, ReleaseExpiredInTask, sizeof(KeyCall)));
    // The timer hands over a pointer to its argument, so the slot number is copied into the
    // message.
    p->slot = *slot;
    OS_SendCallMsg(OS_TASK_PERS);
}

void MaxHoldExpired(uint32_t* slot) {
    auto* p = static_cast<KeyCall*>(OS_AllocCallMsg(OS_TASK_PERS, MaxHoldExpiredInTask, sizeof(KeyCall)));
    p->slot = *slot;
    OS_SendCallMsg(OS_TASK_PERS);
}

void MomentaryKey(uint32_t function, uint8_t active, uint16_t p1, uint16_t p2) {
    if (function != 18 && function != 19) {
        SYSERR_Report(PERS_ERR_ACC_KEY, SYSERR_HERE(), function, 0);
        return;
    }
    // Function 18 gives slot 0 and key 1, function 19 slot 1 and key 2.
    const uint32_t slot = function - 18;
    KeySlot& k = g.keys[slot];
    k.key = slot + 1;
    if (active != 0) {
        k.expired = 0;
        // The delay is remembered from the press, and the release uses this value whatever its own
        // second parameter says.
        k.delay_ms = p2;
    } else {
        if (k.expired != 0) {
            // The maximum hold has already ended this press, so the delay is not started, and one
            // still running is stopped.
            if (k.delay_ms != 0 && k.release != nullptr) OS_TimerStop(k.release);
        } else if (k.delay_ms != 0) {
            if (k.release == nullptr) k.release = OS_TimerCreateWithArg(ReleaseExpired, slot);
            OS_TimerStart(k.release, k.delay_ms);
        }
        k.held = 0;
    }
    // A running release delay bridges short gaps. With a delay of 200 ms, a release starts the
    // timer; a press 100 ms later posts nothing and sets held, and the expiry at 200 ms then finds
    // held set and posts nothing either. The receiver sees one unbroken press.
    const bool releasing = k.release != nullptr && OS_TimerIsRunning(k.release);
    if (!releasing) PostKey(active != 0 ? 0 : 1, k.key);
    if (active != 0) k.held = 1;
    // A first parameter of 0 means no maximum hold. While a gap is being bridged the timer is left
    // alone, so the limit counts from the first press. A parameter of 30 gives 30000 ms.
    if (p1 != 0 && !releasing && g.max_hold[slot] != nullptr) {
        if (active != 0) {
            OS_TimerStart(g.max_hold[slot], static_cast<uint32_t>(p1) * 1000);
        } else {
            OS_TimerStop(g.max_hold[slot]);
        }
    }
}

// Status bits (functions 51..62): 51..54 and 55..58 give bits 0..3,
// 59..62 bits 4..7.
void StatusBits(uint32_t function, uint8_t active, uint16_t, uint16_t) {
    if (function < 51 || function > 62) {
        SYSERR_Report(PERS_ERR_ACC_STATUS_FUNCTION, SYSERR_HERE(), function, 0);
        return;
    }
    // Function 56 gives (56 - 51) % 4 = 1 and function 60 gives 60 - 55 = 5. As 52 and 56 share
    // bit 1, the later event of the two decides its value.
    const uint32_t bit = function <= 58 ? (function - 51) % 4 : function - 55;
    const auto mask = static_cast<uint16_t>(1u << bit);
    const uint16_t before = g.bits;
    if (active != 0) {
        g.bits = static_cast<uint16_t>(g.bits | mask);
    } else if ((g.seen & mask) != 0) {
        g.bits = static_cast<uint16_t>(g.bits & ~mask);
    }
    // The first report of a bit sends the whole word with number 0, even if nothing changed; after
    // that only real changes are sent, as bit + 1. If function 52 first reports active, (0, 0,
    // 0x0002) goes out. Its release then sends (2, 0, 0x0000), and a repeated release sends
    // nothing.
    if ((g.seen & mask) == 0) {
        g.seen = static_cast<uint16_t>(g.seen | mask);
        CP_NotifyStatusBits(0, 0, g.bits);
    } else if (g.bits != before) {
        CP_NotifyStatusBits(bit + 1, active, g.bits);
    }
}

// The handler of each input function.
constexpr Handler* kHandlers[PERS_ACC_INPUT_FUNCTIONS] = {
    Nothing,          HookSwitch,       HookSwitch,       ForwardKeyAction,  // 0..3
    LinkInput,        ForwardKeyAction, ForwardKeyAction, ForwardKeyAction,  // 4..7
    ForwardKeyAction, ForwardToDevice,  ForwardToDevice,  ForwardToDevice,   // 8..11
    ForwardToDevice,  ForwardToDevice,  ForwardToDevice,  ForwardToDevice,   // 12..15
    ForwardToDevice,  Nothing,          MomentaryKey,     MomentaryKey,      // 16..19
    Session,          StepEntry,        StepEntry,        ForwardKeyAction,  // 20..23
    SelectHome,       Selector,         Selector,         Selector,          // 24..27
    Selector,         Selector,         Session,          Relay,             // 28..31
    Relay,            Nothing,          ForwardKeyAction, Nothing,           // 32..35
    ForwardKeyAction, ForwardKeyAction, ForwardToDevice,  Nothing,           // 36..39
    Nothing,          LinkKey,          LinkKey,          LinkKey,           // 40..43
    ForwardToDevice,  ForwardToDevice,  ForwardToDevice,  ForwardToDevice,   // 44..47
    Nothing,          Nothing,          Nothing,          StatusBits,        // 48..51
    StatusBits,       StatusBits,       StatusBits,       StatusBits,        // 52..55
    StatusBits,       StatusBits,       StatusBits,       StatusBits,        // 56..59
    StatusBits,       StatusBits,       StatusBits,       PeriodicKey,       // 60..63
};

// The stun gate of an input-function event.
bool Passes(uint32_t index) {
    const bool ignore_stun = DB_GetCachedFlag() != 0;
    switch (index) {
        // The hook switches pass in every state. The two cases after this one ignore the
        // configuration flag; in the rest, a set flag lets the event through.
        case 1: case 2: return true;
        case 4: case 34: case 35: return !SIG_IsStunned();
        case 33: return !SIG_IsFullyStunned();
        case 3: case 5: case 18: case 19: case 40: case 43: return ignore_stun || !SIG_IsStunned();
        default: return ignore_stun || !SIG_IsFullyStunned();
    }
}

void HandleInputEvent(const OS_Message* msg) {
    if (msg->length < 18) return;
    const uint32_t function = U32At(msg, 8);
    const uint8_t active = U8At(msg, 12);
    const uint16_t p1 = U16At(msg, 14);
    const uint16_t p2 = U16At(msg, 16);
    // The table is indexed with the low 16 bits, but the handler gets the whole number. The
    // handlers that check their range therefore report a function with high bits set.
    const uint32_t index = function & 0xFFFF;
    if (index >= PERS_ACC_INPUT_FUNCTIONS) {
        SYSERR_Report(PERS_ERR_ACC_FUNCTION_INDEX, SYSERR_HERE(), index, 0);
        return;
    }
    if (!Passes(index)) return;
    Handler* h = kHandlers[index];
    if (h == nullptr) {
        SYSERR_Report(PERS_ERR_ACC_NO_HANDLER, SYSERR_HERE(), index, 0);
        return;
    }
    h(function, active, p1, p2);
    // Runs after each handler, including Nothing, but not for events that the gate or the checks
    // above turned away.
    PERS_TimedPostNow();
}

// 0x1C9C, read by its members.
void HandleOutputRequest(const OS_Message* msg) {
    // The length is tested against the whole structure, because the copy below reads that many
    // bytes.
    if (DB_GetCachedFlag() != 0 || msg->length < sizeof(PERS_OutputSwitchMsg)) return;
    PERS_OutputSwitchMsg m;
    std::memcpy(&m, msg, sizeof m);
    const uint32_t function = m.code;
    const uint32_t mode = m.three;
    const bool flag = m.zero != 0;
    if (m.one == 1) {
        if (function > kMaxOutFunction) {
            SYSERR_Report(PERS_ERR_ACC_OUT_FUNCTION, SYSERR_HERE(), function, 0);
            return;
        }
        const bool named = (function >= 13 && function <= 16) || function == 48 || function == 49;
        // For these functions, when they are toggles, only mode 3 goes through; any other mode is
        // dropped without a report.
        if (named && PERS_OutIsToggle(function) && mode != 3) return;
        PERS_OutRequest(function, m.on);
    } else if (m.one == 0) {
        // The output functions report a number above 65 themselves.
        if (function > kMaxOutFunction || !PERS_OutIsToggle(function)) {
            PERS_OutRequest(function, m.on);
        } else if ((flag && mode == 3) || (!flag && mode == 0)) {
            // A toggle function is switched only when flag and mode agree: mode 3 with the flag,
            // or mode 0 without it. Mode 2 reports the name instead, and other combinations are
            // ignored.
            PERS_OutRequest(function, m.on);
        } else if (mode == 2) {
            PERS_OutReportName(function, 1, 0, 0, 0, 0);
        }
    }
}

// ---------------------------------------------------------------- start

// Fills the input records from the pin table: input pins carry the function
// 0x013705 with parameters 0 and the mirror pin 0x013707. A local pin is
// assigned as input with its polarity; one whose line cannot be an input
// here stays unconfigured.
void ReadPinTable() {
    if (!DB_IsLoaded(1)) return;
    const uint16_t rows = DB_GetEntryCount(nullptr, kPinTable);
    for (uint32_t j = 0; j < rows; ++j) {
        const uint32_t pin = Param(kPinNumber, j);
        // Rows for outputs and for pins outside the range are passed over. If two rows name the
        // same input pin, the later one overwrites the record.
        if (!PinInRange(pin) || Param(kPinDirection, j) != kDirectionInput) continue;
        PERS_AccInput& in = Input(pin);
        // A pin without a line here skips the assignment and is still marked configured; its
        // changes arrive as PERS_MSG_ACC_REMOTE_INPUT messages.
        if (IO_PinHasLine(pin)) {
            const uint32_t result = IO_AssignInputLine(IO_PinToLine(pin), Param(kPinPolarity, j), 0, 0);
            if (result != IO_LINE_OK) {
                SYSERR_Report(PERS_ERR_ACC_INPUT_ASSIGN, SYSERR_HERE(), pin, result);
                // Leaves configured at 0, so the function searches and the start-up indications
                // pass this pin over.
                continue;
            }
        }
        in.configured = 1;
        in.function = Param(kPinFunction, j);
        in.param1 = 0;
        in.param2 = 0;
        in.mirror_pin = Param(kPinMirror, j);
    }
}

void ReadHomeEntry() {
    g.home = kNoEntry;
    uint16_t p1 = 0;
    uint32_t line = 0;
    if (PERS_AccFindInputFunction(24, &p1, &line) != 0) {
        // Without a function 24 input, or when the entry has no item, home stays kNoEntry and
        // PERS_AccSelectHome does nothing.
        g.home = static_cast<uint16_t>(Param(kEntryItem, p1, kNoEntry));
    }
}

void InitHookStates() {
    uint16_t p1 = 0;
    uint32_t line = 0;
    for (uint32_t f = 1; f <= 2; ++f) {
        // A switch that exists starts as inactive; its real position arrives later through an
        // input event. One that no pin carries stays unconfigured.
        g.hook_state[f - 1] = PERS_AccFindInputFunction(f, &p1, &line) != 0 ? PERS_HOOK_INACTIVE : PERS_HOOK_UNCONFIGURED;
    }
}

struct GateCall {
    uint32_t decision;
};

void GateChangedInTask(void* payload) {
    GateCall c;
    std::memcpy(&c, payload, sizeof c);
    // Output function 5 follows the gate in conventional mode only, and decision 1 alone switches
    // it on.
    if (PERS_IsConventionalMode()) PERS_OutRequest(5, c.decision == 1 ? 1 : 0);
}

// The receive-audio gate's listener ("CP task").
void GateListener(const uint32_t* decision) {
    auto* p = static_cast<GateCall*>(OS_AllocCallMsg(OS_TASK_PERS, GateChangedInTask, sizeof(GateCall)));
    // The value is copied now, because the task handles the message after this listener has
    // returned.
    p->decision = *decision;
    OS_SendCallMsg(OS_TASK_PERS);
}

struct HookCall {
    PERS_AccChangeHook* hook;
};

void SetHookInTask(void* payload) {
    HookCall c;
    std::memcpy(&c, payload, sizeof c);
    // Set here rather than by the caller, so that the hook cannot change while the task is
    // counting a change.
    g.hook = c.hook;
}

// The channel of a ring item, selected through the channel request.
void SelectItem(uint16_t item) {
    g.stepped = item;
    RDS_SendMsg2800(Param(kItemValue, item), kDeviceNode, 1, 0, 0xFFFF, 0);
}

// A channel whose configuration flag 0x010503 is set is skipped.
bool Selectable(uint16_t item) {
    if (Param(kItemType, item) != kItemChannel) return false;
    const uint32_t channel = Param(kItemValue, item, kNoEntry);
    // A channel number without a link entry counts as not selectable. The kNoEntry of a missing
    // value also leads here, as long as the table has no such row.
    if (Param(kChannelLink, channel, kNoEntry) == kNoEntry) return false;
    return DB_GetFlag010503(channel) == 0;
}

}  // namespace

extern "C" {

void PERS_AccInit(void) {
    std::memset(g.inputs, 0, sizeof g.inputs);
    std::memset(g.counts, 0, sizeof g.counts);
    g.hook = nullptr;
    g.remote = RemoteInput{};
    g.bits = 0;
    g.seen = 0;
    // The pin records must be cleared before this call and filled by it before the steps below:
    // the home entry, the hook states and the special lines are found by searching them.
    ReadPinTable();
    PERS_OutInit();
    PERS_AccSelectorInit();
    PERS_AccLinkInit();
    ReadHomeEntry();
    g.stepped = kNoEntry;
    InitHookStates();
    uint32_t line_a = IO_NO_LINE;
    uint32_t line_b = IO_NO_LINE;
    // Either special line may be missing; IO_NO_LINE is then passed in its place.
    if (!PERS_OutPinLine(22, &line_a)) line_a = IO_NO_LINE;
    uint16_t p1 = 0;
    if (PERS_AccFindInputFunction(33, &p1, &line_b) == 0) line_b = IO_NO_LINE;
    IO_SetSpecialLines(line_a, line_b);
    PERS_PostToCpTask(GateListener);
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // Created only once, so a repeated initialisation keeps the existing timers and makes no
        // second set.
        if (g.max_hold[slot] == nullptr) g.max_hold[slot] = OS_TimerCreateWithArg(MaxHoldExpired, slot);
    }
}

void PERS_AccHandleMessage(const OS_Message* msg) {
    switch (msg->number) {
        case PERS_MSG_ACC_REMOTE_INPUT:
            if (msg->length < 20) return;
            PERS_AccInputChanged(U32At(msg, 12), U32At(msg, 16) == 1 ? 1 : 0);
            return;
        case PERS_MSG_1C72: {
            const uint32_t hold = U32At(msg, 16);
            // A short message makes hold read as 0, a valid value, so the length test is what
            // rejects it.
            if (msg->length < 20 || hold > 1) return;
            PERS_AccSetSelectorHold(static_cast<uint8_t>(hold));
            // The same message serves two parts: the selector takes the hold value, and the output
            // functions handle the event too.
            PERS_OutHandleEvent(msg);
            return;
        }
        case PERS_MSG_OUTPUT_SWITCH: HandleOutputRequest(msg); return;
        case PERS_MSG_ACC_INPUT_EVENT: HandleInputEvent(msg); return;
        // Dropped on purpose of the switch: without these cases they would reach the output
        // functions through the default branch.
        case kMsgInputFromDevice: case kMsgInputFromDevice2: return;
        default: PERS_OutHandleEvent(msg); return;
    }
}

void PERS_AccInputChanged(uint32_t pin, uint32_t active) {
    // A pin out of range is reported here and again by Mirror and Event, which then return without
    // touching any record.
    if (!PinInRange(pin)) SYSERR_Report(PERS_ERR_ACC_CHANGE_PIN, SYSERR_HERE(), pin, 0);
    Mirror(pin, active);
    Event(pin, active);
}

void PERS_AccOnLocalLineChange(uint32_t line, uint32_t level) {
    // The driver's callback only queues the change. Mirroring, the event and counting all happen
    // in LineChanged, in the "PERS task".
    auto* p = static_cast<LineChange*>(OS_AllocCallMsg(OS_TASK_PERS, LineChanged, sizeof(LineChange)));
    p->line = line;
    p->level = level;
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t PERS_AccFindInputFunction(uint32_t function, uint16_t* param1, uint32_t* line) {
    // If several pins carry the function, the lowest one wins. When none does, the result is 0 and
    // param1 and line keep what the caller put there, so callers preset them.
    for (uint32_t pin = PERS_ACC_PIN_FIRST; pin <= PERS_ACC_PIN_LAST; ++pin) {
        const PERS_AccInput& in = Input(pin);
        if (in.configured == 0 || in.function != function) continue;
        if (param1 != nullptr) *param1 = in.param1;
        if (line != nullptr) *line = IO_PinHasLine(pin) ? IO_PinToLine(pin) : IO_NO_LINE;
        return 1;
    }
    return 0;
}

uint32_t PERS_AccGetChangeCount(uint32_t pin) { return PinInRange(pin) ? g.counts[pin - PERS_ACC_PIN_FIRST] : 0; }

void PERS_AccSetChangeHook(PERS_AccChangeHook* hook) {
    auto* p = static_cast<HookCall*>(OS_AllocCallMsg(OS_TASK_PERS, SetHookInTask, sizeof(HookCall)));
    p->hook = hook;
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t PERS_GetPinChangeCount(uint32_t pin) {
    // Stricter than PERS_AccGetChangeCount, which answers 0 for a pin out of range: here such a
    // pin is fatal.
    if (!PinInRange(pin)) SYSERR_Fatal(PERS_ERR_ACC_EVENT_PIN, pin, SYSERR_CALLER());
    return PERS_AccGetChangeCount(pin);
}

void PERS_SetPinChangeCallback(const PERS_PinChangeCallback* record) { PERS_AccSetChangeHook(record->callback); }

void PERS_AccCountChange(uint32_t pin) {
    if (!PinInRange(pin)) SYSERR_Fatal(PERS_ERR_ACC_EVENT_PIN, pin, SYSERR_CALLER());
    ++g.counts[pin - PERS_ACC_PIN_FIRST];
    // Runs after the increment, so a hook that reads the counter sees the new value.
    if (g.hook != nullptr) g.hook();
}

void PERS_AccStartupIndications(void) {
    PERS_AccRemoteReport();
    PERS_OutReportRemote();
    const bool link = PERS_AccLinkPresent();
    const bool boot_flag = OS_GetBootStartFlag() != 0;
    for (uint32_t pin = PERS_ACC_PIN_FIRST; pin <= PERS_ACC_PIN_LAST; ++pin) {
        const PERS_AccInput& in = Input(pin);
        // A pin without a local line cannot be read here and is skipped.
        if (in.configured == 0 || !IO_PinHasLine(pin)) continue;
        const uint32_t level = IO_ReadDigitalLine(IO_PinToLine(pin));
        Mirror(pin, level);
        const uint32_t f = in.function;
        // These functions get no start-up event: for a momentary key (18, 19), for instance, a
        // level found at start is not a press. Their mirror outputs have been set all the same.
        bool silent = f == 0 || f == 3 || f == 5 || f == 18 || f == 19 || (f >= 23 && f <= 29) || f == 41 || f == 43;
        if ((f == 1 || f == 2 || f == 4) && link) silent = true;
        if ((f == 1 || f == 2) && boot_flag) silent = true;
        // Posted directly rather than through Event, so the start-up level is not counted as a
        // change and the hook does not run.
        if (!silent) PostFunctionEvent(PERS_MSG_ACC_INPUT_EVENT, f, level == 1 ? 1 : 0, in.param1, in.param2);
    }
    for (uint32_t pin = PERS_ACC_PIN_FIRST; pin <= PERS_ACC_PIN_LAST; ++pin) {
        if (Input(pin).configured == 0 || !IO_PinHasLine(pin)) continue;
        // Registered in a second loop, after the start-up events are queued, so that changes
        // reported by the driver line up behind them.
        const uint32_t result = IO_InformOnInputChange(IO_PinToLine(pin), PERS_AccOnLocalLineChange);
        // Pin and result share one word: pin 3 with result 2 is reported as 0x0302.
        if (result != IO_LINE_OK) SYSERR_Fatal(PERS_ERR_ACC_LINE, (pin << 8) | result, SYSERR_CALLER());
    }
    // PERS_AlertInit leaves the alerts disabled; this restores the user's saved choice, in
    // conventional mode only.
    if (PERS_IsConventionalMode() && NV_ReadItem53() != 0) PERS_AlertEnable();
}

void PERS_AccPollFunction23(void) {
    uint16_t p1 = 0;
    uint32_t line = IO_NO_LINE;
    if (PERS_AccFindInputFunction(23, &p1, &line) == 0) return;
    // Function 23 gets no event at start-up, so a line that is already active is picked up here,
    // once the application state is 2.
    if (PERS_GetAppState() != 2 || IO_ReadDigitalLine(line) != 1) return;
    PostFunctionEvent(kMsgKeyAction, 23, 1, p1, 0);
}

void PERS_AccRemoteReport(void) {
    if (g.remote.present == 0) return;
    Message(kMsgRemoteSetup, 28).To(kDeviceNode, 1).U32(12, g.remote.a).U8(16, g.remote.b).U32(20, g.remote.c).Post(
        OS_TASK_PERS);
}

void PERS_AccStepEntry(int32_t direction) {
    if (direction != -1 && direction != 1) {
        SYSERR_Report(PERS_ERR_ACC_STEP_DIRECTION, SYSERR_HERE(), static_cast<uint32_t>(direction), 0);
        return;
    }
    const uint16_t current = UILIST_GetCurrentEntry();
    if (current == kNoEntry) return;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, current, SYSERR_CALLER());  // as the configuration accessors stop
    const auto start = static_cast<uint16_t>(Param(kEntryItem, current, kNoEntry));
    g.stepped = start;
    const uint32_t stop = Param(kItemValue, Param(kEntryLink, current, kNoEntry), kNoEntry);
    const DB_ParamId link = direction > 0 ? kItemNext : kItemPrevious;
    // Stays so if the walk finds nothing selectable, and the starting item is then selected again.
    // In a ring 4, 5, 6 starting at 4, a step forward with 5 flagged to be skipped passes it and
    // takes 6.
    uint16_t taken = start;
    // A ring that never reaches the stop value ends after one walk of the table.
    const uint32_t limit = DB_GetEntryCount(nullptr, 0x0149FF);
    uint32_t item = start;
    for (uint32_t n = 0; n < limit; ++n) {
        item = Param(link, item, kNoEntry);
        // The walk ends at a missing link, at the stop value, or when it is back at its start.
        if (item == kNoEntry || item == stop || item == start) break;
        if (Selectable(static_cast<uint16_t>(item))) {
            taken = static_cast<uint16_t>(item);
            break;
        }
    }
    // Reached with kNoEntry when the current entry has no item and the walk found none.
    if (taken == kNoEntry) return;
    SelectItem(taken);
}

void PERS_AccSelectHome(void) {
    if (g.home == kNoEntry) return;
    SelectItem(g.home);
}

uint32_t PERS_AccHookState(uint32_t function) {
    // Functions other than 1 and 2 have no slot and read as unconfigured, without a report.
    if (function != 1 && function != 2) return PERS_HOOK_UNCONFIGURED;
    OS_SchedLock lock;
    return g.hook_state[function - 1];
}

// ---- tests

void PERS_AccSetInputForTest(uint32_t pin, uint8_t configured, uint32_t function, uint16_t param1, uint16_t param2,
                             uint32_t mirror_pin) {
    if (!PinInRange(pin)) return;
    // Writes the record alone: no line is assigned and no callback registered, so changes have to
    // be fed in by the test.
    PERS_AccInput& in = Input(pin);
    in.configured = configured;
    in.function = function;
    in.param1 = param1;
    in.param2 = param2;
    in.mirror_pin = mirror_pin;
}

const PERS_AccInput* PERS_AccInputForTest(uint32_t pin) { return PinInRange(pin) ? &Input(pin) : nullptr; }

uint16_t PERS_AccStatusBitsForTest(uint16_t* seen) {
    if (seen != nullptr) *seen = g.seen;
    return g.bits;
}

// The timers belonged to an earlier boot's heap: forgotten, not deleted.
void PERS_AccResetForTest(void) { g = State{}; }

}  // extern "C"
