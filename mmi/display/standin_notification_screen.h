// Stand-in until the notification text screen exists: the open-screen request 0x8024 and the timed notification screen 130 with a text source.
// Each call is recorded in the stand-in call log; nothing opens.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

typedef uint32_t UIMMI_TextSourceFn(char* buffer, uint32_t size);

extern "C" {
void UIMMI_OnOpenScreenRequest(const OS_Message* msg);
void UIMMI_OpenNotificationScreen(uint32_t screen, UIMMI_TextSourceFn* source, uint32_t kind, uint32_t ms);
}
