// Data transactions: the general start on the current channel and its
// refusal of an unknown kind; the three jobs of the "PERS task" (revert
// operation, record transaction, typed status send) moving the radio to
// their channel, sending their bytes on the FFSK link and telling their
// outcome; and the outcomes of jobs that cannot start or cannot send.
#include "callproc/context/cp_data_tx.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"

namespace cp_data_tx_test {

namespace {

using chtest::ChannelFixture;
using chtest::ChannelReady;
using chtest::ChannelRequested;
using chtest::kLinkBase;
using chtest::LiveBlocks;
using chtest::RunPers;

constexpr uint16_t kA = 1;  // the radio's channel
constexpr uint16_t kB = 2;  // the jobs' channel

std::string g_log;

template <int N>
void Op() {
    static const char* const kNames[] = {"started ", "failed ", "done ", "aborted "};
    g_log += kNames[N];
}
constexpr CP_ProgressOp* kOps[CP_PROGRESS_OPS] = {Op<0>, Op<1>, Op<2>, Op<3>};
void Completion(uint32_t result) { g_log += "completion" + std::to_string(result) + " "; }

void Started(void*, uint32_t) { g_log += "start "; }
void Ended(uint32_t w1, uint32_t w2, void*, uint32_t reason) {
    g_log += "ended" + std::to_string(w1) + "/" + std::to_string(w2) + ":" + std::to_string(reason) + " ";
}
constexpr CP_DataTransactionCallbacks kOwner = {Started, Ended, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

using DataTx = ChannelFixture;

// A board boot with the radio running on channel A and the link buffer.
template <class F>
void OnRadio(F body) {
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        g_log.clear();
        const uint32_t blocks = LiveBlocks();
        jobtest::RadioOn(kA);
        (*b)();
        jobtest::RadioOff();
        chtest::End();
        EXPECT_EQ(LiveBlocks(), blocks) << "every job and context freed";
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The general start: 0xFFFF stands for the current channel; an unknown kind
// is ended at once with reason 1, its job freed.
TEST_F(DataTx, GeneralStartOnTheCurrentChannelAndUnknownKinds) {
    OnRadio([] {
        EXPECT_TRUE(CP_StartDataTransaction(0xFFFF, 4, 40, 41, OS_Malloc(8), &kOwner));
        EXPECT_EQ(CP_GetContextType(), 4u);
        EXPECT_EQ(CP_GetContextChannel(), kA);
        jobtest::Serve();
        EXPECT_EQ(g_log, "start ");
        ASSERT_TRUE(CP_EndContext(3));
        RunPers();
        EXPECT_EQ(CP_CurrentContext(), nullptr);

        g_log.clear();
        EXPECT_FALSE(CP_StartDataTransaction(kB, 99, 40, 41, OS_Malloc(8), &kOwner));
        EXPECT_EQ(g_log, "ended40/41:1 ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        RunPers();
        jobtest::Serve();
    });
}

// Each job waits for its channel (type, channel and owners of its context),
// runs once the activity there is up: started, the bytes on the link, done;
// the record and status jobs end their own context, the revert operation's
// reporter ends it (reason 9).
TEST_F(DataTx, JobsMoveToTheirChannelSendAndTellDone) {
    struct Case {
        const char* what;
        void (*start)();
        uint32_t type;
        uint32_t owner1, owner2;
        std::string bytes;
        uint16_t delay;
        const char* log;
        bool ends_itself;
    };
    static const uint8_t kHeader[] = {'H', 'D', 'R', '0', '0', '0', '0', '1'};
    static const uint8_t kData[] = {'A', 'B', 'C'};
    static const uint8_t kReport[] = {'1', '2', '3', '4', '5'};
    const Case cases[] = {
        {"revert operation",
         [] {
             const CP_RevertReport report{kB, 5, kReport, kHeader, 1};
             CP_StartRevertOperation(&report, kOps);
         },
         9, 4, 2, "12345", 0, "started done ", false},
        {"record transaction",
         [] {
             CP_DataSendRecord record{};
             record.length = 3;
             record.data = kData;
             record.header = kHeader;
             record.kind = 0x44;
             const CP_DataTxParams params{kB, 0, 0, 500};
             CP_StartDataTransaction(&record, kOps, &params);
         },
         9, 4, 2, "HDR00001ABC", 500, "started done ", true},
        {"typed status send",
         [] { EXPECT_TRUE(CP_StartTypedSend(9, 3, kB, 0, 7, 1, 2, 1, Completion)); },
         2, 9, 3, "s07", 0, "completion1 ", true},
        {"typed send of a wide status",
         [] { EXPECT_TRUE(CP_StartTypedSend(9, 3, kB, 0, 0x1A2, 1, 2, 2, Completion)); },
         2, 9, 3, "s01A2", 0, "completion1 ", true},
    };
    for (const Case& c : cases) {
        OnRadio([&] {
            c.start();
            ASSERT_NE(CP_CurrentContext(), nullptr) << c.what;
            EXPECT_EQ(CP_GetContextType(), c.type) << c.what;
            EXPECT_EQ(CP_GetContextChannel(), kB) << c.what;
            uint32_t w1 = 0, w2 = 0;
            CP_GetContextOwnerWords(&w1, &w2);
            EXPECT_EQ(w1, c.owner1) << c.what;
            EXPECT_EQ(w2, c.owner2) << c.what;
            EXPECT_EQ(g_log, "") << c.what << ": nothing before the channel is up";
            EXPECT_EQ(ChannelRequested(), kLinkBase + kB) << c.what;
            ChannelReady();
            EXPECT_EQ(g_log, c.log) << c.what;
            jobtest::Serve();
            const auto sends = jobtest::LinkSends();
            ASSERT_EQ(sends.size(), 1u) << c.what;
            EXPECT_EQ(jobtest::SendCount(sends[0]), c.bytes.size()) << c.what;
            EXPECT_EQ(jobtest::LinkText(static_cast<uint32_t>(c.bytes.size())), c.bytes) << c.what;
            EXPECT_EQ(be::Get16(sends[0].body.data() + 28 - 8), c.delay) << c.what;
            RunPers();
            if (!c.ends_itself) {
                ASSERT_NE(CP_CurrentContext(), nullptr) << c.what << ": the reporter ends it";
                ASSERT_TRUE(CP_EndContext(CP_END_JOB_DONE));
                RunPers();
            }
            EXPECT_EQ(CP_CurrentContext(), nullptr) << c.what;
            EXPECT_EQ(g_log, c.log) << c.what << ": told once";
            // The radio is back on its own channel.
            jobtest::Serve();
            EXPECT_EQ(CP_ActivityCount(), 1u) << c.what;
            EXPECT_EQ(CP_GetActivityChannel(CP_GetHeadHandle()), kA) << c.what;
            EXPECT_EQ(CP_GetActivityState(CP_GetHeadHandle()), CP_ACT_RUNNING) << c.what;
        });
    }
}

// A job that cannot start fails (operation 1, completion 0); one whose
// bytes cannot go on the link (no link buffer) is
// aborted after its start (operation 3, completion 0). Either way it is
// told once and its context ends.
TEST_F(DataTx, JobsThatCannotStartOrSend) {
    enum Trouble { kBadChannel, kActivityFails, kEndedWhileWaiting, kNoLinkBuffer };
    struct Case {
        const char* what;
        Trouble trouble;
        const char* ops_log;
        const char* typed_log;
    };
    const Case cases[] = {
        {"channel not configured", kBadChannel, "failed ", "completion0 "},
        {"the channel activity fails", kActivityFails, "failed ", "completion0 "},
        {"ended while waiting", kEndedWhileWaiting, "failed ", "completion0 "},
        {"no link buffer", kNoLinkBuffer, "started aborted ", "completion0 "},
    };
    for (const Case& c : cases) {
        for (const bool typed : {false, true}) {
            OnRadio([&] {
                const uint16_t channel = c.trouble == kBadChannel ? 50 : kB;
                if (typed) {
                    EXPECT_TRUE(CP_StartTypedSend(9, 3, channel, 0, 7, 0, 0, 1, Completion));
                } else {
                    const uint8_t bytes[] = {'R', 'E', 'P'};
                    const CP_RevertReport report{channel, 3, bytes, bytes, 0};
                    CP_StartRevertOperation(&report, kOps);
                }
                if (c.trouble != kBadChannel) ChannelRequested();
                if (c.trouble == kActivityFails) chtest::StartFailure(7);
                if (c.trouble == kEndedWhileWaiting) {
                    ASSERT_TRUE(CP_EndContext(12));
                    RunPers();
                    ChannelReady();  // the activity comes up and is stopped at once
                }
                if (c.trouble == kNoLinkBuffer) {
                    FMSG_ResetForTest();
                    ChannelReady();
                }
                RunPers();
                EXPECT_EQ(g_log, typed ? c.typed_log : c.ops_log) << c.what << (typed ? " (typed)" : "");
                if (!typed && CP_CurrentContext() != nullptr) {
                    ASSERT_TRUE(CP_EndContext(CP_END_JOB_FAILED));  // as the reporter does
                    RunPers();
                }
                EXPECT_EQ(CP_CurrentContext(), nullptr) << c.what;
                EXPECT_EQ(g_log, typed ? c.typed_log : c.ops_log) << c.what << ": told once";
                jobtest::Serve();
                EXPECT_TRUE(jobtest::LinkSends().empty()) << c.what;
            });
        }
    }
}

// Only types 1 and 2 are status sends: others are refused without a context.
TEST_F(DataTx, TypedSendsOfOtherTypesAreRefused) {
    OnRadio([] {
        for (const uint32_t type : {0u, 3u, 4u}) {
            EXPECT_FALSE(CP_StartTypedSend(9, 3, kB, 0, 7, 0, 0, type, Completion)) << type;
        }
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_QueuedContextCount(), 0u);
        EXPECT_EQ(g_log, "");
    });
}

}  // namespace

}  // namespace cp_data_tx_test
