// The application side's inputs to call processing: the posts the "CP task"
// takes into its record, the status bits and their listeners, and the
// values the "PERS task" hands over.
#include "callproc/cp_app_inputs.h"

#include <gtest/gtest.h>

#include <vector>

#include "drivers/driver_support.h"

namespace cp_app_inputs_test {

namespace {

using drvtest::RunCalls;

drvtest::Result OnCp(std::function<void()> body) {
    return drvtest::OnBoard([body = std::move(body)] {
        CP_AppInputsResetForTest();
        body();
        CP_AppInputsResetForTest();
    });
}

// Each post changes the record only once the "CP task" runs its message.
TEST(CpAppInputs, PostsAreTakenInTheCpTask) {
    OnCp([] {
        const CP_AppInputsRecord* r = CP_GetAppInputsRecord();
        CP_PostTrunkedModeFlag(1);
        CP_PostAudioFlag(1, 0x5A);
        CP_PostAudioFlag(200, 7);
        CP_PostKeyRequestActive(1);
        EXPECT_EQ(CP_GetTrunkedModeFlag(), 0);
        EXPECT_EQ(r->audio_flags[1], 0);
        EXPECT_EQ(r->key_request_active, 0);
        EXPECT_EQ(RunCalls(OS_TASK_CP), 4u);
        EXPECT_EQ(r->posts_taken, 4u);
        EXPECT_EQ(CP_GetTrunkedModeFlag(), 1);
        EXPECT_EQ(r->audio_flags[1], 0x5A);
        EXPECT_EQ(r->audio_flags[200], 7);
        EXPECT_EQ(r->key_request_active, 1);

        // Later posts overwrite, in the order sent.
        CP_PostTrunkedModeFlag(0);
        CP_PostAudioFlag(1, 0);
        CP_PostKeyRequestActive(0);
        EXPECT_EQ(RunCalls(OS_TASK_CP), 3u);
        EXPECT_EQ(CP_GetTrunkedModeFlag(), 0);
        EXPECT_EQ(r->audio_flags[1], 0);
        EXPECT_EQ(r->audio_flags[200], 7);
        EXPECT_EQ(r->key_request_active, 0);
    });
}

struct Notice {
    uint32_t bit, level, word;
    bool operator==(const Notice&) const = default;
};
std::vector<Notice> g_first, g_second;
void First(uint32_t bit, uint32_t level, uint32_t word) { g_first.push_back({bit, level, word}); }
void Second(uint32_t bit, uint32_t level, uint32_t word) { g_second.push_back({bit, level, word}); }

// Bits 0..8 store the word and reach every listener; bit 9 is reported and
// changes nothing. A listener is registered once; a full table refuses.
TEST(CpAppInputs, StatusBitsReachEveryListener) {
    OnCp([] {
        g_first.clear();
        g_second.clear();
        ASSERT_TRUE(CP_AddStatusListener(&First));
        EXPECT_FALSE(CP_AddStatusListener(&First)) << "already registered";
        ASSERT_TRUE(CP_AddStatusListener(&Second));

        CP_NotifyStatusBits(0, 0, 0x81);
        CP_NotifyStatusBits(CP_STATUS_BIT_LAST, 1, 0x181);
        EXPECT_EQ(CP_GetAppInputsRecord()->status_word, 0x181u);
        const std::vector<Notice> both = {{0, 0, 0x81}, {8, 1, 0x181}};
        EXPECT_EQ(g_first, both);
        EXPECT_EQ(g_second, both);

        CP_NotifyStatusBits(CP_STATUS_BIT_LAST + 1, 1, 0xFFFF);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_STATUS_BIT));
        EXPECT_EQ(CP_GetAppInputsRecord()->status_word, 0x181u);
        EXPECT_EQ(g_first.size(), 2u);

        CP_RemoveStatusListener(&First);
        CP_NotifyStatusBits(3, 0, 0x10);
        EXPECT_EQ(g_first.size(), 2u);
        EXPECT_EQ(g_second.back(), (Notice{3, 0, 0x10}));

        // Room for CP_STATUS_LISTENERS in all.
        static CP_StatusListener* const extra[] = {
            [](uint32_t, uint32_t, uint32_t) {}, [](uint32_t, uint32_t, uint32_t) {},
            [](uint32_t, uint32_t, uint32_t) {}, [](uint32_t, uint32_t, uint32_t) {}};
        uint32_t taken = 1;  // Second
        for (CP_StatusListener* l : extra) taken += CP_AddStatusListener(l) ? 1 : 0;
        EXPECT_EQ(taken, CP_STATUS_LISTENERS);
    });
}

// The values of the "PERS task": the start kind, the arbitration switch and
// the channel mode (set keeps the argument, reset clears it).
TEST(CpAppInputs, HandedOverValuesAreKept) {
    OnCp([] {
        const CP_AppInputsRecord* r = CP_GetAppInputsRecord();
        CP_ReportStartKind(10);
        CP_SetAudioOutputArbitration(1);
        CP_SetChannelMode(0);
        EXPECT_EQ(r->start_kind, 10u);
        EXPECT_EQ(r->audio_arbitration, 1u);
        EXPECT_EQ(r->channel_mode_set, 1);
        EXPECT_EQ(r->channel_mode, 0u);
        CP_SetChannelMode(3);
        EXPECT_EQ(r->channel_mode, 3u);
        CP_ResetChannelMode();
        EXPECT_EQ(r->channel_mode_set, 0);
        EXPECT_EQ(r->channel_mode, 0u);
        CP_SetAudioOutputArbitration(0);
        EXPECT_EQ(r->audio_arbitration, 0u);
        EXPECT_EQ(RunCalls(OS_TASK_CP), 0u) << "nothing posted";
    });
}

}  // namespace

}  // namespace cp_app_inputs_test
