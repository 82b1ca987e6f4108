// The over-the-air programming's store as the "PERS task" host's wipe uses
// it: every file under a prefix deleted one by one, and the verification
// state (the deferred request and the unsent response) back to its defaults.
#include "otap/otap_jobs.h"

#include <cstring>

#include "otap/otap_file.h"
#include "storage/fs_api.h"
#include "storage/nv_store.h"

namespace {

// The first file whose name begins with prefix, or false when there is none
// (or no volume is mounted).
bool FirstFile(const char* prefix, char (&name)[FS_NAME_BYTES + 1]) {
    static FS_DirIterator it;
    static FS_DirListEntry entry;
    if (FS_ListBegin(&it, prefix) != FS_RESULT_OK) return false;
    const bool found = FS_ListNext(&it, &entry);
    FS_ListEnd(&it);
    if (!found) return false;
    std::memcpy(name, entry.name, sizeof name);
    name[FS_NAME_BYTES] = '\0';
    return true;
}

}  // namespace

extern "C" {

void OTAP_DeleteStoreFiles(const char* prefix) {
    // The listing starts again after each deletion, so that no directory
    // version is held while the deletions change it; a refused or failed
    // deletion ends the wipe (the file would be found again at once).
    static char name[FS_NAME_BYTES + 1];
    while (FirstFile(prefix, name)) {
        if (OTAP_DeleteSync(name) != FS_RESULT_OK) return;
    }
}

void OTAP_ResetVerification(void) {
    if (!NV_Begin()) return;
    NV_ResetItem(OTAP_ITEM_DEFERRED_REQUEST);
    NV_ResetItem(OTAP_ITEM_PENDING_RESPONSE);
    NV_Commit(nullptr);
}
}
