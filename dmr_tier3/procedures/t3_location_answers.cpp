/*
 * Decides whether a location request concerns this radio and opens the time window in which a
 * later grant is matched by its target address. Requests, area lists, the sender and the trigger
 * are copied into call messages, and their handlers change the one shared state in the "CP task".
 * A listed area or a circle around the own position arms the pending answer directly; otherwise
 * the sender may be asked, and its trigger replays a held grant or arms the pending answer. The
 * start has to run first, because requests are ignored while the module is not armed.
 */
#include "dmr_tier3/procedures/t3_location_answers.h"

#include <algorithm>
#include <cstring>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "location/gps/gps_clients.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "trunking/core/trk_network.h"

static_assert(sizeof(T3_UdtFields) == 92);
static_assert(sizeof(T3_CallRecord) == 48);

namespace {

constexpr uint32_t kNetOptionTestPosition = 1u << 5;
constexpr uint8_t kLocationSubKind = 11;

struct AddressPair {
    uint32_t format;
    uint32_t address;
};

// Address 0 in pending or waiting means that this window is closed. The area list and the sender
// are not touched by start or stop.
struct State {
    uint8_t armed;
    uint8_t testFlag;
    uint8_t areaCount;
    uint16_t areas[T3_LOCATION_MAX_AREAS];
    T3_LocationSender* sender;
    AddressPair pending;
    OS_Timer* pendingTimer;
    AddressPair waiting;
    OS_Timer* waitingTimer;
    T3_CallRecord* held;  // a two-block grant to the waiting requester
    uint32_t requests;    // handled requests (tests)
};
State g{};

// The position used while the network runs the test option: Greenwich.
constexpr GPS_Coordinate kTestLatitude{51, 28, 6700, 0, GPS_HEMISPHERE_NORTH};
constexpr GPS_Coordinate kTestLongitude{0, 0, 0, 0, GPS_HEMISPHERE_EAST};

AddressPair Own(uint32_t address) { return AddressPair{TRK_GetAddressFormat(), address}; }

// ---- the pending answer

// An expiry posted before the window was restarted finds the timer running
// again and leaves the new answer alone.
void PendingExpiredInTask(void*) {
    if (g.pendingTimer != nullptr && OS_TimerIsRunning(g.pendingTimer)) return;
    g.pending = AddressPair{g.pending.format, 0};
}
void PendingExpired(void) { OS_PostCall(OS_TASK_CP, PendingExpiredInTask); }

// There is one pending answer: a newer request replaces the requester and restarts the window.
void ArmPending(uint32_t requester) {
    g.pending = Own(requester);
    if (g.pendingTimer == nullptr) g.pendingTimer = OS_TimerCreateCall(PendingExpired);
    OS_TimerStart(g.pendingTimer, T3_LOCATION_PENDING_MS);
}

// ---- the waiting request

void FreeWaiting() {
    // Leaves the waiting address alone, so callers clear it themselves afterwards.
    if (g.waitingTimer != nullptr) OS_TimerDelete(&g.waitingTimer);
    if (g.held != nullptr) {
        OS_Free(g.held);
        g.held = nullptr;
    }
}

bool WaitingTimerRuns() { return g.waitingTimer != nullptr && OS_TimerIsRunning(g.waitingTimer); }

void ClearWaiting() {
    FreeWaiting();
    g.waiting = Own(0);
}

void WaitingExpiredInTask(void*) {
    if (WaitingTimerRuns()) return;  // restarted since this expiry was posted
    ClearWaiting();
}
void WaitingExpired(void) { OS_PostCall(OS_TASK_CP, WaitingExpiredInTask); }

// A repeated request from the same requester keeps the grant already held and only restarts the
// window.
void StartWaiting(uint32_t requester) {
    // A grant held for another requester is not this request's.
    if (g.held != nullptr && g.waiting.address != requester) {
        OS_Free(g.held);
        g.held = nullptr;
    }
    g.waiting = Own(requester);
    if (g.waitingTimer == nullptr) g.waitingTimer = OS_TimerCreateCall(WaitingExpired);
    OS_TimerStart(g.waitingTimer, T3_LOCATION_WAITING_MS);
}

// ---- the request

bool AreaListed(uint16_t area) {
    return std::find(g.areas, g.areas + g.areaCount, area) != g.areas + g.areaCount;
}

// The request's centre, carried as hemisphere bits (1 = south, 1 = west),
// degrees, minutes and thousandths of a minute.
void Centre(const T3_UdtF9Kind11& r, GPS_Coordinate* latitude, GPS_Coordinate* longitude) {
    *latitude = GPS_Coordinate{r.d, r.e, static_cast<uint16_t>(r.f * 10u), 0,
                               r.b != 0 ? GPS_HEMISPHERE_SOUTH : GPS_HEMISPHERE_NORTH};
    *longitude = GPS_Coordinate{r.g, r.h, static_cast<uint16_t>(r.i * 10u), 0,
                                r.c != 0 ? GPS_HEMISPHERE_WEST : GPS_HEMISPHERE_EAST};
}

void OwnPosition(GPS_Coordinate* latitude, GPS_Coordinate* longitude) {
    if (g.testFlag != 0) {
        *latitude = kTestLatitude;
        *longitude = kTestLongitude;
        return;
    }
    // Hemisphere values other than south and west are taken as north and east.
    GPS_Position p{};
    GPS_GetPosition(&p);
    *latitude = GPS_Coordinate{p.lat_degrees, p.lat_minutes, p.lat_minute_fraction, 0,
                               p.lat_hemisphere == GPS_HEMISPHERE_SOUTH ? GPS_HEMISPHERE_SOUTH : GPS_HEMISPHERE_NORTH};
    *longitude = GPS_Coordinate{p.lon_degrees, p.lon_minutes, p.lon_minute_fraction, 0,
                                p.lon_hemisphere == GPS_HEMISPHERE_WEST ? GPS_HEMISPHERE_WEST : GPS_HEMISPHERE_EAST};
}

// Compares squared distances, so no root is needed, and a position exactly on the edge is outside.
// The 64-bit type is needed: a radius of 100 km gives 100000 squared, or 10000000000, which is
// beyond 32 bits.
bool InsideCircle(const T3_UdtF9Kind11& r) {
    // A radius of 0 names no circle; without a valid own position there is
    // nothing to compare.
    if (r.j == 0) return false;
    if (g.testFlag == 0) {
        GPS_Position p{};
        GPS_GetPosition(&p);
        if (!GPS_HasPosition(p)) return false;
    }
    GPS_Coordinate lat{}, lon{}, ownLat{}, ownLon{};
    // Scales the request's thousandths of a minute by ten to match the own position, so 467
    // becomes 4670.
    Centre(r, &lat, &lon);
    OwnPosition(&ownLat, &ownLon);
    GPS_SignedCoordinates centre{}, own{};
    GPS_PackSignedCoordinates(&lat, &lon, &centre);
    GPS_PackSignedCoordinates(&ownLat, &ownLon, &own);
    const uint64_t radiusM = static_cast<uint64_t>(r.j) * 1000u;
    return GPS_DistanceSquared(&own, &centre) < radiusM * radiusM;
}

// The order sets the priority: a listed area is answered without asking the application, then
// comes the application's decision, and the circle is tested last.
void OnLocationRequest(void* payload) {
    T3_UdtFields u;
    std::memcpy(&u, payload, sizeof u);
    ++g.requests;
    if (g.armed == 0 || u.format != T3_UDT_FORMAT9 || u.payload.f9.subKind != kLocationSubKind) return;
    const T3_UdtF9Kind11& r = u.payload.f9.k11;
    const uint16_t area = r.k;
    if (area != 0 && AreaListed(area)) {
        ArmPending(u.source);
        return;
    }
    if (r.l != 0) {
        // Without a sender the request is dropped; it does not fall back to the circle test.
        if (g.sender == nullptr) return;
        // A trigger posted from within the sender is still handled after the waiting window has
        // started, because it is queued for this same task.
        g.sender(area, r.j);
        StartWaiting(u.source);
        return;
    }
    if (InsideCircle(r)) ArmPending(u.source);
}

// ---- posted operations

void RunSender(void* payload) { std::memcpy(&g.sender, payload, sizeof g.sender); }

struct AreasMsg {
    uint8_t count;
    uint16_t areas[T3_LOCATION_MAX_AREAS];
};
void RunAreas(void* payload) {
    AreasMsg m;
    std::memcpy(&m, payload, sizeof m);
    g.areaCount = m.count;
    std::memcpy(g.areas, m.areas, sizeof g.areas);
}

// A positive decision counts only while the window runs; any decision closes it. With no grant
// held yet, arming the pending answer lets the coming grant match.
void RunTrigger(void* payload) {
    const uint8_t decision = *static_cast<const uint8_t*>(payload);
    if (decision != 0 && WaitingTimerRuns()) {
        if (g.held != nullptr) {
            // The replay has to come before the clearing below, which frees the held grant.
            T3_ReplayVoiceGrant(g.held);
        } else {
            ArmPending(g.waiting.address);
        }
    }
    ClearWaiting();
}

// The value is copied into the message, so callers may pass local variables.
void Post(OS_CallFunction* run, const void* value, uint32_t size) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, run, size);
    std::memcpy(p, value, size);
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

// The address formats are not compared. The test for 0 keeps a grant with target 0 from matching a
// closed window.
bool T3_IsPendingAnswerTarget(const T3_CallRecord* grant) {
    return g.armed != 0 && grant != nullptr && g.pending.address != 0 && grant->target == g.pending.address;
}

bool T3_IsWaitingRequester(const T3_CallRecord* grant) {
    return g.armed != 0 && grant != nullptr && g.waiting.address != 0 && grant->target == g.waiting.address;
}

void T3_HoldLocationGrant(const T3_CallRecord* grant) {
    if (grant == nullptr) return;
    // One block is reused: a second grant overwrites the first.
    if (g.held == nullptr) g.held = static_cast<T3_CallRecord*>(OS_Malloc(sizeof(T3_CallRecord)));
    std::memcpy(g.held, grant, sizeof(T3_CallRecord));
}

void T3_StartLocationAnswers(void) {
    g.testFlag = (TRK_GetNetOptionFlags() & kNetOptionTestPosition) != 0 ? 1 : 0;
    g.pending = Own(0);
    const T3_SiteParameters* site = T3_GetSiteParameters();
    const bool allowed = site != nullptr && site->locationAnswers != 0;
    // The test option replaces only the need for a position source; the site must allow the
    // answers in either case.
    g.armed = allowed && (g.testFlag != 0 || GPS_IsAvailable()) ? 1 : 0;
}

void T3_StopLocationAnswers(void) {
    g.armed = 0;
    g.testFlag = 0;
    g.pending = AddressPair{};
    if (g.pendingTimer != nullptr) OS_TimerDelete(&g.pendingTimer);
    // The waiting window goes too: a later expiry or trigger must find
    // nothing, and the held grant is not kept past the stop.
    FreeWaiting();
    g.waiting = AddressPair{};
}

void T3_PostLocationRequest(const void* udtFields92) {
    if (udtFields92 == nullptr) return;
    Post(OnLocationRequest, udtFields92, sizeof(T3_UdtFields));
}

void T3_PostLocationSender(T3_LocationSender* sender) { Post(RunSender, &sender, sizeof sender); }

void T3_PostLocationAreas(const uint16_t* areas, uint32_t count) {
    AreasMsg m{};
    // The limit is applied before the narrowing: 300 areas become 20, whereas narrowing first
    // would give 44. A null list empties the stored one.
    m.count = static_cast<uint8_t>(areas != nullptr ? std::min(count, T3_LOCATION_MAX_AREAS) : 0);
    if (m.count != 0) std::memcpy(m.areas, areas, m.count * sizeof(uint16_t));
    Post(RunAreas, &m, sizeof m);
}

void T3_PostLocationTrigger(uint8_t decision) { Post(RunTrigger, &decision, sizeof decision); }

void T3_ArmLocationAnswersForTest(uint8_t armed, uint32_t pendingAddress, uint32_t waitingAddress) {
    g.armed = armed;
    g.pending = AddressPair{0, pendingAddress};
    g.waiting = AddressPair{0, waitingAddress};
}

const T3_CallRecord* T3_LocationHeldGrantForTest(void) { return g.held; }
bool T3_LocationArmedForTest(void) { return g.armed != 0; }
uint32_t T3_LocationRequestsForTest(void) { return g.requests; }

void T3_ForgetLocationAnswersForTest(void) {
    // Timers and grant are released first, since the assignment below loses their pointers.
    if (g.pendingTimer != nullptr) OS_TimerDelete(&g.pendingTimer);
    if (g.waitingTimer != nullptr) OS_TimerDelete(&g.waitingTimer);
    if (g.held != nullptr) OS_Free(g.held);
    g = State{};
}

}  // extern "C"
