// Display names of trunked addresses and dialled strings: the resolver
// that turns a party's address and the digits dialled or received for it
// into the text the MMI shows (alias table of the list, the list module's
// address book, zone and channel names, configured group names under the
// dial-string forms, the texts themselves, finally the number), the group
// lookup of a dialled text through the network's number plan, and the
// number-plan store that the network information record (0x2C25) fills.
// "PERS task".
//
// TRKAPP_GetNumberingMode already names the selected entry's numbering
// scheme of the dialling code (trkapp_dial.h); the plan store's mode, set
// by 0x2C48, is read here with TRKAPP_GetPlanNumberingMode.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// Error report: a numbering mode the group lookup does not know.
inline constexpr uint32_t TRKAPP_ERR_NUMBERING_MODE = 184;

// Numbering modes of the plan store (message 0x2C48).
inline constexpr uint8_t TRKAPP_NUMBERING_PLAN_1 = 0x01;     // 4 digits after the first three
inline constexpr uint8_t TRKAPP_NUMBERING_TAIL = 0x08;       // overwrite before the prefix length
inline constexpr uint8_t TRKAPP_NUMBERING_PREFIXED = 0x20;   // first three plan digits + text
inline constexpr uint8_t TRKAPP_NUMBERING_PLAN_40 = 0x40;    // 2 digits after the first three
inline constexpr uint8_t TRKAPP_NUMBERING_NAMES_ONLY = 0x80; // exact names only

// Form flags of the resolver (the dial-string forms tried).
inline constexpr uint32_t TRKAPP_FORM_SERVICE_MASK = 0x06;  // 2 "*83*", 4 "*82*", 6 "*81*", then "*8*"
inline constexpr uint32_t TRKAPP_FORM_NINE = 0x08;          // "*9*", "*9*1*"
inline constexpr uint32_t TRKAPP_FORM_ELEVEN = 0x10;        // "*11*"
inline constexpr uint32_t TRKAPP_FORM_ONE = 0x20;           // "*1*"

// A built dial-string candidate is at most this long (terminator included).
inline constexpr uint32_t TRKAPP_DIAL_FORM_BYTES = 138;
// The resolver's zone and channel names are read with at most this many
// characters each.
inline constexpr uint32_t TRKAPP_NAME_PART_CHARS = 15;

// Buffers of the plan accessors (terminator included).
inline constexpr uint32_t TRKAPP_PLAN_DIGITS_BYTES = 14;  // plan digits B, 13 characters
inline constexpr uint32_t TRKAPP_PLAN_TEXT_BYTES = 5;     // plan text A, 4 characters
inline constexpr uint32_t TRKAPP_PLAN_TEXT_C_BYTES = 4;   // plan text C, 3 characters

// The number-plan fields of the network information message 0x2C25
// (offsets from the message start; u16 values big-endian).
inline constexpr uint32_t TRKAPP_NETINFO_PLAN_TEXT_C = 28;   // 4 bytes
inline constexpr uint32_t TRKAPP_NETINFO_PLAN_DIGITS = 33;   // 14 bytes
inline constexpr uint32_t TRKAPP_NETINFO_PREFIX_LENGTH = 47; // u8
inline constexpr uint32_t TRKAPP_NETINFO_PLAN_TEXT_A = 48;   // 5 bytes
inline constexpr uint32_t TRKAPP_NETINFO_SHORT_RANGE = 78;   // u16: short-range flag when <= 89
inline constexpr uint32_t TRKAPP_NETINFO_HIGH_RANGE = 82;    // u16: high-range flag when <= 99
inline constexpr uint32_t TRKAPP_NETINFO_TAIL_FLAG = 126;    // u8
inline constexpr uint32_t TRKAPP_NETINFO_CONVERSION = 127;   // u8
inline constexpr uint32_t TRKAPP_NETINFO_MIN_SIZE = 128;

extern "C" {
// ---- display names
// Result: 0 nothing found, 1 found, any other non-zero value the address
// book's answer. out gets the text (at most outSize - 1 characters,
// terminated) and *outLen its length when found; zone, channel and extra
// are in/out and may be null; usedOut (usedSize bytes, may be null) gets
// the text that produced the name and *usedLen its length. alternative
// and dialled may be null (empty). startIndex: the first list entry the
// codeplug search looks at (-1: all). mode: 1 for the first own-range
// check and the codeplug records of kind 1, 0 for kind 5.
uint32_t TRKAPP_ResolveAddressName(const char* dialled, const char* alternative, TRK_PackedAddress address,
                                   uint32_t formFlags, int32_t startIndex, uint16_t* zone, uint16_t* channel,
                                   uint32_t* extra, char* out, uint32_t outSize, uint8_t* outLen, char* usedOut,
                                   uint32_t usedSize, uint8_t* usedLen, uint8_t clearFirst, uint8_t useBook,
                                   uint8_t mode);
// The same with an empty alternative and no copy of the used text.
uint32_t TRKAPP_ResolveName(const char* dialled, TRK_PackedAddress address, uint32_t formFlags, int32_t startIndex,
                            uint16_t* zone, uint16_t* channel, uint32_t* extra, char* out, uint32_t outSize,
                            uint8_t* outLen, uint8_t clearFirst, uint8_t useBook, uint8_t mode);
// A group of the group range for a dialled text, through the number plan:
// its link text, else its id as digits (1 up to 9, 2 up to 19, else 3
// with leading zeros), at most size - 1 characters. Database 1 not loaded
// is a fatal stop.
bool TRKAPP_FindGroupNameForDial(const char* text, char* out, uint32_t size);

// ---- number-plan store
// From the network information message 0x2C25 (at least
// TRKAPP_NETINFO_MIN_SIZE bytes); the numbering mode stays.
void TRKAPP_StoreNumberPlan(const uint8_t* record);
void TRKAPP_SetNumberingMode(uint8_t mode);
uint8_t TRKAPP_GetPlanNumberingMode(void);
bool TRKAPP_IsShortRangePlan(void);
bool TRKAPP_IsHighRangePlan(void);
// Plan digits B ("-" removed) into buf (TRKAPP_PLAN_DIGITS_BYTES); the
// prefix length.
uint8_t TRKAPP_GetPlanDigits(char* buf);
// Plan text A into buf (TRKAPP_PLAN_TEXT_BYTES).
void TRKAPP_GetPlanText(char* buf);
// Plan text C into buf (TRKAPP_PLAN_TEXT_C_BYTES), for the MMI.
void TRKAPP_GetPlanTextC(char* buf);
bool TRKAPP_IsConversionEnabled(void);
bool TRKAPP_IsTailMatch(void);

// ---- tests: empties the store (mode 0)
void TRKAPP_NamesResetForTest(void);
}
