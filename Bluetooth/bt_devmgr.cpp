// The Bluetooth device manager (see the header).
#include "Bluetooth/bt_devmgr.h"

#include <cstring>

#include "Bluetooth/bt_app_event.h"
#include "Bluetooth/bt_audio.h"
#include "Bluetooth/bt_requests.h"
#include "Bluetooth/bt_serial_peers.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "location/loc_report.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "storage/nv_items.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "system/util_text_encoding.h"

namespace {

// States.
enum : uint32_t {
    // A pairing runs through 8, 4, 5, 20, 21, 6 and back to 8; a PIN request leads through 12, 13
    // and 19 back to 4. LinkIndicator, StatusCode, Supervised and LinkLost use the bare numbers,
    // so renumbering a state means changing those as well.
    kNotInit = 0, kOff = 1, kStarting = 2, kDiscovering = 3, kPairing = 4, kPaired = 5, kConnecting = 6,
    kDisconnecting = 7, kIdle = 8, kStopping = 9, kAnswered = 10, kAsking = 11, kPinRequested = 12,
    kPinWait = 13, kAuthFailed = 14, kUnpairing = 15, kUnpaired = 16, kFailed = 17, kPairAgain = 18,
    kPinSupplied = 19, kQuerying = 20, kServicesKnown = 21, kSecondChannel = 22, kSecondWait = 23,
};

// Operations.
enum : uint32_t {
    // One operation is current at a time and stays in g.op until kOpEnd replaces it. kOpContinue
    // is not stored; it asks the current operation for its next step. Callers of BT_DevMgrMain
    // pass these numbers, so they must stay as they are.
    kOpEnd = 0, kOpContinue = 1, kOpDiscover = 2, kOpPair = 3, kOpForget = 4, kOpConnectKnown = 5,
    kOpConnect = 6, kOpResume = 7, kOpPowerOn = 8, kOpDisconnectAll = 9, kOpDisconnect = 10, kOpSwitchOff = 11,
    kOpStopDiscovery = 12, kOpLinkLoss = 13, kOpForgetAll = 14,
};

// Lists.
enum : uint32_t { kPowerOnList = 0, kResumeList = 1, kLinkLossList = 2 };

constexpr uint32_t kEncodingStored = 4;
constexpr uint32_t kEncodingShown = 2;
constexpr uint32_t kStatusNameChars = 14;
constexpr uint32_t kPinCount = 0x01F7FF;
constexpr uint32_t kPinName = 0x01F700;
constexpr uint32_t kPinText = 0x01F701;
constexpr uint32_t kOptPowerMode = 0x01F300;
constexpr uint32_t kOptSeveral = 0x01F301;
constexpr uint32_t kOptManual = 0x01F302;
constexpr uint32_t kOptReconnect = 0x01F303;
constexpr uint32_t kOptNeverAsk = 0x01F304;
constexpr uint32_t kChannelMode = 0x01190B;

// first and last are times in milliseconds. A first of 0 marks a record that StepLinkLoss has not
// looked at yet, and its waiting time starts at that look.
struct Reconnect {
    uint64_t address;
    uint64_t first;
    uint64_t last;
    uint8_t attempts;
};
// Records 0 to count - 1 are in use without gaps. total counts the attempts made and connected the
// successes, which the closing report passes on.
struct ReconnectList {
    Reconnect rec[BT_KNOWN_DEVICES];
    uint8_t count;
    uint8_t total;
    uint8_t connected;
};

// Two things drive this record: the operation says what is wanted, the state says what is being
// waited for. A request enters through Main, a result through Event, and both lead to RunStep,
// which starts the next stack request and returns. The stack's callbacks and the timers do not
// touch it; they post to the "PERS task", where the result is checked against the current state
// and ignored if it no longer fits.
struct State {
    uint32_t state = kNotInit;
    uint32_t op = kOpEnd;
    // The device of the current operation. It carries the name and profiles of a device that is
    // not in the table yet. A fresh operation, including End, overwrites it.
    BT_DeviceEntry pending{};
    // Does not interrupt a running request. The steps look at it when they next run, and Connected
    // turns a connection that still comes up into a disconnect.
    bool cancel = false;
    // The device the current state waits for, with its flag bits. Results from the stack carry the
    // bare address, so Current compares without them.
    uint64_t peer = 0;
    // 0 no PIN used, 1 a stored PIN for the device's name, 2 the stored "*" PIN, 3 the user is to
    // be asked, 4 the user has answered, 5 the second try after the user's PIN failed.
    uint32_t pin = 0;
    // A pairing retried after a failed authentication is out while the
    // failed attempt's paired-list refresh is still to come.
    bool pair_retry = false;
    // The stack's own list as last delivered, replaced as a whole by PairedList. It is separate
    // from table, and a device can be in one and not in the other.
    BT_FoundRecord paired[BT_KNOWN_DEVICES]{};
    uint32_t paired_count = 0;
    BT_FoundRecord found[BT_FOUND_DEVICES]{};
    uint32_t found_count = 0;
    ReconnectList lists[3]{};
    // One entry per table position during kOpConnectKnown: 0 ask the user, 1 connect without
    // asking, 2 the user agreed, 3 the user declined.
    uint32_t choice[BT_KNOWN_DEVICES]{};
    uint8_t cursor = 0;
    uint8_t connected = 0;  // counter of operations 5 and 9
    // Says that the stack reported its start. Enter uses it to turn idle into off.
    bool bt_on = false;
    // Silences status reports and application events. Once set, only the test resets clear it.
    bool powerdown = false;
    // The acknowledgement the shutdown waits for. RunStep calls it when the current operation
    // ends.
    SIG_ShutdownAck* continuation = nullptr;
    bool hook_registered = false;
    // Entries 0 to count - 1 are in use without gaps. A newly paired device goes to the front, so
    // the last entry is normally the oldest, although the user can move entries. The order is also
    // the order in which kOpConnectKnown tries them.
    BT_DeviceEntry table[BT_KNOWN_DEVICES]{};
    uint32_t count = 0;
    uint8_t power_mode = 0;
    uint8_t manual = 0;
    bool several = true;
    bool reconnect = false;
    bool never_ask = false;
    bool mode5 = false;
    // Starts at a value that Mask does not return, so the first report counts as a change.
    uint32_t last_mask = 0xFFFFFFFF;
    bool headset = false;
    uint16_t power_limit = 0;
    uint32_t switch_kind = 0;
    uint32_t switch_count = 0;
    OS_Timer* supervision = nullptr;
    OS_Timer* poll = nullptr;
    OS_Timer* second = nullptr;
    // beacon
    bool beacon = false;
    uint8_t uuid[16]{};
    uint16_t major = 0, minor = 0;
    uint32_t level = 0;
};
State g;

// Without g.several the table holds a single device, and pairing another one replaces it.
uint32_t Capacity() { return g.several ? BT_KNOWN_DEVICES : 1; }
// The flag is part of the address value. Table lookups compare it, while requests to the stack
// strip it with BT_ADDRESS_MASK.
bool NoPairing(uint64_t a) { return (a & BT_ADDRESS_NO_PAIRING) != 0; }
bool Audio(const BT_DeviceEntry& e) {
    return !NoPairing(e.address) && (e.profiles & (BT_PROFILE_HEADSET | BT_PROFILE_KEYS)) != 0;
}

// max does not include the terminator, so the target needs max + 1 bytes. A null input gives an
// empty string.
void CopyName(char* out, const char* in, uint32_t max) {
    uint32_t n = 0;
    if (in != nullptr) {
        while (n < max && in[n] != '\0') {
            out[n] = in[n];
            ++n;
        }
    }
    out[n] = '\0';
}

int FindKnown(uint64_t address) {
    // Empty table slots have address 0, so 0 has to mean no device.
    if (address == 0) return -1;
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.table[i].address == address) return static_cast<int>(i);
    }
    return -1;
}
// The pointer goes into the table, where Insert and Remove shift entries. It has to be looked up
// again after either of them.
BT_DeviceEntry* Known(uint64_t address) {
    const int i = FindKnown(address);
    return i < 0 ? nullptr : &g.table[i];
}
bool InPaired(uint64_t address) {
    for (uint32_t i = 0; i < g.paired_count; ++i) {
        // Both sides are stripped of flag bits, because the stack's list and the table may differ
        // in them.
        if ((g.paired[i].address & BT_ADDRESS_MASK) == (address & BT_ADDRESS_MASK)) return true;
    }
    return false;
}
bool AnyConnected() {
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.table[i].link != 0) return true;
    }
    return false;
}
int FirstConnected() {
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.table[i].link != 0) return static_cast<int>(i);
    }
    return -1;
}
bool AudioLinked() {
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.table[i].link != 0 && Audio(g.table[i])) return true;
    }
    return false;
}

// ---- messages

void Forward(uint8_t* p, uint16_t number) { OS_ForwardMessage(OS_TASK_PERS, number, reinterpret_cast<OS_Message*>(p)); }

// A zeroed message with its header filled in; the payload starts at byte 8. Returns null without
// memory, and the callers then drop their notice.
uint8_t* NewPlain(uint16_t length, uint16_t number) {
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, length));
    if (p == nullptr) return nullptr;
    auto* m = reinterpret_cast<OS_Message*>(p);
    m->length = length;
    m->number = number;
    m->kind = OS_MSG_KIND_HEAP_BUILT;
    return p;
}

// Bytes 8 to 10 carry the index, whether the change answers a user action on the list, and the
// number of devices. Enter sends 0, 0 whenever the manager goes idle.
void PostListChange(uint32_t acted, uint32_t index) {
    uint8_t* p = NewPlain(12, BT_MSG_LIST_CHANGE);
    if (p == nullptr) return;
    p[8] = static_cast<uint8_t>(index);
    p[9] = static_cast<uint8_t>(acted);
    p[10] = static_cast<uint8_t>(g.count);
    Forward(p, BT_MSG_LIST_CHANGE);
}

void PostDiscovery() {
    uint8_t* p = NewPlain(12, BT_MSG_DISCOVERY);
    if (p == nullptr) return;
    p[8] = static_cast<uint8_t>(g.found_count);
    // Tells a running search from a finished one, so the state must be changed before the notice
    // is built.
    p[9] = g.state == kDiscovering ? 1 : 0;
    Forward(p, BT_MSG_DISCOVERY);
}

void AppEvent(uint32_t code) {
    if (g.powerdown) return;
    BT_PostAppEvent(code);
}

// ---- the status report

uint32_t Mask() {
    // For several devices with some known, none connected and an empty power-on list the value is
    // 0x40 | 0xA2 = 0xE2; an entry in that list adds 0x04 and gives 0xE6. In single mode the same
    // two cases give 0x50 and 0x54. Report compares the value with the last one to see whether
    // anything changed.
    const bool has = g.count != 0;
    if (AnyConnected()) return !g.several ? 0x58 : has ? 0xE8 : 0xC8;
    if (has) {
        uint32_t m = g.several ? 0x40 : 0x50;
        if (g.lists[kPowerOnList].count != 0) m |= 0x04;
        if (g.several) m |= 0xA2;
        return m;
    }
    return g.several ? 0xC0 : 0x40;
}

// 1 while an operation works towards a link, 2 at rest with a device connected, otherwise 0.
// Unpairing counts as work only when it makes room for a pairing.
uint32_t LinkIndicator() {
    auto idle = [] { return AnyConnected() ? 2u : 0u; };
    switch (g.state) {
        case 2: case 4: case 5: case 6: case 10: case 11: case 12: case 13: case 14:
        case 17: case 18: case 19: case 20: case 21: case 22: case 23: return 1;
        case 3: case 7: case 8: return idle();
        case 15: case 16: return g.op == kOpPair ? 1 : idle();
        default: return 0;
    }
}

uint32_t StatusCode() {
    switch (g.state) {
        case 1: return 12;
        case 2: return 1;
        case 3: return 3;
        case 4: case 5: return 4;
        case 7: return 18;
        case 8: return 11;
        case 9: return g.op == kOpSwitchOff ? 2 : 1;
        case 11: return 14;
        case 13: return g.pin == 4 ? 7 : 6;
        // Connecting shows a different code for each operation, and a cancelled one shows 15. An
        // operation without a case here stops the system at its first report, so a new operation
        // that connects must be added.
        case 6: case 23:
            switch (g.op) {
                case kOpPair: case kOpConnect: return 4;
                case kOpConnectKnown: return g.cancel ? 15 : 10;
                case kOpResume: return g.cancel ? 15 : 4;
                case kOpPowerOn: return g.cancel ? 15 : 9;
                case kOpLinkLoss: return g.cancel ? 15 : 13;
                default: SYSERR_Fatal(g.op, g.state, SYSERR_HERE());
            }
        default: return 0;
    }
}

bool FailureOp(uint32_t op) {
    return op == kOpPair || op == kOpConnectKnown || op == kOpConnect || op == kOpResume || op == kOpPowerOn ||
           op == kOpLinkLoss;
}

// Turns an event into the reason of the status message. 4 stands for a connection made and 5 for a
// failure without a closer cause; a failure event with a value, such as 20 for a device without
// services, passes that value on.
uint32_t Reason(uint32_t event, uint32_t value) {
    switch (event) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 4:
            if (!FailureOp(g.op)) SYSERR_Fatal(g.op, event, SYSERR_HERE());
            return value != 0 ? value : 5;
        case 5:
            // The end of an operation over several devices: 11 for the one the user asked for, 14
            // for those that run from a list.
            if (g.op == kOpConnectKnown) return 11;
            if (g.op == kOpResume || g.op == kOpPowerOn || g.op == kOpLinkLoss) return 14;
            SYSERR_Fatal(g.op, event, SYSERR_HERE());
        case 11: return g.op == kOpDisconnect ? 12 : 0;
        case 12: return 17;
        case 13: return 7;
        case 14: return 9;
        case 15: return 6;
        case 21: return 13;
        case 23: return 18;
        default: return 0;
    }
}

// Builds the message with big-endian words from byte 12. Without memory the report is lost and
// nothing is retried.
void SendStatus(uint32_t mask, uint32_t status, uint32_t reason, uint32_t extra, const char* name) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(BT_STATUS_BYTES, BT_MSG_STATUS, PERS_NodeAddress{own, 0, own, 0});
    if (p == nullptr) return;
    be::Put32(p + 12, mask);
    be::Put32(p + 16, status);
    be::Put32(p + 20, reason);
    be::Put32(p + 24, LinkIndicator());
    be::Put32(p + 28, extra);
    // Fourteen characters and a terminator fill bytes 32 to 46; byte 47 holds the length.
    char shown[kStatusNameChars + 1];
    CopyName(shown, name, kStatusNameChars);
    std::memcpy(p + 32, shown, std::strlen(shown));
    p[47] = static_cast<uint8_t>(std::strlen(shown));
    be::Put32(p + 48, g.power_mode);
    p[52] = g.manual;
    Forward(p, BT_MSG_STATUS);
}

// The report after an operation step (event 0) or an event.
void Report(uint32_t event, uint64_t address, uint32_t value, uint32_t extra) {
    uint32_t reason = Reason(event, value);
    // Failed pairings and unpairings take the reason of a failed connection, so event 8 with value
    // 0 goes out with reason 5.
    if ((event == 8 || event == 10) && FailureOp(g.op)) reason = Reason(4, value);
    uint32_t status = StatusCode();
    const uint32_t mask = Mask();
    const bool changed = mask != g.last_mask;
    bool send = true;
    switch (g.op) {
        case kOpEnd:
            if (status == 1) status = 0;
            // With no operation running there is nothing to tell unless the mask changed. This
            // keeps the extra report at the end of Main quiet.
            send = changed;
            break;
        case kOpDiscover: status = g.state == kIdle ? 11 : 3; break;
        case kOpForget:
            status = 16;
            if (value == 10) reason = 10;
            break;
        case kOpForgetAll: status = 17; break;
        case kOpConnectKnown: case kOpResume: case kOpPowerOn: case kOpLinkLoss:
            // An operation over several devices ends with one closing report, so the result of a
            // single device loses its reason here. The exception is a device the user was asked
            // about and accepted (choice 2), whose result is shown unless cancelled.
            if ((reason == 4 || reason == 5) &&
                (g.cancel || (g.several && (g.op == kOpResume || g.op == kOpPowerOn)) ||
                 (g.several && g.op == kOpConnectKnown && g.choice[g.cursor % BT_KNOWN_DEVICES] != 2))) {
                reason = 0;
                send = status != 0 || changed;
            }
            break;
        case kOpConnect:
            if (reason == 5 && g.pin != 0) {
                reason = 0;
                send = status != 0 || changed;
            }
            break;
        default: break;
    }
    // These events are steps within a longer operation. They are shown only if they carry a status
    // or change the mask, except where the operation is about exactly that step.
    if ((event == 8 || event == 9 || (event == 11 && g.op != kOpDisconnect)) && g.op != kOpDiscover &&
        g.op != kOpForget && g.op != kOpForgetAll) {
        send = send && (status != 0 || changed);
    }
    g.last_mask = mask;
    if (!send || g.powerdown) return;
    const BT_DeviceEntry* e = Known(address);
    // A device that is being paired is not in the table yet; its name is in pending.
    const char* name = e != nullptr && e->name[0] != '\0' ? e->name : g.pending.name;
    SendStatus(mask, status, reason, event == 0 ? 0 : extra, name);
}

// A user setting changed: the plain status code, reason 15, no device.
void SettingReport() {
    const uint32_t mask = Mask();
    g.last_mask = mask;
    if (g.powerdown) return;
    SendStatus(mask, StatusCode(), 15, 1, "");
}

// ---- states and timers

bool Supervised(uint32_t s) {
    // States that wait for the stack. If one lasts longer than BT_SUPERVISION_MS, the system
    // stops, so states that wait for the user, such as 11 and 13, must stay out. State 23 has a
    // timer of its own.
    return s == 2 || s == 3 || s == 4 || s == 6 || s == 7 || s == 9 || s == 15 || s == 22;
}

// The timer functions only post. The decision is made in the "PERS task" against the state found
// there, which may have changed since the timer ran out.
void SupervisionTick() { OS_PostCall(OS_TASK_PERS, [](void*) { BT_DevMgrSupervisionExpiredForTest(); }); }
void PollTick() { OS_PostCall(OS_TASK_PERS, [](void*) { BT_DevMgrPollExpiredForTest(); }); }
void SecondTick() { OS_PostCall(OS_TASK_PERS, [](void*) { BT_DevMgrSecondDelayExpiredForTest(); }); }

void StartTimer(OS_Timer** t, void (*fn)(), uint32_t ms) {
    // Timers are created at their first start, so a pointer is null until then.
    if (*t == nullptr) *t = OS_TimerCreateCall(fn);
    OS_TimerStart(*t, ms);
}
void StopTimer(OS_Timer* t) {
    if (t != nullptr) OS_TimerStop(t);
}

void OnPaired(uint32_t count, BT_FoundRecord* list);

// All but one of the state changes go through here, because entering a state has effects: it
// starts or stops the supervision, switches the paired listener and posts the list notice.
void Enter(uint32_t s, uint64_t peer) {
    // Steps ask for idle when they are done without checking the stack. If it isn't running, the
    // result is off instead, and the listener goes with it.
    if ((s == kIdle || s == kOff) && !g.bt_on) {
        BT_ReqClearPairedListener();
        s = kOff;
    } else if (s == kIdle) {
        PostListChange(0, 0);
    }
    // The listener must be in place before the start, because the paired list is what ends the
    // starting state; the start result on its own only causes a report.
    if (s == kStarting) BT_ReqSetPairedListener(&OnPaired);
    // Clears the record of PINs tried. Failure therefore has to look at g.pin before it enters
    // this state.
    if (s == kFailed) g.pin = 0;
    g.state = s;
    g.peer = peer;
    if (Supervised(s)) {
        StartTimer(&g.supervision, &SupervisionTick, BT_SUPERVISION_MS);
    } else {
        StopTimer(g.supervision);
    }
}
void Enter(uint32_t s) { Enter(s, g.peer); }

// ---- callbacks: the "BLUETOOTH_MAIN task" posts, the "PERS task" decides

constexpr uint32_t kCbStart = BT_DM_START, kCbBeaconStart = BT_DM_BEACON_START, kCbQuery = BT_DM_QUERY,
                   kCbScanDone = BT_DM_SCAN_DONE, kCbDiscover = BT_DM_DISCOVER, kCbPair = BT_DM_PAIR,
                   kCbPin = BT_DM_PIN, kCbConnect = BT_DM_CONNECT, kCbLinkLost = BT_DM_LINK_LOST,
                   kCbProfile = BT_DM_PROFILE, kCbDisconnect = BT_DM_DISCONNECT, kCbUnpair = BT_DM_UNPAIR;
// The meaning of a and b depends on kind. For a start or a power query a is 0 for success, while
// for the bool results 1 is success; b is used for the profile alone.
struct Completion {
    uint32_t kind;
    uint64_t address;
    uint32_t a;
    uint32_t b;
};
void OnCompletion(void* payload);
void Post(uint32_t kind, uint64_t address, uint32_t a, uint32_t b) {
    auto* c = static_cast<Completion*>(OS_AllocCallMsg(OS_TASK_PERS, &OnCompletion, sizeof(Completion)));
    *c = Completion{kind, address, a, b};
    OS_SendCallMsg(OS_TASK_PERS);
}

// Has room for a full list, so one message size fits whatever the stack delivers.
struct PairedCopy {
    uint32_t count;
    BT_FoundRecord records[BT_KNOWN_DEVICES];
};
void OnPairedCopy(void* payload);
// Runs in the stack's task and owns the list: the records are copied into the message, the surplus
// beyond BT_KNOWN_DEVICES is dropped, and the list is freed here.
void OnPaired(uint32_t count, BT_FoundRecord* list) {
    auto* c = static_cast<PairedCopy*>(OS_AllocCallMsg(OS_TASK_PERS, &OnPairedCopy, sizeof(PairedCopy)));
    c->count = count < BT_KNOWN_DEVICES ? count : BT_KNOWN_DEVICES;
    if (list != nullptr && c->count != 0) std::memcpy(c->records, list, c->count * sizeof(BT_FoundRecord));
    OS_SendCallMsg(OS_TASK_PERS);
    if (list != nullptr) OS_Free(list);
}

void OnFoundCopy(void* payload);
void OnFound(const BT_FoundRecord* record) {
    auto* c = static_cast<BT_FoundRecord*>(OS_AllocCallMsg(OS_TASK_PERS, &OnFoundCopy, sizeof(BT_FoundRecord)));
    *c = *record;
    OS_SendCallMsg(OS_TASK_PERS);
}

void OnStart(uint32_t result) { Post(kCbStart, 0, result, 0); }
void OnBeaconStart(uint32_t result) { Post(kCbBeaconStart, 0, result, 0); }
void OnQuery(uint32_t result) { Post(kCbQuery, 0, result, 0); }
void OnScanDone() { Post(kCbScanDone, 0, 0, 0); }
void OnDiscover(uint64_t address, uint32_t flags) { Post(kCbDiscover, address, flags, 0); }
void OnPairResult(uint64_t address, bool ok) { Post(kCbPair, address, ok ? 1 : 0, 0); }
void OnPinRequest(uint64_t address) { Post(kCbPin, address, 0, 0); }
void OnConnectResult(uint64_t address, bool ok) { Post(kCbConnect, address, ok ? 1 : 0, 0); }
void OnLinkLost(uint64_t address) { Post(kCbLinkLost, address, 0, 0); }
void OnProfileResult(uint64_t address, bool ok, uint32_t profile) { Post(kCbProfile, address, ok ? 1 : 0, profile); }
void OnDisconnectResult(uint64_t address, bool ok) { Post(kCbDisconnect, address, ok ? 1 : 0, 0); }
void OnUnpairResult(uint64_t address, bool ok) { Post(kCbUnpair, address, ok ? 1 : 0, 0); }

// ---- events

void Event(uint32_t event, uint64_t address, uint32_t value = 0, uint32_t extra = 1);
bool Main(uint32_t op, uint64_t address, const char* name);
// Keeps pending and the cancel flag, so the operation goes on where it was.
void Continue() { Main(kOpContinue, 0, nullptr); }
// Counts as a fresh operation: pending and the cancel flag are cleared and a waiting shutdown is
// acknowledged. Reports that need the operation or its device must be made before this call.
void End() { Main(kOpEnd, 0, nullptr); }

// Needs the stack: false while it starts (the operation waits).
bool StackRuns() {
    if (g.bt_on) return true;
    // A second call during the start must not request it again. The step that got false is
    // repeated by Continue when the paired list arrives.
    if (g.state != kStarting) {
        Enter(kStarting);
        BT_ReqStart(1, &OnStart);
    }
    return false;
}

void Disconnect(uint64_t address) {
    Enter(kDisconnecting, address);
    BT_ReqDisconnect(address & BT_ADDRESS_MASK, &OnDisconnectResult);
}

// Opens one profile, chosen in the order keys (3), headset (1), serial (2). A device with headset
// and serial thus starts with kind 1, and Connected sees to its serial channel afterwards.
void ProfileConnect(uint64_t address) {
    // A repeat after a wrong PIN must remember which PINs were used; any other connection starts
    // from none.
    if (g.state != kPairAgain) g.pin = 0;
    const BT_DeviceEntry* e = Known(address);
    // Profiles come from the table, or from pending for a device not entered yet. With neither,
    // the mask is 0 and the connection fails without a request.
    const uint16_t mask = e != nullptr ? e->profiles : (address == g.pending.address ? g.pending.profiles : 0);
    uint32_t kind;
    BT_DataCallback* data = nullptr;
    if ((mask & BT_PROFILE_KEYS) != 0) {
        kind = 3;
        data = &BT_KeyMapData;
    } else if ((mask & BT_PROFILE_HEADSET) != 0) {
        kind = 1;
    } else if ((mask & BT_PROFILE_SERIAL) != 0) {
        kind = 2;
        // The bridge is opened before the link exists because the request needs its data callback.
        // OnCompletion closes it if the connection fails.
        data = BT_OpenConsoleBridge(address & BT_ADDRESS_MASK);
    } else {
        Event(4, address);
        return;
    }
    Enter(kConnecting, address);
    BT_ReqConnect(address & BT_ADDRESS_MASK, kind, data, &OnLinkLost, &OnConnectResult);
}

void CloseSerial(uint64_t address) {
    BT_CloseConsoleBridge(address & BT_ADDRESS_MASK);
    BT_CloseKeyMap(address & BT_ADDRESS_MASK);
}

// Moves a known device to the front or adds a new one there: B put into A, B, C gives B, A, C. The
// argument must be a copy and not a reference into the table, since the entries shift before it is
// stored.
bool Insert(const BT_DeviceEntry& e) {
    const int same = FindKnown(e.address);
    if (same >= 0) {
        for (uint32_t i = static_cast<uint32_t>(same); i + 1 < g.count; ++i) g.table[i] = g.table[i + 1];
        --g.count;
    }
    // Tested after the old entry is gone, so a known device can be entered again even when the
    // table is full.
    if (g.count >= Capacity()) return false;
    for (uint32_t i = g.count; i > 0; --i) g.table[i] = g.table[i - 1];
    g.table[0] = e;
    ++g.count;
    return true;
}

void Remove(uint32_t index) {
    if (index >= g.count) return;
    // Has to come first, since the shift overwrites the address.
    CloseSerial(g.table[index].address);
    for (uint32_t i = index; i + 1 < g.count; ++i) g.table[i] = g.table[i + 1];
    --g.count;
    g.table[g.count] = BT_DeviceEntry{};
}

void Unpair(uint64_t address) {
    Enter(kUnpairing, address);
    BT_ReqUnpair(address & BT_ADDRESS_MASK, &OnUnpairResult);
}

// ---- reconnect lists

void ListAdd(uint32_t list, uint64_t address) {
    ReconnectList& l = g.lists[list];
    for (uint32_t i = 0; i < l.count; ++i) {
        if (l.rec[i].address == address) return;
    }
    if (l.count >= BT_KNOWN_DEVICES) {
        SYSERR_Report(BT_ERR_LIST_FULL, SYSERR_HERE(), list, 0);
        return;
    }
    l.rec[l.count++] = Reconnect{address, 0, 0, 0};
}
void ListRemove(uint32_t list, uint32_t index) {
    ReconnectList& l = g.lists[list];
    if (index >= l.count) return;
    // Closes the gap, so a loop that removes must look at the same index again.
    for (uint32_t i = index; i + 1 < l.count; ++i) l.rec[i] = l.rec[i + 1];
    --l.count;
}
void ListClear(uint32_t list) { g.lists[list] = ReconnectList{}; }
// Counts a success for the operation that made it; the total goes out with its closing event.
void Counted() {
    switch (g.op) {
        case kOpConnectKnown: ++g.connected; break;
        case kOpResume: ++g.lists[kResumeList].connected; break;
        case kOpPowerOn: ++g.lists[kPowerOnList].connected; break;
        case kOpLinkLoss: ++g.lists[kLinkLossList].connected; break;
        default: break;
    }
}

uint64_t FirstConnectedAddress() {
    const int i = FirstConnected();
    return i < 0 ? 0 : g.table[i].address;
}

// ---- operation steps

void StepPair() {
    // Before pairing, room has to be made, one request at a time. Each disconnect or unpairing
    // leaves this function, and its result brings it back in state idle or unpaired, where the
    // checks run again from the top until none of them applies.
    switch (g.state) {
        case kIdle:
        case kUnpaired: {
            g.pin = 0;
            const bool class_nopair = NoPairing(g.pending.address);
            for (uint32_t i = 0; i < g.count; ++i) {
                const BT_DeviceEntry& e = g.table[i];
                // With several devices allowed, only a link of the same class, with or without
                // pairing, has to give way. In single mode any other link does.
                if (e.link != 0 && e.address != g.pending.address &&
                    (!g.several || NoPairing(e.address) == class_nopair)) {
                    Disconnect(e.address);
                    return;
                }
            }
            if (FindKnown(g.pending.address) < 0 && g.count >= Capacity()) {
                // The oldest device that is neither connected nor paired goes;
                // failing that the oldest, unpaired in the stack first.
                int victim = -1;
                for (int i = static_cast<int>(g.count) - 1; i >= 0 && victim < 0; --i) {
                    if (g.table[i].link == 0 && !InPaired(g.table[i].address)) victim = i;
                }
                if (victim < 0) victim = static_cast<int>(g.count) - 1;
                // Read before Remove, which shifts the entries. If the stack doesn't hold the
                // device there is nothing to wait for, and the checks go on.
                const uint64_t a = g.table[victim].address;
                Remove(static_cast<uint32_t>(victim));
                if (InPaired(a) && !NoPairing(a)) {
                    Unpair(a);
                    return;
                }
            }
            // The stack's list has its own limit, 4 devices or 1. The first choice is a pairing
            // the table doesn't know, then the last table entry that is paired, then simply the
            // first in the list.
            if (!NoPairing(g.pending.address) && !InPaired(g.pending.address) &&
                g.paired_count >= (g.several ? 4u : 1u)) {
                int pick = -1;
                for (uint32_t i = 0; i < g.paired_count && pick < 0; ++i) {
                    bool known = false;
                    for (uint32_t k = 0; k < g.count; ++k) {
                        known = known || (g.table[k].address & BT_ADDRESS_MASK) == g.paired[i].address;
                    }
                    if (!known) pick = static_cast<int>(i);
                }
                uint64_t a = pick >= 0 ? g.paired[pick].address : 0;
                for (int k = static_cast<int>(g.count) - 1; a == 0 && k >= 0; --k) {
                    if (InPaired(g.table[k].address)) a = g.table[k].address & BT_ADDRESS_MASK;
                }
                if (a == 0) a = g.paired[0].address;
                Unpair(a);
                return;
            }
            // Such a device skips pairing and the service query; Complete puts it into the table
            // once it is connected.
            if (NoPairing(g.pending.address)) {
                ProfileConnect(g.pending.address);
            } else {
                Enter(kPairing, g.pending.address);
                BT_ReqPair(g.pending.address & BT_ADDRESS_MASK, &OnPairResult, &OnPinRequest);
            }
            return;
        }
        case kPaired:
            // The services are asked for before connecting, because the profile mask they yield
            // decides what ProfileConnect opens.
            Enter(kQuerying, g.pending.address);
            BT_ReqDiscover(g.pending.address & BT_ADDRESS_MASK, &OnDiscover);
            return;
        case kFailed:
            Enter(kIdle);
            End();
            return;
        case kPairAgain:
            Enter(kPairing, g.pending.address);
            // PairedList reads a list without the device as a failure. The first attempt's list
            // may still arrive, and this flag lets that one pass.
            g.pair_retry = true;
            BT_ReqPair(g.pending.address & BT_ADDRESS_MASK, &OnPairResult, &OnPinRequest);
            return;
        case kServicesKnown: {
            BT_DeviceEntry e = g.pending;
            // Entered as not connected; Complete sets the flag. The entry has to exist by then, or
            // Complete would drop the new link.
            e.link = 0;
            if (!Insert(e)) {
                Event(4, g.pending.address);
                return;
            }
            ProfileConnect(g.pending.address);
            return;
        }
        default: return;
    }
}

// Works in passes: disconnect, then remove and unpair, then report. Continue brings it back after
// each stack result.
void StepForget() {
    if (!StackRuns()) return;
    const int i = FindKnown(g.pending.address);
    // Reached for a device that was never known and also on the last pass, after the entry has
    // been removed and unpaired.
    if (i < 0) {
        Report(0, g.pending.address, 0, 0);
        PostListChange(0, 0);
        Enter(kIdle);
        End();
        return;
    }
    if (g.table[i].link != 0) {
        Disconnect(g.table[i].address);
        return;
    }
    const uint64_t a = g.table[i].address;
    Remove(static_cast<uint32_t>(i));
    if (InPaired(a)) {
        Unpair(a);
        return;
    }
    // Must come before End, because the operation still current gives the report its status 16.
    Report(0, a, 0, 0);
    PostListChange(0, 0);
    Enter(kIdle);
    End();
}

// Walks the table once. Every connection attempt or question to the user leaves the function, and
// the result leads back to the entry at the cursor or the one after it.
void StepConnectKnown(bool fresh) {
    g.pending.address = 0;
    g.pending.name[0] = '\0';
    if (!StackRuns()) return;
    if (g.count == 0) {
        Event(5, 0, 0, 0);
        return;
    }
    if (g.cancel) {
        Event(23, 0);
        return;
    }
    // Also true on the return from starting the stack: the first call got no further, and the
    // paired list may have shortened the table since.
    if (fresh || g.state == kStarting) {
        for (uint32_t i = 0; i < BT_KNOWN_DEVICES; ++i) {
            const bool automatic = i < g.count && (!g.several || (g.manual == 0 && g.table[i].auto_connect != 0));
            g.choice[i] = automatic ? 1 : 0;
        }
        g.cursor = 0;
        g.connected = 0;
    } else if (g.state != kAnswered) {
        ++g.cursor;
    }
    for (; g.cursor < g.count; ++g.cursor) {
        const BT_DeviceEntry& e = g.table[g.cursor];
        if (g.choice[g.cursor] == 3) continue;
        // Only one audio device is linked at a time; further ones are passed over.
        if (Audio(e) && AudioLinked()) continue;
        if (e.link != 0) continue;
        bool same_class = false;
        for (uint32_t k = 0; k < g.count; ++k) {
            same_class = same_class || (k != g.cursor && g.table[k].link != 0 && !g.several);
        }
        if (same_class) continue;
        g.pending = e;
        if (g.choice[g.cursor] == 1 || g.choice[g.cursor] == 2) {
            ProfileConnect(e.address);
        } else {
            Enter(kAsking, e.address);
        }
        return;
    }
    Enter(kIdle);
    // The report names the first device in the table that is connected and gives the number of
    // links made in this run.
    Event(5, FirstConnectedAddress(), 0, g.connected);
}

void ListDone(uint32_t list) {
    // A power-on run that made no attempt ends without a report of its own.
    if (g.op == kOpPowerOn && g.lists[list].total == 0) {
        Main(kOpEnd, 0, nullptr);
        return;
    }
    Event(5, FirstConnectedAddress(), 0, g.lists[list].connected);
}

// Tries the devices of a stored list, last entry first, up to two times each. With A and B in the
// list and no success the order is B, B, A, A.
void StepList(uint32_t list, bool fresh) {
    ReconnectList& l = g.lists[list];
    if (fresh) {
        // Comes before StackRuns, so a radio with nothing to reconnect doesn't start the stack for
        // it.
        if (g.op == kOpPowerOn && l.count == 0) {
            End();
            return;
        }
        // Attempts left from an earlier run would otherwise make the list look used up.
        for (uint32_t i = 0; i < l.count; ++i) l.rec[i].first = l.rec[i].last = l.rec[i].attempts = 0;
        l.total = 0;
        l.connected = 0;
    }
    if (g.cancel) {
        Event(23, 0);
        ListDone(list);
        return;
    }
    if (l.count == 0) {
        ListDone(list);
        return;
    }
    if (!StackRuns()) return;
    for (int i = static_cast<int>(l.count) - 1; i >= 0; --i) {
        Reconnect& r = l.rec[i];
        const BT_DeviceEntry* e = Known(r.address);
        if ((e != nullptr && e->link != 0) || r.attempts > 1) continue;
        ++r.attempts;
        r.last = OS_GetTimeMs();
        ++l.total;
        // A device that has left the table is tried without profiles, so ProfileConnect reports it
        // as failed and its attempts run out.
        g.pending = e != nullptr ? *e : BT_DeviceEntry{1, 0, r.address, 0, {}};
        ProfileConnect(r.address);
        return;
    }
    Enter(kIdle);
    ListDone(list);
}

void StepDisconnectAll(bool fresh) {
    if (fresh) {
        g.connected = 0;
        // Notes which devices are linked before the first one goes, so that kOpResume can bring
        // the same ones back.
        ListClear(kResumeList);
        for (uint32_t i = 0; i < g.count; ++i) {
            if (g.table[i].link == 0) continue;
            if (g.lists[kResumeList].count >= BT_KNOWN_DEVICES) {
                SYSERR_Report(BT_ERR_RESUME_FULL, SYSERR_HERE(), i, 0);
                continue;
            }
            ListAdd(kResumeList, g.table[i].address);
        }
    }
    const int i = FirstConnected();
    if (i < 0) {
        Event(12, 0, 0, g.connected);
        return;
    }
    g.pending = g.table[i];
    // Counts the disconnects here, for the closing event 12.
    ++g.connected;
    Disconnect(g.table[i].address);
}

// Looks through the lost devices, starts at most one attempt and otherwise sets the poll timer.
// The operation stays current while devices are waiting, which also keeps most others out (see
// Admitted).
void StepLinkLoss() {
    if (!g.bt_on) return;
    g.pending.address = 0;
    g.pending.name[0] = '\0';
    ReconnectList& l = g.lists[kLinkLossList];
    if (g.cancel) {
        ListClear(kLinkLossList);
        if (g.poll != nullptr) OS_TimerDelete(&g.poll);
        Event(23, 0);
        return;
    }
    // An attempt before the timer has run out would undo the spacing.
    if (g.poll != nullptr && OS_TimerIsRunning(g.poll)) return;
    if (g.state != kIdle && g.state != kFailed) {
        StartTimer(&g.poll, &PollTick, BT_RECONNECT_POLL_MS);
        return;
    }
    const uint64_t now = OS_GetTimeMs();
    int chosen = -1;
    uint64_t earliest = 0;
    // The index moves only at the end of the body. A removal pulls the next record into this
    // place, and a new record is looked at again once its times are set.
    for (uint32_t i = 0; i < l.count;) {
        Reconnect& r = l.rec[i];
        const BT_DeviceEntry* e = Known(r.address);
        if (e != nullptr && e->link != 0) {
            ListRemove(kLinkLossList, i);
            continue;
        }
        if (r.first == 0) {
            r.first = r.last = now;
            continue;
        }
        if (now - r.first > BT_RECONNECT_GIVE_UP_MS) {
            // Copied because the removal overwrites the record that r refers to.
            const uint64_t a = r.address;
            ListRemove(kLinkLossList, i);
            Event(4, a);
            // The failure event continues the operation from inside, and that inner step may have
            // emptied the list and ended it.
            if (g.op != kOpLinkLoss) return;
            continue;
        }
        // A device first seen at time t is due one spacing later, and after an attempt one spacing
        // after that attempt. Of several that are due, the one waiting longest goes first.
        const uint64_t due = r.last + BT_RECONNECT_SPACING_MS;
        if (due <= now && (chosen < 0 || due < earliest)) {
            chosen = static_cast<int>(i);
            earliest = due;
        }
        ++i;
    }
    if (chosen >= 0) {
        Reconnect& r = l.rec[chosen];
        ++r.attempts;
        r.last = now;
        ++l.total;
        const BT_DeviceEntry* e = Known(r.address);
        g.pending = e != nullptr ? *e : BT_DeviceEntry{1, 0, r.address, 0, {}};
        ProfileConnect(r.address);
        return;
    }
    Enter(kIdle);
    // Back to idle with devices still waiting: the timer brings the next look. With an empty list
    // the timer goes and the operation ends.
    if (l.count != 0) {
        StartTimer(&g.poll, &PollTick, BT_RECONNECT_POLL_MS);
    } else {
        if (g.poll != nullptr) OS_TimerDelete(&g.poll);
        End();
    }
}

// Takes the first entry each time, so the table shrinks until the test at the top ends the
// operation. That test precedes StackRuns, so an empty table doesn't start the stack.
void StepForgetAll() {
    if (g.count == 0) {
        Enter(kIdle);
        PostListChange(1, 0);
        End();
        return;
    }
    if (!StackRuns()) return;
    if (g.table[0].link != 0) {
        Disconnect(g.table[0].address);
        return;
    }
    const uint64_t a = g.table[0].address;
    Remove(0);
    if (InPaired(a) && !NoPairing(a)) {
        Unpair(a);
        return;
    }
    // Nothing to wait for with this device. The depth is limited by the table, since one entry is
    // gone at each call.
    StepForgetAll();
}

void RunStep(bool fresh) {
    switch (g.op) {
        case kOpEnd:
            g.op = kOpEnd;
            g.pair_retry = false;
            if (g.continuation != nullptr) {
                SIG_ShutdownAck* c = g.continuation;
                // Cleared before the call so that the shutdown is acknowledged only once.
                g.continuation = nullptr;
                c();
            }
            break;
        case kOpContinue: SYSERR_Report(BT_ERR_OPERATION_PENDING, SYSERR_HERE(), 0, 0); break;
        case kOpDiscover:
            if (!StackRuns()) break;
            // A further step while the search runs must not start a second one.
            if (g.state != kDiscovering) {
                Enter(kDiscovering);
                BT_ReqScan(&OnFound, &OnScanDone);
            }
            break;
        case kOpPair:
            if (g.state == kIdle && !StackRuns()) break;
            StepPair();
            break;
        case kOpForget: StepForget(); break;
        case kOpConnectKnown: StepConnectKnown(fresh); break;
        case kOpConnect:
            if (g.state == kFailed) {
                Enter(kIdle);
                End();
            } else if (StackRuns()) {
                ProfileConnect(g.pending.address);
            }
            break;
        case kOpResume: StepList(kResumeList, fresh); break;
        case kOpPowerOn: StepList(kPowerOnList, fresh); break;
        case kOpDisconnectAll: StepDisconnectAll(fresh); break;
        case kOpDisconnect: Disconnect(g.pending.address); break;
        case kOpSwitchOff:
            // Switching off is for a manager at rest; in another state the operation ends without
            // touching the stack.
            if (g.state != kIdle) {
                End();
            } else if (g.bt_on) {
                Enter(kStopping);
                BT_ReqQueryPower(&OnQuery);
            } else {
                Enter(kOff);
                End();
            }
            break;
        case kOpStopDiscovery:
            if (g.state == kDiscovering) {
                Enter(kIdle);
                BT_ReqStopScan(nullptr);
            }
            End();
            break;
        case kOpLinkLoss: StepLinkLoss(); break;
        case kOpForgetAll: StepForgetAll(); break;
        default: break;
    }
}

// Byte 0 set to 1 refuses the request. Otherwise the PIN starts at byte 1 and is cut so that a
// terminator still fits into the record.
void PinReply(const char* pin) {
    uint8_t record[BT_PIN_RECORD_BYTES] = {};
    if (pin == nullptr) {
        record[0] = 1;
    } else {
        CopyName(reinterpret_cast<char*>(record + 1), pin, BT_PIN_RECORD_BYTES - 2);
    }
    BT_ReqPinReply(record);
}

bool AskingAllowed() { return !g.never_ask; }

// The PIN of the device named so, or of the "*" row; false when none.
bool FindPin(const char* name, char* pin, uint32_t size) {
    if (!DB_IsLoaded(1)) return false;
    const uint32_t rows = DB_GetEntryCount(nullptr, kPinCount);
    // The first pass looks for the exact name and the second for "*", so a named row wins even if
    // it stands after the "*" row.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < rows; ++i) {
            uint8_t row_name[BT_DEVMGR_NAME_CHARS + 1] = {};
            DB_ReadBytes(nullptr, kPinName, i, BT_DEVMGR_NAME_CHARS, 0, row_name, 0);
            const char* want = pass == 0 ? name : "*";
            if (std::strcmp(reinterpret_cast<char*>(row_name), want) != 0) continue;
            uint8_t text[16] = {};
            DB_ReadBytes(nullptr, kPinText, i, 15, 0, text, 0);
            CopyName(pin, reinterpret_cast<char*>(text), size - 1);
            // Remembers which kind of row supplied the PIN, so that a failure can lead on to
            // asking the user.
            g.pin = pass == 0 ? 1 : 2;
            return true;
        }
    }
    return false;
}

// The state's own step before the operation's; true when it took over.
bool StateStep() {
    switch (g.state) {
        case kPinRequested: {
            // Stored PINs are tried only before anything else was; after a failure the user is
            // asked.
            if (g.pin == 0) {
                char name[BT_DEVMGR_NAME_CHARS + 1];
                BT_DevMgrDisplayName(g.pending.address, sizeof name, name);
                char pin[16];
                if (FindPin(name, pin, sizeof pin)) {
                    PinReply(pin);
                    Event(20, g.pending.address);
                    // Event 20 has already continued the operation from inside, so the caller must
                    // not run another step.
                    return true;
                }
                g.pin = 3;
            }
            if (AskingAllowed()) {
                Enter(kPinWait, g.pending.address);
            } else {
                // Refused: the pairing's failure follows, and it is taken in
                // the pairing state only (state 12 would wait for ever).
                PinReply(nullptr);
                Enter(g.op == kOpPair ? kPairing : kConnecting);
            }
            return true;
        }
        case kAuthFailed:
            // A wrong stored PIN is not the end: the pairing is repeated and the user asked.
            // Returning false lets RunStep perform the repeat.
            if ((g.pin == 1 || g.pin == 2) && AskingAllowed()) {
                g.pin = 3;
                Enter(kPairAgain);
                return false;
            }
            if (g.pin == 4) {
                // The user gets one more try. With 5 a further failure is final, because Failure
                // doesn't retry at that value.
                g.pin = 5;
                Enter(kPairAgain);
                return false;
            }
            Event(4, g.pending.address);
            return true;
        case kPinSupplied:
            // Marks that the user's own PIN is in use; a stored PIN keeps its 1 or 2 and a second
            // try its 5.
            if (g.pin == 3) g.pin = 4;
            Enter(g.op == kOpPair ? kPairing : kConnecting);
            return true;
        default: return false;
    }
}

// Decides what may replace a running operation. A search gives way to a pairing or its own end,
// and the reconnecting operations to a disconnect. While a lost device is waited for, a request to
// connect the known devices is thus refused, and the user is told through event 19.
bool Admitted(uint32_t op) {
    if (g.op == kOpEnd || op == kOpEnd) return true;  // ending is never refused
    if (g.op == kOpDiscover) return op == kOpPair || op == kOpStopDiscovery;
    if (g.op == kOpConnectKnown || g.op == kOpPowerOn || g.op == kOpLinkLoss) return op == kOpDisconnect;
    // The cancel flag of operations 6 and 7 turns a late connection into a
    // disconnect, as for 5, 8 and 13.
    if ((g.op == kOpConnect || g.op == kOpResume) && g.cancel) return op == kOpDisconnect || op == kOpEnd;
    return op == kOpEnd;
}

// The one way into an operation. A fresh one is checked, recorded and given its device;
// kOpContinue leaves all that alone. Steps call Main again through Continue and End, so calls
// nest, and after a step the operation and state may be different ones.
bool Main(uint32_t op, uint64_t address, const char* name) {
    const bool fresh = op != kOpContinue;
    if (fresh) {
        // Starting a search that is already running counts as success.
        if (op == kOpDiscover && g.op == kOpDiscover) return true;
        // Refused before anything is written, so the running operation keeps its device and its
        // cancel flag.
        if (!Admitted(op)) return false;
        g.pending = BT_DeviceEntry{};
        g.pending.address = address;
        g.pending.auto_connect = 1;
        CopyName(g.pending.name, name, BT_DEVMGR_NAME_CHARS);
        const BT_DeviceEntry* e = Known(address);
        if (e != nullptr) g.pending.profiles = e->profiles;
        g.op = op;
        g.cancel = false;
    }
    if (!StateStep()) RunStep(fresh);
    // Describes where the step, including any nested ones, has led.
    Report(0, g.pending.address, 0, 0);
    return true;
}

// A failure: event 4, 8 or 10.
void Failure(uint32_t event, uint64_t address, uint32_t value) {
    // A failure after a PIN was sent goes to the PIN steps first and is not reported yet. This
    // test must precede Enter(kFailed), which clears g.pin.
    if (g.pin == 1 || g.pin == 2 || g.pin == 4) {
        g.peer = g.pending.address;
        Enter(kAuthFailed, g.pending.address);
        Continue();
        return;
    }
    Enter(kFailed);
    switch (g.op) {
        case kOpPair:
        case kOpConnect:
            Report(event, address, value, 1);
            Enter(kIdle);
            End();
            return;
        case kOpConnectKnown: case kOpResume: case kOpPowerOn: case kOpLinkLoss:
            Report(event, address, value, 1);
            // The operations over several devices carry on with the next one; only a pairing or a
            // single connection ends with its failure.
            Continue();
            return;
        case kOpForget:
        case kOpForgetAll:
            // Forgetting can fail only in the unpairing step; anything else means that events and
            // operations no longer match.
            if (event != 10) SYSERR_Fatal(g.op, event, SYSERR_HERE());
            if (g.op == kOpForget) {
                Report(event, address, value, 1);
                Enter(kIdle);
                End();
            } else {
                Continue();
            }
            return;
        default: SYSERR_Fatal(g.op, event, SYSERR_HERE());
    }
}

// The link is up: marks it in the table, reports it and moves the operation on.
void Complete(uint64_t address) {
    Counted();
    BT_DeviceEntry* e = Known(address);
    if (g.op == kOpPair && NoPairing(address)) {
        BT_DeviceEntry n = g.pending;
        n.link = 0;
        Insert(n);
        // Looked up again because Insert has shifted the table.
        e = Known(address);
    }
    if (e != nullptr) {
        e->link = 1;
        // Not cleared when the device goes: it says that a headset or key device has been linked
        // since the start.
        if ((e->profiles & (BT_PROFILE_HEADSET | BT_PROFILE_KEYS)) != 0) g.headset = true;
        BT_ConsoleBridgeLinkUp(address & BT_ADDRESS_MASK);
        Enter(kIdle, address);
    } else {
        Enter(kIdle, address);
        // A link to a device the table doesn't hold is not kept. The manager is idle already, so
        // the result of this disconnect is ignored.
        BT_ReqDisconnect(address & BT_ADDRESS_MASK, &OnDisconnectResult);
    }
    Report(3, address, 0, 1);
    if (g.op == kOpConnectKnown || g.op == kOpResume || g.op == kOpPowerOn || g.op == kOpLinkLoss) {
        Continue();
    } else {
        End();
    }
}

// Decides what a new link means in the current state: undo it after a cancel, finish, or wait for
// a second profile.
void Connected(uint64_t address) {
    if (g.cancel) {
        g.op = kOpEnd;  // the disconnect replaces what was pending
        Main(kOpDisconnect, address, nullptr);
        return;
    }
    if (NoPairing(address)) {
        Complete(address);
        return;
    }
    BT_DeviceEntry* e = Known(address);
    switch (g.state) {
        case kSecondChannel:
            BT_LoadAccessoryKeys(address & BT_ADDRESS_MASK);
            Complete(address);
            return;
        case kSecondWait: Complete(address); return;
        case kConnecting: {
            BT_LoadAccessoryKeys(address & BT_ADDRESS_MASK);
            const uint16_t mask = e != nullptr ? e->profiles : g.pending.profiles;
            // ProfileConnect has opened keys or headset, and the serial channel is still missing.
            // It is requested after a pause, unless a key arrives meanwhile and shows that it
            // isn't needed.
            if ((mask & BT_PROFILE_SERIAL) != 0 && (mask & (BT_PROFILE_HEADSET | BT_PROFILE_KEYS)) != 0) {
                g.peer = address;
                g.state = kSecondWait;
                StopTimer(g.supervision);
                StartTimer(&g.second, &SecondTick, BT_SECOND_PROFILE_MS);
                Report(3, address, 0, 1);
                return;
            }
            Complete(address);
            return;
        }
        default: return;  // ignored: no report, no change
    }
}

// The bare address comes from the stack. If the current operation was busy with this device, the
// loss is its result: a failure, or the completion of a disconnect. In any other case it is an
// unexpected loss of a linked device.
void LinkLost(uint64_t address) {
    const bool pending = address == (g.pending.address & BT_ADDRESS_MASK);
    switch (g.state) {
        case 4: case 5: case 6: case 12: case 13: case 14: case 17: case 18: case 19: case 20: case 21: case 22:
        case 23:
            if (pending) {
                Event(4, g.pending.address);
                return;
            }
            break;
        case 7:
            if (pending) {
                Event(11, g.pending.address);
                return;
            }
            break;
        // The stack is not up yet, off or going down, and the table is left as it is.
        case 0: case 1: case 2: case 9: return;
        default: break;
    }
    BT_DeviceEntry* e = nullptr;
    for (uint32_t i = 0; i < g.count; ++i) {
        if ((g.table[i].address & BT_ADDRESS_MASK) == address) e = &g.table[i];
    }
    if (e == nullptr) return;
    // The user is told only about a link that was really up; a second notice for the same loss
    // stays silent.
    const bool was = e->link != 0;
    e->link = 0;
    CloseSerial(e->address);
    if (was) {
        const uint32_t mask = Mask();
        g.last_mask = mask;
        if (!g.powerdown) SendStatus(mask, 0, 8, 1, e->name);
        PostListChange(0, 0);
    }
    // From here on it is about winning the device back, which the configuration may switch off.
    if (!g.reconnect) return;
    ListAdd(kLinkLossList, e->address);
    if (g.state == kIdle || g.state == kFailed) {
        if (g.op == kOpEnd) {
            if (!Main(kOpLinkLoss, 0, nullptr)) StartTimer(&g.poll, &PollTick, BT_RECONNECT_POLL_MS);
        } else if (g.op == kOpLinkLoss) {
            Continue();
        } else {
            // Another operation is current; the timer looks again later.
            StartTimer(&g.poll, &PollTick, BT_RECONNECT_POLL_MS);
        }
    } else if (g.state != kNotInit && g.state != kOff && g.state != kStopping) {
        StartTimer(&g.poll, &PollTick, BT_RECONNECT_POLL_MS);
    }
}

void Event(uint32_t event, uint64_t address, uint32_t value, uint32_t extra) {
    // Applies one event by its number: change the state, report, then end or continue. The report
    // has to come before End or Continue, as it reads the operation and the device.
    switch (event) {
        case 1: Report(1, address, value, extra); return;
        case 2:
            Enter(kOff);
            Report(2, address, value, extra);
            End();
            return;
        case 3: Connected(address); return;
        case 4: case 8: case 10: Failure(event, address, value); return;
        case 5: case 13: case 15: case 21:
            Enter(kIdle);
            Report(event, address, value, extra);
            End();
            return;
        // The stack confirmed a pairing or an unpairing. The operation goes on only when the new
        // paired list arrives, so there is just the report.
        case 7: case 9: Report(event, address, value, extra); return;
        case 11: {
            BT_DeviceEntry* e = Known(address);
            if (e != nullptr) {
                e->link = 0;
                CloseSerial(e->address);
            }
            Enter(kIdle);
            // Single disconnects of this operation stay silent; event 12 reports the number at the
            // end.
            if (g.op == kOpDisconnectAll) {
                Continue();
                return;
            }
            Report(11, address, value, extra);
            if (g.op == kOpDisconnect) {
                End();
            } else {
                Continue();
            }
            return;
        }
        case 12:
            Report(12, address, value, extra);
            End();
            return;
        case 14:
            // Must be set before the state, so that later requests for idle lead to off.
            g.bt_on = false;
            Enter(kOff);
            Report(14, address, value, extra);
            if (g.op == kOpSwitchOff) {
                End();
            } else {
                Continue();
            }
            return;
        case 16:
            // Ends the search but not the operation, so the results remain open to kOpPair until
            // that or kOpStopDiscovery takes over.
            if (g.state == kDiscovering) Enter(kIdle);
            PostDiscovery();
            Report(16, address, value, extra);
            return;
        case 17: case 18:
            // An answer counts only while a question is open; otherwise it is merely reported.
            if (g.state != kAsking) {
                Report(event, address, value, extra);
                return;
            }
            g.choice[g.cursor % BT_KNOWN_DEVICES] = event == 17 ? 2 : 3;
            Enter(kAnswered);
            Report(event, address, value, extra);
            Continue();
            return;
        case 19:
            Enter(kPinRequested, address);
            Report(19, address, value, extra);
            Continue();
            return;
        case 20:
            Enter(kPinSupplied);
            Report(20, address, value, extra);
            Continue();
            return;
        case 22:
            // While the user is asked for a PIN there is nothing under way to wait for, so the
            // cancel ends the operation at once. Otherwise it takes effect at the next step, which
            // is started here if the manager is idle.
            if (g.state == kPinWait) {
                Event(21, address, value, extra);
                return;
            }
            g.cancel = true;
            Report(22, address, value, extra);
            if (g.state == kIdle) Continue();
            return;
        case 23:
            Enter(kIdle);
            Report(23, address, value, extra);
            return;
        default: Report(event, address, value, extra); return;
    }
}

// Event 6: the stack's paired list.
void PairedList(const BT_FoundRecord* records, uint32_t count) {
    g.paired_count = count < BT_KNOWN_DEVICES ? count : BT_KNOWN_DEVICES;
    for (uint32_t i = 0; i < g.paired_count; ++i) g.paired[i] = records[i];
    switch (g.state) {
        case kStarting:
            // The stack decides at its start what is paired: table entries it no longer holds go.
            // The index stays after a removal, since the next entry has moved there.
            for (uint32_t i = 0; i < g.count;) {
                if (!NoPairing(g.table[i].address) && !InPaired(g.table[i].address)) {
                    Remove(i);
                } else {
                    ++i;
                }
            }
            // The operation that started the stack may have ended while it
            // started (a search closed within the start's two seconds): the
            // stack is up with nothing to do, so the manager is idle. Left in
            // "starting", its supervision would expire there, a fatal stop.
            if (g.op == kOpEnd) Enter(kIdle);
            Continue();
            return;
        case kPairing:
            // The list and not the pairing result proves the success. The result by itself leads
            // only to a report.
            if (InPaired(g.peer)) {
                g.pair_retry = false;
                Enter(kPaired);
                Continue();
            } else if (g.pair_retry) {
                // The refresh after the failed attempt: the retry goes on
                // (its own result and refresh decide).
                g.pair_retry = false;
            } else {
                // The operation stays pending: a failure that retries (PIN)
                // or moves on carries it, and a late completion continues it.
                Event(g.op == kOpPair ? 4 : 8, g.peer);
            }
            return;
        case kUnpairing:
            // A device still in the list after an unpairing counts as a failure, even if the stack
            // reported success before.
            if (InPaired(g.peer)) {
                Event(g.op == kOpPair ? 4 : 10, g.peer);
            } else {
                Enter(kUnpaired);
                Continue();
            }
            return;
        default: Continue(); return;
    }
}

bool Current(uint64_t address) { return (g.peer & BT_ADDRESS_MASK) == address; }

// Checks each result against the state that asked for it. A result that comes too late matches no
// state and changes nothing but, for a start, the record of whether the stack runs.
void OnCompletion(void* payload) {
    const Completion c = *static_cast<const Completion*>(payload);
    uint64_t full = c.address;
    for (uint32_t i = 0; i < g.count; ++i) {
        // The stack returns the bare address, while the table and pending may hold it with a flag
        // bit. The full form is restored here because Known compares whole values.
        if ((g.table[i].address & BT_ADDRESS_MASK) == c.address) full = g.table[i].address;
    }
    if ((g.pending.address & BT_ADDRESS_MASK) == c.address && c.address != 0) full = g.pending.address;
    switch (c.kind) {
        case kCbStart:
            if (c.a == 0) {
                g.bt_on = true;
                if (g.state == kStarting) Event(1, 0);
            } else {
                g.bt_on = false;
                if (g.state == kStarting) Event(2, 0);
            }
            break;
        case kCbBeaconStart:
            // Makes the beacon request only when this start succeeded and a beacon is configured.
            // The start itself doesn't set bt_on.
            if (c.a == 0 && g.beacon) BT_PostBeaconRequest(g.uuid, g.major, g.minor, 0, g.level);
            break;
        case kCbQuery:
            if (g.state != kStopping) break;
            if (c.a == 0) {
                g.bt_on = false;
                Event(14, 0);
            } else {
                Event(15, 0);
            }
            break;
        case kCbScanDone:
            if (g.state == kDiscovering) Event(16, 0);
            break;
        case kCbDiscover:
            if (g.state == kQuerying && g.op == kOpPair && (g.pending.address & BT_ADDRESS_MASK) == c.address) {
                if (c.a != 0) {
                    g.pending.profiles = static_cast<uint16_t>(c.a);
                    Enter(kServicesKnown);
                    Continue();
                } else {
                    // The device answered without any usable service; 20 becomes the reason of the
                    // report.
                    Event(4, full, 20);
                }
            } else if (g.state == kQuerying) {
                Event(4, full);
            }
            break;
        case kCbPair:
            if (g.state == kPairing) Event(c.a != 0 ? 7 : 8, full);
            break;
        case kCbPin:
            // A PIN request that no operation waits for (a pairing whose
            // operation already ended) is refused: the stack's pairing ends
            // and its late result is ignored.
            if (g.op == kOpEnd) {
                PinReply(nullptr);
                break;
            }
            Event(19, full);
            break;
        case kCbConnect:
            // A console link that did not come up leaves no bridge behind.
            if (c.a == 0) BT_CloseConsoleBridge(c.address);
            if (g.state == kConnecting && Current(c.address)) Event(c.a != 0 ? 3 : 4, full);
            break;
        case kCbLinkLost: LinkLost(c.address); break;
        case kCbProfile:
            // In this state the serial profile, 2, is awaited; success for another one counts as a
            // failure.
            if (g.state == kSecondChannel) Event(c.a != 0 && c.b == 2 ? 3 : 4, full);
            break;
        case kCbDisconnect:
            if (g.state == kDisconnecting && Current(c.address)) Event(c.a != 0 ? 11 : 13, full);
            break;
        case kCbUnpair:
            // Only success is handled here. A failure shows in the paired list, which still holds
            // the device.
            if (g.state == kUnpairing && c.a != 0) Event(9, full);
            break;
        default: break;
    }
}

void OnPairedCopy(void* payload) {
    const auto* c = static_cast<const PairedCopy*>(payload);
    PairedList(c->records, c->count);
}

void OnFoundCopy(void* payload) {
    const auto* r = static_cast<const BT_FoundRecord*>(payload);
    for (uint32_t i = 0; i < g.found_count; ++i) {
        // A device may be reported several times during a search; it is listed once, and the
        // notice goes out only for new ones.
        if (g.found[i].address == r->address) return;
    }
    if (g.found_count >= BT_FOUND_DEVICES) return;
    g.found[g.found_count++] = *r;
    PostDiscovery();
}

// ---- the stored table and options

void StoreItems() {
    // Both items are written between one begin and one commit. The table goes in with its link
    // flags, which tell the next start what was connected.
    if (!NV_IsLoaded() || !NV_Begin()) return;
    uint8_t table[BT_KNOWN_TABLE_BYTES];
    BT_EncodeKnownTable(table);
    NV_WriteItem(NV_FindItemIndex(BT_ITEM_KNOWN_DEVICES), table, sizeof table);
    const uint8_t options[2] = {g.power_mode, g.manual};
    NV_WriteItem(NV_FindItemIndex(BT_ITEM_OPTIONS), options, sizeof options);
    NV_Commit(nullptr);
}

uint8_t ReadDb8(uint32_t id) { return static_cast<uint8_t>(DB_ReadParam(nullptr, id, 0, 0, 8, 0, 0)); }

void PowerDownInTask(void* payload) {
    SIG_ShutdownAck* ack = *static_cast<SIG_ShutdownAck**>(payload);
    // Must run before the links are taken down, since the stored link flags fill the power-on list
    // at the next start.
    StoreItems();
    if (g.state == kNotInit) {
        ack();
        return;
    }
    // A question still open is answered with no, so that the operation doesn't wait for a user.
    if (g.state == kAsking) Event(18, g.peer);
    if (AnyConnected()) {
        g.powerdown = true;
        g.continuation = ack;
        // If another operation is running it is not replaced; the acknowledgement is then given
        // when that one ends.
        if (g.op == kOpEnd) Main(kOpDisconnectAll, 0, nullptr);
        return;
    }
    g.powerdown = true;
    ack();
}

// The message carries the function pointer itself, so the hook can return at once and the
// acknowledgement follows from the "PERS task".
void OnPowerDown(SIG_ShutdownAck* ack) {
    auto* p = static_cast<SIG_ShutdownAck**>(OS_AllocCallMsg(OS_TASK_PERS, &PowerDownInTask, sizeof ack));
    *p = ack;
    OS_SendCallMsg(OS_TASK_PERS);
}

// Reads the options first, because they decide how the stored table is used, then the table and
// the settings, and finally starts what the power mode asks for. It needs the database and stops
// the system without it.
void Initialise() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kOptPowerMode, 0, SYSERR_HERE());
    g.several = ReadDb8(kOptSeveral) == 1;
    g.reconnect = ReadDb8(kOptReconnect) == 1;
    g.never_ask = ReadDb8(kOptNeverAsk) != 0;
    g.mode5 = (DB_ReadParam(nullptr, kChannelMode, 2, 0, 16, 0, 0) & 0xFFFF) == 5;
    for (uint32_t l = 0; l < 3; ++l) ListClear(l);

    uint8_t table[BT_KNOWN_TABLE_BYTES] = {};
    if (!NV_ReadItem(NV_FindItemIndex(BT_ITEM_KNOWN_DEVICES), table, sizeof table) ||
        !BT_DecodeKnownTable(table, sizeof table)) {
        g.count = 0;
    }
    if (!g.several && g.count > 1) g.count = 1;
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.table[i].link != 0) {
            // The stored flag describes the links at the last power-down. It becomes an entry in
            // the lists, and no device starts out as connected.
            g.table[i].link = 0;
            ListAdd(kPowerOnList, g.table[i].address);
            ListAdd(kResumeList, g.table[i].address);
        }
    }
    uint8_t options[2] = {};
    uint8_t stored[2] = {};
    // Two zero bytes count as nothing stored and lead to the configured defaults, while 0 and 1,
    // for example, are used as they are.
    const bool have = NV_ReadItem(NV_FindItemIndex(BT_ITEM_OPTIONS), stored, sizeof stored) &&
                      (stored[0] != 0 || stored[1] != 0);
    if (have) {
        options[0] = stored[0];
        options[1] = stored[1];
    } else {
        uint8_t mode = ReadDb8(kOptPowerMode);
        if (mode > 2) {
            SYSERR_Report(BT_ERR_DEFAULT_POWER_MODE, SYSERR_HERE(), mode, 0);
            mode = 0;
        }
        if (mode == 1 && !g.several) mode = 2;
        options[0] = mode;
        options[1] = g.several && (DB_ReadParam(nullptr, kOptManual, 0, 0, 1, 0, 0) & 1) != 0 ? 1 : 0;
    }
    g.power_mode = options[0];
    g.manual = options[1];
    // A single device is always a candidate for reconnecting, connected at the last power-down or
    // not. ListAdd ignores it if it is in the list already.
    if (!g.several && g.count == 1) {
        ListAdd(kPowerOnList, g.table[0].address);
        ListAdd(kResumeList, g.table[0].address);
    }
    Enter(kOff);
    Report(0, 0, 0, 0);
    if (!g.hook_registered) {
        SIG_AddShutdownListener(&OnPowerDown);
        g.hook_registered = true;
    }
    // The restart marker is written only on a restart the radio asked for
    // itself: a set marker is that start.
    uint8_t mark = 0;
    const uint32_t mark_item = NV_FindItemIndex(BT_ITEM_RESTART_MARK);
    if (NV_ReadItem(mark_item, &mark, 1) && mark == 1) {
        if (NV_Begin()) {
            // The marker is for one start only. It is cleared before the operation begins, so the
            // next ordinary start follows the power mode again.
            const uint8_t zero = 0;
            NV_WriteItem(mark_item, &zero, 1);
            NV_Commit(nullptr);
        }
        Main(kOpPowerOn, 0, nullptr);
        return;
    }
    uint32_t mode = g.power_mode;
    // Mode 1 goes through a choice of devices; with only one allowed it becomes mode 2. Mode 0
    // connects nothing.
    if (mode == 1 && !g.several) mode = 2;
    switch (mode) {
        case 0: break;
        case 1:
            if (g.count != 0) Main(kOpConnectKnown, 0, nullptr);
            break;
        case 2: Main(kOpPowerOn, 0, nullptr); break;
        default:
            SYSERR_Report(BT_ERR_POWER_MODE, SYSERR_HERE(), mode, 0);
            g.power_mode = 0;
            break;
    }
}

bool IndexOk(uint32_t index, uint32_t code) {
    if (index < g.count) return true;
    // One error code for each request code from 9 to 14, so code 13 reports kCodes[4] = 3406. No
    // other request code may be passed.
    static constexpr uint32_t kCodes[] = {3351, 3364, 3377, 3390, 3406, 3422};
    SYSERR_Report(kCodes[code - 9], SYSERR_HERE(), index, g.count);
    return false;
}

void Refused(bool accepted) {
    if (!accepted) AppEvent(19);
}

}  // namespace

extern "C" {

bool BT_DevMgrMain(uint32_t operation, uint64_t address, const char* name) { return Main(operation, address, name); }
void BT_DevMgrEvent(uint32_t event, uint64_t address) { Event(event, address); }

void BT_DevMgrAnswerQuery(const OS_Message* msg) {
    // The sender's address in bytes 10 and 11 is read below, so a short message is dropped.
    if (msg == nullptr || msg->length < BT_QUERY_BYTES) return;
    const auto* q = reinterpret_cast<const uint8_t*>(msg);
    // Back to the node that asked; the manager can start once the radio
    // database is there (its initialisation reads it).
    uint8_t* p = PERS_NewHeapRequest(BT_ARMED_BYTES, BT_MSG_ARMED,
                                     PERS_NodeAddress{q[10], q[11], OS_GetLocalNodeId(), 0});
    if (p == nullptr) return;
    be::Put32(p + 12, DB_IsLoaded(1) ? 1u : 0u);
    Forward(p, BT_MSG_ARMED);
}

void BT_DevMgrDeviceEvent(OS_Message* msg) {
    // Bytes 12 to 15 hold the code and byte 16 the index, so 17 bytes are the minimum. Text starts
    // at byte 18: a message of 22 bytes carries 4 characters.
    if (msg == nullptr || msg->length < 17) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t code = be::Get32(p + 12);
    const uint32_t index = p[16];
    char text[BT_DEVMGR_NAME_CHARS + 1] = {};
    if (msg->length > 18) {
        const uint32_t left = static_cast<uint32_t>(msg->length) - 18;
        const uint32_t n = left < BT_DEVMGR_NAME_CHARS ? left : BT_DEVMGR_NAME_CHARS;
        std::memcpy(text, p + 18, n);
    }
    if (code != 1 && g.state == kNotInit) return;  // nothing before the initialisation
    switch (code) {
        case 1:
            // Initialises once; a repeated request finds another state. During a shutdown it is
            // ignored.
            if (g.state != kNotInit || SIG_ShutdownInProgress()) return;
            Initialise();
            return;
        case 2:
            // Takes effect at the next start, where Initialise reads it; until then it is only
            // shown and stored.
            g.power_mode = static_cast<uint8_t>(index);
            SettingReport();
            return;
        case 3: {
            const uint8_t was = g.manual;
            g.manual = index != 0 ? 1 : 0;
            if (was != 0 && g.manual == 0) {
                // Leaving the manual setting makes all devices connect by themselves again.
                for (uint32_t i = 0; i < g.count; ++i) g.table[i].auto_connect = 1;
            }
            SettingReport();
            return;
        }
        case 4: Refused(Main(kOpConnectKnown, 0, nullptr)); return;
        case 5: Refused(Main(kOpResume, 0, nullptr)); return;
        case 6: Refused(Main(kOpDisconnectAll, 0, nullptr)); return;
        case 7: Event(18, g.peer); return;
        case 8: Event(17, g.peer); return;
        case 9: case 10:
            if (!IndexOk(index, code)) return;
            Refused(Main(code == 9 ? kOpConnect : kOpDisconnect, g.table[index].address, g.table[index].name));
            PostListChange(1, index);
            return;
        case 11: case 12:
            if (!IndexOk(index, code)) return;
            g.table[index].auto_connect = code == 11 ? 1 : 0;
            SettingReport();
            PostListChange(1, index);
            return;
        case 13:
            // The first entry can't move up. The notice carries the new position, so moving entry
            // 2 reports 1.
            if (!IndexOk(index, code) || index < 1) return;
            std::swap(g.table[index], g.table[index - 1]);
            SettingReport();
            PostListChange(1, index - 1);
            return;
        case 14:
            if (!IndexOk(index, code) || index + 1 >= g.count) return;
            std::swap(g.table[index], g.table[index + 1]);
            SettingReport();
            PostListChange(1, index + 1);
            return;
        case 15:
            if (index >= g.count) return;
            Refused(Main(kOpForget, g.table[index].address, g.table[index].name));
            return;
        case 16: Refused(Main(kOpForgetAll, 0, nullptr)); return;
        case 17:
            // The stack waits for an answer and has to be told of the refusal before the operation
            // is ended or cancelled.
            if (g.state == kPinWait) PinReply(nullptr);
            Event(g.op == kOpPair ? 21 : 22, g.peer);
            return;
        case 18:
            if (g.state != kPinWait) {
                SYSERR_Report(BT_ERR_PIN_UNEXPECTED, SYSERR_HERE(), g.state, 0);
                return;
            }
            // Goes to the stack before event 20, which returns the state to pairing or connecting.
            PinReply(text);
            Event(20, g.peer);
            return;
        case 19: AppEvent(19); return;
        default: SYSERR_Report(BT_ERR_REQUEST_CODE, SYSERR_HERE(), code, 0); return;
    }
}

void BT_LoadConfig(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0x01FC00, 0, SYSERR_HERE());
    // A configuration without the beacon table configures no beacon.
    if (DB_ParamExists(nullptr, 0x01FC00, 0) && DB_ReadParam(nullptr, 0x01FC00, 0, 0, 0, 0, 0) != 0) {
        g.beacon = true;
        char hex[33] = {};
        DB_ReadBytes(nullptr, 0x01FC01, 0, 32, 0, reinterpret_cast<uint8_t*>(hex), 0);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t v = 0;
            // Two hexadecimal digits make one byte, so digits 0 and 1 give uuid[0] and digits 30
            // and 31 give uuid[15].
            UTIL_ParseHexN(2, hex + 2 * i, &v);
            g.uuid[i] = static_cast<uint8_t>(v);
        }
        g.major = static_cast<uint16_t>(DB_ReadParam(nullptr, 0x01FC02, 0, 0, 16, 0, 0));
        g.minor = static_cast<uint16_t>(DB_ReadParam(nullptr, 0x01FC03, 0, 0, 16, 0, 0));
        const uint32_t level = DB_ReadParam(nullptr, 0x01FC04, 0, 0, 0, 0, 0);
        // Levels other than 1 to 3 become 0.
        g.level = level >= 1 && level <= 3 ? level : 0;
    }
    BT_ReqStart(0, &OnBeaconStart);
}

void BT_HandlePersMessage(OS_Message* msg) { LOC_ReportOnPeriod(msg); }

// Notes the switch and leaves the restart marker, so that links in use now are restored by the
// power-on list afterwards.
void BT_DevMgrNotifySystemSwitch(uint32_t kind) {
    g.switch_kind = kind;
    ++g.switch_count;
    BT_DevMgrRememberLink();
}

void BT_SetPowerLimit(uint16_t value) { g.power_limit = value; }

void BT_DevMgrRememberLink(void) {
    if (!AnyConnected() || !NV_Begin()) return;
    const uint8_t one = 1;
    NV_WriteItem(NV_FindItemIndex(BT_ITEM_RESTART_MARK), &one, 1);
    NV_Commit(nullptr);
}

// ---- lists

uint32_t BT_GetFoundDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (index < g.found_count && g.found[index].name[0] != '\0') {
        char name[sizeof g.found[index].name];
        CopyName(name, g.found[index].name, sizeof name - 1);
        UTIL_ConvertTextZ(reinterpret_cast<uint8_t*>(buffer), kEncodingStored, kEncodingShown,
                          reinterpret_cast<const uint8_t*>(name), size);
    }
    // Also the result for an index out of range or a name that converts to nothing, so a caller
    // gets a text whenever its buffer has room for one.
    if (buffer[0] == '\0') CopyName(buffer, "Device", size - 1);
    const uint32_t n = static_cast<uint32_t>(std::strlen(buffer));
    if (length != nullptr) *length = n;
    return n;
}

uint32_t BT_GetKnownDeviceCount(void) { return g.count; }

// Numbers devices of equal name by their table position. With "Car", "Phone", "Car" the first
// becomes "Car (1)" and the third "Car (2)"; a new device named "Car" becomes "Car (3)". A name
// that occurs once gets no number.
uint32_t BT_DevMgrDisplayName(uint64_t address, uint32_t size, char* buffer) {
    if (size == 0) return 0;
    const char* name = "Device";
    const int index = FindKnown(address);
    if (address == g.pending.address && g.pending.name[0] != '\0') {
        name = g.pending.name;
    } else if (index >= 0 && g.table[index].name[0] != '\0') {
        name = g.table[index].name;
    }
    uint32_t same = 0;
    uint32_t position = 0;
    for (uint32_t i = 0; i < g.count; ++i) {
        if (std::strcmp(g.table[i].name, name) != 0) continue;
        ++same;
        if (static_cast<int>(i) == index) position = same;
    }
    char suffix[8] = {};
    if (index < 0 && same >= 1) {
        position = same + 1;
    } else if (same < 2) {
        position = 0;
    }
    if (position != 0) {
        char digits[4];
        UTIL_FormatDecimal(position, digits, sizeof digits);
        CopyName(suffix, " (", 2);
        std::strcat(suffix, digits);
        std::strcat(suffix, ")");
    }
    const uint32_t room = size - 1;
    const uint32_t sl = static_cast<uint32_t>(std::strlen(suffix));
    // The name is shortened, not the number: "Headset" with " (2)" in a buffer of 8 leaves 3
    // characters of the name and gives "Hea (2)".
    const uint32_t keep = room > sl ? room - sl : 0;
    CopyName(buffer, name, keep);
    CopyName(buffer + std::strlen(buffer), suffix, room - static_cast<uint32_t>(std::strlen(buffer)));
    return static_cast<uint32_t>(std::strlen(buffer));
}

uint32_t BT_GetKnownDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length) {
    uint32_t n = 0;
    if (size != 0) buffer[0] = '\0';
    if (index < g.count && size != 0) n = BT_DevMgrDisplayName(g.table[index].address, size, buffer);
    if (length != nullptr) *length = n;
    return n;
}

// A connected device in the middle of the list that connects by itself gives 4 + 16 + 32 + 64 =
// 116. 32 and 64 are set where the entry has a neighbour before or after it to change places with.
uint32_t BT_GetKnownDeviceListFlags(uint32_t index) {
    if (index >= g.count) return 0;
    const BT_DeviceEntry& e = g.table[index];
    uint32_t f = e.link != 0 ? 4 : 2;
    if (g.manual == 0) f |= e.auto_connect != 0 ? 16 : 8;
    if (index > 0) f |= 32;
    if (index + 1 < g.count) f |= 64;
    return f;
}

uint32_t BT_GetKnownDeviceState(uint32_t index) {
    if (index >= g.count) return 0;
    const BT_DeviceEntry& e = g.table[index];
    uint32_t v = e.link;
    // The setting is left out in manual mode. Connected and automatic gives 1 + 2 = 3; neither
    // gives 4.
    if (g.manual == 0) v += e.auto_connect != 0 ? 2 : 4;
    return v;
}

bool BT_StartInquiry(void) {
    if (!Main(kOpDiscover, 0, nullptr)) return false;
    // The old results go only once the search has been accepted, so a refusal leaves them usable.
    g.found_count = 0;
    return true;
}

void BT_StopInquiry(void) { Main(kOpStopDiscovery, 0, nullptr); }

void BT_ConnectFoundDevice(uint32_t index) {
    if (index >= g.found_count) {
        AppEvent(19);
        return;
    }
    if (g.state == kDiscovering) {
        // StepPair begins from idle, and a scan still running would keep the state at discovering.
        // The operation stays kOpDiscover, which admits a pairing.
        Enter(kIdle);
        BT_ReqStopScan(nullptr);
    }
    char name[33] = {};
    char raw[sizeof g.found[index].name];
    CopyName(raw, g.found[index].name, sizeof raw - 1);
    UTIL_ConvertTextZ(reinterpret_cast<uint8_t*>(name), kEncodingStored, kEncodingShown,
                      reinterpret_cast<const uint8_t*>(raw), sizeof name);
    Refused(Main(kOpPair, g.found[index].address, name));
}

// ---- audio and key functions

bool BT_IsAnyDeviceLinkActive(void) { return AudioLinked(); }

uint32_t BT_PostIdleRequest(void) {
    if (AudioLinked()) return 0;
    AppEvent(16);
    return 1;
}

uint32_t BT_RequestHeadsetAudio(uint32_t mode) {
    // Without an audio link the result is 0 for mode 5 and something else for other modes, for
    // example 1 for mode 4. With a link it is 0, and only mode 5 posts a request.
    if (!AudioLinked()) return mode ^ 5;
    if (mode == 5) BT_PostAudioWanted(1);
    return 0;
}

// One key for what fits the moment: show the linked device, search if none is known, connect the
// known ones, agree to an open question, or show the PIN prompt again. False means that the
// manager is busy or refused.
bool BT_LaunchFunction39(void) {
    switch (g.state) {
        case kIdle:
        case kOff: {
            const int i = FirstConnected();
            if (i >= 0) {
                if (Audio(g.table[i])) g.headset = true;
                Report(0, g.table[i].address, 0, 0);
                return true;
            }
            return Main(g.count == 0 ? kOpDiscover : kOpConnectKnown, 0, nullptr);
        }
        case kAsking: Event(17, g.peer); return true;
        case kPinWait: Report(0, g.peer, 0, 0); return true;
        default: return false;
    }
}

bool BT_LaunchFunction40(uint32_t) {
    if (g.state == kNotInit) return false;
    if (AnyConnected()) return Main(kOpDisconnectAll, 0, nullptr);
    // Nothing to disconnect counts as done.
    return true;
}

// ---- stored table

void BT_EncodeKnownTable(uint8_t* out) {
    // Byte 0 is the number of entries; they start at byte 8. Within an entry the flags are at 0
    // and 1, the address at 8, the profiles at 16 and the name at 18. BT_DecodeKnownTable reads
    // the same places, and tables already stored depend on them.
    std::memset(out, 0, BT_KNOWN_TABLE_BYTES);
    out[0] = static_cast<uint8_t>(g.count);
    for (uint32_t i = 0; i < g.count; ++i) {
        uint8_t* e = out + 8 + i * BT_ENTRY_BYTES;
        const BT_DeviceEntry& d = g.table[i];
        e[0] = d.auto_connect;
        e[1] = d.link;
        be::Put32(e + 8, static_cast<uint32_t>(d.address >> 32));
        be::Put32(e + 12, static_cast<uint32_t>(d.address));
        be::Put16(e + 16, d.profiles);
        CopyName(reinterpret_cast<char*>(e + 18), d.name, BT_DEVMGR_NAME_CHARS);
    }
}

bool BT_DecodeKnownTable(const uint8_t* in, uint32_t length) {
    // The table is emptied even if the data turn out to be too short, so a false result leaves no
    // devices.
    for (auto& e : g.table) e = BT_DeviceEntry{};
    g.count = 0;
    if (length < BT_KNOWN_TABLE_BYTES) return false;
    // Keeps a damaged count from reaching past the table.
    const uint32_t count = in[0] <= BT_KNOWN_DEVICES ? in[0] : BT_KNOWN_DEVICES;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = in + 8 + i * BT_ENTRY_BYTES;
        BT_DeviceEntry& d = g.table[i];
        d.auto_connect = e[0];
        d.link = e[1];
        d.address = static_cast<uint64_t>(be::Get32(e + 8)) << 32 | be::Get32(e + 12);
        d.profiles = be::Get16(e + 16);
        CopyName(d.name, reinterpret_cast<const char*>(e + 18), BT_DEVMGR_NAME_CHARS);
    }
    g.count = count;
    return true;
}

// ---- inspection

uint32_t BT_DevMgrState(void) { return g.state; }
uint32_t BT_DevMgrOperation(void) { return g.op; }
uint32_t BT_DevMgrPinState(void) { return g.pin; }
uint64_t BT_DevMgrPeer(void) { return g.peer; }
bool BT_DevMgrKnownEntry(uint32_t index, BT_DeviceEntry* out) {
    if (index >= g.count) return false;
    *out = g.table[index];
    return true;
}
uint32_t BT_DevMgrFoundCount(void) { return g.found_count; }
uint32_t BT_DevMgrListCount(uint32_t list) { return list < 3 ? g.lists[list].count : 0; }
uint16_t BT_DevMgrPowerLimit(void) { return g.power_limit; }
uint32_t BT_DevMgrSystemSwitchKind(void) { return g.switch_kind; }
uint32_t BT_DevMgrSystemSwitchCount(void) { return g.switch_count; }
bool BT_DevMgrHeadsetPresent(void) { return g.headset; }
bool BT_DevMgrChannelModeIs5(void) { return g.mode5; }

void BT_DevMgrRunPowerDownHookForTest(void (*ack)(void)) {
    SIG_ShutdownAck* a = ack;
    PowerDownInTask(&a);
}

void BT_DevMgrSupervisionExpiredForTest(void) {
    // Any supervised state counts, since a waiting state has outlasted its time. If the state has
    // moved on before the message ran, it is only reported.
    if (Supervised(g.state)) SYSERR_Fatal(g.state, 0, SYSERR_HERE());
    SYSERR_Report(BT_ERR_SUPERVISION, SYSERR_HERE(), g.state, 0);
}

// Continues the reconnecting, begins it if the manager is free, or looks again later while another
// operation runs. An empty list lets the polling stop.
void BT_DevMgrPollExpiredForTest(void) {
    if (g.op == kOpLinkLoss) {
        Continue();
    } else if (g.lists[kLinkLossList].count == 0) {
        return;
    } else if (g.op == kOpEnd && (g.state == kIdle || g.state == kFailed)) {
        Main(kOpLinkLoss, 0, nullptr);
    } else if (g.lists[kLinkLossList].count != 0) {
        StartTimer(&g.poll, &PollTick, BT_RECONNECT_POLL_MS);
    }
}

void BT_DevMgrSecondDelayExpiredForTest(void) {
    // Nothing stops this timer when the link fails during the pause, so it may run out in another
    // state.
    if (g.state != kSecondWait) return;
    BT_DeviceEntry* e = Known(g.peer);
    if (BT_KeyReceived()) {
        // A key has come in without the serial channel, so this device doesn't need it. The entry
        // loses the profile, and later connections don't pause for it.
        if (e != nullptr) e->profiles &= static_cast<uint16_t>(~BT_PROFILE_SERIAL);
        Event(3, g.peer);
        return;
    }
    Enter(kSecondChannel);
    BT_ReqConnectProfile(g.peer & BT_ADDRESS_MASK, 2, &BT_KeyMapData, &OnProfileResult);
}

void BT_DevMgrCompleteForTest(uint32_t kind, uint64_t address, uint32_t a, uint32_t b) {
    Completion c{kind, address, a, b};
    OnCompletion(&c);
}

void BT_DevMgrPairedListForTest(const BT_FoundRecord* records, uint32_t count) {
    PairedCopy c{};
    c.count = count < BT_KNOWN_DEVICES ? count : BT_KNOWN_DEVICES;
    for (uint32_t i = 0; i < c.count; ++i) c.records[i] = records[i];
    OnPairedCopy(&c);
}

void BT_DevMgrInjectFoundForTest(const char* name, uint64_t address) {
    BT_FoundRecord r{};
    CopyName(r.name, name, sizeof r.name - 1);
    r.address = address;
    OnFoundCopy(&r);
}

void BT_DevMgrResetForTest(void) {
    // Deleted first, because the assignment below overwrites the only pointers to the timers.
    if (g.supervision != nullptr) OS_TimerDelete(&g.supervision);
    if (g.poll != nullptr) OS_TimerDelete(&g.poll);
    if (g.second != nullptr) OS_TimerDelete(&g.second);
    g = State{};
}

void BT_DevMgrPowerOnForTest(void) { g = State{}; }

}  // extern "C"
