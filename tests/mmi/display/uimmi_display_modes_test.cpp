// Display modes: the dispatcher's chain (order, stored codes, the declining
// alert-timer slot, the after-dispatch steps), the status information
// picture, the party timer, the end of a mode (0x1C4A), the last-call
// summary's conditions, the send key and call back, and the call-state
// prompts of 0x1C0F. The idle screen's answers come from a fake links table
// and a recording slot table; what the pictures show is seen through the
// display observer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mmi/uimmi_override.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_record_calls.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "system/util_standin_log.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_display_modes_test {

namespace {

using displaytest::Bytes;

// ---- what the pictures showed
struct Out {
    // One of the UIMMI_OUT_ values, by which Ids, LastText and Has filter the records.
    uint32_t what;
    uint32_t id;
    std::string text;
    // The observer's last argument. For a pop-up the tests compare it with the time in
    // milliseconds, for example 3500.
    uint32_t state;
};
// The recorders are function-local statics because the observers and slots are plain functions
// that cannot capture. They outlive a test, so OnIdle empties them before each body.
std::vector<Out>& Outs() {
    static std::vector<Out> v;
    return v;
}
// Copies the text, so a record stays valid after the caller's buffer is gone. The text must not be
// null, since a std::string is built from it.
void Observe(uint32_t what, uint32_t id, const char* text, uint32_t state) {
    Outs().push_back(Out{what, id, text, state});
}
// Returns the ids in the order shown, duplicates included. Comparing the result with a one-element
// vector therefore also proves that nothing else of that kind was shown.
std::vector<uint32_t> Ids(uint32_t what) {
    std::vector<uint32_t> ids;
    for (const Out& o : Outs()) {
        if (o.what == what) ids.push_back(o.id);
    }
    return ids;
}
std::string LastText(uint32_t what) {
    std::string t = "<none>";
    for (const Out& o : Outs()) {
        if (o.what == what) t = o.text;
    }
    return t;
}
bool Has(uint32_t what, uint32_t id) {
    for (uint32_t i : Ids(what)) {
        if (i == id) return true;
    }
    return false;
}

// ---- exclusive indications switched on
std::vector<uint32_t>& IndicationsOn() {
    static std::vector<uint32_t> v;
    return v;
}
// Keeps the id only when the exclusive indication is switched on. Switching off and calls from
// other entries are dropped, so the tests can compare the whole list.
void ObserveIndication(const char* entry, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0 && std::strcmp(entry, "UIMMI_SetExclusiveIndication") == 0) IndicationsOn().push_back(id);
}

// ---- the idle screen's answers
struct Fake {
    // The defaults leave every condition of the chain unmet, so a case sets just what it needs.
    // Slot 0 is the exception and takes by default; a case must clear slot0 to see it decline.
    bool alertTimer = false;
    bool secondCall = false;
    uint8_t notice = 0;
    uint32_t party = 0;    // the party text's result code
    uint32_t summary = 0;  // the summary text's result code
    uint32_t slot0 = 1;    // what slot 0 answers
    uint32_t slot15 = 0;   // what slot 15 answers
};
Fake& F() {
    static Fake f;
    return f;
}
// The entries are matched by position, so they must keep the member order of
// UIMMI_DisplayModeLinks. Each reads F() at the time of the call, which lets a body change an
// answer between two dispatches.
const UIMMI_DisplayModeLinks kFakeLinks = {
    [] { return F().alertTimer; },
    [] { return F().secondCall; },
    []() -> uint8_t { return F().notice; },
    [](char* out, const uint8_t*, uint32_t size, uint32_t, uint32_t) -> uint32_t {
        // Writes the name whatever result code is returned, so a test can vary the code alone and
        // still expect "Anna" as the first text.
        std::snprintf(out, size, "%s", "Anna");
        return F().party;
    },
    [](char* out, uint32_t size, const uint8_t*) -> uint32_t {
        // Gives a text only together with a non-zero code; with code 0 the output is an empty
        // string.
        std::snprintf(out, size, "%s", F().summary != 0 ? "2001" : "");
        return F().summary;
    },
};

// ---- a recording slot table (every slot present)
std::vector<uint32_t>& Slots() {
    static std::vector<uint32_t> v;
    return v;
}
// The slot number is a template argument because a plain function pointer carries no data. Each
// instantiation is a function of its own that records its own number.
template <uint32_t N>
void Slot(UISCR_MainRecord*) {
    Slots().push_back(N);
}
template <uint32_t N>
void Hook() {
    Slots().push_back(N);
}
// Filled by position from slot 0 to slot 22, so an entry left out would shift all later numbers.
// Slots 0 and 15 are written out because they return an answer the dispatcher acts on, slots 5 and
// 6 because they take an extra number.
const UIMMI_DisplayModeOps kRecording = {
    [](UISCR_MainRecord*, Pw_Window*) -> uint32_t {
        Slots().push_back(0);
        return F().slot0;
    },
    Slot<1>, Slot<2>, Slot<3>, Slot<4>,
    [](UISCR_MainRecord*, uint32_t) { Slots().push_back(5); },
    [](UISCR_MainRecord*, uint32_t) { Slots().push_back(6); },
    Slot<7>, Slot<8>, Slot<9>, Slot<10>, Slot<11>, Slot<12>, Slot<13>, Slot<14>,
    [](UISCR_MainRecord*, Pw_Window*) -> uint32_t {
        Slots().push_back(15);
        return F().slot15;
    },
    Hook<16>, Hook<17>, Slot<18>, Hook<19>, Slot<20>, Slot<21>, Slot<22>,
};

// Options of database 2 by id, over the default configuration.
using Params = std::map<uint32_t, uint32_t>;
// The options the tests vary, with the values a test gets unless it overrides one in its own copy.
Params DefaultParams() {
    return {{0x26402, 0}, {0x26405, 1}, {0x26406, 1}, {0x26407, 1}, {0x26408, 1}, {0x2640A, 0}, {0x26412, 1}};
}

// The default configuration's lines of these options replaced (or added
// after the line of 0x026400 when it has none).
uidbtest::Replacements Lines(const Params& params) {
    // Turns options into text replacements on the default configuration. Id 0x26402 with value 8
    // gives the key "0x026402 =" and the line "0x026402 = 8"; an option whose key is absent is
    // collected in extra instead.
    const std::string text(codeplug::EmbeddedDefaultConfig());
    uidbtest::Replacements r;
    std::string extra;
    for (const auto& [id, value] : params) {
        char key[16];
        char line[48];
        std::snprintf(key, sizeof key, "0x%06X =", id);
        std::snprintf(line, sizeof line, "0x%06X = %u", id, value);
        const size_t at = text.find(key);
        if (at != std::string::npos) {
            // Replaces from the key to the end of its line, so anything that follows the old value
            // on that line goes too.
            r.emplace_back(text.substr(at, text.find('\n', at) - at), line);
        } else {
            extra += std::string("\n") + line;
        }
    }
    // The added lines travel in one replacement of the 0x026400 line, which is put back unchanged
    // in front of them. The default configuration must contain that line: without it at is npos
    // and substr throws.
    const size_t at = text.find("0x026400 =");
    const std::string first = text.substr(at, text.find('\n', at) - at);
    r.emplace_back(first, first + extra);
    return r;
}

// A conventional radio with one radio record shown, database 2 with the
// parameters, the fakes installed and everything observed.
void OnIdle(const Params& params, const std::function<void()>& body) {
    uidbtest::DefaultUi db(Lines(params));
    // The lambda given to OnDisplay captures nothing, so the body reaches it through this static
    // pointer. The pointer is set anew on each call, because body lives only as long as the call.
    static const std::function<void()>* b;
    b = &body;
    const auto r = displaytest::OnDisplay([] {
        // State kept by the view, record, dial and alert code outlasts a test, so it is reset
        // before the record is added. Selecting record 0 afterwards gives the bodies the record
        // they reach with UIMMI_GetRadioRecord(0).
        UIMMI_RecordsResetForTest();
        UIMMI_ViewResetForTest();
        UIMMI_CallViewResetForTest();
        UIMMI_DialResetForTest();
        UIMMI_DisplayModesResetForTest();
        UIMMI_ViewStepsResetForTest();
        UIMMI_AlertsResetForTest();
        UIMMI_StoreFlag194(0);
        STANDIN_Reset();
        UIMMI_AddRadioRecord(2, 0, 1);
        UIMMI_SelectRecord(0);
        // Clears the fakes and recorders before the observers go in, so the body starts from
        // default answers and sees only what happens from here on.
        F() = Fake{};
        Outs().clear();
        Slots().clear();
        IndicationsOn().clear();
        UIMMI_SetDisplayObserver(Observe);
        UIMMI_SetDisplayModeLinksForTest(&kFakeLinks);
        UIMMI_SetIndicationObserverForTest(ObserveIndication);
        // Takes and discards what the set-up sent, so that a body counting its messages finds only
        // its own.
        displaytest::SentToPers();
        (*b)();
        // This clean-up also runs after a failed ASSERT in the body, since that returns from the
        // body alone. The observer goes first, so the resets below are not recorded as
        // indications.
        UIMMI_SetIndicationObserverForTest(nullptr);
        UIMMI_DisplayModesResetForTest();
        UIMMI_RecordsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

void Dispatch() { UIMMI_RunDisplayModeDispatch(nullptr, nullptr); }

// An alert notice raised while the idle screen shows (code 10, deferred):
// the active alert of the view.
void RaiseAlert() {
    // Raises the alert through the normal handler and checks that it became active. The ASSERT
    // ends this helper only, so a caller carries on after a failure.
    UIMMI_HandleAlertCode(10, 1);
    ASSERT_NE(UIMMI_GetActiveAlert(nullptr), 0u);
}

// The engine events queued since the last call (call-messages run).
std::vector<uint16_t> EngineEvents() {
    // Taking the messages empties the queue, so a call whose result is ignored serves to discard
    // older events before the ones of interest.
    std::vector<uint16_t> v;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&v](OS_Message* m) { v.push_back(m->number); });
    return v;
}
bool Contains(const std::vector<uint16_t>& v, uint16_t n) {
    for (uint16_t x : v) {
        if (x == n) return true;
    }
    return false;
}

// A message with a call record at byte 12.
Bytes CallRecordMessage(const std::function<void(uint8_t*)>& fill) {
    // The message is 12 bytes of header followed by a whole call record, and fill gets a pointer
    // to the record. Offsets used in fill are therefore record offsets: byte 296 there is byte 308
    // of the message.
    Bytes m = displaytest::Incoming(0x1C13, 12 + callrec::kSize);
    fill(&m[12]);
    return m;
}

// The current call record of the radio view.
void SetCall(uint32_t kind, uint32_t flags, uint16_t flagWord, uint32_t mode = 0) {
    // Writes only the four fields the prompts depend on, big-endian at their record offsets; the
    // rest stays zero, which means no names and no alternative flag at byte 41.
    API_CallRecord r{};
    be::Put32(r.raw + 4, kind);
    be::Put32(r.raw + 12, flags);
    be::Put16(r.raw + 28, flagWord);
    be::Put32(r.raw + 32, mode);
    UIMMI_StoreCallView(&r);
}

// The kind is at byte 12, the sub-kind at 16 and the extra word at 20, which fills the 24 bytes
// exactly.
Bytes CallState(uint32_t kind, uint32_t sub, uint32_t extra = 0) {
    Bytes m = displaytest::Incoming(0x1C0F, 24);
    be::Put32(&m[12], kind);
    be::Put32(&m[16], sub);
    be::Put32(&m[20], extra);
    return m;
}

// ================================================================ dispatch

struct ChainCase {
    const char* name;
    std::function<void()> setup;
    uint32_t firstSlot;  // the slot the chain ran
    uint32_t code;       // the stored code afterwards (previous code 99)
};

// Each case runs on a fresh idle screen with one or more conditions met. Where two are met, the
// expected slot shows which one the chain tests first: with the position flag and an alert both
// set, slot 20 runs and not the alert's slot 10.
TEST(DisplayModeDispatch, TheChainOrderDecidesAndStoresTheSlotsCode) {
    const std::vector<ChainCase> cases = {
        {"indication 194 before all", [] { UIMMI_StoreFlag194(1); }, 3, 21},
        {"record position flag",
         [] {
             UIMMI_GetRadioRecord(0)->data->entryFlagA[0] = 1;  // the flag of position 0
             RaiseAlert();
         },
         20, 25},
        {"mode 19", [] { UIMMI_SetMode19Flag(); }, 9, 19},
        {"mode 23 before a second call",
         [] {
             // Both conditions hold at once. Slot 22 with code 23 must win over the second call's
             // slot 21 with code 22.
             UIMMI_SetMode23Requested(1);
             F().secondCall = true;
         },
         22, 23},
        {"a held second call wins over the active alert",
         [] {
             RaiseAlert();
             F().secondCall = true;
         },
         21, 22},
        {"active alert before the alert timer",
         [] {
             RaiseAlert();
             F().alertTimer = true;
         },
         10, 20},
        {"alert timer with slot 0 taking", [] { F().alertTimer = true; }, 0, 9},
        {"mode 12", [] { UIMMI_SetMode12Flag(1); }, 8, 12},
        {"mode 8", [] { UIMMI_GetRadioRecord(0)->mode = 2; }, 7, 8},
        {"call alert taking", [] { F().slot15 = 1; }, 15, 4},
        {"status information",
         [] {
             // The first four bytes form a big-endian word, so this is the value 1 with status bit
             // 0 set.
             uint8_t info[UIMMI_STATUS_INFO_BYTES] = {0, 0, 0, 1};
             UIMMI_StoreStatusInfo(info);
         },
         1, 10},
        {"override A with a value", [] { UIMMI_SetStatusOverride(1, 1, 5); }, 2, 1},
        {"notice pending", [] { F().notice = 1; }, 18, 24},
        {"nothing: the normal picture keeps the code", [] {}, 6, 99},
    };
    for (const ChainCase& c : cases) {
        OnIdle(DefaultParams(), [&c] {
            UIMMI_SetDisplayModeOps(&kRecording);
            // 99 is not the code of any slot in the table, so finding it afterwards proves that
            // the dispatch stored nothing.
            UIMMI_SetDisplayModeCode(99);
            c.setup();
            Dispatch();
            // Slot 15 is asked on the way (its answer is its condition).
            const std::vector<uint32_t>& ran = Slots();
            // Guards the front and back calls below, which are undefined on an empty vector.
            ASSERT_FALSE(ran.empty()) << c.name;
            // Slot 15 records itself even when it declines. For status information the record
            // begins 15, 1, so the second entry is the slot that was chosen; only the call alert
            // case expects 15 itself.
            EXPECT_EQ(ran.front() == 15 && c.firstSlot != 15 ? ran[1] : ran.front(), c.firstSlot) << c.name;
            EXPECT_EQ(UIMMI_GetDisplayModeCode(), c.code) << c.name;
            // The after-dispatch steps follow (slot 16 not after code 20),
            // and operation 3 ends the dispatch.
            EXPECT_EQ(Slots().back(), 17u) << c.name;
            EXPECT_EQ(Ids(UIMMI_OUT_IDLE_OP).back(), 3u) << c.name;
        });
    }
}

TEST(DisplayModeDispatch, AlertTimerWithSlot0DecliningEndsAtOnce) {
    OnIdle(DefaultParams(), [] {
        UIMMI_SetDisplayModeOps(&kRecording);
        UIMMI_SetDisplayModeCode(3);
        F().alertTimer = true;
        // Slot 0 declines although its condition holds. The dispatch then stops there: the stored
        // code stays 3 and neither the later steps nor operation 3 run.
        F().slot0 = 0;
        Dispatch();
        EXPECT_EQ(Slots(), (std::vector<uint32_t>{0}));  // no slot 16, 17
        EXPECT_EQ(UIMMI_GetDisplayModeCode(), 3u);
        EXPECT_FALSE(Has(UIMMI_OUT_IDLE_OP, 3));
    });
}

TEST(DisplayModeDispatch, AfterDispatchStepsByCodeAndHold) {
    OnIdle(DefaultParams(), [] {
        UIMMI_SetDisplayModeOps(&kRecording);
        // Code 20: slot 16 is skipped, slot 17 runs.
        RaiseAlert();
        Dispatch();
        EXPECT_EQ(Slots(), (std::vector<uint32_t>{10, 17}));
        // The hold display sets label 31 with state 8 on every dispatch;
        // leaving code 4 runs operation 4.
        UIMMI_HandleAlertCode(11, 1);  // the alert notice cleared
        // The alert must be gone before the next part, because its slot comes earlier in the chain
        // than the one for mode 12.
        EXPECT_EQ(UIMMI_GetActiveAlert(nullptr), 0u);
        // Storing 4 by hand makes the coming dispatch to code 12 a change away from 4, which is
        // what triggers operation 4.
        UIMMI_SetDisplayModeCode(4);
        UIMMI_SetMode12Flag(1);
        UIMMI_SetHoldDisplay(1, nullptr, nullptr);
        // Empties both recorders after the set-up calls, so the exact lists below hold the output
        // of this one dispatch.
        Outs().clear();
        Slots().clear();
        Dispatch();
        EXPECT_EQ(Slots(), (std::vector<uint32_t>{8, 16, 17}));
        EXPECT_TRUE(Has(UIMMI_OUT_LEFT_KEY, 31));
        EXPECT_EQ(Ids(UIMMI_OUT_IDLE_OP), (std::vector<uint32_t>{0, 4, 3}));
        // Staying in a code other than 4 does not run operation 4.
        Outs().clear();
        // The stored code is now 12 and stays 12, so operation 4 is missing from the list this
        // time. Only the display output is compared here, as the slots still hold the previous
        // run.
        Dispatch();
        EXPECT_EQ(Ids(UIMMI_OUT_IDLE_OP), (std::vector<uint32_t>{0, 3}));
    });
}

TEST(DisplayModeDispatch, ActiveViewOrShownNoticeOnlyPaints) {
    OnIdle(DefaultParams(), [] {
        UIMMI_SetDisplayModeOps(&kRecording);
        // A shown notice stops the dispatch before the chain: no slot is even asked, and the only
        // idle operation is number 3.
        UIMMI_GetStatusRecord()->noticeShown = 1;
        Dispatch();
        EXPECT_TRUE(Slots().empty());
        EXPECT_EQ(Ids(UIMMI_OUT_IDLE_OP), (std::vector<uint32_t>{3}));
    });
}

// The byte at nameAt marks a name as present. Whether it counts depends on bit 5 of the flag word,
// which selects the option and the name positions that go with it.
TEST(DisplayModeDispatch, PartyNamesChoosePartyPictureByTheirOption) {
    struct Case {
        uint16_t flagWord;
        uint32_t nameAt;
        uint32_t option;  // 0x26412 with bit 5, else 0x26406
        bool party;
    };
    // With bit 5 set and option 0x26412 on, a name at 296 gives the party picture in slot 4, while
    // one at 60 leaves the normal picture in slot 6. Without bit 5, option 0x26406 accepts the
    // name at 112 but not the one at 244.
    const Case cases[] = {{0x20, 296, 0x26412, true}, {0x20, 60, 0x26412, false}, {0x20, 244, 0x26406, false},
                          {0x00, 112, 0x26406, true}, {0x00, 244, 0x26406, false}, {0x00, 60, 0x26412, false}};
    for (const Case& c : cases) {
        Params p = DefaultParams();
        // Switches on just the option named by the case, so a party picture cannot come from the
        // other one.
        p[0x26406] = c.option == 0x26406 ? 1 : 0;
        p[0x26412] = c.option == 0x26412 ? 1 : 0;
        OnIdle(p, [&c] {
            UIMMI_SetDisplayModeOps(&kRecording);
            API_CallRecord r{};
            be::Put16(r.raw + 28, c.flagWord);
            r.raw[c.nameAt] = 1;
            UIMMI_StoreRecordCall(0, &r, 0);
            Dispatch();
            // Entry 0 is slot 15, which is asked first and declines, so the chosen picture is
            // entry 1.
            EXPECT_EQ(Slots()[1], c.party ? 4u : 6u) << c.flagWord << " " << c.nameAt;
        });
    }
}

TEST(StatusRecord, OverridesAAndB) {
    OnIdle(DefaultParams(), [] {
        // The first argument selects the override: 1 for A, 2 for B, 3 for both. B with value 6
        // makes the override active with result 0; once A is given value 4, A decides and the
        // result becomes 1.
        EXPECT_EQ(UIMMI_SetStatusOverride(2, 1, 6), 2u);  // B: value 6 has bit 0 clear
        EXPECT_EQ(UIMMI_IsOverrideActive(), 1u);
        EXPECT_EQ(UIMMI_GetOverrideValue(), 0u);
        EXPECT_EQ(UIMMI_SetStatusOverride(1, 1, 4), 0u);  // A decides once its value is set
        EXPECT_EQ(UIMMI_GetOverrideValue(), 1u);
        UIMMI_SetStatusOverride(3, 0, 9);                  // off clears both
        EXPECT_EQ(UIMMI_IsOverrideActive(), 0u);
        EXPECT_EQ(UIMMI_GetOverrideValue(), 0u);
        // 0x1C26 stores its 56 bytes and dispatches while the view is idle.
        UIMMI_SetDisplayModeOps(&kRecording);
        Bytes m = displaytest::Incoming(0x1C26, 12 + UIMMI_STATUS_INFO_BYTES);
        // Byte 15 is the lowest byte of the first information word. 0x0E is binary 1110, so bit 0
        // reads 0 and bits 1 to 3 read 7.
        m[15] = 0x0E;
        UIMMI_OnStatusInfo(displaytest::AsMsg(m), nullptr, nullptr);
        EXPECT_EQ(UIMMI_StatusInfoBit0(), 0u);
        EXPECT_EQ(UIMMI_StatusInfoBits1to3(), 7u);
        // Code 10 shows that storing the information also ran the dispatch, since this test does
        // not call Dispatch itself.
        EXPECT_EQ(UIMMI_GetDisplayModeCode(), 10u);
    });
}

// ================================================================ pictures

TEST(DisplayModePictures, StatusInformationTextSkipsItsPrefix) {
    struct Case {
        const char* text;
        uint32_t kind;
        uint32_t word;
        uint32_t prompt;
        uint32_t detailId;
        const char* detail;
    };
    // "*41*AB" loses four characters and shows "AB". Without the second star, "*41XAB" loses five
    // and shows "B". "*41" alone leaves nothing, and "X41AB" has no prefix and stays whole. An
    // empty text with kind 4 or 2 shows a fixed detail, 87 or 137. The word selects the prompt: 1
    // gives 264, 2 gives 265 and 3 gives 263.
    const Case cases[] = {
        {"*41*AB", 0, 1, 264, 0, "AB"},  {"*41XAB", 0, 3, 263, 0, "B"}, {"*41", 0, 2, 265, 0, ""},
        {"X41AB", 0, 1, 264, 0, "X41AB"}, {"", 4, 1, 264, 87, ""},       {"", 2, 1, 264, 137, ""},
    };
    for (const Case& c : cases) {
        OnIdle(DefaultParams(), [&c] {
            uint8_t info[UIMMI_STATUS_INFO_BYTES] = {};
            be::Put32(info, c.word);
            be::Put32(info + 4, c.kind);
            // The terminator is not copied; it comes from the zeroed buffer, which must stay
            // longer than 18 bytes plus the text.
            std::memcpy(info + 18, c.text, std::strlen(c.text));
            UIMMI_StoreStatusInfo(info);
            UIMMI_ShowStatusInfoMode(nullptr);
            EXPECT_EQ(Ids(UIMMI_OUT_PROMPT), std::vector<uint32_t>{c.prompt}) << c.text;
            if (c.detailId != 0) {
                EXPECT_EQ(Ids(UIMMI_OUT_DETAIL), std::vector<uint32_t>{c.detailId}) << c.text;
            } else {
                EXPECT_EQ(LastText(UIMMI_OUT_DETAIL), c.detail) << c.text;
            }
        });
    }
    OnIdle(DefaultParams(), [] {
        // OnIdle starts this body without stored status information, so the picture has nothing to
        // choose a prompt by. It reports 1366 and shows nothing.
        UIMMI_ShowStatusInfoMode(nullptr);  // no status bits
        EXPECT_TRUE(drvtest::Reported(1366));
        EXPECT_TRUE(Outs().empty());
    });
}

// Option 0x2640A holds the picture's seconds, and 0 means that it does not end by itself. With 3,
// the name mark at record byte 60 is still set after 2900 ms and cleared by 3100 ms, and event
// 0x8026 has been queued.
TEST(DisplayModePictures, PartyPictureEndsAfterItsSeconds) {
    for (uint32_t seconds : {0u, 3u}) {
        Params p = DefaultParams();
        p[0x2640A] = seconds;
        OnIdle(p, [seconds] {
            API_CallRecord r{};
            r.raw[60] = 1;
            // Five bytes take the terminating zero along with "Anna".
            std::memcpy(r.raw + 61, "Anna", 5);
            UIMMI_StoreRecordCall(0, &r, 0);
            UIMMI_ShowLastCallParty(nullptr);
            EXPECT_EQ(Ids(UIMMI_OUT_PROMPT), std::vector<uint32_t>{213});
            EXPECT_EQ(LastText(UIMMI_OUT_DETAIL), "Anna");
            // A tick is 10 ms, so the two delays stop 100 ms before and 100 ms after the
            // three-second limit.
            cyg_thread_delay(290);  // 2900 ms
            // Runs the call-messages due so far and discards the events, so the next call returns
            // only those around the limit.
            EngineEvents();
            EXPECT_EQ(UIMMI_CopyRecordCall(0).raw[60], 1u);
            cyg_thread_delay(20);  // 3100 ms
            const auto events = EngineEvents();
            EXPECT_EQ(UIMMI_CopyRecordCall(0).raw[60], seconds == 0 ? 1u : 0u) << seconds;
            EXPECT_EQ(Contains(events, 0x8026), seconds != 0) << seconds;
        });
    }
}

TEST(DisplayModePictures, EndOfAModeByItsCode) {
    struct Case {
        uint32_t code;
        uint32_t result;
        bool dispatched;
    };
    // Codes 4 and 20 are accepted with result 1 but do not dispatch again. Codes 5 and 7 are
    // refused with 0, and the remaining codes both accept and dispatch.
    const Case cases[] = {{2, 1, true},  {3, 1, true},  {9, 1, true},   {12, 1, true}, {19, 1, true},
                          {22, 1, true}, {4, 1, false}, {20, 1, false}, {5, 0, false}, {7, 0, false}};
    for (const Case& c : cases) {
        OnIdle(DefaultParams(), [&c] {
            UIMMI_SetDisplayModeOps(&kRecording);
            UIMMI_SetDisplayModeCode(c.code);
            Bytes m = displaytest::Incoming(0x1C4A, 16);
            EXPECT_EQ(UIMMI_EndDisplayMode(displaytest::AsMsg(m), nullptr, nullptr), c.result) << c.code;
            // No Dispatch is called here, so a recorded slot means that ending the mode started
            // the dispatch itself.
            EXPECT_EQ(!Slots().empty(), c.dispatched) << c.code;
            const auto sent = displaytest::SentToPers();
            if (c.code == 4) {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(displaytest::Number(sent[0]), 0x1C8C);
            }
            if (c.code == 19) {
                EXPECT_EQ(sent.size(), 1u);
            }
        });
    }
    OnIdle(DefaultParams(), [] {
        UIMMI_SetDisplayModeCode(2);
        Bytes m = displaytest::Incoming(0x1C4A, 16);
        // A non-zero word at byte 12 makes the handler refuse even code 2, which the table above
        // accepts with the message left as built.
        be::Put32(&m[12], 1);
        EXPECT_EQ(UIMMI_EndDisplayMode(displaytest::AsMsg(m), nullptr, nullptr), 0u);
    });
}

// ================================================================ last-call summary

TEST(LastCallSummary, BuiltOverTheConditionsTable) {
    struct Case {
        uint32_t r;
        uint32_t kind;
        uint32_t word24;
        uint8_t b296;
        uint8_t b312;
        bool built;
    };
    // Neighbouring rows differ in few fields to isolate a condition. For result 1 and kind 1, byte
    // 312 decides. For result 3 and kind 2, word 24 must be 0, while result 4 is built with 7
    // there. Byte 296 can replace byte 312 for kind 4 but not for kind 2. Results 0 and 5 build
    // nothing.
    const Case cases[] = {
        {1, 1, 0, 0, 1, true},  {1, 1, 0, 0, 0, false}, {2, 2, 0, 0, 1, true},  {4, 2, 7, 0, 1, true},
        {2, 1, 0, 0, 1, false}, {2, 6, 0, 0, 1, false}, {4, 7, 0, 0, 1, false}, {3, 2, 0, 0, 1, true},
        {3, 2, 1, 0, 1, false}, {2, 4, 0, 1, 0, true},  {2, 2, 0, 1, 0, false}, {0, 2, 0, 0, 1, false},
        {5, 2, 0, 0, 1, false}, {1, 2, 5, 0, 1, false},
    };
    for (const Case& c : cases) {
        OnIdle(DefaultParams(), [&c] {
            // The result code of the party text doubles as the class stored in the summary, as
            // checked below.
            F().party = c.r;
            const Bytes m = CallRecordMessage([&c](uint8_t* rec) {
                be::Put32(rec + 4, c.kind);
                be::Put32(rec + 24, c.word24);
                // 0x0041 has bits 6 and 0 set, and the summary must keep only 0x0001.
                be::Put16(rec + 28, 0x0041);
                be::Put32(rec + 44, 0x01020304);
                rec[290] = 9;
                rec[296] = c.b296;
                rec[312] = c.b312;
            });
            UIMMI_StoreLastCallSummary(displaytest::AsMsg(m));
            UIMMI_LastCallSummary s;
            UIMMI_CopyRecordLastCall(0, &s);
            // The summary's valid field tells whether it was built, so the contents are compared
            // only in that case.
            EXPECT_EQ(s.valid != 0, c.built) << c.r << " " << c.kind << " " << c.word24;
            if (c.built) {
                EXPECT_EQ(s.cls, c.r);
                EXPECT_EQ(s.kind, c.kind);
                EXPECT_EQ(s.flags, 0x0001u);  // bit 6 dropped
                EXPECT_EQ(s.address.a, 0x01020304u);
                EXPECT_STREQ(s.first, "Anna");
                EXPECT_EQ(s.firstLen, 4u);
                EXPECT_EQ(s.byte290, 9u);
            }
        });
    }
}

TEST(LastCallSummary, LastDialledTextReplacesTheSecondText) {
    OnIdle(DefaultParams(), [] {
        F().party = 1;
        F().summary = 2;
        // Dialling first leaves "5551234" as the last dialled text. The summary must take it as
        // second text in place of the link's "2001", and then empty it so that a later summary
        // does not use it again.
        UIMMI_DialText("5551234", 0);
        const Bytes m = CallRecordMessage([](uint8_t* rec) { rec[312] = 1; });
        EXPECT_EQ(UIMMI_StoreLastCallSummary(displaytest::AsMsg(m)), 1u);  // second text gave 2
        UIMMI_LastCallSummary s;
        UIMMI_CopyRecordLastCall(0, &s);
        EXPECT_STREQ(s.second, "5551234");
        EXPECT_EQ(s.secondLen, 7u);
        EXPECT_STREQ(UIMMI_GetLastDialText(), "");
    });
}

TEST(LastCallSummary, PictureByKindFlagsAndClass) {
    struct Case {
        uint32_t kind;
        uint32_t cls;
        uint16_t flags;
        uint32_t prompt;
        const char* detail;
        bool reported;
    };
    // Kinds 2, 3 and 8 have a fixed prompt, while kind 1 goes by its flags: 0x8 gives 242, and no
    // flag gives 214. Class 2 shows the second text and ignores the flags, so 0x8 gives 214 there.
    // Classes 0 and 7 name no text, so the detail is cleared and 2709 is reported.
    const Case cases[] = {
        {2, 1, 0, 162, "first", false},  {3, 3, 0, 243, "first", false},  {8, 1, 0, 238, "first", false},
        {1, 1, 0x8, 242, "first", false}, {1, 1, 0x1, 243, "first", false}, {1, 1, 0x2, 244, "first", false},
        {1, 1, 0x10, 378, "first", false}, {1, 1, 0x20, 379, "first", false}, {1, 1, 0, 214, "first", false},
        {1, 2, 0x8, 214, "second", false}, {1, 0, 0, 214, "<cleared>", true}, {1, 7, 0, 214, "<cleared>", true},
    };
    for (const Case& c : cases) {
        OnIdle(DefaultParams(), [&c] {
            UIMMI_LastCallSummary s{};
            s.kind = c.kind;
            s.cls = c.cls;
            s.flags = c.flags;
            s.firstLen = 5;
            std::strcpy(s.first, "first");
            s.secondLen = 6;
            std::strcpy(s.second, "second");
            s.valid = 1;
            UIMMI_StoreRecordLastCall(0, &s, 0);
            UIMMI_ShowLastCallSummary(nullptr, 0);
            EXPECT_EQ(Ids(UIMMI_OUT_PROMPT), std::vector<uint32_t>{c.prompt}) << c.kind << " " << c.cls;
            if (c.reported) {
                EXPECT_TRUE(Has(UIMMI_OUT_CLEAR_DETAIL, 0));
            } else {
                EXPECT_EQ(LastText(UIMMI_OUT_DETAIL), c.detail);
            }
            EXPECT_EQ(drvtest::Reported(2709), c.reported);
            // The second argument of the picture decides the stored code: 0 stores 2 here, and 1
            // stores 5 in the part below.
            EXPECT_EQ(UIMMI_GetDisplayModeCode(), 2u);
        });
    }
    OnIdle(DefaultParams(), [] {  // the class's text missing: the other one, reported
        UIMMI_LastCallSummary s{};
        // Class 2 asks for the second text, whose length is 0 here, so the picture falls back to
        // the first one.
        s.cls = 2;
        s.firstLen = 5;
        std::strcpy(s.first, "first");
        s.valid = 1;
        UIMMI_StoreRecordLastCall(0, &s, 0);
        UIMMI_ShowLastCallSummary(nullptr, 1);
        EXPECT_EQ(LastText(UIMMI_OUT_DETAIL), "first");
        EXPECT_TRUE(drvtest::Reported(2709));
        EXPECT_EQ(UIMMI_GetDisplayModeCode(), 5u);
    });
}

// ================================================================ send key and call back

// What the send key sent: the first request's number and, for a dial, its text.
std::string SentSummary() {
    // Takes everything that was sent but describes only the first message, with "-" for none. In a
    // dial message the text starts at byte 31; in others the halfword at byte 12 is printed as the
    // kind.
    const auto sent = displaytest::SentToPers();
    if (sent.empty()) return "-";
    const Bytes& m = sent.front();
    char text[64];
    if (displaytest::Number(m) == 0x1C3C) {
        std::snprintf(text, sizeof text, "dial %s", reinterpret_cast<const char*>(&m[31]));
    } else {
        std::snprintf(text, sizeof text, "%04X kind %u", displaytest::Number(m), be::Get16(&m[12]));
    }
    return text;
}

TEST(IdleSendKey, ByCodeAndVariant) {
    struct Case {
        uint32_t code;
        uint32_t variant;
        uint32_t argument;
        const char* sent;
        uint32_t indication;  // 0: neither 5 nor 6
        const char* standin;  // a stand-in call expected, or null
    };
    // Code 23 dials "*9" at once. Code 2 calls back, and without a second text that sends 0x1C45
    // with the summary's flags, 17, as kind. Code 3 sends the same message with the party's flag
    // word, 0x20, printed as 32. Variant 2 turns code 13 into a call back as well.
    const Case cases[] = {
        {23, 0, 0, "dial *9", 0, nullptr},
        {8, 0, 0, "-", 6, nullptr},
        {18, 0, 0, "-", 6, nullptr},
        {22, 0, 0, "-", 6, nullptr},
        {24, 0, 0, "-", 6, nullptr},
        {5, 3, 0, "-", 6, nullptr},
        {13, 2, 0, "1C45 kind 17", 0, nullptr},  // variant 2: call back (no second text)
        {17, 8, 0, "-", 6, nullptr},              // variant 8 without an alternative text
        {4, 0, 0, "-", 6, nullptr},  // the alert action without an alert: refused (notice 875)
        {4, 3, 1, "-", 6, nullptr},
        {2, 0, 0, "1C45 kind 17", 0, nullptr},  // call back with option 0x26407
        {7, 0, 0, "-", 6, nullptr},             // summary path, option 0x26405 is 1
        {3, 0, 0, "1C45 kind 32", 0, nullptr},  // party with bit 5 and option 0x26408
    };
    for (const Case& c : cases) {
        Params p = DefaultParams();
        p[0x26402] = c.variant;
        OnIdle(p, [&c] {
            UIMMI_LastCallSummary s{};
            // Class 3 with empty texts keeps the call back from dialling, so it must use the
            // address request.
            s.cls = 3;
            s.flags = 17;
            s.valid = 1;
            UIMMI_StoreRecordLastCall(0, &s, 0);
            API_CallRecord r{};
            be::Put16(r.raw + 28, 0x20);
            UIMMI_StoreRecordCall(0, &r, 0);
            UIMMI_SetDisplayModeCode(c.code);
            STANDIN_Reset();
            UIMMI_OnIdleSendKey(c.argument);
            EXPECT_EQ(SentSummary(), c.sent) << c.code << "/" << c.variant;
            if (c.standin != nullptr) {
                EXPECT_EQ(STANDIN_Count(c.standin), 1u) << c.code;
            }
        });
    }
}

TEST(IdleSendKey, RecordDialTextAndAlternativeTextDial) {
    Params p = DefaultParams();
    p[0x26402] = 8;
    OnIdle(p, [] {
        // the record's caller (0x1C7F, caller form) with its number and alias
        UIMMI_RadioData* d = UIMMI_GetRadioRecord(0)->data;
        // The caller's texts count only while this mark is set, as the end of the test shows by
        // clearing it.
        d->callerValid = 1;
        std::strcpy(d->altText, "34");
        UIMMI_SetDisplayModeCode(17);
        UIMMI_OnIdleSendKey(0);
        EXPECT_EQ(SentSummary(), "dial 34");
        std::strcpy(d->callerText, "12");
        // With both texts present, code 22 dials "12" from callerText and not "34", so the text to
        // dial at once is tried before the step chosen by code and variant.
        UIMMI_SetDisplayModeCode(22);  // a text to dial at once goes first
        UIMMI_OnIdleSendKey(0);
        EXPECT_EQ(SentSummary(), "dial 12");
        d->callerValid = 0;  // 0x1C80: no caller, nothing to dial at once
        char text[115];
        EXPECT_EQ(UIMMI_GetRecordDialText(0, text), 0u);
        EXPECT_EQ(UIMMI_GetRecordAltDialText(0, text), 0u);
    });
}

TEST(IdleSendKey, SummaryPathMarksTheLastCallPending) {
    Params p = DefaultParams();
    // Value 2 opens the summary path, which the default of 1 keeps shut. The key then sends no
    // dial but marks the last call pending and queues event 0x8057, and the next dispatch shows
    // the call.
    p[0x26405] = 2;
    OnIdle(p, [] {
        UIMMI_LastCallSummary s{};
        s.firstLen = 4;
        std::strcpy(s.first, "Anna");
        s.valid = 1;
        UIMMI_StoreRecordLastCall(0, &s, 0);
        UIMMI_SetDisplayModeCode(0);
        UIMMI_OnIdleSendKey(0);
        EXPECT_EQ(UIMMI_IsLastCallPending(), 1u);
        EXPECT_TRUE(Contains(EngineEvents(), 0x8057));
    });
}

// A last call marked pending by the send key is shown (slot 5) before the
// alert timer's picture, except in idle display variant 2, whose normal
// picture is the summary itself.
TEST(DisplayModeDispatch, PendingLastCallBeforeTheAlertTimerExceptInVariant2) {
    for (const uint32_t variant : {0u, 2u}) {
        Params p = DefaultParams();
        p[0x26405] = 2;
        p[0x26402] = variant;
        OnIdle(p, [variant] {
            UIMMI_LastCallSummary s{};
            s.firstLen = 4;
            std::strcpy(s.first, "Anna");
            s.valid = 1;
            UIMMI_StoreRecordLastCall(0, &s, 0);
            UIMMI_SetDisplayModeOps(&kRecording);
            // The timer stays on for both dispatches, so the only thing that changes between them
            // is the pending mark.
            F().alertTimer = true;
            Dispatch();
            ASSERT_FALSE(Slots().empty());
            EXPECT_EQ(Slots().front(), 0u) << "not pending: the alert timer's picture";
            // The first dispatch stored the alert timer's code, and the send key acts on the
            // stored code. Setting 0 again leads it to the summary path.
            UIMMI_SetDisplayModeCode(0);
            UIMMI_OnIdleSendKey(0);
            ASSERT_EQ(UIMMI_IsLastCallPending(), 1u);
            Slots().clear();
            Dispatch();
            ASSERT_FALSE(Slots().empty());
            // In variant 0 the pending call's slot 5 now comes first. In variant 2 the mark is set
            // too, yet slot 0 still runs.
            EXPECT_EQ(Slots().front(), variant == 2 ? 0u : 5u) << "variant " << variant;
        });
    }
}

TEST(CallBack, SecondTextOfClass1Or2DialsElseAddressRequest) {
    // The second text is present for all three classes, so the class alone decides: 1 and 2 dial
    // it, 3 sends the address request.
    for (uint32_t cls : {1u, 2u, 3u}) {
        OnIdle(DefaultParams(), [cls] {
            UIMMI_LastCallSummary s{};
            s.cls = cls;
            s.flags = 0x21;
            // Each member has a different value, so a field written to the wrong offset of the
            // message would be noticed.
            s.address = UIMMI_AddressBlock{7, 8, 0x0A0B, 0x0C0D, 0x0E0F, 0};
            s.secondLen = 4;
            std::strcpy(s.second, "2001");
            s.valid = 1;
            UIMMI_StoreRecordLastCall(0, &s, 0);
            UIMMI_CallBackLastCall();
            const auto sent = displaytest::SentToPers();
            ASSERT_EQ(sent.size(), 1u);
            const Bytes& m = sent[0];
            if (cls != 3) {
                EXPECT_EQ(displaytest::Number(m), 0x1C3C);
                EXPECT_EQ(be::Get16(&m[12]), 0xFFFF);
                EXPECT_EQ(be::Get32(&m[16]), UIMMI_OvrGetC3FByte13());  // kind 11: the current dial kind
                EXPECT_EQ(m[20], 1u);
                EXPECT_EQ(be::Get16(&m[24]), 0x0A0B);
                EXPECT_EQ(be::Get16(&m[26]), 0x0C0D);
                EXPECT_EQ(be::Get16(&m[28]), 0x0E0F);
                EXPECT_STREQ(reinterpret_cast<const char*>(&m[31]), "2001");
                // The call back also leaves its text as the last dialled one, just as a typed
                // number would.
                EXPECT_STREQ(UIMMI_GetLastDialText(), "2001");
            } else {
                EXPECT_EQ(displaytest::Number(m), 0x1C45);
                // The flags are sent unchanged, bit 5 included, followed by the address words at
                // bytes 16 and 20 and its halfwords from byte 24.
                EXPECT_EQ(be::Get16(&m[12]), 0x21);
                EXPECT_EQ(be::Get32(&m[16]), 7u);
                EXPECT_EQ(be::Get32(&m[20]), 8u);
                EXPECT_EQ(be::Get16(&m[24]), 0x0A0B);
                EXPECT_EQ(be::Get16(&m[28]), 0x0E0F);
            }
        });
    }
}

// ================================================================ call-state prompts

TEST(CallStatePrompts, VariantBSubKindsOfKind1And7) {
    struct Case {
        uint32_t kind;
        uint32_t sub;
        uint32_t callFlags;  // bit 1 set: the idle screen is not updated
        uint32_t indication;
        uint32_t popup;
        uint32_t popupMs;
    };
    // Bit 1 of the call flags suppresses some pop-ups only: sub-kind 7 of kind 1 shows 158 without
    // it and none with it, while sub-kind 9 shows 201 even with it. Sub-kind 25 of kind 7 is not
    // known to the handler and shows neither indication nor pop-up.
    const Case cases[] = {
        {1, 9, 2, 162, 201, 0}, {1, 12, 0, 162, 204, 0}, {1, 7, 0, 162, 158, 0}, {1, 7, 2, 162, 0, 0},
        {1, 8, 0, 162, 162, 0}, {7, 22, 0, 159, 782, 3500}, {7, 22, 2, 159, 0, 0}, {7, 18, 0, 156, 6, 3500},
        {7, 25, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        OnIdle(DefaultParams(), [&c] {
            SetCall(1, c.callFlags, 0);
            const Bytes m = CallState(c.kind, c.sub);
            UIMMI_OnCallStateEventB(displaytest::AsMsg(m), nullptr, nullptr);
            if (c.indication != 0) {
                EXPECT_EQ(IndicationsOn(), std::vector<uint32_t>{c.indication}) << c.kind << "/" << c.sub;
            } else {
                EXPECT_TRUE(IndicationsOn().empty());
                // An unknown sub-kind is reported as 284, yet operation 4 below still has to be
                // the last idle operation.
                EXPECT_TRUE(drvtest::Reported(284));
            }
            if (c.popup != 0) {
                ASSERT_EQ(Ids(UIMMI_OUT_POPUP), std::vector<uint32_t>{c.popup}) << c.kind << "/" << c.sub;
                for (const Out& o : Outs()) {
                    if (o.what == UIMMI_OUT_POPUP) {
                        EXPECT_EQ(o.state, c.popupMs);
                    }
                }
            } else {
                EXPECT_TRUE(Ids(UIMMI_OUT_POPUP).empty()) << c.kind << "/" << c.sub;
            }
            EXPECT_EQ(Ids(UIMMI_OUT_IDLE_OP).back(), 4u);
            // A handled sub-kind must queue event 0x8057. The row with indication 0 is excused
            // from this check.
            EXPECT_TRUE(Contains(EngineEvents(), 0x8057) || c.indication == 0);
        });
    }
}

TEST(CallStatePrompts, VariantAIndicationsWithBits1to3Equal4) {
    for (uint32_t kind : {3u, 5u}) {
        for (uint8_t alt : {0, 1}) {
            for (uint16_t bit5 : {0, 0x20}) {
                OnIdle(DefaultParams(), [kind, alt, bit5] {
                    API_CallRecord r{};
                    be::Put32(r.raw + 4, 1);
                    // 0x8 shifted right by one is 4, the value wanted in bits 1 to 3. Bit 5 is
                    // varied on top to show that it does not change the indication.
                    be::Put16(r.raw + 28, static_cast<uint16_t>(0x8 | bit5));
                    be::Put32(r.raw + 32, 1);
                    r.raw[41] = alt;
                    UIMMI_StoreCallView(&r);
                    const Bytes m = CallState(kind, 0);
                    UIMMI_OnCallStateEventA(displaytest::AsMsg(m), nullptr, nullptr);
                    // Byte 41 of the record picks the alternative indication: kind 3 gives 196
                    // without it and 192 with it, kind 5 gives 197 and 193.
                    const uint32_t expected = kind == 3 ? (alt != 0 ? 192u : 196u) : (alt != 0 ? 193u : 197u);
                    EXPECT_EQ(IndicationsOn(), std::vector<uint32_t>{expected}) << kind << alt << bit5;
                    EXPECT_EQ(Ids(UIMMI_OUT_IDLE_OP), (std::vector<uint32_t>{1, 2, 3}));
                });
            }
        }
    }
}

TEST(CallStatePrompts, ElapsedTimeAndStatusPrompt) {
    OnIdle(DefaultParams(), [] {
        // 6059 seconds are 100 minutes and 59 seconds. Only two digits of the minutes are shown,
        // so the text starts again at "00:59".
        UIMMI_ShowElapsedTime(nullptr, 6059);
        EXPECT_EQ(LastText(UIMMI_OUT_PROMPT), "00:59");
        UIMMI_ShowElapsedTime(nullptr, 125);
        EXPECT_EQ(LastText(UIMMI_OUT_PROMPT), "02:05");
        struct Case {
            uint32_t kind;
            uint16_t flagWord;
            uint32_t prompt;
            uint32_t result;
        };
        // Some flags override others. 0x20 gives 246, but adding 0x10 gives 245 and adding 0x800
        // gives 63, the prompt of a call without flags. The last column is the return value, which
        // is 1 for the rows with prompts 266, 617 and 243.
        const Case cases[] = {{2, 0, 239, 0},      {1, 0x2000, 897, 0}, {1, 0x8, 242, 0},  {1, 0x4, 244, 0},
                              {1, 0, 63, 0},       {1, 0x30, 245, 0},   {1, 0x20, 246, 0}, {1, 0x820, 63, 0},
                              {3, 0x200, 266, 1},  {1, 0x401, 617, 1},  {7, 0, 243, 1}};
        for (const Case& c : cases) {
            // All cases share one idle screen, so the output of the previous case must go before
            // the exact comparison.
            Outs().clear();
            SetCall(c.kind, 0, c.flagWord);
            EXPECT_EQ(UIMMI_SelectStatusPrompt(), c.result) << c.kind << " " << c.flagWord;
            EXPECT_EQ(Ids(UIMMI_OUT_PROMPT), std::vector<uint32_t>{c.prompt}) << c.kind << " " << c.flagWord;
        }
    });
}

TEST(CallStatePrompts, CallEndedClearsTheNoticeAndShowsIndication160) {
    // The extra word changes what is shown: 8 suppresses the indication, 9 adds pop-up 576, and 0
    // shows the indication alone.
    for (uint32_t extra : {0u, 8u, 9u}) {
        OnIdle(DefaultParams(), [extra] {
            SetCall(1, 0, 0);
            UIMMI_StatusRecord* r = UIMMI_GetStatusRecord();
            // All three flags start at 1, so the zeros checked below prove that the end of the
            // call cleared them, whatever the extra word was.
            r->timeFlag = 1;
            r->noticeShown = 1;
            r->refreshFlag = 1;
            const Bytes m = CallState(1, 5, extra);
            UIMMI_OnCallEnded(displaytest::AsMsg(m), nullptr, nullptr);
            EXPECT_EQ(IndicationsOn().empty(), extra == 8);
            EXPECT_EQ(Has(UIMMI_OUT_POPUP, 576), extra == 9);
            EXPECT_EQ(r->timeFlag, 0u);
            EXPECT_EQ(r->noticeShown, 0u);
            EXPECT_EQ(r->refreshFlag, 0u);
        });
    }
}

}  // namespace

}  // namespace uimmi_display_modes_test
