// Stand-in until the MMI screens' list-provider classes exist: the list
// operations that call processing uses, in their least form: party and pair
// names as decimal texts and the installable channel hooks.
#pragma once

#include <cstdint>

typedef uint16_t UILIST_ChannelHook(uint16_t channel);

extern "C" {
// Writes the party's name (at most size - 1 characters and a terminator)
// and its length; the name row is the record index given (0xFFFF none).
// Answers the length.
uint32_t UILIST_FormatPartyName(uint32_t party_id, uint16_t record_index, char* buffer, uint32_t size,
                                uint32_t* length, uint16_t* name_row);
// The name of the pair (a, b): empty (length 0) when no entry of table
// 0x01D0 holds the pair, else the entry's number as text.
uint32_t UILIST_LookupPairName(uint32_t a, uint32_t b, char* buffer, uint32_t size, uint8_t* length);
void UILIST_SetChannelHooks(UILIST_ChannelHook* value_hook, UILIST_ChannelHook* word_hook);
UILIST_ChannelHook* UILIST_GetValueHook(void);
void UILIST_ResetForTest(void);
}
