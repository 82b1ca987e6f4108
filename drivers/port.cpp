// Port dispatchers and level triggers.
#include "drivers/port.h"

#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Codes of the non-fatal report made for a bad magic, per dispatcher.
constexpr uint32_t kBadSetSettings = 81;
constexpr uint32_t kBadRxCount = 97;
constexpr uint32_t kBadTxSpace = 111;
constexpr uint32_t kBadFlush = 125;
constexpr uint32_t kBadRead = 141;
constexpr uint32_t kBadReadBlocking = 157;
constexpr uint32_t kBadAbort = 171;
constexpr uint32_t kBadWrite = 186;
constexpr uint32_t kBadWriteBlocking = 201;
constexpr uint32_t kBadNotifyRx = 217;
constexpr uint32_t kBadNotifyTx = 234;
constexpr uint32_t kBadClose = 252;
constexpr uint32_t kBadNotifySettings = 310;

// The noreturn mark lets the code after a failed check rely on the check having passed; Check
// reads port->magic right after its null test.
[[noreturn]] void Fatal(uint32_t code, uint32_t info, uint32_t caller) { SYSERR_Fatal(code, info, caller); }

// Null pointer: fatal. Bad magic: fatal when report_code is 0, else reported
// (false returned: the object is not a live port and is left alone).
bool Check(PORT_Port* port, uint32_t report_code, uint32_t caller) {
    if (port == nullptr) Fatal(0, 0, caller);
    if (port->magic == PORT_MAGIC_OPEN) return true;
    // A port that PORT_Close has marked as closing fails the magic test too, so late calls on it
    // end here or in the report below.
    if (report_code == 0) Fatal(0, 0, caller);
    SYSERR_Report(report_code, caller, port->magic, 0);
    return false;
}

// Fetches a table slot that the port kind must provide, so a dispatcher can look it up and call it
// in one expression. Slots that may be missing are tested by the dispatchers themselves and do not
// come through here.
template <typename Slot>
Slot Need(Slot slot, uint32_t caller) {
    if (slot == nullptr) Fatal(0, 0, caller);
    return slot;
}

bool Holds(const PORT_LevelTrigger* t) {
    // PORT_LEVEL_FULL is 65535 and would not work as a plain minimum, so it is compared with the
    // capacity instead. With capacity 600, a threshold of 100 holds from level 100 up, while
    // PORT_LEVEL_FULL holds at 600 and not at 599.
    return t->threshold == PORT_LEVEL_FULL ? t->level == t->capacity : t->level >= t->threshold;
}

void CheckTrigger(const PORT_LevelTrigger* t, uint32_t caller) {
    if (t == nullptr) Fatal(PORT_TRIGGER_MAGIC, 0, caller);
    // This also catches a trigger that PORT_LevelTriggerDestroy has already marked as destroyed.
    if (t->magic != PORT_TRIGGER_MAGIC) Fatal(PORT_TRIGGER_MAGIC, t->magic, caller);
}

}  // namespace

extern "C" {

uint32_t PORT_BaudRate(uint32_t code) {
    // Indexed by code, and not in rising order: code 7 is 115200 and code 8 is 38400. Entry 0 only
    // fills the place, since codes 0 and 12 both take the 1200 branch below.
    static constexpr uint32_t kRates[] = {0,     2400,  4800,   9600,  14400,  19200,
                                          28800, 115200, 38400, 56000, 230400, 460800};
    return code >= 1 && code <= 11 ? kRates[code] : 1200;
}

void PORT_InitHeader(PORT_Port* port, uint32_t id, const PORT_Ops* ops) {
    // From this store on the dispatchers accept the object. Only the pointer to the table is kept,
    // so the table must live as long as the port.
    port->magic = PORT_MAGIC_OPEN;
    port->id = id;
    port->ops = ops;
}

void PORT_GetSettings(PORT_Port* port, PORT_Settings* out) {
    Check(port, 0, SYSERR_CALLER());
    // A kind without this slot answers with the default settings, while a bad magic is fatal here
    // because there is no return value to signal it.
    if (port->ops->get_settings == nullptr) {
        *out = PORT_DEFAULT_SETTINGS;
        return;
    }
    port->ops->get_settings(port, out);
}

void PORT_SetSettings(PORT_Port* port, const PORT_Settings* settings) {
    if (!Check(port, kBadSetSettings, SYSERR_CALLER())) return;
    if (port->ops->set_settings != nullptr) port->ops->set_settings(port, settings);
}

uint16_t PORT_GetRxCount(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    // The 0 returned for a port that is not open looks the same to the caller as an empty receive
    // ring; only the report tells them apart.
    if (!Check(port, kBadRxCount, caller)) return 0;
    return static_cast<uint16_t>(Need(port->ops->rx_count, caller)(port));
}

uint16_t PORT_GetTxSpace(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadTxSpace, caller)) return 0;
    return static_cast<uint16_t>(Need(port->ops->tx_space, caller)(port));
}

void PORT_FlushRx(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadFlush, caller)) return;
    Need(port->ops->flush_rx, caller)(port);
}

uint16_t PORT_Read(PORT_Port* port, uint8_t* buffer, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadRead, caller)) return 0;
    return static_cast<uint16_t>(Need(port->ops->read, caller)(port, buffer, length));
}

uint16_t PORT_Write(PORT_Port* port, const uint8_t* data, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadWrite, caller)) return 0;
    return static_cast<uint16_t>(Need(port->ops->write, caller)(port, data, length));
}

void PORT_CancelRxNotify(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    // Unlike most dispatchers, this one treats a bad magic as fatal, so cancel before closing the
    // port.
    Check(port, 0, caller);
    Need(port->ops->cancel_rx_notify, caller)(port);
}

void PORT_NotifyRxAvailable(PORT_Port* port, uint16_t count, uint16_t timeout_ms, PORT_Callback* callback) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadNotifyRx, caller)) return;
    if (count > PORT_RX_NOTIFY_MAX) Fatal(PORT_RX_NOTIFY_MAX, count, caller);
    // A callback that fails the address test is only reported; the request is still passed on to
    // the port kind. A count above the limit, such as 601, stops the system.
    if (!UTIL_IsCodeAddress(OS_FnToU32(callback))) {
        SYSERR_Report(PORT_ERR_RX_CALLBACK, caller, OS_FnToU32(callback), 0);
    }
    Need(port->ops->notify_rx, caller)(port, count, timeout_ms, callback);
}

void PORT_NotifyTxSpace(PORT_Port* port, uint16_t count, PORT_Callback* callback) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadNotifyTx, caller)) return;
    // PORT_LEVEL_FULL is far above the limit of 1200 but is let through, as it asks for a
    // completely free transmit ring and not for a number of bytes.
    if (count > PORT_TX_NOTIFY_MAX && count != PORT_LEVEL_FULL) Fatal(PORT_TX_NOTIFY_MAX, count, caller);
    if (!UTIL_IsCodeAddress(OS_FnToU32(callback))) {
        SYSERR_Report(PORT_ERR_TX_CALLBACK, caller, OS_FnToU32(callback), 0);
    }
    Need(port->ops->notify_tx, caller)(port, count, callback);
}

uint32_t PORT_GetId(PORT_Port* port) {
    Check(port, 0, SYSERR_CALLER());
    // A kind with its own get_id overrides the identifier stored by PORT_InitHeader.
    return port->ops->get_id != nullptr ? port->ops->get_id(port) : port->id;
}

void PORT_NotifySettingsChange(PORT_Port* port, PORT_Callback* callback) {
    const uint32_t caller = SYSERR_CALLER();
    // The callback is tested before the port, so a bad callback is reported even when the port
    // turns out not to be open.
    if (!UTIL_IsCodeAddress(OS_FnToU32(callback))) {
        SYSERR_Report(PORT_ERR_SETTINGS_CALLBACK, caller, OS_FnToU32(callback), 0);
    }
    if (!Check(port, kBadNotifySettings, caller)) return;
    if (port->ops->notify_settings != nullptr) port->ops->notify_settings(port, callback);
}

void PORT_Close(PORT_Port** user) {
    const uint32_t caller = SYSERR_CALLER();
    if (user == nullptr) Fatal(0, 0, caller);
    PORT_Port* port = *user;
    if (!Check(port, kBadClose, caller)) return;
    // The slot is fetched while the port still counts as open, and the magic changes before close
    // runs. Any dispatcher called on the port during the close is therefore refused. The user's
    // pointer is cleared only after a close that went through; when the magic is bad it keeps its
    // value.
    auto* close = Need(port->ops->close, caller);
    port->magic = PORT_MAGIC_CLOSING;
    close(port);
    *user = nullptr;
}

uint16_t PORT_ReadBlocking(PORT_Port* port, uint8_t* buffer, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadReadBlocking, caller)) return 0;
    // A kind that leaves the blocking slots empty causes a fatal stop here, not a return of 0.
    return static_cast<uint16_t>(Need(port->ops->read_blocking, caller)(port, buffer, length));
}

uint16_t PORT_WriteBlocking(PORT_Port* port, const uint8_t* data, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadWriteBlocking, caller)) return 0;
    return static_cast<uint16_t>(Need(port->ops->write_blocking, caller)(port, data, length));
}

void PORT_AbortBlocking(PORT_Port* port) {
    const uint32_t caller = SYSERR_CALLER();
    if (!Check(port, kBadAbort, caller)) return;
    Need(port->ops->abort_blocking, caller)(port);
}

void PORT_WriteToPorts(PORT_Port** list, uint8_t count) {
    const uint32_t caller = SYSERR_CALLER();
    if (list == nullptr || list[0] == nullptr) {
        SYSERR_Report(364, caller, 0, 0);
        return;
    }
    if (list[0]->magic != PORT_MAGIC_OPEN) SYSERR_Report(365, caller, list[0]->magic, 0);
    if (count == 0) SYSERR_Report(366, caller, 0, 0);
    // The extra byte keeps the request above zero when count is 0. The copy is freed as soon as
    // the slot returns, so a kind that wants to keep the list must take its own copy.
    auto** copy = static_cast<PORT_Port**>(OS_Malloc(count * sizeof(PORT_Port*) + 1));
    for (unsigned i = 0; i < count; ++i) {
        if (list[i] == nullptr) {
            // The code tells where the gap is: in a list of three, a null at index 1 gives 375 and
            // a null at the last index gives 378.
            SYSERR_Report(i == 0 ? 373 : i + 1 < count ? 375 : 378, caller, i, 0);
        } else if (list[i]->magic != PORT_MAGIC_OPEN) {
            SYSERR_Report(374, caller, list[i]->magic, 0);
        }
        copy[i] = list[i];
    }
    if (list[0]->ops->write_to_ports != nullptr) list[0]->ops->write_to_ports(list[0], copy, count);
    OS_Free(copy);
}

// ---- level triggers

void PORT_LevelTriggerInit(PORT_LevelTrigger* t, uint16_t capacity) {
    t->magic = PORT_TRIGGER_MAGIC;
    t->timeout_ms = 0;
    t->threshold = 0;
    // The level starts at the capacity, so a trigger armed before the first
    // PORT_LevelTriggerSetLevel fires at once for any threshold up to the capacity.
    t->level = capacity;
    t->capacity = capacity;
    t->callback = nullptr;
    t->user = 0;
    // The timer holds the address of the trigger, so the trigger must not move in memory until it
    // is destroyed.
    t->timer = OS_TimerCreateWithArg(&PORT_LevelTriggerOnTimeout, OS_PtrToU32(t));
}

void PORT_LevelTriggerArm(PORT_LevelTrigger* t, PORT_Callback* callback, uint16_t timeout_ms, uint16_t threshold,
                          uint32_t user) {
    const uint32_t caller = SYSERR_CALLER();
    CheckTrigger(t, caller);
    if (threshold == 0) Fatal(0, 0, caller);
    PORT_Callback* fire = nullptr;
    {
        OS_SchedLock lock;
        t->timeout_ms = timeout_ms;
        t->threshold = threshold;
        t->user = user;
        t->callback = callback;
        // If the level already satisfies the threshold, the callback is taken out before it is
        // called, which makes it one-shot. Otherwise it waits for a level change or the timeout; a
        // timeout of 0 means it waits without limit.
        if (callback != nullptr && Holds(t)) {
            fire = callback;
            t->callback = nullptr;
        } else if (timeout_ms != 0) {
            OS_TimerStart(t->timer, timeout_ms);
        }
    }
    // The call is made after the scheduler lock is released, in the task that arms the trigger and
    // before this function returns. The callback may arm the trigger again.
    if (fire != nullptr) fire(user);
}

void PORT_LevelTriggerSetLevel(PORT_LevelTrigger* t, uint16_t level) {
    CheckTrigger(t, SYSERR_CALLER());
    PORT_Callback* fire = nullptr;
    uint32_t user = 0;
    {
        OS_SchedLock lock;
        t->level = level;
        // With a threshold of 100, a move from level 40 to 120 fires the callback, and a later
        // move to 130 does nothing until the trigger is armed again.
        if (t->callback != nullptr && Holds(t)) {
            OS_TimerStop(t->timer);
            fire = t->callback;
            user = t->user;
            t->callback = nullptr;
        }
    }
    if (fire != nullptr) fire(user);
}

void PORT_LevelTriggerOnTimeout(uint32_t* trigger_address) {
    auto* t = OS_U32ToPtr<PORT_LevelTrigger>(*trigger_address);
    PORT_Callback* fire = nullptr;
    uint32_t user = 0;
    {
        OS_SchedLock lock;
        if (t->magic != PORT_TRIGGER_MAGIC) return;
        // The callback gets the same argument as when the level is reached, so it must look at the
        // port itself to tell a timeout from enough bytes or space. A null here means the callback
        // was already fired or cancelled.
        fire = t->callback;
        user = t->user;
        t->callback = nullptr;
    }
    if (fire != nullptr) fire(user);
}

void PORT_LevelTriggerCancel(PORT_LevelTrigger* t) {
    CheckTrigger(t, SYSERR_CALLER());
    OS_SchedLock lock;
    // The waiting callback is dropped without being called.
    t->callback = nullptr;
    OS_TimerStop(t->timer);
}

void PORT_LevelTriggerDestroy(PORT_LevelTrigger* t) {
    const uint32_t caller = SYSERR_CALLER();
    CheckTrigger(t, caller);
    if (t->timer == nullptr) Fatal(0, 0, caller);
    OS_TimerDelete(&t->timer);
    // Marking the trigger makes any later arm, level change or cancel a fatal stop, as long as its
    // memory is not reused.
    t->magic = PORT_TRIGGER_DESTROYED;
}

}  // extern "C"
