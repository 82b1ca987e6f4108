// The main display's lines outside conventional operation: idle lines from
// the call view, the party lines of 0x1C13, the notice lines of 0x1C20 in
// its four kinds, and the flashing notice with its 1200 / 800 ms phases, its
// stop and the 20000 ms hold-off, in virtual time (the timers' events are
// taken from the engine queue and handed to the steps as the main display
// would).
#include "mmi/display/uimmi_main_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/gui_engine_services.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/api_call_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_main_lines_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A UI text of the default configuration.
std::string T(uint32_t id) {
    char t[64];
    return UIMMI_GetText(id, t, sizeof t);
}

std::vector<std::string> g_ind;
void KeepIndication(const char*, uint8_t on, uint32_t id, uint32_t) {
    g_ind.push_back(std::to_string(on) + "," + std::to_string(id));
}
bool Saw(const std::string& ind) {
    for (const std::string& s : g_ind) {
        if (s == ind) return true;
    }
    return false;
}

void OnEngine(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        UISCR_TextAreaResetForTest();
        UISCR_MainLinesResetForTest();
        UIMMI_MainLinesResetForTest();
        UIMMI_CallViewResetForTest();
        UIMMI_AttachResetForTest();
        UIMMI_SetSystemType(2);  // trunked
        UIMMI_SetPhase(2);       // past the start-up phase
        g_ind.clear();
        UIMMI_SetIndicationObserverForTest(KeepIndication);
        b();
        UIMMI_SetIndicationObserverForTest(nullptr);
        UIMMI_MainLinesResetForTest();  // timers lived in this board's heap
        UISCR_MainLinesResetForTest();
        UISCR_TextAreaResetForTest();
        UIMMI_EngineResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

std::string Detail(uint32_t line) { return UISCR_GetDetailArea()->lines[line].text; }

// A call record: flags at 12, state at 16, flag word at 28; texts after
// their present bytes.
struct Call {
    bool known = false;
    bool second = false;  // bit 5 of the flag word
    uint32_t state = 0;
    const char* party60 = nullptr;
    const char* party112 = nullptr;
    const char* party244 = nullptr;
    const char* notice428 = nullptr;
    const char* notice480 = nullptr;
};

void PutText(uint8_t* r, uint32_t at, const char* text) {
    if (text == nullptr) return;
    r[at] = 1;
    std::memcpy(r + at + 1, text, std::strlen(text));
}

API_CallRecord Record(const Call& c) {
    API_CallRecord r{};
    callrec::Clear(r);
    be::Put32(r.raw + 12, c.known ? 1u << 6 : 0);
    be::Put32(r.raw + 16, c.state);
    be::Put16(r.raw + 28, c.second ? 1u << 5 : 0);
    PutText(r.raw, 60, c.party60);
    PutText(r.raw, 112, c.party112);
    PutText(r.raw, 244, c.party244);
    PutText(r.raw, 428, c.notice428);
    PutText(r.raw, 480, c.notice480);
    return r;
}

Bytes Message(uint16_t number, uint16_t length) {
    Bytes m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = length;
    h->number = number;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    return m;
}
const OS_Message* AsMsg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

Bytes CallMessage(const Call& c) {
    Bytes m = Message(0x1C13, 12 + 616);
    const API_CallRecord r = Record(c);
    std::memcpy(&m[12], r.raw, sizeof r.raw);
    return m;
}

// 0x1C20: texts after the present bytes 20, 72, 292, 344; kind at 384.
struct Notice {
    uint32_t kind;
    const char* a20 = nullptr;
    const char* b72 = nullptr;
    const char* c292 = nullptr;
    const char* d344 = nullptr;
    bool cancel_holdoff = false;
};
Bytes NoticeMessage(const Notice& n) {
    Bytes m = Message(0x1C20, 392);
    PutText(m.data(), 20, n.a20);
    PutText(m.data(), 72, n.b72);
    PutText(m.data(), 292, n.c292);
    PutText(m.data(), 344, n.d344);
    be::Put32(&m[384], n.kind);
    m[388] = n.cancel_holdoff ? 1 : 0;
    return m;
}

std::vector<std::string> Lines(const char* (*get)(uint32_t)) { return {get(0), get(1)}; }

// Virtual time passes in 10 ms steps; the notice timers' events go to the
// flashing-notice steps as the main display hands them on.
void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message* m) {
            if (m->number == UIMMI_EVT_NOTICE_TIMER) UIMMI_UpdateFlashingNotice(nullptr, nullptr);
            if (m->number == UIMMI_EVT_NOTICE_HOLDOFF) UIMMI_DeleteNoticeHoldOff();
        });
    }
}

TEST(MainLines, IdleLinesFromTheCallView) {
    OnEngine([] {
        struct Case {
            const char* name;
            Call call;
            std::vector<std::string> want;
        };
        const Case cases[] = {
            {"known, no notice: text 211 above the party", {true, false, 0, "Alice"}, {T(211), "Alice"}},
            {"known with a notice", {true, false, 0, "Alice", nullptr, nullptr, "Meet"}, {"Alice", "Meet"}},
            {"unknown with a notice", {false, false, 0, "Alice", nullptr, nullptr, nullptr, "Later"},
             {T(211), "Later"}},
            {"unknown, no notice", {false, false, 0, "Alice"}, {T(211), ""}},
            {"second party block", {true, true, 0, "Alice", nullptr, "Bob"}, {T(211), "Bob"}},
            {"number when no name", {true, false, 0, nullptr, "1234"}, {T(211), "1234"}},
            {"no party text", {true, false, 0}, {T(211), T(137)}},
        };
        for (const Case& c : cases) {
            const API_CallRecord r = Record(c.call);
            UIMMI_StoreCallView(&r);
            UIMMI_BuildIdleLines(nullptr, nullptr);
            EXPECT_EQ(Lines(UIMMI_GetIdleLine), c.want) << c.name;
        }
    });
}

TEST(MainLines, PartyLinesOfACallRecord) {
    OnEngine([] {
        struct Case {
            const char* name;
            Call call;
            std::vector<std::string> want;
        };
        const Case cases[] = {
            {"state 7 unknown: text 210 as line 1", {false, false, 7}, {T(210), ""}},
            {"state 3 known, no notice", {true, false, 3, "Alice"}, {T(26), "Alice"}},
            {"known with a notice", {true, false, 3, "Alice", nullptr, nullptr, "Meet"}, {"Alice", "Meet"}},
            {"unknown with a notice", {false, false, 18, "Alice", nullptr, nullptr, "Meet"}, {T(26), "Meet"}},
        };
        for (const Case& c : cases) {
            const Bytes m = CallMessage(c.call);
            UIMMI_ShowCallPartyLines(nullptr, nullptr, AsMsg(m));
            EXPECT_EQ(Lines(UIMMI_GetNoticeLine), c.want) << c.name;
        }
        // Line 1 names the call by its state word; every state without a
        // name of its own is a plain "Call".
        const uint32_t text_of_state[20] = {210, 210, 210, 26, 27, 28, 27, 210, 210, 210,
                                            112, 113, 29, 210, 210, 210, 210, 210, 26, 210};
        for (uint32_t state = 0; state < 20; ++state) {
            const Bytes m = CallMessage({false, false, state});
            UIMMI_ShowCallPartyLines(nullptr, nullptr, AsMsg(m));
            EXPECT_EQ(std::string(UIMMI_GetNoticeLine(0)), T(text_of_state[state])) << state;
        }
    });
}

TEST(MainLines, TwoLineNotices) {
    OnEngine([] {
        const Bytes first = NoticeMessage({3, nullptr, "Head", "Body"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(first));
        EXPECT_EQ(Lines(UIMMI_GetNoticeLine), (std::vector<std::string>{"Head", "Body"}));
        EXPECT_EQ(UIMMI_AreNoticeLinesShown(), 1);
        EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_NOTICE) << "the rebuild shows the notice lines";
        EXPECT_EQ(Detail(0), "Body");

        // None of the four present bytes: only a rebuild, the lines stay.
        const Bytes none = NoticeMessage({3});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(none));
        EXPECT_EQ(Lines(UIMMI_GetNoticeLine), (std::vector<std::string>{"Head", "Body"}));

        // One text: line 2, line 1 emptied outside view state 1.
        const Bytes one = NoticeMessage({3, "Only"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(one));
        EXPECT_EQ(Lines(UIMMI_GetNoticeLine), (std::vector<std::string>{"", "Only"}));

        // Kind 2: nothing at all.
        const Bytes skip = NoticeMessage({2, "Ignored"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(skip));
        EXPECT_EQ(UIMMI_GetNoticeLine(1), std::string("Only"));
    });
}

TEST(MainLines, SteadyNoticeEndsAfterTenSeconds) {
    OnEngine([] {
        // While the call view is in state 1 the call's line 1 stays above
        // the notice; otherwise it is emptied.
        for (const uint32_t view : {1u, 0u}) {
            const Bytes call = CallMessage({true, false, 1, "Bob"});
            UIMMI_ShowCallPartyLines(nullptr, nullptr, AsMsg(call));
            UIMMI_SetViewState(view);
            const Bytes notice = NoticeMessage({0, "Steady"});
            UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(notice));
            EXPECT_EQ(Lines(UIMMI_GetNoticeLine), (std::vector<std::string>{view == 1 ? T(210) : "", "Steady"}))
                << view;
        }
        UIMMI_CancelNotice(0);
        const Bytes m = NoticeMessage({0, "Steady"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(m));
        EXPECT_EQ(UIMMI_IsNoticeActive(), 1);
        EXPECT_EQ(UIMMI_IsNoticeFlashing(), 0);
        Advance(9900);
        EXPECT_EQ(UIMMI_IsNoticeActive(), 1);
        Advance(300);
        EXPECT_EQ(UIMMI_IsNoticeActive(), 0);
        EXPECT_EQ(UIMMI_AreNoticeLinesShown(), 0);
    });
}

TEST(MainLines, FlashingNoticeRunsItsNineSteps) {
    OnEngine([] {
        const Bytes m = NoticeMessage({1, "Message"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(m));
        EXPECT_EQ(UIMMI_IsNoticeFlashing(), 1);
        EXPECT_TRUE(Saw("1,69"));
        EXPECT_EQ(Lines(UIMMI_GetNoticeLine), (std::vector<std::string>{T(45), "Message"}));
        EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_NOTICE);
        Advance(1300);
        EXPECT_EQ(UIMMI_GetNoticeLine(0), std::string(" ")) << "the blank phase";
        Advance(800);
        EXPECT_EQ(UIMMI_GetNoticeLine(0), T(45)) << "the text phase again";
        // Nine phase changes in all (at 1200, 2000, ... 9200 ms), then the
        // end at the expiry at 10000 ms.
        Advance(7200);
        EXPECT_EQ(UIMMI_IsNoticeActive(), 1);
        EXPECT_EQ(UIMMI_GetNoticeLine(0), std::string(" ")) << "the ninth change, to the blank phase";
        Advance(800);
        EXPECT_EQ(UIMMI_IsNoticeActive(), 0);
        EXPECT_EQ(UIMMI_IsNoticeHoldOffRunning(), 0) << "a flash that ran out starts no hold-off";
        EXPECT_FALSE(Saw("0,69"));
        EXPECT_EQ(UIMMI_AreNoticeLinesShown(), 0);
    });
}

TEST(MainLines, StoppedFlashStartsTheHoldOffAndASecondIsSteady) {
    OnEngine([] {
        const Bytes m = NoticeMessage({1, "First"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(m));
        UIMMI_CancelNotice(0);  // stop requested in the text phase
        Advance(1300);
        EXPECT_EQ(UIMMI_IsNoticeActive(), 0);
        EXPECT_EQ(UIMMI_GetNoticeLine(0), std::string("")) << "line 1 restored from the saved line";
        EXPECT_EQ(UIMMI_IsNoticeHoldOffRunning(), 1);
        EXPECT_TRUE(Saw("0,69"));

        g_ind.clear();
        const Bytes second = NoticeMessage({1, "Second"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(second));
        EXPECT_EQ(UIMMI_IsNoticeFlashing(), 0) << "shown steadily during the hold-off";
        EXPECT_FALSE(Saw("1,69"));
        Advance(10300);
        EXPECT_EQ(UIMMI_IsNoticeActive(), 0);
        Advance(10000);
        EXPECT_EQ(UIMMI_IsNoticeHoldOffRunning(), 0) << "the hold-off ran out after 20000 ms";

        // A steady notice or the main display's opening ends a hold-off early.
        const Bytes third = NoticeMessage({1, "Third"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(third));
        UIMMI_OnMainDisplayOpen(0);
        Advance(1300);
        EXPECT_EQ(UIMMI_IsNoticeHoldOffRunning(), 1);
        UIMMI_OnMainDisplayOpen(0);
        EXPECT_EQ(UIMMI_IsNoticeHoldOffRunning(), 0);
    });
}

TEST(MainLines, FlashStopsWhenTheLayoutIsNotTheNotice) {
    OnEngine([] {
        const Bytes m = NoticeMessage({1, "Message"});
        UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(m));
        UISCR_SetMainDisplayLayout(UISCR_LAYOUT_IDLE_LINES);
        UIMMI_UpdateFlashingNotice(nullptr, nullptr);  // an expiry in another layout asks for the stop
        Advance(1300);
        EXPECT_EQ(UIMMI_IsNoticeActive(), 0);
        EXPECT_EQ(UIMMI_IsNoticeHoldOffRunning(), 1);
    });
}

// 0x1C29: a zero word at 32 refuses with notice 5; result 102 opens the
// node-8 list (screen value = the word at 12, record value = the u16 at 22)
// with indication 5; other results go to the radio view's result step,
// indication 5 unless byte 21 is set. 0x1C17 kind 1 shows the refusal
// notice of its value; 0x1C4C with a word at 16 does nothing. The list
// opens over the active screen: the GUI is started as on a radio.
// The call's picture on a view state change: a record in activity state 1
// has its call of the trunked record form laid out (title and party, then
// text-area state 4: the standard picture). A trunked record (activity
// state 2, mode 1) does not while its call waits for its answer or is being
// set up (view state 1): the main display then shows the notice lines,
// whose right soft key answers. Its call in progress (view state 4) is laid
// out, and the picture comes down when the view returns to 0.
TEST(MainLines, CallStateLayoutByTheRecordsActivityState) {
    OnEngine([] {
        // title: the call-party title afterwards (kKept: as it was); party:
        // the call record's party shown as line A
        constexpr uint32_t kKept = 9999;
        struct Case {
            const char* name;
            uint32_t activity, form, state, view;
            uint32_t area;  // text-area state afterwards (from 0)
            uint32_t title;
            bool party;
        };
        const Case cases[] = {
            {"activity 1, a call", 1, 1, 1, 1, 4, 210, true},
            {"activity 1, call state 10", 1, 1, 10, 1, 4, 210, true},
            {"activity 1, call state 11", 1, 1, 11, 1, 4, 210, true},
            {"activity 1, an incoming call", 1, 1, 3, 1, 4, 210, true},
            {"activity 1, call state 4: the party lines only", 1, 1, 4, 1, 0, kKept, true},
            {"activity 1, call state 12", 1, 1, 12, 1, 0, kKept, true},
            {"activity 1, call state 18", 1, 1, 18, 1, 0, kKept, true},
            {"activity 1, call state 2", 1, 1, 2, 1, 0, kKept, false},
            {"activity 1, plain form", 1, 0, 1, 1, 0, kKept, false},
            {"trunked, waiting or set up", 2, 1, 1, 1, 0, kKept, false},
            {"trunked, in progress", 2, 1, 1, 4, 4, 210, true},
            {"trunked, in progress, incoming", 2, 1, 3, 4, 4, 210, true},
            {"trunked, in progress, call state 7", 2, 1, 7, 4, 0, kKept, false},
            {"trunked, plain form", 2, 0, 1, 4, 0, kKept, false},
            {"trunked, view state 5", 2, 1, 1, 5, 0, kKept, false},
            {"other activity", 6, 1, 1, 4, 0, kKept, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            UIMMI_RecordsResetForTest();
            UIMMI_AddRadioRecord(1, 0, 1);
            UIMMI_SelectRecord(0);
            UIMMI_GetRadioRecord(0)->data->activityState = c.activity;
            UIMMI_GetRadioRecord(0)->mode = c.activity == 2 ? 1 : 0;
            Call call;
            call.known = true;
            call.state = c.state;
            call.party60 = "300";
            API_CallRecord r = Record(call);
            be::Put32(r.raw + callrec::kForm, c.form);
            UIMMI_StoreCallView(&r);
            UISCR_ResetTextAreaState();
            UISCR_MainDisplayResetForTest();
            UISCR_SetCallPartyTitle(kKept);
            UIMMI_ShowCallStateLayout(c.view);
            EXPECT_EQ(UISCR_GetTextAreaState(), c.area);
            EXPECT_EQ(UISCR_GetCallPartyTitle(), c.title);
            EXPECT_EQ(std::string(UISCR_GetCallPartyLine(0)), c.party ? "300" : "");
            if (c.area == 4) {
                UIMMI_ShowCallStateLayout(0);
                EXPECT_EQ(UISCR_GetTextAreaState(), 0u) << "the picture comes down with the call";
            }
        }
    });
}

// Each layout builder stores its layout code, sets the main display's soft
// keys (a label or arrow a builder leaves alone keeps what it had) and fills
// the areas or the buffer from its lines: the notice lines {"Bob", "Hi"} or
// {"", "Hello"}, the idle lines {"Alice", "Meet"}.
TEST(MainLines, LayoutBuilders) {
    OnEngine([] {
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(1, 0, 1);
        UIMMI_SelectRecord(0);
        UIMMI_FillMenuTree(2);
        Pw_Init();
        static Pw_Display display{};
        static Pw_Device device{};
        Pw_DisplayInit(128, 64, &device, &display);
        UISCR_MainDisplayResetForTest();
        Pw_Window* const w = UISCR_CreateMainDisplay(&display.root, 1, 0, 0);
        ASSERT_NE(w, nullptr);
        UISCR_MainDisplay* const md = UISCR_GetMainDisplay(w);
        auto label = [](uint32_t id) {
            UIMMI_Label l{};
            UIMMI_GetLabelText(id, &l);
            return std::string(l.text);
        };
        constexpr int kKept = -1;
        constexpr uint32_t kSentinelLabel = 49;
        enum Builder { kNotice, kText115, kNoticeLines, kIdle, kIdleRight, kText269 };
        struct Case {
            const char* name;
            Builder builder;
            uint32_t view;
            bool bit5;      // the call's second-party bit (bit 5 of the flag word)
            uint32_t an;    // UIMMI_ViewQueryAN
            bool one_line;  // notice line 1 empty
            uint32_t layout;
            int left, right, arrows;
            std::vector<std::string> shown;  // areas 1 and 2, or the buffer
        };
        const Case cases[] = {
            {"notice", kNotice, 0, false, 0, false, 1, 4, kKept, kKept, {"Bob", "Hi"}},
            {"notice, line 1 empty keeps area 1", kNotice, 0, false, 0, true, 1, 4, kKept, kKept, {"old", "Hello"}},
            {"text 115", kText115, 0, false, 0, false, 3, 2, 0, 1, {T(115)}},
            {"notice lines", kNoticeLines, 1, false, 0, false, 6, 0, 0, 1, {"Bob", "Hi"}},
            {"notice lines, view state 5", kNoticeLines, 5, false, 0, false, 6, 0, 12, 1, {"Bob", "Hi"}},
            {"idle lines", kIdle, 5, false, 1, false, 7, 4, 0, 0, {"Alice", "Meet"}},
            {"idle lines right, answerable", kIdleRight, 5, false, 1, false, 7, 4, 13, 0, {"Alice", "Meet"}},
            {"idle lines right, second party", kIdleRight, 5, true, 1, false, 7, 4, 0, 0, {"Alice", "Meet"}},
            {"idle lines right, not answerable", kIdleRight, 5, false, 0, false, 7, 4, 0, 0, {"Alice", "Meet"}},
            {"text 269", kText269, 0, false, 0, false, 9, 4, kKept, kKept, {T(269)}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            UIMMI_SetViewState(0);
            Call call;
            call.known = true;
            call.second = c.bit5;
            call.state = 1;
            call.party60 = "Alice";
            call.party244 = "Alice";
            call.notice428 = "Meet";
            const API_CallRecord r = Record(call);
            UIMMI_StoreCallView(&r);
            UIMMI_BuildIdleLines(nullptr, nullptr);
            if (c.one_line) {
                const Bytes m = NoticeMessage({UIMMI_NOTICE_TWO_LINES, "Hello"});
                UIMMI_ShowMainNotice(nullptr, nullptr, AsMsg(m));
            } else {
                const Bytes m = CallMessage({true, false, 1, "Bob", nullptr, nullptr, "Hi"});
                UIMMI_ShowCallPartyLines(nullptr, nullptr, AsMsg(m));
            }
            UIMMI_SetViewState(c.view);
            UIMMI_ViewQuerySetForTest(UIMMI_VQ_AN, c.an);
            UISCR_SetMainDisplayLayout(0);
            UISCR_SetLeftLabelPlain(w, kSentinelLabel);
            UISCR_SetRightLabelPlain(w, kSentinelLabel);
            UISCR_SetSoftKeyArrows(nullptr, 1, 0);
            UIMMI_SetNoticeLinesShown(1);
            UISCR_TextArea a1{};
            UISCR_TextArea a2{};
            UISCR_SetAreaText("old", &a1, 0);
            a1.current_line = a2.current_line = 3;
            char buffer[64] = "";
            switch (c.builder) {
                case kNotice: UIMMI_LayoutNotice(nullptr, &a1, &a2); break;
                case kText115: UIMMI_LayoutText115(nullptr, buffer, sizeof buffer); break;
                case kNoticeLines: UIMMI_LayoutNoticeLines(nullptr, &a1, &a2); break;
                case kIdle: UIMMI_LayoutIdleLines(nullptr, &a1, &a2); break;
                case kIdleRight: UIMMI_LayoutIdleLinesRight(nullptr, &a1, &a2); break;
                case kText269: UIMMI_LayoutText269(nullptr, buffer, sizeof buffer); break;
            }
            EXPECT_EQ(UISCR_GetMainDisplayLayout(), c.layout);
            EXPECT_EQ(std::string(md->base.label1.text), label(c.left == kKept ? kSentinelLabel : c.left));
            EXPECT_EQ(std::string(md->base.label2.text), label(c.right == kKept ? kSentinelLabel : c.right));
            EXPECT_EQ(md->left_arrow, c.arrows == kKept ? 1 : c.arrows);
            EXPECT_EQ(md->right_arrow, c.arrows == kKept ? 0 : c.arrows);
            if (c.shown.size() == 1) {
                EXPECT_EQ(std::string(buffer), c.shown[0]);
            } else {
                EXPECT_EQ(std::string(a1.lines[0].text), c.shown[0]);
                EXPECT_EQ(std::string(a2.lines[0].text), c.shown[1]);
                EXPECT_EQ(a2.current_line, 0u) << "the scroll position starts again";
            }
            // Only text 115 takes the notice lines down.
            EXPECT_EQ(UIMMI_AreNoticeLinesShown(), c.builder == kText115 ? 0 : 1);
        }
        UIMMI_SetViewState(0);
        UIMMI_ViewQueriesResetForTest();
        UIMMI_MenuTreeResetForTest();
        UIMMI_RecordsResetForTest();
    });
}

TEST(MainLines, MessageSteps) {
    OnEngine([] {
        drvtest::ResetDisplayState();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the frame pushes are deferred there
        GUI_ScreenManagerResetForTest();
        ASSERT_EQ(GUI_Init(6), 1);
        Pw_Window* const idle = GUI_GetActiveWidget();
        struct Case {
            const char* name;
            uint32_t word32;
            uint8_t byte21;
            uint8_t byte25;
            // the indication of the radio view's step (the refusal notice:
            // 102; the result notice of kind 2, whose result 255 is not the
            // expected 4: 6), or nullptr for the list
            const char* step;
            bool indication5;
        };
        const Case cases[] = {
            {"refused", 0, 0, 0, "1,102", false},
            {"list of node 8", 1, 0, 102, nullptr, true},
            {"result step", 1, 0, 3, "1,6", true},
            {"result step, quiet", 1, 1, 3, "1,6", false},
        };
        for (const Case& c : cases) {
            STANDIN_Reset();
            g_ind.clear();
            Bytes m = Message(0x1C29, 36);
            be::Put32(&m[12], 77);
            m[21] = c.byte21;
            be::Put16(&m[22], 0x0123);
            m[25] = c.byte25;
            be::Put32(&m[32], c.word32);
            UIMMI_OnCallRequestResult(AsMsg(m));
            Pw_Window* const top = GUI_GetActiveWidget();
            if (c.step != nullptr) {
                EXPECT_TRUE(Saw(c.step)) << c.name;
                EXPECT_EQ(top, idle) << c.name << ": no list opened";
            } else {
                ASSERT_NE(top, idle) << c.name;
                EXPECT_EQ(GUI_GetWidgetNodeId(top), 8u) << c.name;
                const auto* list = reinterpret_cast<const UISCR_ListScreen*>(GUI_GetWindowRecord(top));
                EXPECT_EQ(list->head.value, 77u) << c.name;
                EXPECT_EQ(list->record_value, 0x0123u) << c.name;
                GUI_CloseWindow(top);
            }
            EXPECT_EQ(Saw("1,5"), c.indication5) << c.name;
        }
        STANDIN_Reset();
        g_ind.clear();
        Bytes step = Message(0x1C17, 20);
        be::Put32(&step[12], 1);
        be::Put32(&step[16], 7);
        UIMMI_OnModeStep(AsMsg(step));
        EXPECT_TRUE(Saw("1,102")) << "the refusal notice of reason 7";
        EXPECT_EQ(UIMMI_RefusalNoticeText(7), 178u);
        GUI_EngineServicesReset();
        Bytes node = Message(0x1C4C, 28);
        be::Put16(&node[12], 0x1234);
        be::Put32(&node[20], 77);
        be::Put32(&node[16], 1);
        UIMMI_OnNodeRequest(nullptr, AsMsg(node));
        EXPECT_EQ(GUI_GetWidgetListValue(nullptr, nullptr), 0) << "word at 16 set: nothing";
        be::Put32(&node[16], 0);
        UIMMI_OnNodeRequest(nullptr, AsMsg(node));
        uint16_t value = 0;
        uint32_t word = 0;
        ASSERT_EQ(GUI_GetWidgetListValue(&value, &word), 1) << "byte 24 clear: the widget layer's list value";
        EXPECT_EQ(value, 0x1234u);
        EXPECT_EQ(word, 77u);
        GUI_Shutdown(0);
    });
}

}  // namespace

}  // namespace uimmi_main_lines_test
