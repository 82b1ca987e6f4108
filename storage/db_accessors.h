// Typed configuration accessors of the radio configuration (database 1).
//
// One small function per configuration-derived value, plus the walks and
// lookups that follow links between its tables: the destination list
// (table 0x05) and its address records (table 0x15), text rings (table
// 0x49), list rings (tables 0x10 and 0x12), key-range lookups, and the
// current selection with its persisted choice. Every accessor runs in the
// caller's task and returns plain values.
//
// When database 1 is not loaded an accessor is a fatal stop (code 0), except
// where a function's comment says otherwise: linked-text reads give empty
// texts, DB_ReadDigitArray for 0x014C03 gives an empty array, and the
// destination-index checks find every index invalid (the stated defaults).
//
// Destination index: a u16 entry of table 0x05; 0xFFFF none, 0xFFFE the
// current selection, 0xFFFD reserved (reported and answered with 0).
#pragma once

#include <cstdint>

inline constexpr uint16_t DB_INDEX_NONE = 0xFFFF;
inline constexpr uint16_t DB_INDEX_SELECTION = 0xFFFE;
inline constexpr uint16_t DB_INDEX_RESERVED = 0xFFFD;
inline constexpr uint32_t DB_ERR_RESERVED_INDEX_VALUE = 1677;
inline constexpr uint32_t DB_ERR_RESERVED_INDEX_NUMBER = 2095;
inline constexpr uint8_t DB_SELECTION_NONE = 4;  // the value while table 0x6A is empty
inline constexpr uint32_t DB_SETTING_53 = 53;
inline constexpr uint32_t DB_SETTING_SELECTION = 54;
inline constexpr uint32_t DB_LINKED_VALUE_LIMIT = 0xFFFCDF;
inline constexpr uint8_t DB_DIGIT_END = 21;  // code after the last element of a read array
inline constexpr uint32_t DB_DIGIT_ARRAY_MAX = 13;

// Services of other subsystems that the accessors use: the call-processing
// state word and the settings store (items 53 and 54). Until a table is
// installed the state word reads 0 and settings read their defaults (0)
// and are not written.
struct DB_AccessorServices {
    uint32_t (*cp_state)(void);
    bool (*settings_begin)(void);
    void (*settings_commit)(void);
    bool (*settings_read)(uint32_t item, uint8_t* data, uint32_t length);
    void (*settings_write)(uint32_t item, const uint8_t* data, uint32_t length);
};

struct DB_Table120Result {
    uint16_t value;
    uint8_t flag_a;
    uint8_t flag_b;
};

extern "C" {

void DB_SetAccessorServices(const DB_AccessorServices* services);
// Forgets the selection cache and clears the two module flags (start-up).
void DB_ResetAccessors(void);

// ---- plain getters
uint16_t DB_GetParam010700(uint32_t index);
uint16_t DB_GetParam010701(uint32_t index);
uint16_t DB_GetParam011021(uint32_t index);
uint16_t DB_GetParam010518At(uint32_t index);
uint16_t DB_GetParam010518(uint32_t index);
uint16_t DB_GetParam011522(uint32_t index);
uint16_t DB_GetParam011522Via0701(uint32_t index);
uint16_t DB_GetParam011550(uint32_t index);
uint8_t DB_GetFlag010503(uint32_t index);
uint8_t DB_GetFlag01052A(uint32_t index);
uint8_t DB_GetFlag010907(void);
uint8_t DB_GetSetting53Switch(void);
uint8_t DB_GetFlag012215(void);
uint8_t DB_GetFlag012622(void);
uint8_t DB_HasEqualPair(uint32_t index);
uint8_t DB_HasEqualPairChecked(uint32_t index);
uint8_t DB_GetEntryKind(uint32_t record);
uint8_t DB_GetEntryKindVia0518(uint32_t index);
uint8_t DB_IsEntryKind6(uint32_t record);
uint8_t DB_GetParam015516(uint32_t entry);
uint8_t DB_GetParam015517(uint32_t entry);
uint8_t DB_GetParam01551B(uint32_t entry);
uint8_t DB_GetParam01551E(uint32_t entry);
uint16_t DB_GetParam015518(uint32_t entry);
uint16_t DB_GetParam01551A(uint32_t entry);
uint16_t DB_GetParam01551D(uint32_t entry);
uint8_t DB_GetFlag015519(uint32_t entry);
uint8_t DB_GetFlag015515ForKind6(uint32_t record);
uint8_t DB_GetParam011555IfEnabled(uint32_t record);
uint16_t DB_GetParam011557IfEnabled(uint32_t record);

// ---- destination index and linked getters
bool DB_CheckIndex0105(uint32_t index, uint16_t* out);
bool DB_LookupEntry0105(uint32_t index, uint16_t* out_link);
uint16_t DB_GetLinkedParam011522(uint32_t index);
bool DB_GetLinkedParam011523(uint32_t index, uint16_t* out);
uint8_t DB_GetLinkedKind(uint32_t index);
uint8_t DB_IsLinkedKind6(uint32_t index);
uint8_t DB_GetFlag01156A(uint32_t index);
uint16_t DB_GetLinkedParam011576(uint32_t index);
uint16_t DB_GetLinkedParam011572(uint32_t index);
uint16_t DB_GetLinkedParam01154C(uint32_t index);
uint16_t DB_GetLinkedParam011550(uint32_t index);
uint16_t DB_GetLinkedParam01156C(uint32_t index);
uint8_t DB_GetLinkedFlag011546(uint32_t index);
uint16_t DB_GetLinkedParam019203(uint32_t index);
uint8_t DB_GetEntryNumber011525(uint32_t index);
uint32_t DB_GetLinkedValueLimit(uint32_t index);
uint32_t DB_GetParam015501Value(uint32_t index);
uint16_t DB_GetLinkedLengthLimit(uint32_t index);
uint8_t DB_IsLinkedKind5(uint32_t index);
uint8_t DB_GetLinkedCapacity(uint32_t index);

// ---- selection
bool DB_IsSelectionIdValid(uint32_t id);
uint8_t DB_GetSelection(void);
void DB_StoreSelection(uint32_t id);
uint16_t DB_GetSelectionIndex(void);
uint8_t DB_GetSelectionKind(void);
uint8_t DB_GetKindForSelectionA(uint32_t index);
uint8_t DB_GetKindForSelectionB(uint32_t index);
uint16_t DB_FindEntryForSelection(uint32_t field_id, uint32_t offset);
uint16_t DB_FindEntryInRange(uint32_t field_id, uint32_t offset, uint32_t key);
uint16_t DB_FindEntry0182ForSelection(void);
uint16_t DB_FindEntry0173ForSelection(void);
uint8_t DB_GetFlag01821AForSelection(void);
uint8_t DB_GetFlag01821CForSelection(void);
uint8_t DB_GetFlag018215ForSelection(void);

// ---- texts and digits
uint32_t DB_ReadEntryText014900(uint32_t index, char* buffer, uint32_t size, uint32_t* out_length);
uint32_t DB_ReadLinkedText010700(uint32_t index, char* buffer, uint32_t size, uint32_t* out_length,
                                 uint32_t* out_number);
uint32_t DB_ReadLinkedText011021(uint32_t index, char* buffer, uint32_t size, uint32_t* out_length,
                                 uint32_t* out_number);
// At most 14 bytes of text 0x014900 at link, filled as a template ("%0".."%9").
void DB_ReadTextForFormat(uint32_t link, uint32_t arg_count, const char* const* args, uint32_t size, char* out);
uint32_t DB_FormatLocalName(char* buffer, uint32_t size, uint32_t index);
// At most size digit codes (0..20) of the array linked from id at entry,
// followed by code 21 (buffer of size + 1 bytes); the number of codes.
uint32_t DB_ReadDigitArray(uint32_t entry, uint32_t id, uint8_t* buffer, uint32_t size);
bool DB_DigitCodeValue(const uint8_t* codes, uint32_t count, uint8_t* out);
bool DB_DigitCodeOrMarker(uint8_t* out, const uint8_t* codes, uint32_t count);
uint8_t DB_GetDigitValue014C03(uint32_t entry);
uint32_t DB_FormatDigitString(uint32_t entry, char* buffer, uint32_t size);
uint32_t DB_FormatDigitFields(uint32_t entry, char* buffer, uint32_t size);
bool DB_ParseDestinationNumber(uint32_t index, const char* text, uint32_t* out, uint32_t allow_same);

// ---- lookups and walks
bool DB_GetSelectorChainEntry(uint32_t key, uint32_t n, uint16_t* out);
bool DB_GetRingMember(uint32_t record, uint32_t n, uint16_t* out);
bool DB_GetLinkedRingMember(uint32_t index, uint32_t n, uint16_t* out);
uint32_t DB_CountChain011019(uint32_t key);
uint32_t DB_CountNestedChain011019(uint32_t key);
bool DB_FindInChain011019(uint32_t key, uint32_t value, uint16_t* out);
uint16_t DB_GetChainFirstValue(uint32_t key);
bool DB_FindMarkedRingMember(uint32_t entry, uint16_t* out);
bool DB_FindRingEntryForKey(uint32_t index, uint16_t* out);
// The same walk without the stop: false after a full turn without the key
// (*walked set) or when the ring is switched off.
bool DB_SearchRingEntryForKey(uint32_t index, uint16_t* out, bool* walked);
bool DB_IsKeyInRing(uint32_t index);
bool DB_ResolveListEntry(uint32_t index, uint16_t* out);
bool DB_GetListMode(uint32_t index, uint16_t* out);
uint16_t DB_FindEntry0107(uint32_t key, uint32_t sub_key, uint32_t exclude_flagged);
uint16_t DB_FindEntry0110(uint32_t key, uint32_t sub_key);
bool DB_FindEntry0144(uint32_t value, uint32_t record, uint16_t* out);
uint8_t DB_GetValueVia0144(uint32_t index, uint32_t value, uint32_t which);
bool DB_AnyEntry0144Match(uint32_t index, uint32_t value);
void DB_LookupTable120(uint32_t key, uint32_t sub_key, DB_Table120Result* out);
bool DB_GetGroupOfEntry019C(uint32_t entry, uint8_t* out_group, uint16_t* out_position);
uint32_t DB_ReadText011B(uint32_t index, uint32_t size, char* buffer);

// ---- settings item 53 and module flags
uint8_t DB_ReadSetting53(void);
void NV_SaveItem53(uint8_t value);
void DB_SetKindOverride(uint8_t flag);
uint8_t DB_GetKindOverride(void);
void DB_SetCachedFlag(uint8_t flag);
uint8_t DB_GetCachedFlag(void);

// ---- fixed answers for callers' function tables
uint32_t DB_Identity(uint32_t x);
uint32_t DB_ReturnZero(void);
uint32_t DB_ReturnZeroOut(uint32_t* out);
uint32_t DB_ReturnZeroOut2(uint32_t* out_a, uint32_t* out_b);
}
