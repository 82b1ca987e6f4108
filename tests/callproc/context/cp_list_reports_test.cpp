// List reports and edits, the data-call state and the radio-state journal
// record in the "PERS task": the report's flags from a list's fields, the
// edit's hand-over to the scan side and its answers (one edit at a time,
// each requester answered with its own result), the channel flag through a
// data call and its wait, and the radio-state notice that a quick change
// back cancels.
#include "callproc/context/cp_list_reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/scan/cp_scan_edit.h"
#include "callproc/transmit/tx_listener.h"
#include "data_services/rds_data_mode.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/smlog.h"
#include "tests/callproc/context/channel_support.h"

namespace cp_list_reports_test {

namespace {

using codeplug::FieldSpec;

// A message with a body, as the "PERS task" receives it.
std::vector<uint8_t> Message(uint16_t number, std::vector<uint8_t> body) {
    std::vector<uint8_t> m(sizeof(OS_Message) + body.size());
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{static_cast<uint16_t>(m.size()), number, OS_MSG_KIND_QUEUED};
    if (!body.empty()) std::memcpy(m.data() + sizeof(OS_Message), body.data(), body.size());
    return m;
}
void Deliver(uint16_t number, std::vector<uint8_t> body) {
    const std::vector<uint8_t> m = Message(number, std::move(body));
    CP_DispatchListMessage(reinterpret_cast<const OS_Message*>(m.data()));
}

// What reached the "PERS task" (call-messages run), whole messages.
std::vector<std::vector<uint8_t>> g_pers;
void RunPers() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               const auto* b = reinterpret_cast<const uint8_t*>(msg);
               g_pers.emplace_back(b, b + msg->length);
           }) != 0) {
    }
}
std::vector<std::vector<uint8_t>> Sent(uint16_t number) {
    RunPers();
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : g_pers) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// The edits handed to the scan side ("CP task" call-messages), not run.
std::vector<CP_ScanEditRequest> TakeEdits() {
    std::vector<CP_ScanEditRequest> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        CP_ScanEditRequest r{};
        std::memcpy(&r, call->payload.get(), sizeof r);
        out.push_back(r);
        OS_MsgDone(q, call->function);
    }
    return out;
}

// List entries 0..3 of table 0x0110 with member rings in table 0x12:
// entry 0 editable, type 0, 3 members of 4, priority modes 3 and 3,
// designated mode 0; entry 1 not editable; entry 2 editable, type 2, full
// (2 of 2), modes 1, 0, 1; entry 3 editable, type 1, two members, the
// selected member scanned.
class ListReports : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& lists = b.AddTable(0x10, 4, dbtest::Fields({{0x06, FieldSpec{32, 1}}, {0x07, FieldSpec{16, 1}},
                                                          {0x08, FieldSpec{16, 1}}, {0x0A, FieldSpec{16, 1}},
                                                          {0x0C, FieldSpec{1, 1}}, {0x19, FieldSpec{16, 1}},
                                                          {0x24, FieldSpec{1, 1}}, {0x2C, FieldSpec{16, 1}}}));
        struct L {
            uint32_t type, p1, p2, dm, takes_part, first, editable, pool;
        };
        const L l[4] = {{0, 3, 3, 0, 0, 1, 1, 4}, {0, 3, 3, 0, 0, 4, 0, 4}, {2, 1, 0, 1, 0, 5, 1, 2},
                        {1, 0, 0, 1, 1, 7, 1, 4}};
        for (uint32_t e = 0; e < 4; ++e) {
            lists.Set(0x06, e, 0, l[e].type).Set(0x07, e, 0, l[e].p1).Set(0x08, e, 0, l[e].p2);
            lists.Set(0x0A, e, 0, l[e].dm).Set(0x0C, e, 0, l[e].takes_part).Set(0x19, e, 0, l[e].first);
            lists.Set(0x24, e, 0, l[e].editable).Set(0x2C, e, 0, l[e].pool);
        }
        // Rings: 1-2-3, 4, 5-6, 7-8.
        auto& recs = b.AddTable(0x12, 9, dbtest::Fields({{0x02, FieldSpec{16, 1}}}));
        const uint32_t next[9] = {0, 2, 3, 1, 4, 6, 5, 8, 7};
        for (uint32_t r = 0; r < 9; ++r) recs.Set(0x02, r, 0, next[r]);
        ASSERT_TRUE(Load(b));
    }
};

template <typename F>
void OnBoard(F body) {
    const auto r = drvtest::OnBoard([body] {
        chtest::Begin();
        CP_ListReportsResetForTest();
        g_pers.clear();
        body();
        CP_ListReportsResetForTest();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ListReports, ReportFlagsFollowTheListFields) {
    OnBoard([] {
        struct Case {
            uint16_t entry;
            std::vector<uint8_t> flags;  // bytes 14..21
        };
        const Case cases[] = {
            {0, {1, 1, 1, 1, 1, 1, 1, 0x5A}},
            {1, {0, 0, 0, 0, 0, 0, 0, 0x5A}},  // not editable: only the caller's byte
            {2, {1, 0, 0, 0, 0, 0, 0, 0x5A}},  // type 2, full, two members
            {3, {1, 1, 1, 1, 0, 0, 0, 0x5A}},  // the selected member lowers the minimum
        };
        for (const Case& c : cases) {
            g_pers.clear();
            std::vector<uint8_t> body = {6, 3, 8, 0, 0, 0, 0x5A};
            be::Put16(body.data() + 4, c.entry);
            Deliver(CP_MSG_LIST_REPORT_REQUEST, body);
            const auto sent = Sent(CP_MSG_LIST_REPORT);
            ASSERT_EQ(sent.size(), 1u) << c.entry;
            const std::vector<uint8_t>& m = sent[0];
            ASSERT_EQ(m.size(), 24u);
            EXPECT_EQ(m[8], 6);
            EXPECT_EQ(m[9], 3);
            EXPECT_EQ(be::Get16(&m[12]), c.entry);
            EXPECT_EQ(std::vector<uint8_t>(m.begin() + 14, m.begin() + 22), c.flags) << "entry " << c.entry;
        }
    });
}

std::vector<uint8_t> EditBody(uint8_t node, uint16_t entry, uint16_t value, uint32_t op) {
    std::vector<uint8_t> b(12);
    b[0] = node;
    b[1] = 2;
    be::Put16(&b[4], entry);
    be::Put16(&b[6], value);
    be::Put32(&b[8], op);
    return b;
}
// The 0x1CAD answers: "node:entry:result:word".
std::vector<std::string> Replies() {
    std::vector<std::string> out;
    for (const auto& m : Sent(CP_MSG_LIST_EDIT_REPLY)) {
        out.push_back(std::to_string(m[8]) + ":" + std::to_string(be::Get16(&m[12])) + ":" +
                      std::to_string(be::Get32(&m[16])) + ":" + std::to_string(be::Get32(&m[20])));
    }
    g_pers.clear();
    return out;
}
using Strings = std::vector<std::string>;

// One edit at a time reaches the scan side; every requester gets its own
// answer: a second edit while the first is with the scan side is refused
// (8) and the first is answered with the scan side's result.
TEST_F(ListReports, EditsReachTheScanSideOneAtATimeAndEachRequesterGetsItsAnswer) {
    OnBoard([] {
        Deliver(CP_MSG_LIST_EDIT, EditBody(5, 1, 20, CP_SCAN_EDIT_ADD));
        EXPECT_EQ(Replies(), Strings{"5:1:13:0"}) << "not editable";
        EXPECT_TRUE(TakeEdits().empty());

        Deliver(CP_MSG_LIST_EDIT, EditBody(5, 0, 20, CP_SCAN_EDIT_ADD));
        Deliver(CP_MSG_LIST_EDIT, EditBody(6, 0, 21, CP_SCAN_EDIT_REMOVE));  // same list, first not done
        Deliver(CP_MSG_LIST_EDIT, EditBody(7, 3, 22, CP_SCAN_EDIT_ADD));     // another list
        EXPECT_EQ(Replies(), (Strings{"6:0:8:1", "7:3:8:0"}));
        const std::vector<CP_ScanEditRequest> edits = TakeEdits();
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].list, 0);
        EXPECT_EQ(edits[0].member, 20);
        EXPECT_EQ(edits[0].op, CP_SCAN_EDIT_ADD);
        const uint32_t added = CP_SCAN_EDIT_ADDED;
        edits[0].done(&added);  // the scan side's completion, as the "CP task" calls it
        EXPECT_EQ(Replies(), Strings{"5:0:0:0"});

        // Done but within 100 ms: the same list is taken, another is not.
        Deliver(CP_MSG_LIST_EDIT, EditBody(7, 3, 22, CP_SCAN_EDIT_ADD));
        EXPECT_EQ(Replies(), Strings{"7:3:8:0"});
        Deliver(CP_MSG_LIST_EDIT, EditBody(6, 0, 21, CP_SCAN_EDIT_REMOVE));
        ASSERT_EQ(TakeEdits().size(), 1u);
        CP_ListEditDone(CP_SCAN_EDIT_REMOVED);
        EXPECT_EQ(Replies(), Strings{"6:0:1:1"});

        // After the window another list is taken; a completion without an
        // edit is reported.
        cyg_thread_delay(15);
        RunPers();
        Deliver(CP_MSG_LIST_EDIT, EditBody(7, 3, 22, CP_SCAN_EDIT_ADD));
        EXPECT_EQ(TakeEdits().size(), 1u);
        CP_ListEditDone(CP_SCAN_EDIT_ADDED);
        CP_ListEditDone(CP_SCAN_EDIT_ADDED);
        EXPECT_TRUE(drvtest::Reported(CP_LIST_EDIT_ERR_STATE));
        EXPECT_EQ(Replies(), Strings{"7:3:0:0"});
    });
}

// The channel flag: set while a data call is active or its wait pends.
TEST_F(ListReports, ChannelFlagFollowsTheDataCallAndItsWait) {
    OnBoard([] {
        EXPECT_EQ(CP_GetChannelFlag(), 0u);
        CP_StartDataCallWait(3);
        EXPECT_EQ(CP_GetChannelFlag(), 0u) << "posted to the PERS task";
        RunPers();
        EXPECT_EQ(CP_GetChannelFlag(), 1u);
        cyg_thread_delay(10);  // 100 ms: the 50 ms wait is over, no call came
        RunPers();
        EXPECT_EQ(CP_GetChannelFlag(), 0u);

        CP_StartDataCallWait(3);
        RunPers();
        Deliver(CP_MSG_DATA_CALL_STARTED, {1, 9});
        cyg_thread_delay(10);
        RunPers();
        EXPECT_EQ(CP_GetChannelFlag(), 1u) << "the call holds it after the wait";
        CP_StartDataCallWait(3);  // ignored while the call is active
        RunPers();
        Deliver(CP_MSG_DATA_CALL_ENDED, {});
        RunPers();
        EXPECT_EQ(CP_GetChannelFlag(), 0u);
    });
}

// The data call's start and end reach the application as radio events
// {kind, sub-code, value}: at the start the kind is the data services'
// current entry (or the message's first byte without one) with sub-code 1;
// at the end the data-call state's own value, cleared by then, with
// sub-code 0 and the value the call held. The end's kind is never the
// entry: on a digital channel (entry 1) that would be kind 1 with sub-code
// 0, which the call view does not know.
TEST_F(ListReports, DataCallStartAndEndAreRadioEventsOfKnownKinds) {
    OnBoard([] {
        const auto events = [] {
            std::vector<std::vector<uint32_t>> out;
            for (const auto& m : Sent(PERS_MSG_RADIO_EVENT)) {
                out.push_back({be::Get32(m.data() + 12), be::Get32(m.data() + 16), be::Get32(m.data() + 20)});
            }
            g_pers.clear();
            return out;
        };
        using Events = std::vector<std::vector<uint32_t>>;
        for (const uint16_t entry : {0xFFFFu, 1u, 3u}) {
            if (entry == 0xFFFF) {
                RDS_PersonalityReset();
            } else {
                RDS_SetCurrentEntryForTest(entry);
            }
            const uint32_t start_kind = entry == 0xFFFF ? 0 : entry;
            Deliver(CP_MSG_DATA_CALL_STARTED, {0, 9});
            EXPECT_EQ(events(), (Events{{start_kind, 1, 9}})) << entry;
            Deliver(CP_MSG_DATA_CALL_ENDED, {});
            EXPECT_EQ(events(), (Events{{0, 0, 9}})) << entry;
        }
        RDS_PersonalityReset();
    });
}

std::vector<std::vector<uint8_t>> g_records;
void KeepRecord(SMLOG_RecordBuffer* r) {
    g_records.emplace_back(r->data, r->data + 20);
    SMLOG_ReleaseRecord(r);
}

TEST_F(ListReports, RadioStateIsReportedOnceItHeld50Ms) {
    OnBoard([] {
        SMLOG_StartForTest(CP_DIAG_LOG_TYPE, KeepRecord);
        g_records.clear();
        auto notices = [] {
            std::vector<uint32_t> out;
            for (const auto& m : Sent(PERS_MSG_NOTICE)) {
                out.push_back(be::Get32(m.data() + 12) * 10 + be::Get32(m.data() + 20));  // {u32, u8, u32}
            }
            g_pers.clear();
            return out;
        };
        Deliver(CP_MSG_RADIO_STATE_SET, {0});
        cyg_thread_delay(2);  // 20 ms
        Deliver(CP_MSG_RADIO_STATE_CLEAR, {0});
        cyg_thread_delay(10);
        EXPECT_TRUE(notices().empty());
        EXPECT_TRUE(g_records.empty());

        Deliver(CP_MSG_RADIO_STATE_SET, {0});
        Deliver(CP_MSG_RADIO_STATE_SET, {0});  // unchanged
        cyg_thread_delay(10);
        EXPECT_EQ(notices(), std::vector<uint32_t>{1});
        Deliver(CP_MSG_RADIO_STATE_CLEAR, {0});
        cyg_thread_delay(10);
        EXPECT_EQ(notices(), std::vector<uint32_t>{2});
        ASSERT_EQ(g_records.size(), 2u);
        EXPECT_EQ(g_records[0][19], 7);
        EXPECT_EQ(g_records[1][19], 6);
        SMLOG_ResetForTest();
    });
}

}  // namespace

}  // namespace cp_list_reports_test
