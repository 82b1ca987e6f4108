// Over-the-air programming: image write jobs and file checksum steps (see
// the header).
#include "otap/otap_writers.h"

#include <cstring>

#include "otap/otap_areas.h"
#include "otap/otap_file.h"
#include "otap/otap_inflate.h"
#include "otap/otap_state.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "system/util_crc.h"

namespace {

// The one image write job.
struct Job {
    // Set only for compressed jobs, as file is only for raw ones; Busy looks at both.
    OTAP_InflateStream* stream;  // compressed job
    FS_FileHandle* file;         // raw job
    uint32_t kind;
    uint32_t base;
    OTAP_WriteCompletion* completion;
    OTAP_StateFile* state;
    // Bytes programmed so far, which is also the offset from base for the next write. Restored
    // from the state file when a job resumes.
    uint32_t written;
    uint32_t inflated;     // compressed: bytes inflated so far (this run)
    uint8_t record[4];     // the written count, big-endian
    // Null until the start has succeeded and again after End; StateWritten uses it to tell whether
    // a job still runs.
    OS_CallFunction* step;
};
Job g{};

// Each step handles one chunk and returns, so other calls of the task can run in between.
void Post(OS_CallFunction* fn) { OS_PostCall(OS_TASK_FS_CLIENT, fn); }

// The end: the stream released, the state file closed (deleted) before the
// completion runs, so that a job the completion starts at once finds the
// file name free.
void End(uint8_t result) {
    if (g.stream != nullptr) OTAP_InflateEnd(g.stream);
    if (g.state != nullptr) OTAP_StateFileClose(&g.state);
    // Kept aside because the reset wipes it. The reset comes before the call so that Busy is false
    // if the completion starts a new job. The raw file handle is only forgotten here, not closed.
    OTAP_WriteCompletion* completion = g.completion;
    g = Job{};
    if (completion != nullptr) completion(result);
}

// Drives the loop: a step programs a chunk and saves the count, and this completion posts the next
// step. It also runs with true when the write was skipped for spacing, so the job never waits on
// the interval.
void StateWritten(bool ok) {
    if (g.step == nullptr) return;  // the job ended meanwhile
    if (!ok) {
        SYSERR_Report(OTAP_ERR_WRITE_STATE, SYSERR_HERE(), g.written, 0);
        End(OTAP_WRITE_STATE_FAILED);
        return;
    }
    Post(g.step);
}

// Must be a step's last action, as the completion may run at once and can even end the job.
// Posting the step here as well would queue it twice.
void SaveWritten() {
    be::Put32(g.record, g.written);
    OTAP_StateFileWrite(g.state, g.record, sizeof g.record);
}

// Opens the state file (a saved count replaces 0); false when it cannot be.
bool OpenState() {
    if (g.state != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    be::Put32(g.record, 0);
    g.state = OTAP_StateFileOpen(OTAP_PATCH_STATE_FILE, g.record, sizeof g.record, &StateWritten);
    if (g.state == nullptr) return false;
    g.written = be::Get32(g.record);
    return true;
}

bool Busy() { return g.stream != nullptr || g.file != nullptr || g.state != nullptr; }

// ---- compressed

void CompressedStep(void*) {
    if (g.stream == nullptr) {
        SYSERR_Report(OTAP_ERR_WRITE_NO_STREAM, SYSERR_HERE(), 0, 0);
        End(OTAP_WRITE_BUSY);
        return;
    }
    uint8_t chunk[OTAP_WRITE_CHUNK];
    int32_t status = 0;
    // One read gives up to a chunk; the count and the status together decide what follows.
    const uint32_t n = OTAP_InflateRead(&status, g.stream, chunk, sizeof chunk);
    // zlib may hand over the last bytes with status 0 before it has read
    // the stream's trailer; the next read then ends the stream with nothing.
    if (n == 0 && status == OTAP_INFLATE_END) {
        End(OTAP_WRITE_OK);
        return;
    }
    if (n == 0 || (status != OTAP_INFLATE_DATA && status != OTAP_INFLATE_END)) {
        End(OTAP_WRITE_STREAM_FAILED);
        return;
    }
    g.inflated += n;
    // A resumed job must inflate from the start again, but skips what is programmed. With chunks
    // of C bytes and a saved count of 2C, the reads ending at C and 2C are skipped (2C > 0, 2C >
    // C); the third has 2C > 2C false and is programmed at base + 2C.
    if (g.written > g.inflated - n) {
        // Programmed before a restart.
        Post(&CompressedStep);
        return;
    }
    // The saved count can lag behind the flash, because state writes are spaced out; after a
    // restart some chunks are then programmed again with the same bytes.
    if (!OTAP_FlashWrite(g.kind, g.base + g.written, chunk, n)) {
        End(OTAP_WRITE_PROGRAM_FAILED);
        return;
    }
    if (status == OTAP_INFLATE_END) {
        End(OTAP_WRITE_OK);
        return;
    }
    g.written += n;
    SaveWritten();
}

void CompressedStart(void* payload) {
    OTAP_WriteRequest r;
    std::memcpy(&r, payload, sizeof r);
    if (Busy()) {
        // A job runs: this request alone is answered.
        if (r.completion) r.completion.get()(OTAP_WRITE_BUSY);
        return;
    }
    g.completion = r.completion.get();
    FS_FileHandle* file = r.file.get();
    // Inflating starts at the file's current position, so the caller must have moved it to the
    // start of the compressed data.
    g.stream = file != nullptr ? OTAP_InflateInit(file, FS_Tell(file)) : nullptr;
    if (g.stream == nullptr) {
        End(OTAP_WRITE_STREAM_FAILED);
        return;
    }
    g.kind = r.kind;
    g.base = r.base;
    g.written = 0;
    if (!OpenState()) {
        End(OTAP_WRITE_STATE_FAILED);
        return;
    }
    // Set only once the state file is open, so that the first step has somewhere to save its
    // count.
    g.step = &CompressedStep;
    Post(&CompressedStep);
}

// ---- raw

void RawStep(void*) {
    if (g.file == nullptr) {
        SYSERR_Report(OTAP_ERR_WRITE_NO_FILE, SYSERR_HERE(), 0, 0);
        End(OTAP_WRITE_BUSY);
        return;
    }
    const uint32_t size = FS_Size(g.file);
    const uint32_t at = FS_Tell(g.file);
    // A raw image runs to the end of the file, and the file position is the loop's counter. A
    // resumed job whose saved count already covers the rest ends well at once.
    if (at >= size) {
        End(OTAP_WRITE_OK);
        return;
    }
    uint8_t chunk[OTAP_WRITE_CHUNK];
    const uint32_t n = size - at < sizeof chunk ? size - at : sizeof chunk;
    if (!OTAP_ReadExact(g.file, chunk, n)) {
        End(OTAP_WRITE_READ_FAILED);
        return;
    }
    if (!OTAP_FlashWrite(g.kind, g.base + g.written, chunk, n)) {
        End(OTAP_WRITE_PROGRAM_FAILED);
        return;
    }
    g.written += n;
    SaveWritten();
}

void RawStart(void* payload) {
    OTAP_WriteRequest r;
    std::memcpy(&r, payload, sizeof r);
    if (Busy()) {
        // Answered directly, because End would tear down the job that is running.
        if (r.completion) r.completion.get()(OTAP_WRITE_BUSY);
        return;
    }
    g.completion = r.completion.get();
    g.file = r.file.get();
    g.kind = r.kind;
    g.base = r.base;
    g.written = 0;
    if (g.file == nullptr) {
        SYSERR_Report(OTAP_ERR_WRITE_NO_FILE, SYSERR_HERE(), 0, 0);
        End(OTAP_WRITE_BUSY);
        return;
    }
    if (!OpenState()) {
        End(OTAP_WRITE_STATE_FAILED);
        return;
    }
    // The caller leaves the file at the start of the image. With the image at 100 and a saved
    // count of 8192, reading goes on at 8292 and programming at base + 8192, so both stay in step.
    FS_Seek(g.file, FS_Tell(g.file) + g.written);
    g.step = &RawStep;
    Post(&RawStep);
}

void PostStart(OS_CallFunction* fn, const OTAP_WriteRequest* request) {
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, fn, sizeof(OTAP_WriteRequest));
    // The request is copied into the message, so the caller's struct may go away as soon as the
    // call returns.
    std::memcpy(p, request, sizeof(OTAP_WriteRequest));
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

}  // namespace

extern "C" {

void OTAP_PostWriteCompressedImage(const OTAP_WriteRequest* request) { PostStart(&CompressedStart, request); }
void OTAP_PostWriteRawImage(const OTAP_WriteRequest* request) { PostStart(&RawStart, request); }

// Does one piece of work per call and returns true while more is left. False means either finished
// or failed: phase 2 tells that all data was read, and the caller must still compare crc with
// expected.
bool OTAP_FileCrcStep(FS_FileHandle* handle, OTAP_FileCrcState* state) {
    switch (state->phase) {
    case 0: {
        OTAP_FileHeader* h = OTAP_ParseFileHeader(handle);
        if (h == nullptr) return false;
        const uint32_t length = OTAP_FileHeaderDataLength(h);
        state->expected = OTAP_FileHeaderDataCrc(h);
        OTAP_FreeFileHeader(h);
        state->crc = 0;
        state->position = FS_Tell(handle);
        // Added in 64 bits, since a bad length could wrap: position 0x20 plus 0xFFFFFFF0 would
        // come out as 0x10 and pass the size check.
        const uint64_t end = uint64_t{state->position} + length;
        if (end > FS_Size(handle)) return false;
        state->end = static_cast<uint32_t>(end);
        state->phase = 1;
        return true;
    }
    case 1: {
        uint8_t chunk[OTAP_WRITE_CHUNK];
        const uint32_t left = state->end - state->position;
        const uint32_t n = left < sizeof chunk ? left : sizeof chunk;
        // Positioned anew on each call, so other reads on the handle between steps do no harm.
        FS_Seek(handle, state->position);
        if (!OTAP_ReadExact(handle, chunk, n)) return false;
        state->crc = UTIL_Crc32Update(chunk, n, state->crc);
        state->position += n;
        if (state->position < state->end) return true;
        state->phase = 2;
        return false;
    }
    case 2: return false;
    default: SYSERR_Report(OTAP_ERR_CRC_PHASE, SYSERR_HERE(), state->phase, 0); return false;
    }
}

// Continues from the crc passed in, so ranges can be chained; a length of 0 returns it unchanged.
// A start of 0xFFFFFFFF means the current file position.
uint32_t OTAP_FileCrc32(FS_FileHandle* handle, uint32_t start, uint32_t length, uint32_t crc) {
    const uint32_t size = FS_Size(handle);
    const uint32_t from = start == 0xFFFFFFFF ? FS_Tell(handle) : start;
    if (from >= size) SYSERR_Report(OTAP_ERR_CRC_START, SYSERR_HERE(), from, size);
    FS_Seek(handle, from);
    // The range checks only report; a range past the end is stopped by the failing read below,
    // which returns 0.
    if (uint64_t{from} + length > size) SYSERR_Report(OTAP_ERR_CRC_END, SYSERR_HERE(), from, length);
    uint8_t chunk[OTAP_WRITE_CHUNK];
    while (length != 0) {
        const uint32_t n = length < sizeof chunk ? length : sizeof chunk;
        if (!OTAP_ReadExact(handle, chunk, n)) {
            SYSERR_Report(OTAP_ERR_CRC_READ, SYSERR_HERE(), FS_Tell(handle), n);
            return 0;
        }
        crc = UTIL_Crc32Update(chunk, n, crc);
        length -= n;
    }
    return crc;
}

void OTAP_WritersResetForTest(void) {
    // Frees the parts by hand, since OTAP_StateFileClose would delete the state file a resumed job
    // needs. The job's completion is not called.
    if (g.stream != nullptr) OTAP_InflateEnd(g.stream);
    if (g.state != nullptr) {
        // The state file stays behind, as after a restart.
        if (g.state->file != nullptr) FS_Close(&g.state->file);
        g.state->file = nullptr;
        OS_Free(g.state->path);
        OS_Free(g.state);
    }
    g = Job{};
}
}
