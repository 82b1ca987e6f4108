// The display descriptor: what the local LCD reports, geometry, when
// illumination is applied and how it is clamped, remote displays announcing
// themselves, queries, commands and replies.
#include <gtest/gtest.h>

#include <algorithm>

#include "drivers/lcd_fb.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_descriptor_test {

namespace {

using displaytest::AsMsg;
using displaytest::Bytes;
using displaytest::kRemoteNode;
using displaytest::kRemoteSub;
using displaytest::Number;
using displaytest::OnDisplay;
using displaytest::SentToPers;
using drvtest::Board;
using drvtest::Reported;

// Runs the body on the display fixture and turns a fatal stop inside it into a test failure that
// prints the stop code. A test that expects a fatal stop has to call OnDisplay itself, as the last
// one here does.
void OnRadio(std::function<void()> body) {
    const auto r = OnDisplay(std::move(body));
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DisplayDescriptor, TheFittedLcdAndNoLcd) {
    OnRadio([] {
        UIMMI_DisplayDescriptor d{};
        HAL_GetDisplayDescriptor(&d);
        EXPECT_EQ(d.width, 128);
        EXPECT_EQ(d.height, 60);
        EXPECT_EQ(d.scale_numerator, 252);
        EXPECT_EQ(d.scale_denominator, 252);
        EXPECT_EQ(d.type, 1u);
        EXPECT_EQ(d.highest_level, 3);
        EXPECT_EQ(d.flag, 0);
        EXPECT_EQ(d.panel_value, 255);
        EXPECT_FLOAT_EQ(UIMMI_GetDisplayScale(), 1.0f);
        // Panel type 0 means no LCD is fitted. The size passed with it is deliberately not zero:
        // the type alone decides, so 128 by 60 must not show up in the description below.
        UIMMI_SetPanelForTest(0, 128, 60);
        HAL_GetDisplayDescriptor(&d);
        const UIMMI_DisplayDescriptor zero{};
        // d still holds the fitted panel's values from above, so this passes only if the call
        // overwrites the whole structure. An early return for a missing panel would leave the old
        // width and fail here. The comparison covers every byte, including fields that have no
        // check of their own.
        EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
        EXPECT_EQ(HAL_IsDisplayFitted(), 0u);
        UIMMI_InitDisplayDescriptor();
        EXPECT_EQ(UIMMI_IsLocalDisplayStarted(), 0u);
        EXPECT_EQ(UIMMI_IsDisplayReady(), 0u);
        EXPECT_FLOAT_EQ(UIMMI_GetDisplayScale(), 1.0f);  // denominator 0
        UIMMI_SetDefaultDisplayDescriptor();
        EXPECT_EQ(UIMMI_GetDisplayWidth(), 96);
        EXPECT_EQ(UIMMI_GetDisplayHeight(), 60);
        UIMMI_SetDefaultDisplayDescriptor();
        // The default was requested twice but counts as one installation, so the second request
        // must find the default already in place and leave it.
        EXPECT_EQ(UIMMI_DefaultDescriptorInstalls(), 1u);
    });
}

TEST(DisplayDescriptor, HeightInBytesRoundsUp) {
    struct Case {
        uint16_t height, bytes;
    };
    // The byte height is the number of 8-pixel rows needed, (height + 7) / 8: 57 gives 64 / 8 = 8,
    // 65 gives 72 / 8 = 9, and 0 stays 0. The values sit on both sides of a multiple of 8, where
    // plain division would lose the last, partly used row.
    for (const Case c : {Case{60, 8}, Case{64, 8}, Case{57, 8}, Case{65, 9}, Case{8, 1}, Case{1, 1}, Case{0, 0}}) {
        OnRadio([c] {
            UIMMI_SetPanelForTest(1, 128, c.height);
            // The panel changes just before this and no init call follows, so both getters have to
            // reflect the new height by themselves.
            EXPECT_EQ(UIMMI_GetDisplayHeightBytes(), c.bytes) << c.height;
            uint32_t type = 0;
            uint16_t w = 0, h = 0, hb = 0;
            UIMMI_GetDisplayGeometry(&type, &w, &h, &hb);
            EXPECT_EQ(hb, c.bytes);
            EXPECT_EQ(h, c.height);
        });
    }
}

// Before the display is ready a level is only remembered; it is applied when
// the local display starts or the first description arrives.
TEST(DisplayIllumination, ALevelBeforeReadyIsAppliedWhenReady) {
    OnRadio([] {
        UIMMI_SetDisplayIllumination(2);
        // The panel must still be dark here. If the level reached it already, the check after the
        // start could not tell whether the start applied the remembered one.
        EXPECT_EQ(HAL_GetIlluminationForTest(), 0u);
        EXPECT_EQ(UIMMI_GetRememberedIllumination(), 2);
        UIMMI_StartDisplay();
        EXPECT_EQ(UIMMI_IsDisplayReady(), 1u);
        EXPECT_EQ(HAL_GetIlluminationForTest(), 2u);
        EXPECT_EQ(UIMMI_GetDisplayIllumination(), 2u);
        // Applying the level also clears the memory, so a later ready event has no old level to
        // apply over a newer one.
        EXPECT_EQ(UIMMI_GetRememberedIllumination(), UIMMI_NO_LEVEL);
    });
    OnRadio([] {  // no local LCD: the remote display's description makes it ready
        UIMMI_SetPanelForTest(0, 0, 0);
        UIMMI_SetDisplayIllumination(1);
        EXPECT_TRUE(SentToPers().empty());
        UIMMI_ApplyDisplayDescription(AsMsg(displaytest::Description(1, 128, 64, 3)));
        EXPECT_EQ(UIMMI_IsRemoteDisplayPresent(), 1u);
        const auto sent = SentToPers();
        // Exactly one message: the level is sent once, when the description arrives. Byte 8 is the
        // destination node, the word at 12 the command and byte 16 its argument.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UIMMI_MSG_DISPLAY_COMMAND);
        EXPECT_EQ(sent[0][8], kRemoteNode);
        EXPECT_EQ(be::Get32(&sent[0][12]), UIMMI_DISPLAY_CMD_ILLUMINATION);
        EXPECT_EQ(sent[0][16], 1);
        EXPECT_EQ(UIMMI_GetDisplayIllumination(), 1u);
        EXPECT_EQ(HAL_GetIlluminationForTest(), 0u);  // no local panel
    });
}

TEST(DisplayIllumination, ClampedToTheHighestLevelAndLeftAloneWithoutOne) {
    struct Case {
        uint8_t highest;
        uint32_t level, applied, current;
    };
    // With a highest level of 3, a request for 7 becomes 3, while 2 and 3 pass unchanged. With a
    // highest level of 0 the panel has no levels, so a request for 2 leaves both the panel and the
    // reported level at 0.
    for (const Case c : {Case{3, 7, 3, 3}, Case{3, 2, 2, 2}, Case{3, 3, 3, 3}, Case{0, 2, 0, 0}}) {
        OnRadio([c] {
            HAL_SetHighestLevelForTest(c.highest);
            UIMMI_StartDisplay();
            UIMMI_SetDisplayIllumination(c.level);
            EXPECT_EQ(HAL_GetIlluminationForTest(), c.applied) << int(c.highest) << " " << c.level;
            EXPECT_EQ(UIMMI_GetDisplayIllumination(), c.current) << int(c.highest) << " " << c.level;
        });
    }
}

TEST(DisplayDescriptor, ARemoteDescriptionWidensALocalDisplayOrReplacesNone) {
    // With a local panel the larger value wins field by field: width max(128, 160) = 160, height
    // max(60, 40) = 60, highest level max(3, 1) = 3. The scale is not merged; the local 252 stays
    // although the remote display reports 2/3.
    OnRadio([] {
        UIMMI_InitDisplayDescriptor();
        UIMMI_ApplyDisplayDescription(AsMsg(displaytest::Description(1, 160, 40, 1, 2, 3)));
        const UIMMI_DisplayDescriptor* d = UIMMI_GetDisplayDescriptorForTest();
        EXPECT_EQ(d->width, 160);
        EXPECT_EQ(d->height, 60);
        EXPECT_EQ(d->highest_level, 3);
        EXPECT_EQ(d->scale_numerator, 252);
    });
    // Without a local panel the remote values are taken as they are, even where they are smaller
    // than those of the usual LCD, and the scale becomes the remote 2/3.
    OnRadio([] {
        UIMMI_SetPanelForTest(0, 0, 0);
        UIMMI_ApplyDisplayDescription(AsMsg(displaytest::Description(1, 160, 40, 1, 2, 3)));
        const UIMMI_DisplayDescriptor* d = UIMMI_GetDisplayDescriptorForTest();
        EXPECT_EQ(d->type, 1u);
        EXPECT_EQ(d->width, 160);
        EXPECT_EQ(d->height, 40);
        EXPECT_EQ(d->highest_level, 1);
        EXPECT_FLOAT_EQ(UIMMI_GetDisplayScale(), 2.0f / 3.0f);
    });
    OnRadio([] {  // another type: no remote display, but the display is ready
        UIMMI_SetPanelForTest(0, 0, 0);
        UIMMI_ApplyDisplayDescription(AsMsg(displaytest::Description(2, 160, 40, 1)));
        EXPECT_EQ(UIMMI_IsRemoteDisplayPresent(), 0u);
        EXPECT_EQ(UIMMI_IsDisplayReady(), 1u);
        EXPECT_EQ(UIMMI_GetDisplayWidth(), 0);
    });
}

TEST(DisplayDescriptor, AQueryIsAnsweredToItsSourceWithTheDescription) {
    struct Case {
        uint32_t panel;
        uint32_t answered_type;
    };
    // Only panel type 1 is reported as a display. Type 2 has a size of 128 by 60 here and is still
    // answered with type 0, the same as no panel at all.
    for (const Case c : {Case{1, 1}, Case{2, 0}, Case{0, 0}}) {
        OnRadio([c] {
            UIMMI_SetPanelForTest(c.panel, c.panel == 0 ? 0 : 128, c.panel == 0 ? 0 : 60);
            Bytes q = displaytest::Incoming(UIMMI_MSG_DISPLAY_QUERY, UIMMI_DISPLAY_QUERY_BYTES);
            q[12] = 77;
            UIMMI_AnswerDisplayQuery(AsMsg(q));
            // The query also carries information: its byte 12 is stored in the descriptor as the
            // panel value, whatever panel is fitted.
            EXPECT_EQ(UIMMI_GetDisplayDescriptorForTest()->panel_value, 77);
            const auto sent = SentToPers();
            ASSERT_EQ(sent.size(), 1u);
            const Bytes& a = sent[0];
            EXPECT_EQ(Number(a), UIMMI_MSG_DISPLAY_DESCRIPTION);
            EXPECT_EQ(a.size(), UIMMI_DISPLAY_DESCRIPTION_BYTES);
            // Bytes 8 and 9 address the answer to the node and sub-address the query came from,
            // and byte 10 names the local node as sender.
            EXPECT_EQ(a[8], kRemoteNode);
            EXPECT_EQ(a[9], kRemoteSub);
            EXPECT_EQ(a[10], OS_GetLocalNodeId());
            EXPECT_EQ(be::Get32(&a[12]), c.answered_type) << c.panel;
            // The remaining fields are checked only for a reported display: width at 16, height at
            // 18, highest level at 20, then the scale's numerator at 22 and denominator at 24,
            // with the 16-bit fields in big-endian order.
            if (c.panel == 1) {
                EXPECT_EQ(be::Get16(&a[16]), 128);
                EXPECT_EQ(be::Get16(&a[18]), 60);
                EXPECT_EQ(a[20], 3);
                EXPECT_EQ(be::Get16(&a[22]), 252);
                EXPECT_EQ(be::Get16(&a[24]), 252);
            }
        });
    }
    // An announcement needs no query. It is addressed to the local node itself and sets a fixed
    // panel value in place of one taken from a query.
    OnRadio([] {
        UIMMI_AnnounceDisplay();
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][8], OS_GetLocalNodeId());
        EXPECT_EQ(UIMMI_GetDisplayDescriptorForTest()->panel_value, UIMMI_ANNOUNCED_PANEL_VALUE);
    });
}

TEST(DisplayCommands, EachCommandReachesItsPanelOperation) {
    // The panel settings after the command, from the start values
    // {level 0, value 0, option 0, mode 1, flag 0}.
    struct Case {
        uint32_t command;
        uint8_t argument;
        HAL_PanelSettings after;
    };
    // Arguments out of range are dropped, not clamped: command 2 with 4 leaves the level at 0, and
    // command 0 with 9 leaves the mode at 1. Command 6 turns its argument into a yes or no, so 9
    // is stored as 1. Command 7 changes none of the compared settings.
    for (const Case c : {Case{0, 2, {0, 0, 0, 0, 0}}, Case{0, 3, {0, 0, 0, 1, 0}}, Case{0, 9, {0, 0, 0, 1, 0}},
                         Case{2, 3, {3, 0, 0, 1, 0}}, Case{2, 4, {0, 0, 0, 1, 0}}, Case{3, 40, {0, 40, 0, 1, 0}},
                         Case{6, 9, {0, 0, 1, 1, 0}}, Case{6, 0, {0, 0, 0, 1, 0}}, Case{7, 1, {0, 0, 0, 1, 0}}}) {
        OnRadio([c] {
            UIMMI_StartDisplay();
            UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(c.command, c.argument)));
            HAL_PanelSettings s{};
            HAL_GetPanelSettings(&s);
            EXPECT_EQ(s.level, c.after.level) << c.command << "/" << int(c.argument);
            EXPECT_EQ(s.value, c.after.value) << c.command << "/" << int(c.argument);
            EXPECT_EQ(s.option, c.after.option) << c.command << "/" << int(c.argument);
            EXPECT_EQ(s.mode, c.after.mode) << c.command << "/" << int(c.argument);
            EXPECT_TRUE(SentToPers().empty());
        });
    }
}

// Panel mode off puts the controller to sleep and keeps frames off the
// panel; mode on wakes it and shows the frame drawn meanwhile.
TEST(DisplayCommands, PanelModeOffKeepsFramesOffThePanelUntilOn) {
    OnRadio([] {
        UIMMI_StartDisplay();
        UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(UIMMI_DISPLAY_CMD_PANEL, 2)));
        // Fills the frame with set pixels, so a frame that slips through to the sleeping panel
        // would show up as 0xFF bytes in its memory.
        HAL_ClearFrame(true);
        HAL_PushFrame(0);
        auto mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0; }));
        // No HAL_PushFrame follows, so switching the mode on has to transfer the waiting frame
        // itself.
        UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(UIMMI_DISPLAY_CMD_PANEL, 3)));
        mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xFF; }));
    });
}

TEST(DisplayCommands, FillIlluminationQueryAndStop) {
    OnRadio([] {
        UIMMI_StartDisplay();
        UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(UIMMI_DISPLAY_CMD_FILL, 1)));
        auto mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xFF; }));
        UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(UIMMI_DISPLAY_CMD_FILL, 0)));
        mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0; }));

        UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(UIMMI_DISPLAY_CMD_ILLUMINATION, 2)));
        EXPECT_EQ(HAL_GetIlluminationForTest(), 2u);

        UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(UIMMI_DISPLAY_CMD_QUERY_VALUE, 0)));
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), UIMMI_MSG_DISPLAY_REPLY);
        EXPECT_EQ(sent[0][8], kRemoteNode);
        // The word 1 marks a reply that carries the panel value in byte 16, as opposed to the word
        // 0 replies that switch indications in the next test.
        EXPECT_EQ(be::Get32(&sent[0][12]), 1u);
        EXPECT_EQ(sent[0][16], HAL_GetPanelValue());

        // Argument 1 switches the panel off and releases the draw buffer;
        // the display can start again afterwards.
        UIMMI_HandleDisplayCommand(AsMsg(displaytest::Command(UIMMI_DISPLAY_CMD_PANEL, 1)));
        EXPECT_EQ(UIMMI_GetRegisteredFrame(), nullptr);
        EXPECT_EQ(HAL_GetIlluminationForTest(), 0u);
        HAL_InitDisplay();
        EXPECT_NE(UIMMI_GetRegisteredFrame(), nullptr);
    });
}

TEST(DisplayCommands, RepliesSwitchTheAnswerIndications) {
    struct Case {
        uint32_t value;
        uint8_t argument;
        uint32_t on5, on6;
    };
    // Only replies with word 0 touch the indications: argument 1 switches on indication 5,
    // argument 0 indication 6. With word 1 the argument is a value, so even a 1 there must switch
    // on neither.
    for (const Case c : {Case{0, 1, 1, 0}, Case{0, 0, 0, 1}, Case{1, 1, 0, 0}}) {
        OnRadio([c] {
            Bytes r = displaytest::Incoming(UIMMI_MSG_DISPLAY_REPLY, UIMMI_DISPLAY_REPLY_BYTES);
            be::Put32(&r[12], c.value);
            r[16] = c.argument;
            UIMMI_HandleDisplayReply(AsMsg(r));
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(5), c.on5);
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), c.on6);
        });
    }
}

TEST(DisplayCommands, OffOnAndLevelSettingGoToTheRemoteDisplayToo) {
    OnRadio([] {
        UIMMI_StartDisplay();
        UIMMI_ApplyDisplayDescription(AsMsg(displaytest::Description(1, 128, 60, 3)));
        // Discards whatever the start and the description sent, so that the count of two below
        // covers only the calls that follow.
        SentToPers();
        UIMMI_DisplayOff();
        // The node argument selects one display. Level 2 goes out as a message only and level 1 is
        // set only on the local panel, so the local level ends at 1 and no third message appears.
        // The 4 is ignored and does not disturb the 1 set before it.
        UIMMI_SetDisplayLevelSetting(2, kRemoteNode);
        UIMMI_SetDisplayLevelSetting(1, OS_GetLocalNodeId());
        UIMMI_SetDisplayLevelSetting(4, OS_GetLocalNodeId());  // not a level
        HAL_PanelSettings s{};
        HAL_GetPanelSettings(&s);
        EXPECT_EQ(s.mode, 0u);
        EXPECT_EQ(s.level, 1u);
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(be::Get32(&sent[0][12]), UIMMI_DISPLAY_CMD_PANEL);
        EXPECT_EQ(sent[0][16], 2);
        EXPECT_EQ(be::Get32(&sent[1][12]), UIMMI_DISPLAY_CMD_LEVEL);
        EXPECT_EQ(sent[1][16], 2);
    });
}

// The draw buffer's release goes through the display module before the
// buffer is freed, so stopping and starting again is no fatal stop.
TEST(DisplayDescriptor, StopThenInitAgainIsNoFatalStop) {
    OnRadio([] {
        UIMMI_StartDisplay();
        HAL_StopDisplay();
        HAL_InitDisplay();
        // The second round shows that a restarted display can be stopped as cleanly as the first
        // one, so HAL_InitDisplay has to register the new buffer again.
        HAL_StopDisplay();
        HAL_InitDisplay();
        EXPECT_NE(UIMMI_GetRegisteredFrame(), nullptr);
    });
    // Calls OnDisplay directly because the fatal stop is the expected result: clearing the draw
    // buffer this way, outside the regular stop, must not pass silently.
    const auto r = OnDisplay([] { UIMMI_SetLcdDrawBuffer(nullptr); });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace uimmi_descriptor_test
