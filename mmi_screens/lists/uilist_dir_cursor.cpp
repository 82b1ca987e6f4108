// The directory cursor and its three list providers (see
// uilist_directory.h). "PERS task".
#include <cstring>

#include "mmi_screens/lists/uilist_directory.h"
#include "system/os_heap.h"

extern "C" {

void UILIST_DirInitCursor(DirectoryCursor* c, uint32_t list_type, uint16_t channel, uint32_t purpose,
                          uint32_t options, uint8_t category) {
    std::memset(c, 0, sizeof *c);
    c->list_type = list_type;
    c->channel = channel;
    c->purpose = purpose;
    c->options = options;
    c->category = category;
}
void UILIST_DirReleaseCursor(DirectoryCursor* c) {
    if (c->index != nullptr) OS_Free(c->index);
    std::memset(c, 0, sizeof *c);
}
void UILIST_DirRebuild(DirectoryCursor*) {}
uint16_t UILIST_DirCurrentRow(const DirectoryCursor* c) { return c->current; }
uint32_t UILIST_DirEntryState(const DirectoryCursor*) { return 0; }
bool UILIST_DirIsEntryOffered(void*) { return false; }
bool UILIST_DirCategoryFilter(void*) { return false; }
uint32_t UILIST_DirFormatName(uint32_t list_type, uint16_t entry, bool, char* buffer, uint32_t size,
                              uint16_t* name_link) {
    return UILIST_DirReadName(list_type, entry, size, buffer, name_link) ? 1 : 0;
}
uint32_t UILIST_DirCategoryPosition(uint8_t) { return 0; }
uint32_t UILIST_DirStartCategoryWalk(ListProvider*, const UILIST_ListHandle*) { return 0; }
bool UILIST_DirCategoryHasEntries(uint32_t) { return false; }
ListProvider* UILIST_DirNewProvider(uint32_t, uint32_t, uint16_t) { return nullptr; }
ListProvider* UILIST_DirNewCategoryProvider(const UILIST_ListHandle*, uint32_t, uint16_t, uint8_t* busy) {
    *busy = 0;
    return nullptr;
}
DirectoryCursor* UILIST_DirCursorOf(ListProvider*) { return nullptr; }

}  // extern "C"
