// The channel profile slot machine.
//
// Times are milliseconds; the profile's window bounds count 50 ms steps.
// A code word carries five 3-bit fields (bits 3i..3i+2); field i names slot
// i, and only four slots exist, so a fifth surviving field is reported and
// dropped.
#include "pers/pers_profile_slots.h"

#include <cstring>

#include "drivers/audio_route.h"
#include "drivers/hal_board.h"
#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kFields = 5;
// PERS_ProfileObserve empties the ring as soon as it holds this many entries.
constexpr uint32_t kRing = 4;
// Restarted by each nonzero code other than the end mark.
constexpr uint32_t kGuardMs = 15000;
constexpr uint32_t kSettleMs = 300;
constexpr uint32_t kClient9 = 9;
// Indexed by code minus 5: code 5 gives 8, code 7 gives 24, code 16 gives 2048.
constexpr uint16_t kMasks[12] = {8, 16, 24, 32, 64, 128, 192, 256, 512, 1024, 1536, 2048};
// Must keep the order of PERS_ProfileBound: the four low bounds first, then the four high bounds.
constexpr uint32_t kBoundParams[8] = {0x012508, 0x01250A, 0x01250C, 0x01250E, 0x012509, 0x01250B, 0x01250D, 0x01250F};

// The usual path is a mode word (1 to 2), an optional end mark (2 to 3) and a level word (to 4).
// Success passes briefly through 5, and every outcome of the level word ends in 1 again.
enum Machine : uint32_t { kWaiting = 1, kFirstDone = 2, kEndSeen = 3, kSecond = 4, kDecided = 5 };
enum Timing : uint32_t { kTimingReset = 0, kObserving = 1, kEndPhase = 2 };

struct Observation {
    uint16_t code;
    uint16_t time;
};

// Three groups with their own resets: PERS_ProfileApply replaces the profile, ResetMachine clears
// the slots and TimingReset clears the observation window.
struct Module {
    // the profile in force
    uint8_t extra_flag, flag_a, flag_b, flag_c;
    uint32_t bounds[8];
    PERS_ProfileDecisionCallback* decide;
    uint8_t payload[PERS_PROFILE_PAYLOAD_BYTES];
    // Time corrections in milliseconds that Corrected adds around an end mark.
    int32_t upper, lower;
    // the slot machine
    uint16_t slot_count;
    // Mode 0 marks an empty slot; level[i] belongs to mode[i].
    uint16_t mode[PERS_PROFILE_SLOTS];
    uint16_t level[PERS_PROFILE_SLOTS];
    uint32_t state = kWaiting;
    // Either 0 or the end mark value itself, never a measured time; it tells the decision callback
    // whether an end mark was seen.
    uint16_t end_time;
    uint16_t limit1, limit2;
    // The last mode word, kept so that a repeated end mark can run the first stage again.
    uint16_t stored_word;
    // registration
    uint8_t active;
    PERS_ProfileModeCallback* mode_cb;
    PERS_ProfileHook* hook;
    PERS_ProfileLevelCallback* level_cb;
    // observation timing
    uint32_t timing;
    bool settling;
    // Not cleared by TimingReset, so a code after an end mark is still corrected when a new window
    // has begun.
    uint16_t previous_code;
    Observation ring[kRing];
    uint32_t ring_count;
    OS_Timer* end_timer;
    OS_Timer* guard_timer;
    OS_Timer* settle_timer;
};
Module g{};

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// A missing database or an entry past the count is fatal, with the parameter id as the code and
// the entry as the information. Fatal does not return, so the read below relies on a valid entry.
uint32_t Read(uint32_t id, uint32_t entry) {
    if (!DB_IsLoaded(1)) Fatal(id, entry);
    if (entry >= DB_GetEntryCount(nullptr, id)) Fatal(id, entry);
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// Up to 16 values of a list field (missing ones 0).
void ReadList(uint32_t id, uint32_t entry, uint16_t* out) {
    if (!DB_IsLoaded(1)) Fatal(id, entry);
    if (entry >= DB_GetEntryCount(nullptr, id)) Fatal(id, entry);
    uint32_t values[PERS_PROFILE_CODES] = {};
    DB_ReadArray(nullptr, id, entry, PERS_PROFILE_CODES, 3, values, 0);
    for (uint32_t i = 0; i < PERS_PROFILE_CODES; ++i) out[i] = static_cast<uint16_t>(values[i]);
}

// low and high are indexes into the bounds, not times. Both ends belong to the window: bounds 2
// and 6 accept 100 to 300 ms. The 64-bit product keeps a large bound from wrapping.
bool InWindow(uint16_t time, uint32_t low, uint32_t high) {
    const uint64_t t = time;
    return t >= uint64_t{g.bounds[low]} * 50 && t <= uint64_t{g.bounds[high]} * 50;
}

// Word 0x11 is binary 010 001: field 0 is 1 and field 1 is 2.
uint16_t Field(uint16_t word, uint32_t i) { return static_cast<uint16_t>((word >> (3 * i)) & 7); }

void ClearSlots() {
    std::memset(g.mode, 0, sizeof g.mode);
    std::memset(g.level, 0, sizeof g.level);
}

// Counts by mode alone; a slot with a mode but no level yet still counts.
uint32_t Remaining() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < PERS_PROFILE_SLOTS; ++i) n += g.mode[i] != 0 ? 1 : 0;
    return n;
}

// Timers are created at their first start, so a null one has nothing to stop.
void StopTimer(OS_Timer* t) {
    if (t != nullptr) OS_TimerStop(t);
}

// Leaves g.timing and the ring alone; a caller that also wants a new observation window calls
// TimingReset as well.
void ResetMachine() {
    if (g.timing <= kEndPhase) {
        StopTimer(g.end_timer);
        StopTimer(g.guard_timer);
        StopTimer(g.settle_timer);
    }
    g.state = kWaiting;
    g.end_time = 0;
    g.limit1 = g.limit2 = 0;
    ClearSlots();
}

// No slot survived a stage: back to waiting. Only the first stage (state 2)
// empties the table in the ordinary course.
void NoneLeft() {
    if (g.state != kFirstDone) SYSERR_Report(PERS_ERR_PROFILE_STATE, SYSERR_HERE(), g.state, 0);
    ResetMachine();
}

void TimingReset();

void Decide(uint32_t slot) {
    // The values are copied before the slots are cleared. The callback gets the address of this
    // local, so the pointer is valid only during the call.
    const PERS_ProfileDecision d{g.mode[slot], g.level[slot], g.end_time};
    if (g.decide != nullptr) g.decide(&d);
    g.state = kDecided;
    // A new observation window: the next code starts the timing afresh.
    TimingReset();
    ResetMachine();
}

// Takes a word of modes and keeps those allowed at this time. With word 0x11, slot 0 gets mode 1
// if the time is in the first window, and slot 1 gets mode 2 if its own window or the extra flag
// allows it.
void FirstStage(uint16_t word, uint16_t time) {
    g.state = kFirstDone;
    g.limit1 = time;
    g.stored_word = word;
    ClearSlots();
    auto keep = [&](uint16_t mode) {
        // The extra flag lets mode 2 pass at any time.
        if (mode == 2) return g.extra_flag != 0 || InWindow(time, PERS_BOUND_MODE2_LOW, PERS_BOUND_MODE2_HIGH);
        if (mode == 1 || mode == 3) return InWindow(time, PERS_BOUND_FIRST_LOW, PERS_BOUND_FIRST_HIGH);
        return false;
    };
    uint32_t beyond = 0;
    for (uint32_t i = 0; i < kFields; ++i) {
        const uint16_t mode = Field(word, i);
        if (mode == 0 || !keep(mode)) continue;
        if (i < PERS_PROFILE_SLOTS) {
            g.mode[i] = mode;
        } else {
            // A fifth field has no slot; it is only counted, and the count is reported when the
            // four slots are all taken too.
            ++beyond;
        }
    }
    const uint32_t n = Remaining();
    if (n + beyond > PERS_PROFILE_SLOTS) SYSERR_Report(PERS_ERR_PROFILE_FIRST_COUNT, SYSERR_HERE(), n + beyond, 0);
    if (n == 0) {
        NoneLeft();
        return;
    }
    if (g.extra_flag) return;  // the second stage decides
    // Without the extra flag, mode 2 needs no level: the lowest such slot is decided at once, with
    // level 0.
    if (g.flag_c) {
        for (uint32_t i = 0; i < PERS_PROFILE_SLOTS; ++i) {
            if (g.mode[i] == 2) {
                Decide(i);
                return;
            }
        }
    }
    for (uint32_t i = 0; i < PERS_PROFILE_SLOTS; ++i) {
        if (g.mode[i] == 1 || g.mode[i] == 3) return;  // wait for the levels
    }
    // Only mode 2 is left and flag_c is clear, so no level could complete a slot.
    ResetMachine();
}

// The pairs are the ones PERS_ProfileModeEvent maps to results. Without the extra flag, flag_c is
// missing here because the first stage has already used it for mode 2.
bool Matches(uint32_t i) {
    const uint16_t m = g.mode[i];
    const uint16_t l = g.level[i];
    if (g.extra_flag) {
        return (m == 1 && l == 2 && g.flag_a) || (m == 1 && l == 4 && g.flag_b) || (m == 3 && l == 4 && g.flag_c);
    }
    return (m == 1 && l == 2 && g.flag_a) || (m == 3 && l == 2 && g.flag_b);
}

// Field i now carries the level for the mode in slot i. With modes 1 and 3 in slots 0 and 1, word
// 0x12 gives both level 2; inside the window slot 0 is decided if flag_a is set, else slot 1 if
// flag_b is set.
void SecondStage(uint16_t word, uint16_t time) {
    g.state = kSecond;
    g.limit2 = time;
    const bool in_window = InWindow(time, PERS_BOUND_LEVEL_LOW, PERS_BOUND_LEVEL_HIGH);
    auto keep = [&](uint16_t level) { return (level == 2 || level == 4) && in_window; };
    uint32_t beyond = 0;
    for (uint32_t i = 0; i < kFields; ++i) {
        const uint16_t level = Field(word, i);
        // The slot keeps level 0 from the first stage, so the loop below empties it.
        if (level == 0) continue;
        if (i < PERS_PROFILE_SLOTS) {
            g.level[i] = level;
        } else if (keep(level)) {
            ++beyond;
        }
    }
    for (uint32_t i = 0; i < PERS_PROFILE_SLOTS; ++i) {
        // A slot survives only with both a mode and an accepted level; a level without a mode is
        // cleared too.
        if (g.mode[i] == 0 || !keep(g.level[i])) {
            g.mode[i] = 0;
            g.level[i] = 0;
        }
    }
    const uint32_t n = Remaining();
    if (n + beyond > PERS_PROFILE_SLOTS) SYSERR_Report(PERS_ERR_PROFILE_SECOND_COUNT, SYSERR_HERE(), n + beyond, 0);
    if (n == 0) {
        NoneLeft();
        return;
    }
    // The lowest matching slot wins; later ones are not looked at.
    for (uint32_t i = 0; i < PERS_PROFILE_SLOTS; ++i) {
        if (g.mode[i] != 0 && Matches(i)) {
            Decide(i);
            return;
        }
    }
    ResetMachine();
}

void EndMark(uint16_t time) {
    switch (g.state) {
        case kFirstDone:
            g.state = kEndSeen;
            g.end_time = PERS_PROFILE_END_MARK;
            break;
        case kEndSeen:
            // A second end mark runs the first stage again with the stored modes and the new time,
            // so slots may now pass or fail differently. end_time keeps the mark.
            FirstStage(g.stored_word, time);
            break;
        case kSecond:
        case kDecided:
            SYSERR_Report(PERS_ERR_PROFILE_STATE, SYSERR_HERE(), g.state, 0);
            break;
        default:
            break;  // nothing started
    }
}

// ---- observation timing

void EndExpiredCall(void*) {
    if (g.timing == kEndPhase) g.timing = kObserving;
}
// An expiry that was already posted when the timing was reset finds kTimingReset and does nothing.
void GuardExpiredCall(void*) {
    // No code for the guard time: the observation is abandoned.
    if (g.timing != kTimingReset) {
        TimingReset();
        ResetMachine();
    }
}
void SettleExpiredCall(void*) { g.settling = false; }

void EndExpired() { OS_PostCall(OS_TASK_CP, EndExpiredCall); }
void GuardExpired() { OS_PostCall(OS_TASK_CP, GuardExpiredCall); }
void SettleExpired() { OS_PostCall(OS_TASK_CP, SettleExpiredCall); }

// The pointer is taken by reference so that the timer created at the first start stays in the
// module and is reused.
void Start(OS_Timer*& timer, OS_TimerFunction* fn, uint32_t ms) {
    if (timer == nullptr) timer = OS_TimerCreate(fn);
    OS_TimerStart(timer, ms);
}

void TimingReset() {
    StopTimer(g.end_timer);
    StopTimer(g.guard_timer);
    StopTimer(g.settle_timer);
    g.timing = kTimingReset;
    g.settling = false;
    g.ring_count = 0;
}

// The ring goes to the slot machine in arrival order, each word with the
// combined time since the ring's first observation.
void Compact() {
    // Ring times 100, 250 and 300 are passed on as 100, 350 and 650. The cap keeps a long sum
    // below 0xFFFF.
    uint32_t combined = 0;
    for (uint32_t i = 0; i < g.ring_count; ++i) {
        combined += g.ring[i].time;
        PERS_ProfileWord(g.ring[i].code, static_cast<uint16_t>(combined > 0xFFFE ? 0xFFFE : combined));
    }
    g.ring_count = 0;
}

// With a = 10 and b = 5 the offsets are 6 and -6: an end mark at 100 becomes 94, and a code at 100
// after an end mark becomes 106. The sum is signed so that a negative result can be raised to 0.
uint16_t Corrected(uint16_t code, uint16_t time) {
    int32_t t = time;
    if (g.previous_code == PERS_PROFILE_END_MARK) t += g.upper;
    if (code == PERS_PROFILE_END_MARK) t += g.lower;
    if (t < 0) t = 0;
    if (t > 0xFFFE) t = 0xFFFE;
    return static_cast<uint16_t>(t);
}

}  // namespace

extern "C" {

// entry is used only to find the link; the other values come from the linked entry.
void PERS_ProfileRead(uint32_t entry, PERS_ProfileRecord* out) {
    out->link_entry = static_cast<uint16_t>(Read(PERS_PARAM_PROFILE_LINK, entry));
    const uint32_t l = out->link_entry;
    out->extra_flag = Read(PERS_PARAM_PROFILE_EXTRA, l) != 0 ? 1 : 0;
    out->second_flag = Read(PERS_PARAM_PROFILE_SECOND, l) != 0 ? 1 : 0;
    for (uint32_t i = 0; i < 8; ++i) out->bounds[i] = Read(kBoundParams[i], l);
}

// These flags are read from entry itself, not from link_entry.
void PERS_ProfileReadFlags(uint32_t entry, PERS_ProfileRecord* out) {
    out->flag_a = Read(PERS_PARAM_PROFILE_FLAG_A, entry) != 0 ? 1 : 0;
    out->flag_b = Read(PERS_PARAM_PROFILE_FLAG_B, entry) != 0 ? 1 : 0;
    out->flag_c = Read(PERS_PARAM_PROFILE_FLAG_C, entry) != 0 ? 1 : 0;
}

// Needs link_entry and the other fields filled in beforehand; it adds the three lists and applies
// the record at once.
void PERS_ProfileLoad(uint32_t /*entry*/, PERS_ProfileRecord* record) {
    const uint32_t l = record->link_entry;
    uint16_t raw[PERS_PROFILE_CODES];
    ReadList(PERS_PARAM_PROFILE_CODES, l, raw);
    // Codes 5..16 stand for masks; a run of equal values is one entry; 31000
    // ends the list and fills the rest.
    uint32_t n = 0;
    for (uint32_t i = 0; i < PERS_PROFILE_CODES; ++i) {
        uint16_t c = raw[i];
        if (c == PERS_PROFILE_CODE_END) break;
        if (c >= 5 && c <= 16) c = kMasks[c - 5];
        // Compared after the mask mapping, so raw 5, 8, 20, 20, 31000 becomes 8, 20 and then 31000
        // to the end.
        if (n > 0 && record->codes[n - 1] == c) continue;
        record->codes[n++] = c;
    }
    for (; n < PERS_PROFILE_CODES; ++n) record->codes[n] = PERS_PROFILE_CODE_END;
    ReadList(PERS_PARAM_PROFILE_FIRST, l, record->first);
    ReadList(PERS_PARAM_PROFILE_SECOND_VALUES, l, record->second);
    if (record->slot_count > PERS_PROFILE_SLOTS) {
        // Only reported here; the count is limited when PERS_ProfileApply takes it over.
        SYSERR_Report(PERS_ERR_PROFILE_COUNT_BUILT, SYSERR_HERE(), record->slot_count, 0);
    }
    PERS_ProfileApply(record);
}

void PERS_ProfileApply(const PERS_ProfileRecord* r) {
    g.extra_flag = r->extra_flag;
    g.flag_a = r->flag_a;
    g.flag_b = r->flag_b;
    g.flag_c = r->flag_c;
    std::memcpy(g.bounds, r->bounds, sizeof g.bounds);
    g.decide = r->decide;

    // Whole division: references 14130 to 14139 all give 1413.
    const auto reference10 = static_cast<uint16_t>(r->reference / 10);
    const bool mode_flag = r->extra_flag == 0 || (r->second_flag != 0 && reference10 == 1413);
    uint8_t* p = g.payload;
    be::Put16(p + 0, r->a);
    be::Put16(p + 2, r->b);
    be::Put16(p + 4, reference10);
    be::Put16(p + 6, mode_flag ? 1 : 0);
    // Three lists of 16 two-byte values follow the 8 leading bytes: 8 + 3 * 32 = 104.
    for (uint32_t i = 0; i < PERS_PROFILE_CODES; ++i) {
        be::Put16(p + 8 + 2 * i, r->codes[i]);
        be::Put16(p + 40 + 2 * i, static_cast<uint16_t>(HAL_ConvertTemperature(r->first[i], r->reference)));
        be::Put16(p + 72 + 2 * i, static_cast<uint16_t>(HAL_ConvertTemperature(r->second[i], r->reference)));
    }
    // If the client is not active, the payload just stays ready for a later PERS_ProfileSendToDsp.
    if (IO_AudioIsClientActive(kClient9)) PERS_ProfileSendToDsp();

    const double spread = static_cast<double>(r->b) + static_cast<double>(r->a) * 0.1;
    // Conversion cuts toward zero, so the two offsets stay symmetric: 6.5 gives 6 and -6.
    g.upper = static_cast<int32_t>(spread);
    g.lower = static_cast<int32_t>(-spread);

    g.slot_count = r->slot_count;
    if (g.slot_count > PERS_PROFILE_SLOTS) {
        SYSERR_Report(PERS_ERR_PROFILE_COUNT_TAKEN, SYSERR_HERE(), g.slot_count, 0);
        g.slot_count = PERS_PROFILE_SLOTS;
    }
    // Slots collected under the previous windows must not be judged by the new ones.
    ResetMachine();
}

void PERS_ProfileSendToDsp(void) { DSP_SendMsg66(g.payload); }

void PERS_ProfileRegister(PERS_ProfileModeCallback* mode, PERS_ProfileHook* hook, PERS_ProfileLevelCallback* level) {
    g.mode_cb = mode;
    g.hook = hook;
    g.level_cb = level;
}

// Gates only the mode events; observations are processed whatever the flag says.
void PERS_ProfileSetActive(uint8_t flag) { g.active = flag != 0 ? 1 : 0; }
uint8_t PERS_ProfileIsActive(void) { return g.active; }

// The state decides whether a word is read as modes or as levels. In states 4 and 5 a word is
// ignored.
void PERS_ProfileWord(uint16_t word, uint16_t time) {
    if (word == PERS_PROFILE_END_MARK) {
        EndMark(time);
    } else if (g.state == kWaiting) {
        FirstStage(word, time);
    } else if (g.state == kFirstDone || g.state == kEndSeen) {
        SecondStage(word, time);
    }
}

void PERS_ProfileObserve(uint16_t code, uint16_t time) {
    // Must come before previous_code is overwritten, since the correction depends on the code
    // before this one.
    const uint16_t t = Corrected(code, time);
    g.previous_code = code;
    // Code 0 ends the observation: pending ring entries are dropped, not evaluated.
    if (code == 0) {
        TimingReset();
        if (g.level_cb != nullptr) g.level_cb(0);
        ResetMachine();
        return;
    }
    if (code == PERS_PROFILE_END_MARK) {
        if (g.timing == kObserving) {
            g.timing = kEndPhase;
            // A high bound of 10 gives 10 * 50 + 100 = 600 ms.
            Start(g.end_timer, EndExpired, g.bounds[PERS_BOUND_END_HIGH] * 50 + 100);
        }
        // The waiting codes must reach the slot machine before the end mark that followed them.
        Compact();
        PERS_ProfileWord(code, t);
        return;
    }
    if (g.timing == kTimingReset) {
        // The hook can skip the settle time. Otherwise the code that opens the window is itself
        // discarded, along with those of the next 300 ms.
        if (g.hook != nullptr && g.hook()) {
            g.settling = false;
        } else {
            g.settling = true;
            Start(g.settle_timer, SettleExpired, kSettleMs);
        }
    }
    g.timing = kObserving;
    Start(g.guard_timer, GuardExpired, kGuardMs);
    // Also called for codes that the settle phase then discards.
    if (g.level_cb != nullptr) g.level_cb(1);
    if (g.settling) return;  // codes of the settle phase are not used
    g.ring[g.ring_count++] = Observation{code, t};
    if (g.ring_count == kRing) Compact();
}

namespace {
void ModeEventCall(void* payload) {
    PERS_ProfileModeRecord r;
    std::memcpy(&r, payload, sizeof r);
    PERS_ProfileModeEvent(&r);
}
}  // namespace

void PERS_ProfilePostModeEvent(const PERS_ProfileModeRecord* record) {
    std::memcpy(OS_AllocCallMsg(OS_TASK_CP, ModeEventCall, sizeof *record), record, sizeof *record);
    OS_SendCallMsg(OS_TASK_CP);
}

// Maps a kind and value to a result number for the mode callback; pairs without a mapping leave -1
// and are ignored. Kind 3 with value 4 gives 2 with the extra flag and nothing without it.
void PERS_ProfileModeEvent(const PERS_ProfileModeRecord* r) {
    if (!g.active) return;
    int32_t result = -1;
    if (g.extra_flag) {
        // During the end phase only records that carry the end mark count.
        if (r->end_mark != PERS_PROFILE_END_MARK && g.timing == kEndPhase) return;
        if (r->kind == 1 && r->value == 2) result = 0;
        if (r->kind == 1 && r->value == 4) result = 1;
        if (r->kind == 3 && r->value == 4) result = 2;
    } else {
        if (r->kind == 1 && r->value == 2) result = 0;
        if (r->kind == 3 && r->value == 2) result = 1;
        if (r->kind == 2 && r->value == 0) result = 2;
    }
    if (result >= 0 && g.mode_cb != nullptr) g.mode_cb(static_cast<uint32_t>(result));
}

// True in the waiting and decided states.
bool PERS_ProfileIsIdle(void) { return g.state != kFirstDone && g.state != kEndSeen && g.state != kSecond; }
bool PERS_ProfileTimerIdle(void) { return g.timing == kTimingReset; }
void PERS_ProfileReset(void) { ResetMachine(); }

// ---- tests

uint32_t PERS_ProfileMachineState(void) { return g.state; }
uint32_t PERS_ProfileTimingState(void) { return g.timing; }
uint16_t PERS_ProfileSlotCount(void) { return g.slot_count; }
// Mode 1 with level 2 reads as 0x00010002; an index past the last slot gives 0.
uint32_t PERS_ProfileSlot(uint32_t i) {
    return i < PERS_PROFILE_SLOTS ? static_cast<uint32_t>(g.mode[i]) << 16 | g.level[i] : 0;
}
int32_t PERS_ProfileUpperOffset(void) { return g.upper; }
int32_t PERS_ProfileLowerOffset(void) { return g.lower; }
const uint8_t* PERS_ProfilePayload(void) { return g.payload; }

// Timers of a previous boot are forgotten, not deleted.
void PERS_ProfileResetForTest(void) {
    g = Module{};
}

}  // extern "C"
