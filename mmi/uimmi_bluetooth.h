// Bluetooth status and notices in the MMI: the device manager's state
// reports (0x1D22) kept for the Bluetooth menus and the status bar, the
// notices shown for them, and the user's requests (0x1D23) sent back to the
// "PERS task".
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t UIMMI_MSG_BT_STATE = 0x1D22;
inline constexpr uint16_t UIMMI_MSG_BT_REQUEST = 0x1D23;
inline constexpr uint16_t UIMMI_MSG_BT_QUERY = 0x1D08;
inline constexpr uint16_t UIMMI_MSG_BT_ARMED = 0x1D09;
inline constexpr uint16_t UIMMI_MSG_BT_EVENT = 0x1D61;
inline constexpr uint16_t UIMMI_BT_REQUEST_BYTES = 36;
inline constexpr uint16_t UIMMI_BT_QUERY_BYTES = 12;
inline constexpr uint32_t UIMMI_BT_NAME_CHARS = 15;

extern "C" {
// 0x1D22, 0x1D09 and 0x1D61 from the UI message switch.
void UIMMI_HandleBtState(const OS_Message* msg);
void UIMMI_BtHandleArmed(const OS_Message* msg);
void UIMMI_HandleBtEvent(const OS_Message* msg);
// The switch's entry for the Bluetooth messages (by number).
void UIMMI_HandleBluetoothStatus(const OS_Message* msg);

void UIMMI_ShowBtNotice(uint32_t state, const char* name);
void UIMMI_ShowBtNoticeNow(void);
void UIMMI_ShowBtState14Notice(void);
void UIMMI_PostBtState14Notice(void);
void UIMMI_PostNoticeCheck(void);

void UIMMI_BtPostRequest(uint32_t kind, uint8_t value, const char* name);
void UIMMI_BtArm(uint32_t flag);
void UIMMI_BtSetChoice(uint32_t code);
void UIMMI_BtSetVisibility(char character);
void UIMMI_BtMenuAction(uint32_t node);
int UIMMI_BtAccept(void);
int UIMMI_BtReject(void);
void UIMMI_BtSendName(const char* name);
// The answers of the fifteen-digit entry (node 316), which the state report
// opens when the device manager asks for a PIN: 18 with the typed text
// sends it as the PIN (request 18), 17 cancels the PIN entry (request 17).
// Any other notice does nothing.
void UIMMI_EngineStateNotice(uint32_t notice, const char* text);
void UIMMI_PostNotice17(void);
void UIMMI_BtPostQuery(void);

uint32_t UIMMI_BtGetChoiceCode(void);
uint32_t UIMMI_BtGetVisibilityCode(void);
int UIMMI_IsBtMenuItemEnabled(uint32_t node);
// Sets the option byte of a Bluetooth screen record: 3 with feature bit 7, else 2.
void UIMMI_SetBtWidgetOption(uint8_t* option);
uint8_t UIMMI_BtIsArmed(void);
uint8_t UIMMI_BtWasState3Shown(void);
uint8_t UIMMI_BtStatusIs2(void);
const char* UIMMI_BtGetDeviceName(void);
uint32_t UIMMI_BtGetStatus(void);
uint8_t UIMMI_BtIsState11Or12(void);
uint32_t UIMMI_BtGetState(void);
// Tests: the node of the last notice shown (0 none) and its text.
uint32_t UIMMI_BtLastNoticeForTest(const char** text);
uint32_t UIMMI_BtNoticeCountForTest(void);
void UIMMI_BluetoothResetForTest(void);
}
