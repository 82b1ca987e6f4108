// The host-DSP link against the DSP model: boot, framing both ways, replies,
// and the link's failures.
#include <gtest/gtest.h>

#include "dsp_support.h"

namespace dsp_link_test {

using namespace dsptest;

namespace {

TEST(DspBoot, FactoryProgramBootsAndEchoesTheSyncBlock) {
    const Result r = OnDsp([] {
        EXPECT_TRUE(Dsp().linked());
        EXPECT_TRUE(DSP_LinkReady());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspBoot, ProgramLongerThanTheFifoReleasesTheDspOnTheWay) {
    spine::MapRam();
    const Result r = drvtest::OnBoard([] {
        PutProgram(Program(700));
        EXPECT_TRUE(DSP_BootFromFlash());
        EXPECT_TRUE(Dsp().program_ok());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspBoot, BadProgramNeverReadyStopsAtTheTwoSecondLimit) {
    const Result r = drvtest::OnBoard([] {
        PutProgram(Program(64, 1));  // the sum is not zero
        DSP_BootFromFlash();
        ADD_FAILURE() << "returned";
    });
    ASSERT_TRUE(r.fatal);
    EXPECT_GE(r.code, DSP_BOOT_LIMIT_US);
    EXPECT_EQ(r.info, DSP_BOOT_LIMIT_US);
}

TEST(DspBoot, LengthNotInWholeWordsIsRefused) {
    const Result r = drvtest::OnBoard([] {
        std::vector<uint8_t> p = Program(64);
        p[DSP_IMAGE_LENGTH_OFFSET + 3] = 0x01;  // 257 bytes
        PutProgram(p);
        EXPECT_FALSE(DSP_BootFromFlash());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspFraming, OutgoingChunkHeaders) {
    struct Case {
        uint32_t length;
        std::vector<uint16_t> headers;
    };
    const std::vector<Case> cases = {
        {30, {0x1E80}}, {31, {0x1E00, 0x0183}}, {0, {0x0080}}, {61, {0x1E00, 0x1E03, 0x0183}}};
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            uint8_t data[128] = {};
            ASSERT_EQ(DSP_SendFrame(data, c.length), 0);
            EXPECT_EQ(Dsp().chunk_headers(), c.headers) << c.length << " bytes";
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(DspFraming, ReplyLengthTwoWithoutItems) {
    const Result r = OnDsp([] {
        Dsp().SetReply(1, {.value = {0x12, 0x34}});
        EXPECT_EQ(DSP_QueryValue1(), 0x1234);
        ASSERT_EQ(Dsp().requests().size(), 1u);
        EXPECT_EQ(Dsp().requests()[0].frame, Be({0, 1, 2, 0}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspFraming, ReturnedItemOfOddSizeTakesAnEvenCount) {
    const Result r = OnDsp([] {
        Dsp().SetReply(200, {.raw = {0, 1, 'a', 'b', 'c', 0xEE, 0x56, 0x78}});
        uint8_t item[3] = {1, 2, 3};
        uint8_t reply[2] = {};
        ASSERT_EQ(DSP_SendMessage(200, 2, reply, 1, uint32_t{3}, static_cast<void*>(item), uint32_t{1}), 0);
        EXPECT_EQ(std::vector<uint8_t>(item, item + 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
        EXPECT_EQ(reply[0], 0x56);
        EXPECT_EQ(reply[1], 0x78);
        // size 3, bytes, one pad byte, direction
        ASSERT_EQ(Dsp().requests().size(), 1u);
        EXPECT_EQ(Dsp().requests()[0].frame.size(), 16u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspFraming, IncomingChunksUpTo127BytesKeepTheFrameOpen) {
    const Result r = OnDsp([] {
        // A message of id 0 with a 120-byte payload: 128 bytes in five chunks
        // without a last mark; the fifth holds the 128th byte.
        std::vector<uint8_t> frame = Be({3, 0, 0, 120});
        frame.resize(128, 0);
        const auto chunks = plat::DspModel::Chunks(frame);
        ASSERT_EQ(chunks.size(), 5u);
        const uint32_t before = DSP_GetLinkCounters()->frames_assembled;
        auto unmarked = [](std::vector<uint8_t> c, uint8_t count) {
            c[0] = count;
            c[1] &= 0x0F;
            return c;
        };
        for (int i = 0; i < 4; ++i) Dsp().SendBlock(unmarked(chunks[i], 30));
        Dsp().SendBlock(unmarked(chunks[4], 7));  // 127 bytes
        Settle();
        EXPECT_EQ(DSP_GetLinkCounters()->frames_assembled, before);
        std::vector<uint8_t> one(32, 0);
        one[0] = 1;
        one[1] = 3;
        Dsp().SendBlock(one);  // the 128th byte, no last mark
        Settle();
        EXPECT_EQ(DSP_GetLinkCounters()->frames_assembled, before + 1);
        EXPECT_EQ(DSP_GetLinkCounters()->frames_rejected, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// A first chunk that comes while a frame is being collected is dropped and
// the frame goes on; a ring of eight slots filled while the deferred routine
// cannot run loses the blocks past its seventh (the newest slot is
// overwritten).
TEST(DspFraming, FirstChunkWhileCollectingAndAFullRing) {
    const Result r = OnDsp([] {
        std::vector<uint8_t> frame = Be({3, 0, 60, 40});
        frame.resize(8 + 40, 0xAA);
        const auto chunks = plat::DspModel::Chunks(frame);
        ASSERT_EQ(chunks.size(), 2u);
        const DSP_LinkCounters before = *DSP_GetLinkCounters();
        Dsp().SendBlock(chunks[0]);
        Dsp().SendFrame(Be({3, 0, 94, 0}));  // a whole frame in one first chunk
        Dsp().SendBlock(chunks[1]);
        Settle();
        EXPECT_EQ(DSP_GetLinkCounters()->first_chunks_dropped, before.first_chunks_dropped + 1);
        EXPECT_EQ(DSP_GetLinkCounters()->frames_assembled, before.frames_assembled + 1);
        EXPECT_FALSE(Reported(592));
        EXPECT_GE(RunCalls(OS_TASK_CP), 1u);

        const DSP_LinkCounters mid = *DSP_GetLinkCounters();
        cyg_scheduler_lock();
        for (int i = 0; i < 10; ++i) Dsp().SendFrame(Be({3, 0, 94, 0}));
        const uint64_t until = OS_GetTimeUs() + 5000;
        while (OS_GetTimeUs() < until) {
        }
        cyg_scheduler_unlock();
        Settle();
        EXPECT_EQ(DSP_GetLinkCounters()->blocks_received, mid.blocks_received + 10);
        EXPECT_EQ(DSP_GetLinkCounters()->blocks_lost, mid.blocks_lost + 3);
        EXPECT_EQ(DSP_GetLinkCounters()->frames_assembled, mid.frames_assembled + 7);

        // More than 250 interrupt passes without the deferred routine: the
        // link's interrupt is masked and the link stays silent.
        const DSP_LinkCounters storm = *DSP_GetLinkCounters();
        cyg_scheduler_lock();
        for (int i = 0; i < 300; ++i) Dsp().SendFrame(Be({3, 0, 94, 0}));
        const uint64_t later = OS_GetTimeUs() + 50000;
        while (OS_GetTimeUs() < later) {
        }
        cyg_scheduler_unlock();
        Settle();
        EXPECT_EQ(DSP_GetLinkCounters()->blocks_received, storm.blocks_received + 251);
        Dsp().SendFrame(Be({3, 0, 94, 0}));
        Settle();
        EXPECT_EQ(DSP_GetLinkCounters()->blocks_received, storm.blocks_received + 251);
    });
    EXPECT_FALSE(r.fatal);
}

// A request made from a context that is not one of the tasks (a handler of
// an incoming message runs with the link's context id) is reported and goes on.
TEST(DspFailures, RequestOutsideTheTasksIsReported) {
    const Result r = OnDsp([] {
        EXPECT_EQ(DSP_SendMessage(66, 0, nullptr, 0), 0);
        EXPECT_FALSE(Reported(282));
        cyg_scheduler_lock();
        OS_SetContextMarker(DSP_CONTEXT_LINK);
        EXPECT_EQ(DSP_SendMessage(66, 0, nullptr, 0), 0);
        OS_SetContextMarker(OS_CONTEXT_NONE);
        cyg_scheduler_unlock();
        EXPECT_TRUE(Reported(282));
        EXPECT_EQ(Dsp().requests().size(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

// The second requester waits for the first one's reply; the model parses
// every frame whole, so interleaved chunks would show as broken frames.
TEST(DspFraming, TwoTasksNeverInterleave) {
    static uint64_t first_reply_due;
    static bool second_done;
    second_done = false;
    const Result r = OnDsp([] {
        Dsp().SetReply(95, {.delay_us = 5000, .value = {0, 7}});
        first_reply_due = 0;
        drvtest::StartThread(
            [](cyg_addrword_t) {
                uint8_t big[100] = {};
                DSP_SendMessage(66, 0, nullptr, 1, uint32_t{100}, static_cast<void*>(big), uint32_t{0});
                second_done = true;
            },
            1, 11);
        first_reply_due = plat::Now() + plat::UsToCounts(5000);
        EXPECT_EQ(DSP_SendMsg95(1, 2), 7);
        Settle(3);
        ASSERT_TRUE(second_done);
        ASSERT_EQ(Dsp().requests().size(), 2u);
        EXPECT_EQ(Dsp().requests()[0].id, 95);
        EXPECT_EQ(Dsp().requests()[1].id, 66);
        EXPECT_EQ(Dsp().requests()[1].items.at(0).bytes.size(), 100u);
        EXPECT_GE(Dsp().requests()[1].time, first_reply_due);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspFailures, FatalStops) {
    struct Case {
        const char* name;
        std::function<void()> body;
        uint32_t code, info;
    };
    const std::vector<Case> cases = {
        {"no reply within 50 ms",
         [] {
             DSP_SendMsg6();
             Dsp().SetReply(1, {.withheld = true});
             DSP_QueryValue1();
         },
         1, 6},
        {"reply after 60 ms",
         [] {
             Dsp().SetReply(1, {.delay_us = 60000});
             DSP_QueryValue1();
         },
         1, 0},
        {"transmit side never ready",
         [] {
             DSP_SendMsg5();
             Dsp().SetTransmitStuck(true);
             DSP_SendMsg4();
         },
         4, 5},
        {"reply shorter than the returned item",
         [] {
             Dsp().SetReply(77, {.raw = {0, 1, 0x12}});
             uint16_t v = 0;
             DSP_SendMsg77(&v);
         },
         0, 0},
        {"reply shorter than the reply length",
         [] {
             Dsp().SetReply(1, {.raw = {0, 1, 0x12}});
             DSP_QueryValue1();
         },
         0, 0},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            c.body();
            ADD_FAILURE() << c.name << ": returned";
        });
        ASSERT_TRUE(r.fatal) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.info, c.info) << c.name;
    }
}

TEST(DspFailures, ContinuationBeforeAnyFirstChunkStops) {
    const Result r = OnDsp(
        [] {
            std::vector<uint8_t> c(32, 0);
            c[0] = 2;
            c[1] = 0x83;
            Dsp().SendBlock(c);
            Settle();
            ADD_FAILURE() << "went on";
        },
        Start::kLink);
    ASSERT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.info, 0u);
}

// Only type-1 frames reach the reply slot, so a request whose answer comes
// as another type waits out its 50 ms; a stopped link refuses at once.
TEST(DspFailures, StoppedLinkReturnsMinusOne) {
    const Result r = OnDsp([] {
        uint8_t reply[2];
        DSP_LinkStop();
        EXPECT_EQ(DSP_SendMessage(1, 2, reply, 0), -1);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspFailures, OversizedRequestIsCutAt128Bytes) {
    const Result r = OnDsp([] {
        uint8_t big[140] = {};
        EXPECT_EQ(DSP_SendMessage(66, 0, nullptr, 1, uint32_t{140}, static_cast<void*>(big), uint32_t{0}), 0);
        EXPECT_TRUE(Reported(700));
        EXPECT_TRUE(Reported(705));
        ASSERT_EQ(Dsp().requests().size(), 1u);
        EXPECT_EQ(Dsp().requests()[0].frame.size(), 128u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspDispatch, RejectedFrames) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        uint32_t report;  // 0: none expected
    };
    std::vector<uint8_t> long_payload = Be({3, 0, 60, 121});
    long_payload.resize(8 + 120, 0);
    const std::vector<Case> cases = {
        {"id 94", Be({3, 0, 94, 0}), 592},
        {"payload length 121", long_payload, 593},
        {"shorter than a header", Be({3, 0, 60}), 0},
        {"unknown type", Be({7, 0, 60, 0}), 0},
        // The payload length claims more than was assembled: the validator
        // would read bytes of an earlier frame.
        {"payload length past the frame", Be({3, 0, 60, 10, 0x1111}), 0},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            Dsp().SendMessage(60, std::vector<uint8_t>(10, 0xAA));
            Settle();
            // The channel state reaches the DMR layer (which may post on).
            EXPECT_GE(RunCalls(OS_TASK_CP), 1u);
            const uint32_t before = DSP_GetLinkCounters()->frames_rejected;
            Dsp().SendFrame(c.frame);
            Settle();
            EXPECT_EQ(DSP_GetLinkCounters()->frames_rejected, before + 1) << c.name;
            EXPECT_EQ(RunCalls(OS_TASK_CP), 0u) << c.name;
            if (c.report != 0) {
                EXPECT_TRUE(Reported(c.report)) << c.name;
            }
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

// A reply frame that no request waits for is dropped: kept, it would answer
// the next request in place of that request's own reply (and every later
// request would then get the reply of the one before it).
TEST(DspDispatch, ReplyWithoutARequestIsDropped) {
    const Result r = OnDsp([] {
        const uint32_t before = DSP_GetLinkCounters()->frames_rejected;
        Dsp().SendFrame(Be({1, 0xDEAD}));
        Settle();
        EXPECT_EQ(DSP_GetLinkCounters()->frames_rejected, before + 1);
        Dsp().SetReply(1, {.value = {0x12, 0x34}});
        EXPECT_EQ(DSP_QueryValue1(), 0x1234);
        Dsp().SetReply(1, {.value = {0x56, 0x78}});
        EXPECT_EQ(DSP_QueryValue1(), 0x5678);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspDispatch, HandlersPostToTheirTask) {
    const Result r = OnDsp([] {
        // A handler's call-message carries the link's context id and a new trace id.
        const uint16_t trace = OS_TraceIdCurrent();
        Dsp().SendMessage(60, std::vector<uint8_t>(10, 1));
        Settle();
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
        OS_MessageBlock* b = OS_QueueTake(q);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->sender, DSP_CONTEXT_LINK);
        EXPECT_NE(b->trace_id, trace);
        OS_MsgDone(q, reinterpret_cast<OS_CallMessage*>(b + 1)->function);

        DSP_SetMessageTarget(60, [](void*) {});
        Dsp().SendMessage(12, Be({0xAB02}));
        Dsp().SendMessage(19, Be({0x0304}));
        Settle();
        EXPECT_EQ(RunCalls(OS_TASK_CP), 2u);  // 12, 19
        EXPECT_EQ(CP_GetDspMessageRecord()->id, 12u);
        EXPECT_EQ(CP_GetDspMessageRecord()->bytes[0], 0xAB);
        EXPECT_EQ(CP_GetDspMessageRecord()->count, 1u);
        EXPECT_EQ(PERS_SeqGetState(), PERS_SEQ_IDLE);  // 19 (paused) while idle: nothing
        // Received levels go to the "IO_HI task"; an id without a target is dropped.
        Dsp().SendMessage(1, Be({1, 2}));
        Settle();
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        DSP_SetMessageTarget(1, nullptr);
        Dsp().SendMessage(1, Be({1, 2}));
        Settle();
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dsp_link_test
