// The application's session queries, resume and options hooks, and the
// pre-empt indication (see the header).
#include "trunked_app/trkapp_session.h"

#include "callproc/arbiter/cp_arbiter.h"
#include "pers/pers_requests.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

struct Session {
    TRKAPP_ResumeHook* resume_hook;
    uint8_t preempt_value;  // last pre-empt indication sent
    uint8_t options_answer;
    bool idle;
    uint8_t busy;
};
// Idle is the one field that does not start at zero, so a fresh or reset state answers that no
// session runs.
constexpr Session kStart{nullptr, 0, 0, true, 0};
Session g = kStart;

}  // namespace

extern "C" {

// Holds one hook at a time and keeps the first: a refused call leaves it in place. The third
// report argument tells the cases apart, 0 for a null hook and 1 for a second registration. To
// change hooks, remove the old one first.
void TRKAPP_RegisterResumeHook(TRKAPP_ResumeHook* hook) {
    if (hook == nullptr || g.resume_hook != nullptr) {
        SYSERR_Report(TRKAPP_ERR_RESUME_HOOK, SYSERR_CALLER(), hook == nullptr ? 0 : 1, 0);
        return;
    }
    g.resume_hook = hook;
}

void TRKAPP_RemoveResumeHook(void) { g.resume_hook = nullptr; }

void TRKAPP_RunResumeHook(uint8_t flag) {
    if (g.resume_hook != nullptr) g.resume_hook(flag);
}

uint8_t TRKAPP_RunOptionsHook(void) {
    STANDIN_Call("TRKAPP_RunOptionsHook", nullptr, g.options_answer);
    return g.options_answer;
}

bool TRKAPP_IsSessionIdle(void) {
    STANDIN_Call("TRKAPP_IsSessionIdle", nullptr, g.idle ? 1 : 0);
    return g.idle;
}

uint8_t TRKAPP_IsSessionBusyFlag(void) {
    STANDIN_Call("TRKAPP_IsSessionBusyFlag", nullptr, g.busy);
    return g.busy;
}

// Priority 0 is excluded as well as 17 and up: 1 and 16 answer true, 0 and 17 false.
bool TRKAPP_IsOwnerPriorityBelow17(void) {
    const uint32_t p = CP_ArbiterGetOwnerPriority();
    return p >= 1 && p <= 16;
}

void TRKAPP_SendPreemptIndication(uint8_t value) {
    // The remembered value starts at 0, so a first call with 0 posts nothing; the calls 1, 1, 0
    // post two messages.
    if (value == g.preempt_value) return;
    g.preempt_value = value;
    PERS_ValueMsg m{};
    m.header = OS_Message{sizeof m, TRKAPP_MSG_PREEMPT_INDICATION, OS_MSG_KIND_QUEUED};
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    // The unit addresses itself, so destination and source carry the same pair.
    m.address = PERS_NodeAddress{node, sub, node, sub};
    m.value = value;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void TRKAPP_SetOptionsHookAnswerForTest(uint8_t answer) { g.options_answer = answer; }
void TRKAPP_SetSessionIdleForTest(bool idle) { g.idle = idle; }
void TRKAPP_SetSessionBusyFlagForTest(uint8_t busy) { g.busy = busy; }
TRKAPP_ResumeHook* TRKAPP_ResumeHookForTest(void) { return g.resume_hook; }
void TRKAPP_SessionResetForTest(void) { g = kStart; }

}  // extern "C"
