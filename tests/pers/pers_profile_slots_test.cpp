// The channel profile slot machine: the profile read and applied, the two
// stages of the slot machine, mode events and the observation timing.
#include "pers/pers_profile_slots.h"

#include <gtest/gtest.h>

#include "drivers/audio_route.h"
#include "drivers/hal_board.h"
#include "storage/db_memimage.h"
#include "storage/nv_store.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/trunking/trk_support.h"

namespace pers_profile_slots_test {

namespace {

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Result;
using dsptest::RunCalls;

std::vector<std::string> g_calls;
void Decided(const PERS_ProfileDecision* d) {
    g_calls.push_back("decide " + std::to_string(d->mode) + "/" + std::to_string(d->level) + "/" +
                      std::to_string(d->end_time));
}
void ModeCb(uint32_t m) { g_calls.push_back("mode " + std::to_string(m)); }
void LevelCb(uint32_t l) { g_calls.push_back("level " + std::to_string(l)); }
bool g_hook_answer = false;
bool Hook() { return g_hook_answer; }

// Windows (50 ms units): first stage 100..500 ms, end phase 50..250 ms,
// levels 200..400 ms, mode 2 600..1000 ms.
PERS_ProfileRecord Profile(bool extra, bool a, bool b, bool c) {
    PERS_ProfileRecord r{};
    r.extra_flag = extra;
    const uint32_t bounds[8] = {2, 1, 4, 12, 10, 5, 8, 20};
    std::copy(bounds, bounds + 8, r.bounds);
    r.flag_a = a;
    r.flag_b = b;
    r.flag_c = c;
    r.slot_count = 4;
    for (uint16_t& code : r.codes) code = PERS_PROFILE_CODE_END;
    r.decide = Decided;
    return r;
}

Result OnProfile(std::function<void()> body, const char* overlay = nullptr) {
    static std::function<void()> b;
    static std::vector<uint8_t> image;
    image = overlay == nullptr ? std::vector<uint8_t>{} : trktest::TrunkedConfig(overlay).Build();
    b = std::move(body);
    NV_ResetForTest();  // no settings store on this boot
    return OnDsp([] {
        if (!image.empty()) {
            DB_MemReset();
            DB_SetClassAccess(DB_MemClassAccess());
            DB_SetUseAllowedCheck(nullptr);
            DB_LoadAll(1);
            DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
            DB_InstallVersion(1, DB_OpenInstance(1, 1));
            ASSERT_TRUE(DB_IsLoaded(1));
        }
        PERS_ProfileResetForTest();
        PERS_ProfileRegister(ModeCb, nullptr, LevelCb);
        g_calls.clear();
        g_hook_answer = false;
        b();
        if (!image.empty()) {
            DB_SetClassAccess(nullptr);
            DB_MemReset();
        }
    });
}

using Calls = std::vector<std::string>;
constexpr uint16_t Mode(uint32_t slot, uint16_t mode) { return static_cast<uint16_t>(mode << (3 * slot)); }

// Codes 5..16 become masks, neighbouring equal values are merged, 31000
// ends the list; the applied payload carries the codes, the converted
// values and the mode flag; the offsets are b + a/10 either way.
TEST(ProfileSlots, LoadMapsCodesAndApplies) {
    const Result r = OnProfile(
        [] {
            IO_AudioRequestClient(9);
            IO_AudioApplyClientRequests();
            Dsp().ClearLog();
            PERS_ProfileRecord rec = Profile(true, false, false, false);
            rec.second_flag = 1;
            rec.a = 7;
            rec.b = 2;
            rec.reference = 14134;  // / 10 = 1413: mode flag 1 with the second flag
            rec.slot_count = 6;
            PERS_ProfileLoad(0, &rec);
            EXPECT_EQ(std::vector<uint16_t>(rec.codes, rec.codes + 7),
                      (std::vector<uint16_t>{8, 16, 24, 100, 2048, 31000, 31000}));
            EXPECT_TRUE(dsptest::Reported(PERS_ERR_PROFILE_COUNT_BUILT));
            EXPECT_TRUE(dsptest::Reported(PERS_ERR_PROFILE_COUNT_TAKEN));
            EXPECT_EQ(PERS_ProfileSlotCount(), 4);
            EXPECT_EQ(PERS_ProfileUpperOffset(), 2);  // 2.7
            EXPECT_EQ(PERS_ProfileLowerOffset(), -2);
            ASSERT_EQ(Dsp().requests().size(), 1u);
            const auto words = dsptest::Words(Dsp().requests()[0]);
            ASSERT_EQ(words.size(), 52u);
            EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 9),
                      (std::vector<uint16_t>{7, 2, 1413, 1, 8, 16, 24, 100, 2048}));
            EXPECT_EQ(words[20], static_cast<uint16_t>(HAL_ConvertTemperature(300, 14134)));
            EXPECT_EQ(words[36], static_cast<uint16_t>(HAL_ConvertTemperature(0, 14134)));
            // Without the extra flag the mode flag is 1 whatever the reference.
            rec.extra_flag = 0;
            rec.reference = 0;
            PERS_ProfileApply(&rec);
            EXPECT_EQ(PERS_ProfilePayload()[7], 1);
            rec.extra_flag = 1;
            rec.second_flag = 0;
            PERS_ProfileApply(&rec);
            EXPECT_EQ(PERS_ProfilePayload()[7], 0);
        },
        "0x012504 = 5 6 6 7 100 100 16 31000 9\n0x012505 = 300\n");
    EXPECT_FALSE(r.fatal) << r.code;
}

// The first stage keeps modes 1 and 3 inside their window and mode 2
// inside its own (or always with the extra flag); what follows depends on
// the flags.
TEST(ProfileSlots, FirstStage) {
    struct Case {
        const char* what;
        bool extra, c;
        uint16_t word;
        uint16_t time;
        uint32_t state;
        std::vector<uint32_t> slots;
        Calls calls;
    };
    const Case cases[] = {
        {"mode 1 outside its window: none left, reset", false, false, Mode(0, 1), 50, 1, {0, 0, 0, 0}, {}},
        {"flag C: the first mode-2 slot decided", false, true, Mode(0, 1) | Mode(1, 2) | Mode(2, 2), 700, 1,
         {0, 0, 0, 0}, {"decide 2/0/0"}},
        {"mode 1 in its window waits for the levels", false, false, Mode(0, 1) | Mode(1, 2), 300, 2,
         {1u << 16, 0, 0, 0}, {}},
        {"only mode 2 left without flag C: reset", false, false, Mode(1, 2), 700, 1, {0, 0, 0, 0}, {}},
        {"extra flag: mode 2 kept anywhere, waits", true, true, Mode(1, 2) | Mode(3, 5), 50, 2, {0, 2u << 16, 0, 0},
         {}},
    };
    for (const Case& c : cases) {
        const Result r = OnProfile([&c] {
            PERS_ProfileRecord rec = Profile(c.extra, true, true, c.c);
            PERS_ProfileApply(&rec);
            PERS_ProfileWord(c.word, c.time);
            EXPECT_EQ(PERS_ProfileMachineState(), c.state) << c.what;
            std::vector<uint32_t> slots;
            for (uint32_t i = 0; i < 4; ++i) slots.push_back(PERS_ProfileSlot(i));
            EXPECT_EQ(slots, c.slots) << c.what;
            EXPECT_EQ(g_calls, c.calls) << c.what;
            EXPECT_FALSE(dsptest::Reported(PERS_ERR_PROFILE_STATE)) << c.what;
        });
        EXPECT_FALSE(r.fatal) << c.what;
    }
}

// The second stage sets the levels; a slot whose level is not 2 or 4, or
// whose time is outside the level window, is cleared; the first matching
// slot is decided with the end time.
TEST(ProfileSlots, SecondStageAndEndMark) {
    const Result r = OnProfile([] {
        // extra flag clear: mode 3 with level 2 and flag B
        PERS_ProfileRecord rec = Profile(false, false, true, false);
        PERS_ProfileApply(&rec);
        PERS_ProfileWord(Mode(0, 1) | Mode(1, 3), 300);
        PERS_ProfileWord(Mode(0, 2) | Mode(1, 2), 300);
        EXPECT_EQ(g_calls, Calls{"decide 3/2/0"});  // mode 1 level 2 needs flag A
        EXPECT_EQ(PERS_ProfileMachineState(), 1u);
        EXPECT_TRUE(PERS_ProfileIsIdle());

        // level 3: cleared, nothing left (reported outside state 2)
        g_calls.clear();
        PERS_ProfileWord(Mode(0, 1), 300);
        EXPECT_FALSE(PERS_ProfileIsIdle());
        PERS_ProfileWord(Mode(0, 3), 300);
        EXPECT_EQ(PERS_ProfileMachineState(), 1u);
        EXPECT_TRUE(dsptest::Reported(PERS_ERR_PROFILE_STATE));
        // level 2 but outside the level window: cleared as well
        PERS_ProfileWord(Mode(1, 3), 300);
        PERS_ProfileWord(Mode(1, 2), 450);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(PERS_ProfileMachineState(), 1u);

        // extra flag: end mark, then mode 1 level 4 with flag B, end time 0xFFFF
        rec = Profile(true, false, true, false);
        PERS_ProfileApply(&rec);
        PERS_ProfileWord(Mode(0, 1), 300);
        PERS_ProfileWord(PERS_PROFILE_END_MARK, 300);
        EXPECT_EQ(PERS_ProfileMachineState(), 3u);
        PERS_ProfileWord(Mode(0, 4), 250);
        EXPECT_EQ(g_calls, Calls{"decide 1/4/65535"});
        EXPECT_EQ(PERS_ProfileMachineState(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Mode events map by the extra flag, only while the module is active.
TEST(ProfileSlots, ModeEvents) {
    const Result r = OnProfile([] {
        auto post = [](uint16_t kind, uint16_t value) {
            const PERS_ProfileModeRecord m{kind, value, PERS_PROFILE_END_MARK};
            PERS_ProfilePostModeEvent(&m);
            RunCalls(OS_TASK_CP);
        };
        PERS_ProfileRecord rec = Profile(false, false, false, false);
        PERS_ProfileApply(&rec);
        post(1, 2);  // inactive
        EXPECT_TRUE(g_calls.empty());
        PERS_ProfileSetActive(1);
        EXPECT_TRUE(PERS_ProfileIsActive());
        post(1, 2);
        post(3, 2);
        post(2, 0);
        post(1, 4);  // nothing without the extra flag
        EXPECT_EQ(g_calls, (Calls{"mode 0", "mode 1", "mode 2"}));
        g_calls.clear();
        rec = Profile(true, false, false, false);
        PERS_ProfileApply(&rec);
        post(1, 2);
        post(1, 4);
        post(3, 4);
        post(2, 0);  // nothing with it
        EXPECT_EQ(g_calls, (Calls{"mode 0", "mode 1", "mode 2"}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Code 0 resets the timing and tells the level callback 0; the first code
// after it starts the observation (level 1) with the 300 ms settle phase,
// whose codes are not used, unless the hook answers true; four
// observations go to the slot machine with their combined times.
TEST(ProfileSlots, ObservationTiming) {
    const Result r = OnProfile([] {
        PERS_ProfileRecord rec = Profile(false, true, false, false);
        PERS_ProfileApply(&rec);
        PERS_ProfileObserve(Mode(0, 1), 10);
        EXPECT_EQ(PERS_ProfileTimingState(), 1u);
        EXPECT_FALSE(PERS_ProfileTimerIdle());
        PERS_ProfileObserve(Mode(0, 1), 10);
        PERS_ProfileObserve(Mode(0, 1), 10);
        PERS_ProfileObserve(Mode(0, 1), 10);
        EXPECT_EQ(PERS_ProfileMachineState(), 1u);  // settling: nothing used
        PERS_ProfileObserve(0, 0);
        EXPECT_TRUE(PERS_ProfileTimerIdle());
        EXPECT_EQ(g_calls, (Calls{"level 1", "level 1", "level 1", "level 1", "level 0"}));

        // The hook skips the settle phase. The fourth observation hands the
        // ring over: two words of mode 7 (not kept: reset), then mode 1 at
        // 150 ms (first stage) and level 2 at 250 ms (decided).
        g_calls.clear();
        PERS_ProfileRegister(ModeCb, Hook, LevelCb);
        g_hook_answer = true;
        PERS_ProfileObserve(0x7, 100);
        PERS_ProfileObserve(0x7, 0);
        PERS_ProfileObserve(Mode(0, 1), 50);
        EXPECT_EQ(PERS_ProfileMachineState(), 1u);
        EXPECT_EQ(g_calls, (Calls{"level 1", "level 1", "level 1"}));
        PERS_ProfileObserve(Mode(0, 2), 100);
        EXPECT_EQ(g_calls, (Calls{"level 1", "level 1", "level 1", "level 1", "decide 1/2/0"}));
        EXPECT_TRUE(PERS_ProfileTimerIdle());  // a decision opens a new window

        // Without a code for 15 s the observation is abandoned.
        g_calls.clear();
        PERS_ProfileObserve(Mode(0, 1), 150);
        EXPECT_EQ(PERS_ProfileTimingState(), 1u);
        cyg_thread_delay(1510);
        RunCalls(OS_TASK_CP);
        EXPECT_TRUE(PERS_ProfileTimerIdle());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace pers_profile_slots_test
