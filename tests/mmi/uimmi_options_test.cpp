// UI options and persisted toggles: toggle C following A at start only,
// the notices, mode reports and writes of the setters, toggles D and E
// started from the setting locks without a write, the show-once notice
// flags, the indication-function switch, the state snapshot and the
// database options that stop the radio when database 2 is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_locks.h"
#include "mmi/uimmi_options.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/mmi/indreq_support.h"
#include "tests/mmi/statusbar_observer.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/uimmi_switch_support.h"
#include "tests/storage/db_test_support.h"

namespace uimmi_options_test {

namespace {

using namespace switchtest;

// A storage board with the options, locks and requests at power-on.
void OnOptions(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    OnView(0, [] {
        UIMMI_OptionsResetForTest();
        UIMMI_LocksResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        STANDIN_Reset();
        b();
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        UIMMI_LocksResetForTest();
    });
}

// The mode report codes (0x1CA1) sent to the "PERS task" since the last call.
std::vector<uint32_t> ModeReports() {
    std::vector<uint32_t> codes;
    for (const Bytes& m : SentToPers()) {
        if (perstest::Number(m) == 0x1CA1) {
            EXPECT_EQ(m.size(), 16u);
            codes.push_back(be::Get32(&m[12]));
        }
    }
    return codes;
}

void PutWord(uint32_t item, uint32_t value) {
    uint8_t b[4];
    be::Put32(b, value);
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(item, b, 4);
    NV_Commit(nullptr);
}
void PutByte(uint32_t item, uint8_t value) {
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(item, &value, 1);
    NV_Commit(nullptr);
}
uint32_t Word(uint32_t item) {
    uint8_t b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    NV_ReadItem(item, b, 4);
    return be::Get32(b);
}
uint8_t Byte(uint32_t item) {
    uint8_t v = 0xEE;
    NV_ReadItem(item, &v, 1);
    return v;
}

// Toggle C stored as 2 takes toggle A's state at start; later changes of A
// send C's report again but leave C as it is.
TEST(UiOptions, ToggleCStoredAsTwoFollowsAAtStartOnly) {
    OnOptions([] {
        PutWord(UIMMI_ITEM_OPTION_A, 1);
        PutWord(UIMMI_ITEM_OPTION_C, 2);
        UIMMI_InitOption86();
        const indreqtest::Recording rec;
        UIMMI_InitOptions87And88();
        EXPECT_EQ(UIMMI_GetOption88(), 1u);
        EXPECT_EQ(UIMMI_GetOption88Raw(), 2u);
        EXPECT_EQ(rec.Indications(), "+41q -42q +39q") << "C on, B on (no database: on)";
        SentToPers();

        UIMMI_SetOption86(0);
        EXPECT_EQ(ModeReports(), (std::vector<uint32_t>{UIMMI_MODE_A_OFF, UIMMI_MODE_C_ON}));
        EXPECT_EQ(UIMMI_GetOption88(), 1u) << "C does not follow A any more";
        EXPECT_EQ(Word(UIMMI_ITEM_OPTION_A), 0u);
        EXPECT_EQ(Word(UIMMI_ITEM_OPTION_C), 2u) << "C's item untouched";

        // Once C is set, A's changes no longer report it.
        UIMMI_SetOption88(0);
        EXPECT_EQ(ModeReports(), std::vector<uint32_t>{UIMMI_MODE_C_OFF});
        UIMMI_ToggleOption86();
        EXPECT_EQ(ModeReports(), std::vector<uint32_t>{UIMMI_MODE_A_ON});
    });
}

// Leaving the engine's start state loads every stored toggle at once: A from
// its item, C (stored as 2) following A, and flag 194 cleared.
TEST(UiOptions, StoredSettingsLoadTogether) {
    OnOptions([] {
        PutWord(UIMMI_ITEM_OPTION_A, 1);
        PutWord(UIMMI_ITEM_OPTION_C, 2);
        UIMMI_SetFlag194(1);
        UIMMI_ApplyStoredSettings();
        EXPECT_EQ(UIMMI_GetOption86(), 1u);
        EXPECT_EQ(UIMMI_GetOption88(), 1u);
        EXPECT_EQ(UIMMI_GetOption88Raw(), 2u);
        EXPECT_EQ(UIMMI_GetFlag194(), 0u);
    });
}

// Values other than 0 and 1 for toggles A and C: an error report instead of
// the mode report, and both of their indications off.
TEST(UiOptions, ToggleAAndCRefuseOtherValues) {
    struct Case {
        const char* name;
        void (*set)(uint32_t);
        const char* indications;
    } const cases[] = {
        {"A", UIMMI_SetOption86, "-24 -25"},
        {"C", UIMMI_SetOption88, "-41 -42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnOptions([&c] {
            SentToPers();
            const indreqtest::Recording rec;
            c.set(5);
            EXPECT_TRUE(ModeReports().empty());
            EXPECT_TRUE(perstest::Reported(3211));
            EXPECT_EQ(rec.Indications(), c.indications);
        });
    }
}

// Toggle B: a notice only on a change; the report and the write always.
TEST(UiOptions, ToggleBNoticeOnlyOnAChange) {
    OnOptions([] {
        UIMMI_InitOptions87And88();
        ASSERT_EQ(UIMMI_GetOption87(), 1u);
        SentToPers();
        PutByte(UIMMI_ITEM_OPTION_B, 7);
        {
            const indreqtest::Recording rec;
            UIMMI_SetOption87(1, 1);
            EXPECT_EQ(rec.Texts(), 0u);
            EXPECT_EQ(rec.Indications(), "+39q");
        }
        EXPECT_EQ(ModeReports(), std::vector<uint32_t>{UIMMI_MODE_B_ON});
        EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_B), 1u);
        const indreqtest::Recording rec;
        UIMMI_ToggleOption87();
        EXPECT_EQ(rec.LastText(), 326u);
        UIMMI_ToggleOption87();
        EXPECT_EQ(rec.LastText(), 313u);
        EXPECT_EQ(ModeReports(), (std::vector<uint32_t>{UIMMI_MODE_B_OFF, UIMMI_MODE_B_ON}));
    });
}

// Toggle D starts from the setting lock of index 0 (0 on, 1 off, 2 the
// item); toggle E from index 1. A start never writes items 90 and 91.
TEST(UiOptions, TogglesDAndEStartFromTheLocksWithoutWriting) {
    struct Case {
        const char* name;
        uint8_t lock, alt;
        uint8_t item;
        uint8_t on;
    } const cases[] = {
        {"forced on, item 0", 0, 2, 0, 1},
        {"forced off, item 1", 1, 2, 1, 0},
        {"alternate forced on", 2, 0, 0, 1},
        {"left to the user: the item", 2, 2, 1, 1},
        {"left to the user: the item 0", 2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnOptions([&c] {
            UIMMI_SetSettingLockForTest(0, c.lock, c.alt);
            UIMMI_SetSettingLockForTest(1, c.lock, c.alt);
            PutByte(UIMMI_ITEM_OPTION_D, c.item);
            PutByte(UIMMI_ITEM_OPTION_E, c.item);
            SentToPers();
            const indreqtest::Recording rec;
            UIMMI_InitOption90();
            UIMMI_InitOption91();
            EXPECT_EQ(UIMMI_GetOption90(), c.on);
            EXPECT_EQ(UIMMI_GetOption91(), c.on);
            const std::string sign = c.on != 0 ? "+" : "-";
            EXPECT_EQ(rec.Indications(), sign + "22q " + sign + "20q");
            EXPECT_EQ(rec.Texts(), 0u);
            EXPECT_EQ(ModeReports(), (std::vector<uint32_t>{c.on != 0 ? UIMMI_MODE_D_ON : UIMMI_MODE_D_OFF,
                                                            c.on != 0 ? UIMMI_MODE_E_ON : UIMMI_MODE_E_OFF}));
            EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_D), c.item);
            EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_E), c.item);
            EXPECT_EQ(STANDIN_Count("GUI_SetStatusIcon5"), 0u) << "not at start";
        });
    }
}

// Notify 1 (a UI function code) shows the text and writes the item; 0 and
// 2 change the value, report and indication but leave the item. Toggle E
// does its key slot first, then the status icon, then the text.
TEST(UiOptions, TogglesDAndEWriteOnlyWithNotify1) {
    const statusbartest::LogRequests status_bar_requests;
    OnOptions([] {
        UIMMI_SetSettingLockForTest(0, 2, 2);
        UIMMI_SetSettingLockForTest(1, 2, 2);
        PutByte(UIMMI_ITEM_OPTION_D, 0);
        PutByte(UIMMI_ITEM_OPTION_E, 0);
        UIMMI_InitOption90();
        UIMMI_InitOption91();
        {
            const indreqtest::Recording rec;
            UIMMI_ToggleOption90(0);
            UIMMI_ToggleOption91(2);
            EXPECT_EQ(rec.Indications(), "+22q +20q");
            EXPECT_EQ(rec.Texts(), 0u);
            EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_D), 0u);
            EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_E), 0u);
        }
        const indreqtest::Recording rec;
        UIMMI_ToggleOption90(1);
        EXPECT_EQ(rec.LastText(), 104u);
        EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_D), 0u);
        UIMMI_SetOption90(1, 1);
        EXPECT_EQ(rec.LastText(), 103u);
        EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_D), 1u);

        std::vector<std::string> order;
        static std::vector<std::string>* seen;
        seen = &order;
        STANDIN_SetHook([](const char* name, const OS_Message*) { seen->emplace_back(name); });
        UIMMI_ToggleOption91(1);
        STANDIN_SetHook(nullptr);
        EXPECT_EQ(rec.LastText(), 119u);
        EXPECT_EQ(Byte(UIMMI_ITEM_OPTION_E), 0u);
        EXPECT_EQ(order, (std::vector<std::string>{"UIMMI_SetSlotIndicationOff", "GUI_SetStatusIcon5"}));
        EXPECT_EQ(rec.Indications(), "-22 +22 -20");
    });
}

// The show-once flags: with option 0x2262C clear every query answers 1 and
// marking does nothing; set, a marked notice is no longer pending.
TEST(UiOptions, NoticeOnceFlagsFollowTheOption) {
    for (const uint32_t option : {0u, 1u}) {
        SCOPED_TRACE(option);
        OnOptions([option] {
            AddRecord(kSlotNode8, true);
            const uidbtest::UiDatabase db({{0x2262C, {1, option}}});
            UIMMI_ResetNoticeFlags(UIMMI_GetCurOnceFlags());
            EXPECT_EQ(UIMMI_NoticePending3(), 1u);
            UIMMI_MarkNoticeShown3();
            EXPECT_EQ(UIMMI_NoticePending3(), option != 0 ? 0u : 1u);
            EXPECT_EQ(UIMMI_NoticePending2(), 1u) << "only byte 3";
            UIMMI_ResetNoticeFlags(UIMMI_GetCurOnceFlags());
            EXPECT_EQ(UIMMI_NoticePending3(), 1u) << "a new record view";
        });
    }
}

// Disabling the indication functions reports 5 and asks the "PERS task" to
// stop every function (0x1CA0, id 203, action 2); the snapshot carries the
// flag and the toggles.
TEST(UiOptions, IndicationFunctionSwitchAndSnapshot) {
    OnOptions([] {
        AddRecord(kSlotNode8, true);
        PutWord(UIMMI_ITEM_OPTION_A, 3);
        UIMMI_InitOption86();
        UIMMI_InitOptions87And88();
        SentToPers();
        UIMMI_DisableIndicationFunctions();
        const std::vector<Bytes> sent = SentToPers();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(perstest::Number(sent[0]), 0x1CA1);
        EXPECT_EQ(be::Get32(&sent[0][12]), UIMMI_MODE_FUNCTIONS_DISABLED);
        EXPECT_EQ(perstest::Number(sent[1]), 0x1CA0);
        EXPECT_EQ(UIMMI_AreIndicationFunctionsEnabled(), 0u);

        UIMMI_PostStateSnapshot(kNode8);
        std::vector<Bytes> snap = SentToPers();
        ASSERT_EQ(snap.size(), 1u);
        const Bytes& s = snap[0];
        ASSERT_EQ(s.size(), 32u);
        EXPECT_EQ(perstest::Number(s), 0x1C6E);
        EXPECT_EQ(s[8], kNode8);
        EXPECT_EQ(s[12], 0u) << "functions disabled";
        EXPECT_EQ(be::Get32(&s[16]), 1u) << "A non-zero is sent as 1";
        EXPECT_EQ(s[20], 1u) << "B on";
        EXPECT_EQ(s[31], 1u) << "the node on display";
        EXPECT_EQ(be::Get32(&s[24]), 0u);
        EXPECT_EQ(s[28], 0u);
        EXPECT_EQ(s[29], 0u);
        EXPECT_EQ(s[30], 0u) << "the engine value";

        // C, D and E on: the raw C word, then the D and E bytes, each in its place.
        UIMMI_SetOption88(1);
        UIMMI_SetOption90(0, 1);
        UIMMI_SetOption91(1, 0, 1);
        SentToPers();
        UIMMI_PostStateSnapshot(kNode8);
        snap = SentToPers();
        ASSERT_EQ(snap.size(), 1u);
        EXPECT_EQ(be::Get32(&snap[0][24]), 1u);
        EXPECT_EQ(snap[0][28], 1u);
        EXPECT_EQ(snap[0][29], 1u);
        EXPECT_EQ(snap[0][30], 0u);

        UIMMI_EnterIndicationLock();
        UIMMI_LeaveIndicationLock();
        EXPECT_EQ(ModeReports(), (std::vector<uint32_t>{UIMMI_MODE_FUNCTIONS_DISABLED, UIMMI_MODE_FUNCTIONS_ENABLED}));
        EXPECT_EQ(UIMMI_AreIndicationFunctionsEnabled(), 1u);
    });
}

// Options of database 2: a missing database stops the radio, except for
// 0x26401 (2) and 0x2263A (0); item 89 answers for 0x26403 once set, and
// the database bit is written there the first time.
TEST(UiOptions, DatabaseOptions) {
    OnOptions([] {
        EXPECT_EQ(UIMMI_GetDbOption26401(), 2u);
        EXPECT_EQ(UIMMI_GetDbOption2263A(), 0u);
        const uidbtest::UiDatabase db({{0x26403, {1, 1}}, {0x26405, {8, 2}}, {0x26409, {8, 30}}});
        ASSERT_TRUE(NV_Begin());
        NV_ResetItem(UIMMI_ITEM_TOGGLE_122);
        NV_Commit(nullptr);
        EXPECT_EQ(UIMMI_IsDbFlag26403(), 1u);
        EXPECT_EQ(Byte(UIMMI_ITEM_TOGGLE_122), 1u);
        PutByte(UIMMI_ITEM_TOGGLE_122, 0);
        EXPECT_EQ(UIMMI_IsDbFlag26403(), 0u) << "the item once set";
        EXPECT_EQ(UIMMI_IsDbOption26405Two(), 1u);
        EXPECT_EQ(UIMMI_IsDbOption26405One(), 0u);
        EXPECT_EQ(UIMMI_GetInactivityTimeout(), 30u);
    });
    const dbtest::Stop stop = dbtest::RunForStop([] { (void)UIMMI_GetDbOption26400(); });
    EXPECT_TRUE(stop.stopped);
    EXPECT_EQ(stop.code, 1315u);
}

}  // namespace

}  // namespace uimmi_options_test
