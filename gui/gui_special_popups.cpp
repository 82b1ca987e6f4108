// Special pop-ups and menu services (least form).
#include "gui/gui_special_popups.h"

extern "C" {

void GUI_OnPromptSignal(Pw_Window*, const uint8_t*) {}
void GUI_OnPromptWithdraw(Pw_Window*, const uint8_t*) {}
void GUI_OpenPrompt(const uint8_t*) {}
void GUI_ShowCallNotice(uint32_t, uint32_t, uint32_t, const char*) {}
void GUI_SetupValueAdjuster(Pw_Window*) {}
void GUI_SetupLevelBar(Pw_Window*) {}
uint32_t GUI_UnitDetailsItemOffered(uint32_t) { return 0; }
Pw_Window* GUI_OpenSendList(Pw_Window*, uint32_t, uint32_t, uint32_t) { return nullptr; }
int GUI_FillListRows(Pw_Window*, int32_t, uint32_t, GUI_RowTextFn* const*, uint32_t, uint32_t) { return 0; }
void GUI_OpenEventNotice(Pw_Window*, const uint8_t*) {}
void GUI_SetOfferedFlags(Pw_Window*, const uint8_t*) {}
void GUI_AnswerListRequest(Pw_Window*, const uint8_t*, uint16_t, uint16_t) {}
void GUI_ShowRequestResult(Pw_Window*, uint32_t, uint32_t, uint32_t) {}
int GUI_IsTextWithoutLetters(const char*) { return 0; }
void GUI_FlagGlyphText(uint32_t, char* out, uint32_t size) {
    if (size != 0) out[0] = '\0';
}
void GUI_OnMenuItemSignal(uint32_t, Pw_Window*) {}
void GUI_ArmAck(void) {}
void GUI_SetAckFlag(void) {}
void GUI_ClearAckFlag(void) {}
void GUI_ConfirmAck(void) {}
uint8_t GUI_GetAckFlag(void) { return 0; }
void GUI_SpecialPopupsResetForTest(void) {}

}  // extern "C"
