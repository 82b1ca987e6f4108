// The DTMF call manager: up to four "calls" on analog channels that are set
// up, kept and cleared with DTMF digit sequences (a set-up, a clear-down or
// a single sequence, each one DTMF transaction of the transaction runner).
// Each call runs inside a channel context of type 33 so that the radio is on
// the call's channel while digits go out; the parties of established calls
// are registered, an established call ends after 30 s unless renewed, and
// the application hears the results and whether any DTMF call is active.
// Runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Timer;
struct CP_ContextCallbacks;

inline constexpr uint32_t DCALL_RECORDS = 4;
inline constexpr uint32_t DCALL_PARTIES = 4;
inline constexpr uint32_t DCALL_CONTEXT_TYPE = 33;
inline constexpr uint32_t DCALL_HOLD_MS = 30000;
inline constexpr uint16_t DCALL_MSG_PROGRESS = 0x2C06;
inline constexpr uint16_t DCALL_MSG_HOLD_EXPIRED = 0x142A;
inline constexpr uint32_t DCALL_END_FAILED = 20;  // context end reasons
inline constexpr uint32_t DCALL_END_DONE = 28;

// Call states, types and kinds.
enum : uint32_t {
    DCALL_IDLE = 0,
    DCALL_SINGLE_RUNNING = 1,
    DCALL_SETUP_RUNNING = 2,
    DCALL_ESTABLISHED = 3,
    DCALL_CLEARDOWN_RUNNING = 4,
};
enum : uint32_t { DCALL_TYPE_SETUP = 0, DCALL_TYPE_CLEARDOWN = 1, DCALL_TYPE_SINGLE = 2 };
enum : uint32_t { DCALL_KIND_TEXT = 0, DCALL_KIND_DIGITS = 1 };  // others: a configured digit array

// Error reports.
inline constexpr uint32_t DCALL_ERR_WALK_NULL = 162;
inline constexpr uint32_t DCALL_ERR_FREE_NULL = 209;
inline constexpr uint32_t DCALL_ERR_FREE_INACTIVE = 257;
inline constexpr uint32_t DCALL_ERR_END_NULL = 739;
inline constexpr uint32_t DCALL_ERR_COMPLETE_NO_RECORD = 784;
inline constexpr uint32_t DCALL_ERR_COMPLETE_NULL_CALL = 850;
inline constexpr uint32_t DCALL_ERR_FAILED_IDLE = 857;
inline constexpr uint32_t DCALL_ERR_REFUSED_IDLE = 558;
inline constexpr uint32_t DCALL_ERR_DONE_IDLE = 791;
inline constexpr uint32_t DCALL_ERR_NO_EXTRA = 1217;
inline constexpr uint32_t DCALL_ERR_EXTRA_NO_CALL = 1220;

// What the requester hears: (1, 2) context ended / no valid channel, (1, 4)
// busy, (1, 5) no configured digit array, (1, 8) no free record, invalid
// type or failed transaction, (2, 7) ended because another call took over,
// (0, 0) normal end.
struct DCALL_Result {
    uint32_t cls;
    uint32_t code;
    uint32_t word1;
    uint32_t word2;
    uint8_t tag;
    uint8_t flag;
};
typedef void DCALL_ResultFn(const DCALL_Result* result);
struct DCALL_Ops {
    void (*progress)(void);
    void (*finished)(void);
};

struct DCALL_Record {
    DCALL_ResultFn* resultFn;
    const DCALL_Ops* ops;
    uint32_t state;
    uint32_t type;
    uint32_t kind;
    uint32_t key;
    uint8_t endRequested;
    uint8_t waiting;
    uint32_t word1;
    uint32_t word2;
    uint16_t entry;
    uint16_t tag;
    uint32_t extra;
    OS_Timer* timer;
    char* text;
    uint32_t resultClass;
    uint32_t resultCode;
    uint8_t flag;
    DCALL_Record* next;
};

// The extra block of a call's context: the call and its ending mark.
struct DCALL_ContextExtra {
    DCALL_Record* record;
    uint8_t ending;
};

struct DCALL_Party {
    uint32_t key;    // 0 empty
    uint16_t entry;  // 0xFFFF empty
};

// What the manager tells the modules that are not built yet (the data
// services and the application module): the activity of the registry, a
// transaction's outcome (key, flag) and the cleared radio event.
enum : uint32_t {
    DCALL_NOTICE_DATA_SERVICES = 1,
    DCALL_NOTICE_APPLICATION = 2,
    DCALL_NOTICE_RESULT = 3,
    DCALL_NOTICE_RADIO_EVENT_CLEARED = 4,
};
typedef void DCALL_NoticeFn(uint32_t what, uint32_t a, uint32_t b);

extern "C" {
void DCALL_Init(void);
void DCALL_Start(DCALL_ResultFn* resultFn, const DCALL_Ops* ops, uint32_t word1, uint32_t word2, uint16_t entry,
                 uint16_t tag, uint32_t key, uint32_t extra, uint32_t type, uint32_t kind, const char* text,
                 uint8_t flag);
void DCALL_End(DCALL_Record* record);
void DCALL_ClearRegistry(void);
bool DCALL_FirstParty(uint32_t* key, uint16_t* entry);
// Whether a party is registered (the location reporting asks it).
bool DCALL_AnyParty(void);

// Context callbacks (channel context type 33).
void DCALL_OnContextStarted(void* extra, uint32_t zero);
void DCALL_OnContextEnded(uint32_t owner1, uint32_t owner2, void* extra, uint32_t reason);
uint32_t DCALL_EndFilter(uint32_t reason, void* extra);
uint32_t DCALL_InterruptQuery(uint32_t mode, uint32_t candidate_type, void* extra);
void DCALL_OnContextDropped(uint32_t owner1, uint32_t owner2, void* extra);
const CP_ContextCallbacks* DCALL_ContextCallbacks(void);

// Transaction progress and completion, as the call-messages deliver them.
void DCALL_OnProgress(DCALL_Record* record);
void DCALL_OnComplete(DCALL_Record* record, uint32_t result);
void DCALL_Finish(DCALL_Record* record);
void DCALL_UpdateActive(bool force);

// Result forwarders for the radio data services (post request 0x1C17).
void DCALL_PostResultA(const DCALL_Result* result);
void DCALL_PostResultB(const DCALL_Result* result);

// Inspection and hooks (tests).
void DCALL_SetNoticeHook(DCALL_NoticeFn* fn);
const DCALL_Party* DCALL_GetParties(void);  // DCALL_PARTIES entries
bool DCALL_IsActive(void);
DCALL_Record* DCALL_FirstActive(void);
uint32_t DCALL_FreeCount(void);
void DCALL_ResetForTest(void);
}
