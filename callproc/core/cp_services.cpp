/*
 * Serves small call-processing jobs that share two static records, one for the value listeners and
 * one for the DSP traffic. A new value travels from the notify call through the mutex-guarded
 * pointer array to the listeners, and it is kept so that a listener added later starts from it.
 * The DSP half keeps one completion hook at a time: the request stores it, and the matching answer
 * takes it out and runs it. The status watch expires in timer context and is passed to the "CP
 * task" before it acts. Both halves need their init call first, and the code after a SYSERR_Fatal
 * relies on that call not returning.
 */
#include "callproc/core/cp_services.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/scan/cp_scan_meas.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/rh_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

// ---- value listeners (any task)

struct Listeners {
    uint8_t ready;  // read under the scheduler lock
    cyg_mutex_t mutex;
    // The first count entries are in use and distinct; capacity is the allocated length.
    CP_ValueListener** array;
    uint16_t capacity;
    uint16_t count;
    uint16_t value;
};
Listeners g_list{};

// A false answer means the mutex may not be initialised yet, so callers test this before they
// touch it.
bool IsReady() {
    cyg_scheduler_lock();
    const bool ready = g_list.ready != 0;
    cyg_scheduler_unlock();
    return ready;
}

// ---- DSP request hook and status watch ("CP task")

struct Dsp {
    uint8_t ready;
    CP_DspRequestHook* hook;
    uint16_t lastStatus;
    uint16_t armedBy;  // the last status other than 1: the one the watch stops for
    OS_Timer* watch;
    uint32_t stale;  // answers still to come for requests that were forgotten
};
Dsp g_dsp{};

// ---- value hooks: two installable hooks told every radio event (any task)

CP_ValueHook* g_valueHooks[CP_VALUE_HOOKS] = {};

// Hooks run in the caller's context, in index order, and an empty slot is skipped.
void OnRadioEvent(uint32_t code) {
    for (CP_ValueHook* hook : g_valueHooks) {
        if (hook != nullptr) hook(code);
    }
}

void WatchExpiredInCp(void*) { CP_DspStatusExpired(); }
// The timer callback only posts, so the timer is deleted and the status read in the "CP task",
// where the rest of g_dsp is used.
void WatchExpired() { OS_PostCall(OS_TASK_CP, WatchExpiredInCp); }

}  // namespace

extern "C" {

void CP_InitListenerList(void) { CP_InitValueListeners(); }

void CP_InitValueListeners(void) {
    cyg_scheduler_lock();
    const bool done = g_list.ready != 0;
    cyg_scheduler_unlock();
    if (done) return;
    cyg_mutex_init(&g_list.mutex);
    if (!cyg_mutex_lock(&g_list.mutex)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_list.array = static_cast<CP_ValueListener**>(OS_Malloc(sizeof(CP_ValueListener*) * CP_VALUE_LISTENERS_START));
    g_list.count = 0;
    g_list.capacity = CP_VALUE_LISTENERS_START;
    cyg_scheduler_lock();
    // Ready is raised last, after array, count and capacity are set, so a task that sees it finds
    // a usable list.
    g_list.ready = 1;
    cyg_scheduler_unlock();
    cyg_mutex_unlock(&g_list.mutex);
}

// Returns false when the list is not ready or the mutex wait is broken off. A listener already
// present gives true without a second entry or a new first notice.
bool CP_AddValueListener(CP_ValueListener* fn) {
    if (!IsReady() || !cyg_mutex_lock(&g_list.mutex)) return false;
    if (g_list.array == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    for (uint16_t i = 0; i < g_list.count; ++i) {
        if (g_list.array[i] == fn) {
            cyg_mutex_unlock(&g_list.mutex);
            return true;
        }
    }
    // Growth goes by allocate, copy, free: with a capacity of 2, the third distinct listener moves
    // the two old pointers into a block of 4.
    if (g_list.count == g_list.capacity) {
        const uint16_t grown = static_cast<uint16_t>(g_list.capacity + 2);
        auto** array = static_cast<CP_ValueListener**>(OS_Malloc(sizeof(CP_ValueListener*) * grown));
        std::memcpy(array, g_list.array, sizeof(CP_ValueListener*) * g_list.count);
        OS_Free(g_list.array);
        g_list.array = array;
        g_list.capacity = grown;
    }
    g_list.array[g_list.count++] = fn;
    // The new listener at once gets the current value as kind 0, still under the mutex. An eCos
    // mutex is not recursive, so a listener must not add, remove or notify from its own call.
    const CP_ValueNotice first{0, 0, g_list.value};
    fn(&first);
    cyg_mutex_unlock(&g_list.mutex);
    return true;
}

void CP_RemoveValueListener(CP_ValueListener* fn) {
    if (!IsReady() || !cyg_mutex_lock(&g_list.mutex)) return;
    // Closes the gap in place and keeps the order of the rest: A, B, C without B becomes A, C with
    // count 2. The capacity does not shrink.
    uint16_t kept = 0;
    for (uint16_t i = 0; i < g_list.count; ++i) {
        if (g_list.array[i] != fn) g_list.array[kept++] = g_list.array[i];
    }
    g_list.count = kept;
    cyg_mutex_unlock(&g_list.mutex);
}

void CP_NotifyValueListeners(uint8_t kind, uint8_t second, uint16_t value) {
    // Stored ahead of the checks, so a value notified before the list is ready still reaches later
    // listeners as their first notice.
    g_list.value = value;
    if (kind > 8) {
        SYSERR_Report(CP_ERR_VALUE_KIND, SYSERR_HERE(), kind, value);
        return;
    }
    if (!IsReady() || !cyg_mutex_lock(&g_list.mutex)) return;
    const CP_ValueNotice notice{kind, second, value};
    for (uint16_t i = 0; i < g_list.count; ++i) g_list.array[i](&notice);
    cyg_mutex_unlock(&g_list.mutex);
}

uint16_t CP_GetListenedValue(void) { return g_list.value; }

void CP_InitDspRequest(void) {
    if (g_dsp.ready != 0) return;
    if (DSP_SendMessage(CP_DSP_MSG_ENABLE_STATUS, 0, nullptr, 0) != 0) {
        SYSERR_Fatal(CP_DSP_MSG_ENABLE_STATUS, 0, SYSERR_HERE());
    }
    if (g_dsp.watch != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_dsp.lastStatus = 0;
    g_dsp.hook = nullptr;
    g_dsp.ready = 1;
}

void CP_DspRequestWithHook(const uint8_t* record, CP_DspRequestHook* hook) {
    if (record == nullptr || hook == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // With byte 2 at 0 nothing is sent and the hook is not stored, so the caller gets no callback.
    if (record[2] == 0) return;
    // One slot holds the pending hook, so a second request before the answer or a reset stops the
    // radio.
    if (g_dsp.hook != nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
    g_dsp.hook = hook;
    uint8_t item[4];
    std::memcpy(item, record, sizeof item);
    if (DSP_SendMessage(CP_DSP_MSG_REQUEST, 0, nullptr, 1, uint32_t{4}, static_cast<void*>(item), uint32_t{0}) !=
        0) {
        SYSERR_Fatal(CP_DSP_MSG_REQUEST, 0, SYSERR_HERE());
    }
}

// The answer holds a big-endian error in bytes 0 and 1, the code in byte 2 and the data from byte
// 4. The error is tested first, so it is fatal even in an answer to a forgotten request.
void CP_OnDspRecordList(const uint8_t* answer) {
    if (answer == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const uint16_t error = be::Get16(answer);
    const uint8_t code = answer[2];
    if (error != 0) SYSERR_Fatal(code, error, SYSERR_HERE());
    if (code == 0) return;
    // Answers come in the order of their requests: while a forgotten
    // request's answer is still due, the next one is that answer.
    if (g_dsp.stale != 0) {
        --g_dsp.stale;
        return;
    }
    CP_DspRequestHook* hook = g_dsp.hook;
    if (hook == nullptr) SYSERR_Fatal(code, 0, SYSERR_HERE());
    // The slot is emptied before the call so that the hook can issue the next request itself.
    g_dsp.hook = nullptr;
    hook(answer + 4);
}

void CP_ResetDspValueRequest(void) {
    // Without a pending hook no answer is due, so a repeated reset must not raise stale, or a
    // later valid answer would be dropped.
    if (g_dsp.hook == nullptr) return;
    g_dsp.hook = nullptr;
    ++g_dsp.stale;
}

void CP_RequestDspValue(const uint8_t record[4], CP_DspRequestHook* hook) { CP_DspRequestWithHook(record, hook); }

// A status of 1 is recorded but leaves a running watch alone. Any other status starts the watch,
// creating the timer on first use.
void CP_OnDspStatus(uint16_t status) {
    g_dsp.lastStatus = status;
    if (status == 1) return;
    g_dsp.armedBy = status;
    if (g_dsp.watch == nullptr) g_dsp.watch = OS_TimerCreate(WatchExpired);
    OS_TimerStart(g_dsp.watch, CP_DSP_STATUS_WATCH_MS);
}

void CP_DspStatusExpired(void) {
    if (g_dsp.watch != nullptr) OS_TimerDelete(&g_dsp.watch);
    // The stop names the status that armed the watch: a later 1 does not
    // cancel the watch, and stopping with "1" would hide the cause.
    SYSERR_Fatal(g_dsp.armedBy, 0, SYSERR_HERE());
}

// On false, *out is left untouched. Mode 1 gives the current channel, mode 2 the identity part of
// the configured reference.
bool CP_GetRevertChannel(uint16_t channel, uint16_t* out) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, channel, SYSERR_HERE());
    const uint16_t mode = static_cast<uint16_t>(DB_ReadParam(nullptr, CP_PARAM_REVERT_MODE, channel, 0, 0, 0, 0));
    switch (mode) {
        case 0: return false;
        case 1: *out = CP_GetCurrentChannel(); return true;
        case 2:
            *out = static_cast<uint16_t>(DB_Identity(DB_ReadParam(nullptr, CP_PARAM_REVERT_CHANNEL, channel, 0, 0, 0, 0)));
            return true;
        default:
            // A mode this radio does not know names no channel: no revert
            // channel rather than an answer with nothing in it.
            return false;
    }
}

// A sampler that is active and not held, or a running measurement, is enough for busy. Otherwise a
// scan must be active with none landed and none paused.
bool CP_IsScanSideBusy(void) {
    if ((CP_SamplerIsActive() && !CP_SamplerIsHeld()) || CP_MeasIsBusy()) return true;
    if (!CP_ScanAnyActive() || CP_ScanAnyLanded()) return false;
    return !CP_ScanAnyPaused();
}

void CP_CopyDspIdText(uint8_t out[27]) {
    uint16_t words[13] = {};
    DSP_ReadIdWords(words);
    // Each word goes out high byte first, so 13 words fill bytes 0 to 25 and byte 26 ends the
    // text.
    for (uint32_t i = 0; i < 13; ++i) be::Put16(out + 2 * i, words[i]);
    out[26] = 0;
}

uint32_t CP_ValueListenerCapacityForTest(void) { return g_list.capacity; }
uint32_t CP_ValueListenerCountForTest(void) { return g_list.count; }
uint16_t CP_DspLastStatusForTest(void) { return g_dsp.lastStatus; }
bool CP_DspRequestPendingForTest(void) { return g_dsp.hook != nullptr; }

// Each test boot starts with a fresh heap and kernel: forget, never free.
void CP_InitValueHooks(void) {
    // A refusal is reported but does not stop the start; the hooks can still be set afterwards.
    if (SIG_AddRadioEventListener(OnRadioEvent) == 0) SYSERR_Report(CP_ERR_VALUE_HOOKS_LISTENER, SYSERR_HERE(), 0, 0);
    for (CP_ValueHook*& hook : g_valueHooks) hook = nullptr;
}

// An index beyond the table is ignored. Hooks must be set after CP_InitValueHooks, which clears
// both.
void CP_SetValueHook(uint32_t index, CP_ValueHook* hook) {
    if (index < CP_VALUE_HOOKS) g_valueHooks[index] = hook;
}

void CP_ServicesResetForTest(void) {
    for (CP_ValueHook*& hook : g_valueHooks) hook = nullptr;
    g_list = Listeners{};
    g_dsp = Dsp{};
}

}  // extern "C"

extern "C" void CP_ClockStartRefresh(void) { STANDIN_Call("CP_ClockStartRefresh", nullptr); }
