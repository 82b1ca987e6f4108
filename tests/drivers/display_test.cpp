// The monochrome panel's controller on the bus model, the panel controller
// indirection, and the frame buffer's drawing, rotation and settings.
#include <algorithm>
#include <vector>

#include "drivers/driver_support.h"
#include "tests/drivers/display_support.h"
#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "gui/gui_display.h"
#include "mmi/uimmi_display.h"
#include "storage/fs_support.h"
#include "system/os_callafter.h"
#include "system/os_timer.h"

namespace display_test {

namespace {

using drvtest::Board;
using drvtest::Drawing;
using drvtest::OnPanel;
using drvtest::ResetDisplayState;
using drvtest::Reported;

// The start-up bytes in the order the panel must receive them. The pair 0x81, 0x27 sets the
// contrast to 0x27 = 39. A page write that goes out sends this list again ahead of its pages, so
// several tests compare against it.
const std::vector<uint8_t> kInit = {0xE2, 0x40, 0xB0, 0x10, 0x00, 0xA1, 0xC0,
                                    0xA2, 0x2F, 0x24, 0x81, 0x27, 0xAF, 0xE3};


// The controller set up and started, the logs cleared.
void StartController() {
    // Init comes first because it makes the controller lock usable; taking the lock before Init is
    // a fatal stop.
    LCDCTL_Init();
    LCDCTL_Start();
    // The panel model and the bus model keep separate logs. Both are emptied so that a test sees
    // the traffic of its own calls and none from the start.
    Board().panel.ClearLogs();
    Board().spi.ClearChunks();
}

// Returns a copy, so a later ClearLogs or further traffic does not change a result a test has
// kept.
std::vector<uint8_t> Commands() { return Board().panel.commands(); }

// Calls a test command handler directly, without a message or a task, and returns the reply it
// filled in.
SICCTM_ReplyBody Handle(void (*handler)(const SICCTM_Request*, SICCTM_ReplyBody*), const SICCTM_Request& request,
                        uint32_t command) {
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, command);
    // Filled with 0xEE after the init, so a handler that leaves the status alone shows up as 0xEE
    // and not as whatever SICCTM_InitReplyBody put there.
    reply.status = 0xEE;
    handler(&request, &reply);
    return reply;
}

// ---------------------------------------------------------------- controller

TEST(MonoLcd, InitPulsesTheResetLineThenWakesAndInitialises) {
    OnPanel([] {
        LCDCTL_Init();
        // Taken after Init, so that the comparison below counts what Start alone does to the reset
        // line.
        const unsigned resets = Board().panel.resets();
        Board().panel.ClearLogs();
        const uint64_t t0 = OS_GetTimeUs();
        LCDCTL_Start();
        // Reset: a select of the bus with no byte (no prefix went out).
        EXPECT_EQ(Board().panel.resets(), resets + 1);
        EXPECT_GE(OS_GetTimeUs() - t0, 6000u);  // 1000 us pulse, 5000 us after
        // The wake pair goes out ahead of the init sequence. Comparing the whole list checks the
        // order as well as the bytes.
        std::vector<uint8_t> expected = {0xA4, 0xE3};
        expected.insert(expected.end(), kInit.begin(), kInit.end());
        EXPECT_EQ(Commands(), expected);
        EXPECT_TRUE(Board().panel.on());
        // The model picked this up from the bytes 0x81, 0x27 in the init sequence: 0x27 = 39.
        EXPECT_EQ(Board().panel.contrast(), 39);
    });
}

// A write that runs past the last page is cut short, and the return value is the page after the
// last one written: first 6, count 4 gives 8, not 10.
TEST(MonoLcd, PageWritesSendTheInitSequenceAndStopAtTheLastPage) {
    OnPanel([] {
        StartController();
        uint8_t frame[MONO_LCD_FRAME_BYTES];
        // One value on all pages first, so that pages 0 to 5 can be shown untouched by the second
        // write.
        std::fill(frame, frame + sizeof frame, 0x11);
        EXPECT_EQ(LCDCTL_WritePages(0, 8, frame), 8u);
        // New bytes, because a repeat of what the panel already shows would be left out. Page 6
        // starts at byte 768 = 3 * 256, so it holds 0 to 127 and page 7 holds 128 to 255.
        for (uint32_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<uint8_t>(i);
        Board().panel.ClearLogs();
        EXPECT_EQ(LCDCTL_WritePages(6, 4, frame), 8u);  // pages 6..9: only 6 and 7 exist

        std::vector<uint8_t> expected = kInit;
        // After the init sequence the contrast pair is sent once more, then four bytes ahead of
        // each page's data; 0xB6 and 0xB7 are 0xB0 plus the page number.
        for (uint8_t b : {0x81, 0x27, 0x10, 0x00, 0xB6, 0x40, 0x10, 0x00, 0xB7, 0x40}) expected.push_back(b);
        EXPECT_EQ(Commands(), expected);
        // Two pages of 128 bytes. Data for pages 8 and 9 would make this 512.
        EXPECT_EQ(Board().panel.data_bytes(), 256u);
        const auto mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.begin() + 6 * 128, [](uint8_t b) { return b == 0x11; }));
        EXPECT_TRUE(std::equal(mem.begin() + 6 * 128, mem.end(), frame + 6 * 128));
    });
}

// The same bytes to pages the panel already shows change nothing there and
// are left out; anything else sent to the panel since, a changed byte, or a
// page not written since the last push makes the write go out whole.
TEST(MonoLcd, RepeatedPageWritesAreLeftOutUntilThePanelOrTheBytesChange) {
    struct Case {
        const char* name;
        // Runs between the two writes. It gets the frame itself, so a row can change the bytes
        // that the second write will send.
        void (*between)(uint8_t* frame);
        uint32_t first, count;  // the second write
        // Whether the second write must reach the bus.
        bool sent;
    };
    const Case cases[] = {
        {"same frame", [](uint8_t*) {}, 0, 8, false},
        {"pages already shown", [](uint8_t*) {}, 2, 3, false},
        {"one byte changed", [](uint8_t* f) { f[5 * 128 + 7] ^= 1; }, 0, 8, true},
        {"contrast", [](uint8_t*) { LCDCTL_SetContrast(30); }, 0, 8, true},
        {"raw command", [](uint8_t*) { LCDCTL_Command1(0xA5); }, 0, 8, true},
        {"sleep", [](uint8_t*) { LCDCTL_Sleep(); }, 0, 8, true},
        {"restart", [](uint8_t*) { LCDCTL_Start(); }, 0, 8, true},
        {"after a partial push",
         [](uint8_t* f) {
             // One bit changes in page 6 so that this two-page push is not itself left out. The
             // full write that follows then covers pages 0 to 5, which the last push did not
             // include, and so goes out whole.
             f[6 * 128] ^= 1;
             LCDCTL_WritePages(6, 2, f);
         },
         0, 8, true},
    };
    // A fresh boot for each row, so that what one row left on the panel cannot decide whether the
    // next row's write is sent.
    for (const Case& c : cases) {
        OnPanel([&c] {
            StartController();
            uint8_t frame[MONO_LCD_FRAME_BYTES];
            for (uint32_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<uint8_t>(i * 7);
            EXPECT_EQ(LCDCTL_WritePages(0, 8, frame), 8u);
            c.between(frame);
            Board().panel.ClearLogs();
            Board().spi.ClearChunks();
            // The return value is the same whether or not bytes were sent: pages 2 to 4, left out,
            // still give 5. A caller cannot tell from it that the write was skipped.
            EXPECT_EQ(LCDCTL_WritePages(c.first, c.count, frame), c.first + c.count) << c.name;
            // Checked on the bus and not on the panel's log, so a select or a stray byte without
            // page data would also count as traffic.
            EXPECT_EQ(!Board().spi.chunks().empty(), c.sent) << c.name;
            EXPECT_EQ(Board().panel.data_bytes(), c.sent ? c.count * 128u : 0u) << c.name;
            if (c.sent) {
                EXPECT_TRUE(std::equal(kInit.begin(), kInit.end(), Commands().begin())) << c.name;
            }
            const auto mem = Board().panel.memory();
            // Holds for the rows left out too: skipping is correct only if the panel already shows
            // these bytes.
            EXPECT_TRUE(std::equal(mem.begin() + c.first * 128, mem.begin() + (c.first + c.count) * 128,
                                   frame + c.first * 128))
                << c.name;
            // Matters for the sleep row. The second write has to switch the panel back on, which
            // it does through the init sequence sent ahead of the pages.
            EXPECT_TRUE(Board().panel.on() || !c.sent) << c.name;
        });
    }
}

// The bounds 23 and 53 are themselves allowed; 22 reports 114 and 54 reports 115. A report does
// not stop the send, and the value sent is its low six bits: 70 = 64 + 6 goes out as 6.
TEST(MonoLcd, ContrastOutsideTheBoundsIsReportedAndStillSent) {
    struct Case {
        uint32_t value;
        uint32_t report;  // 0 = none
        uint8_t sent;
    };
    for (const Case c : {Case{70, 115, 6}, Case{10, 114, 10}, Case{40, 0, 40}, Case{53, 0, 53}, Case{23, 0, 23},
                         Case{54, 115, 54}, Case{22, 114, 22}}) {
        OnPanel([c] {
            StartController();
            // Clears earlier reports, so that 114 or 115 found below can come from this call
            // alone.
            SYSERR_ResetForTest();
            LCDCTL_SetContrast(c.value);
            EXPECT_EQ(Reported(114), c.report == 114) << c.value;
            EXPECT_EQ(Reported(115), c.report == 115) << c.value;
            EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x81, c.sent})) << c.value;
            EXPECT_EQ(Board().panel.contrast(), c.sent);
            // The stored contrast keeps the value asked for, not the six bits sent: after 70 the
            // panel has 6 and this returns 70.
            EXPECT_EQ(HAL_MonoLcdGetContrast(), static_cast<uint8_t>(c.value));
        });
    }
}

TEST(MonoLcd, SleepAndWakeSequences) {
    OnPanel([] {
        StartController();
        LCDCTL_Sleep();
        // Sleep sends its byte twice, and the list is compared whole, so a single 0xAE would fail.
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xAE, 0xAE}));
        EXPECT_FALSE(Board().panel.on());
        Board().panel.ClearLogs();
        // Wake alone sends the same two bytes that open a start, without a reset pulse's init
        // sequence after them.
        HAL_MonoLcdWake();
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xA4, 0xE3}));
    });
}

// The panel started by one thread is started again from another (the
// start-up thread's wake for the error display after the engine task
// started it): the reset line is under the controller lock, not owned by
// the first thread that used it.
TEST(PanelController, AnotherThreadStartsThePanelAgain) {
    // Static so that the lambda, which captures nothing, can set it and the check after the boot
    // can read it.
    static unsigned resets = 0;
    const auto r = drvtest::OnBoard([] {
        ResetDisplayState();
        LCDCTL_Init();
        LCDCTL_Start();
        resets = Board().panel.resets();
        // Priority 9 is ahead of the body's 10, since a lower number is more urgent in this
        // kernel. The second thread therefore gets the processor as soon as it is resumed.
        drvtest::StartThread([](cyg_addrword_t) { LCDCTL_Start(); }, 1, 9);
        // The body's return stops the run, so it waits here while the other thread's start, with
        // its timed reset pulse, finishes.
        cyg_thread_delay(2);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    EXPECT_EQ(Board().panel.resets(), resets + 1);
}

// With writes disabled, no call here may reach the bus or pulse the reset line, yet the state kept
// in RAM must stay up to date.
TEST(MonoLcd, WriteDisableKeepsTheBusQuietButStoresTheContrast) {
    OnPanel([] {
        LCDCTL_Init();
        LCDCTL_SetWriteDisable(1);
        const unsigned resets = Board().panel.resets();
        Board().spi.ClearChunks();
        LCDCTL_Start();
        uint8_t frame[MONO_LCD_FRAME_BYTES] = {};
        LCDCTL_WritePages(0, 8, frame);
        LCDCTL_SetContrast(45);
        LCDCTL_Command2(0xA5, 0xAF);
        LCDCTL_Sleep();
        EXPECT_TRUE(Board().spi.chunks().empty());
        EXPECT_EQ(Board().panel.resets(), resets);
        // The value was stored although nothing was sent. Before a start the null controller would
        // have dropped it, so this also shows that the disabled Start still installed the real
        // controller.
        EXPECT_EQ(HAL_MonoLcdGetContrast(), 45);
        LCDCTL_SetWriteDisable(0);
        // The same command as above, now with writes enabled, to show that the silence came from
        // the switch and not from the command.
        LCDCTL_Command2(0xA5, 0xAF);
        EXPECT_TRUE(Board().panel.all_on());
    });
}

TEST(MonoLcd, MovingCheckerboardRunsOneTimerAndAnotherPictureStopsIt) {
    OnPanel([] {
        StartController();
        // Other timers may be live already, so the test compares against this count instead of
        // expecting exactly one.
        OS_TimerStats before;
        OS_TimerGetStats(&before);
        const auto picture = [](int32_t n) {
            return Handle(HAL_MonoLcdCmdPicture, drvtest::IntsRequest({n}), MONO_LCD_CMD_PICTURE_PERS).status;
        };
        EXPECT_EQ(picture(1), SICCTM_STATUS_REPLY);
        const auto first = Board().panel.memory();
        // Step 0: page 0 columns 16..31 dark, 0..15 light; page 2 the reverse.
        EXPECT_EQ(first[0], 0x00);
        EXPECT_EQ(first[16], 0xFF);
        EXPECT_EQ(first[2 * 128], 0xFF);
        // Asking for the moving picture while it runs must not start a second timer; the live
        // count below may rise by one only.
        EXPECT_EQ(picture(1), SICCTM_STATUS_REPLY);
        OS_TimerStats after;
        OS_TimerGetStats(&after);
        EXPECT_EQ(after.live, before.live + 1);
        EXPECT_TRUE(HAL_MonoLcdTestTimerRunning());

        cyg_thread_delay(25);  // two expiries post two steps to the "PERS task"
        // The expiries only queue calls. No task thread exists in these tests, so the steps are
        // taken here, on the test's own thread.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 2u);
        const auto moved = Board().panel.memory();
        // Each step moves the edge one column to the left: the first dark column was 16 and after
        // two steps is 16 - 2 = 14.
        EXPECT_EQ(moved[13], 0x00);  // counter 2: column 14 is the first dark one
        EXPECT_EQ(moved[14], 0xFF);

        // 16 steps later the squares have changed places; 32 later they are
        // back.
        for (int i = 0; i < 14; ++i) HAL_MonoLcdTestStep(nullptr);
        // Two steps from the timer and fourteen made directly give sixteen, one square's width, so
        // each byte is the inverse of the first picture's.
        const auto half = Board().panel.memory();
        for (uint32_t i = 0; i < half.size(); ++i) ASSERT_EQ(half[i], static_cast<uint8_t>(~first[i])) << i;
        for (int i = 0; i < 16; ++i) HAL_MonoLcdTestStep(nullptr);
        EXPECT_EQ(Board().panel.memory(), first);

        EXPECT_EQ(picture(3), SICCTM_STATUS_REPLY);
        EXPECT_FALSE(HAL_MonoLcdTestTimerRunning());
        // Longer than the two expiries took above. Running the queue afterwards shows that no late
        // step draws over the all-dark picture.
        cyg_thread_delay(25);
        drvtest::RunCalls(OS_TASK_PERS);
        const auto all = Board().panel.memory();
        EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint8_t b) { return b == 0xFF; }));

        // The fixed patterns: even and odd column bytes.
        struct Pattern {
            int32_t n;
            uint8_t even, odd;
        };
        // Picture 3 is missing here because it was checked above. Pictures 0 and 2 both give an
        // empty panel.
        for (const Pattern p : {Pattern{0, 0x00, 0x00}, Pattern{2, 0x00, 0x00}, Pattern{4, 0xFF, 0x00},
                                Pattern{5, 0x00, 0xFF}, Pattern{6, 0x55, 0x55}, Pattern{7, 0xAA, 0xAA},
                                Pattern{8, 0xAA, 0x55}, Pattern{9, 0x55, 0xAA}}) {
            EXPECT_EQ(picture(p.n), SICCTM_STATUS_REPLY);
            const auto mem = Board().panel.memory();
            for (uint32_t i = 0; i < mem.size(); ++i) {
                ASSERT_EQ(mem[i], (i & 1) == 0 ? p.even : p.odd) << "picture " << p.n << " byte " << i;
            }
        }
    });
}

TEST(MonoLcd, TestCommandsRefuseBadParametersAndReportMissingOnes) {
    struct Case {
        void (*handler)(const SICCTM_Request*, SICCTM_ReplyBody*);
        const char* line;  // "" = integers
        // For a command given as integers. The row with the text "4" leaves this empty.
        std::initializer_list<int32_t> ints;
        uint32_t status;
    };
    const Case cases[] = {
        {HAL_MonoLcdCmdRaw1, "", {256}, SICCTM_STATUS_BAD_PARAMS},
        {HAL_MonoLcdCmdRaw1, "", {0xA5}, SICCTM_STATUS_REPLY},
        {HAL_MonoLcdCmdRaw2, "", {0xA5}, SICCTM_STATUS_BAD_PARAMS},
        {HAL_MonoLcdCmdRaw2, "", {0xA5, 0xA4}, SICCTM_STATUS_REPLY},
        {HAL_MonoLcdCmdContrast, "", {64}, SICCTM_STATUS_BAD_PARAMS},
        {HAL_MonoLcdCmdContrast, "", {-1}, SICCTM_STATUS_BAD_PARAMS},
        {HAL_MonoLcdCmdContrast, "", {30}, SICCTM_STATUS_REPLY},
        {HAL_MonoLcdCmdPicture, "", {11}, SICCTM_STATUS_BAD_PARAMS},
        {HAL_MonoLcdCmdPicture, "4", {}, SICCTM_STATUS_BAD_PARAMS},
        {HAL_MonoLcdCmdPicture, "", {4}, SICCTM_STATUS_REPLY},
    };
    OnPanel([&cases] {
        StartController();
        for (const Case& c : cases) {
            // A non-empty text builds a command-line request. The number 4 is a valid picture as
            // an integer, but the text "4" must be refused.
            const SICCTM_Request req = c.line[0] != 0 ? drvtest::LineRequest(c.line) : drvtest::IntsRequest(c.ints);
            EXPECT_EQ(Handle(c.handler, req, 0).status, c.status) << c.line << " " << *c.ints.begin();
        }
        // The refused values 64 and -1 must leave no trace; 30 is the one contrast accepted.
        EXPECT_EQ(HAL_MonoLcdGetContrast(), 30);
        const auto mem = Board().panel.memory();
        // Picture 4, the last row accepted: even columns 0xFF, odd columns 0x00.
        EXPECT_EQ(mem[0], 0xFF);
        EXPECT_EQ(mem[1], 0x00);

        SICCTM_ReplyBody reply;
        const SICCTM_Request req = drvtest::IntsRequest({1});
        const struct {
            void (*handler)(const SICCTM_Request*, SICCTM_ReplyBody*);
            // The handlers share the reporting but each has its own two numbers, so a report tells
            // which command was called and which argument was null.
            uint32_t no_request, no_reply;
        } missing[] = {{HAL_MonoLcdCmdRaw1, 57, 59}, {HAL_MonoLcdCmdRaw2, 82, 84},
                       {HAL_MonoLcdCmdContrast, 102, 104}, {HAL_MonoLcdCmdPicture, 191, 193}};
        for (const auto& m : missing) {
            SYSERR_ResetForTest();
            // Both calls must return after reporting. The reset above keeps one handler's reports
            // from passing for another's.
            m.handler(nullptr, &reply);
            m.handler(&req, nullptr);
            EXPECT_TRUE(Reported(m.no_request)) << m.no_request;
            EXPECT_TRUE(Reported(m.no_reply)) << m.no_reply;
        }
    });
}

// ---------------------------------------------------------------- indirection

TEST(PanelController, BeforeStartTheNullControllerDoesNothing) {
    OnPanel([] {
        LCDCTL_Init();
        Board().spi.ClearChunks();
        // Both bounds read 0 until Start installs the panel's own controller, whose bounds are 23
        // and 53.
        EXPECT_EQ(LCDCTL_GetUpperBound(), 0);
        EXPECT_EQ(LCDCTL_GetLowerBound(), 0);
        LCDCTL_SetContrast(50);
        LCDCTL_Sleep();
        LCDCTL_Command1(0xAF);
        EXPECT_TRUE(Board().spi.chunks().empty());
        // The 50 given above was dropped, not stored for later; a contrast set before Start is
        // lost.
        EXPECT_EQ(HAL_MonoLcdGetContrast(), MONO_LCD_DEFAULT_CONTRAST);
        EXPECT_FALSE(LCDCTL_IsStarted());
        // The number of steps does not depend on the controller and is available before the start.
        EXPECT_EQ(LCDCTL_GetContrastSteps(), 20u);
    });
}

TEST(PanelController, StartTwiceInstallsOnceAndInitialisesTwice) {
    OnPanel([] {
        LCDCTL_Init();
        const unsigned resets = Board().panel.resets();
        Board().panel.ClearLogs();
        LCDCTL_Start();
        LCDCTL_Start();
        EXPECT_EQ(LCDCTL_GetUpperBound(), 53);
        EXPECT_EQ(LCDCTL_GetLowerBound(), 23);
        EXPECT_EQ(Board().panel.resets(), resets + 2);
        const std::vector<uint8_t> sent = Commands();
        // 0xE2 occurs once in the init sequence and not in the wake pair, so its count equals the
        // number of times the sequence was sent.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xE2), 2);
    });
}

TEST(PanelController, LockBeforeInitAndASecondInitAreFatalStops) {
    // Pass 0 takes the lock without an Init; pass 1 calls Init twice.
    for (int second_init = 0; second_init < 2; ++second_init) {
        // OnBoard is used directly because OnPanel fails the test on a fatal stop, which is the
        // expected end here.
        const auto r = drvtest::OnBoard([second_init] {
            ResetDisplayState();
            if (second_init) LCDCTL_Init();
            if (second_init) LCDCTL_Init();
            else LCDCTL_Lock();
            // Reached only if the call above returned instead of stopping the system.
            ADD_FAILURE() << "carried on";
        });
        EXPECT_TRUE(r.fatal) << second_init;
    }
}

// ---------------------------------------------------------------- frame buffer


const uint8_t* Frame() { return HAL_GetFrameDescriptor()->frame; }
// Index of the frame's last byte, where pixel (0, 0) lands on a mirrored colour panel.
uint32_t Last() { return HAL_GetFrameBytes() - 1; }

TEST(FrameBuffer, ColourRotationDecidesWherePixelZeroGoes) {
    OnPanel([] {
        UIMMI_SetPanelForTest(HAL_PANEL_COLOUR, 16, 4);
        HAL_InitDisplay();
        // Two pixels share a byte: 16 * 4 / 2 = 32.
        ASSERT_EQ(HAL_GetFrameBytes(), 32u);
        Drawing d(Pw_RED);
        d.ops.set_pixel(&d.gc, 0, 0);  // rotation 0: the panel is mirrored
        // Mirrored, (0, 0) becomes (15, 3): byte 3 * 8 + 7 = 31. An odd column uses the low
        // nibble, so red, index 4, reads 0x04.
        EXPECT_EQ(Frame()[Last()], 0x04);
        HAL_ClearFrame(false);
        HAL_SetDisplayFlip(1);
        d.ops.set_pixel(&d.gc, 0, 0);
        // Unmirrored, the same pixel is in the first byte's high nibble, hence 0x40. On the colour
        // panel flip 1 means unmirrored, while on the monochrome panel it means turned around.
        EXPECT_EQ(Frame()[0], 0x40);
        d.gc.colour = nullptr;  // not a palette colour: index 0
        d.ops.set_pixel(&d.gc, 0, 0);
        EXPECT_EQ(Frame()[0], 0x00);
        HAL_ClearFrame(true);  // black: index 1 in both nibbles
        EXPECT_TRUE(std::all_of(Frame(), Frame() + HAL_GetFrameBytes(), [](uint8_t b) { return b == 0x11; }));
    });
}

TEST(FrameBuffer, LinesAndEightPixelRunsInBothSets) {
    for (const uint32_t type : {uint32_t{1}, HAL_PANEL_COLOUR}) {
        OnPanel([type] {
            UIMMI_SetPanelForTest(type, 16, 8);
            HAL_InitDisplay();
            if (type == HAL_PANEL_COLOUR) HAL_SetDisplayFlip(1);  // unmirrored
            Drawing d(Pw_BLACK);
            // Reads a pixel back from the raw frame, without the drawing code. Colour: 8 bytes a
            // row, even columns in the high nibble, black is index 1. Monochrome: 16 bytes a page,
            // and the row within the page picks the bit, lowest bit on top.
            const auto dark = [type](int x, int y) {
                if (type == HAL_PANEL_COLOUR) {
                    const uint8_t b = Frame()[y * 8 + x / 2];
                    return ((x & 1) == 0 ? b >> 4 : b & 0x0F) == 1;
                }
                return (Frame()[(y / 8) * 16 + x] >> (y & 7) & 1) != 0;
            };
            // The arguments are start column, row, end column. The colour set draws the end column
            // and the monochrome set stops before it, so a line from 5 to 5 is one pixel in colour
            // and nothing in monochrome.
            d.ops.hline(&d.gc, 5, 3, 5);
            EXPECT_EQ(dark(5, 3), type == HAL_PANEL_COLOUR) << type;
            d.ops.hline(&d.gc, 1, 4, 3);
            EXPECT_TRUE(dark(1, 4) && dark(2, 4));
            EXPECT_EQ(dark(3, 4), type == HAL_PANEL_COLOUR) << type;
            d.ops.draw_byte(&d.gc, 6, 6, 0xA0);
            // 0xA0 is 1010 0000 and the highest bit is the leftmost pixel, so from column 6 the
            // pixels 6 and 8 are set and the rest stay clear.
            for (int x = 6; x < 14; ++x) EXPECT_EQ(dark(x, 6), x == 6 || x == 8) << type << " x " << x;
            // Unlike hline, vline includes its last row in both sets: rows 1 and 2 are drawn.
            d.ops.vline(&d.gc, 15, 1, 2);
            EXPECT_TRUE(dark(15, 1) && dark(15, 2) && !dark(15, 0) && !dark(15, 3));
        });
    }
}

// Uses set_pixel as the reference for the fill, which has to get partly covered pages right at the
// top and bottom of a rectangle.
TEST(FrameBuffer, MonochromeFillMatchesDotByDotDrawingInBothRotations) {
    for (uint32_t flip = 0; flip < 2; ++flip) {
        OnPanel([flip] {
            UIMMI_SetPanelForTest(1, 24, 30);  // 4 pages, two rows of the last unused
            HAL_InitDisplay();
            HAL_SetDisplayFlip(flip);
            Drawing d(Pw_BLACK);
            const auto frame = [] { return std::vector<uint8_t>(Frame(), Frame() + HAL_GetFrameBytes()); };
            // Rectangles that start, end or stay inside a page, black on a
            // pattern and white on black.
            struct Rect {
                int x, y, w, h;
            };
            // In page terms: rows 5 to 25 cut both end pages, 9 to 11 stay inside page 1, 16 to 23
            // are exactly page 2, and 22 to 29 run to the panel's last row.
            for (const Rect r : {Rect{3, 5, 10, 21}, Rect{0, 9, 24, 3}, Rect{7, 16, 5, 8}, Rect{1, 22, 2, 8}}) {
                for (const Pw_ColourIndex colour : {Pw_BLACK, Pw_WHITE}) {
                    d.gc.colour = &Pw_Palette[colour];
                    HAL_ClearFrame(false);
                    for (uint32_t i = 0; i < HAL_GetFrameBytes(); ++i) {
                        // An uneven background for black and a full one for white, so that a fill
                        // that overwrites neighbouring rows in a shared byte changes the result.
                        HAL_GetFrameDescriptor()->frame[i] = colour == Pw_BLACK ? static_cast<uint8_t>(i * 37) : 0xFF;
                    }
                    const std::vector<uint8_t> before = frame();
                    d.ops.fill_rect(&d.gc, r.x, r.y, r.w, r.h);
                    const std::vector<uint8_t> filled = frame();
                    // Puts the background back, so that the dots are drawn over the same bytes the
                    // fill started from.
                    std::copy(before.begin(), before.end(), HAL_GetFrameDescriptor()->frame);
                    for (int y = r.y; y < r.y + r.h; ++y) {
                        for (int x = r.x; x < r.x + r.w; ++x) d.ops.set_pixel(&d.gc, x, y);
                    }
                    // Whole frames are compared, so a bit changed outside the rectangle fails as
                    // well.
                    EXPECT_EQ(filled, frame()) << flip << " rect at " << r.x << "," << r.y;
                }
            }
            // Eight-dot runs: the set bits only, left to right.
            d.gc.colour = &Pw_Palette[Pw_BLACK];
            HAL_ClearFrame(false);
            // 0xB1 is 1011 0001: from column 9 that sets columns 9, 11, 12 and 16 of row 13.
            d.ops.draw_byte(&d.gc, 9, 13, 0xB1);
            const std::vector<uint8_t> run = frame();
            HAL_ClearFrame(false);
            for (int i = 0; i < 8; ++i) {
                if ((0xB1 >> (7 - i) & 1) != 0) d.ops.set_pixel(&d.gc, 9 + i, 13);
            }
            EXPECT_EQ(run, frame()) << flip;
            HAL_ClearFrame(false);
            d.ops.fill_rect(&d.gc, 3, 5, 10, 21);
            d.gc.colour = &Pw_Palette[Pw_WHITE];
            d.ops.fill_rect(&d.gc, 0, 0, 24, 30);
            EXPECT_TRUE(std::all_of(Frame(), Frame() + HAL_GetFrameBytes(), [](uint8_t b) { return b == 0; }));
        });
    }
}

// Turned by 180 degrees, pixel (x, y) of a panel whose height is not a whole
// number of pages lands on the panel's pixel (width - 1 - x, height - 1 - y):
// the bottom rows (the last, partly used page) as much as the others.
TEST(FrameBuffer, MirroredMonochromePixelsLandOnThePanelTurnedAround) {
    struct Case {
        uint16_t height;
        uint16_t pages;
    };
    for (const Case c : {Case{30, 4}, Case{28, 4}, Case{32, 4}, Case{25, 4}}) {
        OnPanel([c] {
            UIMMI_SetPanelForTest(1, 24, c.height);
            HAL_InitDisplay();
            // Heights that are not a multiple of 8 round up to a whole page: 25 rows still take 4
            // pages of 24 bytes, 96 in all.
            ASSERT_EQ(HAL_GetFrameBytes(), 24u * c.pages) << c.height;
            HAL_SetDisplayFlip(1);
            Drawing d(Pw_BLACK);
            for (int y = c.height - 4; y < c.height; ++y) {  // the last four rows
                for (int x : {0, 5, 23}) {
                    HAL_ClearFrame(false);
                    d.ops.set_pixel(&d.gc, x, y);
                    // For height 30, pixel (5, 29) goes to column 18, row 0: byte 18, value 0x01.
                    // Row 26 goes to row 3 and gives 0x08. Mirroring over 32 rows instead of 30
                    // would be two rows off.
                    const int col = 23 - x, row = c.height - 1 - y;
                    std::vector<uint8_t> expected(HAL_GetFrameBytes(), 0);
                    expected[(row / 8) * 24 + col] = static_cast<uint8_t>(1u << (row & 7));
                    EXPECT_EQ(std::vector<uint8_t>(Frame(), Frame() + HAL_GetFrameBytes()), expected)
                        << "height " << c.height << " x " << x << " y " << y;
                }
            }
            // The whole panel filled turns into the panel's own rows.
            HAL_ClearFrame(false);
            d.ops.fill_rect(&d.gc, 0, 0, 24, c.height);
            // Goes on past the height to the end of the last page: at height 30, rows 30 and 31
            // must stay clear. Column 0 stands for the whole row.
            for (int row = 0; row < c.pages * 8; ++row) {
                const bool dark = (Frame()[(row / 8) * 24] >> (row & 7) & 1) != 0;
                EXPECT_EQ(dark, row < c.height) << "height " << c.height << " row " << row;
            }
        });
    }
}

TEST(FrameBuffer, DisplayTypeDefaultsAndMonochromeReports) {
    struct Case {
        uint32_t panel, type, stored;
        bool report;
    };
    // Type 0 asks for the panel's default, 4 on panel 2 and 1 on panel 1. Type 4 on panel 1 is
    // reported but still stored.
    for (const Case c : {Case{2, 0, 4, false}, Case{1, 0, 1, false}, Case{1, 4, 4, true}, Case{2, 4, 4, false}}) {
        OnPanel([c] {
            UIMMI_SetPanelForTest(c.panel, 16, 8);
            HAL_InitDisplay();
            SYSERR_ResetForTest();
            HAL_SetDisplayType(c.type);
            EXPECT_EQ(UIMMI_GetDisplayType(), c.stored);
            EXPECT_EQ(Reported(352), c.report);
            HAL_SetDisplayTypeTemporary(2);
            HAL_SetType3Override(true);
            // The override turns the type into 3 on panel 2 and has no effect on panel 1, where
            // the temporary 2 remains.
            EXPECT_EQ(UIMMI_GetDisplayType(), c.panel == 2 ? 3u : 2u);
            HAL_SetType3Override(false);
            HAL_RestoreDisplayType();
            // The temporary type must not have replaced the stored one, which comes back
            // unchanged.
            EXPECT_EQ(UIMMI_GetDisplayType(), c.stored);
        });
    }
}

TEST(FrameBuffer, StartWithoutAPanelFallsBackToTheDefaultDescriptorOnce) {
    OnPanel([] {
        UIMMI_SetPanelForTest(0, 0, 0);
        HAL_InitDisplay();
        EXPECT_FALSE(Reported(176));
        EXPECT_FALSE(HAL_HasDisplay());
        EXPECT_EQ(UIMMI_GetIndicationTable(), 0u);
        EXPECT_EQ(HAL_GetFrameBytes(), 8u * 96);  // 96 x 60 in monochrome pages
        HAL_StopDisplay();
        HAL_InitDisplay();
        // The second init after a stop finds the default descriptor already in place and does not
        // install it again.
        EXPECT_EQ(UIMMI_DefaultDescriptorInstalls(), 1u);
    });
}

TEST(FrameBuffer, DisplayTimerPostsTheUpdateEventToTheEngine) {
    OnPanel([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        // The engine has no thread here, so its queue is set up by hand to receive the event.
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        HAL_InitDisplay();
        HAL_StartDisplayTimer();
        cyg_thread_delay(15);
        HAL_StartDisplayTimer();  // restarted: nothing yet
        cyg_thread_delay(15);
        // 30 ticks after the first start but 15 after the second. The event comes within 25 ticks,
        // as the last check shows, so without the restart one would be queued by now.
        EXPECT_EQ(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE)->queued, 0u);
        cyg_thread_delay(10);
        // 25 ticks after the restart, and exactly one event: the first start left nothing behind.
        EXPECT_EQ(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE)->queued, 1u);
    });
}

// Rotation and display type live in settings item 104 across restarts; a
// forced lock of the rotation setting wins unless the engine mode flag is 1.
TEST(FrameBuffer, RotationSurvivesARestartAndTheLocksOverrideIt) {
    fstest::FreshDevice();
    SPIBUS_ResetForTest();  // no bus: the MMI start leaves the display alone
    ResetDisplayState();
    ASSERT_EQ(fstest::SystemBoot([] {
                  ResetDisplayState();
                  HAL_InitDisplay();
                  HAL_LoadDisplaySettings();
                  EXPECT_EQ(HAL_GetDisplayFlip(), 0u);
                  // Read before the toggle, so that the loop below can wait for the setting to be
                  // written; ending the boot earlier could lose it.
                  const uint32_t done = NV_GetWritesDone();
                  HAL_ToggleDisplayFlip();
                  EXPECT_EQ(UIMMI_GetRotationFlag(), 1u);
                  while (NV_GetWritesDone() == done) cyg_thread_delay(1);
              }),
              plat::RunEnd::kStopped);
    struct Case {
        // The first two go to the rotation setting's lock, the third to the engine mode flag.
        uint8_t lock, alt, mode;
        uint32_t rotation;
    };
    // The stored rotation is 1. Lock 1, or lock 2 with alt 1, forces it to 0; lock 0xFF lets it
    // through, even with alt 0. In the last row mode 1 sets the lock aside, and the stored 1 is
    // used.
    for (const Case c : {Case{0xFF, 0xFF, 0, 1}, Case{1, 0xFF, 0, 0}, Case{2, 1, 0, 0}, Case{0xFF, 0, 0, 1},
                         Case{1, 1, 1, 1}}) {
        ASSERT_EQ(fstest::SystemBoot([c] {
                      // Clears what the previous boot left in RAM, so that a rotation of 1 can
                      // come from the stored setting alone.
                      ResetDisplayState();
                      UIMMI_SetSettingLockForTest(UIMMI_SETTING_ROTATION, c.lock, c.alt);
                      UIMMI_SetEngineModeFlagForTest(c.mode);
                      HAL_InitDisplay();
                      EXPECT_EQ(HAL_GetMirrored(), 0u);  // allocation: unmirrored
                      HAL_LoadDisplaySettings();
                      EXPECT_EQ(HAL_GetDisplayFlip(), c.rotation) << int(c.lock) << int(c.alt);
                      // Loading the settings is what applies the rotation to the drawing; after
                      // the init alone the frame was still unmirrored.
                      EXPECT_EQ(HAL_GetMirrored(), c.rotation);
                      EXPECT_EQ(UIMMI_GetRotationFlag(), c.rotation);
                      EXPECT_EQ(UIMMI_GetDisplayType(), 1u);
                  }),
                  plat::RunEnd::kStopped);
    }
}

}  // namespace

}  // namespace display_test
