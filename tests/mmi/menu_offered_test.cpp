// Whether a menu entry leading to a node is offered: the rule of each node
// with its conditions true and false, the conventional view-state-4 filter,
// the parents that offer node 94, the strict flag; and the idle screen's
// left soft key by the programmed value and the radio's conditions.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "gui/gui_engine_services.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_record_texts.h"
#include "system/util_text.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view_queries.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/pers/pers_feature_support.h"

namespace menu_offered_test {

namespace {

// The displayed record's position (first or not) and the setup screen's flag.
inline void SetTextView(bool at_first, int setup) {
    // Both record positions get the same value: 0 for the first record, 1 otherwise. For example,
    // at_first false stores 1 twice, which is what the rows for a record that is not first rely
    // on.
    UIMMI_SetRecordPosition(0, at_first ? 0 : 1);
    UIMMI_SetRecordPosition(1, at_first ? 0 : 1);
    // Any nonzero setup becomes 0x80 and zero clears the options, so a second call fully replaces
    // what an earlier one left.
    GUI_StoreSetupOptions(0, setup != 0 ? 0x80 : 0);
}

// An information line shown in info-line mode 2 (its nodes 328..335 are
// offered by the record's flag bits).
void ShowInfoLine() {
    // Static because the GUI is given its address and the record must still exist when the menu
    // rule is evaluated, after this function has returned.
    static const GUI_InfoLineRecord line{};
    GUI_SetInfoLineRecord(&line);
    UIMMI_GetDetailRecord()->mode = 2;
}

constexpr uint32_t kConventional = 0;  // attachment kinds: 0 -> type 1
constexpr uint32_t kTrunked = 1;       // 1 -> type 0

// The radio's conditions one case sets (everything else at its start value).
struct World {
    // Goes to UIMMI_SetSystemType. Several nodes have a separate rule for each kind: node 177 is
    // offered to an idle trunked radio and refused to a conventional one.
    uint32_t kind = kConventional;
    uint32_t activity = 0;
    // Becomes the record's statusFlags as a bit mask. Node 157 is offered with 128 and refused
    // with 256, so the single bit counts and not merely a nonzero value.
    uint32_t flags = 0;
    bool first = true;
    bool key10 = false;
    // Unlike flags, this does not touch the radio record: it sets bit 0 of flagsByte in the status
    // record, which nodes 112 and 117 answer in opposite ways.
    bool status_flags = false;
    // Null is stored as an empty string, which the rules for nodes 96 and 98 see as no number.
    const char* number = nullptr;
    // Extra set-up, run as the last step before the body, so it can override anything the other
    // members have set. It may be left empty.
    std::function<void()> more;
};

// Builds the radio conditions of w from a reset state, runs body under them, then resets the
// queries, alerts, answers and flags it used. The order matters: modules are reset first, the
// members of w applied next and w.more last, just before body.
void InWorld(const World& w, const std::function<void()>& body, bool ui_database = true) {
    // The lambda given to WithStore captures nothing, so the case and the body reach it through
    // statics. Both point at the caller's objects and hold only for this call; a nested InWorld
    // would overwrite them.
    static const World* world;
    static const std::function<void()>* run;
    world = &w;
    run = &body;
    // the menu index reads the default configuration's menu tables
    std::optional<uidbtest::DefaultUi> ui;
    // The database stays loaded until InWorld returns, so it covers both the set-up and the body.
    // Passing false leaves it out, for the test of behaviour without database 2.
    if (ui_database) ui.emplace();
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        UIMMI_AttachResetForTest();
        UIMMI_SetSystemType(world->kind);
        UIMMI_RecordsResetForTest();
        // The record must be added and selected before the lines below, which write through the
        // data pointer of record 0.
        UIMMI_AddRadioRecord(1, 0, 1);
        UIMMI_SelectRecord(0);
        UIMMI_GetRadioRecord(0)->data->activityState = world->activity;
        UIMMI_GetRadioRecord(0)->data->statusFlags = world->flags;
        SetTextView(world->first, 0);
        // The reset comes before the key 10 condition is applied; in the reverse order it could
        // wipe the external keypad again.
        UIMMI_KeysResetForTest();
        if (world->key10) UIMMI_SetExternalKeypad();
        STANDIN_OptsResetAnswers();
        UIMMI_GetStatusRecord()->flagsByte = 0;
        UIMMI_GetStatusRecord()->flagsByte = static_cast<uint8_t>(world->status_flags ? 1 : 0);
        // the record's stored number, as message 0x1C82 leaves it
        UTIL_StrCopyBounded(UIMMI_GetRadioRecord(0)->data->c82Text, world->number != nullptr ? world->number : "",
                            sizeof UIMMI_GetRadioRecord(0)->data->c82Text);
        // The queries, call alerts and screen flags are cleared before w.more runs, because w.more
        // is where a case sets them. Clearing them later would undo the case.
        UIMMI_ViewQueriesResetForTest();
        UISCR_CallAlertsResetForTest();
        for (uint32_t i = 0; i < GUI_SCREEN_FLAG_COUNT; ++i) GUI_SetScreenFlag(i, 0);
        if (world->more) world->more();
        (*run)();
        // Repeats the resets after the body so that values a case has set, such as a query answer
        // or a screen flag, do not leak into the next one.
        UIMMI_ViewQueriesResetForTest();
        UISCR_CallAlertsResetForTest();
        STANDIN_OptsResetAnswers();
        UIMMI_GetStatusRecord()->flagsByte = 0;
        for (uint32_t i = 0; i < GUI_SCREEN_FLAG_COUNT; ++i) GUI_SetScreenFlag(i, 0);
        SetTextView(true, 0);
    });
}

// Only builds the action. The query is set when InWorld calls it, after its resets; setting it at
// once, while the table is being built, would be lost. Both arguments are captured by value, as
// they are gone by then.
std::function<void()> Set(UIMMI_ViewQueryId id, uint32_t value) {
    return [id, value] { UIMMI_ViewQuerySetForTest(id, value); };
}

// One row of the table: the conditions, the question asked (node, parent, strict) and the expected
// answer. Parent and strict come last so that rows which do not depend on them can leave them out.
struct Case {
    const char* what;
    uint32_t node;
    World world;
    bool offered;
    uint32_t parent = 1;
    uint32_t strict = 0;
};

// Rows mostly come in groups that change one condition at a time, so a wrong answer points at one
// term of a node's rule. A new rule needs at least one row on each side.
TEST(MenuOffered, EachRuleWithItsConditions) {
    // Members a row does not name keep World's defaults, so {} means a conventional radio,
    // activity 0, first record and no number. In the text rows, "0123456789ABC" has 13 characters:
    // node 378, which needs the 13th, is offered and node 379, which needs the 15th, is not.
    const Case cases[] = {
        {"41 never", 41, {}, false},
        {"324 never", 324, {}, false},
        {"no rule: offered", 400, {}, true},
        {"2: B(255) and not H", 2, {}, true},
        {"2: a bit in the second status byte", 2, {.more = Set(UIMMI_VQ_B, 4)}, false},
        {"2: H", 2, {.more = Set(UIMMI_VQ_H, 1)}, false},
        {"3: A(255)", 3, {}, true},
        {"3: a bit in the first status byte", 3, {.more = Set(UIMMI_VQ_A, 1)}, false},
        {"4: not I", 4, {}, true},
        {"4: I", 4, {.more = Set(UIMMI_VQ_I, 1)}, false},
        {"7: activity 0", 7, {}, true},
        {"7: activity 1", 7, {.activity = 1}, false},
        {"14: key slot 10", 14, {.key10 = true}, true},
        {"14: no key slot 10", 14, {}, false},
        {"20 conventional: K 0", 20, {}, true},
        {"20 conventional: K 2", 20, {.more = Set(UIMMI_VQ_K, 2)}, false},
        {"20 conventional: K 3 without L", 20, {.more = Set(UIMMI_VQ_K, 3)}, true},
        {"20 conventional: K 3 with L",
         20,
         {.more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_K, 3); UIMMI_ViewQuerySetForTest(UIMMI_VQ_L, 1); }},
         false},
        {"20 trunked: activity 3", 20, {.kind = kTrunked, .activity = 3}, true},
        {"20 trunked: activity 4", 20, {.kind = kTrunked, .activity = 4}, false},
        {"20 trunked: M", 20, {.kind = kTrunked, .more = Set(UIMMI_VQ_M, 1)}, false},
        {"33: activity 2", 33, {.activity = 2}, false},
        {"33: activity 3", 33, {.activity = 3}, true},
        {"67: screen flag A", 67, {.more = [] { GUI_SetScreenFlag(0, 1); }}, true},
        {"67: no flag", 67, {}, false},
        {"70: screen flag F", 70, {.more = [] { GUI_SetScreenFlag(5, 1); }}, true},
        {"70: flag D is 71's", 70, {.more = [] { GUI_SetScreenFlag(3, 1); }}, false},
        {"94: X under 416", 94, {.more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_X, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_Y, 1); }}, true, 416},
        {"94: X under 419", 94, {.more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_X, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_Y, 1); }}, true, 419},
        {"94: X and Y under 415", 94, {.more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_X, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_Y, 1); }}, false, 415},
        {"94: X, Y and Z under 415",
         94,
         {.more = [] {
              // Completes the series for parent 415: X alone offers the node, X with Y refuses it,
              // and Z added to both offers it again. Under parents 416 and 419, X and Y together
              // are enough without Z.
              UIMMI_ViewQuerySetForTest(UIMMI_VQ_X, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_Y, 1);
              UIMMI_ViewQuerySetForTest(UIMMI_VQ_Z, 1);
          }},
         true, 415},
        {"94: X without Y under 415", 94, {.more = Set(UIMMI_VQ_X, 1)}, true, 415},
        {"94: no X under 416", 94, {}, false, 416},
        {"96 conventional, unrestricted", 96, {}, false},
        {"96 conventional, a record number", 96, {.number = "123"}, true},
        {"96 trunked: BW not 2", 96, {.kind = kTrunked}, true},
        {"96 trunked: BW 2", 96, {.kind = kTrunked, .more = Set(UIMMI_VQ_BW, 2)}, false},
        {"98: a record number", 98, {.number = "5551234"}, true},
        {"98: no number", 98, {}, false},
        {"91: key 10, restricted, U, idle", 91, {.key10 = true, .more = Set(UIMMI_VQ_U, 1)}, true},
        {"91: without U", 91, {.key10 = true}, false},
        {"120 strict without W", 120, {.key10 = true, .more = Set(UIMMI_VQ_U, 1)}, false, 1, 1},
        {"120 not strict without W", 120, {.key10 = true, .more = Set(UIMMI_VQ_U, 1)}, true, 1, 0},
        {"120 strict with W",
         120,
         {.key10 = true, .more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_U, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_W, 1); }},
         true, 1, 1},
        {"112: status flags", 112, {.status_flags = true}, true},
        {"117: status flags", 117, {.status_flags = true}, false},
        {"117: none", 117, {}, true},
        {"115: AD flag byte 0", 115, {}, false},
        {"115: AD flag byte set", 115, {.more = Set(UIMMI_VQ_AD, 1)}, true},
        {"122 conventional", 122, {}, true},
        {"122 trunked: alert count 3", 122, {.kind = kTrunked, .more = [] { UISCR_CallAlertSetForTest(3, 0, 2); }}, true},
        {"122 trunked: alert count 2", 122, {.kind = kTrunked, .more = [] { UISCR_CallAlertSetForTest(2, 0, 2); }}, false},
        {"134: key 10 without bit 256", 134, {.key10 = true}, true},
        {"134: bit 256", 134, {.flags = 256, .key10 = true}, false},
        {"157: bit 128", 157, {.flags = 128}, true},
        {"157: no bit 128", 157, {.flags = 256}, false},
        {"154 conventional: not AP", 154, {}, true},
        {"154 trunked without AQ", 154, {.kind = kTrunked}, false},
        {"177 trunked and idle", 177, {.kind = kTrunked}, true},
        {"177 conventional", 177, {}, false},
        {"184: activity 6", 184, {.activity = 6}, false},
        {"184: activity 3", 184, {.activity = 3}, true},
        {"190: AR 1, AS 1, AT 0", 190, {.more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_AR, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_AS, 1); }}, true},
        {"190: AR 2, AS 2, AT set",
         190,
         {.more = [] {
              // Differs from the offered row above in all three queries at once, so it shows the
              // refusal but not which of them causes it.
              UIMMI_ViewQuerySetForTest(UIMMI_VQ_AR, 2); UIMMI_ViewQuerySetForTest(UIMMI_VQ_AS, 2);
              UIMMI_ViewQuerySetForTest(UIMMI_VQ_AT, 1);
          }},
         false},
        {"192: AU and AR", 192, {.more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_AU, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_AR, 1); }}, true},
        {"192: AU alone", 192, {.more = Set(UIMMI_VQ_AU, 1)}, false},
        {"215: first and activity 2", 215, {.activity = 2}, true},
        {"215: not first", 215, {.activity = 2, .first = false}, false},
        {"223: activity 2 and bit 1024", 223, {.activity = 2, .flags = 1024}, true},
        {"223: activity 2 without the bit", 223, {.activity = 2}, false},
        {"244: first and bit 512", 244, {.flags = 512}, true},
        {"247: AP", 247, {.flags = 512, .more = Set(UIMMI_VQ_AP, 1)}, false},
        {"243: record in activity state 1", 243, {.activity = 1}, true},
        {"243: not offered", 243, {}, false},
        {"290: BF and BG", 290, {.more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_BF, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_BG, 1); }}, true},
        {"290: BF alone", 290, {.more = Set(UIMMI_VQ_BF, 1)}, false},
        {"327 trunked with BN and an info line",
         327,
         {.kind = kTrunked, .flags = 128, .more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_BN, 1); ShowInfoLine(); }},
         true},
        {"327 conventional",
         327,
         {.flags = 128, .more = [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_BN, 1); ShowInfoLine(); }},
         false},
        {"345: key 10 and J", 345, {.key10 = true, .more = Set(UIMMI_VQ_J, 1)}, true},
        {"375: alert view on with an alert, idle",
         375,
         {.more = [] {
              // Set against the next row, which keeps the middle argument at 1 but has 0 for the
              // other two and is refused.
              UISCR_CallAlertSetForTest(1, 1, 1);
          }},
         true},
        {"375: no alert", 375, {.more = [] { UISCR_CallAlertSetForTest(0, 1, 0); }}, false},
        {"378: 13th character", 378, {.more = [] { UIMMI_ViewQuerySetTextForTest("0123456789ABC"); }}, true},
        {"379: 15th character missing", 379, {.more = [] { UIMMI_ViewQuerySetTextForTest("0123456789ABC"); }}, false},
        {"413: not in the programmed menus", 413, {}, false},
        {"427: D", 427, {.more = Set(UIMMI_VQ_D, 1)}, true},
    };
    // Each case gets a world of its own, and EXPECT lets the loop go on after a mismatch, so one
    // run reports all wrong rows by their description.
    for (const Case& c : cases) {
        InWorld(c.world, [&c] {
            EXPECT_EQ(UIMMI_IsMenuItemOffered(c.node, c.parent, c.strict), c.offered) << c.what;
        });
    }
}

// View state 4 of a conventional radio keeps only the listed nodes' answers;
// a trunked radio is not filtered.
TEST(MenuOffered, ViewState4OfAConventionalRadio) {
    // The rows differ in radio kind, node and extra conditions only; view state 4 is set for each
    // of them, the trunked one included.
    struct Row {
        const char* what;
        uint32_t kind;
        uint32_t node;
        std::function<void()> more;
        bool offered;
    };
    // Node 400 has no rule and is offered in the table test above. Here it is refused on a
    // conventional radio and offered on a trunked one, which isolates the filter. Node 245 shows
    // that being listed does not force an offer: with the record not first, its own rule still
    // refuses it.
    const Row rows[] = {
        {"listed node keeps its answer", kConventional, 404, nullptr, true},
        {"listed 245 keeps its own rule", kConventional, 245, [] { SetTextView(false, 0); }, false},
        {"node without rule, not listed", kConventional, 400, nullptr, false},
        {"node 2, not listed", kConventional, 2, nullptr, false},
        {"106 while BV is false", kConventional, 106, [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_F, 1); }, true},
        {"106 with BV",
         kConventional,
         106,
         [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_F, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_BV, 1); },
         false},
        {"290 with BG",
         kConventional,
         290,
         [] { UIMMI_ViewQuerySetForTest(UIMMI_VQ_BF, 1); UIMMI_ViewQuerySetForTest(UIMMI_VQ_BG, 1); },
         true},
        {"trunked: not filtered", kTrunked, 400, nullptr, true},
    };
    for (const Row& r : rows) {
        World w;
        w.kind = r.kind;
        // The view state is set here, through the last set-up step, so that it comes after
        // InWorld's resets and before the row's own conditions. Capturing r by reference is fine
        // because the world is used up within the same loop pass.
        w.more = [&r] {
            UIMMI_SetViewState(4);
            // Rows without extra conditions carry nullptr, which makes an empty std::function;
            // calling that would throw.
            if (r.more) r.more();
        };
        InWorld(w, [&r] {
            // Checks the precondition first: without view state 4, the rows expecting an offer
            // could pass without the filter having been exercised.
            ASSERT_TRUE(UIMMI_IsViewState4());
            EXPECT_EQ(UIMMI_IsMenuItemOffered(r.node, 1, 0), r.offered) << r.what;
            // InWorld's closing resets do not include the call view, so the view state set for
            // this row is put back here.
            UIMMI_CallViewResetForTest();
        });
    }
}

// The idle screen's left soft key: the node in word 1 of its body copy and
// the label id returned, by the programmed value and the conditions.
TEST(MenuOffered, IdleSoftKeyWithoutDatabase) {
    // The false at the end of this call keeps the default database out, which is the condition
    // under test.
    InWorld(World{}, [] {
        GUI_WidgetBase head{};
        // 77 is a marker that differs from the expected node 1, so a function that leaves the word
        // alone fails the check instead of passing by chance.
        head.node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD] = 77;
        Pw_Window w{};
        // The soft key functions are given only the window, so the widget record holding the node
        // word has to be attached to it first.
        w.user_data = &head;
        // No database 2: the conventional key behaves as for value 2, the
        // trunked one gives node 1 and no label.
        EXPECT_EQ(UIMMI_SetIdleSoftKeyConventional(&w), 0u);
        EXPECT_EQ(head.node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD], 1u);
        // The conventional call has left 1 here, which is also what the trunked call should write,
        // so the marker is restored to make the second check meaningful.
        head.node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD] = 77;
        EXPECT_EQ(UIMMI_SetIdleSoftKeyTrunked(&w), 0u);
        EXPECT_EQ(head.node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD], 1u);
        // The node for a digit on a trunked radio is also 0 when no database is loaded.
        EXPECT_EQ(UIMMI_GetTrunkedDigitNode(), 0u);
    }, false);
}

}  // namespace

}  // namespace menu_offered_test
