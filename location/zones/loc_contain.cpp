// Location zones: containment tests and zone scans. A scan walks the zone
// table in slices of 10 zones, tests each zone by its shape (or by the
// caller's test), collects the zones that contain the position and hands
// them to the caller's completion.
// "PERS task".
#include <cstring>

#include "location/zones/loc_zones.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"

namespace {

// Tables of the current load, owned here: LOC_SetScanTables frees the old arrays and takes over
// the new ones. A zone refers to its corners by an index, first_point, into points, so both arrays
// have to be replaced together.
struct ScanTables {
    uint32_t zone_count;
    LOC_Zone* zones;
    LOC_Point* points;
    uint32_t generation;  // changes whenever the tables are replaced or freed
};
ScanTables g{};
uint32_t g_scans = 0;

// One running scan, on the heap because it outlives the call that started it. The two coordinate
// records are copied in, since the caller's pointers need not be valid once a later slice runs.
struct ScanJob {
    uint8_t collect_all;
    LOC_Position position;
    // The current slice is the half-open range first..end. OS_Calloc leaves both at 0, and each
    // slice begins where the one before ended.
    uint16_t first;
    uint16_t end;
    uint32_t arg;
    uint16_t hits;
    LOC_CoordinateRecord record_a;
    LOC_CoordinateRecord record_b;
    uint16_t* results;  // room for LOC_MAX_SCAN_HITS
    LOC_ZoneTest* test;
    LOC_ScanCompletion* completion;
    uint32_t generation;  // of the tables the scan started on
};

constexpr int64_t kHalfCircle = LOC_UNITS_180_DEGREES;

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

// Squared distance in square metres of two unit differences, truncated.
uint64_t SquaredMetres(int64_t dlon, int64_t dlat) {
    // Truncation works together with the strict comparisons against a squared radius: at a radius
    // of 5 m, 24.9 becomes 24 and is inside 25, while 25.0 is outside.
    const double dx = static_cast<double>(dlon) / LOC_UNITS_PER_METRE;
    const double dy = static_cast<double>(dlat) / LOC_UNITS_PER_METRE;
    return static_cast<uint64_t>(dx * dx + dy * dy);
}

// The result list goes first because its pointer is stored in the job.
void FreeJob(ScanJob* job) {
    OS_Free(job->results);
    OS_Free(job);
}

// One slice; false when the scan has ended (job freed).
bool StepOnce(ScanJob* job) {
    // Tables gone or replaced since the scan started: it ends without its
    // completion.
    if (g.zones == nullptr || job->generation != g.generation) {
        FreeJob(job);
        return false;
    }
    // With 23 zones the slices are 0..10, 10..20 and 20..23; the last is cut to the table's size.
    job->first = job->end;
    job->end = static_cast<uint16_t>(job->first + LOC_BATCH < g.zone_count ? job->first + LOC_BATCH : g.zone_count);
    bool stop = false;
    for (uint32_t z = job->first; z < job->end && !stop; ++z) {
        // Power-down can begin between two zones, so this is asked before each one. A suspended
        // scan ends without its completion, like one whose tables have gone.
        if (LOC_IsSuspended()) {
            FreeJob(job);
            return false;
        }
        const LOC_Zone& zone = g.zones[z];
        const LOC_Point* first = &g.points[zone.first_point];
        // A caller's test replaces the shape test completely and has to look at the shape itself
        // if it needs it.
        const bool hit = job->test != nullptr
                             ? job->test(z, &zone, first, job->position.longitude, job->position.latitude, job->arg)
                             : LOC_ZoneContains(&zone, first, job->position.longitude, job->position.latitude);
        if (!hit) continue;
        // More hits than the list holds: the first ones are kept.
        if (job->hits < LOC_MAX_SCAN_HITS) job->results[job->hits++] = static_cast<uint16_t>(z);
        if (job->collect_all == 0) stop = true;
    }
    // True asks for another slice and leaves the job alive; below this line the scan is finished,
    // by a stop or by the end of the table.
    if (!stop && job->end < g.zone_count) return true;
    const LOC_CoordinateRecord a = job->record_a;
    const LOC_CoordinateRecord b = job->record_b;
    // The list and the two records are valid only during this call, as the job is freed right
    // after it. A completion that needs them later has to copy them.
    job->completion(job->results, job->hits, &a, &b);
    FreeJob(job);
    return false;
}

// Declared ahead because DeferredStep and Drive refer to each other.
void Drive(ScanJob* job);
void DeferredStep(uint32_t address) { Drive(OS_U32ToPtr<ScanJob>(address)); }

void Drive(ScanJob* job) {
    for (;;) {
        if (!StepOnce(job)) return;
        // On true the next slice runs here at once. On false this loop lets go of the job, which
        // then belongs to DeferredStep and must not be touched here again.
        if (!OS_DeferToBusyBee(&DeferredStep, OS_PtrToU32(job))) return;
    }
}

}  // namespace

extern "C" {

// Takes ownership of both arrays, which must be OS_Free blocks or null. Passing the arrays already
// installed would free them and then keep the dead pointers.
void LOC_SetScanTables(uint32_t zone_count, LOC_Zone* zones, LOC_Point* points) {
    OS_Free(g.zones);
    OS_Free(g.points);
    g.zone_count = zone_count;
    g.zones = zones;
    g.points = points;
    // A null test would miss tables that were replaced rather than removed; the new number makes a
    // scan still running on the old ones end at its next slice.
    ++g.generation;
}

void LOC_FreeScanTables(void) { LOC_SetScanTables(0, nullptr, nullptr); }

// The first slice runs inside this call, so with a small table the completion can be called before
// it returns. Callers have to set up their state, such as a busy mark, beforehand.
void LOC_StartZoneScan(const LOC_CoordinateRecord* record_a, const LOC_CoordinateRecord* record_b,
                       LOC_Position position, uint8_t collect_all, LOC_ZoneTest* test, uint32_t arg,
                       LOC_ScanCompletion* completion) {
    auto* job = static_cast<ScanJob*>(OS_Calloc(1, sizeof(ScanJob)));
    job->results = static_cast<uint16_t*>(OS_Calloc(LOC_MAX_SCAN_HITS, sizeof(uint16_t)));
    job->collect_all = collect_all;
    job->position = position;
    job->arg = arg;
    job->record_a = *record_a;
    job->record_b = *record_b;
    job->test = test;
    job->completion = completion;
    job->generation = g.generation;
    ++g_scans;
    Drive(job);
}

// Counts the edges crossed by a line running east from the position; an odd number means inside.
// In a square from 0 to 10 on both axes, (5, 5) crosses only the edge at 10, so it is inside.
bool LOC_InPolygon(uint32_t vertex_count, const LOC_Point* first, int32_t longitude, int32_t latitude) {
    // Only the low byte counts, so 256 would become 0 corners; the callers here admit at most
    // LOC_MAX_POLYGON_POINTS. With 0 the loop does not run and the result is false.
    const uint32_t n = vertex_count & 0xFF;
    bool inside = false;
    for (uint32_t i = 0, j = n - 1; i < n; j = i++) {
        const int64_t xi = first[i].longitude;
        const int64_t yi = first[i].latitude;
        const int64_t xj = first[j].longitude;
        const int64_t yj = first[j].latitude;
        // Strictly below one vertex latitude and not below the other.
        if ((latitude < yi) == (latitude < yj)) continue;
        // The divisor cannot be 0, because an edge with equal latitudes was skipped above. The
        // 64-bit operands keep the product from overflowing 32 bits.
        const int64_t crossing = xi + (xj - xi) * (latitude - yi) / (yj - yi);
        if (longitude < crossing) inside = !inside;
    }
    return inside;
}

bool LOC_InPolygonChecked(uint32_t vertex_count, const LOC_Point* first, int32_t longitude, int32_t latitude) {
    return vertex_count != 0 && LOC_InPolygon(vertex_count, first, longitude, latitude);
}

// Corner 0 is north-west and corner 1 south-east; the borders count as inside.
bool LOC_InRectangle(const LOC_Point* corners, int32_t longitude, int32_t latitude) {
    const int64_t north = corners[0].latitude;
    const int64_t west = corners[0].longitude;
    const int64_t south = corners[1].latitude;
    int64_t east = corners[1].longitude;
    int64_t lon = longitude;
    if (east < west) {
        // Across the 180° meridian.
        east += LOC_UNITS_360_DEGREES;
        // From 170° to -170° the east side becomes 190°. A position at -175° becomes 185° and is
        // inside, while one at 175° stays as it is.
        if (lon < west) lon += LOC_UNITS_360_DEGREES;
    }
    return south <= latitude && latitude <= north && west <= lon && lon <= east;
}

// A radius_squared other than 0 decides alone; radius_m is used only when it is 0.
bool LOC_InCircle(const LOC_Point* centre, const LOC_Position* position, uint32_t radius_m, uint64_t radius_squared) {
    int64_t dlon = int64_t{position->longitude} - centre->longitude;
    // Takes the short way round: from a centre at 179.9° to -179.9° the difference is -359.8°,
    // which becomes 0.2°.
    if (dlon > kHalfCircle) dlon -= LOC_UNITS_360_DEGREES;
    if (dlon < -kHalfCircle) dlon += LOC_UNITS_360_DEGREES;
    const int64_t dlat = int64_t{position->latitude} - centre->latitude;
    if (radius_squared != 0) return SquaredMetres(dlon, dlat) < radius_squared;
    // LOC_WithinRadius takes the plain difference, so the longitude is first moved to the centre's
    // side of the 180° meridian.
    const LOC_Position adjusted{static_cast<int32_t>(centre->longitude + dlon), position->latitude};
    return LOC_WithinRadius(centre, &adjusted, radius_m);
}

// The limit itself is outside, so a radius of 0 contains nothing.
bool LOC_WithinRadius(const LOC_Point* centre, const LOC_Position* position, uint32_t radius_m) {
    const int64_t dlon = int64_t{position->longitude} - centre->longitude;
    const int64_t dlat = int64_t{position->latitude} - centre->latitude;
    return SquaredMetres(dlon, dlat) < uint64_t{radius_m} * radius_m;
}

// The corner count is checked for each shape before any corner is read, because the tests below
// rely on it.
bool LOC_ZoneContains(const LOC_Zone* zone, const LOC_Point* first_point, int32_t longitude, int32_t latitude) {
    switch (zone->shape) {
        case LOC_SHAPE_POLYGON:
            // 3..255 corners; a longer polygon never matches.
            if (zone->point_count <= 2 || zone->point_count > LOC_MAX_POLYGON_POINTS) return false;
            return LOC_InPolygon(zone->point_count, first_point, longitude, latitude);
        case LOC_SHAPE_RECTANGLE:
            return zone->point_count == 2 && LOC_InRectangle(first_point, longitude, latitude);
        case LOC_SHAPE_CIRCLE: {
            if (zone->point_count != 1) return false;
            const LOC_Position p{longitude, latitude};
            return LOC_InCircle(first_point, &p, zone->radius_m, zone->radius_squared);
        }
        default:
            return false;
    }
}

// The argument holds the key in its high half and the margin in kilometres in its low half. The
// key is checked first, so geometry is worked out only for zones that offer it. The margin widens
// circles and rectangles, not polygons.
bool LOC_TierThreeZoneTest(uint32_t zone_index, const LOC_Zone* zone, const LOC_Point* first_point,
                           int32_t longitude, int32_t latitude, uint32_t arg) {
    const auto key = static_cast<uint16_t>(arg >> 16);
    if (key == 0xFFFF || !LOC_ZoneHasSiteKey(zone_index, key)) return false;
    const uint32_t margin_m = (arg & 0xFFFF) * 1000;
    const LOC_Position p{longitude, latitude};
    switch (zone->shape) {
        case LOC_SHAPE_POLYGON:
            if (zone->point_count > LOC_MAX_POLYGON_POINTS) return false;
            return LOC_InPolygonChecked(zone->point_count, first_point, longitude, latitude);
        case LOC_SHAPE_CIRCLE:
            // The 0 makes LOC_InCircle use the widened radius instead of a square prepared for the
            // plain one.
            return zone->point_count == 1 && LOC_InCircle(first_point, &p, zone->radius_m + margin_m, 0);
        case LOC_SHAPE_RECTANGLE: {
            if (zone->point_count != 2) return false;
            if (LOC_InRectangle(first_point, longitude, latitude)) return true;
            // The rectangle's nearest point, clamped between the corners as
            // they are (a rectangle across 180° takes the plain difference).
            const int64_t west = first_point[0].longitude;
            const int64_t east = first_point[1].longitude;
            const int64_t north = first_point[0].latitude;
            const int64_t south = first_point[1].latitude;
            // For a rectangle 0..100 by 0..50 and a position at (130, 20) this gives (100, 20), so
            // the distance is taken over 30 units of longitude.
            const LOC_Point nearest{
                static_cast<int32_t>(Clamp(longitude, west < east ? west : east, west < east ? east : west)),
                static_cast<int32_t>(Clamp(latitude, south, north))};
            return LOC_WithinRadius(&nearest, &p, margin_m);
        }
        default:
            return false;
    }
}

// Looks only at the zone's entry actions, not at its exit actions. The answer is false while no
// action tables are installed, and zone_index has to mean the same zone in the scan and action
// tables.
bool LOC_ZoneHasSiteKey(uint32_t zone_index, uint16_t key) {
    uint32_t zone_count = 0;
    uint32_t action_count = 0;
    const LOC_ZoneActions* zones = LOC_GetZoneActions(&zone_count);
    const LOC_Action* actions = LOC_GetActions(&action_count);
    if (zones == nullptr || actions == nullptr || zone_index >= zone_count) return false;
    const LOC_ZoneActions& z = zones[zone_index];
    for (uint32_t i = 0; i < z.entry_count; ++i) {
        const LOC_Action& a = actions[z.entry_first + i];
        if (a.code == 5 && a.value == key) return true;
    }
    return false;
}

uint32_t LOC_GetScanCountForTest(void) { return g_scans; }

const LOC_Zone* LOC_GetScanZonesForTest(uint32_t* count) {
    *count = g.zone_count;
    return g.zones;
}

}  // extern "C"
