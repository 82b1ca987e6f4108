// The watch list: a mode number and up to 20 16-bit values, set by the
// location lists or (when 0x012616 is 1) by the serial command interface
// and the trunked options, kept in settings item 34 and reported to the
// list models (0x2C14) and to call processing (0x1436). When allowed, an
// inactivity timer (0x012617 seconds) ends the watch. Its mode class
// drives the periodic feature's mode.
// "PERS task" (the source callbacks: any task).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t TRKAPP_WATCH_VALUES = 20;
inline constexpr uint32_t TRKAPP_SETTING_WATCH = 34;
inline constexpr uint32_t TRKAPP_WATCH_RECORD_BYTES = 48;
inline constexpr uint16_t TRKAPP_MSG_WATCH_LIST = 0x2C14;
inline constexpr uint16_t TRKAPP_MSG_WATCH_REPORT = 0x1436;
inline constexpr uint16_t TRKAPP_WATCH_LIST_LENGTH = 56;
inline constexpr uint16_t TRKAPP_WATCH_REPORT_LENGTH = 60;
// The mode that marks an ended watch.
inline constexpr uint32_t TRKAPP_WATCH_MODE_EXPIRED = 8;

// Status.
inline constexpr uint8_t TRKAPP_WATCH_NONE = 0;
inline constexpr uint8_t TRKAPP_WATCH_WATCHING = 1;
inline constexpr uint8_t TRKAPP_WATCH_OFF = 2;
inline constexpr uint8_t TRKAPP_WATCH_EXPIRED = 3;

// Kinds of 0x1436.
inline constexpr uint32_t TRKAPP_WATCH_REPORT_INIT = 0;
inline constexpr uint32_t TRKAPP_WATCH_REPORT_START = 1;
inline constexpr uint32_t TRKAPP_WATCH_REPORT_CHANGE = 2;

// The record of settings item 34 (stored big-endian: u32 mode, u8 count,
// u8, 20 u16 values, 2 bytes zero).
struct TRKAPP_WatchRecord {
    uint32_t mode;
    uint8_t count;
    uint8_t spare;
    uint16_t values[TRKAPP_WATCH_VALUES];
};
static_assert(sizeof(TRKAPP_WatchRecord) == TRKAPP_WATCH_RECORD_BYTES);
static_assert(offsetof(TRKAPP_WatchRecord, values) == 6);

// What the serial command interface and the trunked options hand over.
struct TRKAPP_WatchKindValue {
    uint32_t kind;
    uint32_t value;  // the high 16 bits are the watched value
};
static_assert(sizeof(TRKAPP_WatchKindValue) == 8);

struct LOC_ConsumerRecord;
struct SCI_KindValue;

extern "C" {
// From the periodic feature's initialisation. Database 1 must be loaded.
void TRKAPP_WatchListInit(uint8_t enabled);
// After the initialisation and on the configuration reload.
void TRKAPP_WatchListStart(void);
// The common setter; values may be null (then nothing is compared and a
// new watch holds count 0). More than 20 values are cut to 20.
void TRKAPP_WatchListSetMode(uint32_t mode, uint32_t count, const uint16_t* values);
// Sends 0x1436 of the given kind (only while enabled and with a mode).
void TRKAPP_WatchListReport(uint32_t kind);
// The source callbacks: each copies its record into a call-message.
void TRKAPP_WatchOnLocationRecord(const LOC_ConsumerRecord* record);
void TRKAPP_WatchOnSciRecord(const SCI_KindValue* record);
void TRKAPP_WatchOnOptionsRecord(const TRKAPP_WatchKindValue* record);
bool TRKAPP_WatchListNotExpired(void);
// Settings item 2 := state, in a transaction of its own.
void TRKAPP_PersistFeatureState(uint8_t state);

// ---- tests
const TRKAPP_WatchRecord* TRKAPP_GetWatchRecordForTest(void);
uint8_t TRKAPP_GetWatchStatusForTest(void);
uint32_t TRKAPP_GetWatchClassForTest(void);
void TRKAPP_WatchResetForTest(void);
}
