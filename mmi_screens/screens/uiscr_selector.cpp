// The main screen's selector object (see the header). "UIMMI_ENGINE task".
#include "mmi_screens/screens/uiscr_selector.h"

#include "gui/gui_open.h"
#include "mmi_screens/screens/uiscr_main_lines.h"

namespace {

// The right side is built completely before it is stored, so it can still read displayArgument and
// value from the record it replaces. Everything else goes back to its unbound state.
void Ended(UISCR_MainRecord* r) {
    *r = UISCR_MainRecord{{UISCR_SELECTOR_NONE, {0, 0}, 0, 0, 0}, UISCR_CODE_NONE, 0, r->displayArgument, r->value};
}

// The counter rises by one per request whatever its size, while moved takes the signed size. The
// counter stops at 0xFFFF, since wrapping to 0 would read as nothing left to confirm.
void Queue(UISCR_MainRecord* r, int32_t delta) {
    r->selector.moved += delta;
    if (r->selector.queued < 0xFFFF) ++r->selector.queued;
}

}  // namespace

extern "C" {

void UISCR_SelectorStart(UISCR_MainRecord* record, uint32_t code, uint32_t weight, uint32_t) {
    if (record == nullptr) return;
    record->boundCode = code;
    record->selectionMode = 1;
    record->selector.queued = 0;
    record->selector.moved = 0;
    record->selector.weight = weight;
}

// Direction 1 negates the count and every other value goes forward. Direction 1 with count 3 adds
// -3 to moved and 1 to queued. The weight stays as it was.
void UISCR_SelectorStep(UISCR_MainRecord* record, uint32_t direction, uint32_t count) {
    if (record == nullptr) return;
    const auto n = static_cast<int32_t>(count);
    Queue(record, direction == 1 ? -n : n);
}

void UISCR_SelectorMove(UISCR_MainRecord* record, int32_t count, uint32_t weight) {
    if (record == nullptr) return;
    record->selector.weight = weight;
    Queue(record, count);
}

void UISCR_SelectorMoveTo(UISCR_MainRecord* record, uint8_t id, uint8_t a, uint8_t b) {
    if (record == nullptr) return;
    record->selector.id = id;
    record->selector.bytes[0] = a;
    record->selector.bytes[1] = b;
}

// Returns 0 both when nothing was queued and when the last move is taken: from queued 2, the calls
// give 1, then 0. The sum in moved is not reduced.
int UISCR_SelectorAdvance(UISCR_MainRecord* record) {
    if (record == nullptr || record->selector.queued == 0) return 0;
    --record->selector.queued;
    return record->selector.queued != 0 ? 1 : 0;
}

void UISCR_SelectorClose(UISCR_MainRecord* record) {
    if (record != nullptr) Ended(record);
}

void UISCR_SelectorReset(UISCR_MainRecord* record) {
    if (record != nullptr) Ended(record);
}

void UISCR_SelectorClear(UISCR_MainRecord* record) {
    if (record == nullptr) return;
    record->selector.queued = 0;
    record->selector.moved = 0;
}

void UISCR_StopScreenTimer(UISCR_MainRecord*) { GUI_StopScreenTimer(); }

void UISCR_NotifyMainScreen(UISCR_MainRecord* record, uint32_t) {
    if (record != nullptr) UISCR_RefreshMainDisplayLines(record, record->displayArgument);
}

}  // extern "C"
