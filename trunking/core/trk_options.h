// Small settings of the trunking core that the trunked application and the
// voice service hand down and both protocols consult when they set up calls
// and write traces: option byte D, the call settings, the trace length limit,
// the last received level, and the application's address list.
//
// Plain module variables: the setters run in the "CP task" (the application
// posts them there); the getters are also read from the protocols' tasks
// without a lock, every item being a single byte or word.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// Bits of option byte D.
inline constexpr uint8_t TRK_OPTION_D0 = 0x01;     // mode entered
inline constexpr uint8_t TRK_OPTION_D1 = 0x02;
inline constexpr uint8_t TRK_OPTION_TRACE = 0x04;  // console tracing on
inline constexpr uint8_t TRK_OPTION_D3 = 0x08;     // second mode

// Bits of option byte A that TRK_UpdateOptionBitsA changes.
inline constexpr uint8_t TRK_OPTION_A_UPDATE_BITS = 0x03;

// The last received level before any receiver has reported one (tenths of dBm).
inline constexpr int16_t TRK_LAST_RSSI_INITIAL = -1200;

// Reports.
inline constexpr uint32_t TRK_ERR_ADDRESS_KIND = 274;   // kind above 2 counted
inline constexpr uint32_t TRK_ERR_ADDRESS_RANGE = 366;  // address of 25 bits or more

// Highest address kind of the list.
inline constexpr uint32_t TRK_ADDRESS_KIND_MAX = 2;
// Flag word of an entry that TRK_IsListedAddress finds.
inline constexpr uint32_t TRK_ADDRESS_FLAG_LISTED = 1;
// Addresses are 24-bit values.
inline constexpr uint32_t TRK_ADDRESS_LIMIT = 0x1000000;

// One entry of the application's address list: an in-memory record the
// application builds on the heap (never stored or sent as bytes).
struct TRK_AddressEntry {
    TRK_PackedAddress address;  // format, packed address
    uint32_t kind;              // 0..2
    uint32_t flags;             // TRK_ADDRESS_FLAG_LISTED: listed
    uint8_t spare0;
    uint8_t mark;  // non-zero: marked
    uint8_t spare1[2];
};
static_assert(sizeof(TRK_AddressEntry) == 20);

// An address list handed over by the application: a heap array of count
// entries (null with count 0: none).
struct TRK_AddressList {
    TRK_AddressEntry* entries;
    uint8_t count;
};

// The two bytes of an option-A update: on non-zero sets the mask's bits
// 0..1, zero clears them.
struct TRK_OptionBitsUpdate {
    uint8_t on;
    uint8_t mask;
};

extern "C" {
// ---- option byte D
void TRK_SetOptionBitsD(uint8_t mask);
// Clears the mask's bits; answers the new value.
uint8_t TRK_ClearOptionBitsD(uint8_t mask);
bool TRK_IsOptionD0Set(void);
bool TRK_IsOptionD1Set(void);
bool TRK_IsTraceEnabled(void);
bool TRK_IsOptionD3Set(void);

// ---- call settings
void TRK_SetCallMode(uint8_t mode);
uint8_t TRK_GetCallMode(void);
bool TRK_IsCallModeZero(void);
bool TRK_IsCallModeOne(void);
bool TRK_IsCallModeTwo(void);

void TRK_SetOptionByteB(uint8_t value);
uint8_t TRK_GetOptionByteB(void);
bool TRK_IsOptionB0Set(void);
bool TRK_IsOptionB1Set(void);
bool TRK_IsOptionB2Set(void);

void TRK_SetOptionByteA(uint8_t value);
uint8_t TRK_GetOptionByteA(void);
bool TRK_IsOptionA0Set(void);
bool TRK_IsOptionA1Set(void);
void TRK_UpdateOptionBitsA(TRK_OptionBitsUpdate update);

// The two words of the voice service's call parameter (both 1 at start).
void TRK_SetCallParamHigh(uint32_t value);
bool TRK_IsCallParamHighZero(void);
void TRK_SetCallParamLow(uint32_t value);
uint32_t TRK_GetCallParamLow(void);

// ---- trace, application and call-request options
void TRK_SetTraceLengthLimit(uint16_t limit);
uint16_t TRK_GetTraceLengthLimit(void);
void TRK_SetAppOptionByte(uint8_t value);
uint8_t TRK_GetAppOptionByte(void);
void TRK_SetCallRequestOption(uint8_t value);
uint8_t TRK_GetCallRequestOption(void);
void TRK_SetReturnToChannel(uint8_t flag);
bool TRK_IsReturnToChannel(void);
// Always 0.
uint8_t TRK_GetOptionFixedOff(void);

// ---- last received level (tenths of dBm)
void TRK_SetLastRssi(int16_t level);
int16_t TRK_GetLastRssi(void);

// ---- the application's address list
// Frees the previous array and keeps the new one (ownership passes here).
void TRK_SetAddressList(TRK_AddressList list);
// Frees the array; count 0.
void TRK_FreeAddressList(void);
// The array (null when none) and its count.
const TRK_AddressEntry* TRK_GetAddressList(uint8_t* count);
// Entries of that kind; a kind above 2 is reported (and counted anyway).
uint8_t TRK_CountAddressKind(uint32_t kind);
// Whether a listed entry (flag word 1) holds that packed address; addresses
// of 25 bits or more are reported and never listed.
bool TRK_IsListedAddress(uint32_t address);
// When exactly one entry is marked: the first entry's {format, address}
// and true; otherwise false with out untouched.
bool TRK_GetSingleMarkedAddress(TRK_PackedAddress* out);

// Every item back at its start value, the list freed.
void TRK_ResetOptionsForTest(void);
// The same as at power-on: the list is forgotten, not freed (it belongs to
// an earlier boot's heap).
void TRK_ForgetOptionsForTest(void);
// The names the DMR Tier III layer uses: TRK_IsListedAddress and
// TRK_GetSingleMarkedAddress.
bool TRK_IsAddressListed(uint32_t address);
bool TRK_GetSoleMarkedAddress(TRK_PackedAddress* out);
// TRK_CountAddressKind under the name the Tier III layer uses.
uint8_t TRK_CountAddressListKind(uint32_t kind);

// ---- option byte C (0 at start): the application's caller-hold setting.
void TRK_SetOptionByteC(uint8_t value);
bool TRK_IsOptionByteCClear(void);
}
