// Information records, the settings reset with its reply after the commit,
// the text request and the text pop-up rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mmi/uimmi_inforec.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/gui/popup_nodes_support.h"
#include "tests/pers/pers_feature_support.h"

namespace uimmi_inforec_test {

namespace {

using perstest::Bytes;

constexpr uint32_t kFlaggedItem = 82;  // reset on request (flags bit 1)

void OnStore(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    perstest::WithStore([] {
        UIMMI_InfoRecResetForTest();
        b();
    });
}

Bytes Reset(uint8_t must_be_zero, uint8_t kind) {
    return perstest::Request(UIMMI_MSG_SETTINGS_RESET, 6, 3, {must_be_zero, kind, 0, 0});
}

// Records keep the received bytes, header included; B notes its arrival.
TEST(InfoRecords, KeepTheReceivedBytes) {
    OnStore([] {
        EXPECT_EQ(UIMMI_InfoRecordBReceived(), 0u);
        Bytes a = perstest::Request(0x1D13, 1, 2, Bytes(8, 0xA5));
        Bytes b = perstest::Request(0x1D15, 1, 2, Bytes(40, 0x5A));
        UIMMI_StoreInfoRecordA(perstest::Msg(a));
        UIMMI_StoreInfoRecordB(perstest::Msg(b));
        EXPECT_EQ(0, std::memcmp(UIMMI_GetInfoRecordA(), a.data(), UIMMI_INFO_RECORD_A_SIZE));
        EXPECT_EQ(0, std::memcmp(UIMMI_GetInfoRecordB(), b.data(), UIMMI_INFO_RECORD_B_SIZE));
        EXPECT_EQ(UIMMI_InfoRecordBReceived(), 1u);
        // A short message: the missing bytes read as zero.
        Bytes short_b = perstest::Request(0x1D15, 1, 2, {7});
        UIMMI_StoreInfoRecordB(perstest::Msg(short_b));
        EXPECT_EQ(UIMMI_GetInfoRecordB()[12], 7u);
        EXPECT_EQ(UIMMI_GetInfoRecordB()[43], 0u);
    });
}

// Kind 1 resets the flagged items and replies 0x1D3A to the request's
// destination once the commit is durable; kind 2 or a non-zero byte do
// nothing.
TEST(SettingsReset, FlaggedItemsThenReply) {
    OnStore([] {
        ASSERT_TRUE(NV_Begin());
        const uint8_t seven = 7;
        NV_WriteItem(kFlaggedItem, &seven, 1);
        NV_Commit(nullptr);
        nvtest::WaitWrites();
        (void)perstest::Take(OS_TASK_PERS);

        for (const Bytes& m : {Reset(0, 2), Reset(1, 1)}) {
            UIMMI_HandleSettingsReset(perstest::Msg(m));
            nvtest::WaitWrites();
            EXPECT_TRUE(perstest::Take(OS_TASK_PERS).empty());
            EXPECT_TRUE(nvtest::ItemSet(kFlaggedItem));
        }

        const Bytes m = Reset(0, 1);
        UIMMI_HandleSettingsReset(perstest::Msg(m));
        EXPECT_FALSE(nvtest::ItemSet(kFlaggedItem));
        EXPECT_TRUE(perstest::Take(OS_TASK_PERS).empty());  // not before the commit is durable
        nvtest::WaitWrites();
        const auto sent = perstest::Numbered(perstest::Take(OS_TASK_PERS), UIMMI_MSG_SETTINGS_RESET_DONE);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), UIMMI_SETTINGS_RESET_DONE_SIZE);
        EXPECT_EQ(sent[0][8], 6u);
        EXPECT_EQ(sent[0][9], 3u);
        EXPECT_EQ(sent[0][10], OS_GetLocalNodeId());
        EXPECT_EQ(sent[0][11], OS_GetLocalSubAddress());
        EXPECT_EQ(be::Get16(&sent[0][12]), 2u);

        // Two requests before the first is durable: each gets its reply (a
        // shared completion record listed twice would stop the radio).
        UIMMI_HandleSettingsReset(perstest::Msg(m));
        UIMMI_HandleSettingsReset(perstest::Msg(m));
        nvtest::WaitWrites();
        EXPECT_EQ(perstest::Numbered(perstest::Take(OS_TASK_PERS), UIMMI_MSG_SETTINGS_RESET_DONE).size(), 2u);
    });
}

struct TextRequest {
    uint32_t kind;
    uint8_t tag;
    uint16_t length;
    std::string text;
};

TextRequest Decode(const Bytes& m) {
    EXPECT_EQ(m.size(), UIMMI_TEXT_REQUEST_SIZE);
    return TextRequest{be::Get32(&m[12]), m[16], be::Get16(&m[18]), reinterpret_cast<const char*>(&m[20])};
}

// A new text goes with kind 22; later requests repeat the stored tag and
// text; a new text without text sends an empty field of length 129 and
// keeps the stored text.
TEST(TextRequest, StoredTagAndText) {
    OnStore([] {
        UIMMI_PostNewText(5, "abc");
        UIMMI_PostTextRequest(9);
        UIMMI_PostNewText(6, nullptr);
        UIMMI_PostTextRequest(3);
        const std::string long_text(200, 'x');
        UIMMI_PostNewText(1, long_text.c_str());
        const auto sent = perstest::Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 5u);
        struct Want {
            uint32_t kind;
            uint8_t tag;
            uint16_t length;
            std::string text;
        };
        const Want want[] = {{22, 5, 3, "abc"}, {9, 5, 3, "abc"}, {22, 6, 129, ""}, {3, 6, 3, "abc"},
                             {22, 1, 128, std::string(128, 'x')}};
        for (size_t i = 0; i < sent.size(); ++i) {
            const TextRequest t = Decode(sent[i]);
            EXPECT_EQ(t.kind, want[i].kind) << i;
            EXPECT_EQ(t.tag, want[i].tag) << i;
            EXPECT_EQ(t.length, want[i].length) << i;
            EXPECT_EQ(t.text, want[i].text) << i;
            EXPECT_EQ(sent[i][8], OS_GetLocalNodeId());
            EXPECT_EQ(sent[i][9], OS_GetLocalSubAddress());
        }
    });
}

std::string Paint(UIMMI_RowPainter* painter) {
    char buffer[40];
    painter(buffer, sizeof buffer);
    return buffer;
}

// A line that fits one row gives three painters (name, status, the row);
// the table holds eight, a ninth is reported and dropped.
TEST(TextPopupRows, PaintersAndTheirLimit) {
    OnStore([] {
        Bytes record(200, 0);
        std::memcpy(&record[18], "A name longer than twenty", 26);
        be::Put32(&record[148], 1);
        std::memcpy(&record[154], "detail", 7);
        auto* h = reinterpret_cast<OS_Message*>(record.data());
        h->length = static_cast<uint16_t>(record.size());
        UIMMI_FillTextPopup(nullptr, record.data());
        uint32_t count = 0;
        UIMMI_RowPainter* const* table = UIMMI_BuildTextPopupRows(nullptr, &count);
        ASSERT_EQ(count, 3u);
        EXPECT_EQ(Paint(table[0]), "A name longer than t");
        for (int i = 0; i < 5; ++i) UIMMI_AddRowPainter(table[0]);
        EXPECT_FALSE(perstest::Reported(64));
        UIMMI_AddRowPainter(table[1]);
        EXPECT_TRUE(perstest::Reported(64));
        EXPECT_EQ(table[7], table[0]);
        // Text requests name the pop-up after the stored text.
        UIMMI_PostNewText(2, "stored");
        UIMMI_PostTextRequest(4);
        EXPECT_EQ(Paint(table[0]), "stored");
    });
}

// On the text pop-up (node 256): the record's flag word picks the status
// ("read" when set, "unread" when clear); the line to wrap is text 811, a
// no-break space and the detail; each wrapped row, up to four, gets its
// painter after the name and the status.
TEST(TextPopupRows, StatusAndWrappedRows) {
    const auto result = displaytest::OnDisplay([] {
        popnodetest::Board b;
        UIMMI_InfoRecResetForTest();
        popnodetest::Popup p(&b.top, 256);
        ASSERT_EQ(p.Init(), 1);
        struct Case {
            uint32_t flag;
            const char* detail;
            std::string status;
            std::vector<std::string> rows;
        };
        const std::string text = "Text:\xA0";
        const Case cases[] = {
            {1, "one", "Status: read", {text + "one"}},
            {0, "one", "Status: unread", {text + "one"}},
            {7, "one\ntwo", "Status: read", {text + "one", "two"}},
            {0, "one\ntwo\nthree\nfour", "Status: unread", {text + "one", "two", "three", "four"}},
            // wrapped by the pop-up's width: a word cut, then at a blank
            {0, "abcdefghijklm nopqrstuvwxyz 0123", "Status: unread",
             {text + "abcdefghijk", "lm nopqrstuvwxyz", "0123"}},
        };
        for (const Case& c : cases) {
            auto record = popnodetest::SignalImage(0x1D46, 200);
            std::memcpy(&record[18], "Unit 7", 7);
            be::Put32(&record[148], c.flag);
            std::memcpy(&record[154], c.detail, std::strlen(c.detail) + 1);
            p.Signal(record);
            uint32_t count = 0;
            UIMMI_RowPainter* const* table = UIMMI_BuildTextPopupRows(&p.window, &count);
            ASSERT_EQ(count, 2 + c.rows.size()) << c.detail;
            EXPECT_EQ(Paint(table[0]), "Unit 7") << c.detail;
            EXPECT_EQ(Paint(table[1]), c.status) << c.detail;
            for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Paint(table[2 + i]), c.rows[i]) << c.detail << i;
            EXPECT_STREQ(p.record.title, "Unit 7");
        }
    });
    EXPECT_FALSE(result.fatal);
}

}  // namespace

}  // namespace uimmi_inforec_test
