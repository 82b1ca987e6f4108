// Stand-in until the configuration accessor of linked-entry elements is
// built.
#include "storage/standin_launch_db.h"

#include "system/util_standin_log.h"

namespace {
struct Row {
    uint32_t entry, element;
    uint16_t record;
};
constexpr uint32_t kRows = 8;
Row g_rows[kRows];
uint32_t g_count = 0;
}  // namespace

extern "C" {
// The table is scanned in insertion order, so the first of two equal pairs answers; a miss leaves
// 0xFFFF in out.
bool DB_GetLinkedEntryElement(uint32_t entry, uint32_t element, uint16_t* out) {
    STANDIN_Call("DB_GetLinkedEntryElement", nullptr, entry, element);
    for (uint32_t i = 0; i < g_count; ++i) {
        if (g_rows[i].entry == entry && g_rows[i].element == element) {
            *out = g_rows[i].record;
            return true;
        }
    }
    *out = 0xFFFF;
    return false;
}
void DB_AddLinkedEntryElementForTest(uint32_t entry, uint32_t element, uint16_t record) {
    // With eight rows held, a further add is dropped and g_count stays at 8.
    if (g_count < kRows) g_rows[g_count++] = Row{entry, element, record};
}
// Old rows stay in place; the scan stops at g_count.
void DB_LinkedEntryElementsResetForTest(void) { g_count = 0; }
}
