// The update record file and the deletion of a release's files.
#include "otap/otap_update.h"

#include "otap/otap_file.h"
#include "otap/otap_jobs.h"
#include "otap/otap_state.h"
#include "storage/fs_api.h"
#include "system/be_bytes.h"

namespace {

// The path is rebuilt in one static buffer on each call, so the pointer stays valid and the text
// is the same every time.
const char* RecordPath() {
    static char path[40];
    OTAP_StateFilePath("record", path, sizeof path);
    return path;
}

}  // namespace

extern "C" {

// The idle resume point matters: without a record file OTAP_SetUpdateRequest works on these
// defaults and therefore accepts a request.
OTAP_UpdateRecord OTAP_UpdateRecordDefaults(void) {
    return OTAP_UpdateRecord{OTAP_REQUEST_NONE, OTAP_SUFI_NONE, OTAP_UPDATE_INITIAL, OTAP_SUFI_NONE, OTAP_SUFI_NONE,
                             1, 1, 0, 0, OTAP_RESUME_IDLE};
}

// Fixed offsets, independent of the struct's layout; a request of 1 is stored as 00 00 00 01. Byte
// 23 is written as 0 whatever the unused field holds.
void OTAP_EncodeUpdateRecord(const OTAP_UpdateRecord* r, uint8_t out[OTAP_UPDATE_RECORD_BYTES]) {
    be::Put32(out, r->request);
    be::Put32(out + 4, r->sufi);
    be::Put32(out + 8, r->status);
    be::Put32(out + 12, r->installed);
    be::Put32(out + 16, r->previous);
    out[20] = r->flag20;
    out[21] = r->flag21;
    out[22] = r->forced;
    out[23] = 0;
    be::Put32(out + 24, r->resume);
}

void OTAP_DecodeUpdateRecord(const uint8_t in[OTAP_UPDATE_RECORD_BYTES], OTAP_UpdateRecord* r) {
    r->request = be::Get32(in);
    r->sufi = be::Get32(in + 4);
    r->status = be::Get32(in + 8);
    r->installed = be::Get32(in + 12);
    r->previous = be::Get32(in + 16);
    r->flag20 = in[20];
    r->flag21 = in[21];
    r->forced = in[22];
    r->unused = in[23];
    r->resume = be::Get32(in + 24);
}

// The defaults go in first, so the caller gets a complete record even when false is returned.
bool OTAP_ReadUpdateRecord(OTAP_UpdateRecord* record) {
    *record = OTAP_UpdateRecordDefaults();
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, RecordPath()) != FS_RESULT_OK || h == nullptr) return false;
    uint8_t bytes[OTAP_UPDATE_RECORD_BYTES];
    const bool read = FS_Size(h) == OTAP_UPDATE_RECORD_BYTES && FS_Read(h, 0, sizeof bytes, bytes) == FS_RESULT_OK;
    FS_Close(&h);
    if (read) OTAP_DecodeUpdateRecord(bytes, record);
    return read;
}

bool OTAP_WriteUpdateRecord(const OTAP_UpdateRecord* record) {
    uint8_t bytes[OTAP_UPDATE_RECORD_BYTES];
    OTAP_EncodeUpdateRecord(record, bytes);
    FS_FileHandle* h = nullptr;
    // A file of another size is replaced, so that the record reads whole.
    if (FS_Open(&h, RecordPath()) == FS_RESULT_OK && h != nullptr) {
        const uint32_t size = FS_Size(h);
        FS_Close(&h);
        // The handle is closed before the deletion. If the old file cannot be deleted nothing is
        // written, since a longer file would keep its size and be refused by
        // OTAP_ReadUpdateRecord.
        if (size != OTAP_UPDATE_RECORD_BYTES && OTAP_DeleteSync(RecordPath()) != FS_RESULT_OK) return false;
    }
    if (OTAP_OpenOrCreateSync(&h, RecordPath()) != FS_RESULT_OK || h == nullptr) return false;
    const bool written = OTAP_WriteAtSync(h, 0, bytes, sizeof bytes) == FS_RESULT_OK;
    FS_Close(&h);
    return written;
}

bool OTAP_GetUpdateRequest(OTAP_UpdateRecord* out) { return OTAP_ReadUpdateRecord(out); }

// Replaces everything but the resume point, so the caller's resume value is ignored. The check and
// the write are separate file operations with no lock here.
bool OTAP_SetUpdateRequest(const OTAP_UpdateRecord* request) {
    OTAP_UpdateRecord r;
    // The result is not needed: on failure r holds the defaults, whose resume point is idle.
    OTAP_ReadUpdateRecord(&r);
    if (r.resume != OTAP_RESUME_IDLE) return false;
    const uint32_t resume = r.resume;
    r = *request;
    r.unused = 0;
    r.resume = resume;
    return OTAP_WriteUpdateRecord(&r);
}

// The trial word is looked at last, only when the record itself already matches.
bool OTAP_UpdateAwaitsFinalRecord(const OTAP_UpdateRecord* record) {
    return record->request == OTAP_REQUEST_UPDATE && record->status == OTAP_UPDATE_GOOD &&
           record->resume == OTAP_RESUME_DB_UPDATE && OTAP_TrialRunning();
}

bool OTAP_IsUpdatePending(void) {
    OTAP_UpdateRecord r;
    if (!OTAP_ReadUpdateRecord(&r)) return false;
    // A failed trial counts as pending whatever the request is, even OTAP_REQUEST_NONE, but only
    // once a record could be read.
    if (OTAP_TrialFailed()) return true;
    return r.request == OTAP_REQUEST_UPDATE || r.request == OTAP_REQUEST_ROLLBACK;
}

// The one path buffer is refilled for each directory, so each deletion must come before the next
// path is built.
void OTAP_DeleteUpdateFiles(bool transferFiles) {
    char path[24];
    OTAP_BackupDirPath(path, sizeof path);
    OTAP_DeleteStoreFiles(path);
    OTAP_CompleteDirPath(path, sizeof path);
    OTAP_DeleteStoreFiles(path);
    if (transferFiles) {
        OTAP_TransferDirPath(path, sizeof path);
        OTAP_DeleteStoreFiles(path);
    }
}
}
