// Illumination: start values from the settings items and the user-interface
// database, the automatic off timer around held keys, force-off reasons,
// the brightness step, the mode and its codes, and the keypad level sent to
// an announced external keypad. Virtual time only.
#include <gtest/gtest.h>

#include "gui/gui_popup.h"
#include "drivers/panel_head.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_keys.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_engine_run.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"

namespace uimmi_illumination_test {

namespace {

using perstest::Bytes;

// Runs the engine's call-messages while virtual time passes.
void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
    }
}

uint32_t Item(uint32_t item) {
    uint8_t b[4] = {};
    NV_ReadItem(item, b, sizeof b);
    return be::Get32(b);
}

// The keypad levels sent to the "PERS task" (0x2403), as the head link
// reads them.
std::vector<uint32_t> KeypadLevels() {
    std::vector<uint32_t> out;
    for (const Bytes& m : perstest::Numbered(perstest::Take(OS_TASK_PERS), UIMMI_MSG_KEYPAD_LEVEL)) {
        EXPECT_EQ(m.size(), UIMMI_KEYPAD_LEVEL_BYTES);
        HEAD_HandleMessage(perstest::Msg(m));
        out.push_back(HEAD_GetCommand());
    }
    return out;
}

class Illumination : public dbtest::DbFixture {
protected:
    // User-interface database fields 0x22601..0x22603, 0x22617, 0x22618.
    void LoadUi(uint32_t mode, uint32_t seconds, uint32_t step, uint32_t restart_with_light = 1,
                uint32_t key_events_follow = 0) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        b.AddTable(0x26, 1,
                   dbtest::Fields({{0x01, FieldSpec{8, 1}},
                                   {0x02, FieldSpec{32, 1}},
                                   {0x03, FieldSpec{8, 1}},
                                   {0x17, FieldSpec{8, 1}},
                                   {0x18, FieldSpec{8, 1}}}))
            .Set(0x01, 0, 0, mode)
            .Set(0x02, 0, 0, seconds)
            .Set(0x03, 0, 0, step)
            .Set(0x17, 0, 0, restart_with_light)
            .Set(0x18, 0, 0, key_events_follow);
        ASSERT_TRUE(Load(b));
    }

    static void Run(std::function<void()> body) {
        mmitest::RunOnEngine(
            std::move(body),
            [] {
                UIMMI_IlluminationResetForTest();
                UIMMI_LinkResetForTest();
                GUI_PopupRequestResetForTest();
                UIMMI_IlluminationInit();
            },
            [] { UIMMI_IlluminationResetForTest(); });
    }
};

TEST_F(Illumination, StartValues) {
    // Without the database: mode 0, step 2, one second.
    Run([] {
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);
        EXPECT_EQ(UIMMI_GetIlluminationStep(), 2u);
        EXPECT_EQ(UIMMI_GetIlluminationOffPeriod(), 1000u);
        EXPECT_EQ(UIMMI_GetMinimumIlluminationStep(), 1u);
    });
    // Field 0x22602 = 0 gives 1000 ms; step 0 becomes 1.
    LoadUi(2, 0, 0);
    Run([] {
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_ON);
        EXPECT_EQ(UIMMI_GetIlluminationStep(), 1u);
        EXPECT_EQ(UIMMI_GetIlluminationOffPeriod(), 1000u);
        // The stored mode and step win over the database.
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_AUTO);
        UIMMI_StartIllumination();
        UIMMI_SetIlluminationStep(3, 1);
        EXPECT_EQ(Item(UIMMI_SETTING_ILLUM_MODE), 1u);
        EXPECT_EQ(Item(UIMMI_SETTING_ILLUM_STEP), 3u);
        UIMMI_IlluminationInit();
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_AUTO);
        EXPECT_EQ(UIMMI_GetIlluminationStep(), 3u);
    });
    LoadUi(1, 7, 3);
    Run([] { EXPECT_EQ(UIMMI_GetIlluminationOffPeriod(), 7000u); });
}

// Automatic mode with a 5 s period: a key held 10 s keeps the light on;
// it goes off 5 s after the release. Two keys: the release of one does not
// start the timer, and a timer that runs out while a key is held does nothing.
TEST_F(Illumination, AutomaticOffTimerFollowsHeldKeys) {
    LoadUi(1, 5, 2);
    Run([] {
        UIMMI_StartIllumination();
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0) << "automatic starts dark";
        UIMMI_IlluminationKeyPressed();
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 2u);
        Advance(10000);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1);
        UIMMI_IlluminationKeyReleased();
        Advance(4900);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1);
        Advance(200);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0);

        // Light on by an event, then two keys held while the timer runs out.
        UIMMI_RestartBacklightTimer(1);
        UIMMI_IlluminationKeyPressed();
        UIMMI_IlluminationKeyPressed();
        Advance(6000);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1) << "the timer ran out with keys held";
        UIMMI_IlluminationKeyReleased();
        Advance(6000);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1) << "one key is still held";
        UIMMI_IlluminationKeyReleased();
        UIMMI_IlluminationKeyReleased();  // not below 0
        EXPECT_EQ(UIMMI_GetHeldKeyCount(), 0u);
        Advance(5100);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0);
    });
}

// Key events follow the keys only with option 0x22618; the timer restarts
// with the light only with option 0x22617.
TEST_F(Illumination, OptionsOfKeyEventsAndRestart) {
    LoadUi(1, 2, 2, 0, 0);
    Run([] {
        UIMMI_StartIllumination();
        UIMMI_IlluminationKeyEvent(1);
        EXPECT_EQ(UIMMI_GetHeldKeyCount(), 0u);
        UIMMI_RestartBacklightTimerByOption();
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0) << "restart without the light";
    });
    LoadUi(1, 2, 2, 1, 1);
    Run([] {
        UIMMI_StartIllumination();
        UIMMI_IlluminationKeyEvent(1);
        EXPECT_EQ(UIMMI_GetHeldKeyCount(), 1u);
        UIMMI_IlluminationKeyEvent(0);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1);
        Advance(2100);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0);
        UIMMI_RestartBacklightTimerIfOption();
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1);
    });
}

TEST_F(Illumination, ForceOffAndLock) {
    LoadUi(2, 5, 3);
    Run([] {
        UIMMI_StartIllumination();
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 3u);
        UIMMI_SetForceOff(0x4);
        UIMMI_SetIlluminationOn(1);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0) << "a force-off reason keeps it dark";
        UIMMI_SetForceOff(0x1);
        UIMMI_ClearForceOff(0x4, 0);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0) << "one reason is left";
        UIMMI_ClearForceOff(0x1, 0);
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 3u) << "mode 2: on again without restart";

        // The lock holds its step until unlocked, force-off or not.
        UIMMI_LockIllumination(1);
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 1u);
        UIMMI_SetForceOff(0x2);
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 1u);
        UIMMI_UnlockIllumination();
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 0u);
        UIMMI_ClearForceOff(0x2, 0);

        // Mode 0: clearing without restart stays dark.
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_OFF);
        UIMMI_SetForceOff(0x8);
        UIMMI_ClearForceOff(0x8, 0);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0);
        UIMMI_SetForceOff(0x8);
        UIMMI_ClearForceOff(0x8, 1);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1);
    });
}

TEST_F(Illumination, LevelsAndSteps) {
    struct Case {
        uint32_t on, step, force;
        uint32_t level;
        bool reported;
    } const cases[] = {
        {1, 1, 0, 1, false}, {1, 2, 0, 2, false}, {1, 3, 0, 3, false}, {1, 9, 0, 2, false},
        {1, 0, 0, 0, true},  {0, 3, 0, 0, false}, {1, 3, 2, 0, false},
    };
    Run([&cases] {
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            UIMMI_SelectIlluminationLevels(c.on, c.step, c.force);
            EXPECT_EQ(UIMMI_GetDisplayLevel(), c.level) << c.step;
            EXPECT_EQ(perstest::Reported(54), c.reported) << c.step;
        }
    });
    Run([] {
        // Before start-up the step is only remembered, then applied.
        EXPECT_EQ(UIMMI_SetIlluminationStep(3, 1), 0u);
        EXPECT_EQ(UIMMI_GetIlluminationStep(), 2u);
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_ON);
        UIMMI_StartIllumination();
        EXPECT_EQ(UIMMI_GetIlluminationStep(), 3u);
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 3u);
        EXPECT_EQ(Item(UIMMI_SETTING_ILLUM_STEP), 3u);
        // Step 0 stores 1.
        UIMMI_SetIlluminationStep(0, 1);
        EXPECT_EQ(UIMMI_GetIlluminationStep(), 1u);
        EXPECT_EQ(Item(UIMMI_SETTING_ILLUM_STEP), 1u);
        EXPECT_EQ(UIMMI_GetDisplayLevel(), 1u);
    });
}

TEST_F(Illumination, ModeToggleAndCodes) {
    Run([] {
        STANDIN_Reset();
        UIMMI_ToggleIlluminationMode(1);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF) << "not active: nothing";
        UIMMI_StartIllumination();
        UIMMI_ToggleIlluminationMode(0);  // 0 means 2
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_ON);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1);
        EXPECT_EQ(GUI_LastPopupTextForTest(), 3u);
        EXPECT_EQ(UIMMI_IlluminationModeToCode(), 85u);
        UIMMI_ToggleIlluminationMode(2);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0);
        EXPECT_EQ(GUI_LastPopupTextForTest(), 4u);
        EXPECT_EQ(UIMMI_IlluminationModeToCode(), 1u);
        EXPECT_EQ(STANDIN_Count("UIMMI_SetSlotIndicationOff"), 1u);

        UIMMI_SetIlluminationModeFromCode(84);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_AUTO);
        EXPECT_EQ(Item(UIMMI_SETTING_ILLUM_MODE), 1u);
        UIMMI_SetIlluminationModeFromCode(7);
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);

        // Leaving automatic mode is not stored; forcing on is mode 2, not stored.
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_AUTO);
        UIMMI_LeaveAutomaticMode();
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_OFF);
        EXPECT_EQ(Item(UIMMI_SETTING_ILLUM_MODE), 1u);
        UIMMI_ForceIlluminationOn();
        EXPECT_EQ(UIMMI_GetIlluminationMode(), UIMMI_ILLUM_ON);
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 1);
        EXPECT_EQ(Item(UIMMI_SETTING_ILLUM_MODE), 1u);
        UIMMI_StopIllumination();
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0);
        UIMMI_ForceIlluminationOn();
        EXPECT_EQ(UIMMI_IlluminationIsOn(), 0) << "stopped: nothing";
    });
}

// The keypad level reaches the external keypad only once it has announced
// itself (0x805E with a non-zero byte 8; a zero byte does nothing).
TEST_F(Illumination, KeypadLevelToTheAnnouncedKeypad) {
    Run([] {
        HEAD_ResetForTest();
        UIMMI_SetKeypadIlluminationReport(0);
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_ON);
        UIMMI_StartIllumination();
        UIMMI_SetIlluminationStep(2, 0);
        EXPECT_TRUE(KeypadLevels().empty());
        EXPECT_EQ(UIMMI_GetKeypadLevel(), 2u);

        OS_EventMessage lost{{12, UIMMI_MSG_HEAD_LINK, OS_MSG_KIND_QUEUED}, 0, {}};
        UIMMI_HandleHeadEvent(&lost.header);
        UIMMI_SetIlluminationStep(2, 0);
        EXPECT_TRUE(KeypadLevels().empty());

        OS_EventMessage identified{{12, UIMMI_MSG_HEAD_LINK, OS_MSG_KIND_QUEUED}, 1, {}};
        UIMMI_HandleHeadEvent(&identified.header);
        UIMMI_SetIlluminationStep(2, 0);
        EXPECT_EQ(KeypadLevels(), (std::vector<uint32_t>{2}));
        UIMMI_SetIlluminationOn(0);
        EXPECT_EQ(KeypadLevels(), (std::vector<uint32_t>{0}));
        EXPECT_EQ(UIMMI_GetKeypadLevel(), 0u);
        UIMMI_SetKeypadIlluminationReport(0);
        HEAD_ResetForTest();
    });
}

}  // namespace

}  // namespace uimmi_illumination_test
