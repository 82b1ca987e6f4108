// The Bluetooth power state machine and the stack start.
#include "Bluetooth/bt_power.h"

#include <cstdio>
#include <cstring>

#include "Bluetooth/bt_hci.h"
#include "Bluetooth/bt_port.h"
#include "drivers/board_ctrl.h"
#include "drivers/latch.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Takes the Bluetooth controller and its host stack from off to running with a table indexed by
// power state and event. A start request stores its callback, asks for the supply and posts START;
// the actions then set the state and begin work whose completion arrives as the next event. The
// last action composes the device name, prepares the persistence hooks and starts the stack, whose
// ready handle is posted back to the main Bluetooth task and releases the waiting callbacks.
// State, callback slots and hook pointers are plain globals, so the actions rely on events being
// dispatched one at a time.
constexpr char kDefaultName[] = "Qeld-QXD";

uint32_t g_state = 0;
uint32_t g_stack_state = BT_STACK_NOT_STARTED;
ClxHandle g_gap = nullptr;
BT_StartCallback* g_start_callback[2] = {nullptr, nullptr};
char g_device_name[BT_DEVICE_NAME_CHARS + 1] = {};
ClarinoxBlueParameters g_parameters;

// Persistence.
bool (*g_store_fn)(const uint8_t*, uint32_t) = nullptr;
uint32_t (*g_load_fn)(uint8_t*) = nullptr;
// Shared by BT_InitPersistentData and BT_StorePersistentData. The length takes 4 of the 1504
// bytes, so CLX_PERSIST_MAX_BYTES must not exceed 1500.
uint8_t g_record[BT_PERSIST_ITEM_BYTES];  // u32 length (big-endian), data

// Start hooks.
uint32_t (*g_configure)(void) = nullptr;

[[noreturn]] void Fatal(uint32_t code = 0, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// Joins the bytes most significant first: 00 00 05 DC gives 1500. PutLength writes the same order,
// so the two must change together.
uint32_t GetLength(const uint8_t* record) {
    return static_cast<uint32_t>(record[0]) << 24 | static_cast<uint32_t>(record[1]) << 16 |
           static_cast<uint32_t>(record[2]) << 8 | record[3];
}
void PutLength(uint8_t* record, uint32_t length) {
    record[0] = static_cast<uint8_t>(length >> 24);
    record[1] = static_cast<uint8_t>(length >> 16);
    record[2] = static_cast<uint8_t>(length >> 8);
    record[3] = static_cast<uint8_t>(length);
}

// ---- actions
void OpenPort() {
    // The state moves before the bind, because row 0 treats PORT_OPENED as unexpected while row 1
    // answers it with PowerUp.
    g_state = 1;
    BT_CtrlPortBind();
}
void PowerUp() {
    g_state = 2;
    IO_BtPowerUpSequence();
    BT_PostPowerEvent(BT_PWR_EV_POWERED_UP);
}
void Init() { BT_IdentifyAndInitController(); }
void Start() { BT_BuildDeviceName(); }
void On() { g_state = 5; }
// Reached by a STOP while the stack is starting or running. Fatal does not return, so the state
// stays 6.
void Fail() {
    g_state = 6;
    Fatal();
}
// State 9 lasts only through the 50 ms wait; the call ends in state 7, where START runs Restart.
// The port is not unbound, and that way back reaches Start without passing rows 1 to 3.
void Release() {
    g_state = 9;
    IO_BtLineBOff(1);
    OS_SleepMs(50);
    IO_BtSupplyRelease();
    g_state = 7;
}
// Only line B is switched here, since BT_RequestStart has already asked for the supply again.
void Restart() {
    g_state = 8;
    IO_BtLineBOn(1);
    OS_SleepMs(50);
    BT_PostPowerEvent(BT_PWR_EV_RESTART_LINE);
}
// First half of the way down from states 2 and 3: POWERED_DOWN then runs ClosePort, and
// PORT_CLOSED ends in Off.
void PowerDown() {
    g_state = 10;
    IO_BtLineAOff(1);
    OS_SleepMs(50);
    BT_PostPowerEvent(BT_PWR_EV_POWERED_DOWN);
}
void ClosePort() {
    g_state = 11;
    BT_CtrlPortUnbind();
}
void Off() { g_state = 0; }
void None() {}

using Action = void (*)();
constexpr Action B = nullptr;  // an event the state does not expect
// Absorbs events that cross each other: START in state 10 runs PowerUp at once, and the
// POWERED_DOWN posted earlier then meets this cell in row 2.
constexpr Action N = &None;
// [state][event]
const Action kTable[BT_PWR_STATES][BT_PWR_EVENTS] = {
    /* 0 off            */ {&OpenPort, N, B, B, B, B, B, B, B, B},
    /* 1 opening port   */ {N, &ClosePort, &PowerUp, B, B, B, B, B, B, N},
    /* 2 powering up    */ {N, &PowerDown, B, &Init, B, B, B, B, N, B},
    /* 3 initialising   */ {N, &PowerDown, B, B, &Start, B, B, B, B, B},
    /* 4 starting stack */ {N, &Fail, B, B, B, &On, &Release, B, B, B},
    /* 5 on             */ {N, &Fail, B, B, B, B, B, B, B, B},
    /* 6 failed         */ {&Start, N, B, B, B, N, &Release, B, B, B},
    /* 7 stack stopped  */ {&Restart, N, B, B, B, B, B, B, B, B},
    /* 8 restarting     */ {N, &Release, B, B, N, B, B, &Start, B, B},
    /* 9 releasing      */ {&Restart, N, B, B, N, B, B, N, B, B},
    /* 10 powering down */ {&PowerUp, N, B, N, B, B, B, B, &ClosePort, B},
    /* 11 closing port  */ {&OpenPort, N, N, B, B, B, B, B, B, &Off},
};

void DispatchCall(void* payload) { BT_MgrDispatchEvent(payload); }

void StackReadyCall(void* payload) {
    ClxHandle handle;
    std::memcpy(&handle, payload, sizeof handle);
    BT_OnStackReady(handle);
}

// ---- hooks given to the stack
uint32_t ConfigureControllerCallback() { return g_configure != nullptr && g_configure() != 0 ? 1 : 0; }
// A null g_store_fn counts as a failed store and gives 0, the same answer as a store that returned
// false.
uint32_t StoreCallback(void* /*ignored*/, const uint8_t* data, uint32_t length) {
    return g_store_fn != nullptr && g_store_fn(data, length) ? 1 : 0;
}
uint32_t LoadCallback(uint8_t* buffer) { return g_load_fn != nullptr ? g_load_fn(buffer) : 0; }

const ClxStackConfig kStackConfig = {&BT_PoolTable, BT_StackConstants, BT_ConfigLines};

}  // namespace

extern "C" {

const char* const BT_ConfigLines[] = {
    "Device Role = Master",
    "Emulation Remote IP Address = 127.0.0.1",
    "Transport Type = TT_UART_H4",
    "Usb Port Name = \\\\.\\CSR0",
    "Trace Mode = TraceOff",
    "UnitType = Headset",
    "UnitId = 0",
    "GroupId = 3",
    "Max Inquiry Period = 5",
    "Min Inquiry Period = 4",
    "Max Inquiry Time Units = 3",
    "Max Devices To Report = 2",
    "ConfigEnd",
    nullptr,
};

// The event is judged by the state at dispatch, not at posting. A state or event outside the table
// traps before it can index past the end.
void BT_MgrDispatchEvent(void* event_record) {
    uint32_t event;
    std::memcpy(&event, event_record, sizeof event);
    if (g_state >= BT_PWR_STATES || event >= BT_PWR_EVENTS) __builtin_trap();
    const Action action = kTable[g_state][event];
    if (action == B) {
        OS_SleepMs(250);
        // The state is left as it was. A POWERED_UP that arrives while on, for instance, is
        // reported with 5 and 3.
        SYSERR_Report(BT_REPORT_BAD_EVENT, SYSERR_CALLER(), g_state, event);
        return;
    }
    action();
}

// The event code must be in the payload before the send, because the receiving task may run as
// soon as the message is out.
void BT_PostPowerEvent(uint32_t event) {
    auto* payload = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_BLUETOOTH_MAIN, &DispatchCall, sizeof(uint32_t)));
    *payload = event;
    OS_SendCallMsg(OS_TASK_BLUETOOTH_MAIN);
}

uint32_t BT_PowerState(void) { return g_state; }
void BT_PwrSetState(uint32_t state) { g_state = state; }

// Answers at once, or leaves the callback in slot 1 until the start has an outcome. The state
// changes only when START is dispatched, so a second request before that posts START again, which
// row 1 or row 8 then ignores.
void BT_RequestStart(uint32_t kind, BT_StartCallback* callback) {
    if (kind == 0) {
        if (callback != nullptr) callback(BT_START_KIND_REFUSED);
        return;
    }
    if (g_state == 5) {
        if (callback != nullptr) callback(BT_START_OK);
        BT_RequestPairedList();
        return;
    }
    if (g_state == 0 || g_state == 7) {
        g_start_callback[1] = callback;
        IO_BtSupplyRequest();
        BT_ClearRequestRecords();
        BT_PostPowerEvent(BT_PWR_EV_START);
        return;
    }
    // In the remaining states a new callback may wait only if one is waiting already. After a
    // start asked for with a null callback both slots are empty, so the caller is answered BUSY.
    if (g_start_callback[0] != nullptr || g_start_callback[1] != nullptr) {
        g_start_callback[1] = callback;  // the earlier one is never called
        return;
    }
    if (callback != nullptr) callback(BT_START_BUSY);
}

// States 0 and 7 answer 1 less than the rest: 0 for them, 1 for all others, including failed and
// the steps on the way up or down.
void BT_QueryPower(BT_QueryCallback* callback) {
    if (callback != nullptr) callback(g_state == 0 || g_state == 7 ? 0 : 1);
}

void BT_AnswerStartCallbacks(uint32_t result) {
    for (BT_StartCallback*& slot : g_start_callback) {
        BT_StartCallback* cb = slot;
        // Emptied before the call, so that a callback from slot 1 can file a new start without
        // having it wiped on return.
        slot = nullptr;
        if (cb != nullptr) cb(result);
    }
}

uint32_t BT_StackState(void) { return g_stack_state; }
ClxHandle BT_GapHandle(void) { return g_gap; }

void BT_OnStackReady(ClxHandle gap) {
    // Accepts one ready report per start; a second finds the stack running and g_gap set, and
    // stops the system.
    if (g_stack_state != BT_STACK_STARTING || g_gap != nullptr) Fatal();
    g_gap = gap;
    g_stack_state = BT_STACK_RUNNING;
    BT_OnStackStarted(true);
}

// The power event goes through the message queue while the callbacks run here directly, from local
// copies taken before the slots are emptied. The paired list is requested only if a callback was
// waiting in slot 1.
void BT_OnStackStarted(bool ok) {
    BT_PostPowerEvent(ok ? BT_PWR_EV_STACK_STARTED : BT_PWR_EV_STACK_FAILED);
    BT_StartCallback* kind0 = g_start_callback[0];
    BT_StartCallback* kind1 = g_start_callback[1];
    g_start_callback[0] = g_start_callback[1] = nullptr;
    const uint32_t result = ok ? BT_START_OK : BT_START_FAILED;
    if (kind0 != nullptr) kind0(result);
    if (kind1 != nullptr) {
        kind1(result);
        BT_RequestPairedList();
    }
}

void BT_OnStackException(uint32_t value1, uint32_t value2) { Fatal(value1, value2); }

void BT_PostStackReady(ClxHandle handle) {
    void* payload = OS_AllocCallMsg(OS_TASK_BLUETOOTH_MAIN, &StackReadyCall, sizeof handle);
    std::memcpy(payload, &handle, sizeof handle);
    OS_SendCallMsg(OS_TASK_BLUETOOTH_MAIN);
}

const char* BT_DeviceName(void) { return g_device_name; }

// The serial number is read only if the flag field is set, and a failed read leaves the plain
// name. A 36-character name with serial 12345 would need 42 characters, so the result ends in -123
// at the limit of 40.
void BT_ComposeDeviceName(char out[BT_DEVICE_NAME_CHARS + 1]) {
    if (!DB_IsLoaded(1)) Fatal();
    char name[BT_DEVICE_NAME_CHARS + 1] = {};
    const uint32_t n = DB_ReadBytes(nullptr, BT_NAME_FIELD, 0, BT_DEVICE_NAME_CHARS, 0,
                                    reinterpret_cast<uint8_t*>(name), 0);
    // Keeps the terminator inside the 41 bytes even if the read returns a count above 40.
    name[n < BT_DEVICE_NAME_CHARS ? n : BT_DEVICE_NAME_CHARS] = '\0';
    if (name[0] == '\0') std::memcpy(name, kDefaultName, sizeof kDefaultName);
    const bool with_serial = DB_ReadParam(nullptr, BT_NAME_FLAG_FIELD, 0, 0, 1, 0, 0) != 0;
    uint32_t serial = 0;
    if (with_serial && DB_GetRadioSerialNumber(&serial)) {
        // A long name is cut at the name's length, serial and all.
        if (std::snprintf(out, BT_DEVICE_NAME_CHARS + 1, "%s-%ld", name, static_cast<long>(serial)) < 0) out[0] = '\0';
    } else {
        std::memcpy(out, name, BT_DEVICE_NAME_CHARS + 1);
    }
}

void BT_BuildDeviceName(void) {
    g_state = 4;
    BT_ComposeDeviceName(g_device_name);
    BT_InstallUartHooks();
    // Must come before the stack start, because BT_StartStack passes on only those persistence
    // hooks whose pointer is set by then.
    BT_InitPersistentData();
    BT_StartStackWithName(g_device_name);
}

void BT_StartStackWithName(const char* name) {
    if (g_stack_state != BT_STACK_NOT_STARTED) Fatal();
    // Set before the stack is called, since BT_OnStackReady treats a ready report in another stack
    // state as fatal.
    g_stack_state = BT_STACK_STARTING;
    BT_LinksPrepareForStart();
    BT_OsSetThreadPriorities(4, 28);
    BT_InstallHeapCallbacks();
    BT_InstallOsPort();
    std::memset(&g_parameters, 0, sizeof g_parameters);
    g_parameters.version = 3;
    // Copies at most 251 of the 252 bytes, so the zero left by the memset ends the name.
    std::strncpy(g_parameters.device_name, name, sizeof g_parameters.device_name - 1);
    g_parameters.word2 = 2;
    g_parameters.byte3 = 2;
    g_parameters.word4 = 512;
    g_parameters.word5 = 30000;
    g_parameters.byte6 = 1;
    g_parameters.byte7 = 1;
    const BT_ControllerOps* ops = BT_SelectedControllerOps();
    BT_StartStack(&g_parameters, &BT_OnStackEvent, &BT_OnStackException, ops != nullptr ? ops->configure : nullptr);
}

uint32_t BT_StartStack(const ClarinoxBlueParameters* record, ClxEventCallback event_callback,
                       ClxExceptionCallback exception_callback, uint32_t (*configure)(void)) {
    // Stored before the hooks are installed, as ConfigureControllerCallback reads it. With null
    // that callback returns 0.
    g_configure = configure;
    clxInstallConfig(&kStackConfig);
    clxInstallStartHooks(&ConfigureControllerCallback, g_store_fn != nullptr ? &StoreCallback : nullptr,
                         g_load_fn != nullptr ? &LoadCallback : nullptr);
    // The call needs somewhere to write its handle, but the value is dropped; g_gap is filled by
    // BT_OnStackReady.
    ClxHandle handle = nullptr;
    return clxInitClarinoxBlue(record, false, event_callback, exception_callback, &handle, false);
}

// The store hook is set in every case, the load hook only if a record with a non-zero length of
// acceptable size was read.
void BT_InitPersistentData(void) {
    g_store_fn = &BT_StorePersistentData;
    g_load_fn = nullptr;
    if (!NV_ReadItem(BT_SETTINGS_ITEM, g_record, sizeof g_record)) return;
    const uint32_t length = GetLength(g_record);
    if (length > CLX_PERSIST_MAX_BYTES) {
        SYSERR_Report(BT_REPORT_STORED_TOO_LONG, SYSERR_CALLER(), length, 0);
        // Overwrites the bad item with zeros, so the next start reads length 0 and does not report
        // it again.
        std::memset(g_record, 0, sizeof g_record);
        if (NV_Begin()) {
            NV_WriteItem(BT_SETTINGS_ITEM, g_record, sizeof g_record);
            NV_Commit(nullptr);
        }
        return;
    }
    if (length > 0) g_load_fn = &BT_LoadPersistentData;
}

bool BT_StorePersistentData(const uint8_t* data, uint32_t length) {
    if (length > CLX_PERSIST_MAX_BYTES) {
        SYSERR_Report(BT_REPORT_STORE_TOO_LONG, SYSERR_CALLER(), length, 0);
        return false;
    }
    // Clears the tail as well, so a shorter record leaves no bytes of a longer one behind it.
    std::memset(g_record, 0, sizeof g_record);
    PutLength(g_record, length);
    if (length > 0) std::memcpy(&g_record[4], data, length);
    if (!NV_Begin()) return false;
    NV_WriteItem(BT_SETTINGS_ITEM, g_record, sizeof g_record);
    NV_Commit(nullptr);
    // Makes BT_HasLoadFunction true from the first committed store on. A stack started without the
    // load hook does not gain it here, as hooks are chosen in BT_StartStack.
    if (g_load_fn == nullptr) g_load_fn = &BT_LoadPersistentData;
    return true;
}

// Reads the item afresh into its own buffer, leaving g_record alone. The caller's buffer must hold
// CLX_PERSIST_MAX_BYTES, since no size is passed; a failed read or an excessive length returns 0
// and writes nothing to it.
uint32_t BT_LoadPersistentData(uint8_t* buffer) {
    uint8_t record[BT_PERSIST_ITEM_BYTES];
    if (!NV_ReadItem(BT_SETTINGS_ITEM, record, sizeof record)) return 0;
    const uint32_t length = GetLength(record);
    if (length > CLX_PERSIST_MAX_BYTES) return 0;
    std::memcpy(buffer, &record[4], length);
    return length;
}

bool BT_HasLoadFunction(void) { return g_load_fn != nullptr; }

void BT_ResetForTest(void) {
    g_state = 0;
    g_stack_state = BT_STACK_NOT_STARTED;
    g_gap = nullptr;
    g_start_callback[0] = g_start_callback[1] = nullptr;
    std::memset(g_device_name, 0, sizeof g_device_name);
    // The hook pointers go before the shutdown; a callback made during it then finds null and
    // returns 0.
    g_store_fn = nullptr;
    g_load_fn = nullptr;
    g_configure = nullptr;
    clxStackShutdown();
    BT_HeapResetForTest();
    BT_PortResetForTest();
    BT_HciResetForTest();
}

}  // extern "C"
