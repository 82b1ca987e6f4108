// Radio view records: which announcements create a record, which are
// refused and with what restart argument, the lookups' answers before and
// after a record is accepted, and the choice of the record a switch shows.
#include <gtest/gtest.h>

#include <string>

#include "mmi_screens/screens/uiscr_engine_links.h"

#include <cstring>

#include "gui/gui_statusbar.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_indreq.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "system/os_task.h"
#include "tests/pers/pers_feature_support.h"
#include "system/be_bytes.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_records_test {

namespace {

using displaytest::OnDisplay;

// A board with the record table, the stand-in log and the reboot marks at
// power-on.
void OnRecords(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const auto r = OnDisplay([] {
        UIMMI_RecordsResetForTest();
        STANDIN_Reset();
        UIMMI_DualViewResetForTest();
        UIMMI_AlertsResetForTest();
        UIMMI_IndReqResetForTest();
        OS_RebootResetForTest();
        SIG_ShutdownResetForTest();  // the signalling's one notice still pending
        UIMMI_SetPhase(0);
        b();
        UIMMI_AlertsResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_RecordsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

struct Announcement {
    uint8_t slot;
    uint32_t kind;
    uint8_t joinFlag;
};

struct RefusalCase {
    const char* name;
    Announcement first;
    Announcement second;
    uint8_t count;             // records in the table afterwards
    uint32_t restartArgument;  // 0: none stored
    bool secondHasData;
};

TEST(RadioRecords, SecondAnnouncementsAreJoinedOrRefusedWithTheirRestartArgument) {
    const RefusalCase cases[] = {
        {"both join flags set, same kind", {1, 0, 1}, {2, 2, 1}, 2, 0, true},
        {"first join flag 0", {1, 0, 0}, {2, 0, 1}, 1, 2, false},
        {"second join flag 0", {1, 0, 1}, {2, 1, 0}, 1, 2, false},
        // Kinds 3 and 5 skip the join test; the mode check refuses them.
        {"kind 3 after kind 0, join flag 0", {1, 0, 0}, {2, 3, 0}, 2, 2, false},
        {"kind 5 after kind 0", {1, 0, 1}, {2, 5, 1}, 2, 3, false},
        {"kind 1 after kind 4", {1, 4, 1}, {2, 1, 1}, 2, 4, true},
        // Modes 0 and 1 differ with none of 3, 4, 9: reported, argument 2.
        {"kind 0 after kind 1", {1, 1, 1}, {2, 0, 1}, 2, 2, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        OnRecords([&c] {
            UIMMI_AddRadioRecord(c.first.slot, c.first.kind, c.first.joinFlag);
            perstest::Take(OS_TASK_PERS);
            UIMMI_AddRadioRecord(c.second.slot, c.second.kind, c.second.joinFlag);
            EXPECT_EQ(UIMMI_GetRadioRecordCount(), c.count);
            EXPECT_EQ(OS_RebootArgForTest(), c.restartArgument);
            // A refusal posts the signalling's pending notice 0x2842 to the
            // "PERS task": {u16 0x0300, local node, local sub-address}.
            const auto notices = perstest::Numbered(perstest::Take(OS_TASK_PERS), SIG_MSG_ANNOUNCE);
            ASSERT_EQ(notices.size(), c.restartArgument != 0 ? 1u : 0u);
            if (!notices.empty()) {
                EXPECT_EQ(notices[0].size(), 12u);
                EXPECT_EQ(be::Get16(notices[0].data() + 8), 0x0300u);
            }
            EXPECT_EQ(drvtest::Reported(UIMMI_ERR_MODE_MIX), c.first.kind == 1 && c.second.kind == 0);
            if (c.count == 2) {
                const UIMMI_RadioRecord* second = UIMMI_GetRadioRecord(1);
                ASSERT_NE(second, nullptr);
                EXPECT_EQ(second->slot, c.second.slot);
                EXPECT_EQ(second->data != nullptr, c.secondHasData);
            }
        });
    }
}

TEST(RadioRecords, TheSameSlotTwiceIsReportedAndChangesNothing) {
    OnRecords([] {
        UIMMI_AddRadioRecord(1, 0, 1);
        const UIMMI_RadioRecord* first = UIMMI_GetRadioRecord(0);
        UIMMI_AddRadioRecord(1, 1, 1);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_DUPLICATE_SLOT));
        EXPECT_EQ(UIMMI_GetRadioRecordCount(), 1u);
        EXPECT_EQ(UIMMI_GetRadioRecord(0), first);
        EXPECT_EQ(first->mode, 0u);
        EXPECT_EQ(UIMMI_GetRadioRecord(1), nullptr);
    });
}

TEST(RadioRecords, CreationSetsTheRecordAndItsDataBlock) {
    OnRecords([] {
        UIMMI_ProgKeysResetForTest();
        UIMMI_AddRadioRecord(2, 1, 7);
        const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mode, 1u);
        EXPECT_EQ(r->nodeId, 7u);  // slot 2 is node 7
        EXPECT_EQ(r->joinFlag, 7u);
        EXPECT_NE(r->items, nullptr);
        // Its key table is built; without database 2 it holds no radio
        // function, so its types are complete at once.
        EXPECT_TRUE(UIMMI_HasKeyTable(0));
        EXPECT_EQ(UIMMI_AreKeyTypesReady(0), 1u);
        const UIMMI_RadioData* d = r->data;
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d->extension, nullptr);
        EXPECT_EQ(d->linkState, 2u);
        EXPECT_EQ(d->activityState, 5u);
        EXPECT_EQ(d->selectOptionB, 1u);
        EXPECT_EQ(d->d4bByteA, 1u);
        EXPECT_EQ(d->c70Word, 3u);
        EXPECT_EQ(d->d5fWord, 1u);
        EXPECT_EQ(d->c94Flag, 1u);
        EXPECT_EQ(d->selectIndex, UIMMI_SELECT_INDEX_NONE);
        EXPECT_EQ(d->c82Kind, 1u);
        EXPECT_EQ(d->presetWord, 2u);
        EXPECT_EQ(d->talkerKind, UIMMI_TALKER_KIND_NONE);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d->entryKind[i], 4u);
            EXPECT_EQ(d->entryFlagB[i], 1u);
        }
        EXPECT_EQ(d->m1Word, 0u);
        EXPECT_EQ(d->callActive, 0u);
        // Records without a data block: no key table either.
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(1, 4, 1);
        EXPECT_EQ(UIMMI_GetRadioRecord(0)->mode, 9u);
        EXPECT_EQ(UIMMI_GetRadioRecord(0)->data, nullptr);
        EXPECT_EQ(UIMMI_GetRadioRecord(0)->items, nullptr);
        EXPECT_EQ(UIMMI_GetSharedKind(), 9u);
    });
}

TEST(RadioRecords, LookupsBeforeARecordIsAcceptedReportAndAnswerNeutrally) {
    OnRecords([] {
        uint8_t index = 0;
        EXPECT_FALSE(UIMMI_FindRecordByNode(8, &index));
        EXPECT_EQ(index, UIMMI_NO_RECORD_INDEX);
        EXPECT_EQ(UIMMI_GetRecordNodeId(0), 0u);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_NODE_NOT_READY));
        EXPECT_EQ(UIMMI_FindHiddenRecord(), UIMMI_NO_RECORD_INDEX);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_HIDDEN_NOT_READY));
        char label[12] = "junk";
        UIMMI_GetRecordLabel(label, 0, sizeof label);
        EXPECT_STREQ(label, "");
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_LABEL_NOT_READY));
        UIMMI_SetRecordLabel("name", 8);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_SET_LABEL_NOT_READY));
        UIMMI_SwitchRecord();
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_SWITCH_NOT_READY));
        // A record refused by its kind leaves the lookups not ready.
        UIMMI_AddRadioRecord(1, 4, 1);
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(1, 0, 1);
        UIMMI_AddRadioRecord(2, 5, 1);
        EXPECT_TRUE(UIMMI_AreRecordsReady());  // the first was accepted
    });
}

TEST(RadioRecords, LookupsByNodeAndLabels) {
    OnRecords([] {
        UIMMI_AddRadioRecord(1, 0, 1);  // node 8
        UIMMI_AddRadioRecord(3, 0, 1);  // node 9
        uint8_t index = 0;
        EXPECT_TRUE(UIMMI_FindRecordByNode(9, &index));
        EXPECT_EQ(index, 1u);
        EXPECT_FALSE(UIMMI_FindRecordByNode(7, &index));
        EXPECT_EQ(index, UIMMI_NO_RECORD_INDEX);
        EXPECT_EQ(UIMMI_GetRecordNodeId(1), 9u);

        UIMMI_SetRecordLabel("Vehicle unit 12", 9);  // kept to 10 characters
        char label[32];
        UIMMI_GetRecordLabel(label, 1, sizeof label);
        EXPECT_STREQ(label, "Vehicle un");
        UIMMI_GetRecordLabel(label, 1, 5);
        EXPECT_STREQ(label, "Vehi");
        UIMMI_GetRecordLabel(label, 0, sizeof label);
        EXPECT_STREQ(label, "");

        uint8_t msg[12] = {};
        msg[10] = 9;
        EXPECT_TRUE(UIMMI_IsFromKnownNode(reinterpret_cast<const OS_Message*>(msg)));
        msg[10] = 10;
        EXPECT_FALSE(UIMMI_IsFromKnownNode(reinterpret_cast<const OS_Message*>(msg)));
    });
}

TEST(RadioRecords, AnIndexAboveOneOrAMissingRecordIsAFatalStop) {
    struct FatalCase {
        const char* name;
        void (*call)();
    };
    const FatalCase cases[] = {
        {"node id of index 2", [] { UIMMI_GetRecordNodeId(2); }},
        {"node id of the missing index 1", [] { UIMMI_GetRecordNodeId(1); }},
        {"label of index 2",
         [] {
             char label[12];
             UIMMI_GetRecordLabel(label, 2, sizeof label);
         }},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        static void (*call)();
        call = c.call;
        const auto r = OnDisplay([] {
            UIMMI_RecordsResetForTest();
            UIMMI_AddRadioRecord(1, 0, 1);
            call();
        });
        EXPECT_TRUE(r.fatal);
        UIMMI_RecordsResetForTest();
    }
}

TEST(RadioRecords, SelectingAnIndexWithoutARecordIsReportedAndTaken) {
    OnRecords([] {
        UIMMI_AddRadioRecord(1, 0, 1);
        UIMMI_SelectRecord(0);
        UIMMI_SelectRecord(1);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_SELECT_INDEX));
        EXPECT_EQ(UIMMI_GetCurrentRecordIndex(), 1u);
        EXPECT_TRUE(UIMMI_NoRecordShown());
        EXPECT_EQ(UIMMI_GetCurrentSlot(), 0u);
    });
}

TEST(RadioRecords, ShownNodeAndHiddenRecord) {
    OnRecords([] {
        uint8_t node = 0;
        EXPECT_FALSE(UIMMI_GetShownNode(&node));
        EXPECT_EQ(node, UIMMI_LOCAL_NODE);
        UIMMI_AddRadioRecord(2, 0, 1);  // node 7
        UIMMI_AddRadioRecord(4, 0, 1);  // node 10
        EXPECT_TRUE(UIMMI_NoRecordShown());
        EXPECT_FALSE(UIMMI_GetShownNode(&node));
        EXPECT_EQ(node, 10u);  // the last record's node when none is shown
        EXPECT_EQ(UIMMI_FindHiddenRecord(), 0u);
        EXPECT_EQ(UIMMI_GetCurrentSlot(), 0u);

        UIMMI_SelectRecord(0);
        EXPECT_TRUE(UIMMI_GetShownNode(&node));
        EXPECT_EQ(node, 7u);
        EXPECT_EQ(UIMMI_FindHiddenRecord(), 1u);
        EXPECT_EQ(UIMMI_GetCurrentSlot(), 2u);
        uint8_t msg[12] = {};
        msg[10] = 7;
        EXPECT_TRUE(UIMMI_IsFromCurrentRecord(reinterpret_cast<const OS_Message*>(msg)));
        msg[10] = 10;
        EXPECT_FALSE(UIMMI_IsFromCurrentRecord(reinterpret_cast<const OS_Message*>(msg)));
    });
}

// The screens' caller line carries a mark until a display application
// replaces it; the status line is clean until one updates it.
void MarkScreenLines() {
    UISCR_EngineLinksResetForTest();
    UISCR_SetCallerLine(9, 9, "mark", "mark");
}
bool CallerLineReplaced() {
    UISCR_CallerLine line{};
    UISCR_GetCallerLine(&line);
    return line.tag != 9 || std::string(line.text1) != "mark";
}

struct SwitchCase {
    const char* name;
    int shownBefore;  // -1: none
    uint8_t expected;
};

TEST(RadioRecords, SwitchingShowsTheRecordAfterTheShownOne) {
    const SwitchCase cases[] = {
        {"none shown", -1, 1},
        {"first shown", 0, 1},
        {"second shown wraps", 1, 0},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        OnRecords([&c] {
            UIMMI_AddRadioRecord(1, 0, 1);
            UIMMI_AddRadioRecord(2, 0, 1);
            if (c.shownBefore >= 0) UIMMI_SelectRecord(static_cast<uint8_t>(c.shownBefore));
            STANDIN_Reset();
            MarkScreenLines();
            UIMMI_SwitchRecord();
            EXPECT_EQ(UIMMI_GetCurrentRecordIndex(), c.expected);
            EXPECT_EQ(UIMMI_GetRadioRecord(c.expected)->isShown, 1u);
            EXPECT_EQ(UIMMI_GetRadioRecord(1 - c.expected)->isShown, 0u);
            // The full display application ends with the screens' caller line.
            EXPECT_TRUE(CallerLineReplaced());
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(133), 1u) << "the name notice's indication";
        });
    }
}

TEST(RadioRecords, OneRecordDoesNotSwitch) {
    OnRecords([] {
        UIMMI_AddRadioRecord(1, 0, 1);
        UIMMI_SelectRecord(0);
        STANDIN_Reset();
        MarkScreenLines();
        UIMMI_SwitchRecord();
        UIMMI_SwitchIfNotCurrent(1);
        EXPECT_EQ(UIMMI_GetCurrentRecordIndex(), 0u);
        EXPECT_EQ(UISCR_IsStatusLineDirty(), 0u);
    });
}

struct ShowCase {
    uint32_t kind;
    const char* application;  // the application's last step; null: none
    uint32_t systemType;      // as the engine keeps it: conventional is 1
};

// The engine events queued for the engine task, by number.
std::vector<uint16_t> EngineEvents() {
    std::vector<uint16_t> out;
    // the status bar's refresh requests (0x8038) are its own business
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) {
        if (m->number != GUI_MSG_STATUS_REFRESH) out.push_back(m->number);
    });
    return out;
}

TEST(RadioRecords, ShowingAppliesTheDisplayOfTheRecordMode) {
    const ShowCase cases[] = {
        {0, "caller line", 1},  // the full application
        {1, "alert state", 0},          // the mode-1 application
        {3, nullptr, 3},
        {4, nullptr, 4},  // mode 9
        {5, nullptr, 5},  // mode 4
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.kind);
        OnRecords([&c] {
            UIMMI_AddRadioRecord(1, c.kind, 1);
            // Entries of kind 3: alert state 1, which needs no database.
            if (UIMMI_RadioData* d = UIMMI_GetRadioRecord(0)->data) {
                for (auto& k : d->entryKind) k = 3;
            }
            STANDIN_Reset();
            MarkScreenLines();
            EXPECT_EQ(UIMMI_ShowRecord(0), 1u);
            // Every application updates the screens' status line.
            EXPECT_EQ(UISCR_IsStatusLineDirty(), c.application != nullptr ? 1u : 0u);
            if (c.kind == 1) {
                EXPECT_EQ(UIMMI_GetAlertState(), 1u) << "the alert state is set";
            } else if (c.application != nullptr) {
                EXPECT_TRUE(CallerLineReplaced()) << "the full application sets the caller line";
            }
            // The idle node follows the system type: digit node 92 on a
            // conventional radio, the trunked one (none here) otherwise.
            EXPECT_EQ(UIMMI_GetNodeBody(1)->words[UIMMI_IDLE_DIGIT_NODE_WORD], c.systemType == 1 ? 92u : 0u);
            EXPECT_FALSE(drvtest::Reported(UIMMI_ERR_SHOW_MODE));
            EXPECT_EQ(UIMMI_GetSystemType(), c.systemType);
            EXPECT_EQ(EngineEvents(), std::vector<uint16_t>{0x8026});
        });
    }
}

// The requests sent to the "PERS task" since the last call, as
// (number, destination node, u32 at 12, u16 at 16) for the record numbers.
struct Request {
    uint16_t number;
    uint8_t node;
    uint32_t word;
    uint16_t half;
    bool operator==(const Request&) const = default;
};

std::vector<Request> RecordRequests() {
    std::vector<Request> out;
    for (const displaytest::Bytes& m : displaytest::SentToPers()) {
        const uint16_t number = displaytest::Number(m);
        if (number != 0x1C6D && number != 0x1C7C && number != 0x1C7E && number != 0x1C8F) continue;
        const uint16_t half = m.size() >= 18 ? be::Get16(&m[16]) : 0;
        out.push_back(Request{number, m[8], be::Get32(&m[12]), number == 0x1C8F ? static_cast<uint16_t>(m[16]) : half});
    }
    return out;
}

TEST(RadioRecords, AnnouncementsRequestTheStartStateAndTheIdentity) {
    OnRecords([] {
        UIMMI_AddRadioRecord(1, 0, 1);
        EXPECT_EQ(RecordRequests(), (std::vector<Request>{{0x1C7C, 8, 11, 0}}));
        // A second unit asks for the start state first, even when refused.
        UIMMI_AddRadioRecord(2, 0, 0);
        EXPECT_EQ(RecordRequests(), (std::vector<Request>{{0x1C6D, 8, 0, 0}}));
        // Kinds 3 and 5 do not.
        UIMMI_AddRadioRecord(3, 3, 1);
        EXPECT_EQ(RecordRequests(), std::vector<Request>{});
    });
}

TEST(RadioRecords, SwitchingAsksForTheViewsOfBothNodesUnlessTheDualViewIsOn) {
    for (const bool dual : {false, true}) {
        SCOPED_TRACE(dual);
        OnRecords([dual] {
            UIMMI_AddRadioRecord(1, 0, 1);  // node 8
            UIMMI_AddRadioRecord(2, 0, 1);  // node 7
            RecordRequests();
            if (dual) UIMMI_DualViewOn();
            RecordRequests();
            UIMMI_SwitchRecord();  // none shown: index 1
            std::vector<Request> expected{{0x1C8F, 8, 2, 0}};
            if (!dual) {
                expected.push_back({0x1C7E, 8, 1, 1});  // the hidden record, value 1
                expected.push_back({0x1C7E, 7, 1, 0});  // the shown record, value 0
            }
            EXPECT_EQ(RecordRequests(), expected);
        });
    }
}

// While the engine settles (phase 2) each new record is shown at once and
// the first starts the 1500 ms settle time; its end hands two records to the
// dual-view reconciliation once.
TEST(RadioRecords, TheSettleTimeEndsInOneReconciliation) {
    OnRecords([] {
        UIMMI_SetPhase(2);
        UIMMI_AddRadioRecord(1, 0, 1);
        EXPECT_EQ(UIMMI_GetCurrentRecordIndex(), 0u);
        EXPECT_EQ(UIMMI_GetRadioRecord(0)->isShown, 1u);
        UIMMI_AddRadioRecord(2, 0, 1);
        EXPECT_EQ(UIMMI_GetCurrentRecordIndex(), 1u);
        EXPECT_EQ(UIMMI_GetRadioRecord(0)->isShown, 0u);
        RecordRequests();
        cyg_thread_delay(UIMMI_SETTLE_MS / 10 - 10);
        EXPECT_EQ(displaytest::RunEngineCalls(), 0u);
        EXPECT_FALSE(UIMMI_IsSettleDone());
        cyg_thread_delay(20);
        EXPECT_FALSE(UIMMI_IsSettleDone());  // the timer only posts to the engine task
        EXPECT_EQ(displaytest::RunEngineCalls(), 2u);  // the settle end, then the reconciliation
        EXPECT_TRUE(UIMMI_IsSettleDone());
        // Single view: the hidden record's node (8) is asked for its view with 1.
        EXPECT_EQ(RecordRequests(), (std::vector<Request>{{0x1C7E, 8, 1, 1}}));
    });
}

TEST(RadioRecords, ASettleTimeWithOneRecordReconcilesNothing) {
    OnRecords([] {
        UIMMI_SetPhase(2);
        UIMMI_AddRadioRecord(1, 0, 1);
        RecordRequests();
        cyg_thread_delay(UIMMI_SETTLE_MS / 10 + 10);
        EXPECT_EQ(displaytest::RunEngineCalls(), 1u);
        EXPECT_TRUE(UIMMI_IsSettleDone());
        EXPECT_EQ(RecordRequests(), std::vector<Request>{});
    });
}

}  // namespace

}  // namespace uimmi_records_test
