// The timed service context (see the header).
#include "data_services/rds_timed_ctx.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_requests.h"
#include "data_services/rds_source_slots.h"
#include "data_services/rds_dispatch.h"
#include "dmr/services/dmr_svc_hold.h"
#include "maintenance/sci_services.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

// Holds a channel context for a computed time and tells the application when it begins and ends.
// RDS_StartTimedContext works out the duration and requests a transaction with
// RDS_TimedContextStart and RDS_TimedContextEnd as its callbacks. The first sets the holds and
// runs the duration timer, whose expiry requests the end; the second clears the holds and starts
// another timer for the closing message. g carries the duration and both timers between these
// steps.
constexpr uint32_t kUnblockBit = 8;

struct State {
    uint32_t duration;
    OS_Timer* after_end;
    OS_Timer* duration_timer;
};
State g{};

void Forward1CCF(uint8_t started) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(RDS_TIMED_CONTEXT_BYTES));
    std::memset(m, 0, RDS_TIMED_CONTEXT_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = RDS_TIMED_CONTEXT_BYTES;
    h->number = RDS_MSG_TIMED_CONTEXT;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = 3;
    m[9] = 2;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    m[16] = started;
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_TIMED_CONTEXT, h);
}

// Timer expiries become call-messages of the "PERS task".
void ExpiredCall(void*) {
    // The expiry arrives as a posted call, so another context may be current by then; only one of
    // this kind is asked to end.
    if (CP_GetContextType() == RDS_TIMED_CONTEXT_KIND) CP_RequestContextEnd(0, nullptr);
}
void DurationExpired() { OS_PostCall(OS_TASK_PERS, ExpiredCall); }

void AfterEndCall(void*) {
    PERS_SendMsg1C0B(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 4, 2, 2);
    // The timer serves one ending and is created again at the next.
    if (OS_TimerIsValid(g.after_end)) OS_TimerDelete(&g.after_end);
}
void AfterEndExpired() { OS_PostCall(OS_TASK_PERS, AfterEndCall); }

}  // namespace

extern "C" {

void RDS_StartTimedContext(uint16_t channel, uint32_t value, uint8_t multiplier) {
    // Cleared first, so a channel without a linked entry or stored seconds does not inherit the
    // previous duration.
    g.duration = 0;
    uint16_t linked = 0xFFFF;
    if (DB_LookupEntry0105(channel, &linked) && linked != 0xFFFF) {
        const uint32_t seconds = DB_ParamExists(nullptr, RDS_PARAM_CONTEXT_SECONDS, linked)
                                     ? DB_ReadParam(nullptr, RDS_PARAM_CONTEXT_SECONDS, linked, 0, 0, 0, 0)
                                     : 0;
        // Multiplier 3 with 20 seconds gives 60000 ms.
        g.duration = static_cast<uint32_t>(multiplier) * seconds * 1000u;
    }
    // With no duration nothing is announced and no transaction is requested.
    if (g.duration == 0) return;
    PERS_SendMsg1C0B(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 4, 1, 1);
    SCI_StartSimpleTransaction(4, 2, RDS_TIMED_CONTEXT_KIND, channel, value, 1, 0, RDS_TimedContextStart,
                               RDS_TimedContextEnd);
}

void RDS_TimedContextStart(void) {
    if (!OS_TimerIsValid(g.duration_timer)) g.duration_timer = OS_TimerCreate(DurationExpired);
    OS_TimerStart(g.duration_timer, g.duration);
    CP_SetRegistryHold();
    DMR_SetServiceHold();
    RDS_SlotsUnblock(kUnblockBit);
    Forward1CCF(1);
}

void RDS_TimedContextEnd(void) {
    Forward1CCF(0);
    // The context can end before its time is up; deleting the timer stops a later expiry from
    // reaching a following context.
    if (OS_TimerIsValid(g.duration_timer)) OS_TimerDelete(&g.duration_timer);
    CP_ClearRegistryHold();
    DMR_ClearServiceHold();
    // A second end while this timer still exists reuses it and starts the delay again.
    if (!OS_TimerIsValid(g.after_end)) g.after_end = OS_TimerCreate(AfterEndExpired);
    OS_TimerStart(g.after_end, RDS_TIMED_AFTER_END_MS);
}

uint32_t RDS_GetTimedContextDuration(void) { return g.duration; }

bool RDS_IsTimedContextTimerRunning(void) {
    return OS_TimerIsValid(g.duration_timer) && OS_TimerIsRunning(g.duration_timer);
}

void RDS_ResetTimedContext(void) {
    if (OS_TimerIsValid(g.duration_timer)) OS_TimerDelete(&g.duration_timer);
    if (OS_TimerIsValid(g.after_end)) OS_TimerDelete(&g.after_end);
    g = State{};
}

}  // extern "C"
