// The default-route listener over the socket layer and the IP stack: RIP
// version 1 responses arriving on a test interface at its UDP port 520 give
// (source, metric) to the listeners when the pair changes, and 180 s
// without a default route reports the gateway unreachable once. The "CP
// task" calls are run by hand.
#include "pers/pers_route_listener.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "net/ipsock.h"
#include "system/be_bytes.h"
#include "system/os_timer.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/ip_test_interface.h"

namespace pers_route_listener_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

using Pair = std::pair<uint32_t, uint32_t>;
std::vector<Pair> g_heard_a, g_heard_b;
void ListenerA(uint32_t gateway, uint32_t metric) { g_heard_a.emplace_back(gateway, metric); }
void ListenerB(uint32_t gateway, uint32_t metric) { g_heard_b.emplace_back(gateway, metric); }

using nettest::Ip;

// The radio's side: one interface, the default route.
constexpr uint32_t kRadio = Ip(10, 0, 0, 2);
nettest::TestInterface* g_link;

bool SocketOpen(uint8_t socket) {
    IPSOCK_SlotInfo info;
    IPSOCK_GetSlot(socket, &info);
    return info.client != IPSOCK_NONE;
}

void Pump() {
    while (RunCalls(OS_TASK_CP) != 0) {
    }
}

PERS_RouteState State() {
    PERS_RouteState s{};
    PERS_RouteGetStateForTest(&s);
    return s;
}

// A listener bound to port 520, listener A registered (its first call
// cleared).
void AddLink() {
    static nettest::TestInterface link;
    g_link = &link;
    link.sent.clear();
    link.Add(kRadio, Ip(255, 255, 255, 0), true);
}

void Start() {
    IPSOCK_ResetForTest();
    AddLink();
    PERS_RouteResetForTest();
    PERS_RouteListenerInit();
    Pump();
    ASSERT_EQ(State().state, PERS_ROUTE_LISTENING);
    g_heard_a.clear();
    g_heard_b.clear();
    PERS_RouteAddListener(ListenerA);
    g_heard_a.clear();
}

struct Entry {
    uint16_t family;
    uint32_t address;  // host order
    uint32_t metric;
};

std::vector<uint8_t> Rip(std::vector<Entry> entries, uint8_t command = 2, uint8_t version = 1) {
    std::vector<uint8_t> d{command, version, 0, 0};
    for (const Entry& e : entries) {
        uint8_t b[20] = {};
        be::Put16(b, e.family);
        be::Put32(b + 4, e.address);
        be::Put32(b + 16, e.metric);
        d.insert(d.end(), b, b + 20);
    }
    return d;
}

// A datagram from source port 520 to the radio's port 520.
void Deliver(const std::vector<uint8_t>& d, uint32_t source) {
    g_link->Inject(nettest::Udp(source, 520, kRadio, PERS_ROUTE_PORT, d));
    Pump();
}

const uint32_t kGw = Ip(10, 0, 0, 1), kGw2 = Ip(192, 168, 7, 254);

TEST(RouteListener, StartOpensAndBindsPort520AndNewListenersHearTheCurrentPair) {
    const auto r = OnBoard([] {
        IPSOCK_ResetForTest();
        AddLink();
        PERS_RouteResetForTest();
        PERS_RouteListenerInit();
        EXPECT_EQ(State().state, PERS_ROUTE_OPENING);
        Pump();
        const PERS_RouteState s = State();
        EXPECT_EQ(s.state, PERS_ROUTE_LISTENING);
        IPSOCK_SlotInfo slot;
        IPSOCK_GetSlot(s.socket, &slot);
        EXPECT_EQ(slot.client, s.client);
        EXPECT_EQ(slot.type, IPSOCK_KIND_UDP);
        EXPECT_EQ(slot.local_address, 0u);
        EXPECT_EQ(slot.local_port, PERS_ROUTE_PORT);
        EXPECT_EQ(s.metric, PERS_ROUTE_UNREACHABLE);
        EXPECT_EQ(s.timer_ms, 0u);

        g_heard_a.clear();
        PERS_RouteAddListener(ListenerA);
        EXPECT_EQ(g_heard_a, (std::vector<Pair>{{0, 16}}));  // before any advertisement

        // Listeners are called in registration order; registering again
        // moves a listener to the end and keeps it once.
        g_heard_a.clear();
        std::vector<int> order;
        static std::vector<int>* seen;
        seen = &order;
        struct Tag {
            static void One(uint32_t, uint32_t) { seen->push_back(1); }
            static void Two(uint32_t, uint32_t) { seen->push_back(2); }
        };
        PERS_RouteAddListener(Tag::One);
        PERS_RouteAddListener(Tag::Two);
        PERS_RouteAddListener(Tag::One);
        order.clear();
        Deliver(Rip({{2, 0, 3}}), kGw);
        EXPECT_EQ(order, (std::vector<int>{2, 1}));
        EXPECT_EQ(g_heard_a, (std::vector<Pair>{{kGw, 3}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RouteListener, ChangesAreReportedOnceAndTheTimeOutFollowsTheMetric) {
    const auto r = OnBoard([] {
        Start();
        Deliver(Rip({{2, 0, 3}}), kGw);
        EXPECT_EQ(g_heard_a, (std::vector<Pair>{{kGw, 3}}));
        EXPECT_GT(State().timer_ms, PERS_ROUTE_TIMEOUT_MS - 100);

        // The same advertisement later: nothing new, the time-out restarts.
        cyg_thread_delay(60000 / OS_TICK_MS);
        EXPECT_LT(State().timer_ms, PERS_ROUTE_TIMEOUT_MS - 50000);
        Deliver(Rip({{2, 0, 3}}), kGw);
        EXPECT_EQ(g_heard_a.size(), 1u);
        EXPECT_GT(State().timer_ms, PERS_ROUTE_TIMEOUT_MS - 100);

        // Another gateway with the same metric is a change.
        Deliver(Rip({{2, 0, 3}}), kGw2);
        EXPECT_EQ(g_heard_a.back(), (Pair{kGw2, 3}));

        // Metric 16 stops the time-out and is reported once.
        Deliver(Rip({{2, 0, 16}}), kGw2);
        Deliver(Rip({{2, 0, 16}}), kGw2);
        EXPECT_EQ(g_heard_a, (std::vector<Pair>{{kGw, 3}, {kGw2, 3}, {kGw2, 16}}));
        EXPECT_EQ(State().timer_ms, 0u);
        cyg_thread_delay((PERS_ROUTE_TIMEOUT_MS + 1000) / OS_TICK_MS);
        Pump();
        EXPECT_EQ(g_heard_a.size(), 3u);

        // A metric beyond 16 counts as unreachable for the timer too.
        Deliver(Rip({{2, 0, 15}}), kGw);
        EXPECT_GT(State().timer_ms, 0u);
        Deliver(Rip({{2, 0, 40}}), kGw);
        EXPECT_EQ(State().timer_ms, 0u);
        EXPECT_EQ(g_heard_a.back(), (Pair{kGw, 40}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RouteListener, WithoutAdvertisementsTheGatewayBecomesUnreachableOnce) {
    const auto r = OnBoard([] {
        Start();
        PERS_RouteAddListener(ListenerB);
        Deliver(Rip({{2, 0, 2}}), kGw);
        cyg_thread_delay((PERS_ROUTE_TIMEOUT_MS - 1000) / OS_TICK_MS);
        Pump();
        EXPECT_EQ(g_heard_a, (std::vector<Pair>{{kGw, 2}}));
        cyg_thread_delay(2000 / OS_TICK_MS);
        Pump();
        EXPECT_EQ(g_heard_a, (std::vector<Pair>{{kGw, 2}, {kGw, 16}}));
        EXPECT_EQ(g_heard_b, (std::vector<Pair>{{0, 16}, {kGw, 2}, {kGw, 16}}));
        // The timer stays stopped: no further reports.
        cyg_thread_delay(2 * PERS_ROUTE_TIMEOUT_MS / OS_TICK_MS);
        Pump();
        EXPECT_EQ(g_heard_a.size(), 2u);
        EXPECT_EQ(State().timer_ms, 0u);
        // A new advertisement from the same gateway brings it back.
        Deliver(Rip({{2, 0, 2}}), kGw);
        EXPECT_EQ(g_heard_a.back(), (Pair{kGw, 2}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RouteListener, WhichDatagramsCarryTheDefaultRoute) {
    const auto r = OnBoard([] {
        std::vector<uint8_t> exact = Rip({{2, 0, 5}});
        std::vector<uint8_t> short23(exact.begin(), exact.end() - 1);
        std::vector<uint8_t> partial_second = Rip({{2, 0x0A000000, 1}});
        // A second entry cut short by one byte: the scan ends before it.
        const std::vector<uint8_t> second = Rip({{2, 0, 7}});
        partial_second.insert(partial_second.end(), second.begin() + 4, second.end() - 1);
        struct Case {
            const char* name;
            std::vector<uint8_t> datagram;
            std::vector<Pair> heard;
        };
        const Case cases[] = {
            {"24 bytes", exact, {{kGw, 5}}},
            {"23 bytes", short23, {}},
            {"version 2", Rip({{2, 0, 5}}, 2, 2), {}},
            {"a request", Rip({{2, 0, 5}}, 1, 1), {}},
            {"first family not IP", Rip({{0, 0, 5}, {2, 0, 6}}), {}},
            {"second entry", Rip({{2, 0x0A000000, 1}, {2, 0, 6}}), {{kGw, 6}}},
            {"later entry, its family not looked at", Rip({{2, 1, 1}, {2, 2, 2}, {9, 0, 4}}), {{kGw, 4}}},
            {"the first default route wins", Rip({{2, 0, 8}, {2, 0, 9}}), {{kGw, 8}}},
            {"no default route", Rip({{2, 0x0A000000, 1}, {2, 0xC0A80000, 2}}), {}},
            {"incomplete second entry", partial_second, {}},
        };
        for (const Case& c : cases) {
            Start();
            Deliver(c.datagram, kGw);
            EXPECT_EQ(g_heard_a, c.heard) << c.name;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RouteListener, DatagramsBeforeTheBindAndLateOpenResultsAreLetGo) {
    const auto r = OnBoard([] {
        // Not yet bound: the buffer is freed, nothing reported.
        IPSOCK_ResetForTest();
        PERS_RouteResetForTest();
        PERS_RouteListenerInit();
        g_heard_a.clear();
        PERS_RouteAddListener(ListenerA);
        g_heard_a.clear();
        const std::vector<uint8_t> d = Rip({{2, 0, 3}});
        IPSOCK_Chain* chain = IPSOCK_AllocBuffer(static_cast<uint16_t>(d.size()));
        IPSOCK_WriteBuffer(chain, d.data(), static_cast<uint16_t>(d.size()));
        const IPSOCK_Receive early{0, chain, kGw, 520};
        PERS_RouteReceive(&early);
        EXPECT_TRUE(g_heard_a.empty());
        Pump();
        ASSERT_EQ(State().state, PERS_ROUTE_LISTENING);

        // An open result after the start: that socket is closed again.
        static const IPSOCK_Client other = [] {
            IPSOCK_Client c{};
            c.entry[IPSOCK_ENTRY_OPEN] = [](const void*) {};
            return c;
        }();
        const uint8_t client = IPSOCK_RegisterClient(&other);
        const IPSOCK_OpenRequest open{client, 0, IPSOCK_KIND_UDP};
        IPSOCK_PostOpenSocket(&open);
        Pump();
        const uint8_t extra = State().socket + 1;
        ASSERT_TRUE(SocketOpen(extra));
        const IPSOCK_OpenResult late{extra, 0, 0};
        PERS_RouteOpenDone(&late);
        Pump();
        EXPECT_FALSE(SocketOpen(extra));
        EXPECT_EQ(State().state, PERS_ROUTE_LISTENING);

        // A bind result outside the bind step is ignored, even a failed one.
        const IPSOCK_BindResult stray{extra, 9, IPSOCK_BIND_IN_USE};
        PERS_RouteBindDone(&stray);
        EXPECT_EQ(State().state, PERS_ROUTE_LISTENING);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Each broken step stops the system.
TEST(RouteListener, FatalStops) {
    struct Case {
        const char* name;
        void (*body)();
    };
    const Case cases[] = {
        {"second init", [] { PERS_RouteListenerInit(); }},
        {"listener before init",
         [] {
             PERS_RouteResetForTest();
             PERS_RouteAddListener(ListenerA);
         }},
        {"route change before init",
         [] {
             PERS_RouteResetForTest();
             PERS_RouteUpdate(1, 1);
         }},
        {"no client slot",
         [] {
             IPSOCK_ResetForTest();
             PERS_RouteResetForTest();
             static const IPSOCK_Client other{};
             for (int i = 0; i < IPSOCK_SLOTS; ++i) IPSOCK_RegisterClient(&other);
             PERS_RouteListenerInit();
         }},
        {"open failed",
         [] {
             const IPSOCK_OpenResult failed{IPSOCK_NONE, 0, 1};
             PERS_RouteOpenDone(&failed);
         }},
        {"bind refused",
         [] {
             const IPSOCK_OpenResult opened{4, 0, 0};
             PERS_RouteOpenDone(&opened);
             const IPSOCK_BindResult refused{4, 520, IPSOCK_BIND_IN_USE};
             PERS_RouteBindDone(&refused);
         }},
        {"bound to another port",
         [] {
             const IPSOCK_OpenResult opened{4, 0, 0};
             PERS_RouteOpenDone(&opened);
             const IPSOCK_BindResult other{4, 521, 0};
             PERS_RouteBindDone(&other);
         }},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&c] {
            IPSOCK_ResetForTest();
            PERS_RouteResetForTest();
            PERS_RouteListenerInit();  // not pumped: the open is still on its way
            c.body();
            ADD_FAILURE() << c.name << " carried on";
        });
        EXPECT_TRUE(r.fatal) << c.name;
    }
}

}  // namespace

}  // namespace pers_route_listener_test
