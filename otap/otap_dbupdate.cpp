// Database update of a release: the patch list of the update file, the
// settings mark before the first patch, and the patches in turn.
//
// A patch's payload starts with its format byte (0); the recording after it
// is replayed into the programming engine over the internal update link;
// a patch of the format byte alone succeeds at once. An engine error ends
// the update with its code, later patches untouched.
#include "otap/otap_dbupdate.h"

#include "drivers/hal_tasks.h"
#include "otap/otap_activation.h"
#include "otap/otap_dblink.h"
#include "otap/otap_log.h"
#include "otap/otap_patchlist.h"
#include "storage/fs_api.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

struct State {
    OTAP_PatchList* list;
    OTAP_DbUpdateCompletion* completion;
    FS_FileHandle* file;
    NV_ChangeRecord commit;
};
State g;

void StartPatch(OTAP_PatchListEntry* e);

void EndPatch(uint32_t result) {
    if (g.file != nullptr) FS_Close(&g.file);
    if (result == OTAP_DBUPDATE_OK) {
        if (OTAP_PatchListEntry* next = OTAP_PatchListNext(g.list, -1)) {
            StartPatch(next);
            return;
        }
    }
    OTAP_FreePatchList(g.list);
    OTAP_DbUpdateCompletion* completion = g.completion;
    g = State{};
    if (completion != nullptr) completion(result);
}

void StartPatch(OTAP_PatchListEntry* e) {
    if (FS_Open(&g.file, e->path) != FS_RESULT_OK || g.file == nullptr) {
        g.file = nullptr;
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "DbUpdate: Unable to open file %s", e->path);
        EndPatch(OTAP_DBUPDATE_NO_FILE);
        return;
    }
    uint8_t format = 0xFF;
    if (e->dataLength == 0 || FS_Read(g.file, e->dataOffset, 1, &format) != FS_RESULT_OK || format != 0) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "DbUpdate: Format was incorrect %u", static_cast<unsigned>(format));
        EndPatch(OTAP_DBUPDATE_BAD_FORMAT);
        return;
    }
    OTAP_LogPrint(OTAP_LOG_NORMAL, "%s", e->path);
    if (e->dataLength == 1) {
        EndPatch(OTAP_DBUPDATE_OK);
        return;
    }
    OTAP_DbPatchLinkStart(g.file, e->dataOffset + 1, e->dataLength - 1, [](uint32_t result) { EndPatch(result); });
    OTAP_LogPrint(OTAP_LOG_NORMAL, "DbUpdate: Update Started");
}

void Marked(NV_ChangeRecord* /*record*/, uint32_t /*argument*/) {
    OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
        if (g.list == nullptr) return;
        OTAP_PatchListEntry* first = OTAP_PatchListNext(g.list, -1);
        if (first == nullptr) {
            EndPatch(OTAP_DBUPDATE_NO_PATCH);
            return;
        }
        StartPatch(first);
    });
}

}  // namespace

extern "C" {

uint32_t OTAP_DbUpdateFromFile(const char* path, OTAP_DbUpdateCompletion* completion) {
    if (g.list != nullptr || g.completion != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    OTAP_PatchList* list = OTAP_BuildPatchList(path, OTAP_DBPATCH_FORMAT, HAL_GetPlatformId());
    if (list == nullptr) {
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "DbUpdate: Couldn't build the patch list");
        return OTAP_DBUPDATE_NO_LIST;
    }
    if (OTAP_PatchListCount(list) == 0) {
        OTAP_FreePatchList(list);
        OTAP_LogPrint(OTAP_LOG_CRITICAL, "DbUpdate: No patches in the patch list (for me)");
        return OTAP_DBUPDATE_NO_PATCH;
    }
    g.list = list;
    g.completion = completion;
    if (!NV_Begin()) SYSERR_Fatal(0, 1, SYSERR_HERE());
    NV_ResetFlaggedItems();
    const uint8_t mark = 1;
    NV_WriteItem(OTAP_ITEM_RESTORE_MARK, &mark, sizeof mark);
    g.commit = NV_ChangeRecord{};
    g.commit.function = &Marked;
    NV_Commit(&g.commit);
    return OTAP_DBUPDATE_OK;
}

void OTAP_DbUpdateResetForTest(void) {
    OTAP_DbLinkResetForTest();
    if (g.list != nullptr) OTAP_FreePatchList(g.list);
    if (g.file != nullptr) FS_Close(&g.file);
    g = State{};
}
}
