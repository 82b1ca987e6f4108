// The persistent error log.
//
// Every error report becomes a time-stamped tag-length-value record with the
// caller's address, two values and a back trace. Records are reserved in a
// RAM ring that survives warm restarts (the retained-RAM client
// "eventJournal") and flushed one record per flash job to NOR flash region 4
// by the "DATABASE task". The log also counts starts per firmware version
// (tag 2) and records the moment the calendar clock became known (tag 7). It
// is rendered as JSON in chunks and can be formatted on request.
//
// Record: u8 tag, u8 length (the whole record), then length - 2 bytes;
// multi-byte fields are big-endian. Tags 1..63 are records, a tag above 63
// counts as 4 bytes when walking, 0xFF (erased flash) ends the log. A record
// never starts on the last byte of a sector (the byte is skipped and stays
// erased).
// Reports reach it from any task or context through the report sink (under
// the scheduler lock); set up in the "DATABASE task" init.
#pragma once

#include <cstdint>

#include "system/syserr.h"

struct FLASH_ProgramJob;

inline constexpr uint32_t SYSERR_LOG_REGION = 4;
inline constexpr uint32_t SYSERR_LOG_MAGIC = 0x835013A3;
inline constexpr uint8_t SYSERR_TAG_HEADER = 1;
inline constexpr uint8_t SYSERR_TAG_VERSION = 2;
inline constexpr uint8_t SYSERR_TAG_TEXT = 4;
inline constexpr uint8_t SYSERR_TAG_LINE = 6;
inline constexpr uint8_t SYSERR_TAG_CLOCK = 7;
inline constexpr uint8_t SYSERR_TAG_ERROR = 8;
inline constexpr uint8_t SYSERR_TAG_END = 0xFF;
inline constexpr uint8_t SYSERR_TAG_LAST_RECORD = 63;
inline constexpr uint32_t SYSERR_RECORD_MAX = 255;
inline constexpr uint32_t SYSERR_ERROR_HEAD = 24;      // tag-8 record without its extra part
inline constexpr uint32_t SYSERR_BACKTRACE_MAX = 9;
inline constexpr uint32_t SYSERR_VERSION_TEXT_MAX = 31;
inline constexpr char SYSERR_VERSION_PREFIX[] = "RIZ4F_E00_";
inline constexpr uint16_t SYSERR_BOOTS_FIRST = 0xFFFF;
inline constexpr uint32_t SYSERR_BOOTS_WRAPPED = 9999;  // shown once the counter has reached 0

// Reports of the start-up. A damaged version record (running past the
// region's end, shorter than its layout or with a text over 31 bytes) ends
// the walk: the log is formatted anew and this report names the record's
// offset (aux1) and length byte (aux2).
inline constexpr uint32_t SYSERR_ERR_LOG_VERSION_DAMAGED = 1280;
// Records waiting in the RAM ring across a warm restart are kept only when
// every one of them has a sound head (a tag of 1..63 and a length that fits
// the tag's layout and the bytes waiting); otherwise the ring starts empty and
// this report gives the records walked up to the damaged one, that one
// included (aux1), and the bytes that were waiting (aux2).
inline constexpr uint32_t SYSERR_ERR_LOG_RING_DROPPED = 1279;

// Head of the RAM store in the "eventJournal" client; the ring follows it.
// Ring bytes already written to flash are 0, so a non-zero byte at the read
// position is the tag of a waiting record.
struct SYSERR_LogRam {
    uint32_t flash_position;  // where the next record goes in the region
    uint32_t read_count;      // ring bytes handed to flash so far
    uint32_t write_count;     // ring bytes reserved so far (position = count mod size)
    uint8_t busy;             // a flush is running
    uint8_t formatted;        // the flash log has a header and a version record
    uint16_t unused;
    uint32_t ring_size;       // area size - 20
};
static_assert(sizeof(SYSERR_LogRam) == 20);

// Access to the log's flash region: the NOR flash driver in the system; a
// test may put a model of the region in its place. Offsets are within a
// sector; a read, program or erase returns false when refused.
struct SYSERR_LogFlash {
    bool (*read)(uint32_t sector, uint32_t offset, uint32_t length, void* dst);
    bool (*program)(uint32_t sector, uint32_t offset, uint32_t length, const void* data);
    bool (*erase)(uint32_t sector);
    void (*queue_program)(FLASH_ProgramJob* job);  // completion in the "DATABASE task"
    uint32_t sector_count;
    uint32_t sector_shift;
};

extern "C" {
// Start-up on the "eventJournal" client, from the "DATABASE task" init.
// Checks the flash log (formats it when its header or version record is
// missing), counts this start, and takes over the error reports, the ones
// raised before it first.
void SYSERR_LogInit(void* ram_area, uint32_t area_size, uint8_t zeroed);
// A text record (tag 4).
void SYSERR_LogText(const char* text);
// The calendar clock's value at an uptime; only the first call of a start
// counts. Appends the tag-7 record now, or before the first report.
void SYSERR_SetClockReference(uint32_t uptime_us_high, uint32_t uptime_us_low, uint32_t clock);
// Erases the region and starts a new log. Asked for while a flush runs, the
// format is run by the flush's completion in the "DATABASE task" instead.
void SYSERR_FormatStore(void);
// Renders the log as a JSON array into buffer (always terminated). *state is
// the flash offset to go on from (0 = start). Returns true when done; false
// when the buffer filled, with the record that did not fit left for the next
// call.
bool SYSERR_RenderLogJson(uint32_t* state, char* buffer, uint32_t size);
// Tag 4, 6 and 8 records; -1 bad header, -2 unknown tag, -3 tag 3 or 5.
int32_t SYSERR_CountErrorRecords(void);
// Reads the region across sector ends.
bool SYSERR_ReadLog(uint32_t offset, uint32_t length, void* buffer);
uint32_t SYSERR_GetLogSize(void);

// The report path: appends a tag-8 record for a report with its back trace
// (the caller address is written first, then the trace).
void SYSERR_LogAppendReport(const SYSERR_EarlyReport* report, const uint32_t* trace,
                            uint32_t trace_count);
// The sink the log installs for reports raised before it existed.
void SYSERR_LogReportSink(const SYSERR_EarlyReport* report);
// Whether the store is set up (reports then go to it).
bool SYSERR_LogIsSetUp(void);

// The RAM store's head (null before set-up).
SYSERR_LogRam* SYSERR_LogGetRam(void);
// Puts another flash access in place of the driver (null = the driver).
void SYSERR_LogSetFlash(const SYSERR_LogFlash* flash);
// Host aid: forget this start's set-up, as a restart clears the variables.
void SYSERR_LogResetForTest(void);
// Host programs that run the storage layers without booting the radio (the
// provisioning pass of radio-sim) clear this: their set-ups of the log are
// not starts. Such a set-up neither formats the log, nor adds a version
// record, nor counts; it writes to the log only when the log already counts
// this firmware version. Set (counted) by default; kept across set-ups.
void SYSERR_LogSetStartsCounted(bool counted);
}
