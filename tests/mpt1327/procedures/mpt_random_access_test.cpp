// MPT1327 random access on a kernel boot: the slot in which a request goes
// out, the response wait and the transmission limit, the access tests, the
// repeat-suppression window and the request response timer. The control
// channel is played by setting the frame fields of the common state slot by
// slot, as the received ALOHA messages and the slot counting leave them.
#include "mpt1327/procedures/mpt_random_access.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_network.h"

namespace mpt_random_access_test {

namespace {

using Info = std::array<uint8_t, 6>;
constexpr Info kRequest = {0x81, 0x23, 0x45, 0x67, 0x89, 0xAB};
constexpr uint8_t kNormal = 0x20;  // a request category of the normal kind

std::vector<Info> g_sent;     // codewords of each burst, in order
std::vector<uint8_t> g_options;

void RecordBurst(uint8_t options) {
    g_options.push_back(options);
    Info w{};
    while (MPT_UnqueueCodeword(w.data()) != 0) g_sent.push_back(w);
}

// The control channel as the attempt sees it: a frame of n slots (0 = no
// random access), the slot number within it, the wait and admitted mask.
struct Channel {
    uint8_t n = 4;
    uint8_t slot = 0;

    void Set(uint8_t frame, uint8_t wait, uint8_t mask) {
        MPT_Common& c = MPT_CommonState;
        n = frame;
        c.alohaFrameLength = frame;
        c.randomAccessWait = wait;
        c.accessMask = mask;
    }
    // The next slot: a new frame after the last one (slot counting goes on
    // without one); then one step of the current attempt.
    uint32_t Step() {
        slot = (n != 0 && slot >= n) ? 1 : static_cast<uint8_t>(slot + 1);
        MPT_CommonState.frameSlotCounter = slot;
        return MPT_AttemptStep();
    }
};

class MptRandomAccess : public trktest::TrunkedDbFixture {
protected:
    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            trktest::ForgetTrunkingModules();  // the previous boot's records went with it
            MPT_ForgetPersonalityForTest();
            boardstart::InitTaskQueue(OS_TASK_MPT);
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            MPT_LoadPersonality(trktest::kMptNetwork);
            MPT_CommonState = MPT_Common{};
            MPT_CommonState.normalAccess = 1;
            MPT_ResetRandomAccess();
            MPT_CreateRepeatWindow();  // as at the start of MPT operation
            MPT_ResetTxQueue();
            MPT_SetAttemptTransmitForTest(&RecordBurst);
            g_sent.clear();
            g_options.clear();
            UTIL_SeedRandom(7);
            body();
            MPT_SetAttemptTransmitForTest(nullptr);
            MPT_DeleteRandomAccessTimers();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        MPT_ResetRandomAccess();
        MPT_ForgetPersonalityForTest();
        trktest::ForgetTrunkingModules();
    }

    // A fresh attempt of the category made current.
    static void Start(MPT_AttemptRecord& r, uint8_t category, uint8_t max) {
        r = MPT_AttemptRecord{};
        MPT_InitAttempt(category, max, kRequest.data(), &r);
        MPT_SetCurrentAttempt(&r);
    }
};

// ---------------------------------------------------------------- slots

// The first transmission goes out in whichever slot the attempt is first
// stepped, with no random choice; the codeword is sent once, with the
// control-channel sync word.
TEST_F(MptRandomAccess, FirstTransmissionInTheSlotOfTheFirstStep) {
    for (const uint8_t first : {uint8_t{1}, uint8_t{3}, uint8_t{6}}) {
        SCOPED_TRACE(int{first});
        Run([&] {
            Channel ch;
            ch.Set(6, 2, kNormal);
            ch.slot = static_cast<uint8_t>(first - 1);
            MPT_AttemptRecord r;
            Start(r, kNormal, 3);
            EXPECT_EQ(ch.Step(), 1u);
            EXPECT_EQ(g_sent, std::vector<Info>{kRequest});
            EXPECT_EQ(g_options, std::vector<uint8_t>{MPT_BURST_CONTROL_SYNC});
            EXPECT_EQ(r.transmissions, 1);
            EXPECT_EQ(r.flags, MPT_ATTEMPT_ACTIVE | MPT_ATTEMPT_SLOT_CHOSEN | MPT_ATTEMPT_SENT |
                                   MPT_ATTEMPT_WAITING);
            EXPECT_EQ(MPT_CommonState.receiverArmed, 1) << "reception re-armed";
        });
    }
}

// Maximum 3 transmissions, response wait 4, no answer: three sends, then
// the attempt is exhausted on the fifth slot after the third. Frames of one
// slot make every slot the chosen one.
TEST_F(MptRandomAccess, MaximumTransmissionsThenExhausted) {
    Run([] {
        Channel ch;
        ch.Set(1, 4, kNormal);
        MPT_AttemptRecord r;
        Start(r, kNormal, 3);
        std::vector<int> sends;
        int exhausted = -1;
        for (int i = 0; i < 30 && exhausted < 0; ++i) {
            if (ch.Step() != 0) sends.push_back(i);
            if ((r.flags & MPT_ATTEMPT_STATE_MASK) == MPT_ATTEMPT_EXHAUSTED) exhausted = i;
        }
        EXPECT_EQ(sends, (std::vector<int>{0, 5, 10}));
        EXPECT_EQ(exhausted, 15);
        EXPECT_EQ(g_sent.size(), 3u);
        EXPECT_EQ(ch.Step(), 0u) << "an exhausted attempt sends nothing";

        // Dropping it leaves state 2, idle as well.
        MPT_DropAttempt(&r);
        EXPECT_EQ(r.flags & MPT_ATTEMPT_STATE_MASK, 2);
        EXPECT_EQ(ch.Step(), 0u);
    });
}

// After the first send, one transmission per frame in a random slot of it,
// drawn once at the frame's first slot: over many frames every slot is used
// and no frame has two sends or none.
TEST_F(MptRandomAccess, LaterTransmissionsInOneRandomSlotPerFrame) {
    Run([] {
        Channel ch;
        ch.Set(4, 0, kNormal);
        ch.slot = 3;  // the first send in the last slot of a frame
        MPT_AttemptRecord r;
        Start(r, kNormal, 200);
        ASSERT_EQ(ch.Step(), 1u);
        std::array<int, 5> used{};
        for (int frame = 0; frame < 40; ++frame) {
            int sends = 0;
            for (int s = 1; s <= 4; ++s) {
                if (ch.Step() != 0) {
                    ++sends;
                    ++used[ch.slot];
                }
            }
            EXPECT_EQ(sends, 1) << "frame " << frame;
        }
        for (int s = 1; s <= 4; ++s) EXPECT_GT(used[s], 0) << "slot " << s;
    });
}

// N = 0 stops transmissions while the slots are still counted (the response
// wait runs out); the first frame with N > 0 sends in its drawn slot.
TEST_F(MptRandomAccess, NoRandomAccessStopsSendingButSlotsCountOn) {
    struct Case {
        const char* name;
        bool sentBefore;  // the first send happened before N dropped to 0
    };
    for (const Case& k : {Case{"from the start", false}, Case{"during the wait", true}}) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Channel ch;
            MPT_AttemptRecord r;
            Start(r, kNormal, 3);
            if (k.sentBefore) {
                ch.Set(4, 3, kNormal);
                ASSERT_EQ(ch.Step(), 1u);
            }
            ch.Set(0, 3, kNormal);
            for (int i = 0; i < 10; ++i) EXPECT_EQ(ch.Step(), 0u) << i;
            EXPECT_EQ(r.flags & MPT_ATTEMPT_WAITING, 0) << "the wait ran out without random access";
            EXPECT_EQ(g_sent.size(), k.sentBefore ? 1u : 0u);

            UTIL_SeedRandom(99);
            const int drawn = UTIL_RandomRange(1, 4);
            UTIL_SeedRandom(99);
            ch.Set(4, 3, kNormal);
            ch.slot = 4;
            int sentIn = 0;
            for (int s = 1; s <= 4; ++s) {
                if (ch.Step() != 0) sentIn = ch.slot;
            }
            EXPECT_EQ(sentIn, drawn);
            EXPECT_EQ(r.transmissions, k.sentBefore ? 2 : 1);
        });
    }
}

// ---------------------------------------------------------------- access

// Whether a first step sends, by category, suppression and the channel's
// marks. Category 0x10 skips the normal-access and suppression tests only.
TEST_F(MptRandomAccess, AccessTests) {
    enum Suppress { kOpen, kLastAddress, kAll };
    struct Case {
        const char* name;
        uint8_t category;
        Suppress suppress;
        uint8_t normalAccess, mismatch, slotUsed, mask;
        bool sent;
    };
    const Case cases[] = {
        {"normal, open", kNormal, kOpen, 1, 0, 0, 0x30, true},
        {"normal, no normal access", kNormal, kOpen, 0, 0, 0, 0x30, false},
        {"normal, all suppressed", kNormal, kAll, 1, 0, 0, 0x30, false},
        {"0x10, all suppressed", 0x10, kAll, 0, 0, 0, 0x10, true},
        {"0x10, same address", 0x10, kLastAddress, 1, 0, 0, 0x10, true},
        {"normal, same address", kNormal, kLastAddress, 1, 0, 0, 0x30, false},
        {"category not admitted", kNormal, kOpen, 1, 0, 0, 0x10, false},
        {"0x10 not admitted", 0x10, kOpen, 1, 0, 0, 0x20, false},
        {"slot already used", kNormal, kOpen, 1, 0, 1, 0x30, false},
        {"0x10, slot already used", 0x10, kOpen, 1, 0, 1, 0x10, false},
        {"system mismatch", 0x10, kOpen, 1, 1, 0, 0x10, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_Common& c = MPT_CommonState;
            c.requestPrefix = 5;
            c.requestIdent1 = 1234;
            c.requestIdent2 = 77;
            if (k.suppress == kLastAddress) MPT_NoteAcceptedRequest();
            if (k.suppress == kAll) MPT_BlockRequests();
            c.normalAccess = k.normalAccess;
            c.systemMismatchBar = k.mismatch;
            c.slotUsed = k.slotUsed;
            Channel ch;
            ch.Set(4, 2, k.mask);
            MPT_AttemptRecord r;
            Start(r, k.category, 2);
            EXPECT_EQ(ch.Step(), k.sent ? 1u : 0u);
            EXPECT_EQ(g_sent.size(), k.sent ? 1u : 0u);
            EXPECT_EQ(r.transmissions, k.sent ? 1 : 0);
        });
    }
}

// After an accepted request, a request to the same address waits for the
// window's end; one differing in prefix, ident 1 or ident 2 goes at once.
// A block outlasts a later acceptance; both end with the window.
TEST_F(MptRandomAccess, RepeatWindowSuppressesTheLastAcceptedAddress) {
    struct Case {
        const char* name;
        uint8_t prefix;
        uint16_t ident1, ident2;
        bool blocked;  // MPT_BlockRequests before the acceptance
        bool goesAtOnce;
    };
    const Case cases[] = {
        {"same address", 5, 1234, 77, false, false},
        {"other prefix", 6, 1234, 77, false, true},
        {"other ident 1", 5, 1235, 77, false, true},
        {"other ident 2", 5, 1234, 78, false, true},
        {"other address while blocked", 6, 1234, 77, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_Common& c = MPT_CommonState;
            c.requestPrefix = 5;
            c.requestIdent1 = 1234;
            c.requestIdent2 = 77;
            if (k.blocked) MPT_BlockRequests();
            MPT_NoteAcceptedRequest();
            const MPT_RandomAccessState* s = MPT_RandomAccessStateForTest();
            EXPECT_EQ(s->suppression, k.blocked ? MPT_SUPPRESS_ALL : MPT_SUPPRESS_LAST_ADDRESS);
            EXPECT_EQ(s->windowStarted, 1);

            c.requestPrefix = k.prefix;
            c.requestIdent1 = k.ident1;
            c.requestIdent2 = k.ident2;
            Channel ch;
            ch.Set(4, 2, kNormal);
            MPT_AttemptRecord r;
            Start(r, kNormal, 3);
            int steps = 0;
            for (; steps < 12 && r.transmissions == 0; ++steps) ch.Step();
            EXPECT_EQ(r.transmissions, k.goesAtOnce ? 1 : 0);
            if (k.goesAtOnce) return;

            const uint32_t window_ms = uint32_t{TRK_GetNetField92440()} * 1000u;
            cyg_thread_delay((window_ms + 100) / OS_TICK_MS);
            EXPECT_EQ(s->windowStarted, 0);
            EXPECT_EQ(s->suppression, MPT_SUPPRESS_OPEN);
            for (steps = 0; steps < 12 && r.transmissions == 0; ++steps) ch.Step();
            EXPECT_EQ(r.transmissions, 1) << "sent in the first frame after the window";
            EXPECT_LE(steps, 4);
        });
    }
}

// ---------------------------------------------------------------- timers

// The request response timer posts timer event 2 to the "MPT task" at its
// expiry; started again it restarts; deleted it posts nothing.
TEST_F(MptRandomAccess, RequestTimerPostsTimerEvent2) {
    Run([] {
        auto events = [] {
            std::vector<uint32_t> codes;
            drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
                EXPECT_EQ(m->number, MPT_MSG_TIMER_EVENT);
                codes.push_back(be::Get32(reinterpret_cast<const uint8_t*>(m) + 8));
            });
            return codes;
        };
        MPT_StartRequestTimer(100);
        cyg_thread_delay(60 / OS_TICK_MS);
        MPT_StartRequestTimer(100);
        cyg_thread_delay(60 / OS_TICK_MS);
        EXPECT_TRUE(events().empty()) << "restarted";
        cyg_thread_delay(60 / OS_TICK_MS);
        EXPECT_EQ(events(), std::vector<uint32_t>{2});

        MPT_StartRequestTimer(50);
        MPT_DeleteRequestTimer();
        cyg_thread_delay(100 / OS_TICK_MS);
        EXPECT_TRUE(events().empty());
    });
}

// The window timer is created once per MPT operation: a second creation is a
// fatal stop; after the timers are deleted it may be created again.
TEST_F(MptRandomAccess, RepeatWindowCreatedOnce) {
    Run([] {
        MPT_DeleteRandomAccessTimers();
        EXPECT_FALSE(MPT_RandomAccessStateForTest()->windowTimer);
        MPT_CreateRepeatWindow();
        EXPECT_EQ(MPT_RandomAccessStateForTest()->suppression, MPT_SUPPRESS_OPEN);
    });
    const drvtest::Result r = drvtest::OnBoard([] {
        MPT_ResetRandomAccess();
        MPT_CreateRepeatWindow();
        MPT_CreateRepeatWindow();
    });
    EXPECT_TRUE(r.fatal);
    MPT_ResetRandomAccess();
}

}  // namespace

}  // namespace mpt_random_access_test
