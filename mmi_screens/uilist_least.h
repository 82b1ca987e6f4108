// Stand-in until the MMI screens' list-provider classes exist: the list
// operation that call processing uses, in its least form: the installable
// channel hooks.
#pragma once

#include <cstdint>

typedef uint16_t UILIST_ChannelHook(uint16_t channel);

extern "C" {
void UILIST_SetChannelHooks(UILIST_ChannelHook* value_hook, UILIST_ChannelHook* word_hook);
UILIST_ChannelHook* UILIST_GetValueHook(void);
void UILIST_ResetForTest(void);
}
