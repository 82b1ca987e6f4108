// Stand-in until the location lists are built: their active flag (set by
// tests) and the registration of the record callback (recorded; tests hand
// records to the registered callback).
// Any task.
#pragma once

#include <cstddef>
#include <cstdint>

// A location list's record: kinds 0..5, the source of the list, up to 20
// values.
struct LOC_ListRecord {
    uint32_t kind;
    uint8_t source;
    uint8_t count;
    uint16_t values[20];
};
static_assert(sizeof(LOC_ListRecord) == 48);
static_assert(offsetof(LOC_ListRecord, values) == 6);

typedef void LOC_ListRecordCallback(const LOC_ListRecord* record);

extern "C" {
bool LOC_AreListsActive(void);
void LOC_SetListRecordCallback(LOC_ListRecordCallback* callback);

// ---- stand-in state (tests)
void LOC_SetListsActiveForTest(bool active);
LOC_ListRecordCallback* LOC_GetListRecordCallbackForTest(void);
void LOC_ListsResetForTest(void);
}
