// The data-terminal protocol's two halves (trkapp_terminal.cpp: state and
// the radio-to-terminal messages; trkapp_terminal_in.cpp: the
// terminal-to-radio table and its handlers) share these. Not for other
// modules: they use trkapp_terminal.h.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"
#include "trunked_app/trkapp_terminal.h"

namespace trkterm {

bool IsEnabled();
uint8_t DataFlags();
void SetDataCallFlag(bool on);
TRKAPP_TerminalLocationHandler* LocationHandler();
// The receive trace lines of one message.
void TraceReceived(const uint8_t* bytes, uint32_t length);
// 0xA6 with the own address and a code (5 too long, 6 invalid).
void SendOwnA6(uint8_t code);
TRK_PackedAddress OwnAddress();
// Message 0x07 0x01 (the list layer's entry positions).
void SendListPosition();
// The terminal coding nibble of a data kind (the extended byte for nibble
// 7); -1 when the kind has none.
int NibbleOfKind(uint32_t kind, uint8_t* extended);
// The data kind of a coding nibble (and the extended byte for nibble 7);
// 30 when invalid.
uint32_t KindOfNibble(uint8_t nibble, uint8_t extended);

}  // namespace trkterm
