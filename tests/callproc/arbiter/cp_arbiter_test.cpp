// The priority arbiter: grant, wait and pre-emption by priority, the radio
// events of a busy period, a tie against the owner, the table growth and the
// pre-emption timeout.
#include "callproc/arbiter/cp_arbiter.h"

#include <gtest/gtest.h>

#include <string>

#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "tests/drivers/driver_support.h"

namespace cp_arbiter_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

std::string g_log;  // "<G|P|W><user data> " per callback, "E<code> " per radio event

void Note(char what, const uint32_t* user) { g_log += what + std::to_string(*user) + ' '; }
void OnGrant(uint32_t* u) { Note('G', u); }
void OnPreempt(uint32_t* u) { Note('P', u); }
void OnWait(uint32_t* u) { Note('W', u); }
void OnDone(uint32_t* u) { Note('D', u); }
void OnEvent(uint32_t code) {
    if (code == 31 || code == 32) g_log += 'E' + std::to_string(code) + ' ';
}

// Clients 0, 1, 2 register in that order, so client n holds slot n.
CP_ArbiterClient g_c[12];

void Begin(unsigned clients = 3) {
    CP_ArbiterResetForTest();
    SIG_StunResetForTest();  // a list of an earlier boot lives in that boot's heap
    SIG_InitRadioEventList();
    SIG_AddRadioEventListener(OnEvent);
    for (unsigned i = 0; i < clients; ++i) {
        g_c[i] = CP_ArbiterClient{};
        CP_ArbiterRegister(&g_c[i], OnGrant, OnPreempt, OnWait, i);
    }
    g_log.clear();
}

// Runs the posted operations and returns the log they made.
std::string Drain() {
    RunCalls(OS_TASK_PERS);
    std::string s = g_log;
    g_log.clear();
    return s;
}

// The "PERS task" start's initialisation keeps clients registered before it
// and, run again once the arbiter works, disturbs no owner.
TEST(CpArbiter, InitKeepsRegistrationsAndAnOwner) {
    const auto r = OnBoard([] {
        Begin();
        CP_ArbiterInit();
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 0u);
        CP_ArbiterRequest(&g_c[1], 4);
        EXPECT_EQ(Drain(), "E32 G1 ");
        CP_ArbiterInit();
        EXPECT_EQ(CP_ArbiterIsOwner(&g_c[1]), 1);
        CP_ArbiterRequest(&g_c[0], 9);
        EXPECT_EQ(Drain(), "P1 ");
        CP_ArbiterRelease(&g_c[1]);
        EXPECT_EQ(Drain(), "G0 ");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpArbiter, GrantWaitAndReleaseByPriority) {
    const auto r = OnBoard([] {
        Begin();
        // Equal priorities while free: the lower slot wins, once per busy period.
        CP_ArbiterRequest(&g_c[0], 5);
        CP_ArbiterRequest(&g_c[1], 5);
        EXPECT_EQ(Drain(), "E32 G0 W1 ");
        EXPECT_EQ(CP_ArbiterIsOwner(&g_c[0]), 1);
        EXPECT_EQ(CP_ArbiterIsOwner(&g_c[1]), 0);
        // The owner asks again, higher: no second grant.
        CP_ArbiterRequest(&g_c[0], 7);
        EXPECT_EQ(Drain(), "");
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 7u);
        // A lower request waits and is granted as the owner releases.
        CP_ArbiterRequest(&g_c[2], 3);
        EXPECT_EQ(Drain(), "W2 ");
        CP_ArbiterRelease(&g_c[0]);
        EXPECT_EQ(Drain(), "G1 ");
        EXPECT_EQ(CP_ArbiterGetBestPriority(), 5u);
        CP_ArbiterRelease(&g_c[1]);
        EXPECT_EQ(Drain(), "G2 ");
        // The last release ends the busy period.
        CP_ArbiterRelease(&g_c[2]);
        EXPECT_EQ(Drain(), "E31 ");
        EXPECT_EQ(CP_ArbiterState(), 0u);
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 0u);
        // A new busy period announces itself again.
        CP_ArbiterRequest(&g_c[1], 1);
        EXPECT_EQ(Drain(), "E32 G1 ");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Ties go to the lowest slot, also against the owner: a newcomer of the
// owner's priority in a lower slot is granted at once, without a
// pre-emption, and the old owner is not told.
TEST(CpArbiter, TieAgainstTheOwnerGoesToTheLowerSlot) {
    const auto r = OnBoard([] {
        Begin();
        CP_ArbiterRequest(&g_c[2], 4);
        EXPECT_EQ(Drain(), "E32 G2 ");
        CP_ArbiterRequest(&g_c[0], 4);
        EXPECT_EQ(Drain(), "G0 ");
        EXPECT_EQ(CP_ArbiterState(), 1u);
        EXPECT_EQ(CP_ArbiterIsOwner(&g_c[0]), 1);
        EXPECT_EQ(CP_ArbiterIsOwner(&g_c[2]), 0);
        EXPECT_EQ(CP_ArbiterGetOwnerPriority(), 4u);
        // A newcomer of the same priority in a higher slot still waits.
        CP_ArbiterRequest(&g_c[1], 4);
        EXPECT_EQ(Drain(), "W1 ");
        EXPECT_EQ(CP_ArbiterIsOwner(&g_c[0]), 1);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpArbiter, PreemptionThenReleaseGrantsTheRequester) {
    const auto r = OnBoard([] {
        Begin();
        CP_ArbiterRequest(&g_c[1], 2);
        EXPECT_EQ(Drain(), "E32 G1 ");
        CP_ArbiterRequest(&g_c[0], 9);
        EXPECT_EQ(Drain(), "P1 ");
        EXPECT_EQ(CP_ArbiterState(), 2u);
        // Requests while pre-empting wait for the next arbitration.
        CP_ArbiterRequest(&g_c[2], 1);
        EXPECT_EQ(Drain(), "");
        OS_SleepMs(3000);  // virtual time, well inside the pre-emption time
        CP_ArbiterRelease(&g_c[1]);
        EXPECT_EQ(Drain(), "G0 W2 ");
        EXPECT_EQ(CP_ArbiterState(), 1u);
        OS_SleepMs(8000);  // the stopped timer never fires
        EXPECT_EQ(Drain(), "");
        // Unregistering the owner re-arbitrates, then the done callback runs.
        CP_ArbiterUnregister(&g_c[0], OnDone);
        EXPECT_EQ(Drain(), "G2 D0 ");
        EXPECT_EQ(g_c[0].slot, CP_ARBITER_NO_SLOT);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpArbiter, OwnerIgnoringPreemptionIsFatalNamingBothPriorities) {
    const auto r = OnBoard([] {
        Begin();
        CP_ArbiterRequest(&g_c[1], 2);
        CP_ArbiterRequest(&g_c[0], 9);
        EXPECT_EQ(Drain(), "E32 G1 P1 ");
        OS_SleepMs(6100);
        RunCalls(OS_TASK_PERS);
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 2u);
    EXPECT_EQ(r.info, 9u);
}

TEST(CpArbiter, TableGrowsByFiveAndKeepsSlots) {
    const auto r = OnBoard([] {
        Begin(12);
        EXPECT_EQ(CP_ArbiterSlotCount(), 15u);
        for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(g_c[i].slot, i);
        CP_ArbiterRequest(&g_c[11], 3);
        CP_ArbiterRequest(&g_c[6], 8);
        EXPECT_EQ(Drain(), "E32 G11 P11 ");
        CP_ArbiterRelease(&g_c[11]);
        EXPECT_EQ(Drain(), "G6 ");
        // Release and re-evaluate before anything is requested do nothing.
        CP_ArbiterResetForTest();
        CP_ArbiterRelease(&g_c[0]);
        CP_ArbiterReevaluate(&g_c[0]);
        EXPECT_EQ(Drain(), "");
        EXPECT_EQ(CP_ArbiterSlotCount(), 0u);
        // A statically filled client takes its slot at its first request,
        // also when that creates or grows (moves) the table.
        CP_ArbiterClient first{OnGrant, OnPreempt, OnWait, 20, CP_ARBITER_NO_SLOT};
        CP_ArbiterRequest(&first, 2);
        EXPECT_EQ(Drain(), "E32 G20 ");
        CP_ArbiterRelease(&first);
        EXPECT_EQ(Drain(), "E31 ");
        CP_ArbiterResetForTest();  // then a full table of 5
        for (unsigned i = 0; i < 5; ++i) {
            g_c[i] = CP_ArbiterClient{};
            CP_ArbiterRegister(&g_c[i], OnGrant, OnPreempt, OnWait, i);
        }
        CP_ArbiterClient grown{OnGrant, OnPreempt, OnWait, 21, CP_ARBITER_NO_SLOT};
        CP_ArbiterRequest(&grown, 2);
        EXPECT_EQ(Drain(), "E32 G21 ");
        EXPECT_EQ(grown.slot, 5);
        EXPECT_EQ(CP_ArbiterSlotCount(), 10u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpArbiter, FatalStops) {
    struct Case {
        const char* name;
        void (*body)();
    };
    const Case cases[] = {
        {"priority 0", [] { CP_ArbiterRequest(&g_c[0], 0); }},
        {"null callback", [] { CP_ArbiterRegister(&g_c[5], OnGrant, nullptr, OnWait, 0); }},
        {"inconsistent slot", [] {
             CP_ArbiterClient c{OnGrant, OnPreempt, OnWait, 0, 7};
             CP_ArbiterRequest(&c, 1);
         }},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&c] {
            // No radio-event listener: the event list is not rebuilt between
            // the boots of one test.
            CP_ArbiterResetForTest();
            g_c[0] = CP_ArbiterClient{};
            CP_ArbiterRegister(&g_c[0], OnGrant, OnPreempt, OnWait, 0);
            c.body();
            RunCalls(OS_TASK_PERS);
            ADD_FAILURE() << c.name;
        });
        EXPECT_TRUE(r.fatal) << c.name;
    }
}

}  // namespace

}  // namespace cp_arbiter_test
