// Port dispatchers over a small test kind, and the level trigger.
#include <gtest/gtest.h>

#include "driver_support.h"
#include "drivers/port.h"

namespace port_test {

namespace {

using drvtest::OnBoard;
using drvtest::Reported;

// A kind offering only the slots the cases need; it records what reached it.
struct Seen {
    // Sampled inside the close slot, because the magic a port carries while it is being closed can
    // only be seen from there.
    uint16_t magic_at_close;
    int closes;
    // Counts as the dispatcher passed them on. Open() zeroes them, so a 0 after a refused call
    // shows that the slot was not entered.
    uint16_t rx_count, tx_count;
};
// The slot functions have no context argument, so they record here. Open() clears it, so values
// from one case do not reach the next.
Seen g_seen;
// Static storage, so the object is still addressable after PORT_Close, which the stale-pointer
// checks depend on.
PORT_Port g_port;

void TestClose(PORT_Port* p) {
    g_seen.magic_at_close = p->magic;
    ++g_seen.closes;
}
// The notify slots drop the callback and keep the count, so these cases test the dispatcher's
// limits and not the delivery of a notification.
void TestNotifyRx(PORT_Port*, uint16_t count, uint16_t, PORT_Callback*) { g_seen.rx_count = count; }
void TestNotifyTx(PORT_Port*, uint16_t count, PORT_Callback*) { g_seen.tx_count = count; }
// Deliberately wider than 16 bits: 0x12345 & 0xFFFF leaves the 0x2345 that NullSlotsAndResults
// expects.
uint32_t TestRxCount(PORT_Port*) { return 0x12345; }

// Value initialisation leaves every slot not assigned here null. The settings, flush and write
// cases rely on those empty slots, so filling one changes what they test.
constexpr PORT_Ops kTestOps = [] {
    PORT_Ops ops{};
    ops.rx_count = &TestRxCount;
    ops.notify_rx = &TestNotifyRx;
    ops.notify_tx = &TestNotifyTx;
    ops.close = &TestClose;
    return ops;
}();

void Callback(uint32_t) {}

// Clears the record, then writes a new header, so the same static object can be opened again after
// a case has closed it or spoiled its magic.
PORT_Port* Open() {
    g_seen = Seen{};
    PORT_InitHeader(&g_port, 77, &kTestOps);
    return &g_port;
}

TEST(Port, NullSlotsAndResults) {
    const auto r = OnBoard([] {
        PORT_Port* p = Open();
        PORT_Settings s{};
        // The struct starts zeroed and the kind has no slot for this, so the 5, 0x11 and 0x13
        // below must have been filled in by the dispatcher itself.
        PORT_GetSettings(p, &s);
        EXPECT_EQ(s.baud_code, 5u);
        EXPECT_EQ(s.flow_mode, 0u);
        EXPECT_EQ(s.xon, 0x11);
        EXPECT_EQ(s.xoff, 0x13);
        EXPECT_EQ(s.tx_delay_ms, 0);
        PORT_SetSettings(p, &s);  // no slot: ignored, nothing reported
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(PORT_GetId(p), 77u);
        EXPECT_EQ(PORT_GetRxCount(p), 0x2345);  // cut to 16 bits
        PORT_NotifySettingsChange(p, &Callback);  // no kind has it
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        // The call takes an array of port pointers and its length; &p serves as an array of one.
        PORT_WriteToPorts(&p, 1);                 // no slot 17: nothing happens
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Port, NotifyCountLimits) {
    struct Case {
        const char* name;
        void (*call)(PORT_Port*);
        bool fatal;
        // Compared only for fatal cases. For a count over its limit, code is the limit and info
        // the refused count: 601 gives 600 and 601.
        uint32_t code, info;
    };
    // The counts sit on both sides of each limit. 0xFFFF is exempt from the 1200 limit, while
    // 0xFFFE is refused like any other excess.
    const Case cases[] = {
        {"rx 600", [](PORT_Port* p) { PORT_NotifyRxAvailable(p, 600, 0, &Callback); }, false, 0, 0},
        {"rx 601", [](PORT_Port* p) { PORT_NotifyRxAvailable(p, 601, 0, &Callback); }, true, 600, 601},
        {"tx 1200", [](PORT_Port* p) { PORT_NotifyTxSpace(p, 1200, &Callback); }, false, 0, 0},
        {"tx 0xFFFF", [](PORT_Port* p) { PORT_NotifyTxSpace(p, 0xFFFF, &Callback); }, false, 0, 0},
        {"tx 1201", [](PORT_Port* p) { PORT_NotifyTxSpace(p, 1201, &Callback); }, true, 1200, 1201},
        {"tx 0xFFFE", [](PORT_Port* p) { PORT_NotifyTxSpace(p, 0xFFFE, &Callback); }, true, 1200, 0xFFFE},
        {"missing slot", [](PORT_Port* p) { PORT_FlushRx(p); }, true, 0, 0},
        {"null port", [](PORT_Port*) { PORT_GetRxCount(nullptr); }, true, 0, 0},
        {"closed port, get settings",
         [](PORT_Port* p) { p->magic = PORT_MAGIC_CLOSING; PORT_Settings s; PORT_GetSettings(p, &s); }, true, 0, 0},
    };
    for (const Case& c : cases) {
        // Open() runs inside the board body, so each case starts from a valid header even though
        // an earlier one overwrote the magic.
        const auto r = OnBoard([&] { c.call(Open()); });
        EXPECT_EQ(r.fatal, c.fatal) << c.name;
        if (c.fatal) {
            EXPECT_EQ(r.code, c.code) << c.name;
            EXPECT_EQ(r.info, c.info) << c.name;
        }
    }
}

TEST(Port, CloseAndBadMagic) {
    const auto r = OnBoard([] {
        PORT_Port* p = Open();
        // Takes the address of the pointer so that it can null the caller's copy. The magic has to
        // change before the slot runs, or TestClose would record the open value.
        PORT_Close(&p);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(g_seen.closes, 1);
        EXPECT_EQ(g_seen.magic_at_close, PORT_MAGIC_CLOSING);
        // The closed object is no longer a port: data-path calls report and do nothing.
        PORT_Port* stale = &g_port;
        // The result is 0 and not 0x2345, so the slot was not called.
        EXPECT_EQ(PORT_GetRxCount(stale), 0);
        EXPECT_TRUE(Reported(97));
        PORT_NotifyRxAvailable(stale, 5, 0, &Callback);
        EXPECT_TRUE(Reported(217));
        EXPECT_EQ(g_seen.rx_count, 0);
        // This pointer is not null, so it is the magic that stops a second close; the close count
        // stays at 1.
        PORT_Close(&stale);
        EXPECT_TRUE(Reported(252));
        EXPECT_EQ(g_seen.closes, 1);
    });
    EXPECT_FALSE(r.fatal);
}

// ---- level trigger

int g_fired;
uint32_t g_fired_user;
void Fire(uint32_t user) {
    ++g_fired;
    g_fired_user = user;
}

TEST(LevelTrigger, Firing) {
    const auto r = OnBoard([] {
        PORT_LevelTrigger t;
        PORT_LevelTriggerInit(&t, 0);
        g_fired = 0;
        // Already holds: called inside the arm, no timer started.
        PORT_LevelTriggerSetLevel(&t, 7);
        // Level 7 is at or above threshold 5, so the callback runs before the call returns and
        // receives the last argument, 42.
        PORT_LevelTriggerArm(&t, &Fire, 100, 5, 42);
        EXPECT_EQ(g_fired, 1);
        EXPECT_EQ(g_fired_user, 42u);
        EXPECT_FALSE(OS_TimerIsRunning(t.timer));
        // An arming is good for one callback; firing clears it, and a further callback needs a new
        // arm.
        EXPECT_EQ(t.callback, nullptr);

        // Timeout 200 ms, threshold 10, level 3: one callback at the timeout, none later.
        g_fired = 0;
        PORT_LevelTriggerSetLevel(&t, 3);
        PORT_LevelTriggerArm(&t, &Fire, 200, 10, 1);
        // Sleeps of 190 and then 30 ms put the checks on both sides of the 200 ms timeout.
        OS_SleepMs(190);
        EXPECT_EQ(g_fired, 0);
        OS_SleepMs(30);
        EXPECT_EQ(g_fired, 1);
        PORT_LevelTriggerSetLevel(&t, 20);
        OS_SleepMs(300);
        EXPECT_EQ(g_fired, 1);

        // Level reached before the timeout: fires once, the timer stopped (a
        // new arming without a timeout is not called at the first one's time).
        g_fired = 0;
        PORT_LevelTriggerSetLevel(&t, 0);
        PORT_LevelTriggerArm(&t, &Fire, 200, 10, 1);
        // A level equal to the threshold is enough: 10 against 10 fires.
        PORT_LevelTriggerSetLevel(&t, 10);
        EXPECT_EQ(g_fired, 1);
        // Threshold 20 is above the current level 10, so this arming does not fire at once, and a
        // timeout of 0 starts no timer. A callback during the sleep could only come from the first
        // timer.
        PORT_LevelTriggerArm(&t, &Fire, 0, 20, 1);
        OS_SleepMs(300);
        EXPECT_EQ(g_fired, 1);
        PORT_LevelTriggerCancel(&t);

        // Cancelled: nothing, neither at the cancelled timeout nor for a new
        // arming without one.
        g_fired = 0;
        // The level is still 10 from the step before; without this reset the arm below would fire
        // immediately at threshold 10.
        PORT_LevelTriggerSetLevel(&t, 0);
        PORT_LevelTriggerArm(&t, &Fire, 50, 10, 1);
        PORT_LevelTriggerCancel(&t);
        PORT_LevelTriggerArm(&t, &Fire, 0, 10, 1);
        OS_SleepMs(100);
        EXPECT_EQ(g_fired, 0);
        PORT_LevelTriggerCancel(&t);
        // Reaches the threshold of the arming just cancelled, so a callback here would mean that
        // the cancel left it in place.
        PORT_LevelTriggerSetLevel(&t, 10);
        EXPECT_EQ(g_fired, 0);
        PORT_LevelTriggerDestroy(&t);
        EXPECT_EQ(t.magic, PORT_TRIGGER_DESTROYED);

        // Transmit trigger: 0xFFFF fires only at capacity.
        PORT_LevelTrigger tx;
        PORT_LevelTriggerInit(&tx, 600);
        PORT_LevelTriggerSetLevel(&tx, 0);
        PORT_LevelTriggerArm(&tx, &Fire, 0, PORT_LEVEL_FULL, 3);
        // 599 is one short of the capacity 600 given to the init. The count is still 0 from the
        // cancelled arming above, so it is not reset here.
        for (uint16_t level : {100, 599}) PORT_LevelTriggerSetLevel(&tx, level);
        EXPECT_EQ(g_fired, 0);
        PORT_LevelTriggerSetLevel(&tx, 600);
        EXPECT_EQ(g_fired, 1);
        PORT_LevelTriggerDestroy(&tx);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(LevelTrigger, Misuse) {
    struct Case {
        const char* name;
        void (*call)(PORT_LevelTrigger*);
        // For the destroyed trigger, code is the magic that was expected and info the one found.
        uint32_t code, info;
    };
    const Case cases[] = {
        {"zero threshold", [](PORT_LevelTrigger* t) { PORT_LevelTriggerArm(t, &Fire, 0, 0, 0); }, 0, 0},
        {"destroyed", [](PORT_LevelTrigger* t) { PORT_LevelTriggerDestroy(t); PORT_LevelTriggerSetLevel(t, 1); },
         PORT_TRIGGER_MAGIC, PORT_TRIGGER_DESTROYED},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            PORT_LevelTrigger t;
            PORT_LevelTriggerInit(&t, 0);
            c.call(&t);
        });
        EXPECT_TRUE(r.fatal) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.info, c.info) << c.name;
    }
}

}  // namespace

}  // namespace port_test
