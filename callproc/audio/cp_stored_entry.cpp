// The stored entry record and the report list stepping (see the header).
#include "callproc/audio/cp_stored_entry.h"

#include <cstring>

#include "data_services/rds_channel.h"
#include "data_services/rds_store.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

// Keeps one packed record image in memory and edits it in place; the settings item changes only
// when CP_SaveEntryRecord writes the whole image. The variant of the latest CP_LoadEntryRecord
// also picks the item that a later save writes. Data stays without gaps: adding appends at the
// fill mark, while removing closes the hole and shifts the directory to match. The list handlers
// at the end leave the record alone and work through the report store's cursor and list service.
constexpr uint32_t kDirectory = 386;
constexpr uint32_t kUsed = 418;

uint8_t g_record[CP_ENTRY_RECORD_BYTES];
uint8_t g_variant = 0;

uint32_t Item() { return g_variant != 0 ? CP_ENTRY_ITEM_B : CP_ENTRY_ITEM_A; }

uint16_t Used() { return be::Get16(g_record + kUsed); }
void SetUsed(uint16_t v) { be::Put16(g_record + kUsed, v); }
// No range check here: callers pass 1..8 from a loop or after CheckId. Id 3 gives 386 + 4 x 2 =
// 394, with its length at 396.
uint8_t* Dir(uint32_t id) { return g_record + kDirectory + 4 * (id - 1); }
uint16_t Offset(uint32_t id) { return be::Get16(Dir(id)); }
uint16_t Length(uint32_t id) { return be::Get16(Dir(id) + 2); }
void SetDir(uint32_t id, uint16_t offset, uint16_t length) {
    be::Put16(Dir(id), offset);
    be::Put16(Dir(id) + 2, length);
}

void CheckId(uint32_t id) {
    if (id < 1 || id > CP_ENTRY_IDS) SYSERR_Fatal(0, id, SYSERR_CALLER());
}

// The fill mark lies in 1..384 and every used entry inside [1, used)
// without overlapping another: only then do remove, read and add stay
// inside the data area.
bool RecordFits() {
    const uint32_t used = Used();
    if (used < 1 || used > CP_ENTRY_DATA_BYTES) return false;
    for (uint32_t a = 1; a <= CP_ENTRY_IDS; ++a) {
        if (Offset(a) == 0) continue;
        // The sum is 32 bits wide, so a large stored offset and length cannot wrap round and pass
        // the check.
        const uint32_t start = Offset(a), end = start + Length(a);
        if (end > used) return false;
        for (uint32_t b = a + 1; b <= CP_ENTRY_IDS; ++b) {
            if (Offset(b) == 0) continue;
            const uint32_t s2 = Offset(b), e2 = s2 + Length(b);
            // Ends are exclusive: an entry at 1 of length 4 and one at 5 only touch, since 5 < 5
            // is false.
            if (start < e2 && s2 < end) return false;
        }
    }
    return true;
}

void Clear() {
    std::memset(g_record, 0, sizeof g_record);
    // An empty record starts at 1, because offset 0 in the directory marks a free id.
    SetUsed(1);
}

void Result(uint32_t result) { RDS_ReportListResult(result, 1); }

}  // namespace

extern "C" {

uint8_t CP_LoadEntryRecord(uint8_t read, uint8_t variant) {
    g_variant = variant;
    if (read != 0) {
        uint8_t image[CP_ENTRY_RECORD_BYTES];
        if (NV_ReadItem(Item(), image, sizeof image)) return CP_LoadEntryRecordImage(image);
        Clear();
        return 0;
    }
    Clear();
    return 1;
}

uint8_t CP_LoadEntryRecordImage(const uint8_t* image) {
    std::memcpy(g_record, image, sizeof g_record);
    if (RecordFits()) return 1;
    Clear();
    return 0;
}

void CP_SaveEntryRecord(void) {
    if (!NV_Begin()) return;  // the store is not loaded yet
    NV_WriteItem(Item(), g_record, sizeof g_record);
    NV_Commit(nullptr);
}

uint8_t CP_AddRecordEntry(uint16_t length, const uint8_t* data) {
    const uint32_t used = Used();
    // With 380 used, a length of 4 just fits (384) and 5 is refused.
    if (used == 0 || used + length > CP_ENTRY_DATA_BYTES) return 0;
    for (uint8_t id = 1; id <= CP_ENTRY_IDS; ++id) {
        if (Offset(id) != 0) continue;
        SetDir(id, static_cast<uint16_t>(used), length);
        // Null data still reserves the space; the bytes keep their earlier content until the
        // caller fills them.
        if (data != nullptr) std::memcpy(g_record + used, data, length);
        SetUsed(static_cast<uint16_t>(used + length));
        return id;
    }
    return 0;
}

void CP_RemoveRecordEntry(uint8_t id) {
    CheckId(id);
    const uint32_t offset = Offset(id), length = Length(id), used = Used();
    if (offset == 0) {
        SYSERR_Report(CP_ENTRY_ERR_NOT_USED, SYSERR_HERE(), id, 0);
        return;
    }
    // With entries at 1 (length 4), 5 (length 3) and 8 (length 2), used is 10; removing the second
    // moves 10 - 5 - 3 = 2 bytes from 8 to 5. Pointers obtained earlier to later entries no longer
    // match their data.
    std::memmove(g_record + offset, g_record + offset + length, used - offset - length);
    for (uint32_t other = 1; other <= CP_ENTRY_IDS; ++other) {
        // Free ids hold offset 0 and so never pass this comparison.
        if (Offset(other) > offset) SetDir(other, static_cast<uint16_t>(Offset(other) - length), Length(other));
    }
    SetUsed(static_cast<uint16_t>(used - length));
    SetDir(id, 0, 0);
}

uint8_t* CP_GetRecordEntryData(uint8_t id) {
    CheckId(id);
    if (Offset(id) == 0) SYSERR_Fatal(CP_ENTRY_ERR_NOT_USED, id, SYSERR_CALLER());
    return g_record + Offset(id);
}

uint16_t CP_GetRecordEntryLength(uint8_t id) {
    CheckId(id);
    if (Offset(id) == 0) SYSERR_Fatal(CP_ENTRY_ERR_NOT_USED, id, SYSERR_CALLER());
    return Length(id);
}

// Unlike the getters, this answers 0 for an id outside 1..8 instead of stopping.
uint8_t CP_IsRecordEntryUsed(uint8_t id) { return id >= 1 && id <= CP_ENTRY_IDS && Offset(id) != 0 ? 1 : 0; }

uint8_t CP_CountRecordEntries(void) {
    uint8_t n = 0;
    for (uint8_t id = 1; id <= CP_ENTRY_IDS; ++id) n += Offset(id) != 0 ? 1 : 0;
    return n;
}

uint16_t CP_GetRecordFreeSpace(void) {
    if (Used() > CP_ENTRY_DATA_BYTES) {
        SYSERR_Report(CP_ENTRY_ERR_USED_RANGE, SYSERR_HERE(), Used(), 0);
        return 0;
    }
    return static_cast<uint16_t>(CP_ENTRY_DATA_BYTES - Used());
}

const uint8_t* CP_GetEntryRecordImage(void) { return g_record; }

void CP_StepReportList(const CP_ReportListKey* key) {
    // The cursor is the received message store's current entry.
    const bool forward = key->backward == 0;
    const uint8_t count = RDS_StoreCount();
    const uint8_t index = RDS_StoreCurrent();
    if (key->wrap != 0) {
        if (count == 0) {
            Result(CP_REPORT_LIST_EMPTY);
            return;
        }
        if (forward) {
            RDS_StoreNextWrap();
        } else {
            RDS_StorePrevWrap();
        }
    } else if (forward ? index + 1 < count : index > 0) {
        if (forward) {
            RDS_StoreNext();
        } else {
            RDS_StorePrev();
        }
    } else {
        Result(CP_REPORT_LIST_AT_END);
        return;
    }
    // Reached only after a step; the early returns leave the shown entry as it was.
    RDS_RefreshReportEntry();
    Result(CP_REPORT_LIST_MOVED);
}

// Modes other than 0 and 1 are ignored without a report, unlike in CP_ReportListAction.
void CP_SelectReportListEntry(const CP_ReportListKey* key) {
    if (key->mode == 0) {
        RDS_OpenReportList(1);
    } else if (key->mode == 1) {
        RDS_ShowReportEntry(RDS_StoreCurrent(), 0);
    }
}

void CP_ReportListAction(const CP_ReportListKey* key) {
    switch (key->mode) {
        case 0: Result(CP_REPORT_LIST_MOVED); break;
        case 2: RDS_ReportListCommand(0, 0); break;
        default: SYSERR_Report(CP_ENTRY_ERR_LIST_MODE, SYSERR_HERE(), key->mode, 0); break;
    }
}

}  // extern "C"
