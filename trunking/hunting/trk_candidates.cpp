// Hunt candidates, the excluded-channel list, channel kinds, the channel
// generators and the measurement list.
//
// All lists and generators belong to the "CP task"; the MPT1327 layer and
// the trunked application reach them through the Post functions.
#include "trunking/hunting/trk_candidates.h"

#include <cstring>

#include "net/dialup.h"
#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"
#include "system/util_random.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_site_list.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_background.h"

namespace {

// Holds what a hunt chooses from and decides with: candidate channels, excluded channels and a
// ranked list of sampled levels. A generator picks a channel and a kind, TRK_MakeKindPair turns
// both into a channel word, and the weak code given to the next call decides whether the walk
// tries another kind or moves on. TRK_RecordMeasurement files a sample under its channel word, and
// TRK_IsBetterChannel weighs two results against each other. The state is file-level and has no
// lock here, so requests from other tasks are copied into messages that run on OS_TASK_CP.
// Rebuilding the list, adding a stored candidate and removing a candidate end by writing the
// stored entries back to the network's slots.
constexpr uint16_t kChannelMask = TRK_CHANNEL_NUMBER_MASK;
// MPT1327 channel numbers end here: a kind 1 beyond it is no channel.
constexpr uint16_t kMptHighestChannel = 1023;
constexpr int16_t kDefaultLevel = -120;
// Has the value of TRK_VN_ARMED in trk_background.h. The two must change together, or
// TRK_IsAdjacentSiteCandidate would test for another vote-now state.
constexpr uint32_t kVoteNowArmed = 1;
// Channel plans (the channel table's kind mask).
constexpr uint8_t kPlanMpt = 1;
constexpr uint8_t kPlanDmr = 2;
constexpr uint8_t kPlanBoth = 3;
constexpr uint32_t kAdjacentLookupMax = 20;

// ---- candidate list

struct CandidateList {
    uint8_t count;
    // Kept apart from the entries' own broadcast marks: clearing it hides the broadcast candidates
    // from TRK_GetBroadcastCandidates while the entries keep their marks and values.
    uint8_t any_broadcast;
    TRK_CandidateEntry entries[TRK_MAX_CANDIDATES];
};

// Order matters: the configured entries form a block at the front, and stored and broadcast
// entries follow, newest first. Channel numbers are unique in the list, since a channel is looked
// up before it is inserted.
CandidateList g_candidates;

// The bound is the capacity, not the count, because inserting and removing must reach the slot
// just past the last entry.
TRK_CandidateEntry& CandidateAt(uint32_t i) {
    if (i >= TRK_MAX_CANDIDATES) SYSERR_BoundsTrap();
    return g_candidates.entries[i];
}

// Compares plain 12-bit numbers, so the caller has to mask the variant bits off first; a word with
// such a bit set would not be found.
int FindCandidate(uint16_t number) {
    for (uint32_t i = 0; i < g_candidates.count; ++i) {
        if (CandidateAt(i).channel == number) return static_cast<int>(i);
    }
    return -1;
}

// Needs i below the count. The entries behind close up in order, which keeps the configured block
// and the newest-first order intact.
void RemoveCandidateAt(uint32_t i) {
    for (uint32_t k = i; k + 1 < g_candidates.count; ++k) CandidateAt(k) = CandidateAt(k + 1);
    --g_candidates.count;
    // The vacated slot is cleared so that nothing stale stays past the count; the candidate
    // generator reads entry 0 even when the list is empty.
    CandidateAt(g_candidates.count) = TRK_CandidateEntry{};
}

void RecomputeAnyBroadcast() {
    g_candidates.any_broadcast = 0;
    for (uint32_t i = 0; i < g_candidates.count; ++i) {
        if (CandidateAt(i).broadcast == 1) g_candidates.any_broadcast = 1;
    }
}

// A stored (2) or broadcast (3) candidate: directly behind the configured
// block, so that the newest stands first.
void AddCandidate(uint16_t channel, uint8_t preferred, uint32_t origin, uint8_t value) {
    // The mismatch is reported but the add goes on; the value is then dropped, because it is
    // stored for the broadcast origin alone.
    if (value != 0 && origin != TRK_ORIGIN_BROADCAST) {
        SYSERR_Report(TRK_ERR_BROADCAST_VALUE, SYSERR_HERE(), channel, origin);
    }
    const uint16_t number = channel & kChannelMask;
    // A channel missing from the channel table is dropped without a report.
    if (!TRK_FindChannel12(number)) return;
    int at = FindCandidate(number);
    // A stored or broadcast entry is taken out and inserted anew, which moves it to the front of
    // its block and gives it the new origin. A broadcast mark it had is lost when it comes back as
    // stored. A configured entry keeps its place and origin.
    if (at >= 0 && CandidateAt(static_cast<uint32_t>(at)).origin != TRK_ORIGIN_CONFIGURED) {
        RemoveCandidateAt(static_cast<uint32_t>(at));
        at = -1;
    }
    if (at < 0) {
        // Tested after the removal above, so a channel already listed as stored or broadcast can
        // be renewed even when 148 entries are held.
        if (g_candidates.count >= TRK_MAX_CANDIDATES) {
            // Stored and broadcast channels are not counted against the
            // configured limit, but the list has no more room.
            SYSERR_Report(TRK_ERR_CANDIDATES_FULL, SYSERR_HERE(), number, origin);
            return;
        }
        uint32_t pos = 0;
        while (pos < g_candidates.count && CandidateAt(pos).origin == TRK_ORIGIN_CONFIGURED) ++pos;
        // Shifts from the end towards pos, so that no entry is overwritten before it has been
        // copied.
        for (uint32_t k = g_candidates.count; k > pos; --k) CandidateAt(k) = CandidateAt(k - 1);
        CandidateAt(pos) = TRK_CandidateEntry{number, static_cast<uint8_t>(preferred == 1 ? 1 : 0), 0, origin, 0};
        ++g_candidates.count;
        at = static_cast<int>(pos);
    }
    // Also reached by a configured channel the site announces: it gains the mark and the value but
    // stays configured.
    if (origin == TRK_ORIGIN_BROADCAST) {
        TRK_CandidateEntry& e = CandidateAt(static_cast<uint32_t>(at));
        e.broadcast = 1;
        e.value = value;
    }
    // Replacing an entry may have removed the last broadcast mark, so the flag is derived again
    // from the whole list.
    RecomputeAnyBroadcast();
}

// The first 20 stored entries, in list order, to the current network's
// stored-candidate slots.
void RepublishStored() {
    // Starts with every slot empty, so that slots beyond the stored entries found are overwritten
    // and old channels do not linger there.
    TRK_StoredCandidate stored[TRK_STORED_CANDIDATES];
    for (TRK_StoredCandidate& s : stored) s = TRK_StoredCandidate{TRK_CANDIDATE_EMPTY, 0};
    uint32_t n = 0;
    // Stops at the slot count. Further stored entries stay in the candidate list but are not
    // written back, and as the newest stand first, the oldest are the ones left out.
    for (uint32_t i = 0; i < g_candidates.count && n < TRK_STORED_CANDIDATES; ++i) {
        const TRK_CandidateEntry& e = CandidateAt(i);
        if (e.origin == TRK_ORIGIN_STORED) stored[n++] = TRK_StoredCandidate{e.channel, e.preferred};
    }
    TRK_SetStoredCandidates(stored, TRK_STORED_CANDIDATES);
}

// A channel the serving site announced: a candidate, and an adjacent
// channel of the site in the persistent site list (the site described by the
// protocol the network runs).
void RunServingSiteChannel(void* payload) {
    TRK_BroadcastChannelRecord r;
    std::memcpy(&r, payload, sizeof r);
    const auto word = static_cast<uint16_t>(r.channel);
    // AddCandidate may refuse the channel, for example when the channel table lacks it; the site
    // list is still given the channel below.
    AddCandidate(word, static_cast<uint8_t>(r.preferred), TRK_ORIGIN_BROADCAST, r.value);
    TRK_StoreSiteAdjacentChannel(TRK_GetSystemCode(), TRK_GetControlChannel(), r.site_value, TRK_GetActiveProtocol(),
                                 word, r.value);
}

// ---- excluded-channel list

UTIL_PtrArray* g_excluded;

// Returns 0 for a match, in the manner of strcmp, so the sense is the reverse of a boolean test.
int SameNumber(const void* item, const void* key) {
    return *static_cast<const uint16_t*>(item) == *static_cast<const uint16_t*>(key) ? 0 : 1;
}

struct ExcludeRequest {
    TRK_ChannelWord channel;
    TRK_ExcludeDone* done;
};

// Runs in the "CP task". The lookup and the add happen in one call there, so two requests for the
// same channel cannot both add it. The number is stored without variant bits, which excludes the
// channel in all its kinds.
void RunExclude(void* payload) {
    ExcludeRequest r;
    std::memcpy(&r, payload, sizeof r);
    const uint16_t number = r.channel & kChannelMask;
    const bool add = g_excluded != nullptr && !TRK_IsChannelExcluded(number);
    if (add) {
        // The acquisition machine hears of it as hunt-end code 5, which a
        // running hunt ignores and which completes a stop in progress.
        auto* item = static_cast<uint16_t*>(OS_Malloc(sizeof(uint16_t)));
        *item = number;
        UTIL_PtrArrayAdd(g_excluded, item);
        TRK_AcqEventHuntNG(TRK_HUNT_END_EXCLUDED);
    }
    // Called in the "CP task" after the list has changed. It gets false both for a channel already
    // excluded and when no list exists.
    if (r.done != nullptr) r.done(add);
}

void RunClearExcluded(void*) {
    if (g_excluded != nullptr) UTIL_PtrArrayClear(g_excluded, true);
}

// ---- kinds

// The fixed DMR variant of the network as a kind: 2, 3, or 0 for none.
uint32_t FixedVariant() {
    switch (TRK_GetNetField93196()) {
        case 1: return 2;
        case 2: return 3;
        default: return 0;
    }
}

// With no fixed variant the start is drawn at random from the two DMR kinds, so a walk does not
// favour one of them.
uint32_t DmrStartKind() {
    const uint32_t fixed = FixedVariant();
    if (fixed != 0) return fixed;
    return static_cast<uint32_t>(UTIL_RandomRange(2, 3));
}

// ---- generators

struct Generator {
    // 0 means no channel has been drawn yet; a zeroed Generator is therefore a reset one.
    uint8_t started;
    uint16_t channel;
    // The start kind is set on the first call and kept while the walk moves from channel to
    // channel, so a randomly drawn DMR start holds until the generator is reset.
    TRK_KindCycle cycle;
};

// The candidate walk has a saved copy so that it can be resumed where it stopped; the table walk
// has none.
Generator g_candidate_gen;
Generator g_candidate_saved;
Generator g_table_gen;

// Looks the channel up again at each step instead of keeping an index, so the list may change
// between calls. A channel no longer listed restarts at the first entry. After the last entry the
// walk wraps: at position 2 of 3, (2 + 1) % 3 gives 0.
uint16_t NextListedChannel(uint16_t channel) {
    if (g_candidates.count == 0) return 0;
    const int at = FindCandidate(channel);
    if (at < 0) return CandidateAt(0).channel;
    return CandidateAt((static_cast<uint32_t>(at) + 1) % g_candidates.count).channel;
}

// One step of a generator: the first call takes its first channel and
// starts the kind cycle; later calls advance the kind, or the channel once
// the channel's cycle is complete. A kind 1 beyond the MPT1327 channels is
// stepped over, three results at most.
template <typename First, typename Advance>
TRK_ChannelPair GeneratorNext(Generator& g, uint32_t weak, First first, Advance advance) {
    // A retry passes through the advance branch with the same weak code, so it may change the kind
    // or move to another channel.
    for (uint32_t attempt = 1;; ++attempt) {
        if (g.started == 0) {
            g.channel = first();
            TRK_KindStart(&g.cycle);
            g.started = 1;
        } else if (TRK_KindAdvance(&g.cycle, weak)) {
            g.channel = advance(g.channel);
        }
        const TRK_ChannelPair pair = TRK_MakeKindPair(g.channel, g.cycle.current);
        // On a mixed plan with start kind 1, no fixed variant and no weak code, channel 1500 is
        // skipped as kind 1; the next pass advances to kind 2 and returns 1500 as a DMR word.
        if (g.cycle.current != 1 || (g.channel & kChannelMask) <= kMptHighestChannel) return pair;
        // Ends the loop on a plan with MPT1327 alone, where a run of channels above 1023 offers no
        // other kind. The third pair is still returned after the report.
        if (attempt == 3) {
            SYSERR_Report(TRK_ERR_GENERATOR_HIGH_MPT, SYSERR_HERE(), g.channel, 0);
            return pair;
        }
    }
}

// ---- measurement list

struct MeasurementList {
    uint8_t count;
    TRK_Measurement entries[TRK_MEASUREMENTS_MAX];
};

// Created by the first recorded sample and null again once freed; readers take null as an empty
// list. The saved copy is a separate block, so freeing one leaves the other valid.
MeasurementList* g_measurements;
MeasurementList* g_saved_measurements;

TRK_Measurement& MeasurementAt(MeasurementList* list, uint32_t i) {
    if (i >= TRK_MEASUREMENTS_MAX) SYSERR_BoundsTrap();
    return list->entries[i];
}

MeasurementList* NewMeasurementList() {
    return static_cast<MeasurementList*>(OS_Calloc(1, sizeof(MeasurementList)));
}

// Needs an existing list. It matches the full channel word, so one channel can hold up to three
// entries, one for each kind.
int FindMeasurement(TRK_ChannelWord channel) {
    for (uint32_t i = 0; i < g_measurements->count; ++i) {
        if (MeasurementAt(g_measurements, i).channel == channel) return static_cast<int>(i);
    }
    return -1;
}

// Needs i below the count. Closing up in order keeps the ranking, so no sort is needed afterwards.
void RemoveMeasurementAt(uint32_t i) {
    MeasurementList* list = g_measurements;
    for (uint32_t k = i; k + 1 < list->count; ++k) MeasurementAt(list, k) = MeasurementAt(list, k + 1);
    --list->count;
    MeasurementAt(list, list->count) = TRK_Measurement{};
}

void RemoveMeasurementOf(TRK_ChannelWord channel) {
    const int at = FindMeasurement(channel);
    if (at >= 0) RemoveMeasurementAt(static_cast<uint32_t>(at));
}

// Ranking key: a smaller class first, within a class the stronger level (a
// positive level ranks last).
uint32_t RankKey(const TRK_Measurement& m) {
    // A negative level gives at most 32768, so 65535 puts a positive level behind them within its
    // class, and the strength never spills into the class part.
    const uint32_t strength = m.level > 0 ? 65535u : static_cast<uint32_t>(-static_cast<int32_t>(m.level));
    // Class 3 at -900 gives 3 * 65536 + 900 = 197508 and class 2 at -1000 gives 132072, so the
    // weaker channel of the better class ranks first.
    return static_cast<uint32_t>(m.cls) * 65536u + strength;
}

// A bubble sort: exchanging only when the key is strictly greater leaves equal entries in their
// order and lets the loop end.
void SortMeasurements() {
    MeasurementList* list = g_measurements;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (uint32_t i = 0; i + 1 < list->count; ++i) {
            TRK_Measurement& a = MeasurementAt(list, i);
            TRK_Measurement& b = MeasurementAt(list, i + 1);
            if (RankKey(a) > RankKey(b)) {
                const TRK_Measurement t = a;
                a = b;
                b = t;
                swapped = true;
            }
        }
    }
}

}  // namespace

extern "C" {

// ---- candidate list

void TRK_RebuildCandidateList(uint8_t skip_stored) {
    // Broadcast candidates are dropped here too and come back only when the site announces them
    // again.
    g_candidates = CandidateList{};
    const uint8_t rows = TRK_CountNetRows93442();
    for (uint32_t r = 0; r < rows; ++r) {
        const TRK_NetCandidateRow row = TRK_GetNetRow93442(r);
        const uint16_t number = row.channel & kChannelMask;
        if (!TRK_FindChannel12(number)) continue;
        const int at = FindCandidate(number);
        // A channel listed in two rows keeps the place of the first and takes the preferred flag
        // of the later one.
        if (at >= 0) {
            CandidateAt(static_cast<uint32_t>(at)).preferred = row.flag;
        } else if (g_candidates.count >= TRK_MAX_CONFIGURED_CANDIDATES) {
            SYSERR_Report(TRK_ERR_CANDIDATES_FULL, SYSERR_HERE(), number, g_candidates.count);
        } else {
            CandidateAt(g_candidates.count++) = TRK_CandidateEntry{number, row.flag, 0, TRK_ORIGIN_CONFIGURED, 0};
        }
    }
    if (skip_stored == 0) {
        // The slots hold the stored candidates newest first; each add goes
        // to the front of the stored block, so the oldest is added first to
        // keep that order (and the oldest the first to fall out of 20).
        for (uint32_t i = TRK_STORED_CANDIDATES; i-- > 0;) {
            const TRK_StoredCandidate s = TRK_GetStoredCandidate(i);
            // A never-written slot reads 0: no channel either.
            if (s.channel == TRK_CANDIDATE_EMPTY || s.channel == 0) continue;
            // A stored channel that is also configured leaves the configured entry as it is, flag
            // included, and so disappears from the slots at the republish.
            AddCandidate(s.channel, static_cast<uint8_t>(s.preferred), TRK_ORIGIN_STORED, 0);
        }
    }
    // With skip_stored set the list has no stored entry at this point, so this empties the
    // network's slots.
    RepublishStored();
}

uint8_t TRK_GetCandidateCount(void) { return g_candidates.count; }

TRK_CandidateEntry TRK_GetCandidate(uint8_t index) {
    if (index >= TRK_MAX_CANDIDATES) SYSERR_BoundsTrap();
    if (index >= g_candidates.count) return TRK_CandidateEntry{};
    return CandidateAt(index);
}

void TRK_AddStoredCandidate(TRK_ChannelWord channel, uint8_t preferred) {
    // A channel already configured stays configured and is not written to the stored slots.
    AddCandidate(channel, preferred, TRK_ORIGIN_STORED, 0);
    RepublishStored();
}

void TRK_RemoveCandidate(TRK_ChannelWord channel) {
    // The last entry is kept so that a removal cannot leave the candidate generator without a
    // channel.
    if (g_candidates.count != 1) {
        const int at = FindCandidate(channel & kChannelMask);
        // The any-broadcast flag stays as it is: a flag cleared on leaving a
        // site is not raised again by a removal.
        if (at >= 0) RemoveCandidateAt(static_cast<uint32_t>(at));
    }
    RepublishStored();
}

// The entries keep their marks, so the next successful add raises the flag again if a marked entry
// is still listed.
void TRK_ClearBroadcastFlag(void) { g_candidates.any_broadcast = 0; }

uint8_t TRK_GetCandidateFlag(TRK_ChannelWord channel) {
    const int at = FindCandidate(channel & kChannelMask);
    return at < 0 ? 0 : CandidateAt(static_cast<uint32_t>(at)).preferred;
}

uint8_t TRK_GetBroadcastCandidates(uint16_t* channels, uint8_t* values, uint8_t max) {
    if (g_candidates.any_broadcast == 0) return 0;
    uint8_t n = 0;
    for (uint32_t i = 0; i < g_candidates.count; ++i) {
        const TRK_CandidateEntry& e = CandidateAt(i);
        if (e.broadcast != 1) continue;
        if (n < max) {
            if (channels != nullptr) channels[n] = e.channel;
            if (values != nullptr) values[n] = e.value;
        }
        // Counts past max on purpose: with five broadcast candidates and max 3, three are written
        // and 5 is returned. The caller must limit its own loop to max.
        ++n;
    }
    return n;
}

uint8_t TRK_IsAdjacentSiteCandidate(uint16_t channel, uint16_t system_code) {
    const uint16_t number = channel & kChannelMask;
    if (TRK_IsNetField93187Set() == 0) return 0;
    // Either being in service or having the registration mark is enough.
    if (TRK_IsInService() == 0 && TRK_GetRegistrationMark() == 0) return 0;
    // In another vote-now state, such as a measurement outstanding, no new channel is accepted.
    if (TRK_GetVoteNowState() != kVoteNowArmed) return 0;
    if (TRK_IsSiteLocked() != 0) return 0;
    if (!TRK_FindChannel12(number)) return 0;
    if (number == TRK_GetCurrentChannel12()) return 0;
    if (TRK_IsInCall()) return 0;
    // A mixed plan accepts the channel without classifying it; on other plans the running protocol
    // decides from the system code.
    if (TRK_GetChannelTableKind() == kPlanBoth) return 1;
    return TRK_OpClassifyChannel(TRK_GetActiveProtocol(), system_code).acceptable;
}

void TRK_GetStoredAdjacentChannels(uint16_t system_code, uint16_t control_channel, uint8_t protocol) {
    uint16_t channels[kAdjacentLookupMax];
    uint8_t values[kAdjacentLookupMax];
    uint32_t count = 0;
    TRK_GetSiteAdjacentChannels(system_code, control_channel, protocol, kAdjacentLookupMax, &count, channels,
                                values);
}

void TRK_PostServingSiteChannel(const TRK_BroadcastChannelRecord* record) {
    // The record is copied into the message before it is sent, so the caller may reuse its own as
    // soon as this returns.
    void* payload = OS_AllocCallMsg(OS_TASK_CP, RunServingSiteChannel, sizeof *record);
    std::memcpy(payload, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- excluded-channel list

void TRK_CreateExcludedList(void) {
    if (g_excluded != nullptr) {
        UTIL_PtrArrayClear(g_excluded, true);
    } else {
        g_excluded = UTIL_PtrArrayCreateDefault();
    }
}

void TRK_DestroyExcludedList(void) {
    if (g_excluded == nullptr) return;
    UTIL_PtrArrayClear(g_excluded, true);
    UTIL_PtrArrayDestroy(g_excluded);
    g_excluded = nullptr;
}

bool TRK_IsChannelExcluded(TRK_ChannelWord channel) {
    if (g_excluded == nullptr) return false;
    // Masking makes the answer the same for the plain channel and both DMR variants.
    const uint16_t number = channel & kChannelMask;
    return UTIL_PtrArrayContains(g_excluded, &number, SameNumber) != 0;
}

void TRK_PostExcludeChannel(TRK_ChannelWord channel, TRK_ExcludeDone* done) {
    const ExcludeRequest r{channel, done};
    void* payload = OS_AllocCallMsg(OS_TASK_CP, RunExclude, sizeof r);
    std::memcpy(payload, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_CP);
}

void TRK_PostClearExcludedList(void) { OS_PostCall(OS_TASK_CP, RunClearExcluded); }

// ---- kinds

TRK_ChannelPair TRK_MakeKindPair(uint16_t channel, uint32_t kind) {
    // Variant bits already in the input are stripped, so a full channel word may be passed in;
    // setting a second variant bit on top of the first would give an invalid word.
    const uint16_t number = channel & kChannelMask;
    const uint8_t flag = TRK_GetCandidateFlag(number);
    switch (kind) {
        case 1: return TRK_ChannelPair{number, flag, TRK_PROTOCOL_MPT1327};
        // Kind 2 of channel 0x123 gives 0x4123, and kind 3 gives 0x8123.
        case 2: return TRK_ChannelPair{static_cast<uint16_t>(number | TRK_CHANNEL_VARIANT_A), flag, TRK_PROTOCOL_DMR_TIER3};
        case 3: return TRK_ChannelPair{static_cast<uint16_t>(number | TRK_CHANNEL_VARIANT_B), flag, TRK_PROTOCOL_DMR_TIER3};
        default:
            SYSERR_Report(TRK_ERR_KIND_PAIR, SYSERR_HERE(), channel, kind);
            return TRK_ChannelPair{number, flag, 0};
    }
}

uint32_t TRK_WeakCode(int16_t level, uint8_t protocol) {
    if (level >= TRK_GetNetField92451()) return TRK_WEAK_NONE;
    if (protocol != TRK_PROTOCOL_MPT1327) return TRK_WEAK_DMR;
    // A weak MPT1327 sample on a plan with MPT1327 alone needs no code, as the channel has no
    // other kind to skip.
    if (TRK_GetChannelTableKind() != kPlanMpt) return TRK_WEAK_MIXED;
    return TRK_WEAK_NONE;
}

void TRK_KindStart(TRK_KindCycle* cycle) {
    uint32_t kind = 0;
    switch (TRK_GetChannelTableKind()) {
        case kPlanMpt: kind = 1; break;
        case kPlanDmr: kind = DmrStartKind(); break;
        case kPlanBoth:
            // On a mixed plan the walk begins with DMR when DMR Tier III is running or the
            // configuration flag is set, otherwise with MPT1327.
            kind = TRK_GetActiveProtocol() == TRK_PROTOCOL_DMR_TIER3 || DIALUP_ReadConfigFlag18C00() != 0
                       ? DmrStartKind()
                       : 1;
            break;
        default: SYSERR_Report(TRK_ERR_KIND_START_PLAN, SYSERR_HERE(), 0, 0); break;
    }
    cycle->start = kind;
    cycle->current = kind;
}

uint32_t TRK_KindNext(const TRK_KindCycle* cycle, uint32_t weak) {
    const uint32_t current = cycle->current;
    switch (TRK_GetChannelTableKind()) {
        // The next kind is the start kind here, so each step completes the cycle and moves to
        // another channel. A fixed variant on a DMR plan works the same way.
        case kPlanMpt: return 1;
        case kPlanDmr: {
            const uint32_t fixed = FixedVariant();
            if (fixed != 0) return fixed;
            // Both DMR kinds share the carrier, so after a weak sample the other is not tried;
            // returning the start kind ends the cycle.
            if (weak != TRK_WEAK_NONE) return cycle->start;
            return current == 2 ? 3 : 2;
        }
        case kPlanBoth: {
            // The carrier was too weak for MPT1327, so the DMR kinds are skipped as well and the
            // channel is done.
            if (weak == TRK_WEAK_MIXED) return cycle->start;
            const uint32_t fixed = FixedVariant();
            if (fixed != 0) return current == 1 ? fixed : 1;
            // A weak DMR sample skips the other DMR variant but still allows MPT1327. From start 3
            // the order is 3, 1, 2: weak at 3 leads to 1, while weak at 2 must lead back to 3,
            // because kind 1 has already been tried.
            if (weak == TRK_WEAK_DMR && current != 1) {
                if (cycle->start == 3) return current == 2 ? 3 : 1;
                return 1;
            }
            switch (current) {
                case 1: return 2;
                case 2: return 3;
                default: return 1;
            }
        }
        default: SYSERR_Report(TRK_ERR_KIND_PLAN, SYSERR_HERE(), current, weak); return 0;
    }
}

bool TRK_KindCycleComplete(const TRK_KindCycle* cycle, uint32_t weak) {
    const TRK_KindCycle copy = *cycle;
    return TRK_KindNext(&copy, weak) == copy.start;
}

bool TRK_KindAdvance(TRK_KindCycle* cycle, uint32_t weak) {
    if (TRK_KindCycleComplete(cycle, weak)) {
        // A weak code can complete the cycle before its last kind, so the current kind is set back
        // explicitly for the next channel.
        cycle->current = cycle->start;
        return true;
    }
    cycle->current = TRK_KindNext(cycle, weak);
    return false;
}

// ---- generators

TRK_ChannelPair TRK_CandidateGeneratorNext(uint32_t weak) {
    return GeneratorNext(
        g_candidate_gen, weak,
        [] {
            // An empty list draws 0 and reads its cleared first entry: channel 0.
            const auto i = static_cast<uint32_t>(UTIL_RandomRange(0, g_candidates.count - 1));
            return CandidateAt(i).channel;
        },
        NextListedChannel);
}

void TRK_CandidateGeneratorReset(void) { g_candidate_gen = Generator{}; }
// A copy by value: the live walk can go on or be reset without touching the saved one.
void TRK_CandidateGeneratorSave(void) { g_candidate_saved = g_candidate_gen; }
void TRK_CandidateGeneratorRestore(void) { g_candidate_gen = g_candidate_saved; }
void TRK_CandidateGeneratorDropSaved(void) { g_candidate_saved = Generator{}; }

TRK_ChannelPair TRK_TableGeneratorNext(uint32_t weak) {
    return GeneratorNext(
        g_table_gen, weak, [] { return TRK_NextTableChannel(0); },
        [](uint16_t channel) { return TRK_NextTableChannel(channel); });
}

void TRK_TableGeneratorReset(void) { g_table_gen = Generator{}; }

// ---- measurements

void TRK_RecordMeasurement(TRK_ChannelWord channel, int16_t level, uint8_t cls, uint16_t reported, uint8_t flag,
                           uint8_t protocol, uint32_t weak, uint8_t force) {
    // Must come before FindMeasurement, which reads the list without a null test.
    if (g_measurements == nullptr) g_measurements = NewMeasurementList();
    MeasurementList* list = g_measurements;
    const int16_t floor = TRK_GetNetField92451();
    int at = FindMeasurement(channel);
    if (level >= floor || force != 0) {
        if (at < 0) {
            if (list->count < TRK_MEASUREMENTS_MAX) {
                at = list->count++;
            } else {
                // Full: the last-ranked entry gives way.
                at = TRK_MEASUREMENTS_MAX - 1;
            }
            MeasurementAt(list, static_cast<uint32_t>(at)) = TRK_Measurement{};
        }
        TRK_Measurement& m = MeasurementAt(list, static_cast<uint32_t>(at));
        // The slot was cleared when it was taken, so a zero sample count marks a new entry whose
        // level has nothing to average with.
        const bool first = m.samples == 0;
        m.channel = channel;
        m.reported = reported;
        m.candidate_flag = flag;
        m.protocol = protocol;
        // The count stops at 10, but later samples still go into the level with the same weight.
        if (m.samples < TRK_MEASUREMENT_SAMPLES_MAX) ++m.samples;
        // The first match wins: a barred channel keeps its class 14 or 13 however strong the
        // sample is, and a forced sample below the floor becomes weak whatever class the protocol
        // gave.
        if (!TRK_IsChannelAllowed(channel)) {
            m.cls = TRK_CLASS_NOT_ALLOWED;
        } else if (TRK_IsChannelExcluded(channel)) {
            m.cls = TRK_CLASS_EXCLUDED;
        } else if (level < floor) {
            m.cls = TRK_CLASS_WEAK;
        } else {
            m.cls = cls == 0 ? TRK_CLASS_WEAK : cls;
        }
        if (first) {
            m.level = level;
        } else {
            // Gives old and new half the weight: -900 followed by -1000 becomes -900 - 500 + 450 =
            // -950. Halving before adding keeps the sum within 16 bits.
            m.level = static_cast<int16_t>(m.level + level / 2 - m.level / 2);
        }
        // Entries change places here, so m may refer to another channel afterwards and must not be
        // used any more.
        SortMeasurements();
    } else if (at >= 0) {
        RemoveMeasurementAt(static_cast<uint32_t>(at));
        // The carrier is too weak: the channel's other kinds go as well.
        const uint16_t number = channel & kChannelMask;
        if (weak == TRK_WEAK_MIXED && number <= kMptHighestChannel) RemoveMeasurementOf(number);
        // After a weak DMR sample the MPT1327 entry of the channel stays, since that code covers
        // the DMR kinds alone.
        if (weak == TRK_WEAK_DMR || weak == TRK_WEAK_MIXED) {
            RemoveMeasurementOf(number | TRK_CHANNEL_VARIANT_A);
            RemoveMeasurementOf(number | TRK_CHANNEL_VARIANT_B);
        }
    }
    TRK_SendMeasurementSummary();
}

TRK_Measurement TRK_GetMeasurement(uint8_t index) {
    if (g_measurements == nullptr || index >= g_measurements->count) {
        return TRK_Measurement{0, kDefaultLevel, 0, 0, 0, 0, 0};
    }
    return MeasurementAt(g_measurements, index);
}

uint8_t TRK_GetMeasurementCount(void) { return g_measurements == nullptr ? 0 : g_measurements->count; }

void TRK_FreeMeasurementList(void) {
    if (g_measurements != nullptr) OS_Free(g_measurements);
    // Set to null so that the next sample allocates a fresh list.
    g_measurements = nullptr;
}

void TRK_SaveMeasurementList(void) {
    // Without live measurements an empty copy is saved, so a later restore empties the live list
    // instead of leaving it alone.
    if (g_saved_measurements == nullptr) g_saved_measurements = NewMeasurementList();
    if (g_measurements != nullptr) {
        *g_saved_measurements = *g_measurements;
    } else {
        *g_saved_measurements = MeasurementList{};
    }
}

void TRK_RestoreMeasurementList(void) {
    // Without a saved copy the live measurements stay untouched.
    if (g_saved_measurements == nullptr) return;
    if (g_measurements == nullptr) g_measurements = NewMeasurementList();
    *g_measurements = *g_saved_measurements;
}

void TRK_DropSavedMeasurementList(void) {
    if (g_saved_measurements != nullptr) OS_Free(g_saved_measurements);
    g_saved_measurements = nullptr;
}

bool TRK_IsBetterChannel(uint8_t a, int16_t la, uint8_t b, int16_t lb) {
    const int32_t floor = TRK_GetNetField92451();
    const int32_t ceiling = TRK_GetNetField92452();
    const int32_t ra = la;
    const int32_t cb = lb;
    // A reference that is not allowed is given up without comparing levels; the candidate just has
    // to exceed the floor by a margin.
    if (a == TRK_CLASS_NOT_ALLOWED && b != TRK_CLASS_NOT_ALLOWED) return cb > floor + TRK_GetNetField92448();
    if (b == TRK_CLASS_NOT_ALLOWED && a != TRK_CLASS_NOT_ALLOWED) return false;
    const bool a_protocol = a <= 10;
    const bool b_protocol = b <= 10;
    if (a_protocol && b_protocol) {
        if (b > a) return false;
        // Within the same class the candidate must win by more than the margin, and the reference
        // must not be above the ceiling. With margin 60 and ceiling -800, a reference at -900
        // loses to -830 (70 above), but one at -750 is kept however strong the candidate is.
        if (b == a) return cb - ra > TRK_GetNetField92447() && ra <= ceiling;
        // A better class, which is a smaller number, wins even with a weaker level, provided it
        // clears the floor by its own margin.
        return cb > floor + TRK_GetNetField92449();
    }
    if (!a_protocol && b_protocol) return cb > floor + TRK_GetNetField92448();
    // A channel with a protocol class is not given up for one that has a core class, whatever the
    // levels.
    if (a_protocol) return false;
    // Both have core classes, or both are not allowed: the class numbers are not compared, and
    // level margin and ceiling decide.
    return cb - ra > TRK_GetNetField92446() && ra <= ceiling;
}

void TRK_CandidatesResetForTest(void) {
    g_candidates = CandidateList{};
    g_excluded = nullptr;
    g_candidate_gen = Generator{};
    g_candidate_saved = Generator{};
    g_table_gen = Generator{};
    g_measurements = nullptr;
    g_saved_measurements = nullptr;
}

}  // extern "C"

void TRK_PostSampleResult(const TRK_BroadcastChannelRecord* record) { TRK_PostServingSiteChannel(record); }
