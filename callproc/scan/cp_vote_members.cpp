/*
 * Turns the member ring of a voting group into one heap list whose records, sampler channels and
 * sampler results share the same index. CP_VoteBuildList has to run first, since many accessors
 * index the list without checking the pointer or the index. Sampler results are copied into the
 * records, which then feed the ranking, the comparisons and the search for the next entry to visit
 * or measure. One timer steps raised detector values back down and another drops all references
 * together.
 */
#include "callproc/scan/cp_vote_members.h"

#include <cstring>

#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_trace.h"
#include "radio_hw/rx_status.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kGroupFirstLink = 0x011019;
constexpr uint32_t kLinkMember = 0x011201;
constexpr uint32_t kLinkNext = 0x011202;
constexpr uint32_t kMemberChannel = 0x010701;
constexpr uint32_t kChannelInvertRaster = 0x010501;
constexpr uint32_t kChannelOption2 = 0x010504;
constexpr uint32_t kChannelFrequency = 0x010510;
constexpr uint32_t kChannelBandwidth = 0x010511;
constexpr uint32_t kChannelDetector = 0x010513;
constexpr uint32_t kChannelSignalling = 0x010515;
constexpr uint32_t kChannelPersonality = 0x010518;
constexpr uint32_t kPersonalityUncoded = 0x011504;
constexpr uint32_t kCodedDetector = 8;
constexpr uint32_t kDetectorStep = 4;
constexpr uint32_t kDetectorRaiseMax = 16;  // raised only while at most this
constexpr uint32_t kDetectorRelaxMin = 11;  // relaxed only while above this

CP_VoteList* g_list = nullptr;
OS_Timer* g_relax = nullptr;
OS_Timer* g_reference = nullptr;

uint32_t Read(uint32_t id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }
uint16_t Read16(uint32_t id, uint32_t entry) { return static_cast<uint16_t>(Read(id, entry)); }

void NeedConfiguration(uint32_t info) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, info, SYSERR_HERE());
}

CP_VoteEntry& E(uint16_t i) { return g_list->entries[i]; }
const CP_SamplerResult& R(uint16_t i) { return g_list->results[i]; }
bool Valid(uint16_t i) { return R(i).measured != 0; }

bool Exists(const OS_Timer* t) { return t != nullptr && OS_TimerIsValid(t); }

// One member read from the configuration, with its sampler channel.
void ReadMember(uint16_t index, uint16_t member) {
    const uint16_t channel = Read16(kMemberChannel, member);
    // Coded needs both: signalling set on the channel and a personality whose uncoded flag is 0.
    // The && keeps the personality from being looked up for a channel without signalling.
    const bool coded = Read(kChannelSignalling, channel) != 0 &&
                       Read(kPersonalityUncoded, Read16(kChannelPersonality, channel)) == 0;
    const uint32_t detector = coded ? kCodedDetector : Read(kChannelDetector, channel);
    g_list->entries[index] = CP_VoteEntry{member, 0, 0, 0, 0, CP_VOTE_NO_LEVEL, 0, CP_VOTE_NO_LEVEL, 0,
                                          static_cast<uint8_t>(coded ? 1 : 0), detector};
    CP_SamplerChannel& c = g_list->channels[index];
    c = CP_SamplerChannel{};
    c.rxMode = 0;
    c.bandwidth = Read(kChannelBandwidth, channel);
    c.frequency = Read(kChannelFrequency, channel);
    bool onRaster = IOTXRX_ChannelOnRaster(c.frequency);
    if (Read(kChannelInvertRaster, channel) != 0) onRaster = !onRaster;
    c.rxOption1 = onRaster ? 1 : 0;
    c.rxOption2 = Read(kChannelOption2, channel) != 0 ? 1 : 0;
    c.detectorMode = coded ? 1 : 0;
    c.detectorValue = detector;
    c.enabled = 1;
    g_list->results[index] = CP_SamplerResult{0, CP_VOTE_NO_LEVEL, 0, 0};
}

bool AnyReference() {
    for (uint16_t i = 0; i < g_list->count; ++i) {
        if (E(i).hasReference != 0) return true;
    }
    return false;
}

// The width is scaled by 10 to the tenths of dBm that levels use, and both edges count as inside:
// a reference of -900 with a width of 3 covers -930 to -870.
bool LevelInWindow(uint16_t i, int16_t level) {
    const CP_VoteEntry& e = E(i);
    const int32_t w = 10 * static_cast<int32_t>(CP_VoteWindowWidth(e.referenceLevel));
    return e.referenceLevel - w <= level && level <= e.referenceLevel + w;
}

// A member with a reference stays out of the ranking while its level is still near that reference;
// once the level has left the window it competes again.
bool OutOfRanking(uint16_t i) { return E(i).hasReference != 0 && CP_VoteInWindow(i); }

// The value is kept twice, in the record and in the sampler's channel. Both must change together,
// or CP_VoteDetectorValue would differ from what the sampler is given.
void SetDetector(uint16_t i, uint32_t value) {
    E(i).detectorValue = value;
    g_list->channels[i].detectorValue = value;
}

// From `from`, the next entry (with wrap-around, at most count steps) that
// `skip` passes over; CP_VoteFirstAvailable when every entry is skipped.
template <typename Skip>
uint16_t StepFrom(uint16_t from, Skip skip) {
    const uint16_t n = g_list->count;
    // k runs up to n, so `from` itself is tried last: from 3 in a list of 5 the order is 4, 0, 1,
    // 2, 3. An empty list skips the loop and with it the modulo by zero.
    for (uint16_t k = 1; k <= n; ++k) {
        const uint16_t i = static_cast<uint16_t>((from + k) % n);
        if (!skip(i)) return i;
    }
    return CP_VoteFirstAvailable();
}

}  // namespace

extern "C" {

void CP_VoteBuildList(void) {
    if (g_list == nullptr) {
        g_list = static_cast<CP_VoteList*>(OS_Malloc(sizeof(CP_VoteList)));
        if (g_list == nullptr) SYSERR_Fatal(0, sizeof(CP_VoteList), SYSERR_HERE());
        std::memset(g_list, 0, sizeof(CP_VoteList));
    }
    g_list->tunedEntry = CP_VOTE_NONE;
    g_list->pendingEntry = CP_VOTE_NONE;
    g_list->count = 0;
    CP_ClearRecordCache();
    const uint32_t group = CP_VoteGroup();
    NeedConfiguration(group);

    // The links form a ring back to the first. A ring that never closes (or
    // a zero link) must not hang the radio: the walk stops at 50 members or
    // at a zero link.
    const uint16_t first = Read16(kGroupFirstLink, group);
    uint16_t link = first;
    // Each pass stores a member before it looks at the next link, so links 5, 9, 7 and back to 5
    // give three entries. The bound also keeps ReadMember inside the arrays.
    while (g_list->count < CP_VOTE_MAX_MEMBERS) {
        ReadMember(g_list->count, Read16(kLinkMember, link));
        ++g_list->count;
        link = Read16(kLinkNext, link);
        if (link == first || link == 0) break;
    }

    if (!Exists(g_relax)) g_relax = OS_TimerCreateEventForTask(CP_EVT_VOTE_RELAX, OS_TASK_CP);
    OS_TimerStartPeriodic(g_relax, CP_VOTE_RELAX_MS);
    if (!Exists(g_reference)) g_reference = OS_TimerCreateEventForTask(CP_EVT_VOTE_REFERENCE, OS_TASK_CP);
}

// The timers go first so that no new expiry is produced for a list about to be freed. An expiry
// already posted finds g_list null and its handler ignores it.
void CP_VoteFreeList(void) {
    if (g_relax != nullptr) OS_TimerDelete(&g_relax);
    if (g_reference != nullptr) OS_TimerDelete(&g_reference);
    if (g_list != nullptr) OS_Free(g_list);
    g_list = nullptr;
}

const CP_VoteList* CP_VoteGetList(void) { return g_list; }

uint16_t CP_ScanGetListCount(void) { return g_list != nullptr ? g_list->count : 0; }

uint16_t CP_VoteCountAvailable(void) {
    if (g_list == nullptr) return 0;
    uint16_t n = 0;
    for (uint16_t i = 0; i < g_list->count; ++i) n = static_cast<uint16_t>(n + (E(i).excluded == 0 ? 1 : 0));
    return n;
}

void CP_VoteDisableSampling(uint16_t i) { g_list->channels[i].enabled = 0; }

void CP_VoteSyncSampling(void) {
    for (uint16_t i = 0; i < g_list->count; ++i) g_list->channels[i].enabled = E(i).excluded == 0 ? 1 : 0;
}

uint16_t CP_VoteGetMember(uint16_t i) { return E(i).member; }

// A pending entry must have been set through CP_VotePendingFromTuned. CP_VOTE_NONE equals the
// array size, so one comparison catches both a missing entry and an index out of range.
uint16_t CP_VoteGetPending(void) {
    if (g_list->pendingEntry >= CP_VOTE_MAX_MEMBERS) SYSERR_Fatal(0, g_list->pendingEntry, SYSERR_HERE());
    return g_list->pendingEntry;
}

void CP_VotePendingFromTuned(void) { g_list->pendingEntry = g_list->tunedEntry; }
// Drops only the pending entry; the members and their count stay. CP_VoteGetPending is fatal from
// here until a new one is set.
void CP_ScanResetListLimit(void) {
    if (g_list != nullptr) g_list->pendingEntry = CP_VOTE_NONE;
}

void CP_ScanMarkEntry(uint16_t i, uint8_t usable, int16_t level) {
    E(i).measured = 1;
    E(i).usable = usable;
    E(i).level = level;
}

// An entry without a result keeps its former record. Only verdict 1 makes it usable, though
// CP_ScanIsEntryActive accepts other non-zero verdicts too.
void CP_VoteTakeResult(uint16_t i) {
    if (!Valid(i)) return;
    E(i).measured = 1;
    E(i).usable = R(i).verdict == 1 ? 1 : 0;
    E(i).level = R(i).level;
}

bool CP_VoteResultLevel(uint16_t i, int16_t* level) {
    *level = CP_VOTE_NO_LEVEL;
    if (Valid(i)) *level = R(i).level;
    return *level != CP_VOTE_NO_LEVEL;
}

bool CP_ScanIsEntryActive(uint16_t i) { return Valid(i) && R(i).verdict != 0; }
bool CP_ScanIsEntryStateOne(uint16_t i) { return Valid(i) && R(i).verdict == 1; }
bool CP_VoteResultWordSet(uint16_t i) { return Valid(i) && R(i).detect != 0; }
bool CP_VoteResultWordIsOne(uint16_t i) { return Valid(i) && R(i).detect == 1; }
bool CP_VoteIsCoded(uint16_t i) { return E(i).coded != 0; }
uint32_t CP_VoteDetectorValue(uint16_t i) { return E(i).detectorValue; }

bool CP_VoteHasReference(uint16_t i, int16_t* level) {
    if (level != nullptr) *level = E(i).referenceLevel;
    return E(i).hasReference != 0;
}

void CP_VoteSetReference(uint16_t i, int16_t level) {
    E(i).hasReference = 1;
    E(i).referenceLevel = level;
    // A running timer is not restarted, so the time counts from the first reference: with one set
    // at 0 s and another at 4 s, both are cleared at 5 s.
    if (Exists(g_reference) && !OS_TimerIsRunning(g_reference)) OS_TimerStart(g_reference, CP_VOTE_REFERENCE_MS);
    CP_ScanTraceReferences();
}

void CP_VoteClearReference(uint16_t i) {
    E(i).hasReference = 0;
    E(i).referenceLevel = CP_VOTE_NO_LEVEL;
    // The timer is shared by all entries; stopping it while another reference remains would leave
    // that one without an expiry.
    if (!AnyReference() && Exists(g_reference)) OS_TimerStop(g_reference);
    CP_ScanTraceReferences();
}

void CP_VoteClearAllReferences(void) {
    for (uint16_t i = 0; i < g_list->count; ++i) {
        E(i).hasReference = 0;
        E(i).referenceLevel = CP_VOTE_NO_LEVEL;
    }
    CP_ScanTraceReferences();
}

void CP_VoteClearVisited(void) {
    for (uint16_t i = 0; i < g_list->count; ++i) E(i).visited = 0;
}

void CP_VoteClearMeasured(void) {
    for (uint16_t i = 0; i < g_list->count; ++i) {
        E(i).measured = 0;
        E(i).usable = 0;
        E(i).level = CP_VOTE_NO_LEVEL;
    }
}

// Coded values start at 8 and climb through 12 and 16 to 20, where the test fails. Uncoded members
// keep their configured value.
void CP_VoteRaiseDetector(uint16_t i) {
    if (E(i).coded != 0 && E(i).detectorValue <= kDetectorRaiseMax) SetDetector(i, E(i).detectorValue + kDetectorStep);
}

// Takes back one raise per period: 20, 16, 12, 8. The limit of 11 lets 12 fall once more and stops
// at 8, the start value.
void CP_VoteRelaxDetectors(void) {
    for (uint16_t i = 0; i < g_list->count; ++i) {
        if (E(i).coded != 0 && E(i).detectorValue > kDetectorRelaxMin) SetDetector(i, E(i).detectorValue - kDetectorStep);
    }
}

uint16_t CP_VoteFindMember(uint16_t member) {
    uint16_t found = CP_VOTE_NONE;
    if (g_list == nullptr) return found;
    for (uint16_t i = 0; i < g_list->count; ++i) {
        if (E(i).member == member && E(i).excluded == 0) found = i;
    }
    return found;
}

bool CP_VoteFindBest(uint16_t* i) {
    for (uint16_t k = 0; k < g_list->count; ++k) {
        if (E(k).rank == 1) {
            *i = k;
            return true;
        }
    }
    return false;
}

// CP_VoteRank leaves no gaps, so false means that no ranked entry follows i. An unranked i has
// rank 0 and therefore yields the best entry.
bool CP_VoteFindNextRank(uint16_t i, uint16_t* j) {
    const uint32_t wanted = E(i).rank + 1;
    for (uint16_t k = 0; k < g_list->count; ++k) {
        if (E(k).rank == wanted) {
            *j = k;
            return true;
        }
    }
    return false;
}

CP_SamplerChannel* CP_VoteSamplerArray(void) { return g_list != nullptr ? g_list->channels : nullptr; }
CP_SamplerResult* CP_VoteResultArray(void) { return g_list != nullptr ? g_list->results : nullptr; }
uint32_t CP_VoteGetRank(uint16_t i) { return E(i).rank; }

bool CP_VoteInWindow(uint16_t i) { return LevelInWindow(i, E(i).level); }

// Ranks by insertion: an eligible entry is compared with those ranked before it, each weaker one
// moves down a place, and the new entry takes the best place given up, or the one after the
// largest rank if none is weaker. For levels -900, -800, -850 the first gets 1, the second pushes
// it to 2, and the third pushes it to 3, which ends as 3, 1, 2. On equal levels the earlier entry
// keeps the better rank, because only a strictly lower level is pushed.
void CP_VoteRank(void) {
    const uint16_t n = g_list->count;
    for (uint16_t i = 0; i < n; ++i) E(i).rank = 0;
    for (uint16_t a = 0; a < n; ++a) {
        const CP_VoteEntry& ea = E(a);
        if (ea.measured == 0 || ea.usable == 0 || ea.level == CP_VOTE_NO_LEVEL || OutOfRanking(a)) continue;
        bool anyRanked = false, pushed = false;
        uint32_t smallestPushed = 0, largest = 0;
        for (uint16_t i = 0; i < a; ++i) {
            CP_VoteEntry& ei = E(i);
            if (ei.rank == 0) continue;
            anyRanked = true;
            if (ei.level < ea.level) {
                if (!pushed || ei.rank < smallestPushed) smallestPushed = ei.rank;
                pushed = true;
                ++ei.rank;
            }
            if (ei.rank > largest) largest = ei.rank;
        }
        E(a).rank = pushed ? smallestPushed : anyRanked ? largest + 1 : 1;
    }
    CP_ScanTraceRanking();
}

// If `level` lies inside the reference window of i, one measured and usable entry that is still in
// the ranking is enough, whatever its level. Otherwise such an entry must be strictly stronger
// than `level`.
bool CP_VoteBetterThan(uint16_t i, int16_t level) {
    const bool outOfWindow = !(E(i).hasReference != 0 && LevelInWindow(i, level));
    for (uint16_t j = 0; j < g_list->count; ++j) {
        const CP_VoteEntry& e = E(j);
        if (e.measured == 0 || e.usable == 0 || OutOfRanking(j)) continue;
        if (!outOfWindow || e.level > level) return true;
    }
    return false;
}

uint16_t CP_VoteFirstAvailable(void) {
    for (uint16_t i = 0; i < g_list->count; ++i) {
        if (E(i).excluded == 0) return i;
    }
    return 0;
}

void CP_VoteFirstInRotation(uint16_t* i) {
    const uint16_t first = CP_VoteFirstAvailable();
    g_list->rotationCursor = first;
    E(first).visited = 1;
    *i = first;
}

// False tells that the round is complete: StepFrom has then fallen back to the first available
// entry, which was visited before. The mark must be read before it is set, or the answer would be
// false each time.
bool CP_VoteNextInRotation(uint16_t* i) {
    const uint16_t next =
        StepFrom(g_list->rotationCursor, [](uint16_t k) { return E(k).excluded != 0 || E(k).visited != 0; });
    g_list->rotationCursor = next;
    const bool fresh = E(next).visited == 0;
    E(next).visited = 1;
    *i = next;
    return fresh;
}

void CP_VoteSetMeasureCursor(uint16_t i, uint16_t* out) {
    g_list->baseEntry = CP_VoteChannelCurrent();
    g_list->measureCursor = i;
    if (out != nullptr) *out = i;
}

// The base entry noted by CP_VoteSetMeasureCursor goes first while it is unmeasured and not
// excluded; the others follow from the cursor. False means that the search ended on an entry
// already measured.
bool CP_VoteNextToMeasure(uint16_t* i) {
    const CP_VoteEntry& base = E(g_list->baseEntry);
    uint16_t chosen;
    if (base.measured == 0 && base.excluded == 0) {
        chosen = g_list->baseEntry;
    } else {
        chosen = StepFrom(g_list->measureCursor, [](uint16_t k) { return E(k).measured != 0 || E(k).excluded != 0; });
    }
    g_list->measureCursor = chosen;
    *i = chosen;
    return E(chosen).measured == 0;
}

// With clear at 0 the radio's state decides: mode word 1 or 2, or RF state 1, stores the present
// level, RF state 2 clears, and anything else leaves the reference alone. A non-zero clear skips
// these tests.
void CP_VoteTakeReference(uint16_t i, uint8_t clear) {
    if (clear == 0) {
        const bool set = CP_VoteModeWordOneOrTwo() || CP_VoteModeRfState() == 1;
        if (set) {
            int16_t level = CP_VOTE_NO_LEVEL;
            if (IOTXRX_ReadSignalLevel(&level) != 0) level = CP_VOTE_NO_LEVEL;
            CP_VoteSetReference(i, level);
            return;
        }
        if (CP_VoteModeRfState() != 2) return;
    }
    CP_VoteClearReference(i);
}

// The order of the tests decides the code: with a block and a suspend both in force the result is
// 5. Refusing at one available entry keeps a member for the rotation to return to.
uint32_t CP_VoteExcludeCurrent(void) {
    if (CP_VoteHoldIsBlocked() != 0) return 5;
    const uint16_t available = CP_VoteCountAvailable();
    if (CP_VoteHoldIsSuspended() != 0) return 4;
    if (CP_VoteModeIsPaused() != 0) return 3;
    if (CP_VoteChannelIsHolding() == 0) return 2;
    if (available <= 1) return 1;
    const uint16_t current = CP_VoteChannelCurrent();
    // Must be set before CP_VoteFirstInRotation, or the search could choose the member just
    // removed.
    E(current).excluded = 1;
    CP_VoteDisableSampling(current);
    CP_VoteHoldArm();
    uint16_t first = 0;
    CP_VoteFirstInRotation(&first);
    CP_VoteChannelSetCurrent(first);
    CP_VoteNotifyCurrent(E(first).member);
    return 0;
}

uint8_t CP_VoteTuneEntry(uint16_t i, const CP_VoteChannelRequest* request) {
    if (g_list == nullptr || i >= g_list->count || E(i).excluded != 0) return 0;
    const uint16_t member = E(i).member;
    if (member == 0xFFFF) SYSERR_Fatal(0, i, SYSERR_HERE());
    CP_ScanRxSetupPut(&request->rx);
    CP_ScanActivationSetup setup{};
    setup.scan_tune = 1;
    setup.option1 = request->zero;
    setup.option2 = request->coded;
    setup.word = request->detectorValue;
    CP_ScanSetupPut(&setup);
    CP_ScanOverrideClearA();
    CP_ScanOverrideClearB();
    NeedConfiguration(member);
    CP_RequestChannel(Read16(kMemberChannel, member), 0);
    g_list->tunedEntry = i;
    return 1;
}

void CP_VoteOnRelaxTimer(const OS_Message*) {
    if (g_list != nullptr) CP_VoteRelaxDetectors();
}

void CP_VoteOnReferenceTimer(const OS_Message*) {
    if (g_list != nullptr) CP_VoteClearAllReferences();
}

}  // extern "C"
