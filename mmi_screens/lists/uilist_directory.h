// The directory of addressable entries in database 1: the programmed
// directory (list type '1', 49), its categories (list type '2', 50) and the
// editable directory (list type '4', 52, at most 100 entries). The record
// reads and the field map of list types '1' and '4', the shared cursor and
// its three list providers, the entry-state test, the sorted index of the
// editable directory and the category walk, the entry details message
// 0x1D2B and the requests made for an entry (calls, texts, status, channel
// selection). Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "data_services/rds_datacall.h"
#include "mmi_screens/lists/uilist_provider.h"

struct OS_Message;
struct UILIST_ListHandle;

inline constexpr uint32_t UILIST_DIR_PROGRAMMED = 49;  // list type '1'
inline constexpr uint32_t UILIST_DIR_CATEGORIES = 50;  // list type '2'
inline constexpr uint32_t UILIST_DIR_EDITABLE = 52;    // list type '4'
inline constexpr uint16_t UILIST_DIR_NO_ROW = 0xFFFF;
inline constexpr uint32_t UILIST_DIR_EDITABLE_ROWS = 100;
inline constexpr uint32_t UILIST_DIR_EDITABLE_COLUMNS = 400;
inline constexpr uint32_t UILIST_DIR_CATEGORY_MAX = 50;
inline constexpr uint32_t UILIST_DIR_NAME_MAX = 14;     // editable names
inline constexpr uint32_t UILIST_DIR_CODE_LENGTH = 8;   // a valid code
inline constexpr uint16_t UILIST_DIR_EDITABLE_REF = 0x4000;  // added to row + 1

// Field indices of the field map (UILIST_DirFieldId).
enum : uint32_t {
    UILIST_DIRF_NAME = 0,
    UILIST_DIRF_COLUMN_LINKS = 1,
    UILIST_DIRF_ADDRESS_LINK = 2,
    UILIST_DIRF_CODE_LINK = 3,
    UILIST_DIRF_CATEGORY = 4,
    UILIST_DIRF_COLUMN_NUMBER = 5,
    UILIST_DIRF_COLUMN_OWNER = 6,
    UILIST_DIRF_ENTRY_CLASS = 7,
    UILIST_DIRF_COLUMN_TEXT = 8,
    UILIST_DIRF_CALL_VALUE1 = 9,
    UILIST_DIRF_CALL_VALUE2 = 10,
    UILIST_DIRF_FLAG_A = 11,
    UILIST_DIRF_CALL_MODE = 12,
    UILIST_DIRF_FLAG_B = 13,
    UILIST_DIRF_CALL_VALUE3 = 14,
    UILIST_DIRF_FLAG_C = 15,
    UILIST_DIRF_ADDRESS_OWNER = 16,
    UILIST_DIRF_ADDRESS_KIND = 17,
    UILIST_DIRF_NET_KIND4 = 18,
    UILIST_DIRF_NUMBER = 19,
    UILIST_DIRF_NET_KIND3 = 20,
    UILIST_DIRF_NET_KIND5 = 21,
    UILIST_DIRF_CODE_TEXT = 22,
    UILIST_DIRF_NET_KIND6 = 23,
    UILIST_DIRF_SELECTOR6 = 24,
    UILIST_DIRF_EXTRA6 = 25,
    UILIST_DIRF_ALT_NUMBER = 26,
    UILIST_DIRF_SELECTOR7 = 27,
    UILIST_DIRF_COUNT = 28,
};

// Reports.
inline constexpr uint32_t UILIST_ERR_DIR_LIST_TYPE = 280;
inline constexpr uint32_t UILIST_ERR_DIR_REBUILD_TYPE = 169;
inline constexpr uint32_t UILIST_ERR_DIR_CALL_PURPOSE = 182;
inline constexpr uint32_t UILIST_ERR_DIR_NO_CLASS = 184;
inline constexpr uint32_t UILIST_ERR_DIR_NET4 = 244;
inline constexpr uint32_t UILIST_ERR_DIR_NET3 = 256;
inline constexpr uint32_t UILIST_ERR_DIR_NET5 = 268;
inline constexpr uint32_t UILIST_ERR_DIR_WALK_REFUSED = 277;
inline constexpr uint32_t UILIST_ERR_DIR_CATEGORY_NUMBER = 289;
inline constexpr uint32_t UILIST_ERR_DIR_CATEGORY_POSITION = 325;
inline constexpr uint32_t UILIST_ERR_DIR_STATE = 356;
inline constexpr uint32_t UILIST_ERR_DIR_CALL_TYPE = 413;
inline constexpr uint32_t UILIST_ERR_DIR_POSITION = 482;
inline constexpr uint32_t UILIST_ERR_DIR_EMPTY_CATEGORIES = 548;
inline constexpr uint32_t UILIST_ERR_DIR_DETAILS_KIND = 568;
inline constexpr uint32_t UILIST_ERR_DIR_DETAILS_FIELD = 571;
inline constexpr uint32_t UILIST_ERR_DIR_PURPOSE = 730;

// The column record of an entry, laid out as the trunking core's trunked
// address record (its dial parser and number display read and fill it).
struct DirectoryColumnValues {
    uint8_t flag_a;          // field 11 non-zero
    uint16_t call_value1;    // field 9
    uint16_t call_value2;    // field 10
    uint8_t column;          // field 5
    uint8_t flag_b;          // field 13 non-zero
    uint32_t call_mode;      // field 12 (0, 1, 2)
    uint16_t call_value3;    // field 14
    uint8_t flag_c;          // field 15 equal to 0
    uint8_t group;           // field 7 of the entry equals 2
    uint8_t valid;           // every read succeeded
};

// Outputs of UILIST_DirResolveAddress.
struct UILIST_DirAddress {
    uint16_t row;        // table 0x07, 0x10 or 0xCE row; kind-5 value for '1'
    uint16_t ca_row;     // table 0xCA row (kind 3)
    uint32_t number;
    uint16_t kind5;      // kind-5 value (0x1B60B, or the address row for '4')
    uint16_t extra;      // kind 6 and 7: field 25
    uint8_t selector;    // 0, 1 or 2
};

// Option flags of a directory list (the entry-state test).
enum : uint32_t {
    UILIST_DIRO_LIST_ID = 0x001,
    UILIST_DIRO_KIND4 = 0x002,
    UILIST_DIRO_KIND3 = 0x004,
    UILIST_DIRO_ANY_LIST = 0x008,
    UILIST_DIRO_KIND5 = 0x010,
    UILIST_DIRO_KIND6_CHANNEL = 0x020,
    UILIST_DIRO_CODE = 0x040,
    UILIST_DIRO_KIND6 = 0x080,
    UILIST_DIRO_KIND7 = 0x100,
};

struct DirectoryIndexRecord {
    uint16_t row;        // row of table 0xBE
    char name[31];       // display name (30 characters and a terminator)
    uint8_t category;
};

// One cursor per open directory list.
struct DirectoryCursor {
    uint16_t current;
    uint16_t first;      // always 0
    uint16_t last;
    uint16_t count;
    uint32_t list_type;  // 49, 50 or 52
    uint8_t category;    // filter: 0 all categories
    uint32_t purpose;    // 0..20
    uint32_t options;
    uint16_t channel;    // row of table 0x05
    uint8_t kind6_channel;
    uint16_t net3;       // 0x1154E of the channel's personality
    uint16_t net4;       // 0x11550
    uint16_t list_id;    // DB_GetParam010700 of the channel
    uint16_t net5;       // DB_GetLinkedParam011572
    uint16_t net6;       // DB_GetLinkedParam01154C
    uint16_t net7;       // 0x1156C
    uint32_t own_number; // DB_GetParam015501Value
    DirectoryIndexRecord* index;  // list type '4' only
};

// A directory list provider: the base with its cursor.
struct DirectoryListProvider {
    ListProvider base;
    DirectoryCursor cursor;
};

// The handler of an entry's table 0x50 link (linked send operations):
// (value A, link row, value B, value C, node, sub-address).
typedef void UILIST_DirLinkHandler(uint16_t value_a, uint16_t link_row, uint16_t value_b, uint32_t value_c,
                                   uint8_t node, uint8_t sub_address);
// The completion of an action started for the data services: the 18-byte
// result record {u32 0, u32 0, u32 local node, u32 local sub-address, 8-bit
// 0, 8-bit 1} (big-endian words).
typedef void UILIST_DirCompletion(const uint8_t* result);
inline constexpr uint32_t UILIST_DIR_DATA_RESULT_BYTES = 18;

extern "C" {
// ---- records and field map
uint32_t UILIST_DirFieldId(uint32_t list_type, uint32_t index);
bool UILIST_DirReadName(uint32_t list_type, uint16_t entry, uint32_t size, char* buffer, uint16_t* name_link);
bool UILIST_DirReadCategoryName(uint32_t position, uint32_t size, char* buffer);
bool UILIST_DirGetCategory(uint32_t list_type, uint16_t row, uint8_t* out);
bool UILIST_DirFindColumn(uint32_t list_type, uint16_t row, uint16_t* column_row);
uint8_t UILIST_DirGetEntryClass(uint32_t list_type, uint16_t row, uint16_t* column_row);
DirectoryColumnValues UILIST_DirReadColumnRecord(uint32_t list_type, uint16_t column_row);
uint8_t UILIST_DirGetAddressKind(uint32_t list_type, uint16_t row, uint16_t* address_row);
bool UILIST_DirResolveAddress(uint32_t list_type, uint16_t address_row, uint8_t kind, UILIST_DirAddress* out,
                              char* text, uint32_t size);
bool UILIST_DirGetCode(uint32_t list_type, uint16_t row, char* buffer, uint32_t size);
uint8_t UILIST_DirGetLinkKind(uint32_t list_type, uint16_t row, uint16_t* link_row);
bool UILIST_DirIsBarred(uint32_t list_type, uint16_t row);
bool UILIST_DirGetCodeText(uint32_t list_type, uint16_t column_row, char* buffer, uint32_t size);
bool UILIST_DirGetKind5Text(uint32_t list_type, uint16_t value, char* buffer, uint32_t size);
bool UILIST_DirCountCategories(uint16_t* count);
bool UILIST_HasTableB4Rows(void);
bool UILIST_HasTableBERows(void);
bool UILIST_DirIsChannelOptionSet(uint16_t personality_row);

// ---- cursor and providers
ListProvider* UILIST_DirNewProvider(uint32_t packed, uint32_t list_type, uint16_t channel);
ListProvider* UILIST_DirNewCategoryProvider(const UILIST_ListHandle* handle, uint32_t packed, uint16_t channel,
                                            uint8_t* busy);
void UILIST_DirInitCursor(DirectoryCursor* c, uint32_t list_type, uint16_t channel, uint32_t purpose,
                          uint32_t options, uint8_t category);
void UILIST_DirReleaseCursor(DirectoryCursor* c);
void UILIST_DirRebuild(DirectoryCursor* c);
uint16_t UILIST_DirCurrentRow(const DirectoryCursor* c);
uint32_t UILIST_DirEntryState(const DirectoryCursor* c);
bool UILIST_DirIsEntryOffered(void* provider);
bool UILIST_DirCategoryFilter(void* provider);
uint32_t UILIST_DirFormatName(uint32_t list_type, uint16_t entry, bool with_category, char* buffer, uint32_t size,
                              uint16_t* name_link);
uint32_t UILIST_DirCategoryPosition(uint8_t category);
uint32_t UILIST_DirStartCategoryWalk(ListProvider* category_list, const UILIST_ListHandle* handle);
bool UILIST_DirCategoryHasEntries(uint32_t position);
// The cursor of a directory provider (null for other classes).
DirectoryCursor* UILIST_DirCursorOf(ListProvider* p);

// Whether the directory works in conventional operation (the application's
// radio mode is 1).
bool UILIST_DirIsConventional(void);

// ---- details and entry requests
// The number text of a table 0x50 link of link kind k and its display kind
// (5, 6, 7, 12 or 0); digit codes 0-9, 10-13 'A'-'D', 14 '#', 15 '*', 16
// 'G', digit strings joined by '-', trailing '-' removed.
uint32_t UILIST_DirFormatLinkNumber(uint16_t link_row, uint8_t link_kind, char* text, uint32_t size);
void UILIST_DirPostDetails(ListProvider* p, uint8_t node, uint8_t sub_address, uint32_t mode);
// 0x1C57 of kinds 49, 50 and 52: 12 context index, 14 u16 0, 16 u32 detail
// flag; posts the details of the context's current entry.
void UILIST_DirDetailsRequest(const OS_Message* msg);
void UILIST_UpdateType1Entry(const OS_Message* msg);  // 0x1C27
void UILIST_DirActOnEntry(const OS_Message* msg);      // 0x1D2C
void UILIST_DirSendText(const OS_Message* msg);        // 0x1D2D
void UILIST_DirSendStatus(const OS_Message* msg);      // 0x1D2E
// Acts on the entry's address; true when a request was made. done goes into
// the done word (byte 32) of a kind-4 entry's data-call request 0x2802,
// which the data services call with the unit when the call starts (null:
// none).
bool UILIST_DirActOnAddress(uint16_t value, uint32_t list_type, uint16_t row, uint32_t purpose, uint8_t node,
                            uint8_t sub_address, RDS_DataCallDone* done);
// For the data services: acts with purpose 20, as the local node, on the
// directory row the channel names (UILIST_DirStartFromRow on that row).
void UILIST_DirStartFromData(uint16_t channel, UILIST_DirCompletion* completion);
// Acts with purpose 20, as the local node, on the programmed directory's
// row. The completion is kept (one at a time, a later start replaces it)
// and called once with the result record when the data call it requested
// reports its start; it is dropped when no request was made.
void UILIST_DirStartFromRow(uint16_t row, UILIST_DirCompletion* completion);
void UILIST_DirSetLinkHandler(UILIST_DirLinkHandler* handler);
void UILIST_DirPostDestination(uint8_t node, uint8_t sub_address, uint32_t list_type, uint16_t row,
                               uint32_t number);
// Variant 2 posts 0x2800 (and stores the row as the selector's second
// channel), variant 9 posts 0x1CA9 (the selection channel and sub-flag);
// answers the variant.
uint32_t UILIST_DirSelectChannelRow(uint16_t row, uint32_t variant, uint8_t node, uint8_t sub_address);

// Tests: the run's state (maps, category positions and walk, link handler,
// stored completion) as at a start.
void UILIST_DirResetForTest(void);
void UILIST_DirCursorResetForTest(void);
// Tests: 1 conventional, 0 other operation, -1 the application's mode.
void UILIST_DirSetConventionalForTest(int32_t conventional);
}
