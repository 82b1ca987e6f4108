// Stand-in until the radio view's result and refusal steps, its record texts and the widget layer's list value setters are built (see the header).
#include "mmi/standin_main_lines_links.h"

#include "mmi/uimmi_records.h"
#include "system/util_standin_log.h"

extern "C" {

void UIMMI_ShowRefusalNotice(uint32_t reason) { STANDIN_Call("UIMMI_ShowRefusalNotice", nullptr, reason); }
void UIMMI_ResetViewStep(void) { STANDIN_Call("UIMMI_ResetViewStep", nullptr); }
void UIMMI_ShowCallResult(uint32_t word, uint8_t flag_a, uint8_t, uint32_t, uint8_t kind) {
    STANDIN_Call("UIMMI_ShowCallResult", nullptr, word, static_cast<uint32_t>(flag_a) << 8 | kind);
}
bool UIMMI_GetRecordIdentityDetail1(uint8_t, char* buffer) {
    buffer[0] = '\0';
    return false;
}
bool UIMMI_GetRecordIdentityDetail2(uint8_t, char* buffer) {
    buffer[0] = '\0';
    return false;
}
bool UIMMI_GetRecordIdentityDetail3(uint8_t, char* buffer) {
    buffer[0] = '\0';
    return false;
}
void UIMMI_FormatRecordChannelText(uint8_t, char* buffer, uint32_t size, uint32_t) {
    if (size != 0) buffer[0] = '\0';
}
void UIMMI_GetRecordStatusText(uint8_t, char* buffer, uint32_t size) {
    if (size != 0) buffer[0] = '\0';
}
void UIMMI_CopyRecordShortText(uint8_t, char* buffer, uint32_t size) {
    if (size != 0) buffer[0] = '\0';
}
void UIMMI_SetIndicationLines(uint32_t layout) { STANDIN_Call("UIMMI_SetIndicationLines", nullptr, layout); }
void UIMMI_ClearModeText(void) { STANDIN_Call("UIMMI_ClearModeText", nullptr); }
void UIMMI_ReleaseViewItem(uint32_t which) { STANDIN_Call("UIMMI_ReleaseViewItem", nullptr, which); }
uint32_t UIMMI_GetRecordFlagWord(uint8_t) { return 0; }
uint8_t UIMMI_GetOtherRecordIndex(void) { return UIMMI_GetCurrentRecordIndex() == 0 ? 1 : 0; }
uint32_t UIMMI_GetOwnOutputIndex(void) { return 255; }

}  // extern "C"
