// The orderly shutdown sequence of the "PERS task".
//
// Every continuation (a listener's acknowledgement, the user interface's
// finish, the settings and file system completions, the step timer) comes
// back to the "PERS task" as a call-message, so the steps never overlap.
// The step timer guards every wait: whichever state it expires in, the
// sequence goes on to the next step, so a silent module delays the radio
// but never keeps it from saving its data and going down.
#include "callproc/shutdown/cp_shutdown.h"

#include "drivers/hal_monitor.h"
#include "mmi/uimmi_audio.h"
#include "net/portmgr.h"
#include "otap/otap_control.h"
#include "plat/hooks.h"
#include "pers/pers_host.h"
#include "storage/nv_store.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kUiOffCode = 43;

struct Sequence {
    uint32_t state;
    uint32_t mode;
    uint32_t nodeAcks;
    uint8_t localAck;
    OS_Timer* timer;
    uint8_t secondWait;
    uint8_t announcePending;
    uint8_t announceSuppressed;
    SIG_ShutdownListener* listeners[SIG_SHUTDOWN_LISTENERS];
    uint16_t acks;
};

constexpr Sequence Initial() {
    Sequence s{};
    s.mode = SIG_SHUTDOWN_RESTART;
    s.announcePending = 1;
    return s;
}

Sequence g = Initial();
NV_ChangeRecord g_settings_saved{};
SIG_ShutdownFinalAction* g_final_for_test = nullptr;

void Post(OS_CallFunction* fn) { OS_PostCall(OS_TASK_PERS, fn); }

void StartTimer(uint32_t ms);
void Step3();
void Step4();
void Step5();
void Step6();
void Step7();

// ---- the final action

[[noreturn]] void RealFinalAction(uint32_t mode) {
    switch (mode) {
        case SIG_SHUTDOWN_RESTART: OS_RebootNow();
        case SIG_SHUTDOWN_MONITOR:
        case SIG_SHUTDOWN_MONITOR_QUIET: HAL_RunBoardMonitorMode1();
        case SIG_SHUTDOWN_HALT: OS_EnterHaltLoop(1);
        default: OS_EnterHaltLoop(0);
    }
}

void FinalAction() {
    if (g.state != SIG_SD_LISTENERS && g.state != SIG_SD_SAVED && g.state != SIG_SD_DONE) {
        SYSERR_Fatal(g.state, g.mode, SYSERR_HERE());
    }
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    static const char* const kText[] = {"orderly shutdown: switch-off", "orderly shutdown: restart",
                                        "orderly shutdown: board monitor", "orderly shutdown: board monitor",
                                        "orderly shutdown: halt"};
    PLAT_BootLog(g.mode <= SIG_SHUTDOWN_HALT ? kText[g.mode] : kText[0]);
    if (g_final_for_test != nullptr) {
        g_final_for_test(g.mode);
        return;
    }
    RealFinalAction(g.mode);
}

// ---- the step timer

void TimerExpiredInPers(void*) {
    switch (g.state) {
        case SIG_SD_LISTENERS:
            // A listener that never answers: go on as if it had, so the
            // settings and files are still written before the final action.
            Step3();
            break;
        case SIG_SD_UI:
            Step4();  // the user interface did not finish in time
            break;
        case SIG_SD_CP:
            // The "CP task" did not answer: save as if it had, with the
            // timer guarding the saving in turn.
            Step5();
            if (g.state == SIG_SD_SAVING) StartTimer(SIG_SD_STEP_MS);
            break;
        case SIG_SD_SAVING:
            if (g.secondWait == 0) {
                g.secondWait = 1;
                StartTimer(SIG_SD_SECOND_WAIT_MS);
            } else {
                StartTimer(SIG_SD_STEP_MS);
                Step7();
            }
            break;
        default: break;
    }
}

void TimerExpired() { Post(TimerExpiredInPers); }

void StartTimer(uint32_t ms) {
    if (g.timer == nullptr) g.timer = OS_TimerCreate(TimerExpired);
    OS_TimerStart(g.timer, ms);
}

// ---- the steps

void AckInPers(void*) {
    uint32_t n = 0;
    for (SIG_ShutdownListener* l : g.listeners) n += l != nullptr ? 1 : 0;
    if (n != 0) ++g.acks;
    if (g.acks != n) return;
    if (g.state == SIG_SD_LISTENERS) {
        Step3();
    } else {
        SYSERR_Report(SIG_ERR_ACK_STATE, SYSERR_HERE(), g.state, n);
    }
}

void Acknowledge() { Post(AckInPers); }

void UiFinishedInPers(void*) { Step4(); }
void UiFinished() { Post(UiFinishedInPers); }

void Step3() {
    g.state = SIG_SD_UI;
    StartTimer(SIG_SD_LISTENER_MS);
    const UIMMI_FinishRecord r{static_cast<uint8_t>(g.mode == SIG_SHUTDOWN_MONITOR_QUIET ? 1 : 0), UiFinished};
    UIMMI_KeypadFinish(&r);
}

void Step4() {
    if (g.state != SIG_SD_UI) {
        SYSERR_Report(SIG_ERR_UI_STATE, SYSERR_HERE(), g.state, g.mode);
        return;
    }
    StartTimer(SIG_SD_STEP_MS);
    PERS_SendMsg1C9C(kUiOffCode, 0);
    {
        struct {
            OS_Message header;
            uint8_t body[8];
        } m{};
        m.header = OS_Message{sizeof m, SIG_MSG_NODE_SHUTDOWN, OS_MSG_KIND_QUEUED};
        const uint8_t node = OS_GetLocalNodeId();
        m.body[0] = node;
        m.body[1] = 2;
        m.body[2] = node;
        be::Put32(m.body + 4, g.mode == SIG_SHUTDOWN_RESTART ? 2 : g.mode == SIG_SHUTDOWN_MONITOR ? 3 : 0);
        OS_PostMessage(OS_TASK_PERS, &m.header);
    }
    PORTMGR_ShutdownModems();
    {
        struct {
            OS_Message header;
            uint8_t body[4];
        } m{};
        m.header = OS_Message{sizeof m, SIG_MSG_CP_SHUTDOWN, OS_MSG_KIND_QUEUED};
        m.body[0] = g.mode == SIG_SHUTDOWN_SWITCH_OFF ? 1 : 0;
        OS_PostMessage(OS_TASK_CP, &m.header);
    }
    g.state = SIG_SD_CP;
    PERS_SetAppStateShutdown();
    if (g.mode == SIG_SHUTDOWN_SWITCH_OFF) SIG_SaveShutdownFlag(0);
    if (g.mode != SIG_SHUTDOWN_MONITOR_QUIET) PERS_ClockSaveState();
}

void SettingsDurableInPers(void*) { Step6(); }
void SettingsDurable(NV_ChangeRecord*, uint32_t) { Post(SettingsDurableInPers); }

void Step5() {
    if (g.state != SIG_SD_CP) return;  // a late or repeated 0x0C3A
    g.state = SIG_SD_SAVING;
    if (NV_Begin()) {
        g_settings_saved = NV_ChangeRecord{};
        g_settings_saved.function = SettingsDurable;
        NV_Commit(&g_settings_saved);
    } else {
        Step6();
    }
}

void FilesWrittenInPers(void*) { Step7(); }
void FilesWritten() { Post(FilesWrittenInPers); }

void Step6() {
    if (g.state != SIG_SD_SAVING) return;
    if (FS_PostWriteOut(FilesWritten) != 0) FS_SetIdleCompletion(FilesWritten);
}

void Step7() {
    if (g.state == SIG_SD_SAVING) g.state = SIG_SD_SAVED;
    if (g.state != SIG_SD_SAVED) return;  // the sequence has already ended
    g.state = SIG_SD_DONE;
    FinalAction();
}

}  // namespace

extern "C" {

void SIG_StartShutdown(uint32_t mode) {
    if (g.state != SIG_SD_IDLE) return;
    g.mode = mode;
    if (mode == SIG_SHUTDOWN_MONITOR_QUIET || mode > SIG_SHUTDOWN_HALT) {
        Step3();
        return;
    }
    OTAP_PostStop();
    SMLOG_Stop();
    g.state = SIG_SD_LISTENERS;
    StartTimer(SIG_SD_LISTENER_MS);
    for (SIG_ShutdownListener* l : g.listeners) {
        if (l != nullptr) l(Acknowledge);
    }
    if (g.listeners[0] == nullptr) Acknowledge();
}

void SIG_AddShutdownListener(SIG_ShutdownListener* listener) {
    if (g.state != SIG_SD_IDLE) SYSERR_Report(SIG_ERR_LISTENER_LATE, SYSERR_HERE(), g.state, 0);
    for (SIG_ShutdownListener*& l : g.listeners) {
        if (l == nullptr) {
            l = listener;
            return;
        }
    }
    SYSERR_Fatal(SIG_SHUTDOWN_LISTENERS, 0, SYSERR_HERE());
}

bool SIG_ShutdownInProgress(void) { return g.state != SIG_SD_IDLE; }

void SIG_ShutdownHandleMessage(const OS_Message* msg) {
    if (msg->number == SIG_MSG_CP_SHUTDOWN_DONE) {
        SIG_ShutdownOnCpDone();
    } else if (msg->number == SIG_MSG_NODE_ACK && msg->length >= sizeof(OS_Message) + 5) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg + 1);
        const uint8_t node = b[2];
        if (b[4] == 0) return;
        if (OS_IsLocalNode(node)) {
            g.localAck = 1;
        } else {
            const uint8_t slot = OS_NodeIdToSlot(node);
            if (slot < 32) g.nodeAcks |= 1u << slot;
        }
        if (g.state == SIG_SD_SAVED) Step7();
    }
}

void SIG_ShutdownOnCpDone(void) { Step5(); }

void SIG_AnnounceShutdown(void) {
    if (g.announcePending == 0 || g.announceSuppressed != 0) return;
    g.announcePending = 0;
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, SIG_MSG_ANNOUNCE, OS_MSG_KIND_QUEUED};
    be::Put16(m.body, 0x0300);
    m.body[2] = OS_GetLocalNodeId();
    m.body[3] = 2;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void SIG_SuppressShutdownAnnounce(uint8_t flag) { g.announceSuppressed = flag; }

void SIG_SaveShutdownFlag(uint8_t value) {
    if (!NV_Begin()) return;
    NV_WriteItem(SIG_ITEM_SHUTDOWN_FLAG, &value, 1);
    NV_Commit(nullptr);
}

uint32_t SIG_ShutdownState(void) { return g.state; }
uint32_t SIG_ShutdownMode(void) { return g.mode; }
uint32_t SIG_ShutdownNodeAcks(void) { return g.nodeAcks; }
uint8_t SIG_ShutdownLocalAck(void) { return g.localAck; }
void SIG_SetShutdownFinalActionForTest(SIG_ShutdownFinalAction* action) { g_final_for_test = action; }

// Forgets the sequence without freeing its timer: the heap may already be
// a new boot's.
void SIG_ShutdownResetForTest(void) {
    g = Initial();
    g_settings_saved = NV_ChangeRecord{};
}

}  // extern "C"
