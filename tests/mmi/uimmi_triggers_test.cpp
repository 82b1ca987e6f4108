// State triggers: nothing without the feature, the party trigger only on a
// change unless forced, the stop of every running trigger when switched off,
// and a battery fall that could not be sent tried again at the next report.
#include <gtest/gtest.h>

#include <vector>

#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_triggers.h"
#include "storage/nv_store.h"
#include "system/util_standin_log.h"
#include "tests/mmi/indreq_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_triggers_test {

namespace {

using namespace switchtest;

struct Trigger {
    uint32_t sub_kind;
    uint16_t first, second;
    uint8_t on;
    uint32_t qualifier;
    bool operator==(const Trigger&) const = default;
};
std::vector<Trigger> g_triggers;
void Keep(const UIMMI_IndicationRecord* r) {
    g_triggers.push_back(Trigger{r->sub_kind, UIMMI_TriggerFirstCode(r), UIMMI_TriggerSecondCode(r), r->on, r->quiet});
}
std::vector<Trigger> Taken() {
    std::vector<Trigger> t;
    t.swap(g_triggers);
    return t;
}

// The options of the feature (table 0x226 and field 0x2F800), all read.
std::map<uint32_t, uidbtest::Param> Options(uint32_t available, uint32_t falling = 0) {
    std::map<uint32_t, uidbtest::Param> m;
    for (uint32_t id = 0x2261D; id <= 0x22637; ++id) m[id] = {1, 0};
    m[0x2261D] = {1, available};
    m[0x22625] = {1, 1};  // on by default
    m[0x22620] = {1, 1};  // party changes
    m[0x22624] = {1, falling};
    m[0x2F800] = {1, 0};
    return m;
}

// A conventional radio with one record shown, the engine operational and
// database 2 loaded with the options.
void OnTriggers(std::map<uint32_t, uidbtest::Param> options, std::function<void()> body) {
    static std::function<void()> b;
    static std::map<uint32_t, uidbtest::Param> o;
    b = std::move(body);
    o = std::move(options);
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        const uidbtest::UiDatabase db(o);
        UIMMI_TriggersResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
        UIMMI_TriggersSetObserverForTest(Keep);
        g_triggers.clear();
        STANDIN_Reset();
        b();
        UIMMI_TriggersSetObserverForTest(nullptr);
        UIMMI_TriggersResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_IndicationsResetForTest();  // the LED requests live in the test's heap
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
    });
}

uint8_t Item106() {
    uint8_t v = 0xEE;
    NV_ReadItem(UIMMI_ITEM_STATE_TRIGGERS, &v, 1);
    return v;
}

TEST(UiStateTriggers, NothingWithoutTheFeature) {
    OnTriggers(Options(0), [] {
        UIMMI_InitStateTriggers();
        EXPECT_EQ(UIMMI_StateTriggersAvailable(), 0u);
        const indreqtest::Recording rec;
        UIMMI_SetStateTriggersOn(1);
        UIMMI_ToggleStateTriggers();
        EXPECT_EQ(UIMMI_StateTriggersOn(), 0u);
        DataOf(0)->partyId = 0x21;
        UIMMI_RunLateStartTriggers();
        UIMMI_OnPartyEvent(0);
        UIMMI_TriggerPartyIfChanged(0);
        UIMMI_OnBatteryBars(2);
        UIMMI_PostStatusRowElements();
        EXPECT_TRUE(Taken().empty());
        EXPECT_EQ(rec.Indications(), "");
        EXPECT_EQ(rec.Texts(), 0u);
    });
}

// The same party reported twice sends once; forced (0) it goes again.
// Switching off stops every running trigger (on 0, qualifier 1), with
// pop-up 507 and indication 132, and stores the state.
TEST(UiStateTriggers, PartyOnChangeAndStopWhenSwitchedOff) {
    OnTriggers(Options(1), [] {
        UIMMI_InitStateTriggers();
        ASSERT_EQ(UIMMI_StateTriggersOn(), 1u) << "on by default";
        EXPECT_EQ(Item106(), 1u) << "the default written";
        UIMMI_RunLateStartTriggers();  // conventional: the start-up is done
        UIMMI_RadioData* d = DataOf(0);
        d->partyId = 0x21;
        d->identity = 0x0305;
        UIMMI_OnPartyEvent(1);
        UIMMI_OnPartyEvent(1);
        const Trigger party{1, 0x21, 0x06, 1, 0};
        EXPECT_EQ(Taken(), std::vector<Trigger>{party}) << "once";
        UIMMI_OnPartyEvent(0);
        EXPECT_EQ(Taken(), std::vector<Trigger>{party}) << "forced again";
        d->partyId = 0x22;
        UIMMI_OnPartyEvent(1);
        EXPECT_EQ(Taken(), (std::vector<Trigger>{{1, 0x22, 0x06, 1, 0}})) << "a change";

        const indreqtest::Recording rec;
        UIMMI_SetStateTriggersOn(0);
        const std::vector<Trigger> stops = Taken();
        ASSERT_FALSE(stops.empty());
        for (const Trigger& t : stops) {
            EXPECT_EQ(t.on, 0u) << t.sub_kind;
            EXPECT_EQ(t.qualifier, 1u) << t.sub_kind;
        }
        EXPECT_EQ(stops[0], (Trigger{1, 0x22, 0x06, 0, 1})) << "the party last sent";
        std::vector<uint32_t> kinds;
        for (const Trigger& t : stops) kinds.push_back(t.sub_kind);
        EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 3, 8, 7, 4, 5, 6}));
        EXPECT_EQ(rec.Indications(), "+132");
        EXPECT_EQ(rec.LastText(), 507u);
        EXPECT_EQ(UIMMI_StateTriggersOn(), 0u);
        EXPECT_EQ(Item106(), 0u);

        UIMMI_OnPartyEvent(0);
        EXPECT_TRUE(Taken().empty()) << "off: nothing sent";
        UIMMI_ToggleStateTriggers();
        EXPECT_EQ(rec.LastText(), 506u);
        EXPECT_TRUE(Taken().empty()) << "switching on sends nothing";
        UIMMI_OnPartyEvent(1);
        EXPECT_TRUE(Taken().empty()) << "the last party was refreshed when switched on";
    });
}

// Bars falling from 3 to 2 with option 0x22624 while the record's option
// keeps the trigger from being sent: the next report of 2 tries again.
TEST(UiStateTriggers, UnsentBatteryFallIsTriedAgain) {
    OnTriggers(Options(1, 1), [] {
        UIMMI_InitStateTriggers();
        UIMMI_OnBatteryBars(3);
        EXPECT_TRUE(Taken().empty()) << "from none: only remembered";
        DataOf(0)->selectOptionB = 0;
        UIMMI_OnBatteryBars(2);
        EXPECT_TRUE(Taken().empty());
        DataOf(0)->selectOptionB = 1;
        UIMMI_OnBatteryBars(2);
        EXPECT_EQ(Taken(), (std::vector<Trigger>{{2, 2, 0, 1, 0}})) << "still a fall from 3";
        UIMMI_OnBatteryBars(2);
        EXPECT_TRUE(Taken().empty()) << "2 is now the last value";
    });
}

// Engine state 0: the trigger record is not posted.
TEST(UiStateTriggers, NothingPostedInEngineState0) {
    OnTriggers(Options(1), [] {
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
        UIMMI_PostStatusElement(1, 1, 2, 4, 0);
        EXPECT_TRUE(Taken().empty());
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
        UIMMI_PostStatusElement(1, 7, 0, 4, 0);
        EXPECT_EQ(Taken(), (std::vector<Trigger>{{4, 7, 0, 1, 0}}));
    });
}

}  // namespace

}  // namespace uimmi_triggers_test
