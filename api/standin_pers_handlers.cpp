// Stand-in: the application API's "PERS task" handlers, recorded.
#include "api/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void API_HandlePersMessage(OS_Message* msg) { STANDIN_Call("API_HandlePersMessage", msg); }
void API_HandleVoiceSession(OS_Message* msg) { STANDIN_Call("API_HandleVoiceSession", msg); }
void API_SetVoiceSessionFlag(uint8_t on) { STANDIN_Call("API_SetVoiceSessionFlag", nullptr, on); }
void API_ReloadTextConfig(void) { STANDIN_Call("API_ReloadTextConfig", nullptr); }
}
