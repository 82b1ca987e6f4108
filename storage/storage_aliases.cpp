// Storage services under their callers' names.
#include "storage/storage_aliases.h"

#include "storage/db_accessors.h"
#include "storage/flash.h"
#include "storage/fs_api.h"
#include "storage/fs_volume.h"
#include "system/os_callafter.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {

constexpr uint32_t kIdlePollMs = 50;
// One slot, null when nothing waits; a later set replaces a completion that has not run yet.
FS_IdleCompletion* g_idle_completion;

// One poll step: takes the completion out of the slot if the volume is idle, otherwise schedules
// the next step.
void IdleCheck(void*) {
    FS_IdleCompletion* fn = nullptr;
    {
        OS_SchedLock lock;
        // A slot emptied in the meantime ends the polling, as nothing is scheduled again.
        if (g_idle_completion == nullptr) return;
        if (FS_VolumeIdle()) {
            fn = g_idle_completion;
            // Emptied under the lock and before the call, so a second pending check cannot run it
            // again and the function may set a new completion itself.
            g_idle_completion = nullptr;
        }
    }
    if (fn != nullptr) {
        fn();
    } else {
        // The timed function only posts, so the check runs in the task and not inside the
        // call-after processing, which holds the scheduler lock.
        OS_CallAfterMs(kIdlePollMs, [] { OS_PostCall(OS_TASK_FILESYSTEM, IdleCheck); });
    }
}

}  // namespace

extern "C" {

uint32_t DB_CountChainNested011019(uint32_t list) { return DB_CountNestedChain011019(list); }
bool CP_FirstListChannel(uint32_t list, uint16_t* channel) { return DB_FindMarkedRingMember(list, channel); }

// A channel whose key no list of the ring holds answers false: the caller
// keeps its channel.
bool DB_FindListEntryOf(uint32_t channel, uint16_t* out) {
    *out = 0;
    // The search needs this flag, but its value is not passed on.
    bool walked = false;
    return DB_SearchRingEntryForKey(channel, out, &walked);
}

uint8_t DB_IsEqualPair050F(uint32_t channel) { return DB_HasEqualPairChecked(channel); }

bool FLASH_ProgramRaw(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length, const void* data) {
    return FLASH_WriteRegion(region, sector, offset, length, data);
}

bool DB_GetBusyListEntry(uint32_t, uint16_t* out) {
    *out = 0;
    return false;
}

uint32_t FS_PostWriteOut(FS_IdleCompletion* completion) {
    auto* r = static_cast<FS_Request*>(OS_Malloc(sizeof(FS_Request)));
    *r = FS_Request{};
    r->user = OS_FnToU32(completion);
    r->completion = OS_FnToU32(&FS_CompleteFreeRequest);
    const uint32_t result = FS_PostSync(r);
    // A refused request is freed here; an accepted one is left to the completion routine set
    // above.
    if (result != 0) OS_Free(r);
    return result;
}

void FS_SetIdleCompletion(FS_IdleCompletion* function) {
    {
        OS_SchedLock lock;
        g_idle_completion = function;
    }
    // Posting moves the first check into the file system's task, whichever task calls. Null only
    // empties the slot.
    if (function != nullptr) OS_PostCall(OS_TASK_FILESYSTEM, IdleCheck);
}

uint32_t DB_GetChannelMaxNumber(uint32_t channel) { return DB_GetLinkedValueLimit(channel); }

bool DB_ParseChannelNumber(uint32_t channel, const char* text, uint32_t* out, uint32_t allow_same) {
    return DB_ParseDestinationNumber(channel, text, out, allow_same);
}

bool DB_GetLinkedEntryElement(uint32_t entry, uint32_t element, uint16_t* out) {
    return DB_GetRingMember(entry, element, out);
}

void DB_HandlePersMessage(OS_Message* msg) { STANDIN_Call("DB_HandlePersMessage", msg); }

}  // extern "C"
