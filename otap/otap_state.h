// Over-the-air programming: small persistence services.
//
// State files: a resumable job keeps its progress value in a small file
// (exactly the value's bytes, at offset 0) that is rewritten at most every
// 10 seconds. "FS_CLIENT task".
//
// The switch trial word: one big-endian u32 in the serial flash at
// SYSERR_GetStoreBase() + SYSERR_GetStoreField(2) (0x180000, a sector of its
// own) that counts the start attempts of newly switched software. Since
// programming only clears bits, every change either clears bits
// (0x3F -> 0x1F -> 0x0F -> 0x07 -> 0x03 -> 0x01 -> 0) or follows an erase
// of the sector (OTAP_TrialArm). Values: 0x3F armed; 0x1F, 0x0F, 0x07, 0x03
// trial running; 0x01 trial exhausted; 0 cleared; anything else (the erased
// flash's 0xFFFFFFFF) idle. Used from the callers' tasks.
//
// Identity lookups for the manifest verification. Any task.
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

inline constexpr uint32_t OTAP_TRIAL_ARMED = 0x3F;
inline constexpr uint32_t OTAP_TRIAL_STARTED = 0x1F;
inline constexpr uint32_t OTAP_TRIAL_EXHAUSTED = 0x01;
inline constexpr uint32_t OTAP_TRIAL_CLEARED = 0;
inline constexpr uint32_t OTAP_TRIAL_READ_PRESET = 0xDEADBEEF;

// A state file write within this many ms of the last one is skipped.
inline constexpr uint64_t OTAP_STATE_WRITE_SPACING_MS = 9999;

// Error reports.
inline constexpr uint32_t OTAP_ERR_STATE_FILE_NO_FILE = 113;
inline constexpr uint32_t OTAP_ERR_STATE_FILE_WRITE = 97;
inline constexpr uint32_t OTAP_ERR_STATE_FILE_NO_PATH = 151;

typedef void OTAP_StateFileCompletion(bool ok);

struct OTAP_StateFile {
    FS_FileHandle* file;
    char* path;  // heap copy
    OTAP_StateFileCompletion* completion;
    uint64_t lastWriteMs;
};

extern "C" {
// ---- state files
// Opens the file, creating it when missing. An empty file, or one whose size
// is not the value's (a write cut short), receives the caller's current
// value; otherwise the value is read from offset 0. None on any failure.
OTAP_StateFile* OTAP_StateFileOpen(const char* path, void* value, uint32_t size,
                                   OTAP_StateFileCompletion* completion);
// Writes the value unless the last write (or the open) is at most 9999 ms
// ago: then the completion gets true at once. Otherwise a write of a copy is
// posted; its completion gets whether it succeeded (false when refused).
void OTAP_StateFileWrite(OTAP_StateFile* state, const void* value, uint32_t size);
// Closes and deletes the file (synchronously), frees the record and clears
// the caller's pointer; whether the deletion succeeded.
bool OTAP_StateFileClose(OTAP_StateFile** state);

// ---- the switch trial word
uint32_t OTAP_TrialRead(void);
void OTAP_TrialWrite(uint32_t value);
void OTAP_TrialArm(void);
void OTAP_TrialErase(void);
void OTAP_TrialStart(void);
void OTAP_TrialClear(void);
bool OTAP_TrialRunning(void);
bool OTAP_TrialFailed(void);
// Called once by the database loading at start: false tells it not to open
// the databases (a switch failed, or writing was interrupted before the
// switch). A running trial uses up one start attempt.
bool OTAP_TrialBootStep(void);
// The database loading's check: the same as OTAP_TrialBootStep.
bool OTAP_DatabaseUseAllowed(void);

// ---- identity lookups
bool OTAP_IsThisPlatform(uint32_t id);
// Kind 1: the node's firmware version text; kind 3: its hardware identity
// text; kinds 0, 2, 4: none; none as well while the node list is in use.
const char* OTAP_NodeText(uint8_t node, uint32_t kind);
}
