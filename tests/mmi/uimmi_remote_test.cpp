// Remote display reports: the commands of a remote node, the capture's
// limit, the requester after command 3, screen reports of the focus screen
// and the screen contents message with its text area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_widgets.h"
#include "gui/gui_engine_services.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi/uimmi_remote.h"
#include "system/be_bytes.h"
#include "tests/mmi/uimmi_display_support.h"
#include "mmi/uimmi_lastparty.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_remote_test {

namespace {

using displaytest::Bytes;
using displaytest::Number;
using displaytest::OnDisplay;
using displaytest::SentToPers;

constexpr uint8_t kRequester = 6;
constexpr uint8_t kRequesterSub = 3;

Bytes Command(uint16_t command, uint8_t node = kRequester, uint8_t sub = kRequesterSub) {
    Bytes m(16, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{16, UIMMI_MSG_REMOTE_COMMAND, OS_MSG_KIND_HEAP_BUILT};
    m[8] = node;
    m[9] = sub;
    m[10] = 4;
    be::Put16(&m[14], command);
    return m;
}

void Cmd(uint16_t command, uint8_t node = kRequester, uint8_t sub = kRequesterSub) {
    const Bytes m = Command(command, node, sub);
    UIMMI_Handle1CDB(displaytest::AsMsg(m));
}

// "number>node.sub=result" for 0x1CDC/0x1CDD, "T" per drawn text, "G" per glyph.
std::string Trace(const std::vector<Bytes>& sent) {
    std::string s;
    for (const Bytes& m : sent) {
        const uint16_t n = Number(m);
        if (n == UIMMI_MSG_REPORT_TEXT) {
            s += "T";
        } else if (n == UIMMI_MSG_REPORT_GLYPH) {
            s += "G";
        } else {
            s += " " + std::to_string(n - UIMMI_MSG_REPORT_BEGIN + 0xDC) + ">" + std::to_string(m[8]) + "." +
                 std::to_string(m[9]);
            if (n == UIMMI_MSG_REPORT_END) s += "=" + std::to_string(be::Get16(&m[12]));
            s += " ";
        }
    }
    return s;
}

void OnRemote(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const auto r = OnDisplay([] {
        UIMMI_RemoteResetForTest();
        b();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Command 0 starts a captured full redraw; its result ends the report, 6
// when the capture stopped at 20 texts. A second command 0 meanwhile is
// answered busy and keeps the requester.
TEST(RemoteDisplay, FullRedrawCaptureAndBusy) {
    OnRemote([] {
        Cmd(0);
        EXPECT_EQ(UIMMI_IsScreenTextCaptureActive(), 1u);
        Cmd(0, 9, 1);
        for (int i = 0; i < 25; ++i) UIMMI_ReportDrawnText(2, "abc", i, 10);
        EXPECT_EQ(UIMMI_IsScreenTextCaptureFull(), 1u);
        UIMMI_OnDisplayUpdateDone(0);
        UIMMI_OnDisplayUpdateDone(0);  // nothing pending: no second end
        EXPECT_EQ(Trace(SentToPers()),
                  " 220>6.3  220>9.1  221>9.1=2 TTTTTTTTTTTTTTTTTTTT 221>6.3=6 ");

        // A short capture ends with 0; another result is passed on.
        Cmd(0);
        UIMMI_ReportDrawnText(2, "abc", 1, 2);
        UIMMI_OnDisplayUpdateDone(0);
        Cmd(0);
        UIMMI_OnDisplayUpdateDone(4);
        EXPECT_EQ(Trace(SentToPers()), " 220>6.3 T 221>6.3=0  220>6.3  221>6.3=4 ");
    });
}

// Command 3 ends with 0x1CDD to the old requester; later reports go to node
// 0 until command 2 or the start screen sets a requester again.
TEST(RemoteDisplay, StopReportsForgetsTheRequester) {
    OnRemote([] {
        Cmd(2);
        Cmd(3);
        UIMMI_ReportScreenTexts(4, "a", nullptr, nullptr, 0);
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(Trace({sent[0]}), " 221>6.3=0 ");
        EXPECT_EQ(Number(sent[1]), UIMMI_MSG_SCREEN_CONTENTS);
        EXPECT_EQ(sent[1][8], 0u);
        EXPECT_EQ(sent[1][9], 0u);
        UIMMI_ResetReportRequester();
        UIMMI_ReportEnd(0);
        EXPECT_EQ(Trace(SentToPers()), " 221>" + std::to_string(OS_GetLocalNodeId()) + ".0=0 ");
        Cmd(7);  // unknown command: nothing
        EXPECT_TRUE(SentToPers().empty());
    });
}

// Glyphs are reported during a screen report even without a capture; drawn
// texts only while the capture is on.
TEST(RemoteDisplay, GlyphsAndTextsFollowTheirGates) {
    OnRemote([] {
        UIMMI_ReportDrawnGlyph(10, 'x', 1, 2);
        UIMMI_ReportDrawnText(2, "t", 1, 2);
        EXPECT_TRUE(SentToPers().empty());
        Cmd(2);
        GUI_WidgetBase r{};
        r.widget_class = 0;
        Pw_Window w{};
        w.user_data = &r;
        ASSERT_EQ(UIMMI_BeginScreenReport(&w), 1u);
        (void)SentToPers();
        UIMMI_ReportDrawnGlyph(10, 'x', 300, 7);
        UIMMI_ReportDrawnText(2, "t", 1, 2);
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UIMMI_MSG_REPORT_GLYPH);
        EXPECT_EQ(be::Get16(&sent[0][12]), 300u);
        EXPECT_EQ(be::Get16(&sent[0][14]), 7u);
        EXPECT_EQ(be::Get16(&sent[0][16]), 10u);
        EXPECT_EQ(sent[0][18], 'x');
    });
}

struct Contents {
    uint32_t code, kind;
    uint8_t lengths[3], sum;
    std::string text;
};

Contents Decode(const Bytes& m) {
    EXPECT_EQ(m.size(), UIMMI_SCREEN_CONTENTS_SIZE);
    Contents c{be::Get32(&m[12]), be::Get32(&m[16]), {m[20], m[21], m[22]}, m[23],
               std::string(reinterpret_cast<const char*>(&m[24]))};
    return c;
}

// A list screen reports its title and the shown items joined by one blank;
// the title report carries the labels.
TEST(RemoteDisplay, ListScreenReportsShownItems) {
    OnRemote([] {
        Cmd(2);
        // A list screen's page: row 0 is above the rows on the screen.
        static UISCR_ListScreen s{};
        s = UISCR_ListScreen{};
        GUI_WidgetBase& r = s.head;
        r.node_id = 3;
        r.widget_class = 3;
        std::memcpy(r.title, "Contacts", 9);
        std::memcpy(r.label1.text, "Back", 5);
        std::memcpy(r.label2.text, "Select", 7);
        s.has_items = 1;
        s.first_row = 1;
        s.last_row = 3;
        const char* rows[] = {"Hidden", "Anna", "Bert", "Carl"};
        for (uint32_t i = 0; i < 4; ++i) std::strcpy(s.rows[i].text, rows[i]);
        std::strcpy(s.rows[4].text, "Past");  // past the page's last row
        Pw_Window w{};
        w.user_data = &s;
        w.event = UISCR_ListScreenHandleEvent;
        ASSERT_EQ(UIMMI_BeginScreenReport(&w), 1u);
        UIMMI_ReportScreen(&w);
        EXPECT_EQ(UIMMI_IsScreenReportInProgress(), 0u);
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(Number(sent[0]), UIMMI_MSG_REPORT_BEGIN);
        const Contents c = Decode(sent[1]);
        EXPECT_EQ(c.code, 2u);
        EXPECT_EQ(c.kind, 2u);
        EXPECT_EQ(c.text, "ContactsAnna Bert Carl");
        EXPECT_EQ(c.lengths[0], 8u);
        EXPECT_EQ(c.lengths[1], 14u);
        EXPECT_EQ(c.lengths[2], 0u);
        EXPECT_EQ(c.sum, 22u);
        EXPECT_EQ(Number(sent[2]), UIMMI_MSG_REPORT_TEXT);
        EXPECT_EQ(be::Get16(&sent[2][12]), 1u);
        EXPECT_EQ(be::Get16(&sent[2][14]), 3u);
        EXPECT_EQ(be::Get16(&sent[2][16]), 3u);
        EXPECT_EQ(sent[2][20], 11u);
        EXPECT_STREQ(reinterpret_cast<const char*>(&sent[2][21]), "Select,Back");
        EXPECT_EQ(Trace({sent[3]}), " 221>6.3=0 ");

        // Without report requested: dropped.
        Cmd(3);
        (void)SentToPers();
        EXPECT_EQ(UIMMI_BeginScreenReport(&w), 0u);
        UIMMI_ReportScreen(&w);
        EXPECT_TRUE(SentToPers().empty());
    });
}

// The text area keeps the first 130 characters of the three texts; each
// length byte counts what was kept of its text. Codes and kinds by table.
TEST(RemoteDisplay, ScreenContentsCutAndCodes) {
    OnRemote([] {
        const std::string a(100, 'a'), b(50, 'b');
        UIMMI_ReportScreenTexts(24, a.c_str(), b.c_str(), "ccc", 5);
        const Contents c = Decode(SentToPers().at(0));
        EXPECT_EQ(c.code, 342u);
        EXPECT_EQ(c.kind, 13u);
        EXPECT_EQ(c.lengths[0], 100u);
        EXPECT_EQ(c.lengths[1], 30u);
        EXPECT_EQ(c.lengths[2], 0u);
        EXPECT_EQ(c.sum, 130u);
        EXPECT_EQ(c.text, a + std::string(30, 'b'));

        struct Row {
            uint32_t node, code;
        };
        for (const Row& row : {Row{0, 0}, Row{2, 1}, Row{4, 4}, Row{18, 18}, Row{19, 0}, Row{89, 297},
                               Row{149, 131}, Row{151, 131}, Row{225, 19}, Row{266, 20}, Row{427, 314},
                               Row{429, 0}, Row{430, 0}}) {
            EXPECT_EQ(UIMMI_ScreenCodeOfNode(row.node), row.code) << row.node;
        }
        EXPECT_EQ(UIMMI_ScreenKindOfClass(1), 0u);
        EXPECT_EQ(UIMMI_ScreenKindOfClass(12), 12u);
        EXPECT_EQ(UIMMI_ScreenKindOfClass(13), 0u);
    });
}

}  // namespace

namespace {

// Through the UI message switch: a remote command asks the engine for a
// full redraw (0x8013 with argument 1); a trunked call record updates the
// last party.
TEST(RemoteDisplay, ThroughTheSwitch) {
    switchtest::OnView(1, [] {
        UIMMI_RemoteResetForTest();
        UIMMI_LastPartyResetForTest();
        switchtest::AddRecord(switchtest::kSlotNode8, true);
        (void)switchtest::SentToPers();
        (void)perstest::Take(OS_TASK_UIMMI_ENGINE);
        auto command = switchtest::Msg(UIMMI_MSG_REMOTE_COMMAND, 16, switchtest::kNode8);
        command[8] = kRequester;
        command[9] = kRequesterSub;
        EXPECT_EQ(switchtest::Dispatch(command), 1u);
        const auto sent = switchtest::SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Trace(sent), " 220>6.3 ");
        const auto engine = perstest::Take(OS_TASK_UIMMI_ENGINE);
        ASSERT_EQ(engine.size(), 1u);
        EXPECT_EQ(perstest::Number(engine[0]), 0x8013u);
        EXPECT_EQ(engine[0][8], 1u);

        auto record = switchtest::Msg(0x1C13, 12 + callrec::kSize, switchtest::kNode8);
        be::Put32(&record[12 + callrec::kForm], 1);
        be::Put32(&record[12 + callrec::kState], 10);
        be::Put32(&record[12 + callrec::kWord108], 321);
        std::memcpy(&record[12 + callrec::kText61], "Dora", 5);
        switchtest::Dispatch(record);
        EXPECT_EQ(UIMMI_GetLastParty()->kind, 2u);
        EXPECT_STREQ(UIMMI_GetLastParty()->number_text, "321");
        EXPECT_STREQ(UIMMI_GetLastParty()->name, "Dora");
    });
}

}  // namespace

}  // namespace uimmi_remote_test
