// The received message store: the persistent list of up to 28 received items
// (call and status reports, short and long texts) that the user interface
// shows and steps through. Producers hand items over as report records
// (RDS_BuildReportRecord); the store adds them under its storage mode and
// capacity rules, drops duplicates, keeps long texts in the text pool
// (rds_text_pool.h), persists its block as settings item 99 (101 for the
// alternate store) and publishes the list as 0x1C94 after every change, with
// the state messages 0x2811 (full warning), 0x2812 (store state) and 0x2813
// (mode). Everything runs in the "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

struct OS_Message;

// ---- the report record the producers fill (404 bytes, host order; it
// never leaves the process as bytes)
struct RDS_ReportRecord {
    uint32_t header[2];
    // 8..23: the item key (address block and identifiers)
    uint32_t addrFormat;
    uint32_t addrValue;
    uint16_t zone;
    uint16_t channel;
    uint32_t extra;
    uint8_t add;          // 24: 0 removes the matching entry instead
    uint8_t notifyArg;    // 25: notification argument
    uint8_t displayOnly;  // 26: publish the list, store nothing
    char longText[180];   // 27: long text (selector 2)
    uint8_t pad0;
    uint16_t longLength;  // 208: its length
    uint8_t pad1[2];
    uint8_t shortLength;  // 212
    char shortText[45];   // 213: short text, at most 44 characters
    uint8_t pad2[2];
    uint32_t textWord;    // 260: status number / text word
    uint8_t reserved0[36];
    uint32_t reportWord;  // 300: report word (flags; bit 0 priority)
    // 304..391: the party block
    uint8_t nameLength;   // 304
    char name[45];        // 305
    uint8_t pad3[2];
    uint32_t partyWord;   // 352: source number
    uint8_t partyTextLength;  // 356
    char partyText[35];       // 357: source as text
    uint32_t selector;    // 392: 0 call, 1 short text, 2 long text, 3, 4 short texts, 5 call
    uint8_t pad4[2];
    uint16_t value220;    // 398
    uint16_t configEntry; // 400: configuration entry whose texts are published
    uint8_t byte224;      // 402
    uint8_t pad5;
};
static_assert(sizeof(RDS_ReportRecord) == 404);
static_assert(offsetof(RDS_ReportRecord, add) == 24);
static_assert(offsetof(RDS_ReportRecord, longText) == 27);
static_assert(offsetof(RDS_ReportRecord, longLength) == 208);
static_assert(offsetof(RDS_ReportRecord, shortText) == 213);
static_assert(offsetof(RDS_ReportRecord, textWord) == 260);
static_assert(offsetof(RDS_ReportRecord, reportWord) == 300);
static_assert(offsetof(RDS_ReportRecord, partyWord) == 352);
static_assert(offsetof(RDS_ReportRecord, selector) == 392);
static_assert(offsetof(RDS_ReportRecord, configEntry) == 400);

inline constexpr uint32_t RDS_STORE_ENTRIES = 28;
inline constexpr uint32_t RDS_STORE_ENTRY_BYTES = 228;
inline constexpr uint32_t RDS_STORE_BLOCK_BYTES = 6396;
inline constexpr uint32_t RDS_STORE_SHORT_LIMIT = 20;  // non-long-text entries
inline constexpr uint32_t RDS_STORE_ITEM = 99;
inline constexpr uint32_t RDS_STORE_ITEM_ALT = 101;
inline constexpr uint32_t RDS_STORE_POOL_ITEM = 100;
inline constexpr uint32_t RDS_STORE_POOL_ITEM_ALT = 102;

inline constexpr uint16_t RDS_MSG_STORE_WARNING = 0x2811;
inline constexpr uint16_t RDS_MSG_STORE_STATE = 0x2812;
inline constexpr uint16_t RDS_MSG_STORE_MODE = 0x2813;
inline constexpr uint16_t RDS_MSG_STORE_EMPTY = 0x281F;
inline constexpr uint16_t RDS_MSG_STORE_LIST = 0x1C94;
inline constexpr uint32_t RDS_STORE_LIST_BYTES = 500;
// A stored block or text pool that does not decode (the store starts empty).
inline constexpr uint32_t RDS_ERR_STORE_IMAGE = 213;

// Change reasons of 0x1C94.
inline constexpr uint32_t RDS_STORE_REASON_STORED = 0;
inline constexpr uint32_t RDS_STORE_REASON_WARNING = 1;
inline constexpr uint32_t RDS_STORE_REASON_LIST = 2;
inline constexpr uint32_t RDS_STORE_REASON_DELETED = 3;
inline constexpr uint32_t RDS_STORE_REASON_MOVED = 4;
inline constexpr uint32_t RDS_STORE_REASON_AT_END = 5;

// The start configuration (host order).
struct RDS_StoreConfig {
    uint8_t reset;         // do not load
    uint8_t alternate;     // items 101/102 instead of 99/100
    uint32_t mode;         // storage mode 1..4
    uint8_t displayOption;
    uint32_t autoClearWord;
    uint8_t autoClearOption;
};

// A stored entry as read back (host order), for the user interface and tests.
struct RDS_StoreEntryView {
    uint8_t key[16];
    uint8_t party[88];
    uint32_t kind;  // 1..6
    uint32_t reportWord;
    uint8_t priority;
    uint8_t textLength;
    char text[45];
    uint32_t textWord;
    uint8_t poolSlot;
    uint16_t value220;
    uint16_t configEntry;
    uint8_t byte224;
};

extern "C" {
void RDS_StoreStart(const RDS_StoreConfig* config);
// 0x2C2B (32 bytes): the store configuration at 12 {u8 reset, u8 alternate,
// u32 mode at 16, u8 display option at 20, u32 automatic-clear word at 24,
// u8 automatic-clear option at 28}: the store starts again with it on item
// 99 or 101 and announces its state.
void RDS_ApplyModeConfig(const OS_Message* msg);
// The store flag (0x200A / 0x200B): the full warning pending, persisted.
void RDS_StoreFlagOn(void);
void RDS_StoreFlagOff(void);

void RDS_BuildReportRecord(const RDS_ReportRecord* record);
bool RDS_StoreDelete(uint32_t index, uint32_t argument);
void RDS_StoreDeleteCurrent(uint32_t argument);
void RDS_StoreClear(uint32_t argument);
// The entry whose key has this u16 at 4 and this byte at 7 (the trunked
// application's call keys), -1 when none.
int32_t RDS_StoreFindByKey(uint32_t word, uint8_t byte);
void RDS_StorePrevWrap(void);
void RDS_StoreNextWrap(void);
void RDS_StorePrev(void);
void RDS_StoreNext(void);
void RDS_StoreSetFullPending(void);
void RDS_StoreClearFullPending(void);
bool RDS_StoreIsFullPending(void);
uint32_t RDS_GetStoreMode(void);
void RDS_StoreQueryEmpty(void);
void RDS_StorePublish(void);
void RDS_StoreSetVisibilityMask(uint32_t mask);
bool RDS_StoreIsVisible(uint32_t kind, uint32_t flags);
void RDS_NoteStatusReport(uint16_t entry, uint32_t source, uint32_t status_code);
void RDS_StoreAutoClear(void);
void RDS_StoreSelectionChanged(uint32_t reset, uint32_t value);
// Storing every kind: the board option present and flag 0x12215 clear.
bool RDS_StoreAllKinds(void);

// ---- reads
bool RDS_StoreIsStarted(void);
uint8_t RDS_StoreCount(void);
uint8_t RDS_StoreShortCount(void);
uint8_t RDS_StoreCurrent(void);
bool RDS_StoreGetEntry(uint32_t index, RDS_StoreEntryView* out);

// ---- the trunked application's transactions: an answered call request
// (key bytes a, b) is looked up among the stored call items and completed
// (removed).
int32_t RDS_FindTransaction(uint8_t a, uint8_t b);
void RDS_CompleteTransaction(int32_t index, uint32_t zero);
// 0x2C2A: with flag 1 the store starts again from an empty list.
void RDS_Reset(uint32_t flag);
// 0x2C2B from the trunked application: the store configuration.
void RDS_HandleRecord(const OS_Message* msg);

// ---- images (6396 bytes, big-endian)
void RDS_StoreEncode(uint8_t* image);
bool RDS_StoreDecode(const uint8_t* image);

// The stopped state, as at power-on (tests and the start of the task).
void RDS_StoreResetForTest(void);
}
