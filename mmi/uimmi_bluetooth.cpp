// Least forms of the Bluetooth status: every call does nothing and answers 0.
#include "mmi/uimmi_bluetooth.h"

extern "C" {
void UIMMI_HandleBtState(const OS_Message*) {}
void UIMMI_BtHandleArmed(const OS_Message*) {}
void UIMMI_HandleBtEvent(const OS_Message*) {}
void UIMMI_ShowBtNotice(uint32_t, const char*) {}
void UIMMI_ShowBtNoticeNow(void) {}
void UIMMI_ShowBtState14Notice(void) {}
void UIMMI_PostBtState14Notice(void) {}
void UIMMI_PostNoticeCheck(void) {}
void UIMMI_BtPostRequest(uint32_t, uint8_t, const char*) {}
void UIMMI_BtArm(uint32_t) {}
void UIMMI_BtSetChoice(uint32_t) {}
void UIMMI_BtSetVisibility(char) {}
void UIMMI_BtMenuAction(uint32_t) {}
int UIMMI_BtAccept(void) { return 0; }
int UIMMI_BtReject(void) { return 0; }
void UIMMI_BtSendName(const char*) {}
void UIMMI_PostNotice17(void) {}
void UIMMI_BtPostQuery(void) {}
uint32_t UIMMI_BtGetChoiceCode(void) { return 0; }
uint32_t UIMMI_BtGetVisibilityCode(void) { return 0; }
int UIMMI_IsBtMenuItemEnabled(uint32_t) { return 0; }
void UIMMI_SetBtWidgetOption(uint8_t*) {}
uint8_t UIMMI_BtIsArmed(void) { return 0; }
uint8_t UIMMI_BtWasState3Shown(void) { return 0; }
uint8_t UIMMI_BtStatusIs2(void) { return 0; }
const char* UIMMI_BtGetDeviceName(void) { return nullptr; }
uint32_t UIMMI_BtGetStatus(void) { return 0; }
uint8_t UIMMI_BtIsState11Or12(void) { return 0; }
uint32_t UIMMI_BtGetState(void) { return 0; }
void UIMMI_BluetoothResetForTest(void) {}
}
