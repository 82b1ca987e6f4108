// Trunked addresses as the user would dial them in the current dialling
// plan: digit codes, display texts and complete dial strings with their
// service prefixes, for callers, list entries and the own number.
// Synchronous, in the caller's task ("PERS task" as a rule).
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// A converter without an answer gives this digit count.
inline constexpr int32_t TRKAPP_NO_DIGITS = -1;
// Digit buffers hold at most this many digit codes.
inline constexpr uint32_t TRKAPP_DIGITS_MAX = 15;

// Error reports.
inline constexpr uint32_t TRKAPP_ERR_PLAN_TEXT_SIZE = 416;
inline constexpr uint32_t TRKAPP_ERR_OWN_FLEET_TEXT_SIZE = 268;

// Classes of TRKAPP_ClassifyIdent.
inline constexpr uint8_t TRKAPP_IDENT_INDIVIDUAL = 1;
inline constexpr uint8_t TRKAPP_IDENT_GROUP = 2;
inline constexpr uint8_t TRKAPP_IDENT_BROADCAST = 6;
inline constexpr uint8_t TRKAPP_IDENT_OTHER_PREFIX = 8;  // added
inline constexpr uint8_t TRKAPP_IDENT_NONE = 128;

struct TRKAPP_DigitsAnswer {
    bool found;
    uint32_t length;  // characters written
};

struct TRKAPP_FleetMember {
    uint16_t fleet;
    uint16_t member;
};

struct TRKAPP_ClassDigits {
    uint8_t ident_class;
    TRK_PackedAddress address;
};

extern "C" {
// The plan converters: digit codes of the address (at most
// TRKAPP_DIGITS_MAX) or TRKAPP_NO_DIGITS. base and two_digit serve the
// plan 0x01 full form; individual selects individual or group numbers.
int32_t TRKAPP_PrefixIdentDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit, uint8_t individual,
                                 uint8_t* digits);
int32_t TRKAPP_FleetDigits24(TRK_PackedAddress address, uint16_t base, uint8_t two_digit, uint8_t individual,
                             uint8_t* digits);
int32_t TRKAPP_NumericDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit, uint8_t individual,
                             uint8_t* digits);
int32_t TRKAPP_OwnFleetShortDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit,
                                   uint8_t individual, uint8_t* digits);
int32_t TRKAPP_FleetIndexDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit, uint8_t individual,
                                uint8_t* digits);
int32_t TRKAPP_FleetFullDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit, uint8_t individual,
                               uint8_t* digits);
int32_t TRKAPP_PrefixTableDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit, uint8_t individual,
                                 uint8_t* digits);

// The converters of the current plan, as characters: at most size - 1 and
// a terminator; no answer or size 0: empty, not found.
TRKAPP_DigitsAnswer TRKAPP_AddressToDigits(TRK_PackedAddress address, uint16_t base, uint8_t two_digit,
                                           uint8_t individual, char* out, uint32_t size);
void TRKAPP_AddressToDigitText(TRK_PackedAddress address, uint8_t individual, char* out, uint32_t size);
// Plan 0x40 display text: "336-20-200", "336-100", "4711-i".
void TRKAPP_FormatFleetNumber(TRK_PackedAddress address, uint8_t individual, char* out, uint32_t size);
// The display text of {prefix, ident} in the current plan.
void TRKAPP_FormatAddressForPlan(uint16_t prefix, uint16_t ident, uint8_t restricted, uint16_t base,
                                 uint8_t individual, uint8_t two_digit, char* out, uint32_t size);
void TRKAPP_FormatOwnFleetAddress(uint16_t prefix, uint16_t ident, uint8_t restricted, char* out, uint32_t size);
// The own address as digits, as display text and (plans 0x01, 0x40) the
// own group fleet number.
void TRKAPP_FormatOwnAddress(char* digits, uint32_t digits_size, char* display, uint32_t display_size,
                             char* fleet, uint32_t fleet_size);
// A complete dial string: service prefixes from the converted flags, then
// the number.
void TRKAPP_BuildDialStringFromAddress(uint16_t prefix, uint16_t ident, uint8_t prefix_ident_form,
                                       uint32_t flags, uint16_t base, uint8_t two_digit, char* out,
                                       uint32_t size);
// 2..4 decimal digits: their value; anything else 0.
uint16_t TRKAPP_ParseShortNumber(const char* text);
void TRKAPP_FormatDecimalValue(TRK_PackedAddress address, char* out, uint32_t size);
// Plan 0x40: ident -> {fleet, member} and back.
TRKAPP_FleetMember TRKAPP_IdentToFleetMember(uint16_t ident);
uint32_t TRKAPP_FleetMemberToValue(uint16_t prefix, uint16_t fleet, uint16_t member);
// 1 individual, 6 broadcast, 2 group, 128 none; + 8 for another prefix.
uint8_t TRKAPP_ClassifyIdent(uint16_t prefix, uint16_t ident);
// The class and seven digit codes (three of the prefix, four of the ident).
TRKAPP_ClassDigits TRKAPP_PrefixIdentDigitsOf(TRK_PackedAddress address, uint8_t* digits);
}
