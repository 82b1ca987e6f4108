// The test console's commands that tokenise their own lines: the file
// system's volume command (590), the file console (591) and the event
// logging command (595), on arbitrary command lines against a mounted file
// system in the NOR flash held in process memory.
//
// Input: records, each a kind byte (modulo 3: 590, 591, 595) and a length
// byte, then that many bytes of the line's text. Each input is one storage
// run with the file system mounted (a "FILESYSTEM task" serving
// call-messages); the replies the commands post to the "PERS task" are
// taken and checked, and the file system's jobs are waited for between
// records.
// Findings: a fatal stop, AddressSanitizer, a reply text over 340
// characters.
#include <cstdint>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "flash_run.h"
#include "fuzz_support.h"
#include "maintenance/cctm_diag.h"
#include "maintenance/sicctm_reply.h"
#include "platform/board/nor_flash.h"
#include "storage/fs_api.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/storage_pass.h"

namespace {

constexpr uint32_t kCommands[3] = {195, 196, 198};
constexpr SICCTM_CommandHandler* kHandlers[3] = {&CCTM_FileVolume, &CCTM_FileConsole, &CCTM_EventLogging};

std::vector<uint8_t> g_base;
const uint8_t* g_data;
size_t g_size;

void FirstStart() { fuzz::MountFileSystem(); }

void CheckText(const SICCTM_ReplyBody& reply) {
    if (sidata_IsFlavour(&reply.results, sidata_FLAVOUR_STRING) &&
        strnlen(sidata_GetString(&reply.results), sidata_STRING_MAX + 1) > sidata_STRING_MAX) {
        fuzz::Finding("a reply over 340 characters");
    }
}

// The replies posted so far, checked and freed; false when none came.
bool TakeReplies() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    bool any = false;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == SICCTM_MSG_REPLY) CheckText(reinterpret_cast<SICCTM_Reply*>(msg)->body);
        OS_FreeMessage(q, msg);
        any = true;
    }
    return any;
}

void Body() {
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
    fuzz::MountFileSystem();
    CCTM_DiagResetForTest();
    fuzz::Input in(g_data, g_size);
    while (in.left() > 0) {
        const uint32_t which = in.U8() % 3;
        const uint8_t n = in.U8();
        char line[256] = {};
        const size_t take = n < in.left() ? n : in.left();
        std::memcpy(line, in.rest(), take);
        in.Skip(n);
        SICCTM_Request request;
        std::memset(&request, 0, sizeof request);
        request.command = kCommands[which];
        sidata_Init(&request.params, sidata_FLAVOUR_COMMAND_LINE);
        sidata_SetCommandLine(&request.params, line);
        SICCTM_ReplyBody reply;
        SICCTM_InitReplyBody(&reply, request.command);
        kHandlers[which](&request, &reply);
        CheckText(reply);
        // An answer that is not final waits for the file system: let its
        // jobs run until the posted replies stop coming.
        if (reply.final_part == 0) {
            for (int idle = 0; idle < 50;) {
                cyg_thread_delay(10);
                idle = TakeReplies() ? 0 : idle + 1;
            }
        }
        TakeReplies();
    }
    CCTM_DiagResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    plat::NorFlash* nor = fuzz::SetUpQuickNorFlash();
    if (codeplug::RunStoragePass(&FirstStart) != plat::RunEnd::kStopped) fuzz::Finding("first storage run");
    g_base = fuzz::Snapshot(nor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunStorageFrom(g_base, &Body);
    return 0;
}
