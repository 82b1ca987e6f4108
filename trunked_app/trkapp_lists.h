// The trunked list: the talk groups and other addresses the radio follows on
// the current trunked network selection. A stored part (32 items per
// selection, settings items 73..76), 16 fixed entries the network can assign
// (items 69..72) and one extra entry (items 61..64). Every operation builds a
// working list from these parts, edits it and commits it: the stored part is
// written back, a save is scheduled, the trunking core gets the sorted list
// of followed addresses and the free-slot count, and the list models are
// told with message 0x2C10. User-interface requests are answered with
// message 0x2C11. Everything runs in the "PERS task".
#pragma once

#include <cstdint>
#include <cstddef>

#include "mpt1327/stack/trk_address.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "pers/pers_requests.h"

inline constexpr uint32_t TRKAPP_LIST_STORED_MAX = 32;
inline constexpr uint32_t TRKAPP_LIST_FIXED_COUNT = 16;
inline constexpr uint32_t TRKAPP_LIST_ITEM_BYTES = 20;
inline constexpr uint32_t TRKAPP_LIST_STORED_BYTES = 640;  // settings items 73..76
inline constexpr uint32_t TRKAPP_LIST_FIXED_BYTES = 840;   // settings items 69..72
inline constexpr uint32_t TRKAPP_LIST_EXTRA_BYTES = 52;    // settings items 61..64
inline constexpr uint32_t TRKAPP_LIST_WORK_ENTRY_BYTES = 36;
inline constexpr uint16_t TRKAPP_MSG_LIST_CHANGED = 0x2C10;
inline constexpr uint16_t TRKAPP_MSG_LIST_ANSWER = 0x2C11;
inline constexpr uint16_t TRKAPP_MSG_CALL_ANSWER_2C12 = 0x2C12;
inline constexpr uint16_t TRKAPP_MSG_CALL_ANSWER_2C13 = 0x2C13;

// Mark flag bits (byte 8 of an item, byte 24 of a working entry).
inline constexpr uint8_t TRKAPP_MARK_FOLLOWED = 0x01;
inline constexpr uint8_t TRKAPP_MARK_EXCLUSIVE = 0x02;
inline constexpr uint8_t TRKAPP_MARK_CURRENT = 0x04;
inline constexpr uint8_t TRKAPP_MARK_DIALLED = 0x08;
// Entry flag bits (byte 9 / byte 25).
inline constexpr uint8_t TRKAPP_ENTRY_SELECTABLE = 0xC0;
inline constexpr uint8_t TRKAPP_ENTRY_NOT_DIALABLE = 0x20;
inline constexpr uint8_t TRKAPP_ENTRY_FIXED = 0x10;
inline constexpr uint8_t TRKAPP_ENTRY_KIND = 0x0F;

// The stored form of a list entry (in memory; settings images are encoded
// field by field, big-endian).
struct TRKAPP_ListItem {
    uint32_t format;
    uint32_t value;
    uint8_t mark;
    uint8_t flags;
    uint16_t id_a;
    uint16_t id_b;
    uint8_t extra[5];  // copied byte, individual flag, switches 0x01A80E/0x01A80D, in-list byte
    uint8_t unused;
};
static_assert(sizeof(TRKAPP_ListItem) == TRKAPP_LIST_ITEM_BYTES);

// A working-list entry: the item's fields, and the first resolved address
// as dial digits (bytes 8..21) before the list is posted.
struct TRKAPP_WorkEntry {
    uint32_t format;
    uint32_t value;
    char digits[14];
    uint8_t zero[2];
    uint8_t mark;
    uint8_t flags;
    uint16_t id_a;
    uint16_t id_b;
    uint8_t extra[5];
    uint8_t unused;
};
static_assert(sizeof(TRKAPP_WorkEntry) == TRKAPP_LIST_WORK_ENTRY_BYTES);

// The working-list header.
struct TRKAPP_WorkList {
    uint8_t capacity;
    uint8_t count;
    uint8_t stored_count;
    uint8_t changed;
    uint8_t list_flag;
    uint8_t unused[3];
    OS_Ptr32<TRKAPP_WorkEntry> entries;  // heap block of capacity entries
};
static_assert(sizeof(TRKAPP_WorkList) == 12);

// One fixed entry (52 bytes).
struct TRKAPP_FixedEntry {
    uint32_t format;
    uint32_t value;
    char name[44];
};
static_assert(sizeof(TRKAPP_FixedEntry) == 52);

// The fixed block.
struct TRKAPP_FixedBlock {
    uint32_t state;  // 0 empty, 1, 2 assigned by the network, 3 from a data terminal
    TRKAPP_FixedEntry entries[TRKAPP_LIST_FIXED_COUNT];
    uint32_t assigned;  // 255 = none
};
static_assert(sizeof(TRKAPP_FixedBlock) == TRKAPP_LIST_FIXED_BYTES);

// 0x2C10: the list changed. `header.entries` is a heap copy of the
// converted entries (count x 36 bytes) whose ownership passes to the
// receiver; the list side itself has dropped its working list.
struct TRKAPP_ListChangedMsg {
    OS_Message header_msg;
    PERS_NodeAddress address;  // 4, 2, 0, 0
    TRKAPP_WorkList header;
    OS_Ptr32<const TRKAPP_FixedBlock> fixed;  // module state, stays valid
    uint8_t flags_bit0;
    uint8_t list_flag;
    uint8_t no_save;
    uint8_t stored_full;  // stored count above 31
    uint8_t cfg_01780B;
    uint8_t cfg_017808;
    uint8_t cfg_01780E;
    uint8_t cfg_017810;
    uint8_t stored_count;
    uint8_t entry_byte;
    uint8_t current_index;
    uint8_t unused;
};
static_assert(sizeof(TRKAPP_ListChangedMsg) == 40);

// 0x2C11: the answer to a list request.
struct TRKAPP_ListAnswerMsg {
    OS_Message header_msg;
    PERS_NodeAddress address;  // 4, 2, 0, 0
    uint32_t operation;
    uint32_t result;
    uint8_t index;
    uint8_t pad[3];
};
static_assert(sizeof(TRKAPP_ListAnswerMsg) == 24);

// 0x2C12 / 0x2C13: the call-request dispatcher's answers, carrying the
// request record's two 16-bit words and a value.
struct TRKAPP_CallAnswerMsg {
    OS_Message header_msg;
    PERS_NodeAddress address;  // 4, 2, 0, 0
    uint16_t word_a;
    uint16_t word_b;
    uint8_t value;
    uint8_t pad[3];
};
static_assert(sizeof(TRKAPP_CallAnswerMsg) == 20);

// A user-interface list request.
struct TRKAPP_ListRequest {
    uint32_t operation;
    uint8_t index;
    uint8_t reply_mode;
    uint16_t id_a;
    uint16_t id_b;
    uint16_t pad;
    uint32_t record_key;  // configuration record key
    uint32_t commit_flags;
};

// A call from a list entry of the user interface: the class word at byte 12,
// the entry's address, the caller's two values.
struct TRKAPP_ListCallRecord {
    uint8_t head[12];
    uint16_t class_word;
    uint16_t pad;
    uint32_t format;
    uint32_t value;
    uint16_t value_a;
    uint16_t value_b;
};
static_assert(sizeof(TRKAPP_ListCallRecord) == 28);
static_assert(offsetof(TRKAPP_ListCallRecord, class_word) == 12);

extern "C" {
// ---- lifecycle
void TRKAPP_RestoreLists(void);
void TRKAPP_SaveLists(void);

// ---- working list
// Builds the working list (with an extra free slot when asked); false (and a
// zeroed header) when the list could not be allocated.
bool TRKAPP_BuildWorkingList(TRKAPP_WorkList* header, bool extra);
void TRKAPP_DropWorkingList(TRKAPP_WorkList* header);
uint32_t TRKAPP_CommitList(TRKAPP_WorkList* header, uint32_t flags, uint8_t no_save, uint8_t entry_byte);
uint32_t TRKAPP_CommitAndNotify(TRKAPP_WorkList* header, uint32_t flags, uint8_t no_save, uint8_t entry_byte);
void TRKAPP_UpdateCurrentIndex(TRKAPP_WorkList* header);
// Free slots of the list against the protocol's limit; fits = everything
// fits including the fixed and extra entries.
uint32_t TRKAPP_CountFreeSlots(const TRKAPP_WorkList* header, bool* fits);
void TRKAPP_SetMarks(TRKAPP_WorkList* header, uint32_t index, uint8_t bits, bool exclusive);
void TRKAPP_ClearMarkBits(TRKAPP_WorkList* header, uint32_t index, uint8_t bits);

// ---- requests
void TRKAPP_HandleListRequest(const TRKAPP_ListRequest* request);
void TRKAPP_SelectByKind(uint8_t kind, uint8_t set, uint32_t exclusive);
void TRKAPP_ToggleEntry(uint8_t index, uint8_t set, uint32_t exclusive, uint32_t commit_flags);
uint32_t TRKAPP_SetAllMarks(uint8_t set, uint8_t answer);
void TRKAPP_MarkByAddress(uint32_t value, uint8_t bits);
void TRKAPP_ClearMarkEverywhere(uint8_t bits);
uint32_t TRKAPP_SelectByAddress(uint32_t value, uint8_t set, uint8_t answer);
void TRKAPP_HandleDialledText(const char* text);
void TRKAPP_SetDiallingMode(uint8_t on);
void TRKAPP_SetListMode(uint32_t mode, uint32_t value, uint32_t refresh);
uint32_t TRKAPP_GetListMode(void);
// The extra entry from a received 8-byte packed address {u32 format, u32 value}.
void TRKAPP_SetExtraEntry(const uint8_t* packed);
void TRKAPP_ApplyFixedEntries(const TRKAPP_FixedEntry* entries, uint32_t count, uint32_t state, uint32_t assigned);
void TRKAPP_PostListAnswer(uint32_t operation, uint32_t result, uint8_t index);
// Starts a call to a list entry's address (emergency when the converted
// flags say so); the starter's outcome.
uint32_t TRKAPP_StartListCall(const TRKAPP_ListCallRecord* record);
void TRKAPP_PostCallRequestAnswer2C12(uint16_t word_a, uint16_t word_b, uint8_t value);
void TRKAPP_PostCallRequestAnswer2C13(uint16_t word_a, uint16_t word_b, uint8_t value);
// A single network assignment for fixed entry 15 (value 0 clears it; the
// entry-15 flag makes 15 the assigned index); the block's state becomes 2.
struct TRKAPP_FixedAssignment {
    uint32_t value;
    uint8_t entry15;
    char name[44];
};
void TRKAPP_OnFixedEntryMessage(const TRKAPP_FixedAssignment* assignment);
// 16 records of 28 bytes from a data terminal: u32 packed value (big-endian),
// name text in bytes 4..25, byte 26 the assigned flag; the state becomes 3.
inline constexpr uint32_t TRKAPP_TERMINAL_FIXED_RECORD_BYTES = 28;
void TRKAPP_SetFixedFromTerminal(const uint8_t* records);

// ---- the list functions of the dial grammar's local functions and the
// list service's preview announcement. The dial front end hands them the
// dialled address; nothing in the list layer defines a change of the list
// for them, so they keep what they were handed (for tests) and answer done
// (0) unless a test sets another answer.
inline constexpr uint32_t TRKAPP_LIST_FN_GROUP_CALL = 0;
inline constexpr uint32_t TRKAPP_LIST_FN_INDIVIDUAL_A = 1;
inline constexpr uint32_t TRKAPP_LIST_FN_INDIVIDUAL_B = 2;
inline constexpr uint32_t TRKAPP_LIST_FN_CLEAR = 3;

// One call of a list function or of the preview.
struct TRKAPP_ListCall {
    uint32_t function;  // TRKAPP_LIST_FN_*, or the preview kind
    TRK_AddressParts address;
    uint32_t a;
    uint32_t b;
};

// The preview: kind, and the address of a group call or null.
void TRKAPP_ListPreview(uint32_t kind, const TRK_AddressParts* address);
// Group call (address, flag), the two individual calls, and the clear
// (flag, not from the list); 0 done, else refused.
uint32_t TRKAPP_ListGroupCall(TRK_AddressParts address, uint8_t flag);
uint32_t TRKAPP_ListIndividualCallA(TRK_AddressParts address);
uint32_t TRKAPP_ListIndividualCallB(TRK_AddressParts address);
uint32_t TRKAPP_ListClear(uint8_t flag, uint8_t not_from_list);

// ---- the fixed entries' addresses for the protocol: 16 packed address
// values handed over after each refresh. Neither bound protocol provider
// has an operation that takes them (its operations table has no slot for
// fixed addresses), so the hand-over is kept for tests and goes no further.
void TRKAPP_ProtocolSetFixedAddresses(const uint32_t* values16);

// ---- call state words kept beside the list
void TRKAPP_SetCallPhase(uint32_t phase);
// The trunked list state the "*#" code shows: the call phase (0 idle,
// 1..4 the phases of the current call).
uint32_t TRKAPP_GetListState(void);
uint32_t TRKAPP_GetCallPhase(void);
bool TRKAPP_IsCallPhase2Or4(void);
void TRKAPP_ResetCallState(void);
uint32_t TRKAPP_GetCallStateMask(void);
bool TRKAPP_TestCallState(uint32_t bits);
void TRKAPP_SetCallState(uint32_t bits);
uint8_t TRKAPP_ClearCallState(uint32_t bits);

// ---- queries
// The addresses an entry of a working list names, as 12-byte records;
// individual ones skipped when only groups are asked for. Returns how many
// were written (at most max).
struct TRKAPP_EntryAddress {
    uint32_t format;
    uint32_t value;
    uint8_t individual;
    uint8_t pad[3];
};
static_assert(sizeof(TRKAPP_EntryAddress) == 12);
uint32_t TRKAPP_GetEntryAddresses(const TRKAPP_WorkList* header, uint32_t index, bool groups_only,
                                  TRKAPP_EntryAddress* out, uint32_t max);
uint32_t TRKAPP_GetCurrentAddress(void);
uint8_t TRKAPP_GetCurrentEntryState(void);
uint16_t TRKAPP_GetHomeIdPosition(void);
uint8_t TRKAPP_GetNotFoundFlag(void);
bool TRKAPP_IsIdPairListed(uint16_t id_a, uint16_t id_b);
// The two switch bytes (0x01A80E, 0x01A80D) of the first working entry
// holding the value with an address that is not individual; false when none.
bool TRKAPP_FindSwitchesByAddress(uint32_t value, uint8_t* switch_e, uint8_t* switch_d);
// Stored list accessors (the GAS service reads and edits these).
uint8_t TRKAPP_GetStoredCount(void);
const TRKAPP_ListItem* TRKAPP_GetStoredItem(uint32_t index);
const TRKAPP_FixedBlock* TRKAPP_GetFixedBlock(void);
uint8_t TRKAPP_GetListFlag(void);
uint8_t TRKAPP_GetCurrentIndex(void);

// ---- settings images (big-endian)
void TRKAPP_EncodeListItem(const TRKAPP_ListItem* item, uint8_t* out20);
void TRKAPP_DecodeListItem(const uint8_t* in20, TRKAPP_ListItem* item);

// ---- tests
void TRKAPP_ListsResetForTest(void);
// The list functions' answer (0 until set) and what they were handed.
void TRKAPP_SetListResultForTest(uint32_t result);
uint32_t TRKAPP_ListCallsForTest(TRKAPP_ListCall* last);
uint32_t TRKAPP_PreviewCallsForTest(TRKAPP_ListCall* last);
void TRKAPP_ListFunctionsResetForTest(void);
// Fixed-address hand-overs since the reset; the last 16 values.
uint32_t TRKAPP_FixedAddressesForTest(uint32_t* last16);
void TRKAPP_FixedAddressesResetForTest(void);
// The protocol's list limit (instead of the options record's).
void TRKAPP_SetListLimitForTest(uint32_t limit);
// Stored entries and the dialling switch.
void TRKAPP_SetStoredListForTest(const TRKAPP_ListItem* items, uint32_t count, uint8_t dialling);
}
