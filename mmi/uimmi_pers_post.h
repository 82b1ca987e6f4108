// The MMI engine's round trip through the "PERS task": a function word
// posted as a call-message and run there.
#pragma once

#include <cstdint>

typedef void UIMMI_PersCallback(void);

extern "C" {
// Posts fn to the "PERS task" (the call-message's one word); a null
// function posts nothing.
void UIMMI_PostToPersCallback(UIMMI_PersCallback* fn);
}
