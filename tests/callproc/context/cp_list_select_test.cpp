// List selection requests in the "PERS task": the key kinds, the retry
// once a second while the radio is occupied (a data call, a data item in
// progress, a service slot in use) and not otherwise, the active-list
// report, the entry key answer, and the layouts of the relays and replies.
#include "pers/pers_rxgate.h"
#include "callproc/context/cp_list_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_host.h"
#include "pers/pers_services.h"
#include "pers/pers_slots.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/callproc/context/channel_support.h"

namespace cp_list_select_test {

namespace {

using codeplug::FieldSpec;

// Builds a header followed by the body in one buffer and dispatches it directly in the calling
// task, with no queue between. The length field counts the header too. The buffer is freed on
// return, so the message pointer is good for the duration of the call.
void Deliver(uint16_t number, std::vector<uint8_t> body) {
    std::vector<uint8_t> m(sizeof(OS_Message) + body.size());
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{static_cast<uint16_t>(m.size()), number, OS_MSG_KIND_QUEUED};
    if (!body.empty()) std::memcpy(m.data() + sizeof(OS_Message), body.data(), body.size());
    CP_DispatchListMessage(reinterpret_cast<const OS_Message*>(m.data()));
}
// The request body is 10 bytes: run at 0, a big-endian kind at 4..7 and a big-endian key at 8..9.
// Bytes 1..3 stay zero.
std::vector<uint8_t> SelectBody(uint8_t run, uint32_t kind, uint16_t key) {
    std::vector<uint8_t> b(10);
    b[0] = run;
    be::Put32(&b[4], kind);
    be::Put16(&b[8], key);
    return b;
}

// Whole messages that reached the "PERS task" (call-messages run).
std::vector<std::vector<uint8_t>> g_pers;
// Drains the task's queue until a pass takes nothing, copies each message into g_pers, then picks
// out those with this number in arrival order. g_pers keeps growing until OnBoard clears it, so a
// second call with the same number returns the earlier messages again.
std::vector<std::vector<uint8_t>> Sent(uint16_t number) {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               const auto* b = reinterpret_cast<const uint8_t*>(msg);
               g_pers.emplace_back(b, b + msg->length);
           }) != 0) {
    }
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : g_pers) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// Events 7 the receive-audio gate took (in the "CP task"): their values.
std::vector<uint32_t> g_event7;
// The gate's event 7 counter as last seen. OnBoard sets it back to 0, and Events7 compares against
// it to tell a new event from an old one.
uint32_t g_event7_count = 0;
// Returns the values that are new since the last call. The gate state offers a counter and its
// last word, not a history, so a call records one value at most: two events between calls would
// show up as the later word alone. Call it after each step that may raise an event.
std::vector<uint32_t> Events7() {
    Sent(0);  // runs the retries posted so far
    drvtest::RunCalls(OS_TASK_CP);
    const PERS_RxGateState* s = PERS_RxGateGetStateForTest();
    if (s->events[7] != g_event7_count) {
        g_event7_count = s->events[7];
        g_event7.push_back(s->last_word);
    }
    std::vector<uint32_t> out;
    // The swap also empties g_event7, so a value is handed out once.
    out.swap(g_event7);
    return out;
}

// Channels 0..2 with list id 10 + c and word 20 + c; list entries 0..1 with
// list 30 + e and word 40 + e; default list 31; index values 5, 6, 7.
class ListSelect : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& ch = b.AddTable(0x07, 3, dbtest::Fields({{0x00, FieldSpec{16, 1}}, {0x04, FieldSpec{16, 1}}}));
        for (uint32_t c = 0; c < 3; ++c) ch.Set(0x00, c, 0, 10 + c).Set(0x04, c, 0, 20 + c);
        auto& lists = b.AddTable(0x10, 2, dbtest::Fields({{0x20, FieldSpec{16, 1}}, {0x21, FieldSpec{16, 1}}}));
        // Entry 1 gets list 31 and word 41, the pair that the entry key test looks up.
        for (uint32_t e = 0; e < 2; ++e) lists.Set(0x20, e, 0, 40 + e).Set(0x21, e, 0, 30 + e);
        b.AddTable(0x26, 1, dbtest::Fields({{0x19, FieldSpec{16, 1}}})).Set(0x19, 0, 0, default_list_);
        auto& index = b.AddTable(0x9C, 3, dbtest::Fields({{0x01, FieldSpec{8, 1}}}));
        for (uint32_t i = 0; i < 3; ++i) index.Set(0x01, i, 0, 5 + i);
        ASSERT_TRUE(Load(b));
    }
    // Read while SetUp builds the image, so a new value takes effect when SetUp runs again.
    uint32_t default_list_ = 31;
};

template <typename F>
void OnBoard(F body) {
    // Shared state is reset before the body, so that no case inherits the previous one's state,
    // and again after it. A failing ASSERT inside the body returns from the body alone, so the
    // closing resets still run.
    const auto r = drvtest::OnBoard([body] {
        chtest::Begin();
        PERS_HostResetForTest();
        CP_ListReportsResetForTest();
        CP_ListSelectResetForTest();
        RDS_ResetStandIns();
        UILIST_SetActiveListId(0xFFFF);
        g_pers.clear();
        g_event7.clear();
        g_event7_count = 0;
        body();
        CP_ListSelectResetForTest();
        CP_ListReportsResetForTest();
        PERS_HostResetForTest();
        RDS_ResetStandIns();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// While the radio is occupied the selection waits and is retried every
// second; an idle radio (no service slot in use) selects at once.
TEST_F(ListSelect, OccupiedRadioRetriesEverySecondUntilItIsFree) {
    // Each case supplies one way to occupy and free the radio; the same sequence then runs for all
    // three.
    struct Case {
        const char* name;
        void (*occupy)(bool);
    };
    const Case cases[] = {
        {"data call", [](bool on) { on ? chtest::DataCallActive() : CP_ResetDataCallState(); }},
        {"request slot in use",
         [](bool on) {
             // The slots are cleared for both on and off, so freeing needs no slot number and
             // occupying starts from an empty table.
             PERS_SlotsResetForTest();
             if (on) PERS_SlotAlloc(0, nullptr);
         }},
        {"data item in progress",
         [](bool on) {
             static const uint8_t kSession[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // the current channel
             on ? (void)RDS_StartTransaction(kSession) : RDS_ResetTransaction();
         }},
    };
    for (const Case& c : cases) {
        // A static can be read by the board lambda without a capture. It is assigned separately
        // because a static's initializer would run for the first case alone.
        static const Case* cc;
        cc = &c;
        OnBoard([] {
            // Kind 5 with key 1 reads index entry 1, whose value is 5 + 1 = 6. The later request
            // uses key 2, value 7, so the two answers can't be confused.
            Deliver(CP_MSG_LIST_SELECT, SelectBody(1, 5, 1));
            EXPECT_EQ(Events7(), std::vector<uint32_t>{6}) << cc->name << ": idle radio, at once";
            EXPECT_EQ(CP_GetListSelectState(), CP_LIST_SELECT_IDLE);

            cc->occupy(true);
            Deliver(CP_MSG_LIST_SELECT, SelectBody(1, 5, 2));
            EXPECT_EQ(CP_GetListSelectState(), CP_LIST_SELECT_BY_INDEX) << cc->name;
            for (int second = 0; second < 3; ++second) {
                // The 100 ticks are one retry period. Waiting alone shows nothing: Events7 has to
                // follow, because it runs the retry that was posted meanwhile.
                cyg_thread_delay(100);
                EXPECT_TRUE(Events7().empty()) << cc->name << " second " << second;
            }
            // Freeing the radio does not trigger the selection by itself; it waits for the next
            // period.
            cc->occupy(false);
            EXPECT_TRUE(Events7().empty()) << cc->name << ": not before the next retry";
            cyg_thread_delay(100);
            EXPECT_EQ(Events7(), std::vector<uint32_t>{7}) << cc->name;
            EXPECT_EQ(CP_GetListSelectState(), CP_LIST_SELECT_IDLE);
            // Two more periods would expose a timer left running after the selection.
            cyg_thread_delay(200);
            EXPECT_TRUE(Events7().empty()) << cc->name << ": no more retries";
        });
    }
}

// Kinds that select a list are seen as a call to the data services, the index kinds as a value of
// event 7. Key 1 would be a good index under kind 5 (value 6), so 0xFFFF for kinds 0, 4, 6 and 9
// shows that their key is not used.
TEST_F(ListSelect, KeyKindsSelectAListOrAnswerAnIndexValue) {
    struct Case {
        const char* name;
        uint8_t run;
        uint32_t kind;
        uint16_t key;
        uint32_t selects;              // lists selected through the data services
        std::vector<uint32_t> events;  // values of event 7
    };
    static const Case cases[] = {
        {"1: the word, the active list", 1, 1, 0x44, 1, {}},
        {"2: the channel's list", 1, 2, 1, 1, {}},
        {"3: the entry's list", 1, 3, 1, 1, {}},
        {"5: an index", 1, 5, 0, 0, {5}},
        {"5: an index beyond the table", 1, 5, 3, 0, {0xFFFF}},
        {"7: finish only", 1, 7, 0, 0, {}},
        {"8: the default list", 1, 8, 0, 1, {}},
        {"0: by index 0xFFFF", 1, 0, 1, 0, {0xFFFF}},
        {"4: by index 0xFFFF", 1, 4, 1, 0, {0xFFFF}},
        {"6: by index 0xFFFF", 1, 6, 1, 0, {0xFFFF}},
        {"9: by index 0xFFFF", 1, 9, 1, 0, {0xFFFF}},
        {"not asked to run", 0, 5, 1, 0, {}},
    };
    for (const Case& c : cases) {
        static const Case* cc;
        cc = &c;
        OnBoard([] {
            // Kind 1 works on the active list, which OnBoard leaves at 0xFFFF, so a real id is set
            // first.
            UILIST_SetActiveListId(3);
            Deliver(CP_MSG_LIST_SELECT, SelectBody(cc->run, cc->kind, cc->key));
            EXPECT_EQ(RDS_GetChannelLog()->list_calls, cc->selects) << cc->name;
            EXPECT_EQ(Events7(), cc->events) << cc->name;
            EXPECT_EQ(CP_GetListSelectState(), CP_LIST_SELECT_IDLE) << cc->name;
        });
    }
}

TEST_F(ListSelect, DefaultListWithoutAnEntryFailsTheKind) {
    default_list_ = 99;
    // The framework has already run SetUp with default list 31. This second run reloads the
    // configuration with 99, which matches neither list 30 nor 31.
    SetUp();
    OnBoard([] {
        Deliver(CP_MSG_LIST_SELECT, SelectBody(1, 8, 0));
        EXPECT_EQ(RDS_GetChannelLog()->list_calls, 0u);
        // Idle here means that the failed lookup is dropped rather than left waiting for a retry.
        EXPECT_EQ(CP_GetListSelectState(), CP_LIST_SELECT_IDLE);
    });
}

TEST_F(ListSelect, ActiveListReportAndEntryKeyAnswer) {
    OnBoard([] {
        // The list id is big-endian in the request's first two bytes and comes back widened to 32
        // bits at offset 12 of the report, after the 8-byte header.
        Deliver(CP_MSG_LIST_ACTIVE_REPORT, {0, 31});
        auto active = Sent(CP_MSG_ACTIVE_LIST);
        ASSERT_EQ(active.size(), 1u);
        EXPECT_EQ(active[0][8], 6);
        EXPECT_EQ(active[0][9], 1);
        EXPECT_EQ(be::Get32(&active[0][12]), 31u);

        // Key 31, sub-key 41: entry 1; an unknown pair: 0xFFFF.
        Deliver(CP_MSG_ENTRY_KEY, {5, 2, 0, 31, 0, 41});
        // The key matches entry 1 but the sub-key does not, so both must agree. Body byte 0 (5) is
        // echoed at offset 8 of the reply.
        Deliver(CP_MSG_ENTRY_KEY, {5, 2, 0, 31, 0, 42});
        const auto keys = Sent(CP_MSG_ENTRY_KEY_REPLY);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].size(), 16u);
        EXPECT_EQ(keys[0][8], 5);
        EXPECT_EQ(be::Get16(&keys[0][12]), 1);
        EXPECT_EQ(be::Get16(&keys[1][12]), 0xFFFF);
    });
}

TEST_F(ListSelect, RelaysAndRepliesCarryTheirFields) {
    OnBoard([] {
        // 0x0C31 {a, b, c, d, e}: 0x2C00 with the flag unless b is 1 or 5.
        for (uint32_t b : {1u, 2u, 5u}) {
            std::vector<uint8_t> body(12);
            // a and b travel as 32-bit words here and shrink to single bytes at offsets 8 and 9 of
            // the relay, while the 16-bit c widens to a word at 12..15.
            be::Put32(&body[0], 4);
            be::Put32(&body[4], b);
            be::Put16(&body[8], 0x0102);
            body[10] = 7;
            body[11] = 8;
            Deliver(CP_MSG_CALL_STATE, body);
        }
        const auto relays = Sent(CP_MSG_CALL_STATE_RELAY);
        ASSERT_EQ(relays.size(), 3u);
        // The header is little-endian (length 20, number 0x2C00), the body big-endian. The flag is
        // the 1 at offset 18, set here because b is 2.
        EXPECT_EQ(relays[1], (std::vector<uint8_t>{20, 0, 0x00, 0x2C, 40, 0, 0, 0,  //
                                                   4, 2, 0, 0, 0, 0, 1, 2, 7, 8, 1, 0}));
        EXPECT_EQ(relays[0][18], 0);
        EXPECT_EQ(relays[2][18], 0);

        // The first argument, 3, lands as a word at offset 12 behind the 4 and 2, and 0x0105
        // follows at 16.
        CP_SendChannelNotice(3, 4, 2, 0x0105);
        const auto notices = Sent(CP_MSG_CHANNEL_NOTICE);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(notices[0].begin() + 8, notices[0].end()),
                  (std::vector<uint8_t>{4, 2, 0, 0, 0, 0, 0, 3, 1, 5, 0, 0}));

        // Both come back as information requests for the names of the entry
        // they name; entry 0xFFFF has none (the names themselves: the list
        // change tests, whose configuration has them).
        {
            const uint32_t before = PERS_ServicesGetState()->name_requests;
            std::vector<uint8_t> relay = relays[1];
            // The relay holds its entry as a word at 12, the notice as 16 bits at 16, so each copy
            // is patched at its own offset and width.
            be::Put32(&relay[12], 0xFFFF);
            CP_ReplyChannelNames(reinterpret_cast<const OS_Message*>(relay.data()));
            std::vector<uint8_t> notice = notices[0];
            be::Put16(&notice[16], 0xFFFF);
            CP_ReplyChannelNamesShort(reinterpret_cast<const OS_Message*>(notice.data()));
            EXPECT_EQ(PERS_ServicesGetState()->name_requests, before);
        }

        // The arguments go out in order, except that an 8, which is none of them, sits at offset
        // 10. 0x0203 is at 12, the words 1, 2 and 12 at 16, 20 and 24, and the last 1 is a single
        // byte at 28.
        CP_SendOperationResult(4, 2, 0x0203, 1, 2, 12, 1);
        const auto results = Sent(CP_MSG_OPERATION_RESULT);
        ASSERT_EQ(results.size(), 1u);
        const std::vector<uint8_t>& r = results[0];
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8, r.end()),
                  (std::vector<uint8_t>{4, 2, 8, 0, 2, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 12, 1, 0, 0, 0}));

        CP_SendListNames(4, 2, 3, 0x0506);
        const auto names = Sent(CP_MSG_LIST_NAMES);
        ASSERT_EQ(names.size(), 1u);
        ASSERT_EQ(names[0].size(), 204u);
        EXPECT_EQ(be::Get32(&names[0][12]), 3u);
        EXPECT_EQ(be::Get16(&names[0][192]), 0x0506);

        // The host's answers: code 13 maps to call kind 2, kinds 1..4.
        CP_SendDisplayText(4, 2, 13, 3);
        // This call takes the 3 first, unlike its neighbours, yet it ends up in the same word at
        // offset 20.
        CP_SendReplyKind2(3, 4, 2);
        CP_SendReplyKind4Flag(4, 2, 3);
        CP_SendReplyKind4(4, 2, 3);
        CP_SendDisplayText3(4, 2, 3);
        std::vector<std::string> answers;
        for (const auto& m : Sent(PERS_MSG_ANSWER)) {
            // Each answer is flattened to "byte 8:word 12,byte 16,word 20,word 24". The byte at 16
            // is the answer kind, so "4:2,1,3,0" is kind 1 with call kind 2.
            const uint32_t w[4] = {be::Get32(m.data() + 12), m[16], be::Get32(m.data() + 20), be::Get32(m.data() + 24)};
            answers.push_back(std::to_string(m[8]) + ":" + std::to_string(w[0]) + "," + std::to_string(w[1]) + "," +
                              std::to_string(w[2]) + "," + std::to_string(w[3]));
        }
        EXPECT_EQ(answers, (std::vector<std::string>{"4:2,1,3,0", "4:0,2,3,1", "4:0,4,3,1", "4:0,4,3,0",
                                                     "4:0,3,3,0"}));
        // Sent covers the whole run, so a count of 1 also rules out a notice from the other four
        // calls.
        EXPECT_EQ(Sent(PERS_MSG_NOTICE).size(), 1u) << "the notice (0, 3) after kind 3";
    });
}

}  // namespace

}  // namespace cp_list_select_test
