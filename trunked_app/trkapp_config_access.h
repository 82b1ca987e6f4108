// The trunked application's configuration accessors: one small reader per
// service or network option of configuration database 1, the caches the
// application keeps of a few of them (service mask, dial texts, own name),
// the own address ranges, the stored protocol, the list-group lookups and
// the settings items of its persistent state. "PERS task" (the list display
// also reads them from the "UIMMI_ENGINE task").
//
// Names kept from their landed homes (declared there, same behaviour):
// TRKAPP_StoreSetting110 (trkapp_dial.h).
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// Error reports.
inline constexpr uint32_t TRKAPP_ERR_CHANNEL_ENTRY = 1793;
inline constexpr uint32_t TRKAPP_ERR_PROFILE_READ = 2210;
inline constexpr uint32_t TRKAPP_ERR_PROFILE_WRITE = 2238;
inline constexpr uint32_t TRKAPP_ERR_PROTOCOL_VALUE = 2301;
inline constexpr uint32_t TRKAPP_ERR_RANGE2_FORMAT = 2648;
inline constexpr uint32_t TRKAPP_ERR_OWN_NAME_READ_ENTRY = 2786;
inline constexpr uint32_t TRKAPP_ERR_OWN_NAME_WRITE_ENTRY = 2863;
inline constexpr uint32_t TRKAPP_ERR_OWN_NAME_LENGTH = 2879;
inline constexpr uint32_t TRKAPP_ERR_RANGE1_PLAN = 2935;
inline constexpr uint32_t TRKAPP_ERR_RANGE2_PLAN = 2950;
inline constexpr uint32_t TRKAPP_ERR_OWN_RANGE_FORMAT = 2966;

// Settings items.
inline constexpr uint32_t TRKAPP_ITEM_USER_PROFILE0 = 56;  // .. 59, 56 bytes
inline constexpr uint32_t TRKAPP_ITEM_OWN_NAME0 = 65;      // .. 68, 33 bytes
inline constexpr uint32_t TRKAPP_ITEM_PROTOCOL = 79;       // 4 bytes
inline constexpr uint32_t TRKAPP_ITEM_SETTING80 = 80;      // 1 byte
inline constexpr uint32_t TRKAPP_ITEM_BLOCK107 = 107;      // 616 bytes
inline constexpr uint32_t TRKAPP_ITEM_SETTING108 = 108;    // 1 byte
inline constexpr uint32_t TRKAPP_ITEM_BLOCK109 = 109;      // 196 bytes
inline constexpr uint32_t TRKAPP_ITEM_PREFERRED_GROUP = 110;  // 2 bytes

inline constexpr uint32_t TRKAPP_USER_PROFILE_SIZE = 56;
inline constexpr uint32_t TRKAPP_OWN_NAME_CHARS = 32;
inline constexpr uint32_t TRKAPP_OWN_NAME_ITEM_SIZE = 33;  // set flag, 32 characters
inline constexpr uint32_t TRKAPP_DIAL_TEXT_BYTES = 32;
inline constexpr uint32_t TRKAPP_DIAL_TEXT_SLOTS = 4;
inline constexpr uint32_t TRKAPP_BLOCK107_SIZE = 616;
inline constexpr uint32_t TRKAPP_BLOCK109_SIZE = 196;
// Service codes that set a bit of the service mask (bit = code - 101).
inline constexpr uint16_t TRKAPP_SERVICE_CODE_FIRST = 101;
inline constexpr uint16_t TRKAPP_SERVICE_CODE_LAST = 110;
// Idents of the own prefix always taken as own (the first range check).
inline constexpr uint16_t TRKAPP_OWN_SPECIAL_IDENT_FIRST = 32481;
inline constexpr uint16_t TRKAPP_OWN_SPECIAL_IDENT_LAST = 32490;

// The channel entry as TRKAPP_ReadChannelRecord gives it.
struct TRKAPP_ChannelRecord {
    uint32_t mode;  // address-plan kind
    uint16_t first;
    uint16_t last;
    uint8_t kindFlags;
    uint8_t typeFlags;
    uint16_t numberA;
    uint16_t numberB;
    uint8_t linkedFlag;
    uint8_t linkedKind1;
    uint8_t flag906;
    uint8_t flag905;
    uint8_t flag90E;
    uint8_t pad[3];
};
static_assert(sizeof(TRKAPP_ChannelRecord) == 24);

// {mode, two 16-bit values} of 0x017325 / 0x017326.
struct TRKAPP_ValuePair {
    uint32_t mode;
    uint16_t first;
    uint16_t second;
};
static_assert(sizeof(TRKAPP_ValuePair) == 8);

// A 16-byte range specification: address-plan kind, two numbers, flag.
// A configured destination: the address format, the prefix and ident
// values (0x017D12/0x017D13 or 0x017D1B/0x017D1C) and the flag.
struct TRKAPP_RangeSpec {
    uint32_t kind;
    uint16_t prefix;
    uint16_t ident;
    uint8_t flag;
    uint8_t zero[7];
};
static_assert(sizeof(TRKAPP_RangeSpec) == 16);

// An address result with its unpacked ident.
struct TRKAPP_AddressRangeAnswer {
    uint32_t inRange;
    uint16_t ident;
    uint16_t pad;
};
static_assert(sizeof(TRKAPP_AddressRangeAnswer) == 8);

extern "C" {
// ---- selection-keyed lookups
uint32_t TRKAPP_LoadServiceMask(uint32_t x);
uint16_t TRKAPP_GetServiceMask(void);
void TRKAPP_LoadDialTexts(void);
bool TRKAPP_HasDialText(uint32_t index);
const char* TRKAPP_GetDialText(uint32_t index);
uint16_t TRKAPP_ReadGroupName(uint16_t entry, char* buf, uint32_t size);
bool TRKAPP_ReadGroupNameByKey(uint32_t key, char* buf, uint32_t size);
uint32_t TRKAPP_FindGroupPosition(uint32_t id, uint16_t* pos);
uint8_t TRKAPP_GetGroupNameLength(uint16_t entry);
// The entry of the selection range of 0x017F03 whose 8-bit 0x017F00 equals
// id (the trunked dial list's entry number id).
bool TRKAPP_FindSelectionGroupEntry(uint32_t id, uint16_t* entry);
uint32_t TRKAPP_CountChannels(void);
bool TRKAPP_FindPresetEntry(uint32_t id, uint16_t* entry);
bool TRKAPP_IsPresetEnabled(uint32_t id);
uint32_t TRKAPP_ReadPresetName(uint32_t id, char* buf, uint32_t* len);  // buf: at least 15 bytes
uint16_t TRKAPP_GetListEntry(void);
uint32_t TRKAPP_ReadListName(char* buf, uint32_t size);
uint8_t TRKAPP_GetListSelectionId(uint16_t entry);
uint32_t TRKAPP_ReadListMemberName(uint32_t i, char* buf, uint32_t size);
bool TRKAPP_IsInServiceRange(uint16_t value);
void TRKAPP_ReadUserProfile(uint8_t* block);         // 56 bytes
void TRKAPP_WriteUserProfile(const uint8_t* block);  // 56 bytes
bool TRKAPP_IsSelectionUsable(void);
TRKAPP_ChannelRecord TRKAPP_ReadChannelRecord(uint32_t argument);

// ---- options at entry 0 (1 bit)
bool TRKAPP_IsOption19404(void);
bool TRKAPP_IsOption19403(void);
bool TRKAPP_IsOption19405(void);
bool TRKAPP_IsOption18900(void);
bool TRKAPP_IsOption1262B(void);
bool TRKAPP_IsOption1262C(void);
bool TRKAPP_IsOption1710C(void);
bool TRKAPP_IsOption1710F(void);
bool TRKAPP_IsOption17110(void);
uint16_t TRKAPP_GetServiceFlags(void);

// ---- options of the network entry (key 0x01780A)
bool TRKAPP_IsNetOption808(void);
bool TRKAPP_IsNetOption80B(void);
bool TRKAPP_IsNetOption80C(void);
bool TRKAPP_IsNetOption80D(void);
bool TRKAPP_IsNetOption80E(void);
bool TRKAPP_IsNetOption80F(void);
bool TRKAPP_IsNetOption810(void);
bool TRKAPP_IsNetOption812(void);
uint8_t TRKAPP_GetNetValue813(void);
uint8_t TRKAPP_GetNameCoding(void);

// ---- options of other entries
uint8_t TRKAPP_GetAddressPlanValue(void);
bool TRKAPP_IsOption18216(void);
uint8_t TRKAPP_GetSiteValue706(void);
bool TRKAPP_IsSiteOption316(void);
bool TRKAPP_IsSiteOption317(void);
bool TRKAPP_IsSiteOption318(void);
bool TRKAPP_IsSiteOption329(void);
bool TRKAPP_IsSiteOption32A(void);
uint16_t TRKAPP_GetValue323(void);
bool TRKAPP_IsMode327One(void);
bool TRKAPP_IsMode327Two(void);
TRKAPP_ValuePair TRKAPP_GetValuePair325(void);
bool TRKAPP_IsOption80E(void);
bool TRKAPP_IsOption80D(void);
uint32_t TRKAPP_GetTimeoutMs(void);
bool TRKAPP_IsOption807(void);
bool TRKAPP_IsOptionA901(void);
bool TRKAPP_IsRangeBEntryEnabled(uint16_t index);
uint32_t TRKAPP_ReturnZero(void);

// ---- own address ranges (table 0x019D)
bool TRKAPP_FindRangeEntry(uint16_t ident, uint16_t* entry);
bool TRKAPP_GetRange1(uint16_t ident, uint16_t* low, uint16_t* high);
bool TRKAPP_GetRange2(uint16_t ident, uint16_t* low, uint16_t* high);
bool TRKAPP_GetRange3(uint16_t ident, uint16_t* low, uint16_t* high);
uint16_t TRKAPP_GetRange1High(void);
uint16_t TRKAPP_GetRange1Low(void);
uint16_t TRKAPP_GetRange2High(void);
uint16_t TRKAPP_GetRange2Low(void);
bool TRKAPP_IsInRange1(uint16_t prefix, uint16_t ident);
bool TRKAPP_IsInRange2(uint16_t prefix, uint16_t ident);
// A format-1 address with the own prefix and an ident inside the network's
// individual ident range (range 1); false for any other format and while
// the configuration is not loaded.
bool TRKAPP_IsIdentInRange(TRK_PackedAddress address);
TRKAPP_AddressRangeAnswer TRKAPP_IsAddressInRange2(TRK_PackedAddress address);
bool TRKAPP_IsOwnRangeAddress(TRK_PackedAddress address, uint8_t first);
TRKAPP_RangeSpec TRKAPP_GetRangeSpec1(void);
TRKAPP_RangeSpec TRKAPP_GetRangeSpec2(void);

// ---- protocol, network mode and own name
// Settings item 79: 0 DMR Tier III, 1 MPT1327 (TRKAPP_PROTOCOL_*,
// trkapp_netcache.h). Storing above 1 is error 2301 and stores nothing; a
// stored value above 1 reads as the selection's protocol (2 as MPT1327),
// which is then stored.
void TRKAPP_StoreProtocol(uint32_t p);
uint8_t TRKAPP_GetStoredProtocol(void);
uint8_t TRKAPP_GetSelectionProtocol(void);
uint8_t TRKAPP_GetSetting80(void);
void TRKAPP_SetSetting80(uint8_t value);
bool TRKAPP_IsNetMode(void);
bool TRKAPP_IsNetMode2(void);
bool TRKAPP_IsStopHoldOff(void);
uint32_t TRKAPP_ClearTriples(uint8_t* buf, uint32_t n);
// fromConfig and maxLength may be null.
void TRKAPP_GetOwnName(char* buf, uint32_t size, uint8_t* fromConfig, uint8_t* maxLength);
void TRKAPP_StoreOwnName(uint8_t clear, const char* text);

// ---- group lookups (entries of table 0x017F whose key 0x017F03 is the group)
void TRKAPP_SetListGroup(uint8_t group);
bool TRKAPP_HasGroupRange(void);
bool TRKAPP_FindGroupByName(const char* text, uint16_t* entry);
bool TRKAPP_FindGroupIndex(uint32_t id, uint16_t* entry);
bool TRKAPP_GetGroupLink(uint32_t id, char* buf, uint32_t size, uint16_t* link);
// The name 0x017F01 of the group range's entry with that 8-bit id, at most
// size - 1 characters, terminated; 0 and an empty text when none.
uint32_t TRKAPP_GetNameById(uint32_t id, char* buf, uint32_t size);
bool TRKAPP_GetFirstGroupId(uint16_t* out);
void TRKAPP_ReadChannelText(uint32_t id, char* buf, uint32_t size);

// ---- persistent state blocks and small settings
void TRKAPP_WriteBlock107(const uint8_t* block);  // 616 bytes
void TRKAPP_ClearBlock107(void);
void TRKAPP_ReadBlock107(uint8_t* block);
void TRKAPP_WriteBlock109(const uint8_t* block);  // 196 bytes
void TRKAPP_ClearBlock109(void);
void TRKAPP_ReadBlock109(uint8_t* block);
uint16_t TRKAPP_GetPreferredGroup(void);
uint8_t TRKAPP_GetSetting108(void);
void TRKAPP_SetSetting108(uint8_t value);

// ---- tests: forgets the caches and the group
void TRKAPP_ConfigAccessResetForTest(void);
// A name every id answers instead of the table's (null: the table).
void TRKAPP_SetNameByIdForTest(const char* name);
// Replaces a dial text slot (null: empty) after loading the slots.
void TRKAPP_SetDialTextSlotForTest(uint32_t index, const char* text);
}
