// The soft-key bar, the status line with its activity indicator, and the
// date and time screen on the small panel: what the bar draws, the activity
// timer's life, the field steps with their wrap-around, the date check and
// the clock set round trip through the "PERS task"'s clock service.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "drivers/rtc.h"
#include "golden.h"
#include "gui/gui_clock_screen.h"
#include "gui/gui_display.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_service_notice.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusline.h"
#include "location/geo_clock.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "pers/pers_clock.h"
#include "system/be_bytes.h"
#include "system/util_text.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "system/os_heap.h"
#include "tests/drivers/display_support.h"
#include "tests/mmi/indreq_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/uimmi_display_support.h"

namespace gui_softkeys_test {

namespace {

using Bytes = std::vector<uint8_t>;
// Offset of the first body word in a clock-set message: the header plus 4 bytes. That word tells
// what is set (0 time only, 2 date and time); the hour follows at +4 and the minute at +5.
constexpr uint32_t kBody = sizeof(OS_Message) + 4;

// The whole GUI's windows on the small panel: the root, the soft-key bar and
// the status line, drawn through the panel's own operations.
struct Panel {
    // The device points at the operations inside this display, so both members have to live and
    // stay in place together.
    Pw_Display display{};
    Pw_Device device{};

    // Resets the GUI modules first, because their state is global and would carry over from an
    // earlier test. The panel type is chosen before the driver starts, and the operations and
    // theme are filled in before Pw_DisplayInit takes the display. Clock tests construct
    // ClockDatabase before this, so its menu-tree tables are installed when UIMMI_FillMenuTree
    // runs.
    Panel() {
        GUI_ScreenManagerResetForTest();
        GUI_StatusLineResetForTest();
        GUI_SoftKeyBarResetForTest();
        GUI_ClockScreenResetForTest();
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        Pw_Init();
        GUI_FillDrawOps(&display.ops);
        device.ops = &display.ops;
        device.update = GUI_RequestDisplayUpdate;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        GUI_PrepareRootScreen(&display);
        GUI_EnableDisplayOutput();
        UIMMI_FillMenuTree(2);
    }
    // Draws every marked widget window, as the display update does.
    void Draw() { GUI_RedrawWindowTree(&display.root, 0); }
    // Reads what the driver's frame buffer holds now. Setting a content does not draw by itself
    // here, so call Draw first.
    static golden::Frame Frame() { return golden::FromBytes(HAL_GetFrameDescriptor()->frame); }
};

// Database 2 with the date order, the two menu-tree words the menu tree reads
// and the texts and labels the date and time screen shows.
class ClockDatabase {
public:
    // Builds and installs the database in a fixed order: record and queues, database reset, image,
    // then version 2. The order argument is the date order: 0 puts the day first, 1 the month.
    explicit ClockDatabase(uint32_t order) {
        // the local radio's view record, made before database 2 is there
        // (clock settings go out one per record)
        displaytest::OpenQueue(OS_TASK_PERS);
        displaytest::OpenQueue(OS_TASK_UIMMI_ENGINE);
        GEO_ClockResetForTest();
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(1, 0, 1);
        UIMMI_SelectRecord(0);
        // Starts from an empty database and routes class access to the in-memory one; the
        // destructor takes that access away again.
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        b.AddTable(0x26, 1, dbtest::Fields({{0x1C, codeplug::FieldSpec{16, 1}}, {0x22, codeplug::FieldSpec{16, 1}}}))
            .Set(0x1C, 0, 0, 1)  // 24-hour clock
            .Set(0x22, 0, 0, order);
        b.AddTable(0x51, 30, {codeplug::FieldSpec{8, 12, 1}});
        codeplug::TableBuilder& labels = b.AddTable(0x52, 30, {codeplug::FieldSpec{8, 8, 1}});
        labels.SetBytes(0, 1, "Back").SetBytes(0, 20, "OK");
        b.AddTable(0x53, 1, {codeplug::FieldSpec{32, 1}}).Set(0, 0, 0, 5);
        b.AddTable(0x55, 1, {codeplug::FieldSpec{32, 1}});
        codeplug::TableBuilder& texts = b.AddTable(0x5A, 700, {codeplug::FieldSpec{8, 40, 1}});
        // Ids 482 to 488 are the weekday names beginning with Monday, whereas the C calendar
        // counts its weekdays from Sunday as 0.
        const std::pair<uint32_t, const char*> kTexts[] = {
            {482, "Mon"}, {483, "Tue"}, {484, "Wed"}, {485, "Thu"}, {486, "Fri"}, {487, "Sat"},
            {488, "Sun"}, {489, "AM"},  {490, "PM"},  {491, "/"},   {626, "Date"},
            {94, "Service mode"}, {424, "Servicing"},
        };
        for (const auto& [id, text] : kTexts) texts.SetBytes(0, id, text);
        // The image is handed over as a pointer and a size, so the bytes are kept in a member that
        // lives as long as the database is in use.
        image_ = b.Build();
        DB_MemSetImage(2, image_.data(), static_cast<uint32_t>(image_.size()));
        DB_InstallVersion(2, DB_OpenInstance(2, 1));
    }
    // The body runs before image_ is destroyed, so the database is reset while its image bytes
    // still exist.
    ~ClockDatabase() {
        UIMMI_RecordsResetForTest();
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }
    // A copy would reset the global records and database a second time when destroyed, possibly
    // while the other object still needs them.
    ClockDatabase(const ClockDatabase&) = delete;
    ClockDatabase& operator=(const ClockDatabase&) = delete;

private:
    // Has to outlive the installed database version, see the destructor.
    std::vector<uint8_t> image_;
};

bool Ink(const golden::Frame& f, int x, int y) { return golden::Dot(f, x, y); }

// Inked dots in the rectangle.
int InkIn(const golden::Frame& f, int x0, int y0, int x1, int y1) {
    // The right and bottom limits are exclusive: 54 to 74 covers columns 54..73, and a lower limit
    // of 60 includes the panel's last row, 59.
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += Ink(f, x, y) ? 1 : 0;
    }
    return n;
}

// Starts from a zeroed label and bounds the copy by the size of its text field, so a longer text
// cannot run past it.
GUI_WidgetLabel Label(const char* text) {
    GUI_WidgetLabel l{};
    UTIL_StrCopyBounded(l.text, text, sizeof l.text);
    return l;
}

// Sets two clocks to the same moment: the calendar chip through IO_SetTime and the MMI's clock
// through an encoded service answer. Both are needed because the screen starts from the MMI's
// clock while the clock service works on the chip. It returns void because ASSERT_NE can only be
// used in such a function.
void SetCalendar(int year, int month, int day, int hour, int minute) {
    struct tm t{};
    // struct tm counts years from 1900 and months from 0, so April 2026 is stored as 126 and 3.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    ASSERT_NE(IO_SetTime(&t), -1);
    // the clock service's report reaches the MMI's clock (years since 2000)
    const time_t seconds = timegm(&t);
    // The weekday is worked out by converting to seconds and back, as the caller does not give it:
    // 12 June 2026 comes back as 5, a Friday.
    struct tm back{};
    gmtime_r(&seconds, &back);
    std::vector<uint8_t> m(GEO_CLOCK_ANSWER_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = GEO_CLOCK_ANSWER_BYTES;
    h->number = GEO_MSG_CLOCK_ANSWER;
    // The answer carries the year as an offset from 2000, so 2026 travels as 26, unlike the 126 in
    // struct tm.
    const GEO_ClockAnswerBody body{{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), 0},
                                   {static_cast<uint8_t>(day), static_cast<uint8_t>(month),
                                    static_cast<uint16_t>(year - 2000), static_cast<uint32_t>(back.tm_wday)},
                                   GEO_QUALITY_SET,
                                   1};
    GEO_EncodeClockAnswer(&body, m.data());
    GEO_HandleTimeUpdate(h);
}

// Builds an event with its last field zero. A signal event carries the message's address in arg1,
// so the message must stay alive until the handler returns.
Pw_Event Event(uint32_t kind, Pw_Window* w, uintptr_t arg1) { return Pw_Event{kind, w, arg1, 0}; }

// ---- the field steps (no board needed)

TEST(ClockFields, StepsWrapAroundInTheirRanges) {
    // A starting time, one step and the time expected after it; up is 1 for a step up and 0 for a
    // step down.
    struct Case {
        const char* what;
        uint32_t format, field, up;
        uint8_t hour, minute;
        uint32_t half;
        uint8_t hour_after, minute_after;
        uint32_t half_after;
    };
    // Each field wraps on its own without carrying: 5:59 with the minute up becomes 5:00, not
    // 6:00, and 12 up in the 12-hour format becomes 1 with the half unchanged. The half has two
    // values, so both directions toggle it.
    const Case cases[] = {
        {"12-hour 12 up", GEO_HOURS_12, GUI_CLOCK_HOUR, 1, 12, 0, 0, 1, 0, 0},
        {"12-hour 1 down", GEO_HOURS_12, GUI_CLOCK_HOUR, 0, 1, 0, 0, 12, 0, 0},
        {"24-hour 23 up", GEO_HOURS_24, GUI_CLOCK_HOUR, 1, 23, 0, 0, 0, 0, 0},
        {"24-hour 0 down", GEO_HOURS_24, GUI_CLOCK_HOUR, 0, 0, 0, 0, 23, 0, 0},
        {"minute 0 down", GEO_HOURS_24, GUI_CLOCK_MINUTE, 0, 5, 0, 0, 5, 59, 0},
        {"minute 59 up", GEO_HOURS_24, GUI_CLOCK_MINUTE, 1, 5, 59, 0, 5, 0, 0},
        {"half toggles up", GEO_HOURS_12, GUI_CLOCK_HALF, 1, 3, 0, 0, 3, 0, 1},
        {"half toggles down", GEO_HOURS_12, GUI_CLOCK_HALF, 0, 3, 0, 1, 3, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh time for every row, so no step builds on the one before.
        GEO_ClockTime t{c.hour, c.minute, 0, c.format, c.half};
        GUI_ClockStepTimeField(&t, c.field, c.up);
        EXPECT_EQ(t.hour, c.hour_after) << c.what;
        EXPECT_EQ(t.minute, c.minute_after) << c.what;
        EXPECT_EQ(t.half, c.half_after) << c.what;
    }
    // As above for one part of a date; the other two parts must stay as they were.
    struct DateCase {
        const char* what;
        uint32_t part, up;
        GEO_ClockDate before, after;
    };
    // The step ignores the month's length: the day runs 1..31 even in April, so 31 April can be
    // reached while editing and is refused when the date is confirmed. Years wrap within
    // 2000..2099, and month 1 down gives 12 in the same year.
    const DateCase dates[] = {
        {"year 2000 down", GUI_CLOCK_YEAR, 0, {1, 1, 2000, 0}, {1, 1, 2099, 0}},
        {"year 2099 up", GUI_CLOCK_YEAR, 1, {1, 1, 2099, 0}, {1, 1, 2000, 0}},
        {"day 31 up", GUI_CLOCK_DAY, 1, {31, 4, 2026, 0}, {1, 4, 2026, 0}},
        {"day 1 down", GUI_CLOCK_DAY, 0, {1, 4, 2026, 0}, {31, 4, 2026, 0}},
        {"month 1 down", GUI_CLOCK_MONTH, 0, {1, 1, 2026, 0}, {1, 12, 2026, 0}},
    };
    for (const DateCase& c : dates) {
        GEO_ClockDate d = c.before;
        GUI_ClockStepDatePart(&d, c.part, c.up);
        EXPECT_EQ(d.day, c.after.day) << c.what;
        EXPECT_EQ(d.month, c.after.month) << c.what;
        EXPECT_EQ(d.year, c.after.year) << c.what;
    }
}

TEST(ClockFields, MonthLengthsAndTheTwelveHourConversion) {
    // These cover the leap-year rule: 2024 divides by 4 and gives 29 days, 2100 divides by 100 but
    // not by 400 and gives 28, while 2000 keeps its 29.
    EXPECT_EQ(GEO_DaysInMonth(4, 2026), 30u);
    EXPECT_EQ(GEO_DaysInMonth(2, 2024), 29u);
    EXPECT_EQ(GEO_DaysInMonth(2, 2026), 28u);
    EXPECT_EQ(GEO_DaysInMonth(2, 2000), 29u);  // divisible by 400
    EXPECT_EQ(GEO_DaysInMonth(2, 2100), 28u);
    EXPECT_EQ(GEO_DaysInMonth(13, 2026), 31u);  // reported, counted as 31
    struct Case {
        uint8_t hour;
        uint32_t half;
        uint8_t expected;
    };
    // Hour 12 is the special one: it becomes 0 in the first half and stays 12 in the second. Other
    // hours keep their value in the first half and gain 12 in the second, so 11 becomes 23.
    for (const Case& c : {Case{12, 0, 0}, Case{1, 0, 1}, Case{12, 1, 12}, Case{1, 1, 13}, Case{11, 1, 23}}) {
        const GEO_ClockTime t{c.hour, 30, 0, GEO_HOURS_12, c.half};
        GEO_ClockTime out{};
        GEO_ConvertTime(&t, &out);
        EXPECT_EQ(out.hour, c.expected) << unsigned(c.hour) << " half " << c.half;
        EXPECT_EQ(out.hour_format, GEO_HOURS_24);
    }
    // The result lists the parts in the order they are shown: 0 is the day, 1 the month and 2 the
    // year, so setting 1 swaps the first two.
    uint32_t order[3];
    GUI_ClockDateOrder(0, order);
    EXPECT_EQ((std::vector<uint32_t>(order, order + 3)), (std::vector<uint32_t>{0, 1, 2}));
    GUI_ClockDateOrder(1, order);
    EXPECT_EQ((std::vector<uint32_t>(order, order + 3)), (std::vector<uint32_t>{1, 0, 2}));
}

// ---- soft-key bar

TEST(SoftKeyBar, OneBarAtTheBottomItsContentAndOnlyTheMarkWithoutLabels) {
    drvtest::OnPanel([] {
        Panel p;
        EXPECT_EQ(GUI_GetNotificationHeight(), 0);
        GUI_SetNotificationContent(nullptr, nullptr, 1, 0, nullptr);  // no bar: nothing happens
        // Node 141 opens the bar. Opening it again must return the same window rather than a
        // second one.
        Pw_Window* bar = GUI_OpenNode(&p.display.root, 141, 0, 0, 0);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(GUI_OpenNode(&p.display.root, 141, 0, 0, 0), bar) << "one bar for all screens";
        // The height is 0 until the bar exists, so it is read after opening and then gives the
        // bar's top row.
        const int16_t h = GUI_GetNotificationHeight();
        EXPECT_GT(h, 0);
        EXPECT_EQ(bar->y + bar->height, 60);
        EXPECT_EQ(bar->width, 128);

        // Right label empty, up mark set: only the mark, centred.
        const GUI_WidgetLabel empty{};
        GUI_SetNotificationContent(&empty, &empty, 1, 0, nullptr);
        p.Draw();
        golden::Frame f = Panel::Frame();
        const int top = 60 - h;
        // Columns 54..73 lie around the middle of the 128-column panel; the next check adds up the
        // ink on both sides of them.
        EXPECT_GT(InkIn(f, 54, top, 74, 60), 0) << "the mark";
        EXPECT_EQ(InkIn(f, 0, top, 54, 60) + InkIn(f, 74, top, 128, 60), 0) << "nothing else";

        // Labels: the left one from the left, the right one right-aligned;
        // setting the texts clears the marks.
        const GUI_WidgetLabel back = Label("Back"), ok = Label("OK");
        GUI_SetSoftKeyTexts(&back, &ok, nullptr, nullptr);
        // Points at the bar's own record, so the checks further down see later contents through
        // the same pointer.
        const GUI_SoftKeyBarRecord* r = GUI_SoftKeyBarForTest();
        EXPECT_EQ(r->up_mark, 0u);
        EXPECT_STREQ(r->left.text, "Back");
        p.Draw();
        f = Panel::Frame();
        EXPECT_GT(InkIn(f, 0, top, 30, 60), 0);
        EXPECT_GT(InkIn(f, 90, top, 128, 60), 0);
        // The middle is blank again, which shows that the mark drawn earlier was erased and not
        // just left out of the record.
        EXPECT_EQ(InkIn(f, 40, top, 80, 60), 0);

        // A label longer than 8 characters is cut at the record's field.
        const GUI_WidgetLabel longer = Label("ABCDEFGHIJK");
        // A null right label empties that side, so the "OK" set before must be gone.
        GUI_SetNotificationContent(&longer, nullptr, 0, 1, nullptr);
        // One character of the field is kept for the terminator.
        EXPECT_EQ(std::strlen(r->left.text), sizeof r->left.text - 1);
        EXPECT_EQ(r->down_mark, 1u);
        EXPECT_STREQ(r->right.text, "");

        // Hiding only unmaps the window; it is not destroyed, so the same pointer is valid when
        // the bar is raised again.
        GUI_HideNotificationWindow();
        EXPECT_EQ(bar->mapped, 0u);
        GUI_RaiseNotificationWindow();
        EXPECT_NE(bar->mapped, 0u);
        // Also covers the content call made before any bar existed: it is ignored without a
        // report.
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// ---- status line and activity indicator

TEST(StatusLine, TextBoundedAndAWindowWithoutParentReported) {
    drvtest::OnPanel([] {
        Panel p;
        // Clears earlier reports so that the count below belongs to the refused call alone. The
        // report carries the node, 142, as its argument.
        SYSERR_ResetForTest();
        EXPECT_EQ(GUI_CreateStatusLine(nullptr, 142, 0, 0), nullptr);
        EXPECT_EQ(drvtest::ReportsOf(107, 142), 1u);
        EXPECT_EQ(GUI_GetStatusLineHeight(), 0);
        Pw_Window* line = GUI_OpenNode(&p.display.root, 142, 0, 0, 0);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->y, 0);
        EXPECT_GT(GUI_GetStatusLineHeight(), 0);
        EXPECT_EQ(GUI_IsStatusLineMapped(), 1);
        GUI_SetStatusLineText(GUI_ALIGN_CENTRE, 1, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr);
        p.Draw();
        EXPECT_GT(InkIn(Panel::Frame(), 0, 0, 128, GUI_GetStatusLineHeight()), 0);
        // Hiding the header windows unmaps the status line but keeps it, and GUI_ShowStatusLine
        // brings it back without opening it anew.
        EXPECT_EQ(GUI_HideHeaderWindows(), 1);
        EXPECT_EQ(GUI_IsStatusLineMapped(), 0);
        GUI_ShowStatusLine();
        EXPECT_EQ(GUI_IsStatusLineMapped(), 1);
    });
}

TEST(StatusLine, ActivityRunsWhileAnyRequesterWantsIt) {
    drvtest::OnPanel([] {
        Panel p;
        // The queue is opened before the activity starts. The phases below are advanced by direct
        // calls, so the result does not depend on the timer's pace.
        displaytest::OpenQueue(OS_TASK_UIMMI_ENGINE);
        GUI_OpenNode(&p.display.root, 142, 0, 0, 0);
        GUI_SetStatusLineText(GUI_ALIGN_LEFT, 0, 1, "Scan", nullptr);
        // Two requesters, 1 and 2, share one timer, which has to last until both have stopped.
        GUI_StartActivity(1);
        GUI_StartActivity(2);
        EXPECT_EQ(GUI_IsActivityTimerRunning(), 1);
        GUI_StepActivity();
        GUI_StepActivity();
        // The phase starts at 0, so two steps give 2; the two steps after the first stop go to 3
        // and round to 0.
        EXPECT_EQ(GUI_GetActivityPhase(), 2u);
        GUI_StopActivity(1);
        EXPECT_EQ(GUI_IsActivityTimerRunning(), 1) << "the second requester keeps it";
        GUI_StepActivity();
        GUI_StepActivity();
        EXPECT_EQ(GUI_GetActivityPhase(), 0u) << "phases 0..3 round";
        GUI_StopActivity(2);
        EXPECT_EQ(GUI_GetActivityMask(), 0u);
        EXPECT_EQ(GUI_IsActivityTimerRunning(), 0) << "deleted with the last requester";
        GUI_StepActivity();  // a step already posted changes nothing
        EXPECT_EQ(GUI_GetActivityPhase(), 0u);
    });
}

// Picture of both header windows: the status line with a centred text and
// the bar with two labels and both scroll marks.
TEST(HeaderWindows, Picture) {
    drvtest::OnPanel([] {
        // No database is loaded, as the labels and the text are passed in directly.
        Panel p;
        GUI_OpenNode(&p.display.root, 142, 0, 0, 0);
        GUI_OpenNode(&p.display.root, 141, 0, 0, 0);
        GUI_SetStatusLineText(GUI_ALIGN_CENTRE, 1, 0, "Contacts", nullptr);
        const GUI_WidgetLabel back = Label("Back"), select = Label("Select");
        GUI_SetNotificationContent(&back, &select, 1, 1, nullptr);
        p.Draw();
        EXPECT_TRUE(golden::Matches(Panel::Frame(), "header_windows"));
    });
}

// ---- date and time screen

struct ClockScreen {
    // Declared first, so the display is complete before the constructor body opens windows on it.
    Panel panel;
    Pw_Window* screen = nullptr;
    // The screen's own record, owned by the window; it must not be read after the closed screen
    // has been freed.
    GUI_ClockRecord* record = nullptr;

    // Opens the two queues and the soft-key bar before the screen itself. If the node gives no
    // screen, record stays null, which is why the tests assert on it before sending keys.
    explicit ClockScreen(uint32_t node) {
        displaytest::OpenQueue(OS_TASK_PERS);
        displaytest::OpenQueue(OS_TASK_UIMMI_ENGINE);
        GUI_OpenNode(&panel.display.root, 141, 0, 0, 0);
        screen = GUI_OpenNode(&panel.display.root, node, 0, 0, 0);
        if (screen != nullptr) record = static_cast<GUI_ClockRecord*>(screen->user_data);
    }
    // Calls the screen's key handler directly, without focus or key dispatch. In the setting modes
    // 15 steps the field up, 16 steps it down, 14 goes on to the next field or confirms after the
    // last, and 13 goes back.
    void Keys(std::initializer_list<uint32_t> keys) {
        for (uint32_t k : keys) GUI_ClockScreenKey(screen, k);
    }
    // A closed screen has lost its parent, but its memory is released later by the posted engine
    // call. Ask this before RunEngineCalls, as the pointer is not valid afterwards.
    bool Open() const { return screen->parent != nullptr; }
};

TEST(ClockScreen, ThirtyFirstOfAprilIsRefusedAndTheScreenKept) {
    drvtest::OnPanel([] {
        const ClockDatabase db(0);
        // 30 April is one step away from a day that does not exist.
        SetCalendar(2026, 4, 30, 10, 15);
        ClockScreen s(GUI_CLOCK_NODE_SET_DATE);
        ASSERT_NE(s.record, nullptr);
        EXPECT_EQ(s.record->mode, GUI_CLOCK_SET_DATE);
        EXPECT_EQ(s.record->clock_unset, 0);
        // Created after the screen is open, so it records what the keys cause and nothing from the
        // opening.
        indreqtest::Recording rec;
        s.Keys({15, 14, 14, 14});  // day 30 -> 31, then month, year, confirm
        EXPECT_EQ(rec.LastText(), 912u);
        // Moving on from day to month and from month to year gives no indication, so four keys
        // leave two entries.
        EXPECT_EQ(rec.Indications(), "+5 +6") << "the step accepted, the date refused";
        EXPECT_TRUE(s.Open());
        EXPECT_TRUE(displaytest::SentToPers().empty()) << "the clock is not set";
    });
}

TEST(ClockScreen, SettingTheTimeGoesThroughTheClockServiceAndShowsTheNotice) {
    drvtest::OnPanel([] {
        const ClockDatabase db(0);
        SetCalendar(2026, 6, 12, 9, 41);
        ClockScreen s(GUI_CLOCK_NODE_SET_TIME);
        ASSERT_NE(s.record, nullptr);
        EXPECT_EQ(s.record->mode, GUI_CLOCK_SET_TIME);
        EXPECT_EQ(s.record->time.hour, 9);
        indreqtest::Recording rec;
        // The last 14 confirms because the clock already has a valid date, so no date is asked
        // for.
        s.Keys({15, 14, 16, 16, 14});  // hour 9 -> 10, minute 41 -> 39, confirm
        EXPECT_EQ(s.record->clock_unset, 0);
        // One for each of the three steps and one for the accepted confirmation; moving from the
        // hour to the minute adds none.
        EXPECT_EQ(rec.Indications(), "+5 +5 +5 +5");
        EXPECT_EQ(s.record->time.hour, 10);
        // Taking the messages also empties the queue, so the second take below finds the service's
        // answer alone.
        const auto sent = displaytest::SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        const auto* m = reinterpret_cast<const OS_Message*>(sent[0].data());
        EXPECT_EQ(m->number, GEO_MSG_CLOCK_SET);
        EXPECT_EQ(be::Get32(sent[0].data() + kBody), 0u) << "time only";
        EXPECT_EQ(sent[0][kBody + 4], 10);
        EXPECT_EQ(sent[0][kBody + 5], 39);

        // The clock service sets the calendar and answers 0x1D05.
        PERS_HandleClockSet(m);
        const auto answers = displaytest::SentToPers();
        ASSERT_EQ(answers.size(), 1u);
        const auto* answer = reinterpret_cast<const OS_Message*>(answers[0].data());
        EXPECT_EQ(answer->number, GEO_MSG_CLOCK_SET_ANSWER);
        // Read back from the calendar chip, not from the screen's record, to show that the new
        // time really arrived there.
        struct tm now{};
        ASSERT_NE(IO_GetTime(&now), -1);
        EXPECT_EQ(now.tm_hour, 10);
        EXPECT_EQ(now.tm_min, 39);
        EXPECT_EQ(now.tm_mday, 12) << "the date stays";

        // The event refers to the message inside answers, which stays in scope for the whole call.
        Pw_Event e = Event(Pw_EV_SIGNAL, s.screen, reinterpret_cast<uintptr_t>(answer));
        EXPECT_EQ(GUI_ClockScreenEvent(&e), 1);
        EXPECT_EQ(rec.LastText(), 478u);
        EXPECT_FALSE(s.Open()) << "closed after the notice";
        displaytest::RunEngineCalls();  // frees the closed screen
    });
}

TEST(ClockScreen, AnUnsetClockAsksForTheDateTooAndSetsBoth) {
    drvtest::OnPanel([] {
        const ClockDatabase db(1);
        // Set through IO_SetTime alone; SetCalendar would also report a valid time to the MMI's
        // clock and the screen would not see it as unset. Year 50 means 1950.
        struct tm bad{};
        bad.tm_year = 50;  // before 2000: not a valid calendar date
        bad.tm_mday = 1;
        IO_SetTime(&bad);
        ClockScreen s(GUI_CLOCK_NODE_SET_TIME);
        ASSERT_NE(s.record, nullptr);
        EXPECT_EQ(s.record->clock_unset, 1);
        EXPECT_EQ(s.record->order[0], GUI_CLOCK_MONTH) << "month first";
        // With a valid clock the second key would already send the time; here it leads to the date
        // and nothing is sent yet.
        s.Keys({14, 14});  // hour, minute, confirm: on to the date
        EXPECT_EQ(s.record->mode, GUI_CLOCK_SET_DATE);
        s.Keys({13});  // back from the first part returns to the time
        EXPECT_EQ(s.record->mode, GUI_CLOCK_SET_TIME);
        // Going back ended on the minute, so one key returns to the date and three more pass
        // month, day and year. The last one confirms both together, giving a single message.
        s.Keys({14, 14, 14, 14});
        const auto sent = displaytest::SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(be::Get32(sent[0].data() + kBody), 2u) << "date and time";
    });
}

TEST(ClockScreen, ShowModeClosesOnKey13AndRefusesOthers) {
    drvtest::OnPanel([] {
        const ClockDatabase db(0);
        SetCalendar(2026, 6, 12, 9, 41);
        ClockScreen s(GUI_CLOCK_NODE_SHOW);
        ASSERT_NE(s.record, nullptr);
        indreqtest::Recording rec;
        // Only the refused key leaves an indication, so "+6" stands alone although two keys were
        // sent.
        s.Keys({15, 19});  // a refused key; a programmable key is ignored
        EXPECT_EQ(rec.Indications(), "+6");
        EXPECT_TRUE(s.Open());
        EXPECT_EQ(GUI_OpenNode(&s.panel.display.root, 284, 0, 0, 0), nullptr);
        SYSERR_ResetForTest();
        // Filled beforehand, so the empty string below proves that the function cleared the buffer
        // and did not merely leave it alone.
        char name[8] = "x";
        // Weekdays run 0..6, which makes 7 the first value out of range; it is reported once with
        // the value as argument.
        GUI_ClockWeekdayName(7, name, sizeof name);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(drvtest::ReportsOf(111, 7), 1u);
        s.Keys({13});
        EXPECT_FALSE(s.Open());
        displaytest::RunEngineCalls();
    });
}

// Every way out of the screen gives back its blocks, the field window's
// record and window among them: key 23 and the time-out return to the idle
// screen, key 13 backs out of the hour field.
TEST(ClockScreen, EveryWayOutFreesTheFieldWindow) {
    struct Case {
        const char* what;
        uint32_t key;      // 0: the screen time-out signal instead
    };
    const Case cases[] = {{"key 23", 23}, {"time-out", 0}, {"key 13", 13}};
    for (const Case& c : cases) {
        drvtest::OnPanel([&c] {
            const ClockDatabase db(0);
            SetCalendar(2026, 6, 12, 9, 41);
            // Built by hand instead of through ClockScreen, because here the screen has to open
            // under a top screen and not directly under the root.
            Panel panel;
            displaytest::OpenQueue(OS_TASK_PERS);
            displaytest::OpenQueue(OS_TASK_UIMMI_ENGINE);
            // The screen opens over a top screen whose children the way back
            // to the idle screen closes.
            static Pw_Window top;
            // The window is static and is used again by each case, so the links left by the
            // previous one are cleared.
            top = Pw_Window{};
            Pw_WindowInit(&panel.display.root, 0, 0, 128, 60, &top);
            GUI_SetTopScreen(&top);
            // Measured after the panel, the queues and the top screen are set up, so the
            // difference covers just the clock screen.
            OS_HeapStats before{};
            OS_HeapGetStats(&before);
            Pw_Window* screen = GUI_OpenNode(&top, GUI_CLOCK_NODE_SET_TIME, 0, 0, 0);
            ASSERT_NE(screen, nullptr) << c.what;
            // Makes sure that the field window exists; otherwise equal block counts would say
            // nothing about its release.
            ASSERT_NE(static_cast<GUI_ClockRecord*>(screen->user_data)->field_area, nullptr);
            if (c.key != 0) {
                GUI_ClockScreenKey(screen, c.key);
            } else {
                // The time-out is given to the event handler directly as a signal, so the test
                // does not wait for a timer.
                OS_Message timeout{sizeof(OS_Message), 0x8005, OS_MSG_KIND_QUEUED};
                Pw_Event e = Event(Pw_EV_SIGNAL, screen, reinterpret_cast<uintptr_t>(&timeout));
                GUI_ClockScreenEvent(&e);
            }
            // Runs the posted calls that free the closed screen, then empties the other queue, so
            // that nothing still waiting is counted as a live block.
            displaytest::RunEngineCalls();
            displaytest::SentToPers();
            OS_HeapStats after{};
            OS_HeapGetStats(&after);
            EXPECT_EQ(after.live_count, before.live_count) << c.what;
            EXPECT_EQ(top.first_child, nullptr) << c.what;
            // The screen manager must let go of the top screen before the window is destroyed, or
            // it would keep a pointer to it.
            GUI_SetTopScreen(nullptr);
            Pw_WindowDestroy(&top);
        });
    }
}

// Pictures of the screen: the time and date shown, and the time being set
// with the hour field highlighted.
TEST(ClockScreen, Pictures) {
    struct Case {
        uint32_t node;
        const char* golden;
    };
    // The same moment is drawn by both nodes, so the images differ by the mode and not by the
    // time.
    for (const Case& c : {Case{GUI_CLOCK_NODE_SHOW, "clock_screen_show"}, Case{GUI_CLOCK_NODE_SET_TIME, "clock_screen_set_time"}}) {
        drvtest::OnPanel([&c] {
            const ClockDatabase db(0);
            SetCalendar(2026, 6, 12, 9, 41);
            ClockScreen s(c.node);
            ASSERT_NE(s.screen, nullptr);
            // Sent by hand since nothing takes the focus here, and before Draw so that the picture
            // includes its effect.
            Pw_Event focus = Event(Pw_EV_FOCUS_IN, s.screen, 0);
            GUI_ClockScreenEvent(&focus);
            s.panel.Draw();
            EXPECT_TRUE(golden::Matches(Panel::Frame(), c.golden));
        });
    }
}

// ---- service activity notice

TEST(ServiceNotice, TextByActivityCodeIdentityAndUnit) {
    drvtest::OnPanel([] {
        const ClockDatabase db(0);
        // Unit, activity code and identity kind go in; the notice text and the returned kind are
        // expected back.
        struct Case {
            uint8_t unit;
            uint32_t code, identity;
            const char* text;
            uint32_t kind;
        };
        // The unit is shown with two digits, so 7 becomes "07". Identity 1 puts "CH ID" before it,
        // 0 puts "TORSO ID", and 5 has no label. Code 7 still gives a notice, with "UNKNOWN" as
        // its activity; code 0 gives the plain service text without a unit, and code 8 gives no
        // text but the animated kind.
        const Case cases[] = {
            {7, 2, 1, "Servicing\nCAL\nCH ID 07", 0},
            {7, 7, 1, "Servicing\nUNKNOWN\nCH ID 07", 0},
            {42, 1, 0, "Servicing\nCLONE\nTORSO ID 42", 0},
            {3, 12, 5, "Servicing\nTPM\n03", 0},  // no identity label for other kinds
            {7, 0, 1, "Service mode", 0},
            {7, 8, 1, "", GUI_SERVICE_KIND_ANIMATED},  // no information record received
        };
        for (const Case& c : cases) {
            GUI_SetServiceState(c.unit, c.code, c.identity);
            // One byte more than the longest text, for the terminator.
            char text[GUI_SERVICE_TEXT_MAX + 1];
            EXPECT_EQ(GUI_BuildServiceText(text, sizeof text), c.kind) << c.text;
            EXPECT_STREQ(text, c.text);
        }
        // The service state is global, so it is cleared for the tests that follow.
        GUI_ServiceNoticeResetForTest();
    });
}

}  // namespace

}  // namespace gui_softkeys_test
