// Over-the-air programming: image write jobs and file checksum steps.
//
// An image file's payload (plain, or one zlib stream) is programmed into the
// other copy of a flash area 128 bytes per step, in the "FS_CLIENT task";
// the count written so far is kept in "/ru/t/patch_state" (the patch
// applier's file: the two never run together), so a restarted job skips what
// was written. The checksum steps fold a file's payload into a CRC-32, 128
// bytes per call.
#pragma once

#include <cstdint>

#include "storage/fs_api.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

typedef void OTAP_WriteCompletion(uint8_t result);

// The write request (16 bytes, copied into the call-message): the file
// positioned at the first payload byte, area kind 0..2, base offset in the
// area, completion.
struct OTAP_WriteRequest {
    OS_Ptr32<FS_FileHandle> file;
    uint32_t kind;
    uint32_t base;
    OS_Fn32<OTAP_WriteCompletion> completion;
};
static_assert(sizeof(OTAP_WriteRequest) == 16);

// Results.
inline constexpr uint8_t OTAP_WRITE_OK = 0;
inline constexpr uint8_t OTAP_WRITE_READ_FAILED = 3;
inline constexpr uint8_t OTAP_WRITE_STREAM_FAILED = 4;
inline constexpr uint8_t OTAP_WRITE_PROGRAM_FAILED = 6;
inline constexpr uint8_t OTAP_WRITE_STATE_FAILED = 8;
inline constexpr uint8_t OTAP_WRITE_BUSY = 9;

inline constexpr uint32_t OTAP_WRITE_CHUNK = 128;
inline constexpr char OTAP_PATCH_STATE_FILE[] = "/ru/t/patch_state";

// Error reports.
inline constexpr uint32_t OTAP_ERR_WRITE_NO_STREAM = 114;
inline constexpr uint32_t OTAP_ERR_WRITE_NO_FILE = 187;
inline constexpr uint32_t OTAP_ERR_WRITE_STATE = 86;
inline constexpr uint32_t OTAP_ERR_CRC_PHASE = 205;
inline constexpr uint32_t OTAP_ERR_CRC_START = 126;
inline constexpr uint32_t OTAP_ERR_CRC_END = 132;
inline constexpr uint32_t OTAP_ERR_CRC_READ = 147;

// The caller's checksum state: phase 0 start, 1 running, 2 done.
struct OTAP_FileCrcState {
    uint32_t phase;
    uint32_t position;
    uint32_t end;
    uint32_t crc;
    uint32_t expected;
};

extern "C" {
void OTAP_PostWriteCompressedImage(const OTAP_WriteRequest* request);
void OTAP_PostWriteRawImage(const OTAP_WriteRequest* request);
// True while more steps are needed; then compare crc with expected.
bool OTAP_FileCrcStep(FS_FileHandle* handle, OTAP_FileCrcState* state);
// CRC-32 of length bytes from start (0xFFFFFFFF: the current position),
// continued from crc.
uint32_t OTAP_FileCrc32(FS_FileHandle* handle, uint32_t start, uint32_t length, uint32_t crc);

// Tests: forgets a job (as a restart does).
void OTAP_WritersResetForTest(void);
}
