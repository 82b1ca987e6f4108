// Channel operations: a type-43 operation at the head, queued, refused and
// without a channel; the end reasons each type accepts; the 0x1CA9 and
// 0x2800 requests; the default activity callbacks with their replies; the
// return to the last operation channel; the internal selection refused.
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_select.h"

#include <gtest/gtest.h>

#include <string>

#include "callproc/audio/cp_channel_hooks.h"
#include "pers/pers_host.h"
#include "system/syserr.h"
#include "tests/drivers/pers_pump.h"
#include "tests/callproc/context/channel_support.h"
#include "system/util_standin_log.h"

namespace cp_channel_ops_test {

namespace {

using chtest::ChannelFixture;
using chtest::ChannelRequested;
using chtest::CpSent;
using chtest::kLinkBase;
using chtest::PostToPers;
using chtest::RunningBase;
using chtest::Submit;

using ChannelOps = ChannelFixture;

// What reached the requesters and the stand-ins, in order:
// "1C80 node/sub value,kind,handle,flag", "1C86 value,word", "name(a,b)".
std::string g_out;
void Note(const char* name, uint32_t a, uint32_t b) {
    g_out += std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ") ";
}
void Seen(const char* name, const OS_Message*) { Note(name, STANDIN_Value(0), STANDIN_Value(1)); }

void RunPers() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               const auto* p = reinterpret_cast<const uint8_t*>(msg + 1);
               uint32_t w[4] = {};
               if (msg->number == PERS_MSG_ANSWER) {
                   // {u32 value, u8 kind, u32, u32}, big-endian
                   w[0] = be::Get32(p + 4);
                   w[1] = p[8];
                   w[2] = be::Get32(p + 12);
                   w[3] = be::Get32(p + 16);
                   g_out += "1C80 " + std::to_string(p[0]) + "/" + std::to_string(p[1]) + " " +
                            std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]) + "," +
                            std::to_string(w[3]) + " ";
               } else if (msg->number == CP_MSG_OPERATION_RESULT) {
                   // 0x1CAA: "CP_SendOperationResult(channel,status*100+code)".
                   g_out += "CP_SendOperationResult(" + std::to_string(be::Get16(p + 4)) + "," +
                            std::to_string(be::Get32(p + 12) * 100 + be::Get32(p + 16)) + ") ";
               } else if (msg->number == PERS_MSG_NOTICE) {
                   w[0] = be::Get32(p + 4);  // {u32 value, u8 class, u32 word}
                   w[1] = be::Get32(p + 12);
                   g_out += "1C86 " + std::to_string(w[0]) + "," + std::to_string(w[1]) + " ";
               } else {
                   drvtest::RoutePers(msg);
               }
           }) != 0) {
    }
}

// The channel activation's start answer, taken by this file's runner.
void ChannelReady() {
    PostToPers(CP_MSG_CHANNEL_READY);
    RunPers();
}

std::string Take() {
    RunPers();
    std::string s;
    s.swap(g_out);
    return s;
}

// Completion of the type-43 operations started by the tests.
std::string g_results;
void Completion(uint32_t result, uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t argument) {
    g_results += "r" + std::to_string(result) + " h" + std::to_string(handle) + " " + std::to_string(owner1) + "/" +
                 std::to_string(owner2) + " a" + std::to_string(argument) + " ";
}

void Begin() {
    chtest::Begin();
    CP_ResetChannelOperations();
    STANDIN_SetHook(Seen);
    SYSERR_ResetForTest();
    g_out.clear();
    g_results.clear();
}

void End() {
    chtest::End();
    STANDIN_SetHook(nullptr);
    CP_ResetChannelOperations();
}

bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

std::vector<uint8_t> Body2800(uint8_t node, uint8_t sub_address, uint16_t channel, uint8_t direct) {
    std::vector<uint8_t> b(12);  // body from message offset 8
    b[0] = node;
    b[1] = sub_address;
    be::Put16(b.data() + 6, channel);
    b[8] = direct;
    return b;
}

std::vector<uint8_t> Body1CA9(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t operation) {
    std::vector<uint8_t> b(12);
    b[0] = node;
    b[1] = sub_address;
    be::Put16(b.data() + 4, channel);
    be::Put32(b.data() + 8, operation);
    return b;
}

TEST_F(ChannelOps, OperationAtTheHeadMovesTheRadioAndEndsWhenTheChannelIsUp) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RunningBase(1);
        uint32_t handle = 77;
        CP_StartContextOperation(1, 9, 3, 0, &handle, Completion, nullptr, 4, 0, 42);
        RunPers();
        EXPECT_EQ(ChannelRequested(), kLinkBase + 4);
        EXPECT_NE(handle, CP_ACTIVITY_NONE);
        EXPECT_EQ(g_results, "r0 h" + std::to_string(handle) + " 9/3 a42 ");
        EXPECT_EQ(CP_GetLastOperationChannel(), 4);
        ASSERT_NE(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_CurrentContext()->type, CP_CTX_TYPE_OPERATION);
        uint16_t current = 0;
        EXPECT_TRUE(CP_ContextChannelQuery(&current));
        EXPECT_EQ(current, 4) << "the operation names the channel the radio is going to";

        Take();
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(handle), CP_ACT_RUNNING);
        EXPECT_EQ(CP_GetHeadHandle(), handle) << "the new base replaced the old one";
        EXPECT_EQ(CP_CurrentContext(), nullptr) << "ended with the activity up";
        EXPECT_EQ(CP_QueuedContextCount(), 0u);
        // The running slot: the mode is set, so the "CP task" hears 0x184B
        // {9, 3, channel 4, 0}; the channel is noted and stored.
        bool report = false;
        for (const chtest::Sent& s : CpSent()) {
            if (s.number != CP_MSG_OPERATION_SIGNALLING) continue;
            report = true;
            ASSERT_EQ(s.body.size(), 12u);  // a 20-byte message
            EXPECT_EQ(be::Get32(s.body.data()), 9u);
            EXPECT_EQ(be::Get32(s.body.data() + 4), 3u);
            EXPECT_EQ(s.U16(8), 4);
            EXPECT_EQ(s.body[10], 0);
        }
        EXPECT_TRUE(report);
        EXPECT_EQ(PERS_GetHostState()->channel, 4);
        EXPECT_EQ(RDS_GetChannelLog()->selected_channel, 4);
        EXPECT_EQ(RDS_GetChannelLog()->held_steps[2], 1u);
        EXPECT_EQ(Take(), "");  // storing the selected channel: see the settings tests
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelOps, OperationQueuedBelowAHigherActivityReportsQueuedAndEndsAtOnce) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t high = Submit(1, 5, 8, false);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 1);
        ChannelReady();
        ASSERT_EQ(CP_GetActivityState(high), CP_ACT_RUNNING);
        uint32_t handle = 77;
        CP_StartContextOperation(0, 9, 3, 0, &handle, Completion, nullptr, 4, 0, 0);
        RunPers();
        EXPECT_EQ(g_results, "r1 h" + std::to_string(handle) + " 9/3 a0 ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_GetActivityState(handle), CP_ACT_QUEUED) << "the activity stays queued";
        EXPECT_EQ(CP_GetHeadHandle(), high);
        EXPECT_EQ(CP_GetLastOperationChannel(), 4);
        EXPECT_TRUE(CpSent().empty());
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A data call holding the radio refuses the operation (result 2): the
// requester hears it, the context ends, the radio stays on its channel and
// the last operation channel is kept.
TEST_F(ChannelOps, RefusedOperationIsReportedAndLeavesTheRadioAlone) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t base = RunningBase(1);
        CP_SetLastOperationChannel(1);
        chtest::DataCallActive();
        EXPECT_TRUE(CP_IsDataCallHoldingRadio());
        PostToPers(CP_MSG_MESSAGE_OPERATION, Body2800(6, 1, 4, 0));
        // Sub-address 1: the PERS host's own completion, whose refusal names code 1.
        EXPECT_EQ(Take(), "1C80 6/1 1,1,5,0 ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_GetHeadHandle(), base);
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_RUNNING);
        EXPECT_EQ(CP_GetLastOperationChannel(), 1);
        EXPECT_TRUE(CpSent().empty());

        // The internal selection: a report, no reply, the radio stays.
        CP_SelectChannelNow(5);
        EXPECT_EQ(Take(), "");
        EXPECT_TRUE(Reported(CP_ERR_SELECT_REFUSED));
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_RUNNING);
        EXPECT_EQ(CP_GetLastOperationChannel(), 1);
        EXPECT_TRUE(CpSent().empty());
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Channel 0xFFFF is answered "refused" (handle 5), ends with reason 23 and
// cancels nobody: a queued busy context stays queued.
TEST_F(ChannelOps, OperationWithoutAChannelIsRefusedAndCancelsNothing) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t base = RunningBase(1);
        static const CP_ContextCallbacks busy = {[](void*, uint32_t) {}, nullptr, nullptr, nullptr,
                                                 nullptr,                nullptr, nullptr, nullptr};
        // A busy type that waits for its channel behind a long-running context.
        static const CP_ContextCallbacks holder = {[](void*, uint32_t) {}, nullptr, nullptr,
                                                   [](uint32_t, uint32_t, void*) -> uint32_t { return 1; },
                                                   nullptr,                nullptr, nullptr, nullptr};
        CP_StartContext(0xFFFF, 1, 0, 0, nullptr, &holder);
        CP_StartContext(1, 4, 0, 0, nullptr, &busy);
        RunPers();
        ASSERT_EQ(CP_QueuedContextCount(), 1u);

        PostToPers(CP_MSG_MESSAGE_OPERATION, Body2800(6, 1, 0xFFFF, 0));
        RunPers();
        EXPECT_EQ(CP_QueuedContextCount(), 2u) << "the busy context is not cancelled";
        // The operation waits behind the holder; end the holder to let it run.
        CP_EndContext(1);
        EXPECT_EQ(Take(), "1C80 6/1 1,1,5,0 ");  // the PERS host's refusal: code 1
        EXPECT_NE(CP_GetActivity(base), nullptr);
        EXPECT_EQ(CP_GetLastOperationChannel(), 0xFFFF);
        uint32_t handle = 0;
        EXPECT_EQ(CP_StartChannelOperation(1, 4, 2, 0, &handle, nullptr, 0xFFFF, 0), CP_OP_REFUSED);
        EXPECT_EQ(handle, CP_ACTIVITY_NONE);
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Each type while it waits as the current context: which end reasons it
// takes (26 ends a selection, 27 only the list operations, 15 none).
TEST_F(ChannelOps, EndReasonsEachOperationTypeAccepts) {
    struct Case {
        uint32_t type;
        uint32_t reason;
        bool ends;
    };
    const Case cases[] = {
        {43, 23, true},  {43, 26, true},  {43, 27, false}, {43, 15, false}, {44, 23, true},
        {44, 27, true},  {44, 15, false}, {45, 25, true},  {45, 27, true},  {45, 22, false},
    };
    for (const Case& c : cases) {
        const auto r = drvtest::OnBoard([&c] {
            Begin();
            RunningBase(1);
            CP_SetLastOperationChannel(2);
            if (c.type == 43) CP_StartContextOperation(1, 4, 2, 0, nullptr, Completion, nullptr, 3, 0, 0);
            if (c.type == 44) CP_StartChannelOperation44(4, 2, 3, nullptr, 0);
            if (c.type == 45) CP_StartLastChannelOperation(4, 2);
            RunPers();
            ASSERT_NE(CP_CurrentContext(), nullptr);
            ASSERT_EQ(CP_CurrentContext()->type, c.type);
            EXPECT_EQ(CP_EndContext(c.reason), c.ends) << c.type << " reason " << c.reason;
            RunPers();
            EXPECT_EQ(CP_CurrentContext() == nullptr, c.ends) << c.type << " reason " << c.reason;
            End();
        });
        EXPECT_FALSE(r.fatal) << c.type << " " << c.reason;
    }
}

TEST_F(ChannelOps, OperationRequestsByKind) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RunningBase(1);
        // Operation 0 before any operation ran: nothing to return to.
        PostToPers(CP_MSG_OPERATION_REQUEST, Body1CA9(6, 1, 3, 0));
        EXPECT_EQ(Take(), "CP_SendOperationResult(0,105) ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_QueuedContextCount(), 0u);

        CP_SetLastOperationChannel(2);
        PostToPers(CP_MSG_OPERATION_REQUEST, Body1CA9(6, 1, 3, 1));
        EXPECT_EQ(Take(), "CP_SendOperationResult(3,0) ");  // the scan over list 3 started
        EXPECT_EQ(CP_CurrentContext()->owner1, 6u);
        EXPECT_EQ(CP_CurrentContext()->owner2, 1u);
        CP_EndContext(27);
        PostToPers(CP_MSG_OPERATION_REQUEST, Body1CA9(6, 1, 3, 2));
        EXPECT_EQ(Take(), "CP_SendOperationResult(0,108) ");  // that scan activity exists already
        CP_EndContext(27);
        RunPers();
        ASSERT_EQ(CP_CurrentContext(), nullptr);

        // Unknown operations and a message too short to name one are ignored.
        PostToPers(CP_MSG_OPERATION_REQUEST, Body1CA9(6, 1, 3, 3));
        std::vector<uint8_t> short_body = Body1CA9(6, 1, 3, 0);
        short_body.resize(8);
        PostToPers(CP_MSG_OPERATION_REQUEST, short_body);
        EXPECT_EQ(Take(), "");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_QueuedContextCount(), 0u);
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Back to the last operation channel: the selection's activity is opened
// with the list change lock set, and the current-channel getter removed.
TEST_F(ChannelOps, ReturnToTheLastOperationChannel) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RunningBase(1);
        CP_InstallChannelGetter([]() -> uint16_t { return 7; });
        CP_SetLastOperationChannel(3);
        PostToPers(CP_MSG_OPERATION_REQUEST, Body1CA9(6, 1, 0, 0));
        RunPers();
        EXPECT_EQ(ChannelRequested(), kLinkBase + 3);
        EXPECT_EQ(Take(), "");
        EXPECT_EQ(CP_GetCurrentChannel(), 3) << "the getter is gone; the operation answers";
        ChannelReady();
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        // No deferred channel: mode 1, so 0x184B follows; replies go to 6/1.
        bool report = false;
        for (const chtest::Sent& s : CpSent()) report = report || s.number == CP_MSG_OPERATION_SIGNALLING;
        EXPECT_TRUE(report);

        // Refused while a data call holds the radio: code 2, ended with 27.
        chtest::DataCallActive();
        Take();
        PostToPers(CP_MSG_OPERATION_REQUEST, Body1CA9(6, 1, 0, 0));
        EXPECT_EQ(Take(), "CP_SendOperationResult(0,102) ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The switch transaction is the return to the last operation channel, run
// for its requester on the current channel.
TEST_F(ChannelOps, SwitchTransactionReturnsToTheLastOperationChannel) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RunningBase(1);
        CP_SetLastOperationChannel(3);
        CP_StartSwitchTransaction(6, 1);
        RunPers();
        ASSERT_NE(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_CurrentContext()->type, CP_CTX_TYPE_LAST_OPERATION);
        EXPECT_EQ(CP_CurrentContext()->owner1, 6u);
        EXPECT_EQ(CP_CurrentContext()->owner2, 1u);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 3);
        ChannelReady();
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The default callbacks' replies: a failure to the requester with the
// mapped code, and a resume (after a higher activity went away) to the
// requester's own address with the notice.
TEST_F(ChannelOps, DefaultCallbacksAnswerTheRequester) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        uint32_t handle = 77;
        CP_StartContextOperation(1, 9, 3, 0, &handle, Completion, nullptr, 4, 0, 0);
        RunPers();
        CpSent();
        ChannelReady();
        ASSERT_EQ(CP_GetActivityState(handle), CP_ACT_RUNNING);
        CpSent();
        Take();

        // A higher activity takes the radio, then goes: the operation resumes.
        const uint32_t high = Submit(2, 5, 8, false);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 2);
        ChannelReady();
        ASSERT_TRUE(CP_RequestActivityStop(high, 0, 0, nullptr, 0));
        RunPers();
        EXPECT_EQ(ChannelRequested(), kLinkBase + 4);  // the operation's channel comes back
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(handle), CP_ACT_RUNNING);
        const std::string h = std::to_string(handle);
        EXPECT_NE(Take().find("1C80 9/3 0,3," + h + ",0 1C86 0,3 "), std::string::npos);

        CP_OperationFailed(handle, 6, 9, 3);
        EXPECT_EQ(Take(), "1C80 9/3 2,1," + h + ",0 ");
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelOps, ReplyToAMessageOperationByResult) {
    struct Case {
        uint32_t result;
        const char* out;
    };
    const Case cases[] = {
        {0, "1C80 6/1 0,3,2,0 1C86 0,3 "},
        {1, "1C80 6/1 0,4,2,0 "},
        {2, "1C80 6/1 2,1,2,0 "},
        {3, ""},
    };
    for (const Case& c : cases) {
        const auto r = drvtest::OnBoard([&c] {
            g_out.clear();
            CP_OperationReply(c.result, 2, 6, 1, 0);
            EXPECT_EQ(Take(), c.out) << c.result;
        });
        EXPECT_FALSE(r.fatal);
    }
}

// Channels 0..7 with keys 0x010700 = 10 + c; lists 0..3 with keys 0x011021 =
// 10 + list, list 0 of list type 2 and list 1 resolving to channel 5; the
// configured list ring (row 43 of 0x014F00) holds only list 2.
class ListRing : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        chtest::ConfigEdit c;
        for (uint32_t ch = 0; ch < 8; ++ch) c.Set(0x010700, ch, {10 + ch});
        c.Entries(0x10, 4);
        for (uint32_t l = 0; l < 4; ++l) c.Set(0x011021, l, {10 + l});
        c.Set(0x011006, 0, {2}).Set(0x011002, 1, {0}).Set(0x01100A, 1, {0}).Set(0x011018, 1, {5});
        // Pool entry 12: a ring of one holding list 2, the configured list ring.
        c.Entries(0x49, 13).Set(0x014901, 12, {1}).Set(0x014902, 12, {12}).Set(0x014904, 12, {2});
        c.Set(0x014F00, 43, {12});
        ASSERT_TRUE(Load(1, c.Build()));
    }
};

// The automatic list operation on a list of type 2 takes the ring's list
// that belongs to the last operation channel. A last channel whose key no
// list of the ring holds keeps the channel (the ring walk would stop the
// radio); the keep flag keeps it always.
TEST_F(ListRing, AutomaticOperationFollowsTheLastChannelsList) {
    struct Case {
        uint16_t last;
        uint8_t keep;
        uint16_t channel;
        const char* out;
    };
    const Case cases[] = {
        // The list change logic opens the scan over the chosen list and
        // answers with its entry.
        {2, 0, 0, "CP_SendOperationResult(2,0) "},  // key 12: list 2
        {3, 0, 0, "CP_SendOperationResult(0,0) "},  // key 13: in no list of the ring
        {2, 1, 0, "CP_SendOperationResult(0,0) "},
        {2, 0, 1, "CP_SendOperationResult(1,0) "},  // list 1 is not of type 2
    };
    for (const Case& c : cases) {
        const auto r = drvtest::OnBoard([&c] {
            Begin();
            RunningBase(1);
            CP_SetLastOperationChannel(c.last);
            CP_StartChannelOperationAuto(4, 2, c.channel, c.keep);
            EXPECT_EQ(Take(), c.out);
            End();
        });
        EXPECT_FALSE(r.fatal) << c.last << " " << std::hex << r.code << " " << r.info;
    }
}

// While a list operation is the current context the current channel is the
// entry its list resolves to.
TEST_F(ListRing, ListOperationNamesTheEntryItsListResolvesTo) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RunningBase(1);
        CP_StartChannelOperation44(4, 2, 1, nullptr, 0);
        RunPers();
        ASSERT_NE(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_GetCurrentChannel(), 5);
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Requests from outside name channels and lists the configuration does not
// have: none of them stops the radio, and the current channel is still
// answered while they wait.
TEST_F(ListRing, RequestsNamingUnknownEntriesDoNotStopTheRadio) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RunningBase(1);
        PostToPers(CP_MSG_MESSAGE_OPERATION, Body2800(6, 1, 0x7FFF, 0));
        EXPECT_EQ(Take(), "1C80 6/1 1,1,5,0 ") << "refused as a request without a channel";
        EXPECT_EQ(CP_GetLastOperationChannel(), 0xFFFF);
        // The list change logic refuses a list the configuration does not
        // have; the radio keeps its channel.
        CP_StartChannelOperation44(4, 2, 0x7FFF, nullptr, 0);
        EXPECT_EQ(Take(), "CP_SendOperationResult(0,110) ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_GetCurrentChannel(), 1);
        // Queued behind a context that holds on, it is asked for the current
        // channel and has no answer.
        static const CP_ContextCallbacks holder = {[](void*, uint32_t) {}, nullptr, nullptr,
                                                   [](uint32_t, uint32_t, void*) -> uint32_t { return 1; },
                                                   nullptr,                nullptr, nullptr, nullptr};
        CP_StartContext(0xFFFF, 1, 0, 0, nullptr, &holder);
        CP_StartChannelOperation44(4, 2, 0x7FFF, nullptr, 0);
        RunPers();
        ASSERT_EQ(CP_QueuedContextCount(), 1u);
        EXPECT_EQ(CP_GetCurrentChannel(), 1);
        CP_EndContext(1);
        EXPECT_EQ(Take(), "CP_SendOperationResult(0,110) ");
        CP_SetLastOperationChannel(0x7FFF);
        CP_StartChannelOperationAuto(4, 2, 0, 0);
        CP_StartChannelOperationAuto(4, 2, 0x7FFF, 0);
        RunPers();
        EXPECT_NE(CP_GetActivity(CP_GetHeadHandle()), nullptr);  // list 0's scan or the channel
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// List 0 (list type 1) holds the channels 0..6; channel 7 is cut out of its ring.
class PendingList : public ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        ChannelFixture::Edit(c);
        c.Set(0x011202, 7, {1}).Set(0x011203, 1, {7}).Set(0x011006, 0, {1});
    }
};

// While a list change is pending a direct selection goes to the list change
// logic. One it refuses (result 3) ends the operation as a refused one does:
// left current it would keep every later context waiting.
TEST_F(PendingList, RefusedDirectSwitchEndsTheOperation) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RunningBase(1);
        CP_SetLastOperationChannel(1);
        CP_StartChannelOperation44(7, 3, 0, nullptr, 0);
        RunPers();
        std::vector<uint8_t> started(8);  // the scan over list 0 runs on member 2
        be::Put16(started.data() + 2, 2);
        be::Put16(started.data() + 4, 2);
        PostToPers(CP_MSG_SCAN_STARTED, started);
        RunPers();
        ASSERT_EQ(CP_GetPendingChannelWord(), 1);
        ASSERT_EQ(CP_CurrentContext(), nullptr);
        g_results.clear();

        CP_StartContextOperation(1, 6, 1, 0, nullptr, Completion, nullptr, 7, 1, 0);
        RunPers();
        EXPECT_EQ(g_results, "r3 h5 6/1 a0 ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_GetLastOperationChannel(), 1);

        g_results.clear();
        CP_StartContextOperation(1, 6, 1, 0, nullptr, Completion, nullptr, 5, 1, 0);
        RunPers();
        EXPECT_EQ(g_results, "r0 h5 6/1 a0 ") << "the next selection runs";
        EXPECT_EQ(CP_GetLastOperationChannel(), 5);
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_channel_ops_test
