// Information records, settings reset and the text pop-up rows.
#include "mmi/uimmi_inforec.h"

namespace {
// Only the text pop-up rows and record A have a result here: UIMMI_BuildTextPopupRows reports zero
// rows when given a count pointer and returns the fixed painter table, and UIMMI_GetInfoRecordA
// returns a pointer to static storage, which callers must not free.
uint8_t g_record_a[UIMMI_INFO_RECORD_A_SIZE];
UIMMI_RowPainter* g_painters[UIMMI_TEXT_POPUP_MAX_PAINTERS];
}

extern "C" {
void UIMMI_StoreInfoRecordA(const OS_Message*) {}
void UIMMI_StoreInfoRecordB(const OS_Message*) {}
const uint8_t* UIMMI_GetInfoRecordA(void) { return g_record_a; }
uint8_t UIMMI_InfoRecordBReceived(void) { return 0; }
void UIMMI_HandleSettingsReset(const OS_Message*) {}
void UIMMI_PostNewText(uint8_t, const char*) {}
void UIMMI_PostTextRequest(uint32_t) {}
void UIMMI_FillTextPopup(Pw_Window*, const uint8_t*) {}
UIMMI_RowPainter* const* UIMMI_BuildTextPopupRows(Pw_Window*, uint32_t* out_count) {
    if (out_count != nullptr) *out_count = 0;
    return g_painters;
}
void UIMMI_InfoRecResetForTest(void) {}
}
