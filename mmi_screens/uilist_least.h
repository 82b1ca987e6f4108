// Stand-in until the MMI screens' list-provider classes exist: the list
// operations that call processing uses, in their least form: the row tests
// of tables 0xB4 and 0xBE and the installable channel hooks.
#pragma once

#include <cstdint>

typedef uint16_t UILIST_ChannelHook(uint16_t channel);

extern "C" {
bool UILIST_HasTableB4Rows(void);
bool UILIST_HasTableBERows(void);
void UILIST_SetChannelHooks(UILIST_ChannelHook* value_hook, UILIST_ChannelHook* word_hook);
UILIST_ChannelHook* UILIST_GetValueHook(void);
void UILIST_ResetForTest(void);
}
