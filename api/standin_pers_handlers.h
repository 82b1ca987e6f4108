// Stand-in: the application API's voice-session service (recorded).
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// 0x1439, 0x143A (a code-16 list: its completion is called at once).
void API_HandleVoiceSession(OS_Message* msg);
// 0x143B: body byte 1 non-zero.
void API_SetVoiceSessionFlag(uint8_t on);
}
