// Helpers for the task-layer tests: one boot of the kernel in virtual time
// with the board RAM mapped, and the crash record it leaves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "api/api_frame.h"
#include "drivers/board_irq.h"
#include "tests/system/boot_reset.h"
#include "drivers/pipe_port.h"
#include "drivers/socket_port.h"
#include "drivers/uart.h"
#include "net/coap_server.h"
#include "net/ipsock.h"
#include "net/portmgr.h"
#include "platform/board/nor_flash.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "storage/flash.h"
#include "storage/fs_api.h"
#include "storage/fs_format.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_reset.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"
#include "system/syserr.h"

namespace spine {

// The board in process memory. The task-layer tests are about the task
// layer: the flash erases at the first start (the error log's format) are
// made quick so that they do not dominate the virtual time of a boot.
inline void MapRam() {
    static bool mapped = false;
    if (!mapped) {
        mapped = plat::SetUpBoard(nullptr);
        if (!mapped) {
            std::fprintf(stderr, "cannot set up the board in process memory\n");
            std::abort();
        }
        // A test that set its own flash timing keeps it.
        if (plat::MappedNorFlash()->timing().erase_small == plat::NorTiming{}.erase_small) {
            plat::NorTiming fast;
            fast.erase_small = fast.erase_large = plat::kCountsPerMs;
            plat::MappedNorFlash()->SetTiming(fast);
        }
    }
}

// Runs setup as the application hook (before the scheduler) and then the
// kernel until the run ends or ms of virtual time have passed.
inline plat::RunEnd Boot(std::function<void()> setup, uint64_t ms = 2000) {
    MapRam();
    // The resets below forget what earlier boots left in their heap; one of
    // them may have been set up anew since (a storage pass keeps no module
    // records), so nothing is freed there.
    OS_HeapDetachForTest();
    // The storage modules' RAM as after a power-on: the boots of a test
    // share the process, and a boot may end with flash jobs still queued.
    NV_ResetForTest();
    FS_ClearVolumeRam();
    FLASH_ResetForTest();
    // The board interrupt set-up and the serial records as at power-on.
    HAL_SetBoardInterruptMaskShadow(0);
    HAL_BoardInterruptsResetForTest();
    UART_ResetForTest();
    PORT_PipeResetForTest();
    SOCKPORT_ResetForTest();
    IPSOCK_ResetForTest();
    // The application API's endpoint and the CoAP layer's resources, sockets
    // and interactions of an earlier boot are forgotten, not freed: their
    // blocks lay in that boot's heap, which this boot sets up anew.
    API_ResetForTest();
    COAP_ResetForTest();
    PORTMGR_ResetForTest();
    SMLOG_ResetForTest();
    OS_RebootResetForTest();  // the reboot marks live in RAM
    // The board drivers' RAM as after a reset, the DSP program, the RF
    // start's choice.
    boot_reset::PrepareBoot();
    plat::BootConfig c;
    c.reset_entry = [] { OS_ResetEntry(); };
    c.user_start = std::move(setup);
    c.run_until = ms * plat::kCountsPerMs;
    c.quiet = true;
    return plat::RunKernel(c);
}

// Setup for tests that need the heap, the trap handlers and the timer
// service but not the tasks.
inline void BareStart() {
    OS_HeapInit();
    SYSERR_InstallTrapHandlers();
    OS_TimerServiceInit();
}

// True once the start-up's storage work is through and the volume has
// nothing left to do: started, mounted (a blank volume formatted), the
// settings loaded and their start-up transaction closed, no block waiting
// for its garbage erase and the reclaimer idle.
inline bool StorageQuiet() {
    const uint32_t state = FS_GetVolumeState();
    if (state == FS_VOLUME_STOPPED || state == FS_VOLUME_STARTING || !FS_IsMounted() || FS_IsFormatting() ||
        !NV_IsLoaded() || NV_GetNesting() != 0 || NV_IsWriteInProgress()) {
        return false;
    }
    return FS_VolumeIdle();
}

inline SYSERR_CrashRecord& Crash() { return *SYSERR_GetCrashRecord(); }

inline void ClearCrash() {
    MapRam();
    std::memset(&Crash(), 0, sizeof(SYSERR_CrashRecord));
}

// Creates a low-priority kernel thread running fn (stack and object static).
inline void SpawnThread(void (*fn)(cyg_addrword_t), cyg_priority_t priority = 30) {
    alignas(16) static uint8_t stack[16384];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(priority, fn, 0, "test", stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

// One start of the whole system on the mapped flash that ends once its
// storage work is through: a blank volume comes out formatted, so that the
// starts a test then makes do no background storage work (the garbage erase
// of every block, the format) in the middle of what the test looks at.
inline void FormatStorage() {
    Boot(
        [] {
            cyg_user_start();
            SpawnThread(
                [](cyg_addrword_t) {
                    while (!StorageQuiet()) cyg_thread_delay(1);
                    cyg_thread_delay(2);
                    plat::RequestStop();
                },
                30);
        },
        600000);
}

}  // namespace spine
