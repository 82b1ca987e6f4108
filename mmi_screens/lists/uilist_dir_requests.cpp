// Directory entry details and the requests made for an entry (see
// uilist_directory.h). "PERS task".
#include "data_services/rds_requests.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "system/os_msg.h"

namespace {
UILIST_DirLinkHandler* g_link_handler = nullptr;
}

extern "C" {

void UILIST_DirPostDetails(ListProvider*, uint8_t, uint8_t, uint32_t) {}
void UILIST_UpdateType1Entry(const OS_Message*) {}
void UILIST_DirActOnEntry(const OS_Message*) {}
void UILIST_DirSendText(const OS_Message*) {}
void UILIST_DirSendStatus(const OS_Message*) {}
bool UILIST_DirActOnAddress(uint16_t, uint32_t, uint16_t, uint32_t, uint8_t, uint8_t, UILIST_DirCompletion*) {
    return false;
}
void UILIST_DirStartFromData(uint16_t, UILIST_DirCompletion*) {}
void UILIST_DirSetLinkHandler(UILIST_DirLinkHandler* handler) { g_link_handler = handler; }
void UILIST_DirPostDestination(uint8_t, uint8_t, uint32_t, uint16_t, uint32_t) {}

uint32_t UILIST_DirSelectChannelRow(uint16_t row, uint32_t variant, uint8_t node, uint8_t sub_address) {
    if (variant == 2) {
        RDS_SendMsg2800(row, node, sub_address, 0, 0xFFFF, 1);
        UILIST_SelectorSetWordA(row);
    } else if (variant == 9) {
        RDS_SendMsg1CA9(row, node, sub_address);
        UILIST_SelectorSetWordB(row);
        UILIST_SelectorSetFlagC(1);
    }
    return variant;
}

void UILIST_DirResetForTest(void) { g_link_handler = nullptr; }

}  // extern "C"
