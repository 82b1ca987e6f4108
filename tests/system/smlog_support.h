// Helpers for the event journal tests: the journal started on type 7 (the
// diagnostic records) after the settings' defaults, its records and its
// store file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "storage/fs_support.h"
#include "storage/nv_store.h"
#include "system/smlog.h"

namespace smlogtest {

inline const SMLOG_LogType* Diag() { return SMLOG_GetLogType(7); }
inline SMLOG_TypeState& DiagState() { return *Diag()->state; }

// Settings as after the defaults were applied: journaling on, type 7 only.
inline void StartJournal() {
    ASSERT_TRUE(NV_Begin());
    const uint8_t one = 1;
    const uint32_t mask = 1u << 7;
    NV_WriteItem(SMLOG_ITEM_DEFAULTS_APPLIED, &one, 1);
    NV_WriteItem(SMLOG_ITEM_ENABLED, &one, 1);
    NV_WriteItem(SMLOG_ITEM_TYPE_MASK, &mask, sizeof mask);
    NV_Commit(nullptr);
    SMLOG_Init();
    while (!DiagState().active) cyg_thread_delay(1);
}

inline void WaitIdle() {
    while (DiagState().flushing) cyg_thread_delay(1);
}

// A type-7 record holding `tag`, not yet committed (nullptr when the pool
// has none free).
inline SMLOG_RecordBuffer* Record(uint8_t tag) {
    uint8_t* cursor = nullptr;
    SMLOG_RecordBuffer* r = SMLOG_BeginRecord(7, &cursor);
    if (r != nullptr) SMLOG_PutU8(&cursor, tag);
    return r;
}

inline std::vector<uint8_t> FileBytes() {
    FS_FileHandle* h = nullptr;
    EXPECT_EQ(FS_Open(&h, Diag()->topic), FS_RESULT_OK);
    std::vector<uint8_t> v(FS_Size(h));
    if (!v.empty()) FS_Read(h, 0, static_cast<uint32_t>(v.size()), v.data());
    FS_Close(&h);
    return v;
}

}  // namespace smlogtest
