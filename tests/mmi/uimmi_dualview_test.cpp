// The dual view: refusals of the key and of the off switch, the mode cycle
// with its persisted item 94 (big-endian) and its 0x1CF9 reports, and the
// call-display checks of the current record's active call.
#include <gtest/gtest.h>

#include "mmi/uimmi_display_service.h"
#include "mmi_screens/screens/uiscr_engine_links.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_patterns.h"
#include "storage/nv_store.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_dualview_test {

namespace {

using namespace switchtest;

uint32_t StoredMode() {
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    NV_ReadItem(UIMMI_ITEM_DUAL_VIEW_MODE, bytes, sizeof bytes);
    return be::Get32(bytes);
}

// With one record, or while the current record holds, the dual-view key
// and the cycle only give the refusal; nothing is posted or written.
TEST(DualView, KeyRefusedWithOneRecordOrHoldOn) {
    struct Case {
        const char* name;
        bool second;
        bool hold;
    } const cases[] = {{"one record", false, false}, {"hold on", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnView(0, [&c] {
            AddRecord(kSlotNode8, true);
            if (c.second) AddRecord(kSlotNode9, false);
            DataOf(0)->holdOn = c.hold ? 1 : 0;
            UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
            UIMMI_IndReqResetForTest();
            SentToPers();
            UIMMI_DualViewKey();
            UIMMI_DualViewCycle();
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 2u);
            EXPECT_EQ(drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {}), 0u);
            EXPECT_TRUE(SentToPers().empty());
            EXPECT_EQ(UIMMI_GetDualViewMode(), UIMMI_DUAL_OFF);
        });
    }
}

// Switching off in single view is refused and writes nothing.
TEST(DualView, OffInSingleViewIsRefused) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        AddRecord(kSlotNode9, false);
        UIMMI_WriteDualViewMode(7);  // a mark the refusal must leave
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
        UIMMI_IndReqResetForTest();
        SentToPers();
        UIMMI_DualViewOff();
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6), 1u);
        EXPECT_EQ(StoredMode(), 7u);
        EXPECT_TRUE(SentToPers().empty());
    });
}

// The cycle 0 -> 1 -> 2 -> 1 and off: every change is item 94 at once
// (big-endian) and one 0x1CF9 with the swap shown.
TEST(DualView, ModeChangesArePersistedAndReported) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        AddRecord(kSlotNode9, false);
        SentToPers();
        struct Step {
            void (*op)();
            uint32_t mode;
            uint8_t swapShown;
        } const steps[] = {
            {UIMMI_DualViewCycle, 1, 0},
            {UIMMI_DualViewCycle, 2, 1},
            {UIMMI_DualViewCycle, 1, 0},
            {UIMMI_DualViewOff, 0, 0},
        };
        for (const Step& s : steps) {
            s.op();
            EXPECT_EQ(UIMMI_GetDualViewMode(), s.mode);
            EXPECT_EQ(StoredMode(), s.mode);
            EXPECT_EQ(UIMMI_IsDualView(), s.mode != 0);
            const auto reports = perstest::Numbered(SentToPers(), 0x1CF9);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0][12], s.swapShown);
            EXPECT_EQ(reports[0].size(), 16u);
        }
        uint8_t raw[4] = {};
        UIMMI_DualViewSwapOn();
        NV_ReadItem(UIMMI_ITEM_DUAL_VIEW_MODE, raw, sizeof raw);
        EXPECT_EQ(raw[0], 0u);
        EXPECT_EQ(raw[3], 2u);
    });
}

// The view count item: 0 for a clear flag, else 1 or 2 by the records.
TEST(DualView, ViewCountByRecords) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        uint8_t raw[4] = {};
        UIMMI_WriteViewCount(1);
        NV_ReadItem(UIMMI_ITEM_VIEW_COUNT, raw, sizeof raw);
        EXPECT_EQ(be::Get32(raw), 1u);
        AddRecord(kSlotNode9, false);
        UIMMI_WriteViewCount(1);
        NV_ReadItem(UIMMI_ITEM_VIEW_COUNT, raw, sizeof raw);
        EXPECT_EQ(be::Get32(raw), 2u);
        UIMMI_WriteViewCount(0);
        NV_ReadItem(UIMMI_ITEM_VIEW_COUNT, raw, sizeof raw);
        EXPECT_EQ(be::Get32(raw), 0u);
    });
}

// The active call's word B: 0, the call flag for 1..3; larger values are
// a fatal stop.
TEST(DualView, CallWordBOfTheActiveCall) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        UIMMI_RadioData* d = DataOf(0);
        EXPECT_EQ(UIMMI_GetCurCallWordB(), 0u);  // no call
        d->callActive = 1;
        d->callKindC = 0;
        d->callWordB = 0;
        EXPECT_EQ(UIMMI_GetCurCallWordB(), 0u);
        d->callWordB = 3;
        EXPECT_EQ(UIMMI_GetCurCallWordB(), 1u);
        d->callKindC = 1;
        EXPECT_EQ(UIMMI_GetCurCallWordB(), 0u);
        EXPECT_TRUE(UIMMI_IsCurCallKindC1());
        EXPECT_FALSE(UIMMI_IsCurTalkerKnown());
    });
    const drvtest::Result r = displaytest::OnDisplay([] {
        UIMMI_RecordsResetForTest();
        UIMMI_SetPhase(0);
        UIMMI_AddRadioRecord(kSlotNode8, 0, 1);
        UIMMI_SelectRecord(0);
        UIMMI_RadioData* d = DataOf(0);
        d->callActive = 1;
        d->callKindC = 0;
        d->callWordB = 4;
        UIMMI_GetCurCallWordB();
    });
    EXPECT_TRUE(r.fatal);
}

// The loop-back of a call start: 0x1C81 to the engine with the text, the
// number and the node block of the start.
TEST(DualView, LoopCallStartPostsTheAlternateName) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        Bytes m = Msg(0x1CAB, 400, kNode8);
        m[300] = 5;
        std::memcpy(&m[301], "Control", 8);
        Put32(m, 348, 4711);
        UIMMI_LoopCallStart(AsMsg(m));
        std::vector<Bytes> posted;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&posted](OS_Message* p) {
            const auto* b = reinterpret_cast<const uint8_t*>(p);
            posted.emplace_back(b, b + p->length);
        });
        ASSERT_EQ(posted.size(), 1u);
        const Bytes& p = posted[0];
        EXPECT_EQ(perstest::Number(p), 0x1C81);
        EXPECT_EQ(p.size(), 104u);
        EXPECT_EQ(p[10], kNode8);
        EXPECT_EQ(p[12], 0u);
        EXPECT_EQ(p[16], 5u);
        EXPECT_STREQ(reinterpret_cast<const char*>(&p[17]), "Control");
        EXPECT_EQ(be::Get32(&p[64]), 4711u);
    });
}

}  // namespace

namespace {

using namespace switchtest;

std::vector<std::string> g_applied;
// Names of the calls, and the key functions switched on as "typed N".
void KeepName(const char* name, const OS_Message*) {
    g_applied.emplace_back(name);
    if (std::string(name) == "UIMMI_SetTypedIndicationOn") g_applied.push_back("typed " + std::to_string(STANDIN_Value(0)));
}
bool Applied(const char* name) { return std::find(g_applied.begin(), g_applied.end(), name) != g_applied.end(); }

// A shown record's flags switch their indications; clear flags switch none.
TEST(DualView, RecordIndicationsFollowTheRecordsFlags) {
    for (bool flagsSet : {true, false}) {
        SCOPED_TRACE(flagsSet);
        OnView(0, [flagsSet] {
            AddRecord(kSlotNode8, true);
            UIMMI_RadioData* d = DataOf(0);
            const uint8_t v = flagsSet ? 1 : 0;
            d->selectOptionA = v;
            d->noticeFlag11 = v;
            d->noticeFlag12 = v;
            d->noticeFlag1 = v;
            d->noticeFlag4 = v;
            d->cd2Byte = v;
            d->noticeFlag0 = v;
            d->noticeDataFlag = v;
            d->c9dWord = v;
            g_applied.clear();
            UIMMI_IndReqResetForTest();
            UISCR_EngineLinksResetForTest();
            UISCR_SetCallerLine(9, 9, "mark", "mark");
            UIMMI_SetDisplayStepWord(0xFFFF);
            STANDIN_SetHook(KeepName);
            UIMMI_ApplyRecordFull(d, 1, 0, kNode8);
            STANDIN_SetHook(nullptr);
            // The feature pairs show through their key functions: 43 -> 2,
            // 37 -> 1, 49 -> 5, 119 -> 19, 122 -> 23, 124 -> 15, 83 -> 3.
            for (const char* name : {"typed 2", "typed 1", "typed 5", "typed 19", "typed 23", "typed 15", "typed 3"}) {
                EXPECT_EQ(Applied(name), flagsSet) << name;
            }
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(91), flagsSet ? 1u : 0u);
            // Every application updates the screens' status line with the
            // record's notice flags, sets the caller line and ends with the
            // display step word 0.
            uint32_t status[UISCR_STATUS_LINE_VALUES];
            UISCR_GetStatusLineValues(status);
            EXPECT_EQ(status[0], v) << "notice flag 1";
            EXPECT_EQ(status[1], v) << "notice flag 4";
            EXPECT_EQ(status[2], v) << "the 0x1CD2 byte";
            UISCR_CallerLine line{};
            UISCR_GetCallerLine(&line);
            EXPECT_EQ(line.tag, 0u);
            EXPECT_STREQ(line.text1, "");
            EXPECT_EQ(UIMMI_GetDisplayStepWord(), 0u);
        });
    }
}

// The pattern hold: the sequencer is held while the selected entry holds
// (or a hold mode with a held call) and continues when that ends; not
// while a call is shown.
TEST(DualView, PatternHoldFollowsTheHolds) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        UIMMI_PatternResetForTest();
        Bytes entry = Msg(0x1C83, 48, kNode8);
        entry[20] = 1;
        entry[39] = 3;
        UIMMI_HandleHoldEntry(AsMsg(entry));
        UIMMI_HandleHoldEntry(AsMsg(entry));
        EXPECT_EQ(UIMMI_PatternIsHeld(), 1);
        EXPECT_EQ(UIMMI_PatternState(), 6u);
        entry[39] = 1;
        UIMMI_HandleHoldEntry(AsMsg(entry));
        EXPECT_EQ(UIMMI_PatternIsHeld(), 0);
        EXPECT_EQ(UIMMI_PatternState(), 7u) << "continuing";

        // A hold mode other than 3 with a held call holds; a shown call stops
        // the hold from changing.
        Bytes mode = Msg(0x1CCB, 16, kNode8);
        Put32(mode, 12, 1);
        UIMMI_HandleHoldMode(AsMsg(mode));
        Bytes call = Msg(0x1C72, 20, kNode8);
        Put32(call, 16, 1);
        UIMMI_SetViewState(4);
        UIMMI_HandleHoldCall(AsMsg(call));
        EXPECT_EQ(UIMMI_PatternIsHeld(), 0);
        UIMMI_SetViewState(0);
        UIMMI_HandleHoldCall(AsMsg(call));
        EXPECT_EQ(UIMMI_PatternIsHeld(), 1);
        UIMMI_PatternResetForTest();
    });
}

}  // namespace

}  // namespace uimmi_dualview_test
