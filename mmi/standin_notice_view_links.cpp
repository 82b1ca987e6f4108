// Stand-in until the radio view's positions, activity countdown and status alert actions are built
#include "mmi/standin_notice_view_links.h"

#include "system/util_standin_log.h"

extern "C" {

// The message pointer goes to the call log as it came; nothing here reads the message's fields.
void UIMMI_OnStatusFlagsAlert(const OS_Message* msg) { STANDIN_Call("UIMMI_OnStatusFlagsAlert", msg); }
const char* UIMMI_GetRecordPositionName(uint8_t record, uint32_t position) {
    STANDIN_Call("UIMMI_GetRecordPositionName", nullptr, record, position);
    // An empty literal rather than null, so a caller can read the name at once, and it has nothing
    // to free.
    return "";
}
const char* UIMMI_GetRecordPositionLabel(uint8_t record, uint32_t position) {
    STANDIN_Call("UIMMI_GetRecordPositionLabel", nullptr, record, position);
    return "";
}
uint32_t UIMMI_GetRecordPositionKind(uint8_t record, uint32_t position) {
    STANDIN_Call("UIMMI_GetRecordPositionKind", nullptr, record, position);
    return 0;
}
uint32_t UIMMI_GetRecordCurrentPosition(uint8_t record) {
    STANDIN_Call("UIMMI_GetRecordCurrentPosition", nullptr, record);
    // Position 0 for every record; the record index is logged but not range-checked.
    return 0;
}
uint8_t UIMMI_HasRecordExtraPosition(uint8_t record) {
    STANDIN_Call("UIMMI_HasRecordExtraPosition", nullptr, record);
    return 0;
}
uint32_t UIMMI_TakeActivityCountdown(void) {
    STANDIN_Call("UIMMI_TakeActivityCountdown", nullptr);
    // No counter is kept here, so the answer is 1 from the first call on and a caller never has to
    // wait through a countdown.
    return 1;
}
uint32_t UIMMI_GetActivityFlag(void) {
    STANDIN_Call("UIMMI_GetActivityFlag", nullptr);
    return 0;
}
void UIMMI_ShowProgressNotice(uint32_t text_id) { STANDIN_Call("UIMMI_ShowProgressNotice", nullptr, text_id); }

}  // extern "C"
