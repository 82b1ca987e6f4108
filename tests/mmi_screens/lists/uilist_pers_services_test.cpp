// The PERS-side user-interface services: the radio information answers
// 0x1C7D by item and requester, the message to a directory entry (0x2828 and
// its result 0x1C48), and the reminder's two expiries (0x1C68, then 0x1C66).
#include "mmi_screens/lists/uilist_pers_services.h"

#include <gtest/gtest.h>

#include <string>

#include "data_services/rds_channel.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "storage/db_image.h"
#include "system/os_identity.h"
#include "system/os_timer.h"
#include "tests/mmi_screens/lists/dir_db_support.h"
#include "tests/mmi_screens/lists/list_support.h"

namespace uilist_pers_services_test {

namespace {

using listtest::Bytes;

// The byte at length_at says how many characters are taken from text_at, so a wrong length byte
// shows up as a wrong string. Neither offset is checked here; the message has to be long enough
// before this is called.
std::string Text(const Bytes& m, uint32_t length_at, uint32_t text_at) {
    return std::string(reinterpret_cast<const char*>(m.data() + text_at), m[length_at]);
}

class PersServices : public dirtest::DirDbFixture {
protected:
    void SetUp() override {
        DirDbFixture::SetUp();
        UILIST_PersServicesResetForTest();
        UILIST_DirIndexResetForTest();
        // With 0xFFFF as the current entry item 9 gets no answer. RadioInformationNotAnswered
        // relies on this start and then sets entry 2 to get one.
        RDS_SetCurrentEntryForTest(0xFFFF);
        // the unit's short name (item 11), which the default configuration
        // leaves out
        LoadConventional("0x01220B = \"Unit 7\"\n");
    }
    void TearDown() override {
        // Runs even after a failed test, so an entry set by one test can't make item 9 answer in
        // the next.
        RDS_SetCurrentEntryForTest(0xFFFF);
        DirDbFixture::TearDown();
    }
    // Runs body on a board (queues and timers), the list service started.
    template <typename F>
    static void Run(F body) {
        // The body has to return void because it uses ASSERT macros. A failed ASSERT leaves just
        // the innermost lambda or function, so the board run still comes to its end.
        const drvtest::Result r = drvtest::OnBoard([body] {
            listtest::Begin();
            body();
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
    // The 0x1C7D answers to a 0x1C7C for the item from node.
    static std::vector<Bytes> Info(uint32_t item, uint8_t node) {
        Bytes q = listtest::Request(UILIST_MSG_RADIO_INFO, 16, node);
        // Byte 9 gets a value that differs from the node, so a reply that mixes up the two is
        // noticed. The reply repeats it at bytes 9 and 11.
        q[9] = 3;
        be::Put32(q.data() + 12, item);
        UILIST_HandleRadioInfoRequest(listtest::Msg(q));
        return listtest::Numbered(listtest::Pump(), UILIST_MSG_RADIO_INFO_REPLY);
    }
};

TEST_F(PersServices, RadioInformationByItem) {
    Run([] {
    uint32_t serial = 0;
    ASSERT_TRUE(DB_GetRadioSerialNumber(&serial));
    // The items either carry text, with flag 1, or leave the text empty; item 4 alone puts its
    // answer in the serial word. Items 1 and 12 show that flag 1 can go with an empty text, so the
    // flag can't be derived from the length.
    struct Case {
        uint32_t item;
        uint8_t flag;
        std::string text;
        uint32_t serial;
    } const cases[] = {
        {0, 1, OS_GetBoardInfo(), 0},  {1, 1, "", 0},           {3, 1, OS_GetFirmwareText(), 0},
        {4, 0, "", serial},            {5, 1, "Conventional", 0}, {6, 0, "", 0},
        {11, 1, "Unit 7", 0},          {12, 1, "", 0},           {13, 0, "", 0},
    };
    for (const Case& c : cases) {
        const auto replies = Info(c.item, 5);
        ASSERT_EQ(replies.size(), 1u) << c.item;
        const Bytes& r = replies[0];
        ASSERT_EQ(r.size(), UILIST_RADIO_INFO_REPLY_BYTES);
        EXPECT_EQ(r[8], 5) << "to the requester";
        EXPECT_EQ(r[9], 3);
        EXPECT_EQ(r[11], 3) << "byte 9 of the request";
        EXPECT_EQ(be::Get32(r.data() + 12), c.item);
        EXPECT_EQ(r[16], c.flag) << c.item;
        EXPECT_EQ(Text(r, 17, 18), c.text) << c.item;
        EXPECT_EQ(be::Get32(r.data() + 84), c.serial) << c.item;
    }
    // The local node does get item 4, although RadioInformationNotAnswered shows that it gets no
    // answer for items 0 to 3 and 12.
    EXPECT_EQ(serial, be::Get32(Info(4, OS_GetLocalNodeId())[0].data() + 84)) << "item 4 for the local node too";
    });
}

TEST_F(PersServices, RadioInformationNotAnswered) {
    Run([] {
    const uint8_t local = OS_GetLocalNodeId();
    for (uint32_t item : {0u, 1u, 2u, 3u, 12u, 20u}) EXPECT_TRUE(Info(item, local).empty()) << item;
    EXPECT_TRUE(Info(9, 5).empty()) << "item 9 without the data-services flag";
    // The same request from the same node is now answered, so the current entry alone makes the
    // difference for item 9.
    RDS_SetCurrentEntryForTest(2);
    EXPECT_EQ(Info(9, 5).size(), 1u);
    });
}

// 0x1D54 from node 5: entry at 12, destination kind (u32) at 16, value at 20,
// message text at 28, the short text at 157.
Bytes EntryMessage(uint16_t entry, uint32_t dest, uint32_t value) {
    // 166 bytes end right after the short text field: 157 + 9 = 166. The copies below write no
    // terminator, so both texts end at what Request left in the bytes behind them.
    Bytes q = listtest::Request(UILIST_MSG_ENTRY_MESSAGE, 166, 5);
    be::Put16(q.data() + 12, entry);
    be::Put32(q.data() + 16, dest);
    be::Put32(q.data() + 20, value);
    const std::string text = "Hello";
    std::copy(text.begin(), text.end(), q.begin() + 28);
    const std::string short_text = "SHORT";
    std::copy(short_text.begin(), short_text.end(), q.begin() + 157);
    return q;
}

TEST_F(PersServices, MessageToAnEntry) {
    Run([] {
    // Entry 200 is unknown, so no 0x2828 goes out. The result then holds 5 and 6 in the words at
    // 16 and 20, where a delivered message has 1 and 0.
    Bytes unknown = EntryMessage(200, 2, 77);
    UILIST_HandleEntryMessage(listtest::Msg(unknown));
    auto all = listtest::Pump();
    ASSERT_EQ(all.size(), 1u) << "only the result";
    ASSERT_EQ(listtest::Number(all[0]), UILIST_MSG_SEND_RESULT);
    EXPECT_EQ(be::Get32(all[0].data() + 16), 5u);
    EXPECT_EQ(be::Get32(all[0].data() + 20), 6u);
    EXPECT_EQ(be::Get32(all[0].data() + 76), 0u);
    EXPECT_EQ(all[0][80], 0) << "no text";

    struct Case {
        uint32_t dest;
        uint32_t value;
        uint8_t flag;
        const char* result_text;
        const char* result_name;
    } const cases[] = {
        {0, 0, 1, "SHORT", ""},   // flag 1: no name
        {2, 77, 0, "77", "77"},   // the value from byte 20 (no party named 77: the text)
        {3, 78, 0, "78", "78"},
        {4, 79, 1, "79", ""},
        {9, 0, 0, "SHORT", "SHORT"},
    };
    for (const Case& c : cases) {
        // Destinations 2, 3 and 4 send 77, 78 and 79. Destinations 0 and 9 send 79 as well but
        // expect value 0, which proves that the handler drops byte 20 for these kinds instead of
        // passing it on.
        Bytes q = EntryMessage(4, c.dest, 77 + (c.dest == 2 ? 0 : c.dest == 3 ? 1 : 2));
        UILIST_HandleEntryMessage(listtest::Msg(q));
        all = listtest::Pump();
        const auto sends = listtest::Numbered(all, UILIST_MSG_SEND_TO_ENTRY);
        const auto results = listtest::Numbered(all, UILIST_MSG_SEND_RESULT);
        ASSERT_EQ(sends.size(), 1u) << c.dest;
        ASSERT_EQ(results.size(), 1u) << c.dest;
        const Bytes& s = sends[0];
        ASSERT_EQ(s.size(), UILIST_SEND_TO_ENTRY_BYTES);
        EXPECT_EQ(s[8], 5);
        EXPECT_EQ(be::Get16(s.data() + 12), 1) << "the linked entry (0x010518 of channel 4)";
        EXPECT_EQ(be::Get32(s.data() + 20), c.value) << c.dest;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data() + 24)), "SHORT");
        // The fields follow one another: the short text has 9 bytes from 24, the message text
        // starts at 33 and has 129 bytes as in the request, and the flag comes next at 33 + 129 =
        // 162.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data() + 33)), "Hello");
        EXPECT_EQ(s[162], c.flag) << c.dest;
        const Bytes& r = results[0];
        EXPECT_EQ(be::Get32(r.data() + 12), 1u);
        EXPECT_EQ(be::Get32(r.data() + 16), 1u);
        EXPECT_EQ(be::Get32(r.data() + 20), 0u);
        EXPECT_EQ(be::Get32(r.data() + 76), c.value);
        EXPECT_EQ(Text(r, 80, 81), c.result_text) << c.dest;
        // The name is filled just when the flag is 0. It then equals the result text: the value in
        // digits, or the short text where there is no value.
        EXPECT_EQ(Text(r, 28, 29), c.result_name) << c.dest;
    }
    });
}

TEST_F(PersServices, ReminderOfOneMinute) {
    LoadConventional("0x01220D = 1\n");
    Run([] {
        UILIST_ReminderSetPeriod();
        EXPECT_TRUE(UILIST_ReminderIsOn());
        EXPECT_EQ(UILIST_ReminderPeriodMsForTest(), 60000u);
        // Stands in for the PERS task: it takes the queued messages, notes their numbers and
        // handles the expiry event. For 0x1C66 the word at byte 12 is noted too, so the second
        // expiry gives three numbers.
        auto expiries = [] {
            std::vector<uint16_t> numbers;
            auto take = [&](OS_Message* m) {
                numbers.push_back(m->number);
                if (m->number == UILIST_EVT_REMINDER) UILIST_ReminderExpired();  // as the PERS router does
                if (m->number == 0x1C66) {
                    numbers.push_back(static_cast<uint16_t>(be::Get32(reinterpret_cast<const uint8_t*>(m) + 12)));
                }
            };
            // Handling an expiry posts a further message to the queue being emptied, so the passes
            // go on until one takes nothing.
            while (drvtest::TakeMessages(OS_TASK_PERS, take) != 0) {
            }
            return numbers;
        };
        // Timers run in ticks of OS_TICK_MS: each expiry is due within a tick.
        OS_SleepMs(50000 - OS_TICK_MS);
        EXPECT_TRUE(expiries().empty());
        // The sleeps add up to one tick past 50 s: 50000 - T + 2T, with T for OS_TICK_MS.
        OS_SleepMs(2 * OS_TICK_MS);
        EXPECT_EQ(expiries(), (std::vector<uint16_t>{UILIST_EVT_REMINDER, UILIST_MSG_REMINDER}));
        EXPECT_EQ(UILIST_ReminderPhaseForTest(), 1);
        // Now at 60000 - T, still inside the minute, so nothing may be due.
        OS_SleepMs(10000 - 2 * OS_TICK_MS);
        EXPECT_TRUE(expiries().empty());
        // Reaches 60000 + 2T. The extra tick leaves room for the second wait, which can start as
        // late as the first expiry was handled, at 50000 + T.
        OS_SleepMs(3 * OS_TICK_MS);
        EXPECT_EQ(expiries(), (std::vector<uint16_t>{UILIST_EVT_REMINDER, 0x1C66, 0})) << "input A not configured: 0";
        OS_SleepMs(120000);
        EXPECT_TRUE(expiries().empty()) << "one cycle per start";
    });
}

TEST_F(PersServices, ReminderOffOrOutsideTheIdleMode) {
    LoadConventional("0x01220D = 0\n");
    Run([] {
        UILIST_ReminderSetPeriod();
        EXPECT_FALSE(UILIST_ReminderIsOn());
        // More than three one-minute cycles long, so a timer started by mistake with a short
        // period would have fired. Any message to PERS fails the check below, not just the
        // reminder's.
        OS_SleepMs(200000);
        std::vector<uint16_t> numbers;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { numbers.push_back(m->number); });
        EXPECT_TRUE(numbers.empty());
    });
}

}  // namespace

}  // namespace uilist_pers_services_test
