// The group list service (GAS) of the trunked application: tells the
// network which talk groups the radio follows, answers the network's
// requests for that list and takes group assignments into the 16 fixed
// list entries. An exchange runs as pending request 14 of the trunking
// core and, once granted, as a type-10 call of the current protocol that
// carries the list in a 184-byte data block. "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "trunked_app/trkapp_lists.h"

inline constexpr uint32_t TRKAPP_GAS_REQUEST_ID = 14;
inline constexpr uint32_t TRKAPP_GAS_MAX_ENTRIES = 32;
inline constexpr uint32_t TRKAPP_GAS_FIXED_COUNT = 16;
inline constexpr uint32_t TRKAPP_GAS_FIXED_SIZE = 52;      // one fixed list entry
inline constexpr uint32_t TRKAPP_GAS_NAME_MAX = 42;        // characters of a fixed entry's name
inline constexpr uint32_t TRKAPP_GAS_DESCRIPTOR_SIZE = 52; // call descriptor
inline constexpr uint32_t TRKAPP_GAS_BLOCK_SIZE = 184;     // the protocol's data block
inline constexpr uint32_t TRKAPP_GAS_MESSAGE_SIZE = 244;   // received GAS data
inline constexpr uint32_t TRKAPP_GAS_CP_QUERY_SIZE = 40;
inline constexpr uint32_t TRKAPP_GAS_SLOT_DYNAMIC = 255;
inline constexpr uint32_t TRKAPP_GAS_CALL_TYPE = 10;
inline constexpr uint32_t TRKAPP_GAS_TIER3_VALUE = 8136;   // Tier III destination {1, 8136}
inline constexpr uint32_t TRKAPP_GAS_STOP_MS = 3000;
inline constexpr uint32_t TRKAPP_GAS_RETRY_MS = 5000;
// Entries the codec fits into a data block after its 16-byte head.
inline constexpr uint32_t TRKAPP_GAS_BLOCK_ENTRIES = 14;

// Record kinds: sent 2 (fixed or dynamic groups; also the answer to a
// request) and 4 (Tier III attachment list); received 0 (several groups
// assigned), 1 (list requested), 3 (one named group assigned).
inline constexpr uint32_t TRKAPP_GAS_KIND_ASSIGN = 0;
inline constexpr uint32_t TRKAPP_GAS_KIND_REQUEST = 1;
inline constexpr uint32_t TRKAPP_GAS_KIND_LIST = 2;
inline constexpr uint32_t TRKAPP_GAS_KIND_ASSIGN_NAMED = 3;
inline constexpr uint32_t TRKAPP_GAS_KIND_TIER3 = 4;

// Error reports.
inline constexpr uint32_t TRKAPP_ERR_GAS_NO_LIST = 68;
inline constexpr uint32_t TRKAPP_ERR_GAS_FIXED_COUNT_A = 76;
inline constexpr uint32_t TRKAPP_ERR_GAS_FIXED_COUNT_B = 99;
inline constexpr uint32_t TRKAPP_ERR_GAS_NO_DESCRIPTOR = 156;
inline constexpr uint32_t TRKAPP_ERR_GAS_NO_RECORD = 157;
inline constexpr uint32_t TRKAPP_ERR_GAS_ASSIGN_INDEX = 271;
inline constexpr uint32_t TRKAPP_ERR_GAS_ASSIGN_NAMED_INDEX = 346;
inline constexpr uint32_t TRKAPP_ERR_GAS_SELECTION_KIND = 356;

struct TRKAPP_GasEntry {
    uint32_t format;
    uint32_t value;  // packed trunked address
    uint32_t slot;   // 0..15 fixed entry, 255 dynamic list
};
static_assert(sizeof(TRKAPP_GasEntry) == 12);

// The list (388 bytes). In a received record the byte after the count is
// the first requested index (kind 1); for kind 3 the entry area holds one
// named assignment (TRKAPP_GasNamed).
struct TRKAPP_GasList {
    uint8_t count;
    uint8_t first;
    uint8_t unused[2];
    TRKAPP_GasEntry entries[TRKAPP_GAS_MAX_ENTRIES];
};
static_assert(sizeof(TRKAPP_GasList) == 388);

struct TRKAPP_GasRecord {
    uint32_t kind;
    uint8_t keepFixed;  // received: keep the fixed entries as they are
    uint8_t zero[3];
    TRKAPP_GasList list;
};
static_assert(sizeof(TRKAPP_GasRecord) == 396);
static_assert(offsetof(TRKAPP_GasRecord, keepFixed) == 4);

// A named assignment (kind 3) in the entry area of a record.
struct TRKAPP_GasNamed {
    uint32_t format;
    uint32_t value;
    uint8_t slot;
    uint8_t encoded;  // the name is in the received text encoding
    char name[TRKAPP_GAS_NAME_MAX];
};
static_assert(sizeof(TRKAPP_GasNamed) == 52);

// What the service reads from and hands to the trunked lists (bound to the
// list module; tests put their own). A null function reads nothing.
// Fixed entries keep their address as {format, high << 16 | low}.
struct TRKAPP_GasListAccess {
    // The current group and the second group of the list (false: none).
    bool (*currentGroup)(uint32_t* format, uint32_t* value);
    bool (*secondGroup)(uint32_t* format, uint32_t* value);
    // The followed group addresses with a set in-list byte, option as the
    // followed check takes it; answers how many were written (at most max).
    uint32_t (*followedGroups)(uint8_t option, TRKAPP_GasEntry* out, uint32_t max);
    // Whether the fixed entries are in use, and the 16 current ones.
    bool (*fixedInUse)(void);
    void (*readFixed)(TRKAPP_FixedEntry* out16);
    // Replaces the fixed entries (state 2 = assigned by the network).
    void (*applyFixed)(const TRKAPP_FixedEntry* entries, uint32_t count, uint32_t state, uint32_t assigned);
};

extern "C" {
// ---- codec (the protocol's GAS codec): kind, count and first index, then
// as many 12-byte entries as fit; kind 3 carries one named assignment.
bool TRKAPP_GasEncode(const TRKAPP_GasRecord* record, uint8_t* block);
bool TRKAPP_GasDecode(const uint8_t* block, TRKAPP_GasRecord* record);

// ---- scheduling and results
void TRKAPP_ScheduleGas(uint8_t changed, uint32_t ms);
void TRKAPP_PostStatusReportReset(void);
void TRKAPP_ResetGas(void);
void TRKAPP_PostRegistrationGas(uint8_t value);
void TRKAPP_OnRegistrationGas(uint8_t value);
void TRKAPP_OnGasTimer(void);
// The grant of request 14, the request manager's attempt: sends what is due
// and answers 1 when a list went to the provider (the manager then waits
// for the provider's service events), 0 when nothing was sent (the request
// ends at once).
uint32_t TRKAPP_OnGasGranted(void);
void TRKAPP_OnGasRequestDone(uint32_t result);
void TRKAPP_PostStatusReportResult(uint32_t value, uint8_t success);
void TRKAPP_SetGasHold(uint8_t hold);

// ---- lists
void TRKAPP_BuildGasList(TRKAPP_GasList* list, uint8_t from_dynamic, uint8_t all, uint8_t option);
void TRKAPP_BuildTier3GasList(TRKAPP_GasList* list);
bool TRKAPP_GasListsEqual(const TRKAPP_GasList* a, const TRKAPP_GasList* b);
bool TRKAPP_BuildMptGasRecord(TRKAPP_GasRecord* record, uint8_t compare, uint8_t from_dynamic);
void TRKAPP_ApplyFixedGasList(void);
void TRKAPP_OnListChangeA(void);
void TRKAPP_OnListChangeB(uint32_t result);
void TRKAPP_OnListChangeC(void);
void TRKAPP_OnListChangeD(void);

// ---- sending
// Encodes the record and hands it to the provider's report operation as a
// type-10 call to the descriptor's address; true when the provider took it.
bool TRKAPP_SendGas(const uint8_t* descriptor, const TRKAPP_GasRecord* record);
void TRKAPP_SendGasToTerminal(const uint8_t* descriptor);

// ---- received data (244 bytes: 52-byte descriptor, u32, 184-byte block, u32)
void TRKAPP_PostGasMessage(const uint8_t* record);
void TRKAPP_OnGasMessage(const uint8_t* record);
// Assignments into 16 fixed entries; false when the index is out of range.
bool TRKAPP_AssignFixedEntry(TRKAPP_FixedEntry* entries, uint32_t count, uint32_t format, uint32_t value,
                             uint32_t slot);
bool TRKAPP_AssignFixedEntryNamed(TRKAPP_FixedEntry* entries, uint32_t count, const TRKAPP_GasNamed* named);
void TRKAPP_AssignFixedEntry15(TRKAPP_FixedEntry* entries, uint32_t count, uint32_t format, uint32_t value,
                               const char* name);
void TRKAPP_ClearFixedEntry15(TRKAPP_FixedEntry* entries, uint32_t count);

// ---- CP query (40-byte record; u16 value at byte 36)
void TRKAPP_PostCpQueryRecord(const uint8_t* record);
void TRKAPP_OnCpQueryRequest(const uint8_t* record);

// ---- start and stop
void TRKAPP_ResetGasAndList(void);
void TRKAPP_StopGas(void);
void TRKAPP_DetachAndStop(void);
void TRKAPP_StopTrunkedApplication(void);

// Null: back to the list module.
void TRKAPP_SetGasListAccess(const TRKAPP_GasListAccess* access);

// ---- tests
struct TRKAPP_GasTestState {
    uint8_t sent, notRequired, failed, hold, changed;
    bool timerRunning;
    bool stopTimerRunning;
    bool requestExists;
    uint32_t roundRobin;
};
void TRKAPP_GasStateForTest(TRKAPP_GasTestState* out);
const TRKAPP_GasList* TRKAPP_GasLastSentForTest(void);
// Outputs since the forget: the "GAS ..." traces (the last text), the
// 0x1C86 displays (the last value and word), the submissions of request 14
// (answered by submit, 1 = taken) and the calls started (the last one).
struct TRKAPP_GasOutputs {
    uint32_t traces;
    char lastTrace[32];
    uint32_t displays;
    uint32_t displayValue;
    uint32_t displayWord;
    uint32_t submissions;
    uint32_t calls;
    uint32_t callKind;
    uint8_t descriptor[TRKAPP_GAS_DESCRIPTOR_SIZE];
    uint8_t block[TRKAPP_GAS_BLOCK_SIZE];
    uint32_t fixedApplied;
};
const TRKAPP_GasOutputs* TRKAPP_GasOutputsForTest(void);
typedef uint8_t TRKAPP_GasSubmit(uint32_t id);
// Replaces the submission to the pending-request manager (null: the manager).
void TRKAPP_GasSetSubmitForTest(TRKAPP_GasSubmit* submit);
// Forces the protocol (0 Tier III, 1 MPT1327; 255 read from settings) and
// the stunned state.
void TRKAPP_GasSetProtocolForTest(uint8_t protocol);
void TRKAPP_GasSetStunnedForTest(uint8_t stunned);
// Forces the configuration flags the service reads: 0x019404, 0x017316,
// 0x017317, 0x017318, 0x01732A, and the network record's mode bytes 108
// and 112 (null: read them again).
struct TRKAPP_GasConfig {
    uint8_t tier3Gas;    // 0x019404
    uint8_t changeA;     // 0x017316
    uint8_t changeB;     // 0x017317
    uint8_t changeC;     // 0x017318
    uint8_t cpQuery;     // 0x01732A
    uint8_t mode108;
    uint8_t mode112;
};
void TRKAPP_GasSetConfigForTest(const TRKAPP_GasConfig* config);
void TRKAPP_GasForgetForTest(void);
}
