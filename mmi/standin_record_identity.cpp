// Stand-in until the radio view's identity texts, display text and prompt alert text are built
#include "mmi/standin_record_identity.h"

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/util_standin_log.h"
#include "system/util_text.h"

extern "C" {

bool UIMMI_GetRecordDisplayText(uint8_t record, char* buffer, uint32_t size, uint32_t* out) {
    STANDIN_Call("UIMMI_GetRecordDisplayText", nullptr, record);
    if (size != 0) buffer[0] = '\0';
    if (out != nullptr) *out = 0;
    return false;
}

bool UIMMI_GetRecordIdentityText1(uint8_t record, char* buffer, uint32_t* out) {
    STANDIN_Call("UIMMI_GetRecordIdentityText1", nullptr, record);
    buffer[0] = '\0';
    if (out != nullptr) *out = 0;
    return false;
}

bool UIMMI_GetRecordIdentityText2(uint8_t record, char* buffer, uint32_t* out) {
    STANDIN_Call("UIMMI_GetRecordIdentityText2", nullptr, record);
    buffer[0] = '\0';
    if (out != nullptr) *out = 0;
    return false;
}

bool UIMMI_GetRecordIdentityText3(uint8_t record, char* buffer, uint32_t* out) {
    STANDIN_Call("UIMMI_GetRecordIdentityText3", nullptr, record);
    if (out != nullptr) *out = 0;
    // The shown record's channel name falls back to the programmed name of
    // its channel entry, as the idle screen's own record text does; outside
    // conventional operation there is no such entry, and the record's
    // channel name is the text; before the trunked radio has a channel the
    // mode's word (UI text 46) names the record, so the main display always
    // has an identity to show.
    if (record == UIMMI_GetCurrentRecordIndex() && !UIMMI_IsNotConventional()) {
        UISCR_GetRecordNumberText(buffer, UIMMI_IDENTITY_TEXT_BYTES);
    } else {
        UIMMI_GetChanName(record, buffer, UIMMI_IDENTITY_TEXT_BYTES);
        if (buffer[0] == '\0' && UIMMI_IsNotConventional() && DB_IsLoaded(2)) {
            UIMMI_GetText(46, buffer, UIMMI_IDENTITY_TEXT_BYTES);
        }
    }
    return buffer[0] != '\0';
}

uint32_t UIMMI_GetPromptAlertText(void) {
    STANDIN_Call("UIMMI_GetPromptAlertText", nullptr);
    return 0;
}

}  // extern "C"
