// Location zones: configuration and loading. The zone, point and action
// tables of database 1 are read into heap arrays in slices of 10 entries,
// yielding through the idle-time deferral between slices, and are then
// handed to the scans and to the controller.
// "PERS task".
#include "location/zones/loc_zones.h"

#include <cstring>
#include <iterator>

#include "location/zones/loc_actions.h"
#include "storage/db_image.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"

namespace {

// Parameters of database 1.
constexpr DB_ParamId kZoneTable = 0x0161FF;
// Ids ending in FF name a whole table and are passed to DB_GetEntryCount; the ids beside them are
// columns, read one value per entry index.
constexpr DB_ParamId kZoneFirstPoint = 0x016102;
constexpr DB_ParamId kZonePointCount = 0x016103;
constexpr DB_ParamId kZoneShape = 0x016104;
constexpr DB_ParamId kZoneRadius = 0x016105;
constexpr DB_ParamId kZoneEntryFirst = 0x016106;
constexpr DB_ParamId kZoneEntryCount = 0x016107;
constexpr DB_ParamId kZoneExitFirst = 0x016108;
constexpr DB_ParamId kZoneExitCount = 0x016109;
constexpr DB_ParamId kPointTable = 0x0162FF;
constexpr DB_ParamId kPointLatitude = 0x016200;
constexpr DB_ParamId kPointLongitude = 0x016201;
constexpr DB_ParamId kActionTable = 0x0129FF;
constexpr DB_ParamId kActionCode = 0x012901;
constexpr DB_ParamId kActionValue = 0x012902;
constexpr DB_ParamId kDefaultTable = 0x012BFF;
constexpr DB_ParamId kDefaultCode = 0x012B00;
constexpr DB_ParamId kDefaultValue = 0x012B01;
// Single settings from here on: these are read at entry 0 and have no table id.
constexpr DB_ParamId kPreferredClass = 0x012614;
constexpr DB_ParamId kLocationMode = 0x012616;
constexpr DB_ParamId kMemoryRadius = 0x012618;
constexpr DB_ParamId kKeepSelection = 0x012626;
constexpr DB_ParamId kRequestLifetime = 0x012627;  // units of 5 s
constexpr DB_ParamId kRetryWindow = 0x012628;      // seconds

constexpr uint32_t kRadiusUnitM = 50;
// Lies outside the zone indexes 0..500, so it cannot be mistaken for a real owner.
constexpr uint16_t kNoZone = 0xFFFF;

// Database code 1..18 -> internal action code.
constexpr uint8_t kInternalCode[19] = {0, 1, 2, 3, 4, 6, 7, 10, 11, 12, 5, 13, 15, 14, 16, 19, 20, 8, 9};

struct State {
    uint32_t retry_window_ms;
    uint32_t lifetime_ms;
    LOC_LoadJob* job;       // the load in progress
    uint32_t job_generation;  // names the load in progress to its deferred steps
};
State g{};

// The check comes before the first parameter read: LOC_GetLocationMode and LOC_StartZoneLoad
// cannot work without the database, while LOC_GetZoneCount tolerates its absence and answers 0.
void NeedDb1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, kLocationMode, SYSERR_HERE());
}

uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }
// Differs from Read in the sixth argument, 1 instead of 0. Used for the coordinates, which are
// negative in the south and west.
int32_t ReadSigned(DB_ParamId id, uint32_t entry) {
    return static_cast<int32_t>(DB_ReadParam(nullptr, id, entry, 0, 0, 1, 0));
}

// The limits themselves count as inside: a latitude of exactly 54000000 is accepted, 54000001 is
// not.
bool OutsideRange(const LOC_Point& p) {
    return p.latitude < -LOC_UNITS_90_DEGREES || p.latitude > LOC_UNITS_90_DEGREES ||
           p.longitude < -LOC_UNITS_180_DEGREES || p.longitude > LOC_UNITS_180_DEGREES;
}

// Frees whatever the job still owns. After Finish the five array pointers are null, so only the
// job itself goes; before that, the arrays go with it.
void FreeJob(LOC_LoadJob* job) {
    OS_Free(job->zones);
    OS_Free(job->zone_actions);
    OS_Free(job->actions);
    OS_Free(job->points);
    OS_Free(job->defaults);
    OS_Free(job);
}

// Deferred continuation: runs the step of the load it was asked for, unless
// that load was dropped in the meantime (the controller stopped).
void DeferredStep(uint32_t generation) {
    // A step queued for a dropped load may run after a new load has started. The null test alone
    // would let it advance the new job as well, so the generation has to match too.
    if (g.job == nullptr || generation != g.job_generation) return;
    LOC_ZoneLoadStep(g.job);
}

// Moves the half-open range [first, end) on by one slice. Starting from 0, 0 with 23 entries it
// gives 0..10, 10..20 and 20..23. Callers check that end is below count first, otherwise the range
// comes out empty.
void NextBatch(uint32_t* first, uint32_t* end, uint32_t count) {
    *first = *end;
    *end = *first + LOC_BATCH < count ? *first + LOC_BATCH : count;
}

// Fills code and value only. The zone field was already set while the zones were read and must not
// be cleared here.
void ReadActionBatch(LOC_LoadJob* job) {
    for (uint32_t i = job->action_first; i < job->action_end; ++i) {
        LOC_Action& a = job->actions[i];
        a.code = LOC_TranslateActionCode(Read(kActionCode, i));
        a.value = static_cast<uint16_t>(Read(kActionValue, i));
        if (a.code == 5) job->any_code5 = 1;
        // Value 4 does not count as use of code 16; the same exception applies to the defaults in
        // ReadDefaults.
        if (a.code == 16 && a.value != 4) job->any_code16 = 1;
        if (a.code == 19 || a.code == 20) job->any_code1920 = 1;
    }
}

void ReadPointBatch(LOC_LoadJob* job) {
    for (uint32_t i = job->point_first; i < job->point_end; ++i) {
        job->points[i].latitude = ReadSigned(kPointLatitude, i);
        job->points[i].longitude = ReadSigned(kPointLongitude, i);
    }
}

// Defaults of table 0x2B, then the generated ones: a code-16 default when
// the zones use code 16 beyond value 4 and no default does, a code-5
// default when the zones use code 5 and no default does.
void ReadDefaults(LOC_LoadJob* job) {
    // default_count includes the two spare places added by LOC_StartZoneLoad, so this is the
    // number of entries really in the table.
    const uint32_t read = job->default_count - 2;
    bool default16 = false;
    bool default5 = false;
    for (uint32_t i = 0; i < read; ++i) {
        LOC_Action& d = job->defaults[i];
        d.code = LOC_TranslateActionCode(Read(kDefaultCode, i));
        d.value = static_cast<uint16_t>(Read(kDefaultValue, i));
        d.zone = kNoZone;
        if (d.code == 16 && d.value != 4) default16 = true;
        if (d.code == 5) default5 = true;
    }
    uint32_t n = read;
    // At most two entries are appended, which is exactly the spare room: with 3 entries read, n
    // ends between 3 and 5. The any_ flags must already cover every action, so this runs after the
    // last action batch.
    if (job->any_code16 != 0 && !default16) job->defaults[n++] = {16, 4, kNoZone};
    if (job->any_code5 != 0 && !default5) job->defaults[n++] = {5, 0xFFFF, kNoZone};
    job->defaults_used = n;
    // From here the flags cover the defaults too, as Finish passes them on to the controller.
    if (default16) job->any_code16 = 1;
    if (default5) job->any_code5 = 1;
}

// A zone with a corner outside ±90° / ±180° never matches (the crossing
// products are exact only inside): it keeps no points.
void DropZonesOutOfRange(LOC_LoadJob* job) {
    // Needs all points loaded. The index first_point + p stays within the point table because
    // LOC_ReadZoneBatch has emptied zones whose range runs past it. A dropped zone keeps its
    // place, so zone indexes still match zone_actions.
    for (uint32_t z = 0; z < job->zone_count; ++z) {
        LOC_Zone& zone = job->zones[z];
        for (uint32_t p = 0; p < zone.point_count; ++p) {
            if (OutsideRange(job->points[zone.first_point + p])) {
                zone.point_count = 0;
                zone.first_point = 0;
                break;
            }
        }
    }
}

// Sizes of the zone batches of the last load (tests).
struct BatchLog {
    uint32_t count;
    uint8_t sizes[64];
};
BatchLog g_batches{};
void NoteZoneBatch(const LOC_LoadJob* job) {
    // Only the first batch of a load starts at zone 0, so this begins a new log. 501 zones make 51
    // batches, which fit in the 64 places.
    if (job->zone_first == 0) g_batches.count = 0;
    if (g_batches.count < std::size(g_batches.sizes)) {
        g_batches.sizes[g_batches.count++] = static_cast<uint8_t>(job->zone_end - job->zone_first);
    }
}

// Order matters: defaults and range checks work on the job's arrays, so they come before the
// arrays are handed over.
void Finish(LOC_LoadJob* job) {
    ReadDefaults(job);
    DropZonesOutOfRange(job);
    LOC_SetScanTables(job->zone_count, job->zones, job->points);
    const uint32_t preferred = Read(kPreferredClass, 0);
    LOC_InstallActions(job->zone_count, job->zone_actions, job->actions, job->action_count, job->defaults,
                       job->defaults_used, preferred == 0 ? 0 : preferred == 2 ? 2 : 1,
                       static_cast<uint8_t>(Read(kKeepSelection, 0)), job->any_code5, job->any_code16,
                       job->any_code1920);
    // The scans and the controller own the arrays now. The job outlives this call by one step, and
    // an abort or a new load in between would otherwise free arrays that are in use.
    job->zones = nullptr;
    job->points = nullptr;
    job->zone_actions = nullptr;
    job->actions = nullptr;
    job->defaults = nullptr;
    // The lifetime is stored in units of 5 s: a value of 12 becomes 60 s, kept as 60000 ms.
    LOC_SetRequestTimes(Read(kRetryWindow, 0), Read(kRequestLifetime, 0) * 5);
    LOC_SetMemoryRadius(Read(kMemoryRadius, 0));
}

// One state of the load; false when the load has ended (job freed).
bool StepOnce(LOC_LoadJob* job) {
    // States: 0 first zone batch, 1 further zone batches, 2 actions, 3 points and the handover, 4
    // end. Each call reads at most one batch.
    switch (job->state) {
        case 0:
            job->zone_first = 0;
            job->zone_end = 0;
            NextBatch(&job->zone_first, &job->zone_end, job->zone_count);
            LOC_ReadZoneBatch(job);
            NoteZoneBatch(job);
            job->state = 1;
            break;
        case 1:
            // After the last zone batch the next step finds nothing left here and falls through,
            // so it already reads the first actions. An empty action table falls through to the
            // points in the same way.
            if (job->zone_end < job->zone_count) {
                NextBatch(&job->zone_first, &job->zone_end, job->zone_count);
                LOC_ReadZoneBatch(job);
                NoteZoneBatch(job);
                break;
            }
            job->state = 2;
            job->action_first = 0;
            job->action_end = 0;
            [[fallthrough]];
        case 2:
            if (job->action_end < job->action_count) {
                NextBatch(&job->action_first, &job->action_end, job->action_count);
                ReadActionBatch(job);
                break;
            }
            job->state = 3;
            job->point_first = 0;
            job->point_end = 0;
            [[fallthrough]];
        case 3:
            if (job->point_end < job->point_count) {
                NextBatch(&job->point_first, &job->point_end, job->point_count);
                ReadPointBatch(job);
                // The last point batch does not yield: the handover follows in the same step.
                if (job->point_end < job->point_count) break;
            }
            Finish(job);
            job->state = 4;
            break;
        default: {
            // The completion is copied out before the job is freed, and g.job is cleared before
            // the call, so a completion that starts another load does not find the old job.
            LOC_LoadCompletion* completion = job->completion;
            g.job = nullptr;
            FreeJob(job);
            if (completion != nullptr) completion();
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

uint8_t LOC_GetLocationMode(void) {
    NeedDb1();
    const uint32_t mode = Read(kLocationMode, 0);
    // The stored value and the answer differ: 1 gives 2, 0 gives 1 if the zone table has entries
    // and 0 if not, and any other value gives 0.
    if (mode == 1) return 2;
    if (mode != 0) return 0;
    return DB_GetEntryCount(nullptr, kZoneTable) != 0 ? 1 : 0;
}

uint32_t LOC_GetZoneCount(void) {
    if (!DB_IsLoaded(1)) return 0;
    const uint32_t n = DB_GetEntryCount(nullptr, kZoneTable);
    // A table of 600 zones is cut to 501, so the highest index is 500 and LOC_ZONE_MARKER stays
    // free as a mark.
    return n < LOC_MAX_ZONES ? n : LOC_MAX_ZONES;
}

int32_t LOC_ToUnits(const LOC_CoordinateRecord* record) {
    // One degree is 60 minutes of 10000 units. 48 degrees, 30 minutes and 5000 ten-thousandths
    // give 28800000 + 300000 + 5000 = 29105000, or -29105000 for south or west.
    const int32_t units = static_cast<int32_t>(record->degrees) * 600000 + static_cast<int32_t>(record->minutes) * 10000 +
                          static_cast<int32_t>(record->minuteFraction);
    const bool negative = record->hemisphere == 2 || record->hemisphere == 4;
    return negative ? -units : units;
}

uint32_t LOC_TranslateActionCode(uint32_t database_code) {
    // The order is not one to one with the database: code 5 becomes 6, code 10 becomes 5. Codes of
    // 19 and above become 0, no action.
    return database_code < std::size(kInternalCode) ? kInternalCode[database_code] : 0;
}

// The first slice runs inside this call, and while the system stays idle the whole load does, so
// the completion may be called before this returns.
void LOC_StartZoneLoad(LOC_LoadCompletion* completion) {
    NeedDb1();
    const uint32_t zones = LOC_GetZoneCount();
    const uint32_t points = DB_GetEntryCount(nullptr, kPointTable);
    if (zones == 0 || points == 0) return;
    auto* job = static_cast<LOC_LoadJob*>(OS_Calloc(1, sizeof(LOC_LoadJob)));
    job->zone_count = zones;
    job->point_count = points;
    job->action_count = DB_GetEntryCount(nullptr, kActionTable);
    // Two extra places for the defaults that ReadDefaults may generate.
    job->default_count = DB_GetEntryCount(nullptr, kDefaultTable) + 2u;
    job->zones = static_cast<LOC_Zone*>(OS_Calloc(zones, sizeof(LOC_Zone)));
    job->zone_actions = static_cast<LOC_ZoneActions*>(OS_Calloc(zones, sizeof(LOC_ZoneActions)));
    // One entry more than needed keeps the request above zero when the action table is empty.
    job->actions = static_cast<LOC_Action*>(OS_Calloc(job->action_count + 1, sizeof(LOC_Action)));
    // Zeroed memory would name zone 0 as owner of actions that no zone refers to.
    for (uint32_t i = 0; i < job->action_count; ++i) job->actions[i].zone = kNoZone;
    job->points = static_cast<LOC_Point*>(OS_Calloc(points, sizeof(LOC_Point)));
    job->defaults = static_cast<LOC_Action*>(OS_Calloc(job->default_count, sizeof(LOC_Action)));
    job->completion = completion;
    if (g.job != nullptr) FreeJob(g.job);
    g.job = job;
    // Makes steps still queued for the replaced job return without effect.
    ++g.job_generation;
    LOC_ZoneLoadStep(job);
}

void LOC_ZoneLoadStep(LOC_LoadJob* job) {
    // One state per slice; the loop goes on while the system is idle (no
    // recursion however many slices a table takes).
    for (;;) {
        // The job is freed once this is false and must not be touched again.
        if (!StepOnce(job)) return;
        // The generation is passed instead of the job pointer, because the job may be freed before
        // the deferred call runs.
        if (!OS_DeferToBusyBee(&DeferredStep, g.job_generation)) return;
    }
}

void LOC_ReadZoneBatch(LOC_LoadJob* job) {
    for (uint32_t z = job->zone_first; z < job->zone_end; ++z) {
        LOC_Zone& zone = job->zones[z];
        zone.first_point = static_cast<uint16_t>(Read(kZoneFirstPoint, z));
        zone.point_count = static_cast<uint16_t>(Read(kZonePointCount, z));
        // A point range beyond the point table leaves the zone without points.
        if (uint32_t{zone.first_point} + zone.point_count > job->point_count) zone = LOC_Zone{};
        // Read after the reset above, so a zone that lost its points still gets its shape. Values
        // other than 1 and 2 mean polygon.
        const uint32_t shape = Read(kZoneShape, z);
        zone.shape = shape == 1 ? LOC_SHAPE_RECTANGLE : shape == 2 ? LOC_SHAPE_CIRCLE : LOC_SHAPE_POLYGON;
        // A stored 4 gives 200 m, and a squared radius of 40000.
        zone.radius_m = zone.shape == LOC_SHAPE_CIRCLE ? Read(kZoneRadius, z) * kRadiusUnitM : 0;
        zone.radius_squared = uint64_t{zone.radius_m} * zone.radius_m;
        LOC_ZoneActions& a = job->zone_actions[z];
        a.entry_first = static_cast<uint16_t>(Read(kZoneEntryFirst, z));
        a.entry_count = static_cast<uint16_t>(Read(kZoneEntryCount, z));
        a.exit_first = static_cast<uint16_t>(Read(kZoneExitFirst, z));
        a.exit_count = static_cast<uint16_t>(Read(kZoneExitCount, z));
        // A range beyond the action table gives the zone no actions there.
        if (uint32_t{a.entry_first} + a.entry_count > job->action_count) a.entry_first = a.entry_count = 0;
        // The sum is formed in 32 bits: 65530 + 10 gives 65540 and is rejected, where 16 bits
        // would wrap to 4 and pass.
        if (uint32_t{a.exit_first} + a.exit_count > job->action_count) a.exit_first = a.exit_count = 0;
        // The range checks above keep these writes inside the action table. If ranges of several
        // zones overlap, the zone read last remains as owner.
        for (uint32_t i = 0; i < a.entry_count; ++i) job->actions[a.entry_first + i].zone = static_cast<uint16_t>(z);
        for (uint32_t i = 0; i < a.exit_count; ++i) job->actions[a.exit_first + i].zone = static_cast<uint16_t>(z);
    }
}

// Both times are 0 until a load reaches its handover. The product is 32 bits wide, so the seconds
// must stay at or below 4294967.
void LOC_SetRequestTimes(uint32_t retry_window_s, uint32_t lifetime_s) {
    g.retry_window_ms = retry_window_s * 1000;
    g.lifetime_ms = lifetime_s * 1000;
}
uint32_t LOC_GetRetryWindowMs(void) { return g.retry_window_ms; }
uint32_t LOC_GetRequestLifetimeMs(void) { return g.lifetime_ms; }

// Drops a load in progress (the controller stops or restarts).
void LOC_AbortZoneLoad(void) {
    // A deferred step may still be queued; it is not cancelled but finds no job or another
    // generation. Tables already handed over stay installed.
    if (g.job == nullptr) return;
    FreeJob(g.job);
    g.job = nullptr;
    ++g.job_generation;
}

uint32_t LOC_GetZoneBatchesForTest(uint8_t* sizes, uint32_t room) {
    // Copies no more than the caller has room for and returns the number copied, not the number
    // logged.
    const uint32_t n = g_batches.count < room ? g_batches.count : room;
    std::memcpy(sizes, g_batches.sizes, n);
    return n;
}

}  // extern "C"
