// Location-based call answers: which location requests make this radio
// answer a grant to the requester (area list, the application's decision,
// the distance to the centre), the two windows in virtual time, and the
// grant held while the application decides, replayed into call control.
#include "dmr_tier3/procedures/t3_location_answers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "location/gps/gps_driver.h"
#include "storage/nv_store.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace t3_location_answers_test {

namespace {

using namespace cctest;

// The source address Udt gives to each request; grants are checked against it, and kRequester + 1
// stands for a different radio.
constexpr uint32_t kRequester = 0x00F00D;
constexpr uint16_t kKnownChannel = 0x4000 | 4095;  // absolute channel: always usable
// Both settings have to be 1 for the answers to arm; the first test turns each off in turn.
constexpr const char* kAllowed = "0x01A80B[0] = 1\n0x014516[0] = 1\n";

// The receiver at 51°30.0000'N 0°7.0000'W.
GPS_Position Here() {
    // Fields not set here stay zero, so the minutes are whole and a centre offset in Request is
    // the full north-south distance.
    GPS_Position p{};
    p.fix_state = 1;
    p.lat_degrees = 51;
    p.lat_minutes = 30;
    p.lat_hemisphere = 1;
    p.lon_degrees = 0;
    p.lon_minutes = 7;
    p.lon_hemisphere = GPS_HEMISPHERE_WEST;
    return p;
}

// The defaults describe a request that nothing answers: area 0, no question to the application and
// radius 0. Each test sets just the fields that should make the difference.
struct Request {
    uint16_t area = 0;
    uint8_t ask = 0;
    uint8_t radiusKm = 0;
    uint16_t northThousandths = 0;  // centre north of the receiver, thousandths of a minute
};

// Builds the request around the position from Here, moved north by northThousandths. Keep that
// value below 30000, or the whole minutes reach 60.
T3_UdtFields Udt(const Request& r) {
    T3_UdtFields u{};
    u.format = T3_UDT_FORMAT9;
    u.source = kRequester;
    u.payload.f9.subKind = 11;
    T3_UdtF9Kind11& k = u.payload.f9.k11;
    k.d = 51;
    // Whole minutes and the remaining thousandths go into separate fields: 594 gives 30 and 594,
    // while 1486 would give 31 and 486.
    k.e = static_cast<uint8_t>(30 + r.northThousandths / 1000);
    k.f = static_cast<uint16_t>(r.northThousandths % 1000);
    k.g = 0;
    k.h = 7;
    k.c = 1;  // west
    k.j = r.radiusKm;
    k.k = r.area;
    k.l = r.ask;
    return u;
}

// Repeats until a pass runs nothing, so that calls posted by other calls also finish before a test
// looks at the result.
void RunCp() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
}

// The fields live on this stack frame, so the queue is drained before returning. This also runs
// whatever a test queued just before, such as an area list or a sender.
void Post(const Request& r) {
    const T3_UdtFields u = Udt(r);
    T3_PostLocationRequest(&u);
    RunCp();
}

// Grants built here differ only in their target, so a different verdict on two of them can come
// only from the target address.
T3_CallRecord GrantTo(uint32_t target) {
    T3_CallRecord g{};
    g.group = 1;
    g.target = target;
    g.source = 0x000777;
    g.channelWord = kKnownChannel;
    return g;
}

// Asks through the same query for a grant to kRequester each time. Asking must not use the answer
// up: the decision test asks twice and expects the same result.
bool Pending() {
    const T3_CallRecord g = GrantTo(kRequester);
    return T3_IsPendingAnswerTarget(&g);
}
// True between handing a request to the application and its decision, the end of the window or a
// stop.
bool Waiting() {
    const T3_CallRecord g = GrantTo(kRequester);
    return T3_IsWaitingRequester(&g);
}

struct Asked {
    uint16_t area;
    uint8_t radius;
};
// Sender is a plain function without captures, so its calls are recorded in a global, which Site
// clears for each boot.
std::vector<Asked> g_asked;
void Sender(uint16_t area, uint8_t radius) { g_asked.push_back(Asked{area, radius}); }

// Counts calls of the service listener; the tests read it to see whether a held grant was replayed
// into call control.
uint32_t g_offers = 0;
void Listener(uint8_t, const void*, uint32_t) { ++g_offers; }

// Call control "Inactive" with a service listener, the receiver's position
// known, the location answers started on a site that allows them.
drvtest::Result Site(const std::function<void()>& body, const char* overlay = kAllowed) {
    // The boot lambda captures nothing and reaches the test body through this static. Site must
    // therefore not be called from inside a body: the assignment would replace the function that
    // is still running.
    static std::function<void()> b;
    b = body;
    return Boot(
        [] {
            T3_JobQueueOpen();
            T3_SetSlotUse(T3_TIMESLOTS_BOTH, 1);
            T3_UplinkSendForgetForTest();
            // Call control is forgotten before its state is forced and the listener registered, so
            // that both belong to this boot.
            T3_CallControlForgetForTest();
            T3_ForceCallStateForTest(T3_CS_INACTIVE);
            T3_RegisterServiceListener(Listener);
            T3_ForgetIdleForTest();
            T3_PositionForgetForTest();
            TRK_ResetOptionsForTest();
            T3_ForgetLocationAnswersForTest();
            g_asked.clear();
            g_offers = 0;
            const GPS_Position here = Here();
            GPS_SetPositionForTest(&here);
            // Runs after the position is set and the earlier answers are forgotten; a body thus
            // begins with the answers already started.
            T3_StartLocationAnswers();
            b();
            // A failed ASSERT returns only from the test body, so this clean-up still runs and the
            // next boot does not inherit the listener or the position.
            T3_StopLocationAnswers();
            T3_ForgetLocationAnswersForTest();
            T3_ForgetIdleForTest();
            T3_CallControlForgetForTest();
            T3_JobQueueForgetForTest();
            if (NV_IsLoaded()) NV_ResetForTest();
            GPS_SetPositionForTest(nullptr);
        },
        3, true, overlay);
}

TEST(T3LocationAnswers, StartArmsOnlyWhereTheSiteAllowsAndPositionsExist) {
    struct Case {
        const char* what;
        const char* overlay;
        bool armed;
    };
    const Case cases[] = {
        {"site allows, GPS enabled", kAllowed, true},
        {"site does not allow", "0x01A80B[0] = 0\n0x014516[0] = 1\n", false},
        {"no GPS", "0x01A80B[0] = 1\n0x014516[0] = 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Site(
            [&c] {
                EXPECT_EQ(T3_LocationArmedForTest(), c.armed);
                const uint16_t areas[] = {7};
                T3_PostLocationAreas(areas, 1);
                // Radius 0 and no question to the application leave the area list as the only
                // thing that can arm an answer.
                Post(Request{.area = 7});
                EXPECT_EQ(Pending(), c.armed);
                // Site stops again after the body, so a stop must also be accepted when the
                // answers are already stopped or were never armed.
                T3_StopLocationAnswers();
                EXPECT_FALSE(T3_LocationArmedForTest());
                EXPECT_FALSE(Pending()) << "stop forgets the answer";
            },
            c.overlay);
    }
}

// Area list first, then the application's decision, then the distance.
TEST(T3LocationAnswers, RequestDecisions) {
    // sender says whether an application callback is registered; asked expects both a call to it
    // and a waiting request.
    struct Case {
        const char* what;
        Request request;
        bool sender;
        bool pending;
        bool asked;
    };
    // A thousandth of a minute of latitude is about 1.852 m, so 486 is some 900 m and 594 some
    // 1100 m. In the row without a sender the centre is the receiver's own position, well inside 3
    // km: a request that asks the application does not fall back to the distance.
    const Case cases[] = {
        {"listed area arms although the application is asked", {.area = 7, .ask = 1, .radiusKm = 1}, true, true,
         false},
        {"unlisted area goes to the application", {.area = 9, .ask = 1, .radiusKm = 3}, true, false, true},
        {"asked without a sender: nothing", {.area = 9, .ask = 1, .radiusKm = 3}, false, false, false},
        {"unlisted area, inside the circle (0.9 km of 1 km)", {.area = 9, .radiusKm = 1, .northThousandths = 486},
         false, true, false},
        {"outside the circle (1.1 km of 1 km)", {.radiusKm = 1, .northThousandths = 594}, false, false, false},
        {"radius 0 at the very centre", {.radiusKm = 0}, false, false, false},
        {"area 0 is never looked up", {.area = 0, .radiusKm = 1, .northThousandths = 594}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Site([&c] {
            // The 0 is listed on purpose: a request for area 0 must still not match. Area 7 comes
            // after it, so the list has to be read past the 0.
            const uint16_t areas[] = {3, 0, 7};
            T3_PostLocationAreas(areas, 3);
            if (c.sender) T3_PostLocationSender(Sender);
            Post(c.request);
            EXPECT_EQ(Pending(), c.pending);
            EXPECT_EQ(Waiting(), c.asked);
            // Must be an ASSERT, because the checks below index the first element.
            ASSERT_EQ(g_asked.size(), c.asked ? 1u : 0u);
            if (c.asked) {
                EXPECT_EQ(g_asked[0].area, c.request.area);
                EXPECT_EQ(g_asked[0].radius, c.request.radiusKm);
            }
        });
    }
}

// The network's test option: armed without GPS, and the distance is taken
// from the fixed test position (51°28.6700'N 0°0'E), not the receiver's
// (some 8 km away).
TEST(T3LocationAnswers, TestOptionUsesTheFixedPosition) {
    Site(
        [] {
            ASSERT_NE(TRK_GetNetOptionFlags() & (1u << 5), 0u);
            EXPECT_TRUE(T3_LocationArmedForTest());
            // Post builds its own fields from the receiver's position, so this request is changed
            // by hand to put its centre on the test position and is then posted directly.
            T3_UdtFields u = Udt(Request{.radiusKm = 1});
            u.payload.f9.k11.e = 28;
            u.payload.f9.k11.f = 670;
            u.payload.f9.k11.h = 0;
            u.payload.f9.k11.c = 0;
            T3_PostLocationRequest(&u);
            RunCp();
            EXPECT_TRUE(Pending()) << "at the test position";
            // Lets the first answer expire; otherwise the next check would still see it and could
            // not tell which position was used.
            WaitMs(T3_LOCATION_PENDING_MS + 50);
            Post(Request{.radiusKm = 1});
            EXPECT_FALSE(Pending()) << "the receiver's own position is not used";
        },
        "0x01A80B[0] = 1\n0x014516[0] = 0\n0x018C06[0] = 1\n");
}

// A second request while the application decides: the same requester
// keeps the held grant, another requester drops it.
TEST(T3LocationAnswers, NewRequesterDropsTheHeldGrant) {
    Site([] {
        T3_PostLocationSender(Sender);
        Post(Request{.area = 9, .ask = 1, .radiusKm = 2});
        const T3_CallRecord g = GrantTo(kRequester);
        T3_HoldLocationGrant(&g);
        Post(Request{.area = 9, .ask = 1, .radiusKm = 2});
        EXPECT_NE(T3_LocationHeldGrantForTest(), nullptr) << "same requester";
        // Identical apart from the source, so the changed requester alone must cause the drop.
        T3_UdtFields other = Udt(Request{.area = 9, .ask = 1, .radiusKm = 2});
        other.source = kRequester + 1;
        T3_PostLocationRequest(&other);
        RunCp();
        EXPECT_EQ(T3_LocationHeldGrantForTest(), nullptr) << "another requester";
        // With no held grant left, the yes arms an answer for the new requester, which the last
        // check confirms.
        T3_PostLocationTrigger(1);
        RunCp();
        EXPECT_EQ(g_offers, 0u) << "nothing replayed";
        const T3_CallRecord toOther = GrantTo(kRequester + 1);
        EXPECT_TRUE(T3_IsPendingAnswerTarget(&toOther));
    });
}

// Stopping while the application decides forgets the request and its held
// grant; a late decision and the old window's end find nothing.
TEST(T3LocationAnswers, StopForgetsTheWaitingRequest) {
    Site([] {
        T3_PostLocationSender(Sender);
        Post(Request{.area = 9, .ask = 1, .radiusKm = 2});
        const T3_CallRecord g = GrantTo(kRequester);
        T3_HoldLocationGrant(&g);
        T3_StopLocationAnswers();
        EXPECT_FALSE(Waiting());
        EXPECT_EQ(T3_LocationHeldGrantForTest(), nullptr);
        // Started again so that the late decision meets running answers and finds no request,
        // rather than being ignored because they are stopped.
        T3_StartLocationAnswers();
        T3_PostLocationTrigger(1);
        RunCp();
        WaitMs(T3_LOCATION_WAITING_MS + 50);
        EXPECT_EQ(g_offers, 0u);
        EXPECT_FALSE(Pending());
    });
}

// Without a position fix there is nothing to compare: no answer by distance.
TEST(T3LocationAnswers, NoFixNoDistanceAnswer) {
    Site([] {
        GPS_SetPositionForTest(nullptr);
        // The centre is the position Here gives and the radius is wide, so only the missing fix
        // can prevent an answer.
        Post(Request{.radiusKm = 100});
        EXPECT_FALSE(Pending());
    });
}

TEST(T3LocationAnswers, AreaListKeepsAtMostTwenty) {
    Site([] {
        uint16_t areas[25];
        // Areas run from 100 to 124: index 19 holds 119, the last one kept, and index 20 holds
        // 120, the first one dropped.
        for (uint16_t i = 0; i < 25; ++i) areas[i] = static_cast<uint16_t>(100 + i);
        T3_PostLocationAreas(areas, 25);
        Post(Request{.area = 119});
        EXPECT_TRUE(Pending()) << "the twentieth";
        // Pending looks at the requester and not at the area, so the answer armed by area 119 has
        // to be forgotten before 120 is tried.
        T3_StopLocationAnswers();
        T3_StartLocationAnswers();
        Post(Request{.area = 120});
        EXPECT_FALSE(Pending()) << "the twenty-first was dropped";
    });
}

TEST(T3LocationAnswers, PendingAnswerLastsOneSecond) {
    Site([] {
        const uint16_t areas[] = {7};
        T3_PostLocationAreas(areas, 1);
        Post(Request{.area = 7});
        WaitMs(950);
        EXPECT_TRUE(Pending());
        Post(Request{.area = 7});  // a repeated request restarts the window
        WaitMs(950);
        // This is 1900 ms after the first request but 950 ms after the second, so it holds only if
        // the repeat restarted the window. The next 100 ms bring it to 1050 ms, past the end.
        EXPECT_TRUE(Pending());
        WaitMs(100);
        EXPECT_FALSE(Pending());
    });
}

// The application's decision for the waiting request: arm, replay the held
// grant once, or only clear; late decisions find nothing.
TEST(T3LocationAnswers, TriggerDecidesTheWaitingRequest) {
    // A yes has one of two outcomes: without a held grant it arms the answer for a later grant,
    // and with one it replays that grant and leaves nothing pending.
    struct Case {
        const char* what;
        uint8_t decision;
        bool holdGrant;
        uint32_t waitMs;  // before the decision
        bool pending;
        uint32_t offers;  // the replayed grant reaches the service listeners
    };
    const Case cases[] = {
        {"yes: the answer is armed", 1, false, 0, true, 0},
        {"yes with a held grant: replayed", 1, true, 0, false, 1},
        {"no: only cleared", 0, false, 0, false, 0},
        {"no with a held grant: dropped", 0, true, 0, false, 0},
        {"yes after the window", 1, true, T3_LOCATION_WAITING_MS + 50, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Site([&c] {
            T3_PostLocationSender(Sender);
            Post(Request{.area = 9, .ask = 1, .radiusKm = 2});
            ASSERT_TRUE(Waiting());
            if (c.holdGrant) {
                // This record ends with the block, before the decision is posted, so the replay
                // must not depend on this pointer.
                const T3_CallRecord g = GrantTo(kRequester);
                T3_HoldLocationGrant(&g);
                ASSERT_NE(T3_LocationHeldGrantForTest(), nullptr);
            }
            if (c.waitMs != 0) {
                WaitMs(c.waitMs);
                EXPECT_FALSE(Waiting()) << "the window expired";
                EXPECT_EQ(T3_LocationHeldGrantForTest(), nullptr) << "and freed the held grant";
            }
            T3_PostLocationTrigger(c.decision);
            RunCp();
            EXPECT_EQ(Pending(), c.pending);
            EXPECT_EQ(g_offers, c.offers);
            EXPECT_FALSE(Waiting());
            EXPECT_EQ(T3_LocationHeldGrantForTest(), nullptr);
            // A yes is sent even after a no, because it would arm or replay something if the first
            // decision had left the request behind.
            T3_PostLocationTrigger(1);  // a second decision finds nothing
            RunCp();
            EXPECT_EQ(g_offers, c.offers) << "replayed once only";
            EXPECT_EQ(Pending(), c.pending);
        });
    }
}

}  // namespace

}  // namespace t3_location_answers_test
