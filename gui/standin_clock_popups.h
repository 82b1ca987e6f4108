// Stand-in until the pop-up requests are built: the pop-up calls the date
// and time screen makes (the notice text goes to the engine links' stand-in;
// the request hand-over is weak and recorded in the stand-ins' call log; no
// pop-up opens).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct OS_Message;

inline constexpr uint16_t GUI_POPUP_REQUEST_NUMBER = 0x8023;

extern "C" {
void GUI_PopupText(uint32_t text_id);
void GUI_ShowPopupWithData(uint32_t node, uint8_t text_from_id, uint32_t text_id, const char* text1,
                           const char* text2, const char* text3);
Pw_Window* GUI_HandlePopupRequest(const OS_Message* request, Pw_Window* current);
}
