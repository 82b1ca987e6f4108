// Position clients: the table of registered clients, their setters and the
// evaluation of their triggers after each sentence; the squared distance
// and the latitude cosine tables it uses.
#include "location/gps/gps_clients.h"

#include <cyg/kernel/kapi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// Capacity starts at 2 and grows in twos up to 0xFFFE; one more step would wrap the 16-bit
// capacity to 0.
constexpr uint16_t kGrowBy = 2;
constexpr uint16_t kMaxClients = 0xFFFE;
// Square metres per square degree on a sphere of radius 6,371 km.
constexpr float kSquareMetresPerSquareDegree = 12364311552.0f;

// After creation, clients are added, removed and changed under the mutex. created says whether the
// mutex and the array exist and is tested before they are used. prev_receiving holds the receiving
// state of the last evaluation, from which the silent and resumed triggers are derived.
struct Table {
    GPS_PositionClient* clients = nullptr;
    uint16_t capacity = 0;
    uint16_t count = 0;
    uint16_t last_handle = 0;
    cyg_mutex_t mutex;
    bool created = false;
    bool prev_receiving = false;
};
Table t;

// Single-precision cosines: whole degrees 0..90, tenths 80.0..90.0,
// hundredths 89.00..90.00.
struct CosTables {
    float degrees[91];
    float tenths[101];
    float hundredths[101];
};

const CosTables& Cosines() {
    // Filled on the first call and reused from then on.
    static const CosTables tables = [] {
        CosTables c{};
        constexpr double kRad = 3.14159265358979323846 / 180.0;
        for (int i = 0; i <= 90; ++i) c.degrees[i] = static_cast<float>(std::cos(i * kRad));
        for (int i = 0; i <= 100; ++i) c.tenths[i] = static_cast<float>(std::cos((80.0 + i / 10.0) * kRad));
        for (int i = 0; i <= 100; ++i) c.hundredths[i] = static_cast<float>(std::cos((89.0 + i / 100.0) * kRad));
        // The computed cosine of 90 degrees is a tiny non-zero number, because pi is not exact in
        // a double; the last entries are therefore set to 0.
        c.tenths[100] = 0.0f;
        c.hundredths[100] = 0.0f;
        c.degrees[90] = 0.0f;
        return c;
    }();
    return tables;
}

uint64_t Now() { return OS_GetTimeMs(); }

// cyg_mutex_lock returns false when the wait was broken off without getting the mutex. Going on
// would touch the table unprotected, hence the fatal error.
void Lock() {
    if (!cyg_mutex_lock(&t.mutex)) SYSERR_Fatal(0, 0, SYSERR_CALLER());
}
void Unlock() { cyg_mutex_unlock(&t.mutex); }

// Call with the mutex held and drop the pointer before Unlock: adding a client can move the array,
// removing one shifts the entries.
GPS_PositionClient* Find(uint16_t handle) {
    for (uint16_t i = 0; i < t.count; ++i) {
        if (t.clients[i].handle == handle) return &t.clients[i];
    }
    return nullptr;
}

// Finds the client under the mutex and applies the write.
template <typename F>
bool Update(uint16_t handle, F write) {
    // Handle 0 is never given out, so it can stand for "no client" and fails like an unknown
    // handle.
    if (!t.created || handle == 0) return false;
    Lock();
    GPS_PositionClient* c = Find(handle);
    if (c != nullptr) write(*c);
    Unlock();
    return c != nullptr;
}

// Rounds tenths of 5 or more up.
int32_t Rounded(int32_t whole, uint16_t tenths) { return whole + (tenths >= 5 ? 1 : 0); }

}  // namespace

extern "C" {

// Expects x of at least -90; the sign is dropped since the cosine is even. Below 80 it
// interpolates between whole degrees: 60.5 gives the mean of the entries for 60 and 61. Nearer the
// pole the finer tables are used without interpolation.
float GPS_CosLatitude(float x) {
    const CosTables& c = Cosines();
    if (x >= 90.0f) return 0.0f;
    if (x < 0.0f) x = -x;
    if (x < 80.0f) {
        const int i = static_cast<int>(x);
        const float f = x - static_cast<float>(i);
        return c.degrees[i] + (c.degrees[i + 1] - c.degrees[i]) * f;
    }
    // Takes the nearest tenth: 85.26 becomes index 53, the cosine of 85.3.
    if (x < 89.0f) return c.tenths[static_cast<int>(std::lround((x - 80.0f) * 10.0f))];
    return c.hundredths[static_cast<int>(std::lround((x - 89.0f) * 100.0f))];
}

// Treats the area as flat, with longitude shrunk by the cosine of the mean latitude. The square
// root is left out because the client thresholds are squared as well. A latitude difference of
// 0.001 degree gives about 12364, that is roughly 111 m squared.
uint64_t GPS_DistanceSquared(const GPS_SignedCoordinates* position, const GPS_SignedCoordinates* reference) {
    const float c = GPS_CosLatitude(std::fabs(position->latitude + reference->latitude) / 2.0f);
    float dlon = reference->longitude - position->longitude;
    // Takes the short way round the date line: from 179.5 to -179.5 the difference is -359, which
    // becomes -1. The sign may flip, but only the square is used.
    if (std::fabs(dlon) >= 180.0f) dlon = std::fabs(dlon) - 360.0f;
    const float dlat = reference->latitude - position->latitude;
    const float x = c * dlon;
    return static_cast<uint64_t>((x * x + dlat * dlat) * kSquareMetresPerSquareDegree);
}

void GPS_CreateClientTable(void) {
    if (t.created) return;
    cyg_mutex_init(&t.mutex);
    t.clients = static_cast<GPS_PositionClient*>(OS_Malloc(sizeof(GPS_PositionClient) * kGrowBy));
    t.capacity = kGrowBy;
    t.count = 0;
    t.prev_receiving = false;
    t.created = true;
}

uint16_t GPS_AddPositionClient(GPS_ClientCallback* callback, uint32_t trigger_mask, uint32_t options) {
    GPS_CreateClientTable();
    Lock();
    if (t.count == t.capacity) {
        // Stops before the capacity would wrap. The limit also leaves at least one of the 65535
        // handles free, so the search below ends.
        if (t.capacity >= kMaxClients) SYSERR_Fatal(0, t.count, SYSERR_CALLER());
        const uint16_t grown = static_cast<uint16_t>(t.capacity + kGrowBy);
        auto* bigger = static_cast<GPS_PositionClient*>(OS_Malloc(sizeof(GPS_PositionClient) * grown));
        std::memcpy(static_cast<void*>(bigger), t.clients, sizeof(GPS_PositionClient) * t.count);
        OS_Free(t.clients);
        t.clients = bigger;
        t.capacity = grown;
    }
    // Handles count up from 1 and go from 0xFFFF back to 1, skipping 0 and those still in use. A
    // removed client's handle is thus not given out again until the count has come round.
    do {
        t.last_handle = t.last_handle == 0xFFFF ? 1 : static_cast<uint16_t>(t.last_handle + 1);
    } while (Find(t.last_handle) != nullptr);
    GPS_PositionClient c{};
    c.handle = t.last_handle;
    c.trigger_mask = trigger_mask;
    c.callback = callback;
    c.options = options;
    // A new client counts as already stopped and reported, so its first stationary notice needs a
    // movement followed by a stop.
    c.stopped_since_ms = Now();
    c.stationary_reported = 1;
    t.clients[t.count++] = c;
    const uint16_t handle = c.handle;
    Unlock();
    return handle;
}

void GPS_RemovePositionClient(uint16_t handle) {
    if (!t.created || handle == 0) return;
    Lock();
    for (uint16_t i = 0; i < t.count; ++i) {
        if (t.clients[i].handle != handle) continue;
        // Closes the gap and keeps the order of the others; for the last entry the length is 0.
        std::memmove(static_cast<void*>(&t.clients[i]), &t.clients[i + 1],
                     sizeof(GPS_PositionClient) * (t.count - i - 1));
        --t.count;
        break;
    }
    Unlock();
}

// The whole mask is replaced. Including GPS_TRIG_TAKE_REFERENCES makes the next usable evaluation
// take fresh references.
bool GPS_UpdateClientParam(uint16_t handle, uint32_t mask) {
    return Update(handle, [&](GPS_PositionClient& c) { c.trigger_mask = mask; });
}
// Only triggers in gated_mask wait for the interval, and an interval of 0 lifts the wait for them
// too.
bool GPS_UpdateClientParams(uint16_t handle, uint32_t interval_ms, uint32_t gated_mask) {
    return Update(handle, [&](GPS_PositionClient& c) {
        c.min_interval_ms = interval_ms;
        c.gated_mask = gated_mask;
    });
}
// Kept squared to match GPS_DistanceSquared: 500 m is stored as 250000. The threshold alone starts
// nothing, since the trigger also needs a reference position.
bool GPS_SetClientDistance(uint16_t handle, uint64_t metres) {
    return Update(handle, [&](GPS_PositionClient& c) { c.distance_threshold = metres * metres; });
}
bool GPS_SetClientSpeedDelta(uint16_t handle, uint16_t knots) {
    return Update(handle, [&](GPS_PositionClient& c) { c.speed_threshold = knots; });
}
bool GPS_SetClientStationaryTime(uint16_t handle, uint32_t seconds) {
    return Update(handle, [&](GPS_PositionClient& c) { c.stationary_ms = seconds * 1000; });
}
bool GPS_SetClientAltitudeDelta(uint16_t handle, uint16_t metres) {
    return Update(handle, [&](GPS_PositionClient& c) { c.altitude_threshold = metres; });
}
bool GPS_SetClientHeadingDelta(uint16_t handle, uint16_t degrees) {
    return Update(handle, [&](GPS_PositionClient& c) { c.heading_threshold = degrees; });
}

// Takes one position snapshot, works out what it means for all clients, then tests each client's
// triggers and collects them into one notice per client. The callbacks run with the mutex held, so
// they must not add, remove or change clients: those functions lock the same mutex, and eCos
// mutexes are not recursive.
void GPS_EvaluateClients(void) {
    if (!t.created || t.count == 0) return;
    GPS_ClientNotice notice{};
    GPS_GetPosition(&notice.position);
    const GPS_Position& p = notice.position;
    const bool silent = p.silent != 0;
    // Both are edges against the previous evaluation, so a lasting silence is reported once.
    const bool went_silent = t.prev_receiving && silent;
    const bool resumed = !t.prev_receiving && !silent;
    const bool valid = !silent && p.fix_state == GPS_FIX_VALID;
    GPS_SignedCoordinates here{};
    int32_t speed = 0, altitude = 0, heading = 0;
    if (valid) {
        GPS_PositionToFloatPair(&p, &here);
        speed = p.speed_knots;
        altitude = Rounded(p.altitude_m, p.altitude_tenths);
        // Rounding can give 360, as for 359.7; the heading test below still sees no difference
        // from 0.
        heading = Rounded(p.course_degrees, p.course_tenths);
    }
    // Unlike in Lock, a failure here only skips this evaluation. prev_receiving is then not
    // updated, so a change to silent or back is still noticed next time.
    if (!cyg_mutex_lock(&t.mutex)) return;
    const uint64_t now = Now();
    for (uint16_t i = 0; i < t.count; ++i) {
        GPS_PositionClient& c = t.clients[i];
        const uint32_t mask = c.trigger_mask;
        // Some triggers need values from a particular sentence: altitude requires a valid GGA, and
        // speed, heading and standstill a valid RMC, even if the client's options do not ask for
        // them.
        const bool needs_gga = (c.options & GPS_CLIENT_NEEDS_GGA) != 0 || (mask & GPS_TRIG_ALTITUDE) != 0;
        const bool needs_rmc = (c.options & GPS_CLIENT_NEEDS_RMC) != 0 ||
                               (mask & (GPS_TRIG_STATIONARY | GPS_TRIG_SPEED | GPS_TRIG_HEADING)) != 0;
        const bool ok = valid && (!needs_gga || p.gga_valid != 0) && (!needs_rmc || p.rmc_valid != 0);
        // Unsigned 32-bit subtraction stays right when the low word of the clock wraps: from
        // 0xFFFFFF00 to 0x00000100 it gives 512 ms.
        const bool interval_passed =
            c.min_interval_ms == 0 ||
            static_cast<uint32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(c.last_notice_ms)) >=
                c.min_interval_ms;
        auto may = [&](uint32_t bit) { return (mask & bit) != 0 && ((c.gated_mask & bit) == 0 || interval_passed); };
        uint32_t reasons = 0;
        if ((mask & GPS_TRIG_SILENT) != 0 && went_silent) reasons |= GPS_TRIG_SILENT;
        if ((mask & GPS_TRIG_RESUMED) != 0 && resumed) reasons |= GPS_TRIG_RESUMED;
        // Compares with this client's own last result, because ok depends on the sentences it
        // needs. The result is stored even without the trigger, so enabling it later does not
        // report an old change.
        if ((mask & GPS_TRIG_VALIDITY) != 0 && c.last_validity != (ok ? 1 : 0)) reasons |= GPS_TRIG_VALIDITY;
        c.last_validity = ok ? 1 : 0;
        // Works once: the bit is cleared when a usable position arrives and stays set until then.
        // The change tests below then compare against the values just taken, so only a threshold
        // of 0 can fire at once.
        if ((mask & GPS_TRIG_TAKE_REFERENCES) != 0 && ok) {
            c.ref_latitude = here.latitude;
            c.ref_longitude = here.longitude;
            c.speed_ref = static_cast<uint16_t>(speed);
            c.altitude_ref = static_cast<int16_t>(altitude);
            c.heading_ref = static_cast<uint16_t>(heading);
            c.distance_ref_valid = c.speed_ref_valid = c.altitude_ref_valid = c.heading_ref_valid = 1;
            c.trigger_mask &= ~GPS_TRIG_TAKE_REFERENCES;
            reasons |= GPS_TRIG_TAKE_REFERENCES;
        }
        // stopped_since_ms of 0 means moving. Above 1 knot the client is moving, at 0 it is
        // stopped, and 1 knot changes nothing, which keeps a flickering speed from restarting the
        // time. A stop first seen at 10000 ms with stationary_ms 60000 is reported from 70000 ms
        // on, once per stop.
        if ((mask & GPS_TRIG_STATIONARY) != 0 && ok) {
            if (c.stopped_since_ms != 0 && speed > 1) {
                c.stopped_since_ms = 0;
                c.stationary_reported = 0;
            } else if (c.stopped_since_ms == 0 && speed <= 0) {
                c.stopped_since_ms = now;
            }
            if (c.stationary_reported == 0 && c.stopped_since_ms != 0 && now - c.stopped_since_ms >= c.stationary_ms) {
                reasons |= GPS_TRIG_STATIONARY;
                c.stationary_reported = 1;
            }
        }
        if (ok && !went_silent && may(GPS_TRIG_PERIODIC)) reasons |= GPS_TRIG_PERIODIC;
        if (ok && c.distance_ref_valid != 0 && may(GPS_TRIG_DISTANCE)) {
            const GPS_SignedCoordinates ref{c.ref_latitude, c.ref_longitude};
            if (GPS_DistanceSquared(&here, &ref) >= c.distance_threshold) {
                reasons |= GPS_TRIG_DISTANCE;
                // Without GPS_TRIG_DISTANCE_RENEW the trigger then rests until references are
                // taken again; with it, the next distance counts from here.
                c.distance_ref_valid = 0;
                if ((mask & GPS_TRIG_DISTANCE_RENEW) != 0) {
                    c.ref_latitude = here.latitude;
                    c.ref_longitude = here.longitude;
                    c.distance_ref_valid = 1;
                }
            }
        }
        // Speed, altitude and heading store the new value whenever they fire, but the renew bit
        // decides whether it remains valid as the next reference.
        if (ok && c.speed_ref_valid != 0 && may(GPS_TRIG_SPEED) &&
            std::abs(speed - int32_t{c.speed_ref}) >= int32_t{c.speed_threshold}) {
            reasons |= GPS_TRIG_SPEED;
            c.speed_ref_valid = (mask & GPS_TRIG_SPEED_RENEW) != 0 ? 1 : 0;
            c.speed_ref = static_cast<uint16_t>(speed);
        }
        if (ok && c.altitude_ref_valid != 0 && may(GPS_TRIG_ALTITUDE) &&
            std::abs(altitude - int32_t{c.altitude_ref}) >= int32_t{c.altitude_threshold}) {
            reasons |= GPS_TRIG_ALTITUDE;
            c.altitude_ref_valid = (mask & GPS_TRIG_ALTITUDE_RENEW) != 0 ? 1 : 0;
            c.altitude_ref = static_cast<int16_t>(altitude);
        }
        // Course over ground means little near standstill, so heading changes count only above 1
        // knot.
        if (ok && c.heading_ref_valid != 0 && speed > 1 && may(GPS_TRIG_HEADING)) {
            int32_t diff = std::abs(heading - int32_t{c.heading_ref});
            // Takes the smaller angle: from 350 to 10 the difference 340 becomes 20. It never
            // exceeds 180, so a larger threshold never fires.
            if (diff > 180) diff = 360 - diff;
            if (diff >= int32_t{c.heading_threshold}) {
                reasons |= GPS_TRIG_HEADING;
                c.heading_ref_valid = (mask & GPS_TRIG_HEADING_RENEW) != 0 ? 1 : 0;
                c.heading_ref = static_cast<uint16_t>(heading);
            }
        }
        if (reasons != 0) {
            // Any reason restarts the interval, including those that are not gated.
            c.last_notice_ms = now;
            notice.reasons = reasons;
            notice.handle = c.handle;
            // The notice is a local shared by all clients in turn, so a callback that needs it
            // later must copy it.
            if (c.callback != nullptr) c.callback(&notice);
        }
    }
    t.prev_receiving = !silent;
    Unlock();
}

uint32_t GPS_PositionClientsForTest(void) { return t.created ? t.count : 0; }

bool GPS_GetClientForTest(uint16_t handle, GPS_PositionClient* out) {
    if (!t.created) return false;
    Lock();
    const GPS_PositionClient* c = Find(handle);
    if (c != nullptr) *out = *c;
    Unlock();
    return c != nullptr;
}

// Forgets the table (it may belong to an earlier boot's heap).
void GPS_ClientsResetForTest(void) {
    // Nothing is freed here; with created false the next GPS_CreateClientTable allocates a new
    // array and initialises the mutex again.
    t.clients = nullptr;
    t.capacity = t.count = t.last_handle = 0;
    t.created = false;
    t.prev_receiving = false;
}
}
