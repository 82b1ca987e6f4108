// The engine's attachment values: the system type mapping, the asks before
// the first attachment, the start-up notice replacement rules, the engine
// mask's release, the stored text item and the power variant's standby
// display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_popup.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/mmi/indreq_support.h"
#include "tests/pers/pers_feature_support.h"
#include "mmi/uimmi_ctrlhead.h"

namespace uimmi_attach_test {

namespace {

void OnRadio(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        UIMMI_AttachResetForTest();
        UIMMI_OptionsResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_FilterResetForTest();  // the engine phase as at power-on
        UISCR_SetScreen243Enabled(0);
        UIMMI_KnobFunctionsResetForTest();
        b();
        UIMMI_IndReqResetForTest();
    });
}

// The attachment's radio kind -> MMI system type (1 is conventional).
TEST(MmiAttach, SystemTypeFromRadioKind) {
    struct Case {
        uint32_t kind, type;
        bool not_conventional, type2;
    } const cases[] = {
        {0, 1, false, false}, {1, 0, true, false}, {2, 2, true, true}, {5, 5, true, false},
    };
    for (const Case& c : cases) {
        OnRadio([&c] {
            UIMMI_SetSystemType(c.kind);
            EXPECT_EQ(UIMMI_GetSystemType(), c.type) << c.kind;
            EXPECT_EQ(UIMMI_IsNotConventional(), c.not_conventional) << c.kind;
            EXPECT_EQ(UIMMI_IsSystemType2(), c.type2) << c.kind;
            EXPECT_EQ(SYSERR_RecentCount(), 0u) << "attached before the ask";
        });
    }
}

// Asked before any attachment: error 180 and the answer of type 0.
TEST(MmiAttach, SystemType2BeforeAttachmentIsReported) {
    OnRadio([] {
        EXPECT_FALSE(UIMMI_IsSystemType2());
        EXPECT_TRUE(drvtest::Reported(180));
    });
}

// Which start-up notice is kept: (pending value, pending source) then the
// new (value, source) -> the value kept.
TEST(MmiAttach, StartupNoticeReplacement) {
    struct Case {
        uint32_t v1, s1, v2, s2, kept;
    } const cases[] = {
        {0, 0, 5, 0, 5},  // value 0 from source 0 may be replaced
        {0, 1, 5, 0, 0},  // value 0 from source 1 stays
        {3, 1, 5, 0, 5},  // a value from source 1 may be replaced
        {3, 0, 5, 0, 3},  // a value from source 0 stays
        {0, 0, 0, 1, 0},  // a new value 0 never replaces
    };
    for (const Case& c : cases) {
        OnRadio([&c] {
            UIMMI_RecordStartupNotice(1, c.v1, c.s1);
            UIMMI_RecordStartupNotice(2, c.v2, c.s2);
            EXPECT_EQ(UIMMI_IsStartupNoticePending(), 1);
            EXPECT_EQ(UIMMI_GetStartupNoticeValue(), c.kept)
                << c.v1 << "/" << c.s1 << " then " << c.v2 << "/" << c.s2;
            EXPECT_EQ(UIMMI_GetStartupNoticeSlot(), c.kept == c.v2 && c.v2 != c.v1 ? 2 : 1);
        });
    }
}

// The knobs re-evaluate once, when the last engine mask bit goes.
TEST(MmiAttach, EngineMaskReleaseReevaluatesKnobsOnce) {
    OnRadio([] {
        UIMMI_SetEngineMaskBits(1, 2 | 4);
        UIMMI_SetEngineMaskBits(0, 2);
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        EXPECT_EQ(UIMMI_KnobReevaluationsForTest(), 0u);
        EXPECT_TRUE(UIMMI_IsEngineMaskSet());
        UIMMI_SetEngineMaskBits(0, 4);
        UIMMI_SetEngineMaskBits(0, 4);
        EXPECT_FALSE(UIMMI_IsEngineMaskSet());
        perstest::Take(OS_TASK_UIMMI_ENGINE);
        EXPECT_EQ(UIMMI_KnobReevaluationsForTest(), 1u);
    });
}

// The stored text keeps at most 128 characters in item 85.
TEST(MmiAttach, StoredTextIsCut) {
    OnRadio([] {
        char out[200] = {};
        EXPECT_EQ(UIMMI_LoadStoredText(out, sizeof out), 0);
        const std::string text(200, 'a');
        UIMMI_SaveStoredText(text.c_str());
        EXPECT_EQ(UIMMI_LoadStoredText(out, sizeof out), 1);
        EXPECT_EQ(std::strlen(out), UIMMI_STORED_TEXT_MAX);
        char small[10] = {};
        EXPECT_EQ(UIMMI_LoadStoredText(small, sizeof small), 1);
        EXPECT_EQ(std::string(small), std::string(9, 'a'));
    });
}

// Power variant 0 while the standby display flag is set clears the flag and
// its item.
TEST(MmiAttach, PowerVariantZeroClearsStandbyFlag) {
    OnRadio([] {
        UIMMI_SaveStandbyDisplayFlag(1);
        UIMMI_StorePowerVariant(2);
        UIMMI_SetSystemType(2);
        EXPECT_TRUE(UIMMI_IsStandbyDisplay());
        UIMMI_StorePowerVariant(0);
        EXPECT_EQ(UIMMI_GetStandbyDisplayFlag(), 0);
        uint8_t item = 1;
        NV_ReadItem(UIMMI_ITEM_STANDBY_DISPLAY, &item, 1);
        EXPECT_EQ(item, 0);
    });
}

// 0x1C0B type 2: a type-2 radio whose record is active starts the standby
// display; on another system type it only notifies.
TEST(MmiAttach, PowerVariantTwoStartsStandbyOnlyOnType2) {
    struct Case {
        uint32_t kind, activity;
        bool standby;
    } const cases[] = {{2, 3, true}, {2, 6, false}, {0, 3, false}};
    for (const Case& c : cases) {
        OnRadio([&c] {
            UIMMI_SetSystemType(c.kind);
            UIMMI_RecordsResetForTest();
            UIMMI_AddRadioRecord(1, 0, 1);
            UIMMI_SelectRecord(0);
            UIMMI_GetRadioRecord(0)->data->activityState = c.activity;
            const indreqtest::Recording rec;
            UIMMI_SetPowerVariant(2);
            EXPECT_TRUE(UIMMI_IsPowerVariant2());
            EXPECT_EQ(UIMMI_GetStandbyDisplayFlag(), c.standby ? 1 : 0) << c.kind << "/" << c.activity;
            // Notified: indication 0 with text 109; standby: the indication lock.
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(0), c.standby ? 0u : 1u);
            EXPECT_EQ(rec.LastText(), c.standby ? 0u : 109u);
            EXPECT_EQ(UIMMI_AreIndicationFunctionsEnabled(), c.standby ? 0 : 1);
        });
    }
}

// The mode value set: below 10 and one of 1, 2, 6, 7, 9.
TEST(MmiAttach, ModeValueSet) {
    OnRadio([] {
        for (uint32_t v = 0; v < 12; ++v) {
            UIMMI_SetModeValue(v);
            const bool in = v == 1 || v == 2 || v == 6 || v == 7 || v == 9;
            EXPECT_EQ(UIMMI_IsModeValueInSet(), in) << v;
            EXPECT_EQ(UIMMI_IsModeValue9(), v == 9) << v;
        }
    });
}

// 0x1C72 by its kind (u32 at 16): the notice each kind gives, with the
// radio's situation that chooses between two.
TEST(MmiAttach, Handle1C72ByKind) {
    struct Case {
        uint32_t kind;
        uint32_t radio_kind;  // 0x1C6A kind (0 conventional)
        uint8_t screen_243;
        const char* indications;  // the notice's indication requests
        uint32_t text;            // and its text
        uint32_t timed;           // timed pop-ups
    } const cases[] = {
        {0, 0, 0, "-60 -58", 0, 0},  // cancel 58
        {1, 0, 0, "+60", 0, 0},      // notice 60 (value 77)
        {2, 1, 0, "+56", 131, 0},    // 56 with text 131
        {2, 1, 1, "", 0, 0},
        {3, 0, 0, "+58", 56, 0},     // 58 repeated
        {4, 0, 0, "+58", 0, 1},      // 58 timed
        {5, 0, 0, "", 889, 0},
        {6, 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        OnRadio([&c] {
            UIMMI_SetSystemType(c.radio_kind);
            UISCR_SetScreen243Enabled(c.screen_243);
            STANDIN_Reset();
            uint8_t m[20] = {};
            auto* h = reinterpret_cast<OS_Message*>(m);
            h->length = sizeof m;
            h->number = 0x1C72;
            be::Put32(m + 12, 77);
            be::Put32(m + 16, c.kind);
            const indreqtest::Recording rec;
            const uint32_t popups = GUI_PopupRequestCountForTest();
            UIMMI_Handle1C72(h);
            EXPECT_EQ(rec.Indications(), c.indications) << "kind " << c.kind;
            EXPECT_EQ(rec.LastText(), c.text) << "kind " << c.kind;
            EXPECT_EQ(GUI_PopupRequestCountForTest() - popups - rec.Texts(), c.timed) << "kind " << c.kind;
        });
    }
}

// Without database 2 the option check passes mode option 2.
TEST(MmiAttach, OptionsWithoutDatabaseGiveModeOption2) {
    OnRadio([] {
        UIMMI_ValidateOptions();
        EXPECT_EQ(UIMMI_GetModeOption(), 2u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

}  // namespace

}  // namespace uimmi_attach_test
