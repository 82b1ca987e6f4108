// The manifest scheduler: takes the current manifest (an OTAP file of format
// 2 naming the files of one release), looks at which of its files are
// present, and runs one flash job at a time: erase the other copies of a bank
// pair, apply a component file to its area, retire an applied file, copy an
// area that the release leaves unchanged, check an area's image. Its record
// (manifest, task, argument, three slot states; six big-endian words) is
// committed to "ru/u/task" before each task, so the work resumes after a
// restart. "FS_CLIENT task".
#pragma once

#include <cstdint>

// Task types.
inline constexpr uint32_t OTAP_TASK_ERASE_SFLASH = 0;
inline constexpr uint32_t OTAP_TASK_ERASE_PFLASH = 1;
inline constexpr uint32_t OTAP_TASK_APPLY = 2;
inline constexpr uint32_t OTAP_TASK_RETIRE = 3;
inline constexpr uint32_t OTAP_TASK_COPY_AREA2 = 4;
inline constexpr uint32_t OTAP_TASK_COPY_AREA1 = 5;
inline constexpr uint32_t OTAP_TASK_CHECK_AREA0 = 6;
inline constexpr uint32_t OTAP_TASK_CHECK_AREA1 = 7;
inline constexpr uint32_t OTAP_TASK_CHECK_AREA2 = 8;
inline constexpr uint32_t OTAP_TASK_NONE = 9;

// Slot states.
inline constexpr uint32_t OTAP_SLOT_UNTOUCHED = 0;
inline constexpr uint32_t OTAP_SLOT_NOTHING = 1;
inline constexpr uint32_t OTAP_SLOT_COPY = 2;
inline constexpr uint32_t OTAP_SLOT_APPLY = 3;
inline constexpr uint32_t OTAP_SLOT_CHECK = 4;
inline constexpr uint32_t OTAP_SLOT_CHECKED = 5;
inline constexpr uint32_t OTAP_SLOT_BLOCKED = 6;

// Entry states.
inline constexpr uint8_t OTAP_ENTRY_MISSING = 0;
inline constexpr uint8_t OTAP_ENTRY_BAD = 1;
inline constexpr uint8_t OTAP_ENTRY_RECEIVED = 2;
inline constexpr uint8_t OTAP_ENTRY_APPLIED = 3;

// Manifest status.
inline constexpr uint8_t OTAP_MANIFEST_UNKNOWN = 0;
inline constexpr uint8_t OTAP_MANIFEST_IN_PROGRESS = 1;
inline constexpr uint8_t OTAP_MANIFEST_COMPLETE = 2;
inline constexpr uint8_t OTAP_MANIFEST_FAILED = 3;

// Machine states and events.
inline constexpr uint8_t OTAP_SCHED_IDLE = 0;
inline constexpr uint8_t OTAP_SCHED_PROCESSING = 1;
inline constexpr uint8_t OTAP_SCHED_DETERMINING = 2;
inline constexpr uint8_t OTAP_SCHED_COMMITTING = 3;
inline constexpr uint8_t OTAP_SCHED_STARTING = 4;
inline constexpr uint8_t OTAP_EVENT_FILES_CHANGED = 0;
inline constexpr uint8_t OTAP_EVENT_NEW_MANIFEST = 1;
inline constexpr uint8_t OTAP_EVENT_TASK_DECIDED = 2;
inline constexpr uint8_t OTAP_EVENT_NOTHING_TO_DO = 3;
inline constexpr uint8_t OTAP_EVENT_STEP_DONE = 4;
inline constexpr uint8_t OTAP_EVENT_FAILURE = 5;

inline constexpr uint32_t OTAP_SCHED_RECORD_BYTES = 24;
inline constexpr uint32_t OTAP_IMAGE_HEADER_BYTES = 252;
inline constexpr uint32_t OTAP_IMAGE_MAX_SECTIONS = 5;

// Error reports.
inline constexpr uint32_t OTAP_ERR_SCHED_STATE_OPEN = 702;
inline constexpr uint32_t OTAP_ERR_SCHED_NO_ENTRIES = 101;
inline constexpr uint32_t OTAP_ERR_SCHED_STATE_OPEN_AT_STOP = 730;
inline constexpr uint32_t OTAP_ERR_SCHED_STATE_OPEN_AT_DELETE = 912;
inline constexpr uint32_t OTAP_ERR_SCHED_NOT_RUNNING = 808;
inline constexpr uint32_t OTAP_ERR_APPLY_FILE_HELD = 188;
inline constexpr uint32_t OTAP_ERR_APPLY_HEADER_HELD = 189;
inline constexpr uint32_t OTAP_ERR_APPLY_OPEN = 194;
inline constexpr uint32_t OTAP_ERR_APPLY_HEADER = 198;
inline constexpr uint32_t OTAP_ERR_APPLY_FORMAT = 202;
inline constexpr uint32_t OTAP_ERR_APPLY_DESCRIPTOR = 207;
inline constexpr uint32_t OTAP_ERR_APPLY_ENCODING = 154;
inline constexpr uint32_t OTAP_ERR_APPLY_NO_HEADER = 220;
inline constexpr uint32_t OTAP_ERR_APPLY_NO_DESCRIPTOR = 228;
inline constexpr uint32_t OTAP_ERR_LOAD_CLOSE_C = 586;
inline constexpr uint32_t OTAP_ERR_LOAD_CLOSE_T = 594;

// The scheduler's view of one manifest entry.
struct OTAP_ManifestEntry {
    uint32_t sufi;
    uint32_t state;  // OTAP_ENTRY_*
    uint32_t slot;   // area 0..2, 3 none
};

// The persistent record.
struct OTAP_SchedRecord {
    uint32_t manifest;
    uint32_t task;
    uint32_t argument;
    uint32_t slot[3];
};

// The start callback: 0 the release is complete, 1 it failed.
typedef void OTAP_SchedCallback(uint8_t result);
// A job's completion (true: succeeded).
typedef void OTAP_ImageCheckCompletion(bool ok);

// One image section {length in words, start address, check word}.
struct OTAP_ImageSection {
    uint32_t words;
    uint32_t start;
    uint32_t check;
};

extern "C" {
void OTAP_SchedStart(OTAP_SchedCallback* callback);
void OTAP_SchedStop(void);
void OTAP_SchedDeleteState(void);
void OTAP_SchedOnManifest(bool isNewManifest, uint32_t sufi);
bool OTAP_SchedIsInManifest(uint32_t sufi);
uint8_t OTAP_SchedManifestStatus(uint32_t sufi);
bool OTAP_LoadManifest(uint32_t sufi);
void OTAP_SchedTaskDone(bool ok);
void OTAP_SchedEvent(uint8_t event);

// The decision on the record (which it updates: slots, task, argument) from
// the loaded entries and whether the other copies behind the S-Flash and
// P-Flash markers are load-ready; slotSufi (3) gets the received file per
// slot. Returns the event to raise: 3 nothing to do, 2 a task to commit.
uint8_t OTAP_SchedDecide(OTAP_SchedRecord* record, const OTAP_ManifestEntry* entries, uint32_t count,
                         bool sflashLoadReady, bool pflashLoadReady, uint32_t* slotSufi);

// Image check of an area's other copy: the header at the area's header
// position (0x7FF00 for area 0, 0 otherwise) and each section's check word
// (the big-endian word sum of a section, started at its check word, ends at
// 0xFFFFFFFF). The result arrives through completion, in later calls.
void OTAP_ImageCheckStart(uint32_t kind, OTAP_ImageCheckCompletion* completion);
// The header's part of the check: tag, section-table address, table; false
// when the header fails. sections holds OTAP_IMAGE_MAX_SECTIONS.
bool OTAP_ImageCheckHeader(uint32_t kind, const uint8_t* header, OTAP_ImageSection* sections, uint32_t* count);
// The header position of an area's image.
uint32_t OTAP_ImageHeaderOffset(uint32_t kind);

// Tests and the console: the record, the machine state, the entries.
OTAP_SchedRecord OTAP_SchedGetRecord(void);
uint8_t OTAP_SchedState(void);
bool OTAP_SchedRunning(void);
uint32_t OTAP_SchedEntryCount(void);
const OTAP_ManifestEntry* OTAP_SchedEntryAt(uint32_t index);
// Tests: decodes or encodes the 24-byte record.
OTAP_SchedRecord OTAP_SchedDecodeRecord(const uint8_t* bytes);
void OTAP_SchedEncodeRecord(const OTAP_SchedRecord* record, uint8_t* bytes);
// Tests: forgets everything (as a restart does).
void OTAP_SchedResetForTest(void);
}
