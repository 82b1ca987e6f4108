// The trunked list (see the header).
#include "trunked_app/trkapp_lists.h"

#include <cstring>

#include "trunked_app/trkapp_dial.h"
#include "system/util_standin_log.h"

namespace {

struct State {
    TRKAPP_ListItem stored[TRKAPP_LIST_STORED_MAX];
    TRKAPP_FixedBlock fixed;
    uint8_t stored_count;
    uint8_t list_flag;
    uint8_t current_index;
    uint8_t list_mode;
    uint8_t not_found;
};
State s;

}  // namespace

extern "C" {

void TRKAPP_RestoreLists(void) {}
void TRKAPP_SaveLists(void) {}
bool TRKAPP_BuildWorkingList(TRKAPP_WorkList* header, bool) {
    std::memset(header, 0, sizeof *header);
    return false;
}
void TRKAPP_DropWorkingList(TRKAPP_WorkList* header) { std::memset(header, 0, sizeof *header); }
uint32_t TRKAPP_CommitList(TRKAPP_WorkList*, uint32_t, uint8_t, uint8_t) { return 0; }
uint32_t TRKAPP_CommitAndNotify(TRKAPP_WorkList*, uint32_t, uint8_t, uint8_t) { return 0; }
void TRKAPP_UpdateCurrentIndex(TRKAPP_WorkList*) {}
uint32_t TRKAPP_CountFreeSlots(const TRKAPP_WorkList*, bool* fits) {
    if (fits != nullptr) *fits = false;
    return 0;
}
void TRKAPP_SetMarks(TRKAPP_WorkList*, uint32_t, uint8_t, bool) {}
void TRKAPP_ClearMarkBits(TRKAPP_WorkList*, uint32_t, uint8_t) {}
void TRKAPP_HandleListRequest(const TRKAPP_ListRequest*) {}
void TRKAPP_SelectByKind(uint8_t, uint8_t, uint32_t) {}
void TRKAPP_ToggleEntry(uint8_t, uint8_t, uint32_t, uint32_t) {}
uint32_t TRKAPP_SetAllMarks(uint8_t, uint8_t) { return 4; }
void TRKAPP_MarkByAddress(uint32_t, uint8_t) {}
void TRKAPP_ClearMarkEverywhere(uint8_t) {}
uint32_t TRKAPP_SelectByAddress(uint32_t, uint8_t, uint8_t) { return 9; }
void TRKAPP_HandleDialledText(const char* text) { TRKAPP_RecordDialledText(text); }
void TRKAPP_SetDiallingMode(uint8_t) {}
void TRKAPP_SetListMode(uint32_t mode, uint32_t value, uint32_t refresh) {
    s.list_mode = static_cast<uint8_t>(mode);
    STANDIN_Call("TRKAPP_SetListMode", nullptr, mode, value << 8 | refresh);
}
uint32_t TRKAPP_GetListMode(void) { return s.list_mode; }
void TRKAPP_SetExtraEntry(const uint8_t*) {}
void TRKAPP_ApplyFixedEntries(const TRKAPP_FixedEntry*, uint32_t, uint32_t, uint32_t) {}
void TRKAPP_PostListAnswer(uint32_t, uint32_t, uint8_t) {}
uint32_t TRKAPP_GetCurrentAddress(void) { return 0; }
uint8_t TRKAPP_GetCurrentEntryState(void) { return 0; }
uint16_t TRKAPP_GetHomeIdPosition(void) { return 0; }
uint8_t TRKAPP_GetNotFoundFlag(void) { return s.not_found; }
bool TRKAPP_IsIdPairListed(uint16_t, uint16_t) { return false; }
uint8_t TRKAPP_GetStoredCount(void) { return s.stored_count; }
const TRKAPP_ListItem* TRKAPP_GetStoredItem(uint32_t index) {
    return index < TRKAPP_LIST_STORED_MAX ? &s.stored[index] : nullptr;
}
const TRKAPP_FixedBlock* TRKAPP_GetFixedBlock(void) { return &s.fixed; }
uint8_t TRKAPP_GetListFlag(void) { return s.list_flag; }
uint8_t TRKAPP_GetCurrentIndex(void) { return s.current_index; }
void TRKAPP_EncodeListItem(const TRKAPP_ListItem*, uint8_t* out20) { std::memset(out20, 0, 20); }
void TRKAPP_DecodeListItem(const uint8_t*, TRKAPP_ListItem* item) { std::memset(item, 0, sizeof *item); }
void TRKAPP_ListsResetForTest(void) { s = State{}; }
void TRKAPP_SetListLimitForTest(uint32_t) {}

}  // extern "C"
