// The "UILOW task": the MMI's low-level task. It starts the MMI at boot,
// routes the group-0x1C messages and the 0x2400-0x27FF replies that reach it,
// runs the thread-usage sample and acknowledges the engine's power-down
// hand-shake. Keys, knobs and display driving live in the engine task.
#include "mmi/uilow_task.h"

#include <cstring>

#include "pers/pers_info.h"
#include "pers/pers_models.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_crash.h"
#include "system/os_msg.h"
#include "system/os_threadusage.h"
#include "system/os_task.h"
#include "system/os_bootargs.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrUnknownClass = 234;
constexpr uint32_t kErrUnknownNumber = 275;

constexpr uint32_t kClassGroup1C = 8;
constexpr uint32_t kClassReplies = 10;
constexpr uint32_t kClassEvents = 31;
constexpr uint32_t kClassLowLevel = 35;
constexpr uint32_t kClassLast = 39;

constexpr uint32_t kInitialStartMode = 6;

// The one report kept between sends (the engine receives a copy).
uint8_t g_report[UILOW_STARTUP_REPORT_SIZE];

void ResetReport() {
    std::memset(g_report, 0, sizeof g_report);
    auto* head = reinterpret_cast<OS_Message*>(g_report);
    head->length = UILOW_STARTUP_REPORT_SIZE;
    head->number = UILOW_MSG_STARTUP_REPORT;
    head->kind = 0;
    be::Put32(g_report + UILOW_REPORT_START_MODE, kInitialStartMode);
}

bool g_report_ready = false;

void EnsureReport() {
    if (!g_report_ready) {
        ResetReport();
        g_report_ready = true;
    }
}

// Start mode chosen by the boot flag character; -1 keeps the value.
struct BootFlagRow {
    char flag;
    uint32_t mode;
    int32_t value;
};
constexpr BootFlagRow kBootFlags[] = {
    {'$', 3, -1}, {'#', 2, -1}, {'!', 2, 11}, {'%', 1, -1}, {'^', 5, -1},
};

void SendStartRequest() {
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    uint8_t* p = PERS_NewHeapRequest(16, UILOW_MSG_START_REQUEST, PERS_NodeAddress{own, sub, own, sub});
    be::Put32(p + 12, 3);
    OS_ForwardMessage(OS_TASK_PERS, UILOW_MSG_START_REQUEST, reinterpret_cast<OS_Message*>(p));
}

void HandleTaskEvent(const OS_Message* msg) {
    switch (msg->number) {
        case UILOW_EVT_START:
            UILOW_Start();
            break;
        case UILOW_EVT_THREAD_SAMPLE:
            OS_SampleThreadUsage();
            break;
        case UILOW_EVT_POWER_DOWN:
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, UILOW_MSG_POWER_DOWN_ACK, 0);
            break;
        default:
            SYSERR_Report(kErrUnknownNumber, SYSERR_HERE(), msg->number, 0);
            break;
    }
}

}  // namespace

extern "C" {

void UILOW_Init(void) {
    EnsureReport();
    if (SYSERR_CrashPending()) return;  // the error display takes over
    OS_PostEvent(OS_TASK_UILOW, UILOW_EVT_START, 0);
}

void UILOW_HandleMessage(OS_Message* msg) {
    const uint32_t cls = OS_MsgFamily(msg->number) + 1;
    if (msg->number == 0 || cls > kClassLast) {
        SYSERR_Report(kErrUnknownClass, SYSERR_HERE(), msg->number, 0);
        return;
    }
    switch (cls) {
        case kClassGroup1C:
            // The list navigation's router posts a copy to the serving task.
            PERS_RouteUiRequest(msg);
            break;
        case kClassReplies:
            PERS_RouteReplyFamily(msg);
            break;
        case kClassEvents:
        case kClassLowLevel:
            HandleTaskEvent(msg);
            break;
        default:
            SYSERR_Report(kErrUnknownClass, SYSERR_HERE(), msg->number, 0);
            break;
    }
}

void UILOW_Start(void) {
    EnsureReport();
    g_report[UILOW_REPORT_VALID] = 1;
    g_report[UILOW_REPORT_STARTUP_FLAG] = 1;
    g_report[UILOW_REPORT_BOOT_FLAG] = OS_GetBootStartFlag() != 0 ? 1 : 0;

    const char flag = static_cast<char>(OS_GetBootArgFlag());
    uint32_t mode = 0;
    for (const BootFlagRow& row : kBootFlags) {
        if (row.flag == flag) {
            mode = row.mode;
            if (row.value >= 0) be::Put32(g_report + UILOW_REPORT_START_VALUE, static_cast<uint32_t>(row.value));
            break;
        }
    }
    if (mode == 0) {
        if (DB_AllLoaded()) {
            DB_SetReleased();  // the start is confirmed
        } else {
            mode = 2;
            be::Put32(g_report + UILOW_REPORT_START_VALUE, 3);
        }
    }
    be::Put32(g_report + UILOW_REPORT_START_MODE, mode);

    // The start-up flag is set, so the "PERS task" is asked to start.
    if (g_report[UILOW_REPORT_STARTUP_FLAG] != 0) SendStartRequest();
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(g_report));
}

void UILOW_ResetForTest(void) {
    ResetReport();
    g_report_ready = true;
}

}  // extern "C"
