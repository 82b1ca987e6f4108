/*
 * Rebuilds an area's content from its old bytes and a BZDIFF40 patch, whose control, difference
 * and extra streams are inflated from one file. OTAP_ApplyBzdiff40Patch checks the header, opens
 * the streams and the state file, and posts StepCall, which handles one triple or one chunk per
 * call. After a new step its count goes to the state file, and StateWritten posts the next step
 * only once that write has succeeded. After a restart the patch runs again from the start, reading
 * the streams but leaving the flash alone until it reaches the stored count. Everything shares the
 * one Applier, so a single patch can run at a time.
 */
#include "otap/otap_patch.h"

#include <climits>
#include <cstring>

#include "otap/otap_areas.h"
#include "otap/otap_file.h"
#include "otap/otap_inflate.h"
#include "otap/otap_state.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint8_t kMagic[8] = {'B', 'Z', 'D', 'I', 'F', 'F', '4', '0'};

enum Phase : uint8_t { kTriple = 0, kDifference = 1, kExtra = 2 };

struct Applier {
    uint32_t controlLength;
    uint32_t differenceLength;
    uint32_t newLength;
    OTAP_InflateStream* control;
    OTAP_InflateStream* difference;
    OTAP_InflateStream* extra;
    // Both positions are relative to base, which is added only when the flash is read or written.
    uint32_t newPosition;
    uint32_t oldPosition;
    uint32_t base;
    uint8_t kind;
    // The current triple: x bytes of difference to add to old bytes, y bytes to take from the
    // extra stream, then a signed move z of the old position.
    int32_t x, y, z;
    uint8_t phase;
    uint32_t progress;
    // Doubles as the running flag, so a request needs a non-null completion: with null, the first
    // posted step returns at once.
    OTAP_PatchCompletion* completion;
    OTAP_StateFile* state;
    // Steps finished in this run, replayed ones included. It never exceeds resume, and a step
    // touches the flash only when the two are equal.
    uint32_t steps;
    uint32_t resume;
    uint8_t resumeBytes[4];  // the state file's value, big-endian
};

Applier g;
const OTAP_PatchFlash kAreas{&OTAP_FlashRead, &OTAP_FlashWrite};
const OTAP_PatchFlash* g_flash = &kAreas;

void EncodeResume() {
    for (int i = 0; i < 4; ++i) g.resumeBytes[i] = static_cast<uint8_t>(g.resume >> (24 - 8 * i));
}

uint32_t DecodeResume() {
    return uint32_t{g.resumeBytes[0]} << 24 | uint32_t{g.resumeBytes[1]} << 16 | uint32_t{g.resumeBytes[2]} << 8 |
           g.resumeBytes[3];
}

bool ReadOld(uint32_t offset, uint8_t* buffer, uint32_t length) {
    return g_flash->read(0, g.kind, offset, buffer, length);
}

bool WriteNew(uint32_t offset, const uint8_t* buffer, uint32_t length) {
    return g_flash->write(g.kind, offset, buffer, length);
}

// Also reached before the streams or the state file exist, so each may still be null here. The
// completion is cleared before it is called, so the callback already sees the patch as ended and
// may start another.
void Finish(uint8_t result) {
    OTAP_InflateEnd(g.control);
    OTAP_InflateEnd(g.difference);
    OTAP_InflateEnd(g.extra);
    g.control = g.difference = g.extra = nullptr;
    if (g.state != nullptr) (void)OTAP_StateFileClose(&g.state);
    g.state = nullptr;
    OTAP_PatchCompletion* done = g.completion;
    g.completion = nullptr;
    if (done != nullptr) done(result);
}

void StepCall(void* payload);

void PostStep() { OS_PostCall(OS_TASK_FS_CLIENT, &StepCall); }

void StateWritten(bool ok) {
    if (g.state == nullptr) return;  // ended meanwhile
    if (!ok) {
        SYSERR_Report(OTAP_ERR_PATCH_STATE_WRITE, SYSERR_HERE(), g.steps, 0);
        Finish(OTAP_PATCH_STATE_FAILED);
        return;
    }
    PostStep();
}

// Reads exactly n bytes of a stream; false on a short read or an error.
bool ReadStream(OTAP_InflateStream* s, uint8_t* buffer, uint32_t n) {
    int32_t status = OTAP_INFLATE_DATA;
    const uint32_t got = OTAP_InflateRead(&status, s, buffer, n);
    // The end status is accepted too, because the last bytes wanted may also be the last of the
    // stream.
    return got == n && (status == OTAP_INFLATE_DATA || status == OTAP_INFLATE_END);
}

// Phase 0; false ends the patch with the result in *result.
bool TripleStep(uint8_t* result) {
    if (g.control == nullptr) {
        SYSERR_Report(OTAP_ERR_PATCH_NO_CONTROL, SYSERR_HERE(), 0, 0);
        *result = OTAP_PATCH_NO_STREAM;
        return false;
    }
    uint8_t t[OTAP_PATCH_TRIPLE_BYTES];
    if (!ReadStream(g.control, t, sizeof t)) {
        *result = OTAP_PATCH_BAD;
        return false;
    }
    g.x = OTAP_ReadOfftin(t);
    g.y = OTAP_ReadOfftin(t + 8);
    g.z = OTAP_ReadOfftin(t + 16);
    // Negative counts, or counts that run past the new length, would
    // otherwise wrap past the length check and program beyond the content.
    const int64_t end = int64_t{g.newPosition} + g.x + g.y;
    // For example, at position 900 of 1000, x = 80 and y = 30 give 1010, and the patch ends before
    // any byte of this triple is written.
    if (g.x < 0 || g.y < 0 || end > int64_t{g.newLength}) {
        *result = OTAP_PATCH_BAD;
        return false;
    }
    g.progress = 0;
    g.phase = kDifference;
    return true;
}

bool DifferenceStep(uint8_t* result) {
    if (g.difference == nullptr) {
        SYSERR_Report(OTAP_ERR_PATCH_NO_DIFFERENCE, SYSERR_HERE(), 0, 0);
        *result = OTAP_PATCH_NO_STREAM;
        return false;
    }
    const auto x = static_cast<uint32_t>(g.x);
    if (g.progress < x) {
        const uint32_t left = x - g.progress;
        const uint32_t n = left < OTAP_PATCH_CHUNK_BYTES ? left : OTAP_PATCH_CHUNK_BYTES;
        uint8_t bytes[OTAP_PATCH_CHUNK_BYTES];
        // Read on replayed steps as well, since the stream has to advance to the place where new
        // work begins.
        if (!ReadStream(g.difference, bytes, n)) {
            *result = OTAP_PATCH_BAD;
            return false;
        }
        if (g.steps == g.resume) {
            uint8_t old[OTAP_PATCH_CHUNK_BYTES];
            if (!ReadOld(g.base + g.oldPosition, old, n)) {
                *result = OTAP_PATCH_BAD;
                return false;
            }
            // The sum wraps modulo 256, so a difference byte of 0xFF lowers the old byte by one.
            for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + old[i]);
            if (!WriteNew(g.base + g.newPosition, bytes, n)) {
                *result = OTAP_PATCH_BAD;
                return false;
            }
        }
        g.oldPosition += n;
        g.newPosition += n;
        g.progress += n;
    }
    // Tested in the same step as the last chunk: an x of two and a half chunks takes three steps,
    // not four. With x = 0 the step reads nothing and only changes the phase.
    if (g.progress == x) {
        if (int64_t{g.newPosition} + g.y > int64_t{g.newLength}) {
            *result = OTAP_PATCH_BAD;
            return false;
        }
        g.progress = 0;
        g.phase = kExtra;
    }
    return true;
}

bool ExtraStep(uint8_t* result) {
    if (g.extra == nullptr) SYSERR_Fatal(0, g.steps, SYSERR_HERE());
    if (g.control == nullptr) {
        *result = OTAP_PATCH_NO_STREAM;
        return false;
    }
    const auto y = static_cast<uint32_t>(g.y);
    if (g.progress < y) {
        const uint32_t left = y - g.progress;
        const uint32_t n = left < OTAP_PATCH_CHUNK_BYTES ? left : OTAP_PATCH_CHUNK_BYTES;
        uint8_t bytes[OTAP_PATCH_CHUNK_BYTES];
        if (!ReadStream(g.extra, bytes, n)) {
            *result = OTAP_PATCH_BAD;
            return false;
        }
        if (g.steps == g.resume && !WriteNew(g.base + g.newPosition, bytes, n)) {
            *result = OTAP_PATCH_HEADER_UNREADABLE;
            return false;
        }
        g.newPosition += n;
        g.progress += n;
    }
    if (g.progress == y) {
        // A negative z moves back through unsigned wraparound: 1000 with z = -200 becomes 800.
        g.oldPosition += static_cast<uint32_t>(g.z);
        g.phase = kTriple;
    }
    return true;
}

void StepCall(void* /*payload*/) {
    if (g.completion == nullptr) return;  // ended meanwhile
    // Tested before the phase, so a new length of 0 finishes without reading any stream, and a
    // last triple with y = 0 needs no extra step.
    if (g.newPosition == g.newLength) {
        Finish(OTAP_PATCH_DONE);
        return;
    }
    uint8_t result = OTAP_PATCH_BAD;
    bool ok = false;
    switch (g.phase) {
        case kTriple: ok = TripleStep(&result); break;
        case kDifference: ok = DifferenceStep(&result); break;
        default: ok = ExtraStep(&result); break;
    }
    if (!ok) {
        Finish(result);
        return;
    }
    // With a stored count of 5, steps 0 to 4 are replayed and step 5 is the first to write flash,
    // after which 6 is stored. A restart between the flash write and the stored count repeats that
    // one step.
    const uint32_t s = g.steps++;
    if (s < g.resume) {
        PostStep();  // a replayed step: the flash already holds its bytes
        return;
    }
    g.resume += 1;
    EncodeResume();
    OTAP_StateFileWrite(g.state, g.resumeBytes, sizeof g.resumeBytes);
}

void StartCall(void* payload) {
    OTAP_PatchRequest r;
    std::memcpy(&r, payload, sizeof r);
    OTAP_ApplyBzdiff40Patch(&r);
}

}  // namespace

extern "C" {

// Decodes a sign-and-magnitude number from bytes 0 to 3, low byte first, and the top bit of byte
// 7; the other bits are ignored. 05 00 00 00 00 00 00 80 reads as -5.
int32_t OTAP_ReadOfftin(const uint8_t* b) {
    const uint32_t magnitude = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    int64_t v = static_cast<int32_t>(magnitude);
    if ((b[7] & 0x80) != 0) v = -v;
    // Only 0x80000000 negated lies outside 32 bits; it reads as negative.
    if (v > INT32_MAX || v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Copies the request into the message, so the caller's structure need not outlive this call. The
// file handle inside it must stay open until the completion, because the streams read from it.
void OTAP_PostApplyPatch(const OTAP_PatchRequest* request) {
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &StartCall, sizeof(OTAP_PatchRequest));
    std::memcpy(p, request, sizeof(OTAP_PatchRequest));
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

void OTAP_ApplyBzdiff40Patch(const OTAP_PatchRequest* request) {
    // Starting while a patch holds streams is fatal, and the test comes before the running patch's
    // completion could be overwritten.
    if (g.control != nullptr || g.difference != nullptr || g.extra != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g.completion = request->completion;
    uint8_t h[OTAP_PATCH_HEADER_BYTES];
    FS_FileHandle* file = request->handle;
    if (file == nullptr || !OTAP_ReadExact(file, h, sizeof h)) {
        Finish(OTAP_PATCH_HEADER_UNREADABLE);
        return;
    }
    if (std::memcmp(h, kMagic, sizeof kMagic) != 0) {
        Finish(OTAP_PATCH_BAD);
        return;
    }
    const int32_t control = OTAP_ReadOfftin(h + 8);
    const int32_t difference = OTAP_ReadOfftin(h + 16);
    const int32_t length = OTAP_ReadOfftin(h + 24);
    if (control < 0 || difference < 0 || length < 0) {
        SYSERR_Report(OTAP_ERR_PATCH_NEGATIVE_LENGTH, SYSERR_HERE(), 0, 0);
        Finish(OTAP_PATCH_BAD);
        return;
    }
    g.controlLength = static_cast<uint32_t>(control);
    g.differenceLength = static_cast<uint32_t>(difference);
    g.newLength = static_cast<uint32_t>(length);
    // The streams follow the header back to back: with p = 32 and lengths 100 and 200 they begin
    // at 32, 132 and 332.
    const uint32_t p = FS_Tell(file);
    g.control = OTAP_InflateInit(file, p);
    // Each stream is opened only if the one before it was, so testing the last covers all three.
    g.difference = g.control == nullptr ? nullptr : OTAP_InflateInit(file, p + g.controlLength);
    g.extra = g.difference == nullptr ? nullptr : OTAP_InflateInit(file, p + g.controlLength + g.differenceLength);
    if (g.extra == nullptr) {
        Finish(OTAP_PATCH_NO_STREAM);
        return;
    }
    g.base = request->base;
    g.kind = request->kind;
    g.newPosition = g.oldPosition = 0;
    g.progress = 0;
    g.phase = kTriple;
    g.steps = 0;
    g.resume = 0;
    if (g.state != nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
    // Zero is encoded first as the starting value; the count is then decoded from the same buffer
    // after the open. A stored count must belong to this same patch, as steps below it skip their
    // flash writes.
    EncodeResume();
    g.state = OTAP_StateFileOpen(OTAP_PATCH_STATE_PATH, g.resumeBytes, sizeof g.resumeBytes, &StateWritten);
    if (g.state == nullptr) {
        Finish(OTAP_PATCH_STATE_FAILED);
        return;
    }
    g.resume = DecodeResume();
    PostStep();
}

bool OTAP_PatchRunning(void) { return g.completion != nullptr; }

void OTAP_PatchSetFlashForTest(const OTAP_PatchFlash* flash) { g_flash = flash != nullptr ? flash : &kAreas; }

// Keeps its value after the patch ends, until the next start resets it.
uint32_t OTAP_PatchStepsForTest(void) { return g.steps; }

}  // extern "C"
