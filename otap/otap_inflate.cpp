/*
 * Decompresses zlib data from a file in small steps and gives zlib its memory from static slots.
 * OTAP_InflateInit joins a zlib record to an input record, OTAP_InflateRead refills a small input
 * buffer from the file and runs inflate until the caller's buffer is full or something stops it,
 * and OTAP_InflateEnd gives everything back. zlib fetches its decoder state and window through the
 * two hooks, which mark slots in shared flag arrays without a lock, so streams must be used from
 * one task.
 */
#include "otap/otap_inflate.h"

#include <zlib.h>

#include <cstring>

#include "system/os_heap.h"
#include "system/syserr.h"

// The input record a stream's opaque field points to.
struct OTAP_InflateInput {
    FS_FileHandle* handle;
    uint32_t position;  // file position of the next compressed byte
    uint8_t buffer[OTAP_INFLATE_INPUT_BYTES];
};

struct OTAP_InflateStream {
    z_stream z;
};

namespace {

// Room for the library's decoder state; the accepted size is the library's
// own (learnt by OTAP_InflateStateBytes), which must fit here.
constexpr uint32_t kStateRoom = 16384;

alignas(16) uint8_t g_windows[OTAP_INFLATE_STREAMS][OTAP_INFLATE_WINDOW_BYTES];
// zlib lays its decoder record into these bytes, so they need the alignment of a heap block. Both
// slot sizes are multiples of 16, which keeps the second and third slots aligned as well as the
// first.
alignas(16) uint8_t g_states[OTAP_INFLATE_STREAMS][kStateRoom];
bool g_windowUsed[OTAP_INFLATE_STREAMS];
bool g_stateUsed[OTAP_INFLATE_STREAMS];
uint32_t g_stateBytes = 0;  // 0 until learnt

// The probe's allocator: notes the first request's size and refuses it, so
// that the library's initialisation stops there without holding memory.
voidpf ProbeAlloc(voidpf opaque, uInt items, uInt size) {
    auto* seen = static_cast<uint32_t*>(opaque);
    if (*seen == 0) *seen = static_cast<uint32_t>(items) * static_cast<uint32_t>(size);
    return Z_NULL;
}

void ProbeFree(voidpf /*opaque*/, voidpf /*address*/) {}

void* TakeBuffer(bool* used, uint8_t* first, uint32_t stride) {
    for (uint32_t i = 0; i < OTAP_INFLATE_STREAMS; ++i) {
        if (!used[i]) {
            used[i] = true;
            return first + size_t{i} * stride;
        }
    }
    return nullptr;
}

// Index of address among the buffers starting at first, or -1.
int IndexOf(const void* address, const uint8_t* first, uint32_t stride) {
    // Matches exact slot starts: a pointer into the middle of a slot yields -1 and is treated as
    // foreign by OTAP_InflateFree.
    for (uint32_t i = 0; i < OTAP_INFLATE_STREAMS; ++i) {
        if (address == first + size_t{i} * stride) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

extern "C" {

uint32_t OTAP_InflateStateBytes(void) {
    if (g_stateBytes == 0) {
        uint32_t seen = 0;
        z_stream z;
        std::memset(&z, 0, sizeof z);
        z.zalloc = &ProbeAlloc;
        z.zfree = &ProbeFree;
        z.opaque = &seen;
        (void)inflateInit2_(&z, MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
        // The initialisation above fails on purpose, because ProbeAlloc refuses; what counts is
        // the size it left in seen. If no request came, the value stays 0 and the next call probes
        // again.
        g_stateBytes = seen;
    }
    return g_stateBytes;
}

void* OTAP_InflateAlloc(void* /*opaque*/, unsigned int items, unsigned int size) {
    // The product is formed in 64 bits so that an oversized request cannot wrap to an accepted
    // size: 65536 x 98304 would be 32768 x 196608, whose low 32 bits are 0x80000000, while 65536 x
    // 65536 would become 0.
    const uint64_t bytes = uint64_t{items} * size;
    const uint32_t stateBytes = OTAP_InflateStateBytes();
    void* p = nullptr;
    if (bytes == OTAP_INFLATE_WINDOW_BYTES) {
        p = TakeBuffer(g_windowUsed, &g_windows[0][0], OTAP_INFLATE_WINDOW_BYTES);
    } else if (bytes == stateBytes && stateBytes != 0 && stateBytes <= kStateRoom) {
        p = TakeBuffer(g_stateUsed, &g_states[0][0], kStateRoom);
    }
    if (p == nullptr) SYSERR_Report(OTAP_ERR_INFLATE_ALLOC, SYSERR_HERE(), static_cast<uint32_t>(bytes), 0);
    return p;
}

void OTAP_InflateFree(void* /*opaque*/, void* address) {
    // The address alone decides which pool a block belongs to, so zlib need not give a size.
    // Freeing a slot twice is reported, and its flag simply stays clear.
    const int s = IndexOf(address, &g_states[0][0], kStateRoom);
    if (s >= 0) {
        if (!g_stateUsed[s]) SYSERR_Report(OTAP_ERR_INFLATE_FREE_STATE, SYSERR_HERE(), static_cast<uint32_t>(s), 0);
        g_stateUsed[s] = false;
        return;
    }
    const int w = IndexOf(address, &g_windows[0][0], OTAP_INFLATE_WINDOW_BYTES);
    if (w >= 0) {
        if (!g_windowUsed[w]) SYSERR_Report(OTAP_ERR_INFLATE_FREE_WINDOW, SYSERR_HERE(), static_cast<uint32_t>(w), 0);
        g_windowUsed[w] = false;
        return;
    }
    SYSERR_Report(OTAP_ERR_INFLATE_FREE_FOREIGN, SYSERR_HERE(), 0, 0);
}

uint32_t OTAP_InflateBuffersInUse(void) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < OTAP_INFLATE_STREAMS; ++i) n += (g_windowUsed[i] ? 1u : 0u) + (g_stateUsed[i] ? 1u : 0u);
    return n;
}

OTAP_InflateStream* OTAP_InflateInit(FS_FileHandle* handle, uint32_t position) {
    auto* s = static_cast<OTAP_InflateStream*>(OS_Malloc(sizeof(OTAP_InflateStream)));
    auto* in = static_cast<OTAP_InflateInput*>(OS_Malloc(sizeof(OTAP_InflateInput)));
    if (s == nullptr || in == nullptr) {
        if (s != nullptr) OS_Free(s);
        if (in != nullptr) OS_Free(in);
        return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    std::memset(in, 0, sizeof *in);
    in->handle = handle;
    // Nothing is read from the file yet. With avail_in at 0 the first OTAP_InflateRead loads the
    // buffer from this position.
    in->position = position;
    s->z.next_in = in->buffer;
    s->z.avail_in = 0;
    s->z.zalloc = &OTAP_InflateAlloc;
    s->z.zfree = &OTAP_InflateFree;
    // The library's own version text and record size: another library
    // refuses to start rather than misread the record.
    if (inflateInit2_(&s->z, MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
        OS_Free(in);
        OS_Free(s);
        return nullptr;
    }
    // Set after the initialisation; the hooks ignore opaque, so this field is free to carry the
    // input record to OTAP_InflateRead and OTAP_InflateEnd.
    s->z.opaque = in;
    return s;
}

// The return value counts the bytes produced even when the status is an error, so a caller can
// receive a last partial piece. A count of 0 skips the loop and gives status data with 0 bytes.
uint32_t OTAP_InflateRead(int32_t* status, OTAP_InflateStream* stream, uint8_t* buffer, uint32_t count) {
    if (stream == nullptr) {
        SYSERR_Report(OTAP_ERR_INFLATE_NO_STREAM, SYSERR_HERE(), 0, 0);
        *status = OTAP_INFLATE_CORRUPT;
        return 0;
    }
    auto* in = static_cast<OTAP_InflateInput*>(stream->z.opaque);
    if (in == nullptr) {
        SYSERR_Report(OTAP_ERR_INFLATE_NO_INPUT, SYSERR_HERE(), 0, 0);
        *status = OTAP_INFLATE_CORRUPT;
        return 0;
    }
    if (stream->z.next_in == nullptr) {
        SYSERR_Report(OTAP_ERR_INFLATE_NO_INPUT_POINTER, SYSERR_HERE(), 0, 0);
        *status = OTAP_INFLATE_CORRUPT;
        return 0;
    }
    z_stream& z = stream->z;
    FS_Seek(in->handle, in->position);
    z.next_out = buffer;
    z.avail_out = count;
    while (z.avail_out > 0) {
        // Compressed bytes left over from the previous call are used up first; in->position is
        // already past them. A stream starting at 20 in a 300-byte file is loaded in pieces of
        // 128, 128 and 24 bytes.
        if (z.avail_in == 0) {
            const uint32_t size = FS_Size(in->handle);
            const uint32_t left = size > in->position ? size - in->position : 0;
            const uint32_t n = left < OTAP_INFLATE_INPUT_BYTES ? left : OTAP_INFLATE_INPUT_BYTES;
            // A failed read looks the same to the caller as the end of the file. Position and
            // buffer state are unchanged, so a later call tries the same place again.
            if (n == 0 || FS_Read(in->handle, in->position, n, in->buffer) != FS_RESULT_OK) {
                *status = OTAP_INFLATE_INPUT_EXHAUSTED;
                return count - z.avail_out;
            }
            in->position += n;
            z.next_in = in->buffer;
            z.avail_in = n;
        }
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            *status = OTAP_INFLATE_END;
            return count - z.avail_out;
        }
        // A stream error is reported here and then falls through to the corrupt status below.
        if (r == Z_STREAM_ERROR) SYSERR_Report(OTAP_ERR_INFLATE_STREAM_ERROR, SYSERR_HERE(), 0, 0);
        // zlib allocates the window during inflate, not at initialisation, so a lack of free
        // windows first shows here.
        if (r == Z_MEM_ERROR) {
            *status = OTAP_INFLATE_NO_MEMORY;
            return count - z.avail_out;
        }
        if (r != Z_OK) {
            // Corrupt data, a preset dictionary this stream cannot have, a
            // stream error or no progress at all.
            *status = OTAP_INFLATE_CORRUPT;
            return count - z.avail_out;
        }
    }
    *status = OTAP_INFLATE_DATA;
    return count;
}

void OTAP_InflateEnd(OTAP_InflateStream* stream) {
    if (stream == nullptr) return;
    auto* in = static_cast<OTAP_InflateInput*>(stream->z.opaque);
    // The input record was fetched above because this clears its only link. inflateEnd then
    // returns state and window through OTAP_InflateFree, so it must run before the stream record
    // is freed. The file handle stays open; it belongs to the caller.
    stream->z.opaque = Z_NULL;  // the hooks ignore it
    inflateEnd(&stream->z);
    if (in != nullptr) OS_Free(in);
    OS_Free(stream);
}

}  // extern "C"
