// zlib inflate streams that read compressed data straight from a file, and
// the allocation hooks that give zlib its memory from static buffers.
//
// A stream keeps its own file position, so several streams may read one file
// through one handle: every read first seeks the handle to the stream's
// position. zlib is the system library; its large buffers come from three
// 32768-byte windows and three decoder-state buffers (the state size is the
// library's own, learnt once from its first allocation), so at most three
// streams exist at once. "FS_CLIENT task".
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

struct OTAP_InflateStream;  // module-private: zlib's stream record and its input

inline constexpr uint32_t OTAP_INFLATE_STREAMS = 3;
inline constexpr uint32_t OTAP_INFLATE_WINDOW_BYTES = 32768;
inline constexpr uint32_t OTAP_INFLATE_INPUT_BYTES = 128;

// OTAP_InflateRead statuses.
inline constexpr int32_t OTAP_INFLATE_DATA = 0;
inline constexpr int32_t OTAP_INFLATE_END = 1;
inline constexpr int32_t OTAP_INFLATE_INPUT_EXHAUSTED = -2;
inline constexpr int32_t OTAP_INFLATE_CORRUPT = -3;
inline constexpr int32_t OTAP_INFLATE_NO_MEMORY = -4;

// Error reports.
inline constexpr uint32_t OTAP_ERR_INFLATE_NO_STREAM = 101;
inline constexpr uint32_t OTAP_ERR_INFLATE_NO_INPUT = 102;
inline constexpr uint32_t OTAP_ERR_INFLATE_NO_INPUT_POINTER = 103;
inline constexpr uint32_t OTAP_ERR_INFLATE_STREAM_ERROR = 149;
inline constexpr uint32_t OTAP_ERR_INFLATE_ALLOC = 160;
inline constexpr uint32_t OTAP_ERR_INFLATE_FREE_STATE = 134;
inline constexpr uint32_t OTAP_ERR_INFLATE_FREE_WINDOW = 144;
inline constexpr uint32_t OTAP_ERR_INFLATE_FREE_FOREIGN = 171;

extern "C" {
// A stream reading the zlib stream (zlib wrapper, 15-bit window) that starts
// at `position` of the file; null when it cannot be set up.
OTAP_InflateStream* OTAP_InflateInit(FS_FileHandle* handle, uint32_t position);
// Inflates up to count bytes into buffer; returns the number produced.
// status: 0 data (count produced), 1 the stream ended, -2 input exhausted,
// -3 corrupt data, -4 out of memory.
uint32_t OTAP_InflateRead(int32_t* status, OTAP_InflateStream* stream, uint8_t* buffer, uint32_t count);
// Releases the stream (null is ignored).
void OTAP_InflateEnd(OTAP_InflateStream* stream);

// zlib's allocator: exactly a window (items x size = 32768) or a decoder
// state (the library's own size); anything else, or none free, is report
// 160 and null.
void* OTAP_InflateAlloc(void* opaque, unsigned int items, unsigned int size);
// Frees by address: a free state is report 134, a free window 144, an
// address that is none of the six 171.
void OTAP_InflateFree(void* opaque, void* address);
// The decoder-state size the hooks accept (the library's, learnt once).
uint32_t OTAP_InflateStateBytes(void);
// Tests: buffers in use (windows + states).
uint32_t OTAP_InflateBuffersInUse(void);
}
