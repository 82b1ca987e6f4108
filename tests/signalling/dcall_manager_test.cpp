// The DTMF call manager on channel contexts: set-up, hold and clear-down,
// an end asked during a set-up, one established call ending another, the
// four-record pool, clear-downs for many parties, a call pushed on top of
// a running transaction, and the text copies of reused records.
#include "signalling/dial/dcall_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signalling/dial/dcall_runner.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"

namespace dcall_manager_test {

namespace {

using chtest::RunPers;

// Results heard by the requesters: "<word1>:<class>,<code> ".
std::string g_results;
void Heard(const DCALL_Result* r) {
    g_results += std::to_string(r->word1) + ":" + std::to_string(r->cls) + "," + std::to_string(r->code) + " ";
}

void Reset() {
    chtest::Begin();
    DCALL_ResetForTest();
    DTR_ResetForTest();
    SYSERR_ResetForTest();
    DCALL_Init();
    g_results.clear();
    chtest::RunningBase(0);  // the radio is on channel 0: call contexts run at once
    chtest::CpSent();
}

// Runs the "PERS task" and answers each channel activity's request, until
// nothing more is asked of the "CP task".
void Settle() {
    for (;;) {
        RunPers();
        bool asked = false;
        for (const chtest::Sent& m : chtest::CpSent()) asked = asked || m.number == CP_MSG_CHANNEL_REQUEST;
        if (!asked) return;
        chtest::ChannelReady();
    }
}

// A call from requester `id` (word 1) for party `key`.
void Call(uint32_t id, uint32_t key, uint32_t type, uint32_t kind = DCALL_KIND_TEXT, const char* text = "12#") {
    DCALL_Start(Heard, nullptr, id, 0, 0, 1, key, 0, type, kind, text, 0);
    Settle();
}

// The running transaction's outcome, delivered as the call-messages do.
void Done() {
    DTR_OnStarted(0);
    DTR_OnDone(0);
    Settle();
}

DCALL_Record* CallOf(uint32_t key) {
    for (DCALL_Record* r = DCALL_FirstActive(); r != nullptr; r = r->next) {
        if (r->key == key) return r;
    }
    return nullptr;
}

std::vector<uint32_t> Parties() {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < DCALL_PARTIES; ++i) {
        if (DCALL_GetParties()[i].key != 0) keys.push_back(DCALL_GetParties()[i].key);
    }
    return keys;
}

// The channel contexts' configuration, with the party table: channel 0's
// record has key 40; party 5 of that key has a digit array (sub-index 1),
// party 6 none.
class CallTest : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& channels = b.AddTable(0x05, 8, dbtest::Fields({{0x0F, FieldSpec{32, 1}}, {0x10, FieldSpec{32, 1}},
                                                             {0x18, FieldSpec{16, 1}}}));
        auto& links = b.AddTable(0x07, 8, dbtest::Fields({{0x01, FieldSpec{16, 1}}}));
        for (uint32_t c = 0; c < 8; ++c) {
            links.Set(0x01, c, 0, chtest::kLinkBase + c);
            channels.Set(0x18, c, 0, 0);
        }
        b.AddTable(0x10, 8, dbtest::Fields({{0x03, FieldSpec{1, 1}}}));
        b.AddTable(0x15, 1, dbtest::Fields({{0x25, FieldSpec{16, 1}}})).Set(0x25, 0, 0, 40);
        const FieldSpec digits{8, 8, 1};
        auto& parties = b.AddTable(0x44, 2, dbtest::Fields({{0x00, FieldSpec{16, 1}}, {0x01, FieldSpec{16, 1}},
                                                            {0x02, digits}, {0x03, digits}, {0x04, digits}}));
        parties.Set(0x00, 0, 0, 40).Set(0x01, 0, 0, 5).SetArray(0x02, 0, {1, 2, 3});
        parties.Set(0x00, 1, 0, 40).Set(0x01, 1, 0, 6);
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(CallTest, SetUpHoldsTheCallAndClearDownEndsIt) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Call(1, 5, DCALL_TYPE_SETUP);
        ASSERT_NE(CallOf(5), nullptr);
        EXPECT_EQ(CallOf(5)->state, DCALL_SETUP_RUNNING);
        Done();
        EXPECT_EQ(CallOf(5)->state, DCALL_ESTABLISHED);
        EXPECT_EQ(Parties(), std::vector<uint32_t>{5});
        EXPECT_TRUE(DCALL_AnyParty());
        EXPECT_TRUE(OS_TimerIsRunning(CallOf(5)->timer));
        EXPECT_EQ(g_results, "");

        // The same requester asks again: the established call is cleared down.
        Call(1, 5, DCALL_TYPE_SETUP);
        EXPECT_EQ(CallOf(5)->state, DCALL_CLEARDOWN_RUNNING);
        Done();
        EXPECT_EQ(CallOf(5), nullptr);
        EXPECT_EQ(g_results, "1:0,0 ");
        EXPECT_EQ(DCALL_FreeCount(), DCALL_RECORDS);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(CallTest, EndAskedDuringTheSetUpEndsItAtOnce) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Call(1, 5, DCALL_TYPE_SETUP);
        DCALL_End(CallOf(5));
        EXPECT_EQ(g_results, "");
        Done();
        EXPECT_EQ(g_results, "1:0,0 ");
        EXPECT_EQ(CallOf(5), nullptr);
        EXPECT_TRUE(Parties().empty());
        EXPECT_FALSE(DCALL_AnyParty());
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(CallTest, SecondSetUpForAnotherPartyEndsTheFirst) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Call(1, 5, DCALL_TYPE_SETUP);
        Done();
        Call(2, 6, DCALL_TYPE_SETUP);
        ASSERT_NE(CallOf(6), nullptr);
        EXPECT_EQ(CallOf(6)->state, DCALL_SETUP_RUNNING);
        Done();
        EXPECT_EQ(g_results, "1:2,7 ");
        EXPECT_EQ(CallOf(5), nullptr);
        EXPECT_EQ(CallOf(6)->state, DCALL_ESTABLISHED);
        EXPECT_EQ(Parties(), std::vector<uint32_t>{6});
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(CallTest, FifthCallIsRefusedAndBadRequestsAnswerAtOnce) {
    const auto r = drvtest::OnBoard([] {
        // Four requesters for one party: the first runs, the others wait
        // behind it, each holding its record.
        Reset();
        for (uint32_t id = 1; id <= 4; ++id) Call(id, 5, DCALL_TYPE_SINGLE, 2);
        EXPECT_EQ(DCALL_FreeCount(), 0u);
        EXPECT_EQ(CP_QueuedContextCount(), 3u);
        Call(9, 5, DCALL_TYPE_SINGLE, 2);
        EXPECT_EQ(g_results, "9:1,8 ");

        // No configured digit array for the party (kind 2), and an unknown
        // type: answered without taking a record, and the radio keeps going.
        Reset();
        Call(6, 6, DCALL_TYPE_SINGLE, 2);
        Call(7, 7, 3);
        EXPECT_EQ(g_results, "6:1,5 7:1,8 ");
        EXPECT_EQ(DCALL_FreeCount(), DCALL_RECORDS);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A finished clear-down registers its party and keeps only that one, so
// clear-downs for more parties than the registry holds never fill it.
TEST_F(CallTest, ClearDownsForFiveParties) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        for (uint32_t k = 1; k <= 5; ++k) {
            Call(k, k, DCALL_TYPE_CLEARDOWN);
            Done();
            EXPECT_EQ(Parties(), std::vector<uint32_t>{k});
        }
        EXPECT_EQ(g_results, "1:0,0 2:0,0 3:0,0 4:0,0 5:0,0 ");
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A call for another party is pushed on top of a call whose transaction
// runs; its start finds the runner busy: it ends at once with (1, 8), and
// the lower call keeps its own transaction and result.
TEST_F(CallTest, CallPushedDuringATransactionGetsItsOwnResult) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Call(1, 5, DCALL_TYPE_SETUP);
        DTR_OnStarted(0);
        Settle();
        Call(2, 6, DCALL_TYPE_SINGLE);
        EXPECT_EQ(g_results, "2:1,8 ");
        EXPECT_EQ(CallOf(6), nullptr);
        DTR_OnDone(0);
        Settle();
        EXPECT_EQ(CallOf(5)->state, DCALL_ESTABLISHED);
        EXPECT_EQ(Parties(), std::vector<uint32_t>{5});
        EXPECT_EQ(g_results, "2:1,8 ");
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Text calls reuse the records over and over: each record's text copy goes
// with it, so a reused record never finds an old text (a fatal stop), and
// no copy is left on the heap.
TEST_F(CallTest, ReusedRecordsStartWithoutAText) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        const uint32_t live = chtest::LiveBlocks();
        for (uint32_t i = 1; i <= 2 * DCALL_RECORDS + 1; ++i) {
            Call(i, 5, DCALL_TYPE_SINGLE, DCALL_KIND_TEXT, "*12#");
            Done();
        }
        EXPECT_EQ(DCALL_FreeCount(), DCALL_RECORDS);
        Settle();
        EXPECT_EQ(chtest::LiveBlocks(), live);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A failed transaction ends the call with (1, 8) and unregisters it.
TEST_F(CallTest, FailedSetUpEndsTheCall) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        Call(1, 5, DCALL_TYPE_SETUP);
        DTR_OnStarted(0);
        DTR_OnFailed(0, 0x1234);
        Settle();
        EXPECT_EQ(g_results, "1:1,8 ");
        EXPECT_EQ(CallOf(5), nullptr);
        EXPECT_FALSE(DCALL_AnyParty());
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace dcall_manager_test
