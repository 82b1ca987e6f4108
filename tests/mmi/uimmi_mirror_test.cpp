// The frame buffer and display mirroring: frames drawn in engine state 11
// go out as compressed differences, an unchanged frame sends nothing, the
// 15 s timer forces a complete frame, and received updates replace or
// combine the screen; pieces that do not fit are dropped.
#include <gtest/gtest.h>

#include <algorithm>

#include "drivers/lcd_fb.h"
#include "system/util_rle.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_mirror_test {

namespace {

using displaytest::AsMsg;
using displaytest::Bytes;
using displaytest::Number;
using displaytest::OnDisplay;
using displaytest::SentToPers;
using drvtest::Board;
using drvtest::Reported;

constexpr uint32_t kFrame = 1024;

void OnRadio(std::function<void()> body) {
    const auto r = OnDisplay(std::move(body));
    EXPECT_FALSE(r.fatal) << r.code;
}

// The display started, the frame buffer set up, the engine mirroring.
void StartMirroring() {
    UIMMI_StartDisplay();
    UIMMI_FrameBufferInit();
    UIMMI_SetEngineStateForTest(UIMMI_ENGINE_ERROR_DISPLAY);
}

Bytes Drawn() {
    const uint8_t* f = HAL_GetFrameDescriptor()->frame;
    return Bytes(f, f + kFrame);
}

Bytes Mirror() {
    const UIMMI_FrameBuffer* fb = UIMMI_GetFrameBufferForTest();
    return Bytes(fb->frame, fb->frame + fb->size);
}

// The frame an update's payload decodes to.
Bytes Decoded(const Bytes& update) {
    const uint32_t length = be::Get16(&update[16]);
    Bytes out(kFrame, 0);
    uint32_t produced = kFrame;
    UTIL_RleDecompress(&update[UIMMI_SCREEN_UPDATE_PAYLOAD_AT], out.data(), length, &produced);
    EXPECT_EQ(produced, kFrame);
    return out;
}

Bytes Packed(const Bytes& diff) {
    Bytes out(UTIL_RleMaxCompressedSize(static_cast<uint32_t>(diff.size())));
    out.resize(UTIL_RleCompress(diff.data(), out.data(), static_cast<uint32_t>(diff.size())));
    return out;
}

void Draw(int x, int y) {
    drvtest::Drawing d(Pw_BLACK);
    d.ops.set_pixel(&d.gc, x, y);
}

TEST(Mirroring, DrawnFramesGoOutAsDifferencesAndAnUnchangedFrameSendsNothing) {
    OnRadio([] {
        StartMirroring();
        EXPECT_EQ(HAL_GetFrameObserverForTest(), UIMMI_OnFrameDrawn);
        Draw(3, 9);
        HAL_PushFrame(0);
        auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& first = sent[0];
        EXPECT_EQ(Number(first), UIMMI_MSG_SCREEN_UPDATE);
        EXPECT_EQ(first.size(), UIMMI_SCREEN_UPDATE_BYTES);
        EXPECT_EQ(first[12], 0);  // not a full frame
        EXPECT_EQ(first[13], 1);
        EXPECT_EQ(first[14], 1);
        EXPECT_EQ(Decoded(first), Drawn());
        EXPECT_EQ(Mirror(), Drawn());

        HAL_PushFrame(0);  // the same frame again
        EXPECT_TRUE(SentToPers().empty());

        Draw(100, 50);
        HAL_PushFrame(0);
        sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        Bytes expected(kFrame, 0);
        expected[(50 / 8) * 128 + 100] = Drawn()[(50 / 8) * 128 + 100];  // only the new dot's byte
        EXPECT_EQ(Decoded(sent[0]), expected);
    });
}

TEST(Mirroring, TheFifteenSecondTimerMakesTheNextUpdateComplete) {
    OnRadio([] {
        StartMirroring();
        Draw(10, 10);
        HAL_PushFrame(0);
        SentToPers();
        cyg_thread_delay(UIMMI_MIRROR_PERIOD_MS / 10 - 10);
        EXPECT_EQ(displaytest::RunEngineCalls(), 0u);
        cyg_thread_delay(20);
        EXPECT_EQ(displaytest::RunEngineCalls(), 1u);
        EXPECT_EQ(UIMMI_IsFullFramePendingForTest(), 1u);
        HAL_PushFrame(0);  // unchanged, yet complete
        auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][12], 1);
        EXPECT_EQ(Decoded(sent[0]), Drawn());
        EXPECT_EQ(UIMMI_IsFullFramePendingForTest(), 0u);
        // The timer runs on: another period, another complete frame.
        cyg_thread_delay(UIMMI_MIRROR_PERIOD_MS / 10 + 10);
        EXPECT_EQ(displaytest::RunEngineCalls(), 1u);
        HAL_PushFrame(0);
        sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][12], 1);
    });
}

TEST(Mirroring, OutsideStateElevenNothingIsSentButFramesAreKept) {
    OnRadio([] {
        StartMirroring();
        UIMMI_SetEngineStateForTest(13);
        Draw(1, 1);
        HAL_PushFrame(0);
        EXPECT_TRUE(SentToPers().empty());
        EXPECT_EQ(Mirror(), Drawn());
    });
}

TEST(Mirroring, FramesBeforeTheFrameBufferExistAreNotCopiedAndDoNotStop) {
    OnRadio([] {
        UIMMI_StartDisplay();
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_ERROR_DISPLAY);
        Draw(1, 1);
        HAL_PushFrame(0);  // no observer registered
        const HAL_DrawnFrame frame = {128, 8, HAL_GetFrameDescriptor()->frame};
        UIMMI_OnFrameDrawn(&frame);
        EXPECT_TRUE(SentToPers().empty());
        EXPECT_EQ(UIMMI_GetFrameBufferForTest()->frame, nullptr);
    });
    // Sending, receiving and clearing without the buffers, and a second
    // set-up, are fatal stops.
    for (int which = 0; which < 4; ++which) {
        const auto r = OnDisplay([which] {
            UIMMI_SetEngineStateForTest(UIMMI_ENGINE_ERROR_DISPLAY);
            if (which == 0) UIMMI_SendFrameUpdate();
            if (which == 1) UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(false, 1, 1, {}, 0)));
            if (which == 2) UIMMI_FrameBufferClearShadow();
            if (which == 3) {
                UIMMI_FrameBufferInit();
                UIMMI_FrameBufferInit();
            }
        });
        EXPECT_TRUE(r.fatal) << which;
    }
}

// A full-frame update replaces the screen; any other is combined with it.
TEST(Mirroring, ReceivedUpdatesReplaceOrCombineAndReachThePanel) {
    OnRadio([] {
        StartMirroring();
        UIMMI_SetEngineStateForTest(0);
        Bytes a(kFrame, 0), b(kFrame, 0);
        a[0] = 0x0F;
        a[500] = 0x81;
        b[0] = 0xF0;
        b[1023] = 0x01;
        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, 1, 1, Packed(a), uint16_t(Packed(a).size()))));
        EXPECT_EQ(Mirror(), a);
        EXPECT_EQ(UIMMI_FrameReceived(), 1u);
        EXPECT_EQ(Drawn(), a);  // copied to the panel's draw buffer
        const auto mem = Board().panel.memory();
        EXPECT_EQ(mem[500], 0x81);

        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(false, 1, 1, Packed(b), uint16_t(Packed(b).size()))));
        Bytes combined = a;
        for (uint32_t i = 0; i < kFrame; ++i) combined[i] = uint8_t(a[i] ^ b[i]);
        EXPECT_EQ(Mirror(), combined);

        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, 1, 1, Packed(b), uint16_t(Packed(b).size()))));
        EXPECT_EQ(Mirror(), b);
        EXPECT_FALSE(Reported(481));
        EXPECT_FALSE(Reported(482));
    });
}

TEST(Mirroring, AnUpdateInTwoPiecesIsAppliedAtItsLastPiece) {
    OnRadio([] {
        StartMirroring();
        Bytes a(kFrame, 0);
        for (uint32_t i = 0; i < kFrame; i += 3) a[i] = uint8_t(i * 7 + 1);
        const Bytes packed = Packed(a);
        const size_t half = packed.size() / 2;
        const Bytes one(packed.begin(), packed.begin() + long(half)), two(packed.begin() + long(half), packed.end());
        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, 2, 1, one, uint16_t(one.size()))));
        EXPECT_EQ(UIMMI_FrameReceived(), 0u);
        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, 2, 2, two, uint16_t(two.size()))));
        EXPECT_EQ(UIMMI_FrameReceived(), 1u);
        EXPECT_EQ(Mirror(), a);
    });
}

// The work buffer holds (1024 x 257) / 256 + 1 = 1029 bytes; a payload may
// claim up to 1282 and more than its message holds. Such a piece is
// dropped (481) and gathering starts again.
TEST(Mirroring, PiecesThatDoNotFitTheWorkBufferOrTheirMessageAreDropped) {
    struct Case {
        uint8_t count, index;
        uint16_t length;
    };
    for (const Case c : {Case{1, 1, 1282}, Case{1, 1, 1030}, Case{1, 1, 1283}, Case{1, 1, 0xFFFF}, Case{2, 3, 10},
                         Case{0, 0, 10}}) {
        OnRadio([c] {
            StartMirroring();
            const Bytes junk(1282, 0x5A);
            UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, c.count, c.index, junk, c.length)));
            EXPECT_TRUE(Reported(481)) << c.length;
            EXPECT_EQ(UIMMI_FrameReceived(), 0u);
            EXPECT_EQ(Mirror(), Bytes(kFrame, 0));
            // Gathering starts again: a good update after it applies.
            Bytes a(kFrame, 0);
            a[7] = 0x42;
            UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, 1, 1, Packed(a), uint16_t(Packed(a).size()))));
            EXPECT_EQ(Mirror(), a);
        });
    }
    OnRadio([] {  // a second piece that would overflow what the first gathered
        StartMirroring();
        const Bytes big(1000, 0x11);
        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(false, 2, 1, big, 1000)));
        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(false, 2, 2, big, 100)));
        EXPECT_TRUE(Reported(481));
        EXPECT_EQ(UIMMI_FrameReceived(), 0u);
    });
    OnRadio([] {  // a message shorter than its payload claims
        StartMirroring();
        Bytes m = displaytest::Update(false, 1, 1, Bytes(20, 1), 20);
        m.resize(30);
        reinterpret_cast<OS_Message*>(m.data())->length = 30;
        UIMMI_ReceiveFrameUpdate(AsMsg(m));
        EXPECT_TRUE(Reported(481));
    });
}

TEST(Mirroring, AShortOrLongDecodedUpdateIsReportedAndStillApplied) {
    OnRadio([] {
        StartMirroring();
        Bytes part(512, 0x3C);
        const Bytes packed = Packed(part);
        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, 1, 1, packed, uint16_t(packed.size()))));
        EXPECT_TRUE(Reported(482));
        Bytes expected(kFrame, 0);
        std::fill(expected.begin(), expected.begin() + 512, 0x3C);
        EXPECT_EQ(Mirror(), expected);
    });
}

// A remote display wider and taller than the local LCD widens the
// descriptor, and so the mirror; copying its frames to the panel stays
// inside the draw buffer the LCD was given.
TEST(Mirroring, ARemoteDisplayLargerThanTheLcdIsCopiedOnlyAsFarAsTheDrawBuffer) {
    OnRadio([] {
        UIMMI_StartDisplay();
        UIMMI_ApplyDisplayDescription(AsMsg(displaytest::Description(1, 160, 80, 3)));
        ASSERT_EQ(UIMMI_GetDisplayWidth(), 160);
        ASSERT_EQ(UIMMI_GetDisplayHeightBytes(), 10);
        UIMMI_FrameBufferInit();
        ASSERT_EQ(UIMMI_GetFrameBufferForTest()->size, 1600u);
        Bytes a(1600, 0xA5);
        const Bytes packed = Packed(a);
        UIMMI_ReceiveFrameUpdate(AsMsg(displaytest::Update(true, 1, 1, packed, uint16_t(packed.size()))));
        EXPECT_EQ(Mirror(), a);
        EXPECT_EQ(Drawn(), Bytes(kFrame, 0xA5));  // 8 rows of 128 of it
        EXPECT_FALSE(Reported(529));
        EXPECT_FALSE(Reported(530));
        HAL_StopDisplay();  // freeing the draw buffer checks its guard bytes
    });
}

TEST(Mirroring, ClearingTheShadowMakesTheNextUpdateWholeAndTheTimerCanBeDeleted) {
    OnRadio([] {
        StartMirroring();
        Draw(5, 5);
        HAL_PushFrame(0);
        SentToPers();
        UIMMI_FrameBufferClearShadow();
        HAL_PushFrame(0);
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Decoded(sent[0]), Drawn());
        UIMMI_DeleteMirrorTimer();
        UIMMI_DeleteMirrorTimer();  // no timer any more: nothing
        cyg_thread_delay(UIMMI_MIRROR_PERIOD_MS / 10 + 10);
        EXPECT_EQ(displaytest::RunEngineCalls(), 0u);
    });
}

}  // namespace

}  // namespace uimmi_mirror_test
