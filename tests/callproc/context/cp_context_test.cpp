// Channel contexts: becoming current, the priority queue, pre-emption and
// the push of nesting types, ends with their filter and handed-down reasons,
// the stack limit, the end reasons each type accepts, the deferred start of
// the next context, the owner's extra block and unique types.
#include "callproc/context/cp_context.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/callproc/context/channel_support.h"

namespace cp_context_test {

namespace {

using chtest::Begin;
using chtest::ChannelFixture;
using chtest::End;
using chtest::RunPers;

// Owner log: "S<id>" started, "E<id>:<reason>" ended, "D<id>" dropped,
// "A<id>" end accepted; the id is owner word 1 (in the extra block too).
std::string g_log;
uint32_t g_filter = 2;     // end-filter answer of owners that have the slot
uint32_t g_interrupt = 1;  // interrupt-query answer
uint32_t g_queries = 0;
uint32_t g_keep = 1;       // release-extra answer

uint32_t Id(void* extra) { return *static_cast<uint32_t*>(extra); }
void Started(void* extra, uint32_t) { g_log += "S" + std::to_string(Id(extra)) + " "; }
void Ended(uint32_t w1, uint32_t, void*, uint32_t reason) {
    g_log += "E" + std::to_string(w1) + ":" + std::to_string(reason) + " ";
}
void Dropped(uint32_t w1, uint32_t, void*) { g_log += "D" + std::to_string(w1) + " "; }
void Accepted(void* extra) { g_log += "A" + std::to_string(Id(extra)) + " "; }
uint32_t Filter(uint32_t, void*) { return g_filter; }
uint32_t Interrupt(uint32_t, uint32_t, void*) {
    ++g_queries;
    return g_interrupt;
}
uint32_t Release(void*) { return g_keep; }

constexpr CP_ContextCallbacks kPlain = {Started, Ended, nullptr, nullptr, Dropped, nullptr, Accepted, nullptr};
constexpr CP_ContextCallbacks kFiltered = {Started, Ended, Filter, nullptr, Dropped, nullptr, Accepted, nullptr};
constexpr CP_ContextCallbacks kAsked = {Started, Ended, nullptr, Interrupt, Dropped, nullptr, Accepted, nullptr};
constexpr CP_ContextCallbacks kKeeps = {Started, Ended, nullptr, nullptr, Dropped, Release, Accepted, nullptr};

void* Extra(uint32_t id) {
    auto* p = static_cast<uint32_t*>(OS_Malloc(sizeof(uint32_t)));
    *p = id;
    return p;
}

uint8_t Start(uint32_t type, uint32_t id, const CP_ContextCallbacks& cb = kPlain, uint16_t channel = 0xFFFF) {
    return CP_StartContext(channel, type, id, 0, Extra(id), &cb);
}

void Reset() {
    Begin();
    g_log.clear();
    g_filter = 2;
    g_interrupt = 1;
    g_queries = 0;
    g_keep = 1;
}

using ContextTest = ChannelFixture;

TEST_F(ContextTest, WithNoneCurrentTheContextRunsAtOnce) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        EXPECT_EQ(Start(1, 10), 0);  // ran at once: nothing to wait for
        EXPECT_EQ(g_log, "S10 ");
        EXPECT_EQ(CP_GetContextType(), 1u);
        EXPECT_EQ(Id(CP_GetContextExtra()), 10u);
        EXPECT_EQ(Start(99, 11), 0);  // not a type
        EXPECT_EQ(g_log, "S10 E11:1 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, QueueOrdersByPriorityThenArrival) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Start(1, 1);  // current
        // Priority 3, 3, 9, 3: type 8 overtakes, the others keep their order.
        EXPECT_EQ(Start(35, 2), 1);
        EXPECT_EQ(Start(36, 3), 1);
        EXPECT_EQ(Start(8, 4), 1);
        EXPECT_EQ(Start(37, 5), 1);
        EXPECT_EQ(CP_QueuedContextCount(), 4u);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(CP_EndContext(7));
            RunPers();
        }
        EXPECT_EQ(g_log, "S1 A1 S4 A4 S2 A2 S3 A3 S5 A5 ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, CurrentContextAnswersAQueuedHeadOfHigherPriority) {
    struct Case {
        uint32_t answer;
        uint8_t start_result;
        const char* log;  // after the later turns
        uint32_t current;
    };
    const Case cases[] = {
        {0, 1, "S1 A1 S2 ", 8},  // end me: ended with 15, the head runs next
        {1, 1, "S1 ", 1},        // let it wait
        {3, 0, "S1 D2 ", 1},     // drop it
    };
    const auto r = drvtest::OnBoard([&] {
        for (const Case& c : cases) {
            Reset();
            g_interrupt = c.answer;
            Start(1, 1, kAsked);
            EXPECT_EQ(Start(8, 2), c.start_result) << c.answer;
            RunPers();
            EXPECT_EQ(g_log, c.log) << c.answer;
            EXPECT_EQ(CP_GetContextType(), c.current) << c.answer;
            End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, LowerPriorityWaitsUnlessItIsPriority2) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Start(8, 1, kAsked);  // priority 9
        EXPECT_EQ(Start(1, 2), 1);
        EXPECT_EQ(g_queries, 0u);  // not even asked
        EXPECT_EQ(CP_GetContextType(), 8u);
        EXPECT_EQ(CP_ContextDepth(), 1u);
        // Type 42 (priority 2, nests) arrives behind type 1: still not offered.
        EXPECT_EQ(Start(42, 3), 1);
        EXPECT_EQ(CP_GetContextType(), 8u);
        End();

        Reset();
        Start(8, 1, kAsked);
        Start(42, 3);  // the head: offered, and pushed on top
        EXPECT_EQ(CP_GetContextType(), 42u);
        EXPECT_EQ(CP_ContextDepth(), 2u);
        EXPECT_EQ(g_log, "S1 S3 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, PushedContextResumesTheLowerOneWithTheHandedDownReason) {
    struct Case {
        const CP_ContextCallbacks* pushed;
        uint32_t filter;
        bool lower_ends;
    };
    const Case cases[] = {
        {&kPlain, 2, true},      // no filter: handed down
        {&kFiltered, 2, true},   // filter 2: handed down
        {&kFiltered, 1, false},  // filter 1: this context only
    };
    const auto r = drvtest::OnBoard([&] {
        for (const Case& c : cases) {
            Reset();
            g_filter = c.filter;
            Start(1, 1);
            Start(7, 2, *c.pushed);  // nests: pushed on top of the running one
            EXPECT_EQ(CP_GetContextType(), 7u);
            ASSERT_TRUE(CP_EndContext(9));
            // The pushed one is gone at once; the lower one runs again.
            EXPECT_EQ(CP_GetContextType(), 1u);
            EXPECT_EQ(CP_ContextDepth(), 1u);
            RunPers();
            EXPECT_EQ(CP_CurrentContext() == nullptr, c.lower_ends) << c.filter;
            EXPECT_EQ(g_log, c.lower_ends ? "S1 S2 A2 A1 " : "S1 S2 A2 ") << c.filter;
            End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, SixthNestedContextWaitsWithError304) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        g_filter = 1;  // nothing is handed down
        Start(1, 1);
        for (uint32_t id = 2; id <= 5; ++id) Start(id % 2 == 0 ? 7 : 42, id, kFiltered);
        EXPECT_EQ(CP_ContextDepth(), 5u);
        EXPECT_FALSE(drvtest::Reported(CP_ERR_STACK_FULL));
        EXPECT_EQ(Start(7, 6), 1);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_STACK_FULL));
        EXPECT_EQ(CP_QueuedContextCount(), 1u);
        EXPECT_EQ(g_log, "S1 S2 S3 S4 S5 ");
        // The top ends: the waiting one is pushed in its place.
        ASSERT_TRUE(CP_EndContext(9));
        EXPECT_EQ(CP_QueuedContextCount(), 0u);
        EXPECT_EQ(CP_ContextDepth(), 5u);
        EXPECT_EQ(g_log, "S1 S2 S3 S4 S5 A5 S6 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, EndReasons22And23ByType) {
    const auto r = drvtest::OnBoard([] {
        for (uint32_t row = 0; row < CP_CONTEXT_TYPES; ++row) {
            const uint32_t type = CP_ContextTypeTable()[row].type;
            Reset();
            chtest::RunningBase(0);  // the types that need a channel find the radio on it
            Start(type, type, kPlain, 0);
            ASSERT_EQ(CP_GetContextType(), type);
            EXPECT_FALSE(CP_EndContext(22)) << type;
            EXPECT_EQ(CP_EndContext(23), type >= 43 && type <= 45) << type;
            End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, TypeTableRowOrderAndClasses) {
    const CP_ContextTypeRow* t = CP_ContextTypeTable();
    EXPECT_EQ(t[9].type, 10u);
    EXPECT_EQ(t[10].type, 31u);
    EXPECT_EQ(t[10].flags, 0x8Bu);
    EXPECT_EQ(t[11].type, 11u);
    EXPECT_EQ(t[45].type, 46u);
    for (uint32_t type = 1; type <= 46; ++type) {
        const bool busy = (type >= 2 && type <= 18) || (type >= 20 && type <= 30) || (type >= 32 && type <= 34);
        EXPECT_EQ(CP_IsBusyContextType(type), busy) << type;
        EXPECT_EQ(CP_IsClearableContextType(type), (type >= 35 && type <= 41) || type == 46) << type;
    }
}

TEST_F(ContextTest, BottomEndStartsTheNextOnlyOnALaterTurn) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Start(1, 1);
        Start(35, 2);
        ASSERT_TRUE(CP_EndContext(7));
        EXPECT_FALSE(CP_EndContext(7));  // accepted once
        EXPECT_EQ(CP_GetContextType(), 1u);
        EXPECT_EQ(g_log, "S1 A1 ");
        // One turn finishes the end and posts the promotion; the next starts it.
        EXPECT_EQ(drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {}), 2u);
        EXPECT_EQ(g_log, "S1 A1 S2 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, ReleaseSlotDecidesWhetherTheExtraBlockIsFreed) {
    const auto r = drvtest::OnBoard([] {
        for (uint32_t keep : {0u, 1u}) {
            Reset();
            g_keep = keep;
            const uint32_t before = chtest::LiveBlocks();
            void* extra = Extra(5);
            CP_StartContext(0xFFFF, 1, 5, 0, extra, &kKeeps);
            CP_EndContext(1);
            RunPers();
            EXPECT_EQ(CP_CurrentContext(), nullptr);
            EXPECT_EQ(chtest::LiveBlocks(), before + (keep == 0 ? 1 : 0)) << keep;
            if (keep == 0) {
                EXPECT_EQ(Id(extra), 5u);  // still the owner's
                OS_Free(extra);
            }
            End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// A context aborted at its start (here: its channel is no channel entry)
// does not stall the contexts queued behind it, nor the one it was pushed on.
TEST_F(ContextTest, AbortedStartLetsTheNextContextRun) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        chtest::RunningBase(0);
        Start(8, 1);
        Start(21, 2, kPlain, 200);  // needs a channel: 200 is none
        Start(35, 3);
        ASSERT_TRUE(CP_EndContext(7));
        RunPers();
        EXPECT_EQ(g_log, "S1 A1 E2:5 S3 ");
        EXPECT_EQ(CP_GetContextType(), 35u);
        End();

        // Pushed on a running context and aborted: the lower one runs again.
        Reset();
        chtest::RunningBase(0);
        g_interrupt = 2;
        Start(1, 1, kAsked);
        Start(28, 2, kPlain, 200);
        EXPECT_EQ(g_log, "S1 E2:5 ");
        EXPECT_EQ(CP_GetContextType(), 1u);
        EXPECT_EQ(CP_ContextDepth(), 1u);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

// An end asked of a context still waiting for its channel is carried out
// once it runs; a running context ends at once; no context, nothing.
TEST_F(ContextTest, EndRequestWaitsForAStartingContext) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        EXPECT_EQ(CP_RequestContextEnd(7, nullptr), 0);
        chtest::RunningBase(1);
        Start(21, 2, kPlain, 4);
        RunPers();
        ASSERT_NE(CP_CurrentContext(), nullptr);
        ASSERT_NE(CP_CurrentContext()->starting, 0) << "the channel change waits";
        EXPECT_EQ(CP_RequestContextEnd(7, nullptr), 1);
        RunPers();
        EXPECT_EQ(g_log, "") << "not ended while starting";
        chtest::ChannelReady();
        RunPers();
        EXPECT_EQ(g_log, "S2 A2 ") << "started, then its end taken";

        g_log.clear();
        Start(1, 3);
        EXPECT_EQ(CP_RequestContextEnd(9, nullptr), 1);
        RunPers();
        EXPECT_EQ(g_log, "S3 A3 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, CleanupsDropQueuedBusyAndClearableContexts) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Start(8, 1, kAsked);  // busy
        Start(1, 2);          // neither busy nor clearable
        Start(35, 3);         // clearable
        Start(8, 4);          // busy, queued
        Start(46, 5);         // clearable
        EXPECT_TRUE(CP_HasQueuedBusyContext());
        EXPECT_TRUE(CP_RemoveClearableContexts());
        EXPECT_EQ(g_log, "S1 D3 D5 ");
        EXPECT_FALSE(CP_RemoveClearableContexts());
        g_interrupt = 0;  // the current busy context asks to be ended
        EXPECT_TRUE(CP_CancelBusyContexts());
        EXPECT_FALSE(CP_HasQueuedBusyContext());
        RunPers();
        EXPECT_EQ(g_log, "S1 D3 D5 D4 A1 S2 ");
        EXPECT_FALSE(CP_CancelBusyContexts());  // type 1 is not busy
        End();
    });
    EXPECT_FALSE(r.fatal);
}

// Between an accepted end of the bottom context and its later turn, a
// nesting context must wait: pushed on top, it would be torn down in the
// ending one's place and the bottom one would stay current for good.
TEST_F(ContextTest, NestingContextWaitsForAnAcceptedEnd) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Start(1, 1);
        ASSERT_TRUE(CP_EndContext(7));
        EXPECT_EQ(Start(7, 2), 1);
        EXPECT_EQ(CP_ContextDepth(), 1u);
        RunPers();
        EXPECT_EQ(g_log, "S1 A1 S2 ");
        EXPECT_EQ(CP_GetContextType(), 7u);
        ASSERT_TRUE(CP_EndContext(7));
        RunPers();
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ContextTest, DuplicateOfAUniqueTypeIsDropped) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        chtest::RunningBase(0);
        EXPECT_EQ(Start(32, 1, kPlain, 0), 0);  // on the radio's channel: runs at once
        EXPECT_EQ(CP_GetContextType(), 32u);
        EXPECT_EQ(Start(32, 2, kPlain, 0), 0);  // the same type is current
        EXPECT_EQ(g_log, "S1 D2 ");
        End();

        Reset();
        chtest::RunningBase(0);
        Start(8, 1);
        EXPECT_EQ(Start(32, 2, kPlain, 0), 1);  // waits behind priority 9
        EXPECT_EQ(Start(32, 3, kPlain, 0), 0);  // the same type is queued
        EXPECT_EQ(g_log, "S1 D3 ");
        EXPECT_EQ(CP_QueuedContextCount(), 1u);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_context_test
