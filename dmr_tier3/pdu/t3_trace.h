// Console trace lines of the Tier III control blocks: every block sent or
// received on a site, blocks queued for embedded signalling, and received
// reverse-channel power commands.
//
// Lines go through the trunking core's trace writer (its prefix and line
// end) while console tracing is on and the codeword switch of the trace
// switch word is set; a finished line is written only when the trace length
// limit is at least its length. A line is never longer than 81 characters
// (a longer one would be a fatal stop): a PDU line keeps 67 characters after
// the prefix, of which the name takes at most 15.
//
// "CP task", on the caller's stack; no state but the peer-role lookup.
#pragma once

#include <cstdint>

// Layer-2 data types named in the lines.
inline constexpr uint32_t T3_L2_VOICE = 0;
inline constexpr uint32_t T3_L2_CSBK = 1;
inline constexpr uint32_t T3_L2_MBC = 2;
inline constexpr uint32_t T3_L2_UDT = 3;
inline constexpr uint32_t T3_L2_CACH = 10;
inline constexpr uint32_t T3_L2_EMB_DATA = 13;
inline constexpr uint32_t T3_L2_USBD = 18;

// Text budget of a PDU line after the prefix, and of its name.
inline constexpr uint32_t T3_TRACE_TEXT_CHARS = 67;
inline constexpr uint32_t T3_TRACE_NAME_CHARS = 15;
// The channel role of the second timeslot of the control channel.
inline constexpr uint32_t T3_ROLE_SECOND_SLOT = 8;

extern "C" {

// The channel role (1, 2, 4, 8; 0 unknown) of the timeslot a peer word
// names: installed by whoever assigns the roles of the timeslots.
typedef uint32_t T3_PeerRoleFn(uint16_t peer);
// Installs the lookup (null: every peer's role is unknown).
void T3_SetTracePeerRole(T3_PeerRoleFn* lookup);

// A block sent (sent non-zero) or received: direction, timeslot, the bytes
// in hexadecimal as far as they fit and the name by layer-2 data type.
void T3_TracePdu(uint32_t dataType, uint16_t peer, const uint8_t* block, uint32_t length, uint32_t sent);
// A block queued for embedded signalling.
void T3_TraceEsTxData(uint16_t peer, const uint8_t* block, uint32_t length);
// A received reverse-channel power command.
void T3_TracePowerCommand(uint32_t command);

// Line parts: each writes at line and returns the end of what it wrote (no
// terminator). The service kind name of a CSBK (bits 29-32) after the
// prefix "RAND_" (kind 1), "ACKVIT_" (kind 2) or "AHY_" (any other); the
// acknowledgement name from the two top bits of the reason code (bits 24, 25).
char* T3_TraceServiceKindName(char* line, const uint8_t* pdu, uint32_t prefixKind);
char* T3_TraceAckName(char* line, const uint8_t* pdu);
}
