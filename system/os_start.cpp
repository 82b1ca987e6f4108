// Start-up: the kernel's application entry, the init thread that runs the
// tasks' init functions one after another and releases them, and the init
// functions of the "DATABASE task", "FILESYSTEM task" and "FS_CLIENT task".
#include <cstring>

#include <cyg/kernel/kapi.h>
#include <hal/hal_cpu.h>
#include <plat/hooks.h>

#include "api/api_radio.h"
#include "callproc/core/cp_state.h"
#include "drivers/board_ctrl.h"
#include "drivers/board_irq.h"
#include "drivers/hal_tasks.h"
#include "mmi/uimmi_task.h"
#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "storage/cfg_tagged.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "storage/db_fsclass.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/flash.h"
#include "storage/fs_api.h"
#include "storage/fs_volume.h"
#include "storage/nv_factory.h"
#include "storage/nv_store.h"
#include "storage/rram.h"
#include "storage/sflash.h"
#include "system/os_callafter.h"
#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_image_areas.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/syserr_crashfile.h"
#include "system/syserr_log.h"
#include "system/util_codepage.h"

namespace {

// The init thread's block from the checked heap: its stack, then its handle,
// then the kernel thread object.
constexpr uint32_t kInitBlockBytes = 8952;
constexpr uint32_t kInitStackBytes = 8704;
constexpr uint32_t kInitHandleOffset = kInitStackBytes;
constexpr uint32_t kInitThreadOffset = (kInitHandleOffset + sizeof(cyg_handle_t) + 7u) & ~7u;
static_assert(kInitThreadOffset + sizeof(cyg_thread) <= kInitBlockBytes);
static_assert(alignof(cyg_thread) <= 8);

constexpr uint32_t kEndInitMs = 100;

uint8_t* g_init_block = nullptr;
OS_Timer* g_end_timer = nullptr;  // ends the init thread after the release

cyg_handle_t* InitHandle() {
    return reinterpret_cast<cyg_handle_t*>(g_init_block + kInitHandleOffset);
}
cyg_thread* InitThread() { return reinterpret_cast<cyg_thread*>(g_init_block + kInitThreadOffset); }

// The persistent section is kept only across restarts that keep RAM: a
// reset letter 'H' from the boot loader or an unset validity byte clears it.
void CheckPersistentRam(bool b_form) {
    if ((b_form && OS_GetBootArgNotH() == 0) || OS_IsPersistRamValid() == 0) {
        OS_ClearPersistSection();
        OS_SetPersistRamValid();
    }
}

// The crash-pending start: the tasks stay held and the board's error mode
// takes over until a reboot.
[[noreturn]] void EnterCrashMode() {
    // Configuration parameter 0x012200 (when database 1 is loaded) chooses
    // between the fatal-error screen (0) and the plain error mode.
    const uint32_t v = DB_IsLoaded(1) ? DB_ReadParam(nullptr, 0x012200, 0, 0, 0, 0, 0) : 1;
    uint8_t reason_stored = 0;
    NV_ReadItem(47, &reason_stored, sizeof reason_stored);
    if (reason_stored != 0) {
        PERS_SetResetReasonFromNv();
    }
    if (v == 0) {
        // The error display tests and prints the crash code, not the address.
        const SYSERR_CrashRecord* record = SYSERR_GetCrashRecord();
        UIMMI_ShowFatalError(record != nullptr ? record->code : 0);
    }
    HAL_EnterErrorMode(v != 0);
}

// What the configuration accessors use of the call processing, the settings
// store and the application API.
bool SettingsRead(uint32_t item, uint8_t* data, uint32_t length) { return NV_ReadItem(item, data, length); }
void SettingsWrite(uint32_t item, const uint8_t* data, uint32_t length) { NV_WriteItem(item, data, length); }
void SettingsCommit() { NV_Commit(nullptr); }
constexpr DB_AccessorServices kAccessorServices{&CP_GetCpState, &NV_Begin, &SettingsCommit, &SettingsRead,
                                                &SettingsWrite};
constexpr DB_CodeplugServices kCodeplugServices{&API_GetRadioModeClass, &API_SetListARange};

// The text code page follows the language code of the configuration
// (parameter 0x01221A, at most 10 bytes) when the radio configuration is
// loaded.
void SelectTextCodePage() {
    char language[11] = {};
    uint32_t count = 0;
    DB_ReadParamIfLoaded(0x01221A, 0, 10, reinterpret_cast<uint8_t*>(language), &count);
    if (count >= 1) UTIL_SelectCodePage(language);
}

// One boot-log line naming the firmware text and the slot found at start.
void LogFirmware() {
    char line[80] = "firmware ";
    std::strncat(line, OS_GetFirmwareText(), 40);
    std::strcat(line, ", slot ");
    char digits[11] = {};
    uint32_t i = sizeof digits - 1;
    uint32_t slot = OS_GetFirmwareSlot();
    do {
        digits[--i] = static_cast<char>('0' + slot % 10);
        slot /= 10;
    } while (slot != 0);
    std::strcat(line, digits + i);
    PLAT_BootLog(line);
}

}  // namespace

extern "C" {

void cyg_user_start(void) {
    HAL_FlushWindows();
    OS_HeapInit();
    OS_TimeBaseInit();
    FLASH_Init();
    PWR_Init();  // the switched peripheral supply, all requesters released
    SF_Init();
    OS_ImageAreasInit();
    OS_ImageAreasReadTexts();
    OS_ReadFirmwareHeader();
    LogFirmware();
    const bool ram_was_valid = OS_IsPersistRamValid() != 0;
    const bool b_form = OS_ParseBootArgs();
    CheckPersistentRam(b_form);
    // The retained-RAM areas follow the boot loader's letter. A restart that
    // did not pass through the loader (a fatal stop leaves no argument
    // block) keeps them, like the persistent section, so that the error
    // reports made just before the stop still reach the log.
    const bool restart_without_loader = OS_GetBootArgCount() == 0 && ram_was_valid;
    RRAM_Init(OS_GetBootArgNotH() != 0 || restart_without_loader ? 1u : 0u);
    SYSERR_InstallTrapHandlers();
    OS_TimerServiceInit();
    OS_CallAfterInit();
    HAL_InitBoardInterrupts();

    g_end_timer = nullptr;
    g_init_block = static_cast<uint8_t*>(OS_Malloc(kInitBlockBytes));
    cyg_thread_create(OS_INIT_THREAD_PRIORITY, &OS_StartTasks, 0, "", g_init_block, kInitStackBytes,
                      InitHandle(), InitThread());
    cyg_thread_resume(*InitHandle());
}

void OS_StartTasks(cyg_addrword_t /*unused*/) {
    OS_InitTaskSystem();
    OS_CreateTableTasks();
    for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
        OS_ResumeTask(id);
        OS_WaitTaskInitDone();
        OS_KickWatchdog();
    }
    if (SYSERR_CrashPending()) {
        EnterCrashMode();
    }
    {
        OS_SchedLock lock;
        OS_SetContextMarker(OS_CONTEXT_STARTUP);
        OS_TraceIdAdvance();
        NV_Commit(nullptr);  // the start-up settings transaction
        OS_SetContextMarker(OS_CONTEXT_NONE);
        OS_TraceIdSet(0x1000);
        for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
            OS_ReleaseTask(id);
        }
        if (g_end_timer == nullptr) {
            g_end_timer = OS_TimerCreate(&OS_EndInitThread);
        }
        OS_TimerStart(g_end_timer, kEndInitMs);
        // Logged before the tasks run: busy tasks (a settings write at start)
        // may keep this thread from running again before it is deleted.
        PLAT_BootLog("tasks released");
    }
}

void OS_EndInitThread(void) {
    if (g_init_block != nullptr) {
        cyg_thread_delete(*InitHandle());
        OS_Free(g_init_block);
        g_init_block = nullptr;
    }
    OS_TimerDelete(&g_end_timer);
}

// One boot-log line saying which configuration databases start-up found.
static void LogLoadedDatabases() {
    char line[48] = "configuration databases loaded:";
    size_t n = std::strlen(line);
    for (uint32_t db = 0; db < DB_COUNT; ++db) {
        if (!DB_IsLoaded(db)) continue;
        line[n++] = ' ';
        line[n++] = static_cast<char>('0' + db);
    }
    if (!DB_IsLoaded(0) && !DB_IsLoaded(1) && !DB_IsLoaded(2) && !DB_IsLoaded(3)) {
        std::memcpy(line + n, " none", 6);
        n += 5;
    }
    line[n] = '\0';
    PLAT_BootLog(line);
}

void OS_DatabaseTaskInit(void) {
    // The error-log store on its retained-RAM client; reports raised so far
    // are appended to it.
    void* area = nullptr;
    uint32_t size = 0;
    uint8_t zeroed = 0;
    RRAM_GetClient("eventJournal", &area, &size, &zeroed);
    SYSERR_LogInit(area, size, zeroed);
    // The file system's volume starts synchronously (scan and recovery); a
    // volume that cannot start stops the radio.
    FS_ClearVolumeRam();
    if (NV_StartVolumeSync() != 0) {
        SYSERR_Fatal(0, 0, SYSERR_HERE());
    }
    NV_ReadFactoryBlock();
    // The configuration databases from their file-system classes.
    DB_UpdateClearRam();
    DB_FsClassInstall();
    DB_SetAccessorServices(&kAccessorServices);
    DB_SetCodeplugServices(&kCodeplugServices);
    DB_LoadAll(0);
    LogLoadedDatabases();
    SelectTextCodePage();
    // The settings store, and the start-up transaction that stays open until
    // the tasks are released; then the key records of the tagged block.
    NV_Load();
    NV_Begin();
    CFG_ClearKeyRecords();
    CFG_ReadTaggedBlock();
    OS_ReleaseTask(OS_TASK_DATABASE);
}

void OS_FilesystemTaskInit(void) {
    FS_ClearApiRam();
    FS_MountVolume();
    OS_ReleaseTask(OS_TASK_FILESYSTEM);
}

void OS_FsClientTaskInit(void) {
    // A pending crash record becomes the file "err/1", written by the
    // "FILESYSTEM task", which is already serving.
    SYSERR_SetCrashFileWriter(&SYSERR_WriteCrashFile);
    SYSERR_SaveCrashRecord();
    if (SYSERR_CrashPending()) PLAT_BootLog("crash record written to err/1");
    SYSERR_DeleteEmptyCrashFile();
    OS_PostCall(OS_TASK_FS_CLIENT, &PERS_FsClientStartJob);
}

}  // extern "C"
