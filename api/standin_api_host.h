// Stand-in until the application API exists: its voice-session service
// start, the CoAP resources' start and the offer of every "PERS task"
// message to the API listeners, recorded in the stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

typedef void API_ListenerFn(OS_Message* msg);

extern "C" {
void API_VoiceServiceInit(void);
void API_Start(void);
void API_OfferMessage(OS_Message* msg);
// Tests: a listener that sees every offered message (null: none).
void API_SetListenerForTest(API_ListenerFn* fn);
}
