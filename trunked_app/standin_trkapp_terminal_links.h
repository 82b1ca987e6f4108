// Least forms, kept on purpose: the trunked list layer's terminal services,
// the trunking core's data-terminal option and link report, the PERS-side
// volume and the terminal part of a posted indication, as the data-terminal
// protocol calls them. Nothing gives them an effect beyond their names.
// The data-terminal protocol calls these; each is a weak least form that
// records its call (STANDIN_Call with its name) and answers what a test set
// through the setters below (the neutral value otherwise). "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

extern "C" {
// ---- the trunked list layer
// Terminal message 0xB5 (the whole message).
void TRKAPP_ListHandleTerminalB5(const uint8_t* message, uint32_t length);
// The two values of query 4 (0xB5 answer).
void TRKAPP_ListGetTerminalValues(uint16_t* a, uint16_t* b);
// The current entry's positions within ranges A and B (1-based; 0 none);
// false when there is no current entry.
bool TRKAPP_ListGetEntryPositions(uint16_t* a, uint16_t* b);
// The three values of query 135.
void TRKAPP_ListGetTerminal135(uint8_t* a, uint16_t* b, uint16_t* c);
bool TRKAPP_ListIsDataModeOn(void);
bool TRKAPP_ListIsDataChannelActive(void);
// Offers a data block for the terminal (the 32-byte descriptor); true when
// the list layer took it.
bool TRKAPP_ListOfferDataBlock(const uint8_t* descriptor);
// The list layer's flag of range 1 or 2 (set unless a test clears it).
bool TRKAPP_ListIsRangeFlagSet(uint32_t range);
// The current group list (at most max addresses); the count.
uint32_t TRKAPP_ListGetGroupList(TRK_PackedAddress* out, uint32_t max);

// The terminal part of a posted indication: the pair {a, b} and the flag
// (the terminal protocol has no message for it).
void TRKAPP_SendTerminalIndication(uint32_t a, uint32_t b, uint8_t flag);

// ---- the trunking core
// Terminal message 0x01 with byte 1 = 1: the data-terminal option byte.
void TRK_SetDataTerminalOption(uint8_t value);
// Link mode 0x6001: the inverse of the connected flag and the maximum block.
void TRK_SetTerminalLinkState(uint8_t notConnected, uint16_t maxBlock);

// ---- the PERS-side volume (0..255)
uint8_t PERS_GetVolume(void);
void PERS_SetVolume(uint8_t level);

// ---- tests
void TRKAPP_TerminalLinksSetForTest(const char* name, uint32_t value);
void TRKAPP_TerminalLinksSetGroupListForTest(const TRK_PackedAddress* list, uint32_t count);
void TRKAPP_TerminalLinksResetForTest(void);
}
