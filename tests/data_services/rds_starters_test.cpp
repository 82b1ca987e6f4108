// The data request starters on a running radio: the channel and kind
// checks with their failure codes, what reaches the dispatcher, the
// stunned radio's kind-27 request, the progress message 0x2C06 and the
// result records.
#include "data_services/rds_starters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_requests.h"
#include "data_services/rds_data_mode.h"
#include "data_services/rds_datacall.h"
#include "data_services/rds_dialcall.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_transfer.h"
#include "pers/pers_requests.h"
#include "signalling/sig_transfer.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_ptr32.h"
#include "system/os_timer.h"
#include "tests/data_services/rds_out_support.h"
#include "tests/pers/pers_feature_support.h"

namespace rds_starters_test {

namespace {

using rdsout::Pump;

constexpr uint16_t kNotAChannel = 200;

struct Completed {
    uint32_t result, code, word1, word2;
    uint8_t byte, one;
    uint32_t length;
    bool operator==(const Completed&) const = default;
};
std::vector<Completed>& Done() {
    static std::vector<Completed> d;
    return d;
}
void OnDone(const RDS_StarterResult* r, uint32_t length) {
    Done().push_back(Completed{r->result, r->code, r->word1, r->word2, r->byte, r->one, length});
}

uint32_t Notes() {
    CP_DataRequestNote n{};
    CP_GetDataRequestNote(&n);
    return n.notes;
}

// Each starter with its own arguments, on a channel.
struct Starter {
    const char* name;
    std::function<void(uint16_t)> start;
    uint32_t length;  // of its result record
};
std::vector<Starter> Starters() {
    return {
        {"21", [](uint16_t c) { RDS_StartDataRequest21Default(OnDone, 9, 3, c, 1, 7); }, RDS_STARTER_RESULT_LONG},
        {"22", [](uint16_t c) { RDS_StartDataRequest22Default(OnDone, 9, 3, c, 1, 7); }, RDS_STARTER_RESULT_LONG},
        {"23", [](uint16_t c) { RDS_StartDataRequest23(OnDone, 9, 3, c, 1); }, RDS_STARTER_RESULT_SHORT},
        {"24", [](uint16_t c) { RDS_StartDataRequest24(OnDone, 9, 3, c); }, RDS_STARTER_RESULT_SHORT},
        {"25", [](uint16_t c) { RDS_StartDataRequest25(OnDone, 9, 3, c, 1, "hello", 7); }, RDS_STARTER_RESULT_LONG},
        {"26", [](uint16_t c) { RDS_StartDataRequest26(OnDone, 9, 3, c, 2, "hello"); }, RDS_STARTER_RESULT_SHORT},
        {"29", [](uint16_t c) { RDS_StartDataRequest29(OnDone, 9, 3, c, 1, 7); }, RDS_STARTER_RESULT_LONG},
        {"30", [](uint16_t c) {
             const uint8_t payload[24] = {};
             RDS_StartDataTransfer(OnDone, 9, 3, c, payload, 0);
         }, RDS_STARTER_RESULT_SHORT},
    };
}

class Starters_ : public rdsout::Fixture {};

TEST_F(Starters_, AChannelOutsideTable0105CallsBackWith1And2AndSubmitsNothing) {
    edit = nullptr;
    SetUp();
    for (const Starter& s : Starters()) {
        rdsout::OnRadio([&s] {
            Done().clear();
            const uint32_t before = Notes();
            const uint32_t blocks = chtest::LiveBlocks();
            s.start(kNotAChannel);
            ASSERT_EQ(Done().size(), 1u) << s.name;
            EXPECT_EQ(Done()[0].result, 1u) << s.name;
            EXPECT_EQ(Done()[0].code, RDS_STARTER_BAD_CHANNEL) << s.name;
            EXPECT_EQ(Done()[0].word1, 9u);
            EXPECT_EQ(Done()[0].word2, 3u);
            EXPECT_EQ(Done()[0].length, s.length) << s.name;
            EXPECT_EQ(Notes(), before) << s.name;  // nothing reached the dispatcher
            EXPECT_EQ(RDS_GetCurrentRequest(1), nullptr);
            EXPECT_EQ(chtest::LiveBlocks(), blocks) << s.name;  // the context and any text copy freed
        });
    }
}

struct KindCase {
    uint32_t linked_kind;
    bool refused;
    uint32_t sub_kind;
};

TEST_F(Starters_, Kind22NeedsAChannelOfALinkedKindWithASubKind) {
    for (const KindCase c : {KindCase{3, true, 0}, KindCase{0, true, 0}, KindCase{2, false, 4},
                             KindCase{4, false, 4}, KindCase{6, false, 4}}) {
        edit = [c](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {c.linked_kind}); };
        SetUp();
        rdsout::OnRadio([c] {
            Done().clear();
            RDS_StartDataRequest22Default(OnDone, 9, 3, rdsout::kChannel, 1, 7);
            if (c.refused) {
                EXPECT_EQ(Done(), (std::vector<Completed>{{1, RDS_STARTER_NOT_CONFIGURED, 9, 3, 7, 1, 20}}))
                    << c.linked_kind;
                EXPECT_EQ(RDS_GetCurrentRequest(1), nullptr);
                return;
            }
            Pump();
            EXPECT_TRUE(Done().empty()) << c.linked_kind;
            const RDS_DataRequest* r = RDS_GetCurrentRequest(1);
            ASSERT_NE(r, nullptr) << c.linked_kind;
            EXPECT_EQ(RDS_OutRecordOf(r)->kind, 22u);
            EXPECT_EQ(RDS_OutRecordOf(r)->sub_kind, c.sub_kind);
            EXPECT_EQ(RDS_OutRecordOf(r)->payload.kind, 4u);
            EXPECT_EQ(RDS_OutRecordOf(r)->payload.level, 100);
        });
    }
}

// Kind 21 takes its sub-kind from the linked entry's 0x01310B on a
// channel of linked kind 1 (clear 9, set 4); kinds 2 and 4 give 4.
TEST_F(Starters_, Kind21SubKindFollowsTheLinkedEntrysFlag) {
    const struct {
        uint32_t linked_kind;
        uint32_t flag;
        uint32_t sub_kind;
    } cases[] = {{1, 0, 9}, {1, 1, 4}, {2, 0, 4}, {4, 1, 4}};
    for (const auto& c : cases) {
        edit = [c](chtest::ConfigEdit& e) {
            e.Set(0x011526, 0, {c.linked_kind}).Set(0x011522, 0, {0}).Set(0x01310B, 0, {c.flag});
        };
        SetUp();
        rdsout::OnRadio([c] {
            ASSERT_EQ(RDS_SubKindByChannelB(rdsout::kChannel, 0), c.sub_kind) << c.linked_kind << "/" << c.flag;
            // On a channel of linked kind 1 the request runs on into a call
            // request that needs more of the channel's configuration than
            // this one has: the sub-kind alone is looked at there.
            if (c.linked_kind == 1) return;
            Done().clear();
            RDS_StartDataRequest21Default(OnDone, 9, 3, rdsout::kChannel, 1, 7);
            Pump();
            const RDS_DataRequest* r = RDS_GetCurrentRequest(1);
            ASSERT_NE(r, nullptr) << c.linked_kind << "/" << c.flag;
            EXPECT_EQ(RDS_OutRecordOf(r)->kind, 21u);
            EXPECT_EQ(RDS_OutRecordOf(r)->sub_kind, c.sub_kind) << c.linked_kind << "/" << c.flag;
        });
    }
}

// Kind 29 marks byte 18 with bit 7 only for requester sub-address 7.
TEST_F(Starters_, Kind29MarksByte18ForSubAddress7) {
    edit = [](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {2}); };
    SetUp();
    for (const uint32_t sub : {7u, 3u}) {
        rdsout::OnRadio([sub] {
            RDS_StartDataRequest29(OnDone, 9, sub, rdsout::kChannel, 1, 7);
            Pump();
            const RDS_DataRequest* r = RDS_GetCurrentRequest(1);
            ASSERT_NE(r, nullptr) << sub;
            EXPECT_EQ((RDS_OutRecordOf(r)->payload.flags & 0x80) != 0, sub == 7) << sub;
        });
    }
}

TEST_F(Starters_, Kind27RunsOnlyWhileStunnedOnTheCurrentChannelForTheRadioItself) {
    edit = nullptr;
    SetUp();
    // The stun state is a settings item: this boot has the store.
    perstest::WithStore([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        RDS_InitDataServices();
        RDS_ResetTransactionQueue();
        RDS_ResetSession();
        RDS_DataJobInit();
        RDS_SetCurrentEntryForTest(0);
        jobtest::RadioOn(rdsout::kChannel);
        Pump();

        SIG_SetStunState(0, 0);
        const uint32_t before = Notes();
        RDS_StartDataRequest27();
        Pump();
        EXPECT_EQ(Notes(), before);
        EXPECT_EQ(RDS_GetCurrentRequest(1), nullptr);

        SIG_SetStunState(1, 0);
        ASSERT_TRUE(SIG_IsStunned());
        CP_SetDefaultChannel(kNotAChannel);  // the current channel is not a channel
        RDS_StartDataRequest27();
        Pump();
        EXPECT_EQ(Notes(), before);
        CP_SetDefaultChannel(rdsout::kChannel);
        RDS_StartDataRequest27();
        Pump();
        EXPECT_EQ(Notes(), before + 1);
        const RDS_DataRequest* r = RDS_GetCurrentRequest(1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->node, CP_JOB_OWNER_NODE);
        EXPECT_EQ(r->sub_address, CP_JOB_OWNER_SUB);
        EXPECT_EQ(r->channel, rdsout::kChannel);
        EXPECT_EQ(RDS_OutRecordOf(r)->kind, 27u);
        EXPECT_EQ(RDS_OutRecordOf(r)->sub_kind, 9u);
        EXPECT_EQ(RDS_OutRecordOf(r)->payload.flags, 0x80);
        SIG_SetStunState(0, 0);
        CP_SetDefaultChannel(CP_CHANNEL_NONE);
        jobtest::RadioOff();
        chtest::End();
        RDS_SetCurrentEntryForTest(0xFFFF);
    });
}

TEST_F(Starters_, TheProgressMessageCarriesTheTransferWordKindAndChannel) {
    edit = [](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {2}); };
    SetUp();
    rdsout::OnRadio([] {
        RDS_StartDataRequest29(OnDone, 9, 3, rdsout::kChannel, 0x1234, 7);
        Pump();
        ASSERT_NE(RDS_GetCurrentRequest(1), nullptr);
        rdsout::Log().clear();
        RDS_Service1Progress();
        Pump();
        const auto progress = rdsout::Taken(RDS_MSG_DATA_PROGRESS);
        ASSERT_EQ(progress.size(), 1u);
        const std::vector<uint8_t>& m = progress[0].bytes;
        ASSERT_EQ(m.size(), RDS_DATA_PROGRESS_BYTES);
        EXPECT_EQ(m[8], 9);  // to the requester
        EXPECT_EQ(m[9], 3);
        EXPECT_EQ(m[10], 4);  // from the user interface's data services
        EXPECT_EQ(m[11], 2);
        EXPECT_EQ(m[12], 1);                        // progress value
        EXPECT_EQ(progress[0].Word(16), 0x1234u);   // the transfer word
        EXPECT_EQ(m[20], 29);                       // the starter's kind
        EXPECT_EQ(be::Get16(m.data() + 22), rdsout::kChannel);
    });
}

TEST_F(Starters_, TheResultReachesTheCallerAsItsRecord) {
    edit = [](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {2}); };
    SetUp();
    rdsout::OnRadio([] {
        Done().clear();
        RDS_StartDataRequest22Default(OnDone, 9, 3, rdsout::kChannel, 1, 7);
        Pump();
        rdsout::Post(RDS_MSG_SESSION_RESULT1, {1, 8});
        Pump();
        EXPECT_EQ(Done(), (std::vector<Completed>{{1, 5, 9, 3, 7, 1, RDS_STARTER_RESULT_LONG}}));
    });
}

// The serial command interface's data request 0x282E from {3, 1}: u32
// type, u16 length, the text.
void CommandRequest(uint32_t type, const char* text) {
    uint8_t m[200] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, RDS_MSG_COMMAND_DATA_REQUEST, OS_MSG_KIND_QUEUED};
    m[8] = 3;
    m[9] = 1;
    m[10] = 3;
    m[11] = 1;
    be::Put32(m + 12, type);
    const auto n = static_cast<uint16_t>(std::strlen(text));
    be::Put16(m + 16, n);
    std::memcpy(m + 18, text, n);
    RDS_OnCommandDataRequest(reinterpret_cast<const OS_Message*>(m));
}

// The answers 0x1C17 {result, code} to {3, 1}.
std::vector<std::pair<uint32_t, uint32_t>> CommandAnswers() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& s : rdsout::Taken(PERS_MSG_VALUES)) {
        if (s.bytes[8] == 3 && s.bytes[9] == 1) out.emplace_back(s.Word(12), s.Word(16));
    }
    return out;
}

// Type 0 is a kind-26 text request, type 1 an analog text transfer; each
// outcome reaches the interface as 0x1C17. Type 5 calls a unit, type 6 a
// dial string; other types start nothing.
TEST_F(Starters_, TheCommandInterfacesDataRequestsByType) {
    edit = [](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {2}); };
    SetUp();
    rdsout::OnRadio([] {
        // Type 6, any dial string: the dial-string data call on the current
        // channel (request 0x1809 of kind 13 with the string, spaces left out).
        jobtest::CpLog().clear();
        CommandRequest(6, "12 34");
        Pump();
        std::vector<std::string> dialled;
        for (const auto& m : jobtest::CpLog()) {
            if (m.number != RDS_MSG_CP_REQUEST_1809) continue;
            const uint8_t* p = m.body.data() + RDS_CP_HEADER_BYTES - sizeof(OS_Message);
            if (be::Get32(p) == 13) dialled.emplace_back(OS_U32ToPtr<const char>(be::Get32(p + 12)));
        }
        EXPECT_EQ(dialled, (std::vector<std::string>{"1234"}));
        RDS_ResetDialCall();

        rdsout::Log().clear();
        CommandRequest(0, "hello");
        Pump();
        const RDS_DataRequest* r = RDS_GetCurrentRequest(1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(RDS_OutRecordOf(r)->kind, 26u);
        rdsout::Post(RDS_MSG_SESSION_RESULT1, {1, 8});
        Pump();
        EXPECT_EQ(CommandAnswers(), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 5}}));

        rdsout::Log().clear();
        RDS_TransferInit(0);
        CommandRequest(1, "12345");
        SIG_TransferRecord* t = SIG_TransferFirstActive();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, 0u);
        EXPECT_EQ(t->word1, 3u);
        EXPECT_EQ(t->word2, 1u);
        EXPECT_EQ(t->channel, CP_GetCurrentChannel());
        EXPECT_EQ(t->second_id, 0);
        EXPECT_EQ(t->mode, 1u);
        EXPECT_EQ(t->port, RDS_TRANSFER_PORT);
        EXPECT_STREQ(t->text, "12345");
        RDS_TransferAbortAll();
        Pump();
        EXPECT_EQ(SIG_TransferFirstActive(), nullptr);
        EXPECT_EQ(CommandAnswers(), (std::vector<std::pair<uint32_t, uint32_t>>{{RDS_TRANSFER_ABORTED, RDS_TRANSFER_REASON_ABORT}}));

        // Type 5, a unit number: the interface's own call to that unit (a
        // data call to the number, as 'g' makes it); a number that does not
        // parse makes no call and is told to the requester as {7, 17}.
        RDS_DataCallResetForTest();
        CommandRequest(5, "1002");
        Pump();
        RDS_DataCallView calls{};
        RDS_GetDataCallView(&calls);
        EXPECT_EQ(calls.submitted, 1u);
        EXPECT_EQ(calls.last_id, 1002u);
        rdsout::Log().clear();
        CommandRequest(5, "10x2");
        Pump();
        RDS_GetDataCallView(&calls);
        EXPECT_EQ(calls.submitted, 1u);
        std::vector<std::pair<uint32_t, uint32_t>> to_requester;
        for (const auto& e : rdsout::Taken(PERS_MSG_RADIO_EVENT)) {
            if (e.bytes[8] == 3 && e.bytes[9] == 1) to_requester.emplace_back(e.Word(12), e.Word(16));
        }
        EXPECT_EQ(to_requester, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 17}}));

        rdsout::Log().clear();
        CommandRequest(9, "12345");
        Pump();
        EXPECT_EQ(SIG_TransferFirstActive(), nullptr);
        EXPECT_EQ(RDS_GetCurrentRequest(1), nullptr);
        EXPECT_TRUE(CommandAnswers().empty());
    });
}

// The gated data request on channel 1 (linked kind 1 unless the case says
// otherwise): its type-32 transaction asks for the channel with a 0x1809;
// call processing's replies come back through the request slots. Each case:
// the replies, then the result the caller hears and the radio events {1, 5}.
TEST_F(Starters_, TheGatedDataRequestByReply) {
    enum Step { kAccept, kDone, kFail, kEndContext };
    const struct {
        const char* what;
        uint32_t linked_kind;
        uint32_t word;
        std::vector<Step> steps;
        Completed result;
        unsigned events;
        unsigned progress;
    } cases[] = {
        {"another kind", 2, 0, {}, {1, 2, 9, 3, 0, 0, 16}, 0, 0},
        {"done", 1, 0, {kAccept, kDone}, {0, 0, 9, 3, 0, 0, 16}, 1, 1},
        {"failed", 1, 0, {kAccept, kFail}, {1, 6, 9, 3, 0, 0, 16}, 1, 1},
        {"done, level 255", 1, 255, {kAccept, kDone}, {0, 0, 9, 3, 0, 0, 16}, 0, 1},
        // The transaction ends under the request: the job stays with the
        // request, whose reply still reaches the caller and frees it.
        {"context ended first", 1, 0, {kAccept, kEndContext, kDone}, {0, 0, 9, 3, 0, 0, 16}, 1, 1},
    };
    for (const auto& c : cases) {
        edit = [&c](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {c.linked_kind}); };
        SetUp();
        rdsout::OnRadio([&c] {
            Done().clear();
            jobtest::CpLog().clear();
            OS_TimerFreeDeleted();
            const uint32_t blocks = chtest::LiveBlocks();
            RDS_StartGatedDataRequest(OnDone, 9, 3, rdsout::kChannel, c.word);
            Pump();
            unsigned requests = 0;
            uint8_t slot = 0xFF;
            for (const auto& m : jobtest::CpLog()) {
                if (m.number != RDS_MSG_CP_REQUEST_1809) continue;
                ++requests;
                slot = m.body[4];
                EXPECT_EQ(be::Get32(m.body.data() + 8), 2u) << c.what;  // the gated payload
            }
            EXPECT_EQ(requests, c.steps.empty() ? 0u : 1u) << c.what;
            if (!c.steps.empty()) EXPECT_EQ(CP_GetContextType(), 32u) << c.what;
            for (const Step step : c.steps) {
                switch (step) {
                    case kAccept: chtest::PostToPers(PERS_MSG_SLOT_ACCEPTED, {slot, 0, 0, 0, 0, 0, 0, 0}); break;
                    case kDone: chtest::PostToPers(PERS_MSG_SLOT_DONE, {slot, 0, 0, 0, 0, 0, 0, 0}); break;
                    case kFail: chtest::PostToPers(PERS_MSG_SLOT_FAILED, {slot, 0, 0, 0, 0, 0, 0, 1}); break;
                    case kEndContext: CP_EndContext(17); break;
                }
                Pump();
            }
            EXPECT_EQ(Done(), std::vector<Completed>{c.result}) << c.what;
            unsigned events = 0;
            for (const auto& e : rdsout::RadioEvents()) events += e == std::pair<uint32_t, uint32_t>{1, 5} ? 1 : 0;
            EXPECT_EQ(events, c.events) << c.what;
            const auto progress = rdsout::Taken(RDS_MSG_DATA_PROGRESS);
            ASSERT_EQ(progress.size(), c.progress) << c.what;
            if (c.progress != 0) {
                EXPECT_EQ(progress[0].bytes[8], 9);
                EXPECT_EQ(progress[0].bytes[9], 3);
                EXPECT_EQ(progress[0].bytes[12], 1);
                EXPECT_EQ(be::Get16(progress[0].bytes.data() + 22), rdsout::kChannel);
            }
            EXPECT_NE(CP_GetContextType(), 32u) << c.what << ": the transaction ended";
            EXPECT_EQ(RDS_IsGatedRequestBusy(), 0) << c.what;
            OS_TimerFreeDeleted();  // the request slot's supervision timer
            EXPECT_EQ(chtest::LiveBlocks(), blocks) << c.what << ": the job freed";
        });
    }
}

// A kind-23 success stops call processing's data session and releases the
// data mode's flag B while the data mode has a level.
TEST_F(Starters_, Kind23SuccessReleasesTheDataModesFlagB) {
    edit = [](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {2}); };
    SetUp();
    rdsout::OnRadio([] {
        Done().clear();
        RDS_StartServiceFsm();  // the data mode on for the service: flag B
        Pump();
        ASSERT_NE(RDS_GetDataModeLevel(), 0u);
        ASSERT_EQ(RDS_GetRequestFlagB(), 1);
        RDS_StartDataRequest23(OnDone, 9, 3, rdsout::kChannel, 1);
        Pump();
        ASSERT_TRUE(RDS_IsCallRequestBusy());
        const uint8_t slot = RDS_GetCallRequestSlot();
        chtest::PostToPers(PERS_MSG_SLOT_ACCEPTED, {slot, 0, 0, 0, 0, 0, 0, 0});
        chtest::PostToPers(PERS_MSG_SLOT_DONE, {slot, 0, 0, 0, 0, 0, 0, 0});
        Pump();
        EXPECT_EQ(Done(), (std::vector<Completed>{{0, 0, 9, 3, 0, 0, RDS_STARTER_RESULT_SHORT}}));
        EXPECT_EQ(RDS_GetRequestFlagB(), 0);
        EXPECT_EQ(RDS_GetDataModeLevel(), 0u);
    });
}

}  // namespace

}  // namespace rds_starters_test

namespace rds_starters_test {

namespace {

// The whole outgoing chain: a kind-22 starter, the dispatcher, service 1
// and its transaction, the data session job, the call request 0x1809 to
// the "CP task"; call processing answers through the request slots
// (accepted, complete), the job ends done, the session result 0 reaches
// service 1, and the caller hears (0, 0) with the radio event {2, 0}.
class Chain : public rdsout::Fixture {};

TEST_F(Chain, AKind22RequestRunsToItsCallRequestAndEndsDone) {
    edit = [](chtest::ConfigEdit& e) { e.Set(0x011526, 0, {2}); };
    SetUp();
    rdsout::OnRadio([] {
        Done().clear();
        jobtest::CpLog().clear();
        RDS_StartDataRequest22Default(OnDone, 9, 3, rdsout::kChannel, 1, 7);
        Pump();
        EXPECT_EQ(RDS_Service1GetState(), RDS_SVC1_REQUESTED);
        ASSERT_TRUE(RDS_IsCallRequestBusy());
        unsigned requests = 0;
        for (const auto& m : jobtest::CpLog()) requests += m.number == RDS_MSG_CP_REQUEST_1809 ? 1 : 0;
        EXPECT_EQ(requests, 1u);

        rdsout::Log().clear();
        const uint8_t slot = RDS_GetCallRequestSlot();
        chtest::PostToPers(PERS_MSG_SLOT_ACCEPTED, {slot, 0, 0, 0, 0, 0, 0, 0});
        Pump();
        EXPECT_EQ(rdsout::Taken(RDS_MSG_DATA_PROGRESS).size(), 1u);  // the starter's progress
        chtest::PostToPers(PERS_MSG_SLOT_DONE, {slot, 0, 0, 0, 0, 0, 0, 0});
        Pump();
        EXPECT_FALSE(RDS_IsCallRequestBusy());
        EXPECT_FALSE(RDS_IsDataJobBusy());
        EXPECT_FALSE(RDS_Service1IsBusy());
        EXPECT_EQ(Done(), (std::vector<Completed>{{0, 0, 9, 3, 7, 1, RDS_STARTER_RESULT_LONG}}));
        EXPECT_EQ(rdsout::RadioEvents(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}}));
        EXPECT_EQ(RDS_GetCurrentRequest(1), nullptr);
    });
}

}  // namespace

}  // namespace rds_starters_test
