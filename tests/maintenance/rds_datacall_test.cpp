// Data calls of the radio data services: the requests that start them, the
// transaction callbacks with the 10-second supervision, the end by failure,
// timeout and clean-up, and the DMR data services' watch and hook record.
// Unit 0 is a channel of linked kind 6, unit 1 one of linked kind 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "callproc/audio/cp_channel_hooks.h"
#include "data_services/rds_datacall.h"
#include "data_services/rds_status_txn.h"
#include "dmr/services/dmr_svc_datacall.h"
#include "pers/pers_dispatch.h"
#include "signalling/dial/sig_dial_caps.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace rds_datacall_test {

namespace {

uint32_t g_done_calls = 0;
uint16_t g_done_unit = 0;
void Done(uint16_t unit) {
    ++g_done_calls;
    g_done_unit = unit;
}

struct Msg {
    alignas(8) uint8_t b[96] = {};
    Msg(uint16_t number, uint16_t length) {
        auto* m = reinterpret_cast<OS_Message*>(b);
        m->length = length;
        m->number = number;
        m->kind = OS_MSG_KIND_HEAP_BUILT;
        b[8] = 4;
        b[9] = 2;
    }
    OS_Message* get() { return reinterpret_cast<OS_Message*>(b); }
};

Msg DataCall(uint32_t mode, uint32_t id, uint16_t unit, RDS_DataCallDone* done) {
    Msg m(RDS_MSG_DATA_CALL, RDS_2802_BYTES);
    be::Put32(m.b + RDS_2802_AT_MODE, mode);
    be::Put32(m.b + RDS_2802_AT_ID, id);
    be::Put16(m.b + RDS_2802_AT_UNIT, unit);
    be::Put32(m.b + RDS_2802_AT_DONE, done != nullptr ? OS_FnToU32(done) : 0);
    return m;
}

Msg Dial(uint16_t unit, uint32_t type, const std::string& text) {
    Msg m(RDS_MSG_DIAL, 88);
    be::Put16(m.b + SIG_DIAL_AT_ID, unit);
    m.b[SIG_DIAL_AT_LENGTH] = static_cast<uint8_t>(text.size());
    std::memcpy(m.b + SIG_DIAL_AT_TEXT, text.data(), text.size());
    be::Put32(m.b + SIG_DIAL_AT_METHOD, type);
    return m;
}

RDS_DataCallView View() {
    RDS_DataCallView v{};
    RDS_GetDataCallView(&v);
    return v;
}

DMR_DataCallWatch Watch() {
    drvtest::RunCalls(OS_TASK_CP);
    DMR_DataCallWatch w{};
    DMR_GetDataCallWatch(&w);
    return w;
}

// Lets virtual time pass in 10 ms ticks and runs the posted calls.
void Pass(uint32_t ms) {
    cyg_thread_delay(ms / 10);
    drvtest::RunCalls(OS_TASK_PERS);
}

class RdsDataCall : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        const uint32_t linked[] = {6, 2};
        auto& channels = b.AddTable(0x05, 2, dbtest::Fields({{0x18, FieldSpec{16, 1}}}));
        auto& records = b.AddTable(0x15, 2, dbtest::Fields({{0x26, FieldSpec{8, 1}}}));
        for (uint32_t i = 0; i < 2; ++i) {
            channels.Set(0x18, i, 0, i);
            records.Set(0x26, i, 0, linked[i]);
        }
        ASSERT_TRUE(Load(b));
        g_done_calls = 0;
        g_done_unit = 0;
    }

    static void Run(void (*body)()) {
        const drvtest::Result r = drvtest::OnBoard([body] {
            RDS_DataCallResetForTest();
            DMR_DataCallResetForTest();
            RDS_SetTransactionMode(0);
            body();
            RDS_SetTransactionMode(0);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
};

TEST_F(RdsDataCall, Mode16SubmitsWithItsDoneWordAndResetsTheMode) {
    Run([] {
        Msg m = DataCall(RDS_DATA_CALL_MODE, 4711, 0, Done);
        RDS_HandleMsg2802(m.get());
        const RDS_DataCallView v = View();
        EXPECT_EQ(v.submitted, 1u);
        EXPECT_EQ(v.last_id, 4711u);
        EXPECT_EQ(v.last_unit, 0u);
        EXPECT_EQ(v.last_done, &Done);
        EXPECT_EQ(RDS_GetTransactionMode(), 0u);

        // Other modes submit no data call, and the mode is reset all the same.
        for (uint32_t mode : {1u, 2u, 15u}) {
            Msg o = DataCall(mode, 1, 0, nullptr);
            RDS_HandleMsg2802(o.get());
            EXPECT_EQ(View().submitted, 1u) << mode;
            EXPECT_EQ(RDS_GetTransactionMode(), 0u) << mode;
        }
        // A request too short for its fields is not read.
        Msg s = DataCall(RDS_DATA_CALL_MODE, 1, 0, nullptr);
        s.get()->length = RDS_2802_BYTES - 1;
        RDS_HandleMsg2802(s.get());
        EXPECT_EQ(View().submitted, 1u);
    });
}

TEST_F(RdsDataCall, DialRequestIsADataCallOnlyOnAKindSixUnit) {
    Run([] {
        struct Case {
            uint16_t unit;
            uint32_t type;
            const char* text;
            uint8_t answer;
            uint32_t submitted;  // after the case
        } cases[] = {
            {0, 1, "4711", 1, 1},   // data call to 4711
            {0, 1, "47a1", 1, 1},   // taken, nothing submitted
            {1, 1, "4711", 0, 1},   // another unit: the dial route's
            {0, 2, "4711", 0, 1},   // another type: the dial route's
            {0, 3, "hello", 1, 1},  // the text transaction
        };
        for (const Case& c : cases) {
            Msg m = Dial(c.unit, c.type, c.text);
            EXPECT_EQ(RDS_HandleDialMessage(m.get()), c.answer) << c.unit << " " << c.type << " " << c.text;
            EXPECT_EQ(View().submitted, c.submitted) << c.text;
        }
        EXPECT_EQ(View().last_id, 4711u);

        // A numeric text: a data call on the current channel; any other
        // character submits nothing.
        EXPECT_EQ(RDS_StartDataCallByText(4, 2, "12x", 3), 0u);
        EXPECT_EQ(View().submitted, 1u);
        RDS_StartDataCallByText(4, 2, "123", 3);
        EXPECT_EQ(View().submitted, 2u);
        EXPECT_EQ(View().last_id, 123u);
        EXPECT_EQ(View().last_unit, CP_GetCurrentChannel());
    });
}

TEST_F(RdsDataCall, StartAnnouncesWatchesAndRestartsTheSupervision) {
    Run([] {
        RDS_DataCallRequest r{0, 815, 0, Done, nullptr};
        RDS_DataCallStart(&r, 0);
        EXPECT_EQ(g_done_calls, 1u);
        EXPECT_EQ(View().call_up, 1);
        EXPECT_EQ(View().timer_running, 1);
        EXPECT_EQ(Watch().id, 815u);

        Pass(6000);
        RDS_DataCallStart(&r, 0);  // a second start: 10 s from here
        Pass(6000);
        EXPECT_EQ(View().ended, 0u) << "12 s after the first start, 6 s after the second";
        EXPECT_EQ(View().call_up, 1);
        Pass(4100);
        const RDS_DataCallView v = View();
        EXPECT_EQ(v.ended, 1u);
        EXPECT_EQ(v.call_up, 0);
        EXPECT_EQ(v.timer_valid, 0) << "deleted at the timeout";
        const DMR_DataCallWatch w = Watch();
        EXPECT_EQ(w.id, 0u) << "the empty watch ends it";

        // A later start creates the timer again.
        RDS_DataCallStart(&r, 0);
        EXPECT_EQ(View().timer_running, 1);
        RDS_DataCallFail(0, 0, &r, 1);
        EXPECT_EQ(View().ended, 2u);
        EXPECT_EQ(View().call_up, 0);
    });
}

TEST_F(RdsDataCall, TimeoutAfterTheCleanupOnlyDeletesTheTimer) {
    Run([] {
        RDS_DataCallRequest r{0, 815, 0, nullptr, nullptr};
        RDS_DataCallStart(&r, 0);
        drvtest::TakeMessages(OS_TASK_PERS, [](const OS_Message*) {});
        const uint8_t cleanup[2] = {0, 1};
        RDS_DataCallCleanup(cleanup);
        EXPECT_EQ(View().call_up, 0);
        std::vector<std::pair<uint32_t, uint32_t>> first;  // {kind, sub-code}
        drvtest::TakeMessages(OS_TASK_PERS, [&](const OS_Message* msg) {
            const auto* b = reinterpret_cast<const uint8_t*>(msg);
            if (msg->number == 0x1C0F) first.emplace_back(b[15], b[19]);
        });
        // The call was up, and the data session its start opened is stopped:
        // {1, 5, 0} from each; with a clear, no {7, 28, 0}.
        EXPECT_EQ(first, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 5}, {1, 5}}));
        Pass(10100);
        const RDS_DataCallView v = View();
        EXPECT_EQ(v.ended, 0u) << "no second end";
        EXPECT_EQ(v.timer_valid, 0);

        // With a set and no source slot in use: radio event {7, 28, 0}.
        RDS_DataCallStart(&r, 0);
        drvtest::TakeMessages(OS_TASK_PERS, [](const OS_Message*) {});
        const uint8_t unrequested[2] = {1, 1};
        RDS_DataCallCleanup(unrequested);
        std::vector<uint32_t> events;
        drvtest::TakeMessages(OS_TASK_PERS, [&](const OS_Message* msg) {
            if (msg->number == 0x1C0F) events.push_back(reinterpret_cast<const uint8_t*>(msg)[15]);
        });
        EXPECT_EQ(View().call_up, 0);
        // {7, 28, 0} first; the {1, ...} after it is the data session's stop.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], 7u);
        EXPECT_LE(std::count(events.begin(), events.end(), 1u), 1);
    });
}

TEST_F(RdsDataCall, QueryAndRelease) {
    Run([] {
        EXPECT_EQ(RDS_DataCallQuery(0, RDS_DATA_CALL_QUERY_CODE, nullptr), 2u);
        EXPECT_EQ(RDS_DataCallQuery(0, 5, nullptr), 0u) << "no context: the channel module's answer";
        static uint32_t released = 0;
        RDS_DataCallRequest with{0, 1, 0, nullptr, [] { ++released; }};
        RDS_DataCallRequest without{0, 1, 0, nullptr, nullptr};
        RDS_DataCallRelease(&with);
        RDS_DataCallRelease(&without);
        RDS_DataCallRelease(nullptr);
        EXPECT_EQ(released, 1u);
    });
}

TEST_F(RdsDataCall, HookRecordRegisteredWithTheDmrServices) {
    Run([] {
        RDS_RegisterDataCallHooks();
        EXPECT_EQ(DMR_GetDataCallHook(DMR_HOOK_CLEANUP), nullptr) << "posted, not yet taken";
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(DMR_GetDataCallHook(DMR_HOOK_CLEANUP), &RDS_PostDataCallCleanup);
        EXPECT_EQ(DMR_GetDataCallHook(DMR_HOOK_MSG_1C2A), &RDS_PostMsg1C2A);
        EXPECT_EQ(DMR_GetDataCallHook(8), nullptr);

        // The clean-up hook copies its payload and runs in the "PERS task".
        RDS_DataCallRequest r{0, 9, 0, nullptr, nullptr};
        RDS_DataCallStart(&r, 0);
        uint8_t payload[2] = {0, 1};
        DMR_CallDataCallHook(DMR_HOOK_CLEANUP, payload);
        payload[1] = 0;
        EXPECT_EQ(View().call_up, 1) << "not at once";
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(View().call_up, 0);
    });
}

// The "PERS task" dispatcher: 0x2802 is the data services'; 0x283E is
// theirs on a kind-6 unit and the dial operations' otherwise.
TEST_F(RdsDataCall, DispatcherRoutesTheRequests) {
    Run([] {
        Msg call = DataCall(RDS_DATA_CALL_MODE, 77, 0, nullptr);
        PERS_DispatchMessage(call.get());
        EXPECT_EQ(View().submitted, 1u);
        Msg data = Dial(0, 1, "78");
        PERS_DispatchMessage(data.get());
        EXPECT_EQ(View().submitted, 2u);
        EXPECT_EQ(View().last_id, 78u);
        Msg other = Dial(1, 1, "79");
        PERS_DispatchMessage(other.get());
        EXPECT_EQ(View().submitted, 2u) << "the dial route's";
    });
}

// An incoming data call announced by the DMR services: the call record of
// kind 4 with its flags, radio event {2, 0, 0}, the party record with the
// flag byte inverted; the call is no longer marked up.
TEST_F(RdsDataCall, AnnouncedCallSendsRecordEventAndParty) {
    Run([] {
        RDS_DataCallRequest r{0, 9, 0, nullptr, nullptr};
        RDS_DataCallStart(&r, 0);
        drvtest::TakeMessages(OS_TASK_PERS, [](const OS_Message*) {});
        uint8_t req[12] = {};
        be::Put16(req, 0);
        req[2] = 1;  // flag
        be::Put32(req + 4, 0x123456);
        be::Put32(req + 8, 2);  // call type 2
        RDS_AnnounceDataCall(req);
        std::vector<uint16_t> numbers;
        uint32_t kind = 0, flags = 0, party_id = 0, party_flag = 0xFF;
        drvtest::TakeMessages(OS_TASK_PERS, [&](const OS_Message* msg) {
            const auto* m = reinterpret_cast<const uint8_t*>(msg);
            numbers.push_back(msg->number);
            if (msg->number == 0x1C13) {
                kind = be::Get32(m + 12 + 16);
                flags = be::Get16(m + 12 + 28);
            }
            if (msg->number == 0x1C21) {
                party_flag = m[12];
                party_id = be::Get32(m + 16 + 48);
            }
        });
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), 0x1C0F), numbers.end());
        ASSERT_NE(std::find(numbers.begin(), numbers.end(), 0x1C21), numbers.end());
        EXPECT_EQ(party_id, 0x123456u);
        EXPECT_EQ(party_flag, 0u);
        ASSERT_NE(std::find(numbers.begin(), numbers.end(), 0x1C13), numbers.end());
        EXPECT_EQ(kind, 4u);
        EXPECT_EQ(flags, 32u | 4u);
        EXPECT_EQ(View().call_up, 0);
    });
}

}  // namespace

}  // namespace rds_datacall_test
