// Stand-in until the main screen's selector object, its display lines and
// the selection-screen lists exist.
#include "mmi_screens/standin_idle_selector.h"

#include "system/util_standin_log.h"

namespace {
// Makes a signed count fit the log's unsigned values; a negative count wraps, so -1 is recorded as
// 0xFFFFFFFF.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
}  // namespace

extern "C" {

// Leaves selector.id as it was and neither logs nor stores the fourth argument, so record->value
// keeps its earlier content. The record must not be null.
void UISCR_SelectorStart(UISCR_MainRecord* record, uint32_t code, uint32_t weight, uint32_t) {
    STANDIN_Call("UISCR_SelectorStart", nullptr, code, weight);
    record->boundCode = code;
    record->selectionMode = 1;
}
void UISCR_SelectorStep(UISCR_MainRecord*, uint32_t direction, uint32_t count) {
    STANDIN_Call("UISCR_SelectorStep", nullptr, direction, count);
}
void UISCR_SelectorMove(UISCR_MainRecord*, int32_t count, uint32_t weight) {
    STANDIN_Call("UISCR_SelectorMove", nullptr, U(count), weight);
}
// The id is stored unchecked, so 255 would read back as no selector. The last argument is dropped.
void UISCR_SelectorMoveTo(UISCR_MainRecord* record, uint8_t id, uint8_t a, uint8_t) {
    STANDIN_Call("UISCR_SelectorMoveTo", nullptr, id, a);
    record->selector.id = id;
}
int UISCR_SelectorAdvance(UISCR_MainRecord*) {
    STANDIN_Call("UISCR_SelectorAdvance", nullptr);
    return 0;
}
// Returns id, boundCode and selectionMode to 255, 255 and 0 but carries displayArgument and value
// over. The initializer is positional, so it depends on the field order of UISCR_MainRecord.
void UISCR_SelectorClose(UISCR_MainRecord* record) {
    STANDIN_Call("UISCR_SelectorClose", nullptr);
    *record = UISCR_MainRecord{{UISCR_SELECTOR_NONE}, UISCR_CODE_NONE, 0, record->displayArgument, record->value};
}
// Has the same effect on the record as UISCR_SelectorClose; the two differ in the name they log.
void UISCR_SelectorReset(UISCR_MainRecord* record) {
    STANDIN_Call("UISCR_SelectorReset", nullptr);
    *record = UISCR_MainRecord{{UISCR_SELECTOR_NONE}, UISCR_CODE_NONE, 0, record->displayArgument, record->value};
}
void UISCR_SelectorClear(UISCR_MainRecord*) { STANDIN_Call("UISCR_SelectorClear", nullptr); }

void UISCR_StopScreenTimer(UISCR_MainRecord*) { STANDIN_Call("UISCR_StopScreenTimer", nullptr); }
void UISCR_NotifyMainScreen(UISCR_MainRecord*, uint32_t what) {
    STANDIN_Call("UISCR_NotifyMainScreen", nullptr, what);
}

void UISCR_AttachList(Pw_Window*, uint32_t kind, uint32_t list_kind, uint32_t, UISCR_ListRowFn*) {
    STANDIN_Call("UISCR_AttachList", nullptr, kind, list_kind);
}

}  // extern "C"
