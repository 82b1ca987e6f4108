// Option bytes, call settings, trace limit, last level and address list of
// the trunking core: plain variables with their accessors.
#include "trunking/core/trk_options.h"

#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// All state of the module in one struct, so that assigning Options{} brings back every start value
// at once. Both call parameters start at 1, which makes TRK_IsCallParamHighZero false until a 0 is
// set.
struct Options {
    uint8_t option_d = 0;
    uint8_t call_mode = 0;
    uint8_t option_b = 0;
    uint8_t option_a = 0;
    uint8_t option_c = 0;
    uint32_t call_param_high = 1;
    uint32_t call_param_low = 1;
    uint16_t trace_length_limit = 0;
    uint8_t app_option = 0;
    uint8_t call_request_option = 0;
    uint8_t return_to_channel = 0;
    // Holds the initial marker until the first level is stored.
    int16_t last_rssi = TRK_LAST_RSSI_INITIAL;
    // Heap array owned by this module once handed over, and released with OS_Free. While it is
    // null, address_count is 0, which keeps the scans below from touching it.
    TRK_AddressEntry* addresses = nullptr;
    uint8_t address_count = 0;
};

Options g;

}  // namespace

// ---- option byte D

void TRK_SetOptionBitsD(uint8_t mask) { g.option_d = static_cast<uint8_t>(g.option_d | mask); }

// Returns the bits left after clearing: 0x07 with mask 0x02 gives 0x05.
uint8_t TRK_ClearOptionBitsD(uint8_t mask) {
    g.option_d = static_cast<uint8_t>(g.option_d & ~mask);
    return g.option_d;
}

bool TRK_IsOptionD0Set(void) { return (g.option_d & TRK_OPTION_D0) != 0; }
bool TRK_IsOptionD1Set(void) { return (g.option_d & TRK_OPTION_D1) != 0; }
bool TRK_IsTraceEnabled(void) { return (g.option_d & TRK_OPTION_TRACE) != 0; }
bool TRK_IsOptionD3Set(void) { return (g.option_d & TRK_OPTION_D3) != 0; }

// ---- call settings

void TRK_SetCallMode(uint8_t mode) { g.call_mode = mode; }
uint8_t TRK_GetCallMode(void) { return g.call_mode; }
// The three tests compare the whole byte, so a stored mode above 2 answers false to all of them.
bool TRK_IsCallModeZero(void) { return g.call_mode == 0; }
bool TRK_IsCallModeOne(void) { return g.call_mode == 1; }
bool TRK_IsCallModeTwo(void) { return g.call_mode == 2; }

// Replaces the whole byte, unlike option byte D, whose setter and clearer leave the bits outside
// the mask alone.
void TRK_SetOptionByteB(uint8_t value) { g.option_b = value; }
uint8_t TRK_GetOptionByteB(void) { return g.option_b; }
bool TRK_IsOptionB0Set(void) { return (g.option_b & 0x01) != 0; }
bool TRK_IsOptionB1Set(void) { return (g.option_b & 0x02) != 0; }
bool TRK_IsOptionB2Set(void) { return (g.option_b & 0x04) != 0; }

void TRK_SetOptionByteA(uint8_t value) { g.option_a = value; }
uint8_t TRK_GetOptionByteA(void) { return g.option_a; }
bool TRK_IsOptionA0Set(void) { return (g.option_a & 0x01) != 0; }
bool TRK_IsOptionA1Set(void) { return (g.option_a & 0x02) != 0; }

// Changes only bits that are both in the caller's mask and in TRK_OPTION_A_UPDATE_BITS; other mask
// bits are dropped without a report. Any non-zero on sets the chosen bits, 0 clears them, and the
// rest of the byte keeps its value.
void TRK_UpdateOptionBitsA(TRK_OptionBitsUpdate update) {
    const uint8_t bits = update.mask & TRK_OPTION_A_UPDATE_BITS;
    g.option_a = static_cast<uint8_t>(update.on != 0 ? g.option_a | bits : g.option_a & ~bits);
}

void TRK_SetCallParamHigh(uint32_t value) { g.call_param_high = value; }
bool TRK_IsCallParamHighZero(void) { return g.call_param_high == 0; }
void TRK_SetCallParamLow(uint32_t value) { g.call_param_low = value; }
uint32_t TRK_GetCallParamLow(void) { return g.call_param_low; }

// ---- trace, application and call-request options

void TRK_SetTraceLengthLimit(uint16_t limit) { g.trace_length_limit = limit; }
uint16_t TRK_GetTraceLengthLimit(void) { return g.trace_length_limit; }
void TRK_SetAppOptionByte(uint8_t value) { g.app_option = value; }
uint8_t TRK_GetAppOptionByte(void) { return g.app_option; }
void TRK_SetCallRequestOption(uint8_t value) { g.call_request_option = value; }
uint8_t TRK_GetCallRequestOption(void) { return g.call_request_option; }
void TRK_SetReturnToChannel(uint8_t flag) { g.return_to_channel = flag; }
bool TRK_IsReturnToChannel(void) { return g.return_to_channel != 0; }
// A constant answer with no variable or setter behind it.
uint8_t TRK_GetOptionFixedOff(void) { return 0; }

// ---- last received level

void TRK_SetLastRssi(int16_t level) { g.last_rssi = level; }
int16_t TRK_GetLastRssi(void) { return g.last_rssi; }

// ---- address list

void TRK_SetAddressList(TRK_AddressList list) {
    // The same array handed over again stays: freeing it would leave the
    // list pointing at released memory.
    if (list.entries != g.addresses) OS_Free(g.addresses);
    // The array is taken over, not copied: the caller must not free it afterwards, and it must
    // come from the heap that OS_Free serves.
    g.addresses = list.entries;
    // A null array forces the count to 0 whatever the caller gave, so {null, 5} is stored as an
    // empty list. Handing over the same array again can still change its count.
    g.address_count = list.entries != nullptr ? list.count : 0;
}

// Pointer and count are cleared together; otherwise the scans would read released memory and the
// next TRK_SetAddressList would free the array a second time.
void TRK_FreeAddressList(void) {
    OS_Free(g.addresses);
    g.addresses = nullptr;
    g.address_count = 0;
}

// The pointer is borrowed and holds only until the list is replaced or freed. Pass null for count
// when it is not wanted; an empty start state answers null and 0.
const TRK_AddressEntry* TRK_GetAddressList(uint8_t* count) {
    if (count != nullptr) *count = g.address_count;
    return g.addresses;
}

uint8_t TRK_CountAddressKind(uint32_t kind) {
    // An out-of-range kind is only reported; the count below still runs if the report returns.
    if (kind > TRK_ADDRESS_KIND_MAX) SYSERR_Report(TRK_ERR_ADDRESS_KIND, SYSERR_HERE(), kind, 0);
    uint8_t n = 0;
    // The count is a byte, so the index stops at 255 at the latest and neither it nor n can wrap.
    for (uint8_t i = 0; i < g.address_count; ++i) {
        if (g.addresses[i].kind == kind) ++n;
    }
    return n;
}

bool TRK_IsListedAddress(uint32_t address) {
    // The limit itself is already out of range. Unlike the kind check above, this one ends the
    // call with false.
    if (address >= TRK_ADDRESS_LIMIT) {
        SYSERR_Report(TRK_ERR_ADDRESS_RANGE, SYSERR_HERE(), address, 0);
        return false;
    }
    for (uint8_t i = 0; i < g.address_count; ++i) {
        const TRK_AddressEntry& e = g.addresses[i];
        // The flags must equal the listed value exactly; an entry with further flag bits set does
        // not match.
        if (e.flags == TRK_ADDRESS_FLAG_LISTED && e.address.value == address) return true;
    }
    return false;
}

bool TRK_GetSingleMarkedAddress(TRK_PackedAddress* out) {
    uint32_t marked = 0;
    for (uint8_t i = 0; i < g.address_count; ++i) {
        if (g.addresses[i].mark != 0) ++marked;
    }
    // No mark and several marks both fail, leaving out untouched. Passing this test also proves
    // the list has at least one entry, so index 0 exists.
    if (marked != 1) return false;
    // The answer is the list's first entry, whichever entry carries the mark.
    *out = g.addresses[0].address;
    return true;
}

void TRK_ResetOptionsForTest(void) {
    // Has to come before the assignment, which overwrites the only pointer to the array.
    TRK_FreeAddressList();
    g = Options{};
}

// Drops the array without freeing it, unlike the reset above, for a test in which the array's heap
// no longer exists.
void TRK_ForgetOptionsForTest(void) { g = Options{}; }

void TRK_SetOptionByteC(uint8_t value) { g.option_c = value; }
bool TRK_IsOptionByteCClear(void) { return g.option_c == 0; }
// This and the two address functions below only forward, so range checks, reports and results are
// those of the function called.
uint8_t TRK_CountAddressListKind(uint32_t kind) { return TRK_CountAddressKind(kind); }

bool TRK_IsAddressListed(uint32_t address) { return TRK_IsListedAddress(address); }
bool TRK_GetSoleMarkedAddress(TRK_PackedAddress* out) { return TRK_GetSingleMarkedAddress(out); }
