#include "tools/codeplug/storage_pass.h"

#include <cstdint>
#include <utility>

#include <cyg/kernel/kapi.h>

#include "storage/db_fsclass.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/flash.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "storage/rram.h"
#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr_log.h"

namespace codeplug {
namespace {

std::function<void()> g_body;
volatile bool g_volume_started = false;
void (*g_other)(uint32_t number) = nullptr;

void VolumeStarted(uint32_t /*code*/) { g_volume_started = true; }
void StartVolumeCall(void*) { FS_StartVolume(&VolumeStarted); }

// The "DATABASE task" without its init: the error log on its retained-RAM
// client (the volume start reports to it), then call-messages only.
void DatabaseLoop(cyg_addrword_t) {
    void* area = nullptr;
    uint32_t size = 0;
    uint8_t zeroed = 0;
    RRAM_GetClient("eventJournal", &area, &size, &zeroed);
    SYSERR_LogInit(area, size, zeroed);
    for (;;) {
        OS_Message* msg = OS_ReceiveOwnMessage();
        if (msg->number == OS_MSG_CALL) {
            const auto* call = reinterpret_cast<const OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        } else if (g_other != nullptr) {
            g_other(msg->number);
        }
        OS_FreeOwnMessage(msg);
    }
}

// The hardware watchdog's kick, which the "WDOG task" gives in a boot.
void Kicker(cyg_addrword_t) {
    for (;;) {
        OS_KickWatchdog();
        cyg_thread_delay(100);
    }
}

void Body(cyg_addrword_t) {
    g_volume_started = false;
    OS_PostCall(OS_TASK_DATABASE, &StartVolumeCall);
    while (!g_volume_started) cyg_thread_delay(1);
    DB_FsClassInstall();
    // Provisioning is not a start of the radio: it must not use up a start
    // attempt of the switch trial word, so the databases are enabled without
    // the start-up's check.
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);  // enabled, nothing loaded
    g_body();
    plat::RequestStop();
}

void Start() {
    OS_HeapInit();
    OS_TimeBaseInit();
    FLASH_Init();
    RRAM_Init(0);
    SYSERR_InstallTrapHandlers();
    OS_TimerServiceInit();
    StartDatabaseService(nullptr);

    alignas(16) static uint8_t body_stack[65536];
    static cyg_thread body_thread;
    static cyg_handle_t body;
    cyg_thread_create(30, &Body, 0, "storage pass", body_stack, sizeof body_stack, &body, &body_thread);
    cyg_thread_resume(body);
}

}  // namespace

void StartDatabaseService(void (*other)(uint32_t number)) {
    g_other = other;
    alignas(16) static uint8_t kick_stack[8192];
    static cyg_thread kick_thread;
    static cyg_handle_t kick;
    cyg_thread_create(1, &Kicker, 0, "kick", kick_stack, sizeof kick_stack, &kick, &kick_thread);
    cyg_thread_resume(kick);

    OS_InitTaskSystem();
    // The row's own thread is never resumed: the loop runs with the row as
    // its argument, so that it counts as the "DATABASE task".
    OS_CreateMsgTask(OS_TASK_DATABASE, &OS_UnexpectedMessage);
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_DATABASE);
    alignas(16) static uint8_t db_stack[16384];
    static cyg_thread db_thread;
    static cyg_handle_t db;
    cyg_thread_create(row->priority, &DatabaseLoop, reinterpret_cast<cyg_addrword_t>(row), "DATABASE service",
                      db_stack, sizeof db_stack, &db, &db_thread);
    cyg_thread_resume(db);
}

plat::RunEnd RunStoragePass(std::function<void()> body, uint64_t limit_ms) {
    g_body = std::move(body);
    // The storage modules' RAM as after a power-on (a process may run
    // several passes, and boots, one after the other).
    NV_ResetForTest();
    FS_ClearVolumeRam();
    FLASH_ResetForTest();
    DB_UpdateClearRam();
    plat::BootConfig c;
    c.reset_entry = [] { OS_ResetEntry(); };
    c.user_start = &Start;
    c.mode = plat::TimeMode::kFast;
    c.run_until = limit_ms * plat::kCountsPerMs;
    c.quiet = true;
    // A storage pass is not a boot of the radio: the error log does not
    // count it as a start.
    SYSERR_LogSetStartsCounted(false);
    const plat::RunEnd end = plat::RunKernel(c);
    SYSERR_LogSetStartsCounted(true);
    return end;
}

}  // namespace codeplug
