// The BZDIFF40 patch applier: rebuilds the new content of a flash area from
// its current copy and a patch file, programming it into the area's other
// copy (which must be erased before).
//
// Patch: "BZDIFF40", then control, difference and new lengths (8-byte
// numbers, OTAP_ReadOfftin), then three zlib streams: control (24-byte
// triples x, y, z), difference and extra bytes. Per triple, x bytes are the
// old bytes plus the difference bytes (mod 256), then y extra bytes are
// copied, then the old position moves by z.
//
// One small step per call-message (one triple or at most 128 bytes); the
// number of finished steps is kept in "/ru/t/patch_state", so that a request
// posted again after a restart replays the finished steps without touching
// the flash. One patch at a time. "FS_CLIENT task".
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

inline constexpr char OTAP_PATCH_STATE_PATH[] = "/ru/t/patch_state";
inline constexpr uint32_t OTAP_PATCH_HEADER_BYTES = 32;
inline constexpr uint32_t OTAP_PATCH_CHUNK_BYTES = 128;
inline constexpr uint32_t OTAP_PATCH_TRIPLE_BYTES = 24;

// Results.
inline constexpr uint8_t OTAP_PATCH_DONE = 0;
inline constexpr uint8_t OTAP_PATCH_BAD = 1;
inline constexpr uint8_t OTAP_PATCH_HEADER_UNREADABLE = 3;
inline constexpr uint8_t OTAP_PATCH_STATE_FAILED = 8;
inline constexpr uint8_t OTAP_PATCH_NO_STREAM = 9;

// Error reports.
inline constexpr uint32_t OTAP_ERR_PATCH_NEGATIVE_LENGTH = 205;
inline constexpr uint32_t OTAP_ERR_PATCH_NO_CONTROL = 252;
inline constexpr uint32_t OTAP_ERR_PATCH_NO_DIFFERENCE = 301;
inline constexpr uint32_t OTAP_ERR_PATCH_STATE_WRITE = 139;

typedef void OTAP_PatchCompletion(uint8_t result);

struct OTAP_PatchRequest {
    FS_FileHandle* handle;  // positioned at the patch
    uint8_t kind;           // area kind 0..2
    uint32_t base;          // offset of the content within the area
    OTAP_PatchCompletion* completion;
};

// Flash access of the applier: the areas' OTAP_FlashRead/OTAP_FlashWrite
// (tests and the fuzz target use a RAM area).
struct OTAP_PatchFlash {
    bool (*read)(uint32_t copy, uint32_t kind, uint32_t offset, void* buffer, uint32_t length);
    bool (*write)(uint32_t kind, uint32_t offset, const void* buffer, uint32_t length);
};

extern "C" {
// An 8-byte number: magnitude little-endian in bytes 0-3 (a signed 32-bit
// value), negated when bit 7 of byte 7 is set; bytes 4-6 and the other bits
// of byte 7 are ignored. The one value outside 32 bits (0x80000000 negated)
// comes back as INT32_MIN, which callers treat as negative.
int32_t OTAP_ReadOfftin(const uint8_t* bytes);
// Posts the request to the "FS_CLIENT task"; the result arrives through its
// completion, in that task.
void OTAP_PostApplyPatch(const OTAP_PatchRequest* request);
// Starts the patch (in the "FS_CLIENT task"); a second patch while one runs
// is a fatal stop.
void OTAP_ApplyBzdiff40Patch(const OTAP_PatchRequest* request);
// Whether a patch is running.
bool OTAP_PatchRunning(void);
// Tests and the fuzz target: the flash access (null restores the areas').
void OTAP_PatchSetFlashForTest(const OTAP_PatchFlash* flash);
// Tests: finished steps of the running patch.
uint32_t OTAP_PatchStepsForTest(void);
}
