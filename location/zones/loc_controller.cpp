// Location zone controller: follows the GPS position, finds the zones that
// contain it, works out the zones entered and left, runs their actions and
// queues their requests, keeps the selection and hands it to its consumer,
// remembers where each transition happened so that a zone does not flap at
// its border, and keeps its state over power-down in settings item 22.
// "PERS task"; the GPS notice, the Tier III question, the selection timer
// and the power-down hook only post call-messages to it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/api_numbers.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "dmr_tier3/procedures/t3_location_answers.h"
#include "location/gps/gps_clients.h"
#include "location/zones/loc_actions.h"
#include "location/zones/loc_zones.h"
#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Owner of an action that belongs to no zone, such as the {16, 0} entry made in
// LOC_BuildCode16List.
constexpr uint16_t kNoZone = 0xFFFF;
// Written into every saved image at byte 6; DecodeSaved does not read it.
constexpr uint16_t kSavedMarker = 502;
// Zones are added and removed in index order during one walk, so the list can grow past
// LOC_MAX_ACTIVE before later removals shorten it.
constexpr uint32_t kWorkingRoom = 2 * LOC_MAX_ACTIVE;  // the active list during one evaluation
constexpr uint32_t kCandidateRoom = 50;
constexpr uint32_t kCollectRoom = 50;
constexpr uint32_t kCode16Room = 20;
// Greatest change on each axis, in position units, that still counts as standing still.
constexpr int32_t kStillUnits = 10;
constexpr uint32_t kSelectionLifetimeMs = 700;
// Runs 10 ms longer than kSelectionLifetimeMs, so the queue pass it starts comes after the
// lifetime of a selection request queued before the timer started.
constexpr uint32_t kSelectionTimerMs = 710;
constexpr uint32_t kGpsIntervalMs = 1000;
constexpr uint32_t kGpsTriggers = GPS_TRIG_PERIODIC | GPS_TRIG_VALIDITY;

// The saved state (settings item 22) in memory.
struct SavedMemory {
    uint16_t zone;
    float latitude;
    float longitude;
};
// Kept up to date while running and written to settings only by SaveStep. LOC_ControllerReset
// carries it over when it clears everything else.
struct Saved {
    uint32_t kind;
    uint16_t first;
    LOC_CoordinateRecord longitude;
    LOC_CoordinateRecord latitude;
    bool position_ok;  // the coordinates are a point on the globe
    uint16_t entered[LOC_MAX_ACTIVE];
    uint32_t entered_count;
    SavedMemory memory[LOC_MAX_MEMORY];
    uint32_t memory_count;
};

// All state of one controller run. LOC_ControllerReset clears it by assigning an empty object, so
// anything owned through a pointer here has to be released before that.
struct Controller {
    // Action tables and selection rules (from the zone load).
    uint32_t zone_count;
    // For each zone, the ranges of its entry and exit actions as first index and count into
    // actions. The three arrays are owned here.
    LOC_ZoneActions* zone_actions;
    LOC_Action* actions;
    uint32_t action_count;
    LOC_Action* defaults;
    uint32_t default_count;
    // 0 for no preference, otherwise 1 or 2 as returned by ClassOf.
    uint32_t preferred_class;
    uint8_t keep;
    uint8_t any_code5;
    // Zones.
    uint32_t zones_n;  // the zone count the controller started with
    // Zones taken to contain the position, in ascending order and without duplicates. This
    // includes zones that lost the selection.
    uint16_t active[LOC_MAX_ACTIVE];
    uint32_t active_count;
    // Zones treated as entered at the last evaluation: the active ones without the losers. Entered
    // and left zones are worked out against this list, not against active.
    uint16_t previous[LOC_MAX_ACTIVE];
    uint32_t previous_count;
    bool first_evaluation;
    // Selection.
    LOC_Selection applied;
    // What to apply when the position becomes valid again; it survives the empty selection applied
    // when the position is lost.
    LOC_Selection pending;
    OS_Timer* selection_timer;
    // Transition memory.
    LOC_MemoryEntry memory[LOC_MAX_MEMORY];
    uint32_t memory_count;
    uint64_t memory_radius_squared;
    // Position tracking.
    bool position_valid;
    // Set by the first update, valid or not, which is handled even when it brings no valid
    // position.
    bool position_seen;
    LOC_Position last;
    bool last_flag;
    // Held from the start of a scan until ScanDone or LOC_ControllerStop, so that at most one
    // position scan is under way.
    bool scan_busy;
    uint16_t client;
    LOC_CoordinateRecord known_longitude;
    LOC_CoordinateRecord known_latitude;
    bool known_flag;
    // Set by SaveStep; it ends a running scan and holds back further notices and evaluations until
    // the next reset.
    bool suspended;
    // Set once loading has finished. A consumer registered before that gets its first record from
    // LOC_ZonesLoaded.
    bool ready;
    Saved saved;
};
Controller g{};

// Kept over controller restarts: the consumer and the power-down hook.
LOC_SelectionConsumer* g_consumer = nullptr;
bool g_hook_registered = false;
bool g_queue_created = false;  // the request queue exists (destroyed on reset)

// Groups the selection codes for the preferred-class rule: 1, 3 and 4 form class 1, 2 and 5 form
// class 2. Other codes give 0, which means no class.
uint32_t ClassOf(uint32_t code) {
    if (code == 1 || code == 3 || code == 4) return 1;
    if (code == 2 || code == 5) return 2;
    return 0;
}

bool IsSelectionCode(uint32_t code) { return code >= 1 && code <= 5; }

bool Contains(const uint16_t* list, uint32_t count, uint16_t zone) {
    return std::find(list, list + count, zone) != list + count;
}

GPS_SignedCoordinates Degrees(const LOC_CoordinateRecord* longitude, const LOC_CoordinateRecord* latitude) {
    GPS_SignedCoordinates c{};
    // GPS_PackSignedCoordinates takes the latitude first, the reverse of the order used in this
    // code.
    GPS_PackSignedCoordinates(latitude, longitude, &c);
    return c;
}

// ---- saved state codec (settings item 22, big-endian)

void PutCoordinate(uint8_t* p, const LOC_CoordinateRecord& r) {
    be::Put16(p, r.degrees);
    be::Put16(p + 2, r.minutes);
    be::Put16(p + 4, r.minuteFraction);
    be::Put16(p + 6, 0);
    be::Put32(p + 8, r.hemisphere);
}
LOC_CoordinateRecord GetCoordinate(const uint8_t* p) {
    LOC_CoordinateRecord r{};
    r.degrees = be::Get16(p);
    r.minutes = be::Get16(p + 2);
    r.minuteFraction = be::Get16(p + 4);
    r.hemisphere = be::Get32(p + 8);
    return r;
}
void PutFloat(uint8_t* p, float f) {
    uint32_t bits = 0;
    // The bit pattern is stored, not a rounded value, so a remembered coordinate comes back
    // exactly.
    std::memcpy(&bits, &f, sizeof bits);
    be::Put32(p, bits);
}
float GetFloat(const uint8_t* p) {
    const uint32_t bits = be::Get32(p);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Kind is at 0, first value at 4, marker at 6, coordinates at 8 and 20, entered zones from 32 and
// their count at 72, memory from 76 and its count at 316. The gaps fit 20 records each: 32 + 20 *
// 2 = 72 and 76 + 20 * 12 = 316. DecodeSaved must change with it.
void EncodeSaved(const Saved& s, uint8_t* out) {
    // Clears unused records and padding, so the same state gives the same image.
    std::memset(out, 0, LOC_SAVED_STATE_BYTES);
    be::Put32(out, s.kind);
    be::Put16(out + 4, s.first);
    be::Put16(out + 6, kSavedMarker);
    PutCoordinate(out + 8, s.longitude);
    PutCoordinate(out + 20, s.latitude);
    for (uint32_t i = 0; i < s.entered_count; ++i) be::Put16(out + 32 + 2 * i, s.entered[i]);
    be::Put16(out + 72, static_cast<uint16_t>(s.entered_count));
    for (uint32_t i = 0; i < s.memory_count; ++i) {
        uint8_t* m = out + 76 + 12 * i;
        be::Put16(m, s.memory[i].zone);
        PutFloat(m + 4, s.memory[i].latitude);
        PutFloat(m + 8, s.memory[i].longitude);
    }
    be::Put16(out + 316, static_cast<uint16_t>(s.memory_count));
}

// Stored data: counts above 20 are cut to 20, memory entries whose floats
// are not finite are dropped.
// A coordinate within +-limit degrees, minutes 0..59 and ten-thousandths
// 0..9999. Settings item 22 is outside input (an old or damaged image):
// anything else would overflow the unit conversion and the "still" test.
bool InRange(const LOC_CoordinateRecord& r, uint32_t limit) {
    if (r.minutes >= 60 || r.minuteFraction >= 10000) return false;
    // The limit is allowed only as a whole degree: 180° 0.0000' passes and 180° 0.0001' does not.
    return r.degrees < limit || (r.degrees == limit && r.minutes == 0 && r.minuteFraction == 0);
}

void DecodeSaved(const uint8_t* in, Saved* s) {
    *s = Saved{};
    s->kind = be::Get32(in);
    s->first = be::Get16(in + 4);
    s->longitude = GetCoordinate(in + 8);
    s->latitude = GetCoordinate(in + 20);
    s->position_ok = InRange(s->longitude, 180) && InRange(s->latitude, 90);
    // One bad coordinate clears both, so a good longitude is never paired with a made-up latitude.
    // The zones and the memory are still read.
    if (!s->position_ok) {
        s->longitude = LOC_CoordinateRecord{};
        s->latitude = LOC_CoordinateRecord{};
    }
    // The count is cut before the loop because it bounds writes into a fixed array.
    s->entered_count = std::min<uint32_t>(be::Get16(in + 72), LOC_MAX_ACTIVE);
    for (uint32_t i = 0; i < s->entered_count; ++i) s->entered[i] = be::Get16(in + 32 + 2 * i);
    const uint32_t n = std::min<uint32_t>(be::Get16(in + 316), LOC_MAX_MEMORY);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* m = in + 76 + 12 * i;
        const SavedMemory e{be::Get16(m), GetFloat(m + 4), GetFloat(m + 8)};
        if (!std::isfinite(e.latitude) || !std::isfinite(e.longitude)) continue;
        // Good entries close up, so memory_count can end below the stored count.
        s->memory[s->memory_count++] = e;
    }
}

// ---- consumer

bool NotifyConsumer() {
    // False tells LOC_ApplySelection that nobody received the selection; it then neither updates
    // the saved state nor starts the timer.
    if (g_consumer == nullptr) return false;
    LOC_ConsumerRecord r{};
    // Kinds 1..5 become 0..4, and 5 stands for no selection.
    r.class_code = IsSelectionCode(g.applied.kind) ? g.applied.kind - 1 : 5;
    r.any_code5 = g.any_code5;
    // Cut before it is narrowed to a byte and used as the copy length.
    r.count = static_cast<uint8_t>(std::min<uint32_t>(g.applied.count, LOC_MAX_SELECTION));
    std::copy_n(g.applied.values, r.count, r.values);
    // The record lives on this stack frame, so the consumer must copy what it wants to keep.
    g_consumer(&r);
    return true;
}

// ---- memory

uint32_t FindMemory(uint16_t zone) {
    // Gives the entry's index, or memory_count when the zone has none; callers test for that
    // value.
    for (uint32_t i = 0; i < g.memory_count; ++i) {
        if (g.memory[i].zone == zone) return i;
    }
    return g.memory_count;
}

void RemoveMemory(uint32_t i) {
    // Closing the gap keeps the entries in order of age, which lets LOC_RememberTransition drop
    // the oldest at index 0.
    std::copy(g.memory + i + 1, g.memory + g.memory_count, g.memory + i);
    --g.memory_count;
}

// Entries at least the memory radius away from the position are dropped;
// a disabled memory keeps none.
void PruneMemory(const GPS_SignedCoordinates& here) {
    // The index moves on only when an entry stays, because a removal brings the next entry to the
    // same index.
    for (uint32_t i = 0; i < g.memory_count;) {
        const GPS_SignedCoordinates there{g.memory[i].latitude, g.memory[i].longitude};
        if (g.memory_radius_squared == 0 || GPS_DistanceSquared(&here, &there) >= g.memory_radius_squared) {
            RemoveMemory(i);
        } else {
            ++i;
        }
    }
}

// ---- action lists of one evaluation

struct ActionList {
    LOC_Action items[LOC_MAX_ACTION_LIST];
    uint32_t count;
};

void AppendRange(ActionList* list, uint16_t first, uint16_t count) {
    // A range goes in whole or not at all, so a zone's actions are never run in part.
    if (list->count + count > LOC_MAX_ACTION_LIST) {
        SYSERR_Report(LOC_ERR_RANGE_FULL, SYSERR_HERE(), first, count);
        return;
    }
    std::copy_n(g.actions + first, count, list->items + list->count);
    list->count += count;
}

// Used where only some of a zone's entry actions are wanted; a full list reports the action and
// drops it.
void AppendOne(ActionList* list, const LOC_Action& a) {
    if (list->count >= LOC_MAX_ACTION_LIST) {
        SYSERR_Report(LOC_ERR_ACTION_FULL, SYSERR_HERE(), a.code, a.value);
        return;
    }
    list->items[list->count++] = a;
}

// ---- selection candidates

bool SameAsApplied(const LOC_Action& a) {
    // Codes 1 and 2 match on the code alone. Codes 3, 4 and 5 must also carry the first applied
    // value.
    if (g.applied.kind == 0 || a.code != g.applied.kind) return false;
    if (a.code < 3) return true;
    return g.applied.count != 0 && a.value == g.applied.values[0];
}

bool GroupOf(uint16_t entry, uint8_t* group) {
    uint16_t position = 0;
    return DB_GetGroupOfEntry019C(entry, group, &position);
}

bool SameGroup(uint16_t a, uint16_t b) {
    // An entry without a group matches nothing, not even itself.
    uint8_t ga = 0;
    uint8_t gb = 0;
    return GroupOf(a, &ga) && GroupOf(b, &gb) && ga == gb;
}

// The keep rule for an applied selection of kind 3, 4 or 5: the index of
// the collected entry that holds it, or count when none does.
uint32_t KeptByApplied(const LOC_Action* collected, uint32_t count) {
    if (g.applied.count == 0) return count;
    const uint16_t value = g.applied.values[0];
    if (g.applied.kind == 3 || g.applied.kind == 4) {
        uint16_t entry = value;
        // An applied value of kind 4 first has to be resolved to its entry; a value of kind 3 is
        // that entry already.
        if (g.applied.kind == 4 && !DB_ResolveListEntry(value, &entry)) return count;
        // A direct code-3 offer of the entry wins over a code-4 list holding it, even when the
        // list was collected earlier. Hence the two separate loops.
        for (uint32_t i = 0; i < count; ++i) {
            if (collected[i].code == 3 && collected[i].value == entry) return i;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t out = 0;
            if (collected[i].code == 4 && DB_FindInChain011019(collected[i].value, entry, &out)) return i;
        }
        return count;
    }
    if (g.applied.kind == 5) {
        for (uint32_t i = 0; i < count; ++i) {
            // For kind 5 another entry of the same group is enough to hold the selection.
            if (collected[i].code == 5 && SameGroup(collected[i].value, value)) return i;
        }
    }
    return count;
}

}  // namespace

extern "C" {

// ---- tables and rules from the zone load

void LOC_InstallActions(uint32_t zone_count, LOC_ZoneActions* zone_actions, LOC_Action* actions,
                        uint32_t action_count, LOC_Action* defaults, uint32_t default_count,
                        uint32_t preferred_class, uint8_t keep, uint8_t any_code5, uint8_t /*any_code16*/,
                        uint8_t any_code1920) {
    // Frees the old arrays, so the new ones must be different blocks; they belong to the
    // controller from here on. It also clears the old defaults, which is why LOC_SetDefaults has
    // to come later.
    LOC_FreeActionTables();
    g.zone_count = zone_count;
    g.zone_actions = zone_actions;
    g.actions = actions;
    g.action_count = action_count;
    for (uint32_t z = 0; z < zone_count; ++z) {
        const LOC_ZoneActions& a = zone_actions[z];
        // The owner is written into each action here because the loaded ranges only lead from zone
        // to action, while queued requests have to carry the zone with them.
        for (uint32_t i = 0; i < a.entry_count; ++i) actions[a.entry_first + i].zone = static_cast<uint16_t>(z);
        for (uint32_t i = 0; i < a.exit_count; ++i) actions[a.exit_first + i].zone = static_cast<uint16_t>(z);
    }
    g.defaults = defaults;
    g.default_count = default_count;
    g.preferred_class = preferred_class;
    g.keep = keep;
    g.any_code5 = any_code5;
    LOC_SetDefaults(defaults, default_count);  // posts 0x143B
    LOC_EnableZoneFlags(any_code1920);
    LOC_SendZoneFlags();
}

void LOC_FreeActionTables(void) {
    // LOC_SetDefaults was given this same array, so it is cleared there before the memory is
    // freed.
    if (g.defaults != nullptr) LOC_ClearDefaults();
    OS_Free(g.zone_actions);
    OS_Free(g.actions);
    OS_Free(g.defaults);
    g.zone_actions = nullptr;
    g.actions = nullptr;
    g.defaults = nullptr;
    g.zone_count = 0;
    g.action_count = 0;
    g.default_count = 0;
}

// The pointer holds only until the tables are next installed or freed.
const LOC_Action* LOC_GetActions(uint32_t* count) {
    *count = g.action_count;
    return g.actions;
}

const LOC_ZoneActions* LOC_GetZoneActions(uint32_t* zone_count) {
    *zone_count = g.zone_count;
    return g.zone_actions;
}

// The memory radius squared is formed in 64 bits (a 32-bit product wraps
// from 65536 m on and would switch the memory off).
void LOC_SetMemoryRadius(uint32_t metres) { g.memory_radius_squared = uint64_t{metres} * metres; }

// ---- selection

uint32_t LOC_BuildSelectionCandidates(uint16_t* zones, uint32_t count, LOC_Action* out, uint32_t room) {
    LOC_Action collected[kCollectRoom];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t z = zones[i];
        // Zones already marked as losers offer nothing, and nor does any zone while no tables are
        // installed.
        if (z == LOC_ZONE_MARKER || z >= g.zone_count || g.zone_actions == nullptr) continue;
        const LOC_ZoneActions& a = g.zone_actions[z];
        for (uint32_t k = 0; k < a.entry_count && n < kCollectRoom; ++k) {
            LOC_Action e = g.actions[a.entry_first + k];
            if (!IsSelectionCode(e.code)) continue;
            // Set on the copy because the loser test at the end finds a zone's offers by this
            // field.
            e.zone = z;
            collected[n++] = e;
        }
    }
    // No zone offers a selection: the defaults are returned in their order, without the class and
    // keep rules, and no zone is marked.
    if (n == 0) {
        uint32_t written = 0;
        for (uint32_t i = 0; i < g.default_count && written < room; ++i) {
            if (IsSelectionCode(g.defaults[i].code)) out[written++] = g.defaults[i];
        }
        return written;
    }
    bool kept[kCollectRoom] = {};
    // Preferred class: when offered, the other class goes.
    bool preferred_offered = false;
    for (uint32_t i = 0; i < n; ++i) preferred_offered |= g.preferred_class != 0 && ClassOf(collected[i].code) == g.preferred_class;
    bool usable[kCollectRoom];
    // When the preferred class is not offered at all, both classes stay usable; a preference alone
    // never leaves the list empty.
    for (uint32_t i = 0; i < n; ++i) usable[i] = !preferred_offered || ClassOf(collected[i].code) == g.preferred_class;
    bool done = false;
    if (g.keep != 0) {
        // The applied selection offered again stays, in front.
        for (uint32_t i = 0; i < n && !done; ++i) {
            if (!usable[i] || !SameAsApplied(collected[i])) continue;
            const LOC_Action front = collected[i];
            // Moves the entry to the front and keeps the order of the rest: [A, B, C] with i = 2
            // becomes [C, A, B]. The front matters because LOC_EvaluateZones queues the first
            // candidate.
            std::copy_backward(collected, collected + i, collected + i + 1);
            collected[0] = front;
            const bool u = usable[i];
            // The flags get the same shift, or they would belong to the wrong entries.
            std::copy_backward(usable, usable + i, usable + i + 1);
            usable[0] = u;
            // Every usable entry is kept here, so zones offering other usable selections do not
            // lose.
            for (uint32_t k = 0; k < n; ++k) kept[k] = usable[k];
            done = true;
        }
        if (!done) {
            // The same selection is not offered, but an entry may still hold it, for example
            // through a list or a group. Then only that entry is kept.
            const uint32_t i = KeptByApplied(collected, n);
            if (i < n && usable[i]) {
                kept[i] = true;
                done = true;
            }
        }
    }
    if (!done) {
        // With nothing to hold on to, the first usable entry wins.
        for (uint32_t i = 0; i < n; ++i) {
            if (!usable[i]) continue;
            kept[i] = true;
            if (collected[i].code == 5) {
                // Further entries of the winner's group join it while the run of usable code-5
                // entries lasts. For groups 1, 2, 1 followed by a code 3, the first and third are
                // kept and the search ends at the code 3.
                for (uint32_t k = i + 1; k < n && usable[k] && collected[k].code == 5; ++k) {
                    if (SameGroup(collected[k].value, collected[i].value)) kept[k] = true;
                }
            }
            break;
        }
    }
    uint32_t written = 0;
    // The room limits only what is written out; the marking below uses kept, so it does not depend
    // on the caller's room.
    for (uint32_t i = 0; i < n && written < room; ++i) {
        if (kept[i]) out[written++] = collected[i];
    }
    // A zone whose offered entries were all dropped loses: marked 501.
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t z = zones[i];
        if (z == LOC_ZONE_MARKER) continue;
        bool offered = false;
        bool any_kept = false;
        // A zone without any selection action is not offered here and therefore cannot lose.
        for (uint32_t k = 0; k < n; ++k) {
            if (collected[k].zone != z) continue;
            offered = true;
            any_kept |= kept[k];
        }
        if (offered && !any_kept) zones[i] = LOC_ZONE_MARKER;
    }
    return written;
}

uint32_t LOC_BuildCode16List(const uint16_t* zones, uint32_t count, LOC_Action* out, uint32_t* out_count) {
    uint32_t n = 0;
    // With the flag at 0 the list stays empty. Result 1 is then still returned if the list queued
    // last was not empty, so the empty list gets queued once.
    if (DB_GetFlag01821AForSelection() != 0) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t z = zones[i];
            if (z == LOC_ZONE_MARKER || z >= g.zone_count || g.zone_actions == nullptr) continue;
            const LOC_ZoneActions& a = g.zone_actions[z];
            for (uint32_t k = 0; k < a.entry_count && n < kCode16Room; ++k) {
                const LOC_Action& e = g.actions[a.entry_first + k];
                if (e.code == 16) out[n++] = e;
            }
        }
        // No zone offers code 16: the defaults of code 16, else {16, 0}.
        const bool from_zones = n != 0;
        // from_zones is fixed before this loop, since n grows inside it and would otherwise end it
        // after the first default.
        for (uint32_t i = 0; !from_zones && i < g.default_count && n < kCode16Room; ++i) {
            if (g.defaults[i].code == 16) out[n++] = g.defaults[i];
        }
        // An explicit 0 entry gives the comparison below something to differ from when the last
        // zone offering code 16 has been left.
        if (n == 0) out[n++] = {16, 0, kNoZone};
    }
    *out_count = n;
    uint32_t last_count = 0;
    const LOC_Action* last = LOC_GetLastCode16List(&last_count);
    bool same = last_count == n;
    // The owning zone counts too, so the same value offered by another zone is a new list.
    for (uint32_t i = 0; same && i < n; ++i) same = last != nullptr && last[i].value == out[i].value && last[i].zone == out[i].zone;
    if (same) return 0;
    // 0 means nothing to send. 1, for a list starting with value 0, is queued before the exit
    // actions, and 2 after the entry actions.
    return n != 0 && out[0].value != 0 ? 2 : 1;
}

// Makes a selection current and hands it to the consumer; kind 0 means none. With force an
// unchanged selection is delivered again. True is returned only for a changed selection that a
// consumer received.
bool LOC_ApplySelection(const LOC_Selection* selection, bool force) {
    bool changed = true;
    if (selection->kind != 0) {
        g.pending = *selection;
        changed = selection->kind != g.applied.kind || selection->count != g.applied.count ||
                  !std::equal(selection->values, selection->values + std::min<uint32_t>(selection->count, LOC_MAX_SELECTION),
                              g.applied.values);
    } else if (g.applied.kind != 0) {
        // The selection being taken away is kept for the return of the position. This has to
        // happen before g.applied is overwritten below.
        g.pending = g.applied;
    }
    if (!changed && !force) return false;
    g.applied = *selection;
    const bool delivered = NotifyConsumer();
    // A repeated delivery, or one without a consumer, leaves the saved state and the timer as they
    // are.
    if (!changed || !delivered) return false;
    g.saved.kind = g.applied.kind;
    g.saved.first = g.applied.count != 0 ? g.applied.values[0] : 0;
    g.saved.longitude = g.applied.longitude;
    g.saved.latitude = g.applied.latitude;
    // These coordinates come from the selection just applied, so an earlier finding about the
    // stored image no longer holds.
    g.saved.position_ok = true;
    if (g.selection_timer != nullptr) OS_TimerStart(g.selection_timer, kSelectionTimerMs);
    return true;
}

LOC_Selection LOC_GetAppliedSelection(void) { return g.applied; }

LOC_SelectionFirst LOC_GetAppliedFirst(void) {
    return {g.applied.kind, g.applied.count != 0 ? g.applied.values[0] : uint16_t{0}};
}

// ---- memory and entered zones

void LOC_RememberTransition(uint16_t zone, const LOC_CoordinateRecord* longitude,
                            const LOC_CoordinateRecord* latitude, uint8_t reported) {
    // Called twice for a transition: with reported 0 when it is found, which adds the entry, and
    // with 1 when it is recorded as entered or left, which only marks it.
    const GPS_SignedCoordinates c = Degrees(longitude, latitude);
    for (uint32_t i = 0; i < g.memory_count; ++i) {
        LOC_MemoryEntry& e = g.memory[i];
        // Exact float comparison works when both calls convert the same coordinate records in the
        // same way.
        if (e.zone == zone && e.latitude == c.latitude && e.longitude == c.longitude) {
            e.reported |= reported;
            return;
        }
    }
    // A disabled memory (radius 0) holds nothing.
    if (reported != 0 || g.memory_radius_squared == 0) return;
    // A full memory gives up its oldest entry, which frees that zone to change again.
    if (g.memory_count == LOC_MAX_MEMORY) RemoveMemory(0);
    g.memory[g.memory_count++] = {zone, c.latitude, c.longitude, 0};
}

void LOC_RecordZoneEntered(uint16_t zone, const LOC_CoordinateRecord* longitude,
                           const LOC_CoordinateRecord* latitude) {
    LOC_RememberTransition(zone, longitude, latitude, 1);
    // The transition is marked even for a zone already listed, but the list itself holds no
    // duplicates.
    if (Contains(g.saved.entered, g.saved.entered_count, zone)) return;
    // A full list keeps what it has and reports the new zone instead of adding it.
    if (g.saved.entered_count == LOC_MAX_ACTIVE) {
        SYSERR_Report(LOC_ERR_ENTERED_FULL, SYSERR_HERE(), zone, 0);
        return;
    }
    g.saved.entered[g.saved.entered_count++] = zone;
}

void LOC_RecordZoneLeft(uint16_t zone, const LOC_CoordinateRecord* longitude, const LOC_CoordinateRecord* latitude) {
    LOC_RememberTransition(zone, longitude, latitude, 1);
    // A zone that is not listed leaves the list unchanged.
    uint16_t* end = std::remove(g.saved.entered, g.saved.entered + g.saved.entered_count, zone);
    g.saved.entered_count = static_cast<uint32_t>(end - g.saved.entered);
}

}  // extern "C"

namespace {

// ---- power-down

struct HookPayload {
    uint32_t ack;  // SIG_ShutdownAck, as a 32-bit code address
};

// Runs in the "PERS task", like the other users of this state, so it cannot meet a half-finished
// evaluation.
void SaveStep(void* payload) {
    const auto* p = static_cast<const HookPayload*>(payload);
    // Set before anything is copied, so later steps leave the state alone.
    g.suspended = true;
    g.saved.memory_count = 0;
    for (uint32_t i = 0; i < g.memory_count && g.saved.memory_count < LOC_MAX_MEMORY; ++i) {
        // A transition not yet recorded as entered or left is not saved; the saved zone list does
        // not contain its effect either.
        if (g.memory[i].reported == 0) continue;
        g.saved.memory[g.saved.memory_count++] = {g.memory[i].zone, g.memory[i].latitude, g.memory[i].longitude};
    }
    uint8_t image[LOC_SAVED_STATE_BYTES];
    EncodeSaved(g.saved, image);
    if (NV_Begin()) {
        NV_WriteItem(LOC_SETTING_SAVED_STATE, image, sizeof image);
        NV_Commit(nullptr);
    }
    // Called last, after the commit, and also when NV_Begin failed, so that power-down is not held
    // up.
    if (p->ack != 0) OS_U32ToPtr<SIG_ShutdownAck>(p->ack)();
}

// Only posts a message; the acknowledgement travels along and is given by SaveStep once the state
// has been written.
void OnPowerDown(SIG_ShutdownAck* ack) {
    auto* p = static_cast<HookPayload*>(OS_AllocCallMsg(OS_TASK_PERS, &SaveStep, sizeof(HookPayload)));
    p->ack = ack != nullptr ? OS_FnToU32(ack) : 0;
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- position notices

void NoticeStep(void* payload) {
    GPS_ClientNotice n;
    std::memcpy(&n, payload, sizeof n);
    // A notice whose only reason is GPS_TRIG_TAKE_REFERENCES carries nothing to evaluate. One
    // still queued when the client was removed is caught by the zero client number.
    if ((n.reasons & ~GPS_TRIG_TAKE_REFERENCES) == 0 || g.client == 0 || g.suspended) return;
    const GPS_Position& p = n.position;
    const LOC_CoordinateRecord lon{p.lon_degrees, p.lon_minutes, p.lon_minute_fraction, 0, p.lon_hemisphere};
    const LOC_CoordinateRecord lat{p.lat_degrees, p.lat_minutes, p.lat_minute_fraction, 0, p.lat_hemisphere};
    LOC_PositionUpdate(p.fix_state == GPS_FIX_VALID, &lon, &lat);
}

void OnNotice(const GPS_ClientNotice* notice) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &NoticeStep, sizeof(GPS_ClientNotice));
    // The notice is copied into the message because NoticeStep runs after this callback has
    // returned.
    std::memcpy(payload, notice, sizeof(GPS_ClientNotice));
    OS_SendCallMsg(OS_TASK_PERS);
}

void ScanDone(const uint16_t* zones, uint32_t count, const LOC_CoordinateRecord* longitude,
              const LOC_CoordinateRecord* latitude) {
    // Cleared first, so the mark is gone even when LOC_EvaluateZones returns early.
    g.scan_busy = false;
    LOC_EvaluateZones(zones, count, longitude, latitude);
}

// ---- timers and call-messages

void ProcessQueueStep(void*) { LOC_ProcessQueue(); }
void OnSelectionTimer() {
    // A call-message carries a payload (an empty one is reported).
    auto* payload = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_PERS, &ProcessQueueStep, sizeof(uint32_t)));
    *payload = 0;
    OS_SendCallMsg(OS_TASK_PERS);
}

void RegisterConsumerStep(void* payload) {
    uint32_t address = 0;
    std::memcpy(&address, payload, sizeof address);
    g_consumer = OS_U32ToPtr<LOC_SelectionConsumer>(address);
    // A consumer that arrives after loading gets the current selection at once instead of waiting
    // for the next change.
    if (g.ready) NotifyConsumer();
}

struct TierThreePayload {
    uint16_t request;
    uint8_t margin;
};
void TierThreeStep(void* payload) {
    TierThreePayload q{};
    std::memcpy(&q, payload, sizeof q);
    LOC_AnswerTierThree(q.request, q.margin);
}

void TierThreeDone(const uint16_t*, uint32_t count, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {
    // The scan stops at its first hit, so the count only tells whether a zone matched.
    T3_PostLocationTrigger(count != 0 ? 1 : 0);
}

}  // namespace

extern "C" {

// ---- life cycle

void LOC_ControllerStart(uint8_t restore) {
    // A restart begins from nothing, also when the mode or an empty zone list then ends the start
    // below.
    LOC_ControllerStop();
    const uint32_t n = LOC_GetZoneCount();
    if (LOC_GetLocationMode() != 1 || n == 0) return;
    // Comes before LOC_ControllerInit, which fills the memory, the active zones and the known
    // position from the saved state.
    LOC_LoadSavedState();
    LOC_FreeScanTables();
    // Comes before the load, since it resets the tables and the memory radius that belong to a
    // load.
    LOC_ControllerInit(n, restore);
    LOC_StartZoneLoad(&LOC_ZonesLoaded);
}

void LOC_ControllerStop(void) {
    if (g.client != 0) GPS_RemovePositionClient(g.client);
    // Notices already posted see the 0 and are dropped in NoticeStep.
    g.client = 0;
    g.position_valid = false;
    g.position_seen = false;
    g.last_flag = false;
    g.scan_busy = false;
    g.known_flag = false;
    LOC_AbortZoneLoad();
    // Besides freeing the tables, this changes their generation, so a deferred scan ends without
    // calling ScanDone.
    LOC_FreeScanTables();
    LOC_ControllerReset();
}

void LOC_ControllerReset(void) {
    // The tables, the queue and the timer are released while g still holds their state; the
    // assignment below would lose it.
    LOC_FreeActionTables();
    if (g_queue_created) LOC_DestroyQueue();
    g_queue_created = false;
    LOC_StopFilter();
    if (g.selection_timer != nullptr) OS_TimerDelete(&g.selection_timer);
    const Saved saved = g.saved;
    // Also clears the suspended mark and the memory radius; the radius has to be set again before
    // transitions are remembered.
    g = Controller{};
    g.saved = saved;
}

void LOC_LoadSavedState(void) {
    uint8_t image[LOC_SAVED_STATE_BYTES];
    NV_ReadItem(LOC_SETTING_SAVED_STATE, image, sizeof image);
    DecodeSaved(image, &g.saved);
    // Once per boot, however often the controller restarts.
    if (!g_hook_registered) {
        g_hook_registered = true;
        SIG_AddShutdownListener(&OnPowerDown);
    }
}

void LOC_ControllerInit(uint32_t zone_count, uint8_t restore) {
    LOC_ControllerReset();
    g.zones_n = zone_count;
    for (uint32_t i = 0; i < g.saved.memory_count; ++i) {
        const SavedMemory& m = g.saved.memory[i];
        // Restored entries count as reported, so they are saved again at the next power-down
        // unless they have been dropped by then.
        g.memory[g.memory_count++] = {m.zone, m.latitude, m.longitude, 1};
    }
    if (zone_count > 0) {
        for (uint32_t i = 0; i < g.saved.entered_count && g.active_count < LOC_MAX_ACTIVE; ++i) {
            const uint16_t z = g.saved.entered[i];
            // The zone list may have changed since the state was saved, so indexes beyond it and
            // duplicates are passed over.
            if (z < zone_count && !Contains(g.active, g.active_count, z)) g.active[g.active_count++] = z;
        }
        // LOC_EvaluateZones inserts with a binary search, which needs ascending order.
        std::sort(g.active, g.active + g.active_count);
        // Worked on as a copy because building candidates can mark zones in the list it is given.
        uint16_t copy[LOC_MAX_ACTIVE];
        std::copy_n(g.active, g.active_count, copy);
        LOC_Action candidate[1];
        LOC_BuildSelectionCandidates(copy, g.active_count, candidate, 1);
        // These zones count as already entered, so the first evaluation does not run all their
        // entry actions again.
        for (uint32_t i = 0; i < g.active_count; ++i) {
            if (copy[i] != LOC_ZONE_MARKER) g.previous[g.previous_count++] = copy[i];
        }
    }
    LOC_CreateQueue();
    g_queue_created = true;
    LOC_ClearDefaults();
    g.applied = LOC_Selection{};
    g.pending = LOC_Selection{};
    g.selection_timer = OS_TimerCreate(&OnSelectionTimer);
    const uint32_t kind = g.saved.kind;
    // Only the class-1 kinds bring the saved position back, and only if its coordinates passed the
    // range check.
    if (restore != 0 && g.saved.position_ok && (kind == 1 || kind == 3 || kind == 4)) {
        g.known_longitude = g.saved.longitude;
        g.known_latitude = g.saved.latitude;
        g.known_flag = true;
    }
    LOC_ClearZoneFlags();
    LOC_SetFilterEnabled(0);
    // Lets the next evaluation repeat a few entry actions of zones that were already entered.
    g.first_evaluation = true;
}

void LOC_ZonesLoaded(void) {
    // Evaluates the restored position before GPS reports one. The position still counts as invalid
    // and unseen then, so the update first applies the empty selection and then goes on to the
    // scan.
    if (g.memory_radius_squared != 0 && g.known_flag) {
        LOC_PositionUpdate(g.position_valid, &g.known_longitude, &g.known_latitude);
    }
    g.client = GPS_AddPositionClient(&OnNotice, kGpsTriggers, GPS_CLIENT_NEEDS_RMC);
    // Without a client no notices arrive, but the failure is only reported; the rest of the start
    // still takes place.
    if (g.client == 0) {
        SYSERR_Report(LOC_ERR_GPS_CLIENT, SYSERR_HERE(), 0, 0);
    } else {
        GPS_UpdateClientParams(g.client, kGpsIntervalMs, kGpsTriggers);
    }
    if (LOC_GetLocationMode() == 1) T3_PostLocationSender(&LOC_TierThreeQuery);
    g.ready = true;
    // The consumer gets a first record even when no selection is applied; its class code is then
    // 5.
    NotifyConsumer();
}

void LOC_RegisterSelectionConsumer(LOC_SelectionConsumer* consumer) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &RegisterConsumerStep, sizeof(uint32_t));
    // A null consumer is sent as address 0 and unregisters the present one.
    const uint32_t address = consumer != nullptr ? OS_FnToU32(consumer) : 0;
    std::memcpy(payload, &address, sizeof address);
    OS_SendCallMsg(OS_TASK_PERS);
}

bool LOC_IsPositionValid(void) { return g.position_valid; }
bool LOC_IsSuspended(void) { return g.suspended; }

// ---- position

void LOC_PositionUpdate(bool valid, const LOC_CoordinateRecord* longitude, const LOC_CoordinateRecord* latitude) {
    if (!valid) {
        // Runs when validity is lost and on the very first update, not on each further invalid
        // one. Force makes sure the consumer hears of it even if nothing was selected.
        if (g.position_valid || !g.position_seen) {
            const LOC_Selection empty{};
            LOC_ApplySelection(&empty, true);
            g.position_valid = false;
            LOC_SetPositionFlag(0);
        }
        // Only a first update goes on to the scan without a valid position; this is how a restored
        // position gets evaluated.
        if (g.position_seen) return;
        g.position_seen = true;
    } else if (!g.position_valid || !g.position_seen) {
        // Copied because LOC_ApplySelection can write g.pending while it still reads its argument.
        const LOC_Selection pending = g.pending;
        LOC_ApplySelection(&pending, true);
        g.position_valid = true;
        g.position_seen = true;
        LOC_SetPositionFlag(1);
    }
    const LOC_Position here{LOC_ToUnits(longitude), LOC_ToUnits(latitude)};
    // Compared with the last position let through, not the last one received, so slow drift adds
    // up. Steps of 6 units on one axis are ignored at 6 and pass at 12.
    if (g.last_flag && std::abs(here.longitude - g.last.longitude) <= kStillUnits &&
        std::abs(here.latitude - g.last.latitude) <= kStillUnits) {
        return;
    }
    g.last = here;
    g.last_flag = true;
    if (g.scan_busy) return;
    // Set before the call because a small table is scanned within it, and ScanDone then clears the
    // mark before it returns.
    g.scan_busy = true;
    LOC_StartZoneScan(longitude, latitude, here, 1, nullptr, 0, &ScanDone);
}

// Turns a scan result into transitions: update the active zones, choose the selection, compare
// with the previous zones, then run or queue the actions. Lists are completed before anything is
// sent, so each action sees the same outcome.
void LOC_EvaluateZones(const uint16_t* zones, uint32_t count, const LOC_CoordinateRecord* longitude,
                       const LOC_CoordinateRecord* latitude) {
    if (zones == nullptr || g.suspended || g.zone_actions == nullptr || g.actions == nullptr) return;
    const GPS_SignedCoordinates here = Degrees(longitude, latitude);
    // Done first, so a zone whose remembered transition is now far enough away can change again in
    // this same pass.
    PruneMemory(here);
    // The active list follows the scan, except for zones the memory holds.
    uint16_t list[kWorkingRoom];
    uint32_t n = g.active_count;
    std::copy_n(g.active, n, list);
    for (uint32_t z = 0; z < g.zone_count; ++z) {
        const auto zone = static_cast<uint16_t>(z);
        // A zone that changed near here keeps its state, inside or outside, whatever the scan
        // says. This stops it from flapping at its border.
        if (FindMemory(zone) < g.memory_count) continue;
        const bool found = Contains(zones, count, zone);
        uint16_t* at = std::find(list, list + n, zone);
        const bool listed = at != list + n;
        if (!found && listed) {
            std::copy(at + 1, list + n, at);
            --n;
            // Remembered as unreported; the later bookkeeping marks it.
            LOC_RememberTransition(zone, longitude, latitude, 0);
        } else if (found && !listed) {
            if (n < kWorkingRoom) {
                // Inserting at the sorted place keeps the list ascending, which the next search
                // depends on.
                uint16_t* pos = std::lower_bound(list, list + n, zone);
                std::copy_backward(pos, list + n, list + n + 1);
                *pos = zone;
                ++n;
            }
            LOC_RememberTransition(zone, longitude, latitude, 0);
        }
    }
    g.active_count = 0;
    for (uint32_t i = 0; i < n && g.active_count < LOC_MAX_ACTIVE; ++i) {
        // If more than LOC_MAX_ACTIVE zones remain, the lowest indexes are kept, as the list is
        // sorted.
        if (list[i] < g.zone_count) g.active[g.active_count++] = list[i];
    }
    // The working list: the stored zones, losers marked 501.
    uint16_t working[LOC_MAX_ACTIVE];
    const uint32_t w = g.active_count;
    // Losers are marked in this copy only, so g.active still knows that the position is inside
    // them.
    std::copy_n(g.active, w, working);
    LOC_Action candidates[kCandidateRoom];
    const uint32_t candidate_count = LOC_BuildSelectionCandidates(working, w, candidates, kCandidateRoom);

    // Static storage is shared by all calls, so evaluations must not overlap or nest.
    static ActionList entry;
    static ActionList exit;
    entry.count = 0;
    exit.count = 0;
    uint16_t entered[LOC_MAX_ACTIVE];
    uint32_t entered_count = 0;
    uint16_t left[LOC_MAX_ACTIVE];
    uint32_t left_count = 0;
    for (uint32_t i = 0; i < w; ++i) {
        const uint16_t z = working[i];
        if (z >= g.zone_count) continue;
        const LOC_ZoneActions& a = g.zone_actions[z];
        // A zone that lost before and is no longer marked also comes here: it counts as entered
        // although the position was inside it all along.
        if (!Contains(g.previous, g.previous_count, z)) {
            AppendRange(&entry, a.entry_first, a.entry_count);
            if (entered_count < LOC_MAX_ACTIVE) entered[entered_count++] = z;
        } else if (g.first_evaluation) {
            for (uint32_t k = 0; k < a.entry_count; ++k) {
                const LOC_Action& e = g.actions[a.entry_first + k];
                // Zones taken over from the saved state were entered before; of their entry
                // actions only these codes are repeated.
                if (e.code == 8 || e.code == 9 || e.code == 19 || e.code == 20) AppendOne(&entry, e);
            }
        }
    }
    for (uint32_t i = 0; i < g.previous_count; ++i) {
        const uint16_t z = g.previous[i];
        // A zone that has just lost is absent from the working list under its own number, so its
        // exit actions run although the position is still inside.
        if (z >= g.zone_count || Contains(working, w, z)) continue;
        const LOC_ZoneActions& a = g.zone_actions[z];
        AppendRange(&exit, a.exit_first, a.exit_count);
        if (left_count < LOC_MAX_ACTIVE) left[left_count++] = z;
    }
    // Replaced only now, since both loops above compare against the old list.
    g.previous_count = 0;
    for (uint32_t i = 0; i < w; ++i) {
        if (working[i] != LOC_ZONE_MARKER) g.previous[g.previous_count++] = working[i];
    }
    g.first_evaluation = false;

    LOC_Action code16[kCode16Room];
    uint32_t code16_count = 0;
    const uint32_t code16_result = LOC_BuildCode16List(working, w, code16, &code16_count);
    // A list that starts with 0 goes ahead of the exit actions; one with a value waits until the
    // entry actions have been handled.
    if (code16_result == 1) LOC_QueueCode16List(code16, code16_count, longitude, latitude);

    // Exit actions come before entry actions, so where both touch the same thing the entered zone
    // has the last word.
    LOC_RunActions(exit.items, exit.count, longitude, latitude);
    LOC_QueueCallRequests(exit.items, exit.count, longitude, latitude);
    for (uint32_t i = 0; i < left_count; ++i) {
        // Queued behind the call requests of the exit actions, so the zone is recorded as left
        // after them.
        LOC_Enqueue(LOC_KIND_ZONE_LEFT, LOC_ValueWord(left[i], left[i]), 0, longitude, latitude);
    }
    for (uint32_t i = 0; i < candidate_count; ++i) {
        // The first candidate is always queued. More follow only as a run of code 5: 5, 5, 3
        // queues two, and 3, 5 queues one.
        if (i > 0 && (candidates[0].code != 5 || candidates[i].code != 5)) break;
        LOC_Enqueue(candidates[i].code, LOC_ValueWord(candidates[i].value, candidates[i].zone), kSelectionLifetimeMs,
                    longitude, latitude);
    }
    LOC_RunActions(entry.items, entry.count, longitude, latitude);
    LOC_QueueCallRequests(entry.items, entry.count, longitude, latitude);
    if (code16_result == 2) LOC_QueueCode16List(code16, code16_count, longitude, latitude);
    for (uint32_t i = 0; i < entered_count; ++i) {
        LOC_Enqueue(LOC_KIND_ZONE_ENTERED, LOC_ValueWord(entered[i], entered[i]), 0, longitude, latitude);
    }
    // Starts work on the selection and entered records, which were added without a queue pass of
    // their own.
    LOC_ProcessQueue();
}

// ---- Tier III

void LOC_TierThreeQuery(uint16_t request_number, uint8_t margin_km) {
    // Only posts the question; the lookup uses controller state and therefore runs in the "PERS
    // task".
    auto* p = static_cast<TierThreePayload*>(OS_AllocCallMsg(OS_TASK_PERS, &TierThreeStep, sizeof(TierThreePayload)));
    *p = TierThreePayload{request_number, margin_km};
    OS_SendCallMsg(OS_TASK_PERS);
}

void LOC_AnswerTierThree(uint16_t request_number, uint8_t margin_km) {
    const uint16_t key = API_NumberToEntry(request_number);
    // An unknown number is answered with 0 at once, since the asker gets its reply only through
    // the trigger.
    if (key == 0xFFFF) {
        T3_PostLocationTrigger(0);
        return;
    }
    // When the applied selection already holds the key, the answer is 1 without a position or a
    // scan.
    if (g.applied.kind == 5 && Contains(g.applied.values, std::min<uint32_t>(g.applied.count, LOC_MAX_SELECTION), key)) {
        T3_PostLocationTrigger(1);
        return;
    }
    GPS_Position p{};
    if (!GPS_GetPosition(&p) || p.fix_state != GPS_FIX_VALID) {
        T3_PostLocationTrigger(0);
        return;
    }
    const LOC_CoordinateRecord lon{p.lon_degrees, p.lon_minutes, p.lon_minute_fraction, 0, p.lon_hemisphere};
    const LOC_CoordinateRecord lat{p.lat_degrees, p.lat_minutes, p.lat_minute_fraction, 0, p.lat_hemisphere};
    const LOC_Position here{LOC_ToUnits(&lon), LOC_ToUnits(&lat)};
    // collect_all is 0 because one matching zone settles the answer. Key 7 with a margin of 2 km
    // is passed as 0x00070002.
    LOC_StartZoneScan(&lon, &lat, here, 0, &LOC_TierThreeZoneTest, uint32_t{key} << 16 | margin_km, &TierThreeDone);
}

// ---- older names

bool LOC_AreListsActive(void) { return LOC_GetLocationMode() != 0; }
void LOC_SetListRecordCallback(LOC_ListRecordCallback* callback) { LOC_RegisterSelectionConsumer(callback); }

// ---- tests

LOC_SelectionConsumer* LOC_GetSelectionConsumerForTest(void) { return g_consumer; }

// The caller's array needs room for LOC_MAX_ACTIVE zones.
uint32_t LOC_GetActiveZonesForTest(uint16_t* out) {
    std::copy_n(g.active, g.active_count, out);
    return g.active_count;
}

// The caller's array needs room for LOC_MAX_MEMORY entries.
uint32_t LOC_GetMemoryForTest(LOC_MemoryEntry* out) {
    std::copy_n(g.memory, g.memory_count, out);
    return g.memory_count;
}

void LOC_EncodeSavedStateForTest(uint8_t* out) { EncodeSaved(g.saved, out); }

bool LOC_DecodeSavedPositionForTest(const uint8_t* image, LOC_CoordinateRecord* longitude,
                                    LOC_CoordinateRecord* latitude) {
    Saved s;
    // Decodes into a local object, so the controller's saved state is not disturbed.
    DecodeSaved(image, &s);
    *longitude = s.longitude;
    *latitude = s.latitude;
    return s.position_ok;
}

const LOC_Action* LOC_GetDefaultsForTest(uint32_t* count) {
    *count = g.default_count;
    return g.defaults;
}

// The save is posted as at a real power-down, so ack is called only when the "PERS task" handles
// the message.
void LOC_RunPowerDownHookForTest(void (*ack)(void)) { OnPowerDown(ack); }

void LOC_ZonesResetForTest(void) {
    LOC_ControllerStop();
    // LOC_ControllerStop keeps the saved state on purpose, so it is cleared separately here.
    g.saved = Saved{};
    g_consumer = nullptr;
    g_hook_registered = false;
}

}  // extern "C"
