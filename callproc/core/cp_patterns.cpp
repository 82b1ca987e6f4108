// Tone-pattern records A and B (see the header). Set B is set A on its own
// record, parameter block and report numbers; the differences are in
// kSets. A build is made in a copy and written back only when the whole
// input fits, so a refused input leaves the record as it was.
#include "callproc/core/cp_patterns.h"

#include <cstring>

#include "callproc/core/cp_tone_path.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Builds tone patterns into two heap records and hands them to the tone path. A record is
// allocated, built from the current parameters and an item list, and then played; while its hold
// field is non-zero, both building and playing are refused. The A and B entry points share the
// same helpers through an index into g and kSets. Parameters are read at build time, so a new
// block does not alter a pattern already built. Using a record that was not allocated is a fatal
// stop, except in the free, check and release calls.
constexpr uint32_t kDurationsAt = 64;
constexpr uint32_t kCountAt = 80;
constexpr uint32_t kHoldAt = 82;
constexpr uint32_t kHalfStepsMax = 2 * CP_PATTERN_STEP_WORDS;  // indexes 0..63
constexpr uint16_t kGapTone = 16;
constexpr uint32_t kErrRecordReplaced = 135;

struct SetInfo {
    uint32_t paramBytes;
    uint32_t errHalfStep, errDuration, errGapStep, errGap;
};
constexpr SetInfo kSets[2] = {{10, 299, 300, 304, 305}, {14, 314, 315, 319, 320}};

// A null record means none is allocated; otherwise the set owns the heap block until Free or a
// replacing Alloc. The parameters outlive the record.
struct PatternSet {
    uint8_t* record;
    uint8_t params[14];
};
PatternSet g[2] = {};

uint8_t* Need(uint32_t which) {
    if (g[which].record == nullptr) SYSERR_Fatal(which, 0, SYSERR_CALLER());
    return g[which].record;
}

void SetHold(uint32_t which, uint16_t v) { be::Put16(Need(which) + kHoldAt, v); }

// Both blocks start alike: durations a, b and c as big-endian words at 0, 2 and 4, the multiplier
// d at 6 and the tone path's value at 8. Only that last value is passed on at once; Build reads
// the others.
void SetParams(uint32_t which, const uint8_t* block) {
    std::memcpy(g[which].params, block, kSets[which].paramBytes);
    const uint16_t value = be::Get16(g[which].params + 8);
    CP_QueueTonePathParam(&value);
}

void Alloc(uint32_t which) {
    // A second allocation is reported but goes through: the old record is freed, and its pattern
    // and hold flag are lost with it.
    if (g[which].record != nullptr) {
        SYSERR_Report(kErrRecordReplaced, SYSERR_HERE(), which, 0);
        OS_Free(g[which].record);
    }
    auto* r = static_cast<uint8_t*>(OS_Malloc(CP_PATTERN_RECORD_BYTES));
    std::memset(r, 0, CP_PATTERN_RECORD_BYTES);
    // One 32-bit write fills both 16-bit fields, the count at 80 and the hold flag at 82.
    be::Put32(r + kCountAt, 0x00200000);  // 32 half-steps, hold flag 0
    g[which].record = r;
}

void Free(uint32_t which) {
    if (g[which].record != nullptr) OS_Free(g[which].record);
    g[which].record = nullptr;
}

[[gnu::noinline]] void CheckNone(uint32_t which) {
    if (g[which].record != nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
}

// The duration's index in the table, appended when new; -1 when the table
// is full.
int Index(uint8_t* rec, uint32_t& n, uint16_t duration) {
    for (uint32_t i = 0; i < n; ++i) {
        if (be::Get16(rec + kDurationsAt + 2 * i) == duration) return static_cast<int>(i);
    }
    // Tested after the search, so a full table still serves a duration it already holds.
    if (n == CP_PATTERN_DURATIONS) return -1;
    be::Put16(rec + kDurationsAt + 2 * n, duration);
    return static_cast<int>(n++);
}

uint16_t Times(uint8_t d, uint16_t v) {
    // The product is formed in 32 bits: 2 x 40000 is 80000 and becomes 65535, where a 16-bit
    // result would wrap to 14464.
    const uint32_t t = uint32_t{d} * v;
    return static_cast<uint16_t>(t > 0xFFFF ? 0xFFFF : t);  // a long tone stays long
}

// Turns each item into one step word, the tone in the low half and a gap of duration c in the high
// half. False means the record is unchanged.
bool Build(uint32_t which, const CP_PatternInput* in) {
    if (in == nullptr) SYSERR_Fatal(which, 0, SYSERR_CALLER());
    uint8_t* live = Need(which);
    if (in->count > CP_PATTERN_MAX_ITEMS) return false;
    // A held record is refused without a report, as the DSP may still be reading it.
    if (be::Get16(live + kHoldAt) != 0) return false;
    if (in->count != 0 && (in->values == nullptr || in->kinds == nullptr)) SYSERR_Fatal(which, 1, SYSERR_CALLER());
    const SetInfo& err = kSets[which];
    const uint8_t* p = g[which].params;
    const uint16_t a = be::Get16(p), b = be::Get16(p + 2), c = be::Get16(p + 4);
    const uint8_t d = p[6];
    uint8_t rec[CP_PATTERN_RECORD_BYTES];
    std::memcpy(rec, live, sizeof rec);
    // The duration table is filled again from index 0. Older entries beyond n stay in the bytes,
    // but no step below the new count refers to them.
    uint32_t n = 0, s = 0;
    bool first = true;
    for (uint32_t i = 0; i < in->count; ++i) {
        uint16_t duration;
        switch (in->kinds[i]) {
            case 4:
                // Goes on to the next item and leaves first set, so a whole run of leading gaps is
                // skipped. A later kind 4 makes a normal step of duration c.
                if (first) continue;
                duration = c;
                break;
            case 0: duration = a; break;
            case 1: duration = b; break;
            case 2: duration = Times(d, a); break;
            case 3: duration = Times(d, b); break;
            default: SYSERR_Fatal(in->kinds[i], i, SYSERR_HERE());
        }
        if (s >= kHalfStepsMax) {
            SYSERR_Report(err.errHalfStep, SYSERR_HERE(), s, i);
            return false;
        }
        // At most five distinct durations can occur (a, b, d x a, d x b and c), which fits the 8
        // entries and the 3-bit index.
        const int di = Index(rec, n, duration);
        if (di < 0) {
            SYSERR_Report(err.errDuration, SYSERR_HERE(), duration, i);
            return false;
        }
        uint8_t* word = rec + 2 * (s / 2);
        uint16_t w = static_cast<uint16_t>((in->values[i] & 0x1F) | static_cast<uint32_t>(di) << 5);
        if (s + 1 >= kHalfStepsMax) {
            SYSERR_Report(err.errGapStep, SYSERR_HERE(), s + 1, i);
            return false;
        }
        const int gi = Index(rec, n, c);
        if (gi < 0) {
            SYSERR_Report(err.errGap, SYSERR_HERE(), c, i);
            return false;
        }
        // With a = 100 and c = 50, a first item of tone 5 and kind 0 gets duration index 0 and gap
        // index 1: 0x0005 | 0x1000 | 0x2000 = 0x3005.
        w = static_cast<uint16_t>(w | kGapTone << 8 | static_cast<uint32_t>(gi) << 13);
        be::Put16(word, w);
        s += 2;
        first = false;
    }
    // Counts half-steps, two for each item kept; an empty input builds a valid record with count
    // 0.
    be::Put16(rec + kCountAt, static_cast<uint16_t>(s));
    std::memcpy(live, rec, sizeof rec);
    return true;
}

// Only tests the hold flag; setting it is left to CP_HoldPatternA and CP_HoldPatternB.
bool Play(uint32_t which) {
    uint8_t* r = Need(which);
    return be::Get16(r + kHoldAt) == 0 ? CP_PlayPatternRecord(r) : false;
}

}  // namespace

extern "C" {

void CP_ResetAudioPath8State(void) {
    CP_CheckNoPatternA();
    CP_CheckNoPatternB();
    CP_ResetTonePath();
}

void CP_SetPatternParamsA(const uint8_t* block) { SetParams(CP_PATTERN_A, block); }
void CP_SetPatternParamsB(const uint8_t* block) { SetParams(CP_PATTERN_B, block); }
void CP_AllocPatternA(void) { Alloc(CP_PATTERN_A); }
void CP_AllocPatternB(void) { Alloc(CP_PATTERN_B); }
void CP_FreePatternA(void) { Free(CP_PATTERN_A); }
void CP_FreePatternB(void) { Free(CP_PATTERN_B); }
void CP_CheckNoPatternA(void) { CheckNone(CP_PATTERN_A); }
void CP_CheckNoPatternB(void) { CheckNone(CP_PATTERN_B); }

// Works without a record, unlike CP_UnholdPatternA. The tone path is idled unless it is busy in
// another mode, so B's playback is not cut off.
void CP_ReleasePatternA(void) {
    if (g[CP_PATTERN_A].record != nullptr) SetHold(CP_PATTERN_A, 0);
    if (!CP_IsTonePathBusy() || CP_GetTonePathMode() == 0) CP_IdleTonePath();
}

void CP_ReleasePatternB(void) {
    if (g[CP_PATTERN_B].record != nullptr) SetHold(CP_PATTERN_B, 0);
    if (!CP_IsTonePathBusy() || CP_GetTonePathMode() == 1) CP_IdleTonePath();
    // B may also occupy the second tone path; word4 plays the part there that the mode plays for
    // the first.
    if (!CP_IsTonePathBusy2() || CP_GetTonePathState()->word4 == 1) CP_IdleTonePath2();
}

void CP_UnholdPatternA(void) { SetHold(CP_PATTERN_A, 0); }
void CP_UnholdPatternB(void) { SetHold(CP_PATTERN_B, 0); }
bool CP_BuildPatternA(const CP_PatternInput* input) { return Build(CP_PATTERN_A, input); }
bool CP_BuildPatternB(const CP_PatternInput* input) { return Build(CP_PATTERN_B, input); }
bool CP_PlayPatternA(void) { return Play(CP_PATTERN_A); }
bool CP_PlayPatternB(void) { return Play(CP_PATTERN_B); }
void CP_HoldPatternA(void) { SetHold(CP_PATTERN_A, 1); }
void CP_HoldPatternB(void) { SetHold(CP_PATTERN_B, 1); }

void CP_OnPatternDoneA(void) {
    // An end that belongs to the other record's mode is ignored.
    if (CP_GetTonePathMode() == 0) CP_OnTonePatternDone();
}
void CP_OnPatternDoneB(void) {
    if (CP_GetTonePathMode() == 1) CP_OnTonePatternDone();
}

void CP_UnholdPatternForMode(uint32_t mode) { SetHold(mode == 0 ? CP_PATTERN_A : CP_PATTERN_B, 0); }

void CP_PatternRequestPath(void) { CP_RequestAudioPath8(); }
void CP_PatternEmptyRelease(void) {}
void CP_PatternAudioOn(void) { CP_TonePathAudioOn(); }

const uint8_t* CP_GetPatternRecord(uint32_t which) { return which < 2 ? g[which].record : nullptr; }

// Forgets the records without freeing them: a test boot starts a new heap.
void CP_PatternsResetForTest(void) {
    std::memset(g, 0, sizeof g);
    CP_TonePathResetForTest();
}

}  // extern "C"
