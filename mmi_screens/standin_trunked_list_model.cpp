// Stand-in until the trunked channel list model exists: it takes message
// 0x2C10 (the trunked list changed) and frees the entry copy that comes
// with it.
#include "mmi_screens/standin_trunked_list_model.h"

#include <cstring>

#include "system/os_heap.h"
#include "trunked_app/trkapp_lists.h"

namespace {
struct State {
    uint32_t taken;
    uint8_t count;
    uint8_t stored_count;
    uint8_t entry_byte;
};
State g;
}  // namespace

extern "C" {
void UILIST_TakeTrunkedList(const OS_Message* msg) {
    if (msg->length < sizeof(TRKAPP_ListChangedMsg)) return;
    TRKAPP_ListChangedMsg m;
    std::memcpy(&m, msg, sizeof m);
    ++g.taken;
    g.count = m.header.count;
    g.stored_count = m.stored_count;
    g.entry_byte = m.entry_byte;
    if (m.header.entries) OS_Free(m.header.entries.get());
}
uint32_t UILIST_TrunkedListsForTest(uint8_t* count, uint8_t* stored_count, uint8_t* entry_byte) {
    if (count != nullptr) *count = g.count;
    if (stored_count != nullptr) *stored_count = g.stored_count;
    if (entry_byte != nullptr) *entry_byte = g.entry_byte;
    return g.taken;
}
void UILIST_TrunkedListResetForTest(void) { g = State{}; }
}
