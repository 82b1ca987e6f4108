// Channel activities: the chain of up to five activities ordered by level,
// their starts through the "CP task", the answers, suspends, releases and
// stop requests.
#include "callproc/context/cp_activity.h"

#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_context.h"
#include "callproc/scan/cp_scan_support.h"
#include "data_services/rds_channel.h"
#include "pers/pers_host.h"
#include "pers/pers_slots.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kNone = CP_ACTIVITY_NONE;

// A stop request waiting to be processed. One per handle: a later request
// for the same handle replaces the earlier one, but a request for another
// handle never overwrites it, so every accepted stop completes once.
struct StopRequest {
    uint8_t pending;
    uint8_t delivered;  // the stop event has reached the activity
    uint32_t value1;
    uint32_t value2;
    CP_ActivityStopDone* completion;
    uint32_t argument;
};

CP_Activity* g_slot[CP_ACTIVITY_SLOTS] = {};
uint32_t g_head = 0;
uint32_t g_outstanding = kNone;  // the activity started last, until it is off the radio
uint32_t g_releasing = kNone;
uint32_t g_awaited = kNone;  // where start answers apply
uint8_t g_announced = 0;
uint8_t g_wait_for_channel = 0;
StopRequest g_stop[CP_ACTIVITY_SLOTS] = {};

[[noreturn]] void Stop(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

CP_Activity* Act(uint32_t h) { return h < CP_ACTIVITY_SLOTS ? g_slot[h] : nullptr; }
CP_Activity* Head() { return Act(g_head); }

uint32_t Count() {
    uint32_t n = 0;
    for (CP_Activity* a : g_slot) n += a != nullptr ? 1 : 0;
    return n;
}

void Report(uint32_t code, uint32_t handle) {
    const CP_Activity* a = Act(handle);
    SYSERR_Report(code, SYSERR_CALLER(), handle, a != nullptr ? a->state : 0);
}

bool IsScan(const CP_Activity* a) { return a->kind == CP_ACT_KIND_SCAN; }

// A scan whose release goes to the scan side (0x1824, confirmed by 0x0C19).
bool ScanReleasesThroughCp(const CP_Activity* a) {
    return IsScan(a) && (a->scan_mode == 1 || (a->scan_mode == 0 && !CP_IsChannelBusy(a->channel)));
}

}  // namespace

extern "C" uint32_t CP_LinkActivity(CP_Activity* rec) {
    uint32_t h = 0;
    while (h < CP_ACTIVITY_SLOTS && g_slot[h] != nullptr) ++h;
    if (h == CP_ACTIVITY_SLOTS) Stop(h);
    g_slot[h] = rec;
    CP_Activity* head = Head();
    if (head == nullptr || head == rec) {
        rec->next = kNone;
        g_head = h;
        return h;
    }
    if (rec->level >= head->level) {
        rec->next = g_head;
        g_head = h;
        return h;
    }
    uint32_t prev = g_head;
    for (uint32_t step = 0; step < CP_ACTIVITY_SLOTS; ++step) {
        const uint32_t next = g_slot[prev]->next;
        if (next == kNone || (Act(next) != nullptr && Act(next)->level <= rec->level)) {
            rec->next = next;
            g_slot[prev]->next = h;
            return h;
        }
        if (Act(next) == nullptr) break;
        prev = next;
    }
    Stop(prev);  // broken chain
}

extern "C" void CP_UnlinkActivity(uint32_t h) {
    if (g_outstanding == h) g_outstanding = kNone;
    CP_Activity* a = Act(h);
    if (h == g_head) {
        if (a->next == kNone) Stop(h);  // the last remaining head
        g_head = a->next;
    } else {
        uint32_t p = 0;
        while (p < CP_ACTIVITY_SLOTS && (g_slot[p] == nullptr || g_slot[p]->next != h)) ++p;
        if (p == CP_ACTIVITY_SLOTS) Stop(h);  // nothing links to it
        g_slot[p]->next = a->next;
    }
    OS_Free(a);
    g_slot[h] = nullptr;
}

namespace {

void PostChannelRequest(uint16_t value, const CP_Activity* a) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, CP_MSG_CHANNEL_REQUEST, OS_MSG_KIND_QUEUED};
    be::Put16(m.body, value);
    m.body[2] = a->owner2 == 0 ? 1 : 0;
    m.body[3] = a->active_network;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

void PostTwoWords(uint16_t number, uint16_t a, uint16_t b) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    be::Put16(m.body, a);
    be::Put16(m.body + 2, b);
    OS_PostMessage(OS_TASK_CP, &m.header);
}

uint32_t Refuse(CP_Activity* rec, uint32_t* handle) {
    OS_Free(rec);
    *handle = kNone;
    return CP_SUBMIT_REFUSED;
}

bool HeadRefused() { return PERS_HasFreeSlot() || CP_IsDataCallHoldingRadio(); }

void ProcessStopCall(void* /*unused*/) { CP_ProcessActivityStop(); }
void SendReleaseCall(void* /*unused*/) { CP_SendActivityRelease(); }
void ConfirmHeadStopCall(void* /*unused*/) { CP_ConfirmHeadStop(); }

uint32_t BodyU32(const OS_Message* msg, unsigned offset) {
    return be::Get32(reinterpret_cast<const uint8_t*>(msg) + offset);
}
uint16_t BodyU16(const OS_Message* msg, unsigned offset) {
    return be::Get16(reinterpret_cast<const uint8_t*>(msg) + offset);
}

CP_Activity* Fill(uint32_t kind, uint32_t level, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                  const CP_ActivityCallbacks* callbacks, uint16_t channel) {
    CP_Activity* a = CP_NewActivity();
    if (a == nullptr) return nullptr;
    a->kind = kind;
    a->level = level;
    a->owner1 = owner1;
    a->owner2 = owner2;
    a->no_queue = no_queue;
    a->callbacks = callbacks;
    a->channel = channel;
    a->second_value = 0xFFFF;
    return a;
}

uint32_t SubmitOrRefuse(CP_Activity* a, uint32_t* handle) {
    if (a == nullptr) {
        *handle = kNone;
        return CP_SUBMIT_REFUSED;
    }
    return CP_SubmitActivity(a, handle);
}

}  // namespace

extern "C" {

void CP_ForgetActivitiesForTest(void) {
    for (CP_Activity*& a : g_slot) a = nullptr;
    CP_ResetActivities();
}

void CP_ResetActivities(void) {
    for (CP_Activity*& a : g_slot) {
        if (a != nullptr) OS_Free(a);
        a = nullptr;
    }
    g_head = 0;
    g_outstanding = g_releasing = g_awaited = kNone;
    g_announced = 0;
    g_wait_for_channel = 0;
    std::memset(g_stop, 0, sizeof g_stop);
}

// The radio's channel is kept by a data entry of kind 6 while the channel
// flag is set: then only such an entry lets a new head in.
bool CP_IsDataCallHoldingRadio(void) {
    if (CP_GetChannelFlag() == 0) return false;
    uint16_t value = 0;
    if (RDS_GetFlagAndValue(&value) == 0) return true;
    return DB_GetEntryKind(value) != 6;
}

CP_Activity* CP_NewActivity(void) {
    auto* a = static_cast<CP_Activity*>(OS_Malloc(sizeof(CP_Activity)));
    if (a != nullptr) std::memset(a, 0, sizeof *a);
    return a;
}

uint32_t CP_SubmitActivity(CP_Activity* rec, uint32_t* handle) {
    rec->next = kNone;
    rec->covering = kNone;
    rec->running_reported = 0;
    const CP_Activity* head = Head();
    uint32_t result;
    if (head != nullptr && rec->level < head->level) {
        if (rec->no_queue != 0) return Refuse(rec, handle);
        result = CP_SUBMIT_QUEUED;
    } else {
        if (HeadRefused()) return Refuse(rec, handle);
        result = CP_SUBMIT_STARTED;
    }
    const uint32_t h = CP_LinkActivity(rec);
    rec->state = CP_ACT_QUEUED;
    *handle = h;

    uint32_t below = rec->next;
    if (below == kNone) {
        if (g_head == h) {
            if (g_outstanding != kNone) Stop(g_outstanding);
            CP_StartNextActivity();
        }
        return result;
    }
    CP_Activity* b = Act(below);
    if ((rec->base != 0 && b->base != 0) || (b->base == 0 && b->no_queue != 0)) {
        // The new activity takes the place of the one below.
        b->covering = h;
        if (b->state == CP_ACT_SUSPENDING) CP_ConfirmActivityStop(below);
        CP_StopActivityEvent(below);
        return result;
    }
    if (g_head != h) return result;
    while (b != nullptr) {
        switch (b->state) {
            case CP_ACT_QUEUED:
                below = b->next;
                b = Act(below);
                continue;
            case CP_ACT_STARTING:
                b->state = CP_ACT_PREEMPTED;
                b->start_count = 0;
                break;
            case CP_ACT_RUNNING:
            case CP_ACT_FAILED: CP_SuspendActivity(below); break;
            case CP_ACT_SUSPENDED: CP_ActivitySuspended(below); break;
            case CP_ACT_RELEASING: CP_StartNextActivity(); break;
            default: break;
        }
        break;
    }
    return result;
}

uint32_t CP_StartContextActivity(uint32_t level, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                 uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel,
                                 uint8_t active_network) {
    CP_Activity* a = Fill(CP_ACT_KIND_CHANNEL, level, owner1, owner2, no_queue, callbacks, channel);
    if (a != nullptr) a->active_network = active_network;
    return SubmitOrRefuse(a, handle);
}

uint32_t CP_StartScanActivity(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t second_value,
                              uint32_t scan_mode, uint32_t scan_option, uint32_t* handle,
                              const CP_ActivityCallbacks* callbacks) {
    RDS_StopAllWork();
    CP_Activity* a = Fill(CP_ACT_KIND_SCAN, 3, owner1, owner2, 0, callbacks, channel);
    if (a != nullptr) {
        a->base = 1;
        a->second_value = second_value;
        a->scan_mode = scan_mode;
        a->scan_option = scan_option;
    }
    return SubmitOrRefuse(a, handle);
}

uint32_t CP_StartCurrentChannelActivity(uint32_t level, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                        uint32_t* handle, const CP_ActivityCallbacks* callbacks) {
    const CP_Activity* head = Head();
    if (head == nullptr) Stop(0);
    uint16_t channel = 0xFFFF;
    if (const CP_Activity* r = Act(g_releasing)) {
        channel = r->channel;
    } else if (!IsScan(head) || CP_IsChannelBusy(head->channel)) {
        channel = head->channel;
    }
    return SubmitOrRefuse(Fill(CP_ACT_KIND_CURRENT, level, owner1, owner2, no_queue, callbacks, channel), handle);
}

// ---- stops

bool CP_RequestActivityStop(uint32_t handle, uint32_t value1, uint32_t value2, CP_ActivityStopDone* completion,
                            uint32_t argument) {
    const CP_Activity* a = Act(handle);
    if (a == nullptr || a->base != 0) return false;
    g_stop[handle] = StopRequest{1, 0, value1, value2, completion, argument};
    OS_PostCall(OS_TASK_PERS, ProcessStopCall);
    return true;
}

bool CP_StopActivity(uint32_t handle, uint32_t value1, uint32_t value2, CP_ActivityStopDone* completion) {
    return CP_RequestActivityStop(handle, value1, value2, completion, 0);
}

void CP_ProcessActivityStop(void) {
    for (uint32_t h = 0; h < CP_ACTIVITY_SLOTS; ++h) {
        StopRequest& s = g_stop[h];
        if (s.pending == 0 || s.delivered != 0) continue;
        if (Act(h) != nullptr) {
            if (h == g_head && CP_IsStopDeferred()) continue;  // held until 0x141C
            s.delivered = 1;
            CP_StopActivityEvent(h);
        } else {
            const StopRequest done = s;
            s = StopRequest{};
            if (done.completion != nullptr) done.completion(h, done.value1, done.value2, done.argument);
        }
    }
}

void CP_StopActivityEvent(uint32_t handle) {
    CP_Activity* a = Act(handle);
    if (a == nullptr) return;
    switch (a->state) {
        case CP_ACT_QUEUED: CP_RemoveActivity(handle); break;
        case CP_ACT_STARTING:
        case CP_ACT_PREEMPTED: a->state = CP_ACT_STOP_AFTER_START; break;
        case CP_ACT_RUNNING:
        case CP_ACT_SUSPENDING:
        case CP_ACT_SUSPENDED:
        case CP_ACT_FAILED: CP_ReleaseActivity(handle); break;
        default: break;
    }
}

void CP_ReleaseActivity(uint32_t handle) {
    CP_Activity* a = Act(handle);
    a->state = CP_ACT_RELEASING;
    if (!ScanReleasesThroughCp(a)) {
        if (g_outstanding == handle) g_outstanding = kNone;
        if (a->base == 0) {
            CP_ActivityReleased(handle);
            return;
        }
    }
    g_releasing = handle;
    OS_PostCall(OS_TASK_PERS, SendReleaseCall);
}

void CP_SendActivityRelease(void) {
    const CP_Activity* a = Act(g_releasing);
    if (a == nullptr) return;
    if (IsScan(a)) {
        if (ScanReleasesThroughCp(a)) OS_PostEvent(OS_TASK_CP, CP_MSG_SCAN_RELEASE, 0);
        return;  // the scan side confirms with 0x0C19
    }
    CP_ActivityReleased(g_releasing);
}

void CP_ActivityReleased(uint32_t handle) {
    const CP_Activity* a = Act(handle);
    if (a == nullptr || a->state != CP_ACT_RELEASING) {
        Report(CP_ERR_ACT_RELEASE_CONFIRM, handle);
        return;
    }
    CP_RemoveActivity(handle);
}

void CP_RemoveActivity(uint32_t handle) {
    CP_Activity* a = Act(handle);
    if (a == nullptr) return;
    if (g_outstanding == handle) g_outstanding = kNone;
    if (g_releasing == handle) g_releasing = kNone;
    a->state = CP_ACT_RELEASED;
    const StopRequest stop = g_stop[handle];
    g_stop[handle] = StopRequest{};
    const CP_ActivityCallbacks* cb = a->callbacks;
    const uint32_t owner1 = a->owner1;
    const uint32_t owner2 = a->owner2;
    uint32_t cover1 = owner1;
    uint32_t cover2 = 8;
    if (const CP_Activity* c = Act(a->covering)) {
        cover1 = c->owner1;
        cover2 = c->owner2;
    }
    CP_UnlinkActivity(handle);
    CP_StartNextActivity();
    if (stop.pending != 0) {
        if (stop.completion != nullptr) stop.completion(handle, stop.value1, stop.value2, stop.argument);
        return;
    }
    CP_ClearChannelChangeLock();
    if (cb != nullptr && cb->released != nullptr) cb->released(handle, owner1, owner2, cover1, cover2);
}

bool CP_IsStopDeferred(void) { return PERS_HasFreeSlot() || CP_GetChannelFlag() != 0; }

// ---- starts

void CP_StartNextActivity(void) {
    const CP_Activity* head = Head();
    if (g_outstanding != kNone || head == nullptr) return;
    if (head->base != 0 && g_releasing != kNone) return;
    CP_StartHeadActivity();
}

void CP_StartHeadActivity(void) {
    const CP_Activity* head = Head();
    if (head == nullptr) return;
    switch (head->state) {
        case CP_ACT_QUEUED:
        case CP_ACT_SUSPENDED:
        case CP_ACT_FAILED: CP_StartActivity(g_head); break;
        case CP_ACT_STOP_AFTER_START:
        case CP_ACT_PREEMPTED:
        case CP_ACT_SUSPENDING:
        case CP_ACT_RELEASED: Report(CP_ERR_ACT_RESTART, g_head); break;
        default: break;
    }
}

void CP_StartActivity(uint32_t handle) {
    CP_Activity* a = Act(handle);
    if (g_outstanding != kNone) Stop(g_outstanding);
    a->state = CP_ACT_STARTING;
    a->start_count++;
    g_awaited = handle;
    g_outstanding = handle;
    switch (a->kind) {
        case CP_ACT_KIND_CHANNEL:
            SIG_PostMonitorForceOn();
            if (a->channel == 0xFFFF) {
                OS_PostEvent(OS_TASK_CP, CP_MSG_NO_CHANNEL_REQUEST, 0);
                CP_ActivityEvent();
            } else {
                if (!DB_IsLoaded(1)) Stop(a->channel);
                PostChannelRequest(DB_GetParam010701(a->channel), a);
            }
            break;
        case CP_ACT_KIND_SCAN:
            g_wait_for_channel = 0;
            if (a->resumed != 0) {
                if (CP_IsChannelBusy(a->channel)) {
                    SIG_PostMonitorForceOn();
                    PostChannelRequest(a->second_value, a);  // the busy list gives no entry
                } else {
                    OS_PostEvent(OS_TASK_CP, CP_MSG_SCAN_RESUME, 0);
                }
            } else {
                CP_SendScanRequest(a->channel, a->second_value);
                SIG_PostMonitorForceOn();
            }
            break;
        case CP_ACT_KIND_CURRENT:
            if (a->channel != 0xFFFF || (g_wait_for_channel != 0 && CP_GetScanChannelConfirmed() != 0)) {
                CP_ActivityEvent();
            } else if (CP_GetPendingChannelWord() == 0) {
                CP_ActivityFailed(7);
            } else {
                g_wait_for_channel = 1;
                if (!(CP_IsChannelBusy(CP_GetPendingListChannel()) && CP_IsPendingListActive())) {
                    CP_ScanPostUserSelect(0xFFFF);
                }
            }
            break;
        default: break;
    }
}

void CP_SendScanRequest(uint16_t channel, uint16_t value) {
    if (!DB_IsLoaded(1)) Stop(channel);
    const bool on = DB_ReadParam(nullptr, 0x011003, channel, 0, 0, 0, 0) != 0;
    const bool busy = CP_IsChannelBusy(channel);
    if (!busy && RDS_GetServiceMachineState() == 3) RDS_PostServiceEvent5(0);
    if (busy) return;
    if (on || RDS_ScanOverride()) {
        PostTwoWords(CP_MSG_SCAN_REQUEST_ON, channel, value);
        if (CP_GetPendingChannelWord() != 0) CP_ScanPostUserChannel(CP_GetPendingListChannel());
    } else {
        PostTwoWords(CP_MSG_SCAN_REQUEST_OFF, channel, value);
    }
}

// ---- answers

void CP_ActivityEvent(void) {
    const uint32_t h = g_awaited;
    CP_Activity* a = Act(h);
    if (a == nullptr) {
        Report(CP_ERR_ACT_START_ANSWER, h);
        return;
    }
    switch (a->state) {
        case CP_ACT_STARTING: CP_ActivityUp(h); break;
        case CP_ACT_STOP_AFTER_START: CP_ReleaseActivity(h); break;
        case CP_ACT_PREEMPTED: CP_SuspendActivity(h); break;
        case CP_ACT_RUNNING: break;
        case CP_ACT_FAILED:
            if (g_outstanding != h) Stop(h);
            g_outstanding = kNone;
            CP_StartActivity(h);
            break;
        default: Report(CP_ERR_ACT_START_ANSWER, h); break;
    }
}

void CP_ActivityUp(uint32_t handle) {
    CP_Activity* a = Act(handle);
    a->state = CP_ACT_RUNNING;
    a->start_count = 0;
    if (const CP_ActivityCallbacks* cb = a->callbacks) {
        if (a->running_reported == 0) {
            CP_ClearChannelChangeLock();
            if (cb->running != nullptr) cb->running(handle, a->owner1, a->owner2);
            if (Act(handle) != a) return;  // removed by its owner
            a->running_reported = 1;
        }
        if (a->resumed != 0 && cb->resumed != nullptr) {
            cb->resumed(handle, a->owner1, 5);
            if (Act(handle) != a) return;
        }
    }
    if (a->resumed != 0) {
        a->resumed = 0;
        if (a->base != 0 && a->kind == CP_ACT_KIND_CHANNEL) CP_IndicationRefresh();
    } else if (a->base != 0) {
        if (IsScan(a)) CP_IndicationOnChannelEvent(2);
        else if (a->kind == CP_ACT_KIND_CHANNEL) CP_IndicationOnChannelEvent(DB_HasEqualPairChecked(a->channel));
    }
    if (IsScan(a) && CP_IsChannelBusy(a->channel)) CP_CompleteChannelChange(3, 0xFFFF);
    if (a->kind == CP_ACT_KIND_CHANNEL) {
        RDS_OnChannelActivityUp(a->channel, a->base == 0 ? 1 : 0);
        if (CP_CurrentContext() != nullptr) {
            const uint16_t c = CP_GetContextChannel();
            if (CP_IsActiveNetworkId(c) != 0) CP_SetChannelIndicationOn(0, c);
        }
        RDS_PostChannelWord(a->channel, 0);
    } else if (IsScan(a) && (a->scan_mode == 1 || (a->scan_mode == 0 && a->scan_option == 0))) {
        RDS_PostChannelWord(0, a->second_value);
    }
    if (g_announced == 0) {
        g_announced = 1;
        CP_AnnounceChannelList();
    }
    if (a->base != 0) CP_EndContext(CP_END_OPERATION);
}

void CP_ActivityFailed(uint32_t code) {
    const uint32_t h = g_awaited;
    CP_Activity* a = Act(h);
    if (a == nullptr || a->state != CP_ACT_STARTING) {
        Report(CP_ERR_ACT_FAILURE_STATE, h);
        return;
    }
    a->state = CP_ACT_FAILED;
    if (code == 4 && a->start_count <= 2) return;  // the next start answer starts it again
    g_outstanding = kNone;
    const CP_ActivityCallbacks* cb = a->callbacks;
    const uint32_t owner1 = a->owner1;
    const uint32_t owner2 = a->owner2;
    if (h == g_head && Count() == 1) {
        // It stays linked, failed.
        if (code != 2) {
            if (!CP_RestoreChannelAtStart()) {
                // Nothing stored to go back to: the radio stays without a
                // channel until the user selects one.
                SYSERR_Report(CP_ERR_ACT_NOTHING_RESTORED, SYSERR_HERE(), h, code);
            }
            CP_ClearChannelChangeLock();
            if (cb != nullptr && cb->failed != nullptr) cb->failed(h, code, owner1, owner2);
        }
        CP_EndContext(CP_END_ACTIVITY_FAILED);
        return;
    }
    const StopRequest stop = g_stop[h];
    g_stop[h] = StopRequest{};
    CP_UnlinkActivity(h);
    CP_StartNextActivity();
    if (cb != nullptr && cb->failed != nullptr) cb->failed(h, code, owner1, owner2);
    // A stop that was waiting for this activity completes now: its slot may
    // be taken by another activity before the stop would be processed.
    if (stop.pending != 0 && stop.completion != nullptr) stop.completion(h, stop.value1, stop.value2, stop.argument);
    CP_EndContext(CP_END_ACTIVITY_FAILED);
}

void CP_SuspendActivity(uint32_t handle) {
    CP_Activity* a = Act(handle);
    a->state = CP_ACT_SUSPENDING;
    a->resumed = 1;
    if (a->callbacks != nullptr && a->callbacks->suspending != nullptr) {
        a->callbacks->suspending(handle, a->owner1, a->owner2);
    }
    if (IsScan(a)) {
        if (CP_IsChannelBusy(a->channel)) OS_PostCall(OS_TASK_PERS, ConfirmHeadStopCall);
        else OS_PostEvent(OS_TASK_CP, CP_MSG_SCAN_SUSPEND, 0);
        return;
    }
    CP_ConfirmActivityStop(handle);
}

void CP_ConfirmActivityStop(uint32_t handle) {
    const CP_Activity* a = Act(handle);
    if (a == nullptr || a->state != CP_ACT_SUSPENDING) {
        Report(CP_ERR_ACT_SUSPEND_CONFIRM, handle);
        return;
    }
    CP_ActivitySuspended(handle);
}

// The activity being taken off the radio is the one started last.
void CP_ConfirmHeadStop(void) { CP_ConfirmActivityStop(g_outstanding); }

void CP_ActivitySuspended(uint32_t handle) {
    Act(handle)->state = CP_ACT_SUSPENDED;
    if (g_outstanding != handle) Stop(handle);
    g_outstanding = kNone;
    CP_StartNextActivity();
}

void CP_RetryFailedBase(void) {
    const CP_Activity* head = Head();
    if (head != nullptr && Count() == 1 && head->base != 0 && g_awaited == g_head && head->state == CP_ACT_FAILED) {
        CP_StartHeadActivity();
    }
}

bool CP_IsOverlayScan(void) {
    const CP_Activity* head = Head();
    return head != nullptr && head->base == 0 && (head->kind == CP_ACT_KIND_CHANNEL || IsScan(head));
}

// ---- messages from the "CP task"

void CP_HandleStartFailure(const OS_Message* msg) {
    const uint32_t c = BodyU32(msg, 8);
    CP_ActivityFailed(c == 0 ? 4 : c == 1 ? 2 : 1);
}

void CP_HandleScanStarted(const OS_Message* msg) {
    const uint16_t member = BodyU16(msg, 10);
    CP_SetCurrentListEntry(member);
    RDS_NoteSelectedChannel(member, 0);
    CP_RecordScanStartMember(BodyU16(msg, 12));
    CP_ActivityEvent();
    if (PERS_ReadMode35() != 0) PERS_SetMode35On(0, 1, 0);
    if (!CP_IsChannelBusy(member)) RDS_ClearPendingItem();
}

void CP_HandleStartFailed(const OS_Message* msg) { CP_ActivityFailed(BodyU32(msg, 12)); }

void CP_HandleReleaseDone(const OS_Message* /*msg*/) {
    if (g_releasing == kNone) {
        SYSERR_Report(CP_ERR_ACT_NO_RELEASE_HANDLE, SYSERR_HERE(), 0, 0);
        return;
    }
    CP_ActivityReleased(g_releasing);
    CP_ClearListChangePending();
}

void CP_HandleSuspendDone(const OS_Message* /*msg*/) {
    for (uint32_t h = 0; h < CP_ACTIVITY_SLOTS; ++h) {
        const CP_Activity* a = Act(h);
        if (a != nullptr && IsScan(a) && a->state == CP_ACT_SUSPENDING) {
            CP_ConfirmActivityStop(h);
            return;
        }
    }
    SYSERR_Report(CP_ERR_ACT_NO_SUSPEND_HANDLE, SYSERR_HERE(), 0, 0);
}

void CP_HandleScanResumed(const OS_Message* /*msg*/) { CP_ActivityEvent(); }

bool CP_DispatchActivityMessage(const OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_CHANNEL_READY: CP_HandleChannelReady(msg); return true;
        case CP_MSG_START_FAILURE: CP_HandleStartFailure(msg); return true;
        case CP_MSG_SCAN_STARTED: CP_HandleScanStarted(msg); return true;
        case CP_MSG_SCAN_START_FAILED: CP_HandleStartFailed(msg); return true;
        case CP_MSG_RELEASE_DONE: CP_HandleReleaseDone(msg); return true;
        case CP_MSG_SUSPEND_DONE: CP_HandleSuspendDone(msg); return true;
        case CP_MSG_SCAN_RESUMED: CP_HandleScanResumed(msg); return true;
        case CP_MSG_STOP_AGAIN: CP_ProcessActivityStop(); return true;
        default: return false;
    }
}

// ---- getters

uint32_t CP_GetHeadHandle(void) { return g_head; }
uint32_t CP_GetAwaitedHandle(void) { return g_awaited; }
uint32_t CP_GetOutstandingStart(void) { return g_outstanding; }
CP_Activity* CP_GetActivity(uint32_t handle) { return Act(handle); }
uint32_t CP_GetActivityState(uint32_t handle) { return Act(handle) != nullptr ? Act(handle)->state : 0; }
uint32_t CP_GetActivityLevel(uint32_t handle) { return Act(handle) != nullptr ? Act(handle)->level : 0; }
uint16_t CP_GetActivityChannel(uint32_t handle) {
    return Act(handle) != nullptr ? Act(handle)->channel : 0xFFFF;
}
uint16_t CP_GetActivitySecondValue(uint32_t handle) {
    return Act(handle) != nullptr ? Act(handle)->second_value : 0xFFFF;
}
uint32_t CP_GetActivityKind(uint32_t handle) {
    return Act(handle) != nullptr ? Act(handle)->kind : CP_ACT_KIND_NOTHING;
}
void CP_GetActivityOwnerWords(uint32_t handle, uint32_t* owner1, uint32_t* owner2) {
    const CP_Activity* a = Act(handle);
    *owner1 = a != nullptr ? a->owner1 : 12;
    *owner2 = a != nullptr ? a->owner2 : 8;
}
uint32_t CP_GetActivityNext(uint32_t handle) { return Act(handle) != nullptr ? Act(handle)->next : kNone; }
uint8_t CP_GetActivityRunningReported(uint32_t handle) {
    return Act(handle) != nullptr ? Act(handle)->running_reported : 1;
}
bool CP_IsBaseActivity(uint32_t handle) { return Act(handle) != nullptr && Act(handle)->base != 0; }
bool CP_IsNoQueueActivity(uint32_t handle) { return Act(handle) != nullptr && Act(handle)->no_queue != 0; }
uint32_t CP_ActivityCount(void) { return Count(); }

}  // extern "C"
