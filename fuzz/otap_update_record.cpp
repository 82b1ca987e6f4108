// The update record file "ru/u/record" as the update sequencer and the
// activation decisions read it, and a request stored over it.
//
// Input: the file's bytes (at most 64). Each input is one storage run with
// the file system mounted.
// Findings: a fatal stop; a file of 28 bytes that does not read, or one of
// another size that reads; fields other than the big-endian words of the
// file; defaults other than {0, none, 1, none, none, 1, 1, 0, 0, 4} for a
// file of another size; a request accepted while the stored resume point is
// not 4 or refused while it is; a stored request whose request part or kept
// resume point does not read back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "flash_run.h"
#include "fuzz_support.h"
#include "otap/otap_file.h"
#include "otap/otap_update.h"
#include "storage/fs_api.h"
#include "system/be_bytes.h"

namespace {

constexpr uint32_t kMaxFile = 64;
std::vector<uint8_t> g_base;
uint8_t g_file[kMaxFile];
uint32_t g_bytes;

void Body() {
    fuzz::MountFileSystem();
    static char path[OTAP_PATH_BYTES];
    OTAP_StateFilePath("record", path, sizeof path);
    FS_FileHandle* h = fuzz::WriteStoredFile(path, g_file, g_bytes);
    FS_Close(&h);

    OTAP_UpdateRecord r{};
    const bool read = OTAP_ReadUpdateRecord(&r);
    if (read != (g_bytes == OTAP_UPDATE_RECORD_BYTES)) fuzz::Finding("a record read by its size wrongly");
    if (read) {
        if (r.request != be::Get32(g_file) || r.sufi != be::Get32(g_file + 4) || r.status != be::Get32(g_file + 8) ||
            r.installed != be::Get32(g_file + 12) || r.previous != be::Get32(g_file + 16) || r.flag20 != g_file[20] ||
            r.flag21 != g_file[21] || r.forced != g_file[22] || r.resume != be::Get32(g_file + 24)) {
            fuzz::Finding("fields other than the file's words");
        }
    } else {
        const OTAP_UpdateRecord d = OTAP_UpdateRecordDefaults();
        if (std::memcmp(&r, &d, sizeof r) != 0) fuzz::Finding("defaults other than the documented ones");
    }
    const uint32_t resume = r.resume;
    OTAP_UpdateRecord request = OTAP_UpdateRecordDefaults();
    request.request = OTAP_REQUEST_ROLLBACK;
    request.sufi = 0x12345678;
    request.resume = 9;  // not the request's to set
    const bool stored = OTAP_SetUpdateRequest(&request);
    if (stored != (resume == OTAP_RESUME_IDLE)) fuzz::Finding("a request stored against the resume point rule");
    OTAP_UpdateRecord after{};
    const bool readAfter = OTAP_ReadUpdateRecord(&after);
    if (stored && (!readAfter || after.request != OTAP_REQUEST_ROLLBACK || after.sufi != 0x12345678 ||
                   after.resume != resume)) {
        fuzz::Finding("a stored request that does not read back");
    }
    if (!stored && (readAfter != read || std::memcmp(&after, &r, sizeof r) != 0)) {
        fuzz::Finding("a refused request changed the record");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::MountedFlashBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunFileInput(g_base, data, size, g_file, kMaxFile, &g_bytes, &Body);
}
