// The stored entry record taken from any settings image, then adds and
// removes on it: every used entry must stay inside the data area below the
// fill mark, without overlapping another, and no step may stop the radio.
//
// Input: the 420-byte record image (a shorter input is padded with 0),
// then operations of two bytes each: {0..127: add an entry of that many
// bytes; 128..255: remove the entry of id (byte % 8) + 1 when it is used}.
#include <cstdint>
#include <cstring>
#include <vector>

#include "callproc/audio/cp_stored_entry.h"
#include "fuzz_support.h"
#include "system/be_bytes.h"

namespace {

void CheckRecord() {
    const uint8_t* r = CP_GetEntryRecordImage();
    const uint32_t used = be::Get16(r + 418);
    if (used < 1 || used > CP_ENTRY_DATA_BYTES) fuzz::Finding("fill mark outside the data area");
    for (uint8_t a = 1; a <= CP_ENTRY_IDS; ++a) {
        if (!CP_IsRecordEntryUsed(a)) continue;
        const uint32_t start = static_cast<uint32_t>(CP_GetRecordEntryData(a) - r);
        const uint32_t end = start + CP_GetRecordEntryLength(a);
        if (start < 1 || end > used) fuzz::Finding("entry outside the used data");
        for (uint8_t b = a + 1; b <= CP_ENTRY_IDS; ++b) {
            if (!CP_IsRecordEntryUsed(b)) continue;
            const uint32_t s2 = static_cast<uint32_t>(CP_GetRecordEntryData(b) - r);
            if (start < s2 + CP_GetRecordEntryLength(b) && s2 < end) fuzz::Finding("entries overlap");
        }
    }
    if (CP_GetRecordFreeSpace() != CP_ENTRY_DATA_BYTES - used) fuzz::Finding("free space does not match");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    uint8_t image[CP_ENTRY_RECORD_BYTES] = {};
    std::memcpy(image, data, size < sizeof image ? size : sizeof image);
    CP_LoadEntryRecordImage(image);
    CheckRecord();
    static uint8_t payload[128];
    for (size_t at = sizeof image; at + 1 < size; at += 2) {
        const uint8_t op = data[at];
        if (op < 128) {
            std::memset(payload, data[at + 1], op);
            CP_AddRecordEntry(op, payload);
        } else {
            const uint8_t id = static_cast<uint8_t>(op % CP_ENTRY_IDS + 1);
            if (CP_IsRecordEntryUsed(id)) CP_RemoveRecordEntry(id);
        }
        CheckRecord();
    }
    return 0;
}
