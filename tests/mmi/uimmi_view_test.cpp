// Radio view model: the accessors' derived answers, the record updates from
// group-0x1C messages (big-endian images), the override layer's shadows and
// mode requests, the setting locks and the record utilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_locks.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_update.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/mmi/statusbar_observer.h"
#include "tests/storage/db_test_support.h"

namespace uimmi_view_test {

namespace {

using displaytest::Bytes;
using displaytest::OnDisplay;

// Slot and node go together: OnView adds the record for kSlot, and a message reaches that record
// only when it comes from kNode. kOtherNode belongs to no record, so the tests use it as the
// unknown sender.
constexpr uint8_t kSlot = 2;
constexpr uint8_t kNode = 7;  // the node of slot 2
constexpr uint8_t kOtherNode = 9;

// These modules keep their state in globals that outlive a test, so OnView runs this before and
// after each body. A new test that touches a further module with such state needs that module's
// reset here too, or its result depends on the test order.
void ResetModules() {
    UIMMI_RecordsResetForTest();
    UIMMI_ViewResetForTest();
    UIMMI_OverrideResetForTest();
    UIMMI_LocksResetForTest();
    STANDIN_Reset();
    UIMMI_DualViewResetForTest();
    UIMMI_SetPhase(0);
}

// A board with one radio unit announced (kind), shown as record 0.
void OnView(std::function<void()> body, uint32_t kind = 0) {
    // The function given to OnDisplay captures nothing, so the body and the kind travel through
    // these statics. They are assigned again on each call, which is why a body can't call OnView
    // itself: the inner call would replace b while it runs.
    static std::function<void()> b;
    static uint32_t k;
    b = std::move(body);
    k = kind;
    const auto r = OnDisplay([] {
        ResetModules();
        // The system type is set before the record is added and selected, so the record is built
        // with the same kind that the accessors later see. The body then starts with record 0 as
        // the current one.
        UIMMI_SetSystemType(k);
        UIMMI_AddRadioRecord(kSlot, k, 1);
        UIMMI_SelectRecord(0);
        (void)displaytest::SentToPers();
        // The messages sent to PERS during the set-up have just been taken away, so a body that
        // counts them sees its own alone. ModeRequestAndItsAnswers relies on this when it expects
        // exactly one.
        b();
        ResetModules();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Valid only inside an OnView body, where record 0 exists. It reads and writes the fields
// directly, so a test can set a starting state without sending a message.
UIMMI_RadioData& D() { return *UIMMI_GetRadioRecord(0)->data; }

// A group-0x1C message from node `source` to this radio.
Bytes Message(uint16_t number, uint16_t length, uint8_t source = kNode, uint8_t destination = 0) {
    // Builds a zero-filled message, so each payload byte a test doesn't set reads as 0. The header
    // goes in through the struct; the payload has to go through Put16 and Put32, which write
    // big-endian. Destination 0 stands for the local node, so a test can't address node 0 with it.
    Bytes m(length, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = length;
    h->number = number;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = destination == 0 ? OS_GetLocalNodeId() : destination;
    m[10] = source;
    return m;
}

// The offsets count from the start of the message, header included, and aren't checked here: at +
// 4 must not pass the length given to Message.
void Put32(Bytes& m, uint32_t at, uint32_t v) { be::Put32(&m[at], v); }
void Put16(Bytes& m, uint32_t at, uint16_t v) { be::Put16(&m[at], v); }
// Copies the characters without a NUL. The text is terminated only by the zero fill of Message or
// by a length byte that the test sets itself.
void PutText(Bytes& m, uint32_t at, const std::string& text) { std::memcpy(&m[at], text.data(), text.size()); }

// Goes straight to the record update and so past the signal filter. The override's capture
// therefore doesn't see these messages; a test of that path calls UIMMI_FilterSignal instead.
void Update(const Bytes& m) { UIMMI_UpdateRadioRecord(displaytest::AsMsg(m)); }

// Returns a std::string so that the text is copied before the local buffer goes out of scope.
std::string Text930() {
    char buffer[64];
    return UIMMI_GetText(930, buffer, sizeof buffer);
}

// ---------------------------------------------------------------- accessors

TEST(RadioViewAccessors, CallPartyChoosesPartyOrTalker) {
    // With a call active, kind B 1 gives the party whatever the talker kind is. With kind B 0 the
    // talker kind decides: 2 gives the talker, 3 falls back to the party.
    struct Case {
        const char* name;
        uint8_t callActive;
        uint32_t callKindB, talkerKind;
        uint8_t result;
        const char* text;
        uint32_t number;
    } const cases[] = {
        {"kind B 1 with a talker known", 1, 1, 1, 1, "party", 11},
        {"no talker", 1, 0, 3, 1, "party", 11},
        {"talker known", 1, 0, 2, 1, "talker", 22},
        {"no call", 0, 1, 3, 0, "untouched", 99},
    };
    for (const Case& c : cases) {
        OnView([&c] {
            UIMMI_RadioData& d = D();
            d.callActive = c.callActive;
            d.callKindB = c.callKindB;
            d.talkerKind = c.talkerKind;
            std::strcpy(d.partyName, "party");
            d.partyNumber = 11;
            std::strcpy(d.talkerName, "talker");
            d.talkerNumber = 22;
            // The buffer and the number start with values that no case produces from the record,
            // so the "no call" case proves that neither output is written when the result is 0.
            char buffer[37] = "untouched";
            uint32_t number = 99;
            EXPECT_EQ(UIMMI_GetCallParty(0, buffer, &number), c.result) << c.name;
            EXPECT_STREQ(buffer, c.text) << c.name;
            EXPECT_EQ(number, c.number) << c.name;
        });
    }
}

TEST(RadioViewAccessors, ListTextsAndTypeCodes) {
    OnView([] {
        // The four entries are indexes 0 to 3. Above them, index 6 answers with text 930 and
        // indexes 4 and 5 with an empty string, not with null. Asking for the id of entry 4 gives
        // 0 and an error report.
        std::strcpy(D().listEntries[2].text, "third");
        EXPECT_EQ(std::string(UIMMI_GetListText(0, 6)), Text930());
        EXPECT_FALSE(Text930().empty());
        EXPECT_STREQ(UIMMI_GetListText(0, 4), "");
        EXPECT_STREQ(UIMMI_GetListText(0, 5), "");
        EXPECT_STREQ(UIMMI_GetListText(0, 2), "third");
        EXPECT_EQ(UIMMI_GetListId(0, 4), 0u);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_LIST_ID_INDEX));

        struct Case {
            // The code isn't the mode itself: 4 gives 5, 5 gives 6 and 9 gives 4. Mode 7 has no
            // code and gives 0, the same answer as mode 0, so the error report is what tells the
            // two apart.
            uint32_t mode, code;
        } const codes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 6}, {9, 4}, {7, 0}};
        for (const Case& c : codes) {
            UIMMI_GetRadioRecord(0)->mode = c.mode;
            EXPECT_EQ(UIMMI_GetRecordTypeCode(0), c.code) << c.mode;
        }
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_TYPE_CODE));
        // The loop leaves the record in mode 7; it goes back to 0 before OnView takes the modules
        // down.
        UIMMI_GetRadioRecord(0)->mode = 0;
    });
}

// The level of the active signal entry: followed at once without a call;
// during a call a level more than 10 below any of the last three samples
// keeps the held level.
TEST(RadioViewAccessors, SmoothedLevelHoldsDropsDuringACall) {
    // In the second case three samples of -60 fill the history. Then -75 lies 15 below them, more
    // than the 10 allowed, and -60 is held. The next sample, -65, is only 5 below and is followed.
    // The third case runs the same drop without the call byte and gets -75 at once.
    struct Step {
        int16_t in, out;
    };
    struct Case {
        const char* name;
        uint8_t callByte;
        std::vector<Step> steps;
    } const cases[] = {
        {"no call byte", 0, {{-150, -150}}},
        {"call byte set", 1, {{-60, -60}, {-60, -60}, {-60, -60}, {-75, -60}, {-65, -65}}},
        {"no call byte, a drop is followed", 0, {{-60, -60}, {-60, -60}, {-60, -60}, {-75, -75}}},
    };
    for (const Case& c : cases) {
        OnView([&c] {
            UIMMI_RadioData& d = D();
            // callActive is 1 in all three cases, so the difference between them comes from
            // callByteE: that byte, not the active call, turns the holding on.
            d.callActive = 1;
            d.callByteE = c.callByte;
            d.activeEntry = 1;
            d.entries[1].value2 = 0x1234;
            d.entries[1].flag = 5;
            for (const Step& s : c.steps) {
                // The steps depend on each other, because every read adds to the history that the
                // next one is compared with. Reading the level twice for one step would change the
                // later results.
                d.entries[1].level = s.in;
                int16_t level = 0;
                uint16_t half = 0;
                uint8_t flag = 0;
                // The name starts as "x" to show that it is replaced: the entry has no name of its
                // own, so the getter must fill in text 391.
                char name[12] = "x";
                UIMMI_GetSmoothedEntryLevel(0, &level, name, sizeof name, &half, &flag);
                EXPECT_EQ(level, s.out) << c.name << " in " << s.in;
                EXPECT_EQ(half, 0x1234);
                EXPECT_EQ(flag, 5);
                char text391[12];
                EXPECT_STREQ(name, UIMMI_GetText(391, text391, sizeof text391)) << "an entry without a name";
            }
        });
    }
}

// ---------------------------------------------------------------- updates

TEST(RadioViewUpdates, ChannelReportFieldsAndTheCountLimit) {
    // 128 is the largest count the record keeps. 128 itself passes unchanged and 300 is cut to
    // 128, not wrapped to its low byte, which would be 44.
    struct Case {
        uint16_t count;
        uint8_t kept;
    } const cases[] = {{5, 5}, {128, 128}, {300, 128}};
    for (const Case& c : cases) {
        OnView([&c] {
            Bytes m = Message(0x1C18, 180);
            Put32(m, 12, 0x01020304);
            Put32(m, 16, 3);
            Put16(m, 20, c.count);
            PutText(m, 25, "CHANNEL NAME LONGER");  // the field keeps 14 and its NUL
            m[112] = 9;
            Put32(m, 116, 0x0D);  // bits 0, 2, 3
            // Byte 133 is the length of the text that starts at 134, here 4 for "tail".
            m[133] = 4;
            PutText(m, 134, "tail");
            Put16(m, 170, 0xBEEF);
            m[172] = 6;
            Put32(m, 176, 77);
            Update(m);
            const UIMMI_RadioData& d = D();
            EXPECT_EQ(UIMMI_GetChanCount(0), c.kept);
            EXPECT_EQ(UIMMI_GetChanWordA(0), 0x01020304u);
            EXPECT_EQ(UIMMI_GetChanWordB(0), 3u);
            EXPECT_STREQ(d.chanName, "CHANNEL NAME L");
            EXPECT_EQ(d.chanByte, 9);
            // Packs the three flags into one number: 1 + 2 + 4 = 7 needs all of them to be 1. Word
            // 116 = 0x0D is binary 1101, so bit 1 is clear and has no part in the sum.
            EXPECT_EQ(d.chanFlagBit0 + d.chanFlagBit2 * 2 + d.chanFlagBit3 * 4, 7);
            EXPECT_STREQ(d.d4bText, "tail");
            EXPECT_EQ(UIMMI_GetChanHalf(0), 0xBEEFu);
            EXPECT_EQ(UIMMI_GetChanByteC(0), 6u);
            EXPECT_EQ(d.m1Word, 0u) << "a mode-0 record keeps no mode-1 word";
        });
    }
}

// Activity 2 returns a trunked radio's record to the trunked view; a
// conventional radio's record is left as it is; other states give mode 0.
TEST(RadioViewUpdates, ActivityStateSwitchesTheRecordMode) {
    // The two conventional cases with activity 2 start in modes 0 and 1 and end where they began,
    // which shows that the mode is left alone and not set to a fixed value. Both leave the typed
    // indication alone as well.
    struct Case {
        const char* name;
        uint32_t kind;  // announcement kind: 0 conventional, 1 trunked
        uint32_t modeBefore, activity, modeAfter;
        const char* typed;  // typed indication call expected, or null
    } const cases[] = {
        {"trunked, activity 2", 1, 0, 2, 1, "UIMMI_SetTypedIndicationOn"},
        {"conventional, activity 2", 0, 0, 2, 0, nullptr},
        {"conventional in mode 1, activity 2", 0, 1, 2, 1, nullptr},
        {"trunked, activity 1", 1, 1, 1, 0, "UIMMI_SetTypedIndicationOff"},
        {"conventional, activity 6", 0, 1, 6, 0, "UIMMI_SetTypedIndicationOff"},
    };
    for (const Case& c : cases) {
        OnView(
            [&c] {
                UIMMI_GetRadioRecord(0)->mode = c.modeBefore;
                // Forgets the calls logged while OnView added and selected the record, so the
                // counts below belong to the one update.
                STANDIN_Reset();
                Bytes m = Message(0x1C84, 32);
                Put16(m, 12, 0x0102);
                Put32(m, 16, c.activity);
                // 0x40 is bit 6 of the status flags, the one UIMMI_HasStatusFlagBit6 tests.
                Put32(m, 20, 0x40);
                m[29] = 3;
                Update(m);
                EXPECT_EQ(UIMMI_GetRecordMode(0), c.modeAfter) << c.name;
                EXPECT_EQ(UIMMI_GetViewValue(0), 0x0102u);
                EXPECT_EQ(UIMMI_GetRecordActivityState(0), c.activity);
                EXPECT_TRUE(UIMMI_HasStatusFlagBit6(0));
                EXPECT_EQ(UIMMI_GetStatusByte(0), 3u);
                const uint32_t on = STANDIN_Count("UIMMI_SetTypedIndicationOn");
                const uint32_t off = STANDIN_Count("UIMMI_SetTypedIndicationOff");
                // The sum catches a call of the wrong one as well as a double call: a case with a
                // typed call expects one in total, and the check after it says which.
                EXPECT_EQ(on + off, c.typed == nullptr ? 0u : 1u) << c.name;
                if (c.typed != nullptr) {
                    EXPECT_EQ(STANDIN_Count(c.typed), 1u) << c.name;
                }
            },
            c.kind);
    }
}

TEST(RadioViewUpdates, SystemNoticesSetTheirFlags) {
    const statusbartest::LogRequests status_bar_requests;
    // Each case names its flag by a pointer to member, so one loop serves different fields. Where
    // a notice must change the flag, before and after differ; where it is ignored or reported they
    // are both 1, so an unwanted clear would show. State 0 turns most of these kinds on, while
    // kind 19 works the other way round.
    struct Case {
        const char* name;
        uint32_t kind, state;
        uint8_t UIMMI_RadioData::*flag;
        uint8_t before, after;
        uint32_t report;  // 0: none
    } const cases[] = {
        {"kind 19 state 1 sets (inverted)", 19, 1, &UIMMI_RadioData::noticeFlag19, 0, 1, 0},
        {"kind 19 state 0 clears", 19, 0, &UIMMI_RadioData::noticeFlag19, 1, 0, 0},
        {"kind 0 state 0 sets", 0, 0, &UIMMI_RadioData::noticeFlag0, 0, 1, 0},
        {"kind 0 state 5 is reported", 0, 5, &UIMMI_RadioData::noticeFlag0, 1, 1, 70},
        {"kind 2 state 6 is ignored", 2, 6, &UIMMI_RadioData::noticeFlag2, 1, 1, 0},
        {"kind 10 off with byte 20 = 3 keeps the flag", 10, 1, &UIMMI_RadioData::noticeDataFlag, 1, 1, 0},
        {"kind 13 is the C flag of 0x1CBA", 13, 0, &UIMMI_RadioData::cbaByteB, 0, 1, 0},
        {"kind 1 on", 1, 0, &UIMMI_RadioData::noticeFlag1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        OnView([&c] {
            D().*c.flag = c.before;
            Bytes m = Message(0x1C5C, 24);
            Put32(m, 12, c.kind);
            Put32(m, 16, c.state);
            // Only the kind 10 case depends on this byte: its state 1 means off, and with 3 here
            // the flag still stays set. The other cases carry it without effect.
            m[20] = 3;
            Update(m);
            EXPECT_EQ(D().*c.flag, c.after) << c.name;
            if (c.report != 0) {
                EXPECT_TRUE(drvtest::Reported(c.report)) << c.name;
            }
        });
    }
    // The first kind-21 notice of a record lays the status bar out again, once.
    OnView([] {
        Bytes m = Message(0x1C5C, 24);
        Put32(m, 12, 21);
        Update(m);
        // The second notice has state 1 and leaves the kind-21 flag at 0, but the record still
        // remembers that it has seen the kind. That memory, not the flag, keeps the status bar
        // from being laid out a second time.
        Put32(m, 16, 1);
        Update(m);
        EXPECT_EQ(STANDIN_Count("GUI_RelayoutStatusBar"), 1u);
        EXPECT_EQ(UIMMI_GetCurNoticeSeen21(), 1u);
        EXPECT_EQ(UIMMI_GetCurNoticeFlag21(), 0u);
    });
}

TEST(RadioViewUpdates, SignalEntryReportsAndTheirSelection) {
    OnView([] {
        // Starts with entry 1 active while the message is about entry 2, so the test can tell an
        // update of an entry from a selection of it.
        D().activeEntry = 1;
        Bytes m = Message(0x1C83, 48);
        Put32(m, 12, 2);
        Put32(m, 16, 5);
        // The level is a signed 16-bit value, sent as two's complement: -97 goes out as 0xFF9F and
        // must come back negative.
        Put16(m, 22, static_cast<uint16_t>(-97));
        PutText(m, 25, "Site B");
        Put16(m, 36, 0x0A0B);
        m[38] = 1;
        m[39] = 3;
        Update(m);  // byte 20 = 0: the entry only
        EXPECT_EQ(UIMMI_GetActiveEntry(0), 1u) << "the active entry is kept";
        EXPECT_EQ(D().entries[2].level, -97);
        EXPECT_STREQ(D().entries[2].name, "Site B");
        // Word 16 carries 5, yet the entry's value stays 0: in this form of the message the word
        // isn't taken over. It counts only once byte 20 selects the entry, as the next part shows.
        EXPECT_EQ(D().entries[2].value, 0u);
        EXPECT_EQ(UIMMI_GetSelectOptionB(0), 1u) << "the selecting part is left";

        // Byte 20 switches the same message to its selecting form, which makes entry 2 the active
        // one and also takes word 16 as its value and byte 44 as the select byte.
        m[20] = 1;
        m[44] = 7;
        Update(m);  // selecting form
        EXPECT_EQ(UIMMI_GetActiveEntry(0), 2u);
        EXPECT_EQ(UIMMI_GetActiveEntryValue(0), 5u);
        EXPECT_TRUE(UIMMI_IsActiveEntryValue5(0));
        EXPECT_EQ(D().selectOptionA, 1u);
        EXPECT_EQ(UIMMI_GetSelectOptionB(0), 0u);
        EXPECT_EQ(UIMMI_GetSelectByte(0), 7u);

        // Valid entries are 0 to 3. Byte 20 is still 1, so the entry part and the selecting part
        // each check the index and report with a code of their own, and entry 2 stays active.
        Put32(m, 12, 4);  // no such entry: both parts reported, nothing written
        Update(m);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_C83_INDEX));
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_C83_SELECT_INDEX));
        EXPECT_EQ(UIMMI_GetActiveEntry(0), 2u);
    });
}

std::vector<std::string> g_observed;
// Joins the arguments into one string in their order: active, text, id, kind test, shown text and
// size. Copying them here means the test doesn't depend on the pointers after the callback
// returns.
void Observe(uint8_t isActive, const char* text, uint32_t id, uint8_t kindTest, const char* shown, uint32_t size) {
    g_observed.push_back(std::to_string(isActive) + ":" + text + ":" + std::to_string(id) + ":" +
                         std::to_string(kindTest) + ":" + shown + ":" + std::to_string(size));
}

TEST(RadioViewUpdates, ListEntriesAndTheirObserver) {
    OnView([] {
        g_observed.clear();
        // Setting the observer calls it at once for all four entries, so a late observer still
        // learns the whole list. The record is cleared afterwards to leave only what the messages
        // cause.
        UIMMI_SetListEntryObserver(&Observe);
        EXPECT_EQ(g_observed.size(), 4u) << "the four entries replayed";
        g_observed.clear();

        Bytes m = Message(0x1D5F, 84);
        // Index 6 is no list entry: words 20 and 24 go to fields of their own and the text and the
        // id are dropped. Sending the same bytes again with index 1 then fills entry 1.
        Put32(m, 12, 6);
        Put32(m, 20, 1);
        Put32(m, 24, 4);
        PutText(m, 28, "Group A");
        Put32(m, 80, 321);
        Update(m);  // k = 6: the kind and word only
        EXPECT_EQ(UIMMI_GetD5fKind6(0), 1u);
        EXPECT_TRUE(UIMMI_IsD5fWord4(0));
        EXPECT_STREQ(D().listEntries[1].text, "");
        EXPECT_TRUE(g_observed.empty());

        Put32(m, 12, 1);
        Update(m);
        EXPECT_STREQ(UIMMI_GetListText(0, 1), "Group A");
        EXPECT_STREQ(UIMMI_GetListShownText(0, 1), "Group A");
        EXPECT_EQ(UIMMI_GetListId(0, 1), 321u);
        ASSERT_EQ(g_observed.size(), 1u);
        // An update of one entry notifies for that entry alone. The fourth field is 0 because kind
        // 1 doesn't pass the kind test; after the 0x1C86 below gives the entry kind 3, the same
        // string has a 1 there.
        EXPECT_EQ(g_observed[0], "1:Group A:321:0:Group A:54");

        // A kind change of an entry replays the list; kind 3 passes the kind test.
        g_observed.clear();
        Bytes k = Message(0x1C86, 24);
        Put32(k, 12, 1);
        Put32(k, 20, 3);
        Update(k);
        ASSERT_EQ(g_observed.size(), 4u);
        EXPECT_EQ(g_observed[1], "1:Group A:321:1:Group A:54");
        EXPECT_EQ(UIMMI_GetRecordEntryClass(0), 1u);
    });
}

TEST(RadioViewUpdates, UnknownNodeChangesNothingAndReportsNothing) {
    OnView([] {
        // A byte copy of the whole record, compared after the loop, catches a write to any field
        // without listing the fields.
        Bytes before(reinterpret_cast<const uint8_t*>(&D()),
                     reinterpret_cast<const uint8_t*>(&D()) + sizeof(UIMMI_RadioData));
        const unsigned reports = SYSERR_RecentCount();
        for (uint16_t number : {0x1C18, 0x1C84, 0x1C83, 0x1C5C, 0x1D5F, 0x1CAB}) {
            Bytes m = Message(number, 400, kOtherNode);
            // The payload is 0x7F throughout, so a field written by mistake would differ from the
            // fresh record. The first 12 bytes keep their header, or the message would not carry
            // the unknown node. A length of 400 covers the longest layout used in these tests, 396
            // bytes.
            std::memset(&m[12], 0x7F, m.size() - 12);
            Update(m);
        }
        EXPECT_EQ(std::memcmp(before.data(), &D(), sizeof(UIMMI_RadioData)), 0);
        // These updates drop an unknown node without a report. The address message 0x1CF7 differs:
        // it reports UIMMI_ERR_IP_NO_RECORD.
        EXPECT_EQ(SYSERR_RecentCount(), reports);
    });
}

// The one-byte values that record updates hand on: 0x1C18 byte 113 to the
// menu screens, 0x1C7F byte 108 to the engine, 0x1CF6 byte 13 to the
// screens' setting.
TEST(RadioViewUpdates, OneByteValuesReachTheirKeepers) {
    struct Case {
        uint16_t number;
        uint16_t length;
        uint32_t at;
        uint8_t (*read)(void);
    };
    const Case cases[] = {
        {0x1C18, 180, 113, GUI_GetChannelMenuByte},
        {0x1C7F, 112, 108, UIMMI_GetEngineFlagByte},
        {0x1CF6, 16, 13, UISCR_GetOneByteSetting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        OnView([&c] {
            Bytes m = Message(c.number, c.length);
            m[c.at] = 0x5A;
            Update(m);
            EXPECT_EQ(c.read(), 0x5Au);
        });
    }
}

// The screens' call display step reaches the engine's call-screen step only
// while the shown record's call display is up (activity state 1), which then
// schedules a redraw; the value comes back either way.
TEST(RadioViewUpdates, CallDisplayStepRedrawsOnlyWhileTheCallDisplayIsUp) {
    for (const uint32_t activity : {1u, 5u}) {
        SCOPED_TRACE(activity);
        OnView([activity] {
            GUI_ScreenManagerResetForTest();
            D().activityState = activity;
            // Runs whatever calls the set-up left for the engine, so the count after the step is
            // the step's own.
            displaytest::RunEngineCalls();
            EXPECT_EQ(UISCR_CallDisplayStep(2), 2u);
            EXPECT_EQ(displaytest::RunEngineCalls(), activity == 1 ? 1u : 0u);
        });
    }
}

// The caller text keeps what its field holds, whatever length the message
// gives; the number behind the field is the message's.
TEST(RadioViewUpdates, PartyAndCallerTextsStayInsideTheirFields) {
    OnView([] {
        const std::string text44(44, 'C');
        Bytes m = Message(0x1C7F, 112);
        // Byte 14 is the caller's tag, byte 16 the text length and byte 106 = 1 the caller form.
        // The 44 characters take bytes 17 to 60 and so end before the number at 64.
        m[14] = 4;
        m[16] = 44;
        PutText(m, 17, text44);
        Put32(m, 64, 0x11223344);
        m[106] = 1;
        Update(m);
        char buffer[21];
        uint32_t number = 0;
        // The buffer holds 20 characters and the NUL. If the copy followed the message's 44, it
        // would run on into what lies behind the text field, so the check of the number also
        // guards the bound.
        EXPECT_EQ(UIMMI_GetCallerText(0, buffer, &number), 1u);
        EXPECT_EQ(std::string(buffer), std::string(20, 'C'));
        EXPECT_EQ(number, 0x11223344u);
        EXPECT_EQ(D().callerTag, 4u);

        // 0x1C80 with the caller's tag ends it.
        Bytes end = Message(0x1C80, 28);
        // Word 16 has to match the stored tag 4, which ties the end message to this caller. The
        // check after it passes null for both outputs, which the getter accepts when only the
        // answer matters.
        Put32(end, 16, 4);
        Put32(end, 20, 2);
        Put32(end, 24, 1);
        Update(end);
        EXPECT_EQ(UIMMI_GetCallerText(0, nullptr, nullptr), 0u);

        // Ordinary form: a length above 20 is reported; the party text keeps 44.
        m[106] = 0;
        m[104] = 8;
        Update(m);
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_C7F_LENGTH));
        char party[45];
        uint32_t id = 0;
        EXPECT_TRUE(UIMMI_GetPartyText(0, party, &id));
        EXPECT_EQ(std::string(party), text44);
        EXPECT_EQ(id, 0x11223344u);
        EXPECT_EQ(UIMMI_GetPartyByteA(0), 8u);

        // The alternate text of 0x1C81 is bounded the same way.
        Bytes alt = Message(0x1C81, 68);
        // The length byte says 44 but only 40 letters are written; the field keeps 20 of them
        // either way.
        alt[12] = 1;
        alt[16] = 44;
        PutText(alt, 17, std::string(40, 'A'));
        Put16(alt, 66, 0x0105);
        Update(alt);
        EXPECT_EQ(std::string(D().altText), std::string(20, 'A'));
        EXPECT_EQ(D().altHalf, 0x0105u);
    });
}

// A call start takes the party by the call kind B; a reset ends the call.
TEST(RadioViewUpdates, CallStartAndReset) {
    // Kind B picks one of three party blocks, at bytes 80, 168 and 256. Kinds 0 and 1 share the
    // first, and the unknown kind 7 also falls back to it but adds report 156.
    struct Case {
        uint32_t kindB;
        uint32_t numberAt;
        uint32_t report;
    } const cases[] = {{0, 80, 0}, {1, 80, 0}, {2, 168, 0}, {3, 256, 0}, {7, 80, 156}};
    for (const Case& c : cases) {
        OnView([&c] {
            Bytes m = Message(0x1CAB, 396);
            Put16(m, 12, 0x33);
            Put32(m, 16, c.kindB);
            Put32(m, 20, 1);
            // Each block holds its own offset as the number and the offset in its name, so the
            // stored values tell which block was read: kind 2 must give 168 and "P168".
            for (uint32_t at : {80u, 168u, 256u}) {
                Put32(m, at, at);
                PutText(m, at + 5, "P" + std::to_string(at));
            }
            PutText(m, 301, "short");
            Put16(m, 350, 0x4455);
            m[389] = 1;
            Update(m);
            EXPECT_EQ(UIMMI_IsCallActive(0), 1u);
            EXPECT_EQ(UIMMI_GetPartyNumber(0), c.numberAt) << c.kindB;
            EXPECT_EQ(std::string(D().partyName), "P" + std::to_string(c.numberAt));
            EXPECT_EQ(UIMMI_GetTalkerKind(0), UIMMI_TALKER_KIND_NONE);
            EXPECT_EQ(UIMMI_GetCallByteE(0), 1u);
            EXPECT_EQ(D().identity, 0x4455u);
            EXPECT_STREQ(D().identityText, "short");
            if (c.report != 0) {
                EXPECT_TRUE(drvtest::Reported(c.report));
            }

            Bytes reset = Message(0x1CAA, 28);
            // The first reset has word 24 = 12 and must leave the call active. The second differs
            // in that word alone, so it is the word that decides whether the call ends.
            Put32(reset, 16, 1);
            Put32(reset, 20, 1);
            Put32(reset, 24, 12);
            Update(reset);
            EXPECT_EQ(UIMMI_IsCallActive(0), 1u) << "word 24 = 12 keeps the call";
            Put32(reset, 24, 0);
            Update(reset);
            EXPECT_EQ(UIMMI_IsCallActive(0), 0u);
            EXPECT_EQ(UIMMI_GetCallHalfA(0), 0u);
        });
    }
}

// ---------------------------------------------------------------- override

TEST(RadioViewOverride, BeginWithoutAValueNeverCommits) {
    OnView([] {
        // Pending without a value: the commit that follows finds nothing to put in force, so
        // UIMMI_OvrGetViewValue still answers from the record, here 12.
        UIMMI_OvrBegin(UIMMI_OVR_VALUE_UNSET);
        UIMMI_OvrCommit(0);
        EXPECT_FALSE(UIMMI_OvrIsValueSet());
        D().viewValue = 12;
        EXPECT_EQ(UIMMI_OvrGetViewValue(), 12u);
    });
}

// Captured messages go to the shadows only; once committed the getters
// answer from them (the count's low byte, unlimited), until the end.
TEST(RadioViewOverride, CapturedMessagesFeedTheGettersNotTheRecord) {
    OnView([] {
        // The record starts with a count other than the one in the captured message, so each check
        // shows whether the shadow or the record answered.
        D().chanCount = 3;
        D().activityState = 1;
        UIMMI_OvrBegin(7);
        Bytes c18 = Message(0x1C18, 180);
        // 300 is 0x12C, and the shadow keeps the low byte 0x2C, which is 44. The record path turns
        // the same halfword into 128, so the two paths give different counts for one message.
        Put16(c18, 20, 300);
        Put32(c18, 16, 2);
        c18[112] = 0;
        Bytes c84 = Message(0x1C84, 32);
        Put32(c84, 16, 1);
        // 0x42 sets bits 6 and 1: bit 6 for UIMMI_OvrFlagBit6If1 and bit 1 for the mask 0x02
        // tested after the commit.
        Put32(c84, 20, 0x42);
        // A result of 1 means the message was taken. 0 leaves it to the record: for a number
        // without a shadow, for a node other than the current one, and for everything after the
        // commit.
        EXPECT_EQ(UIMMI_OvrCaptureMessage(displaytest::AsMsg(c18), nullptr), 1u);
        EXPECT_EQ(UIMMI_OvrCaptureMessage(displaytest::AsMsg(c84), nullptr), 1u);
        EXPECT_EQ(UIMMI_OvrCaptureMessage(displaytest::AsMsg(Message(0x1C83, 48)), nullptr), 0u) << "not a shadowed number";
        EXPECT_EQ(UIMMI_OvrCaptureMessage(displaytest::AsMsg(Message(0x1C18, 180, kOtherNode)), nullptr), 0u);
        EXPECT_EQ(UIMMI_OvrGetChanCount(), 3u) << "pending: the record still answers";
        EXPECT_EQ(D().chanCount, 3u);

        UIMMI_OvrCommit(0);
        EXPECT_TRUE(UIMMI_OvrIsValueSet());
        EXPECT_EQ(UIMMI_OvrGetViewValue(), 7u);
        EXPECT_EQ(UIMMI_OvrGetChanCount(), 44u);
        EXPECT_TRUE(UIMMI_OvrIsChanCount23());
        EXPECT_TRUE(UIMMI_OvrFlagBit6If1());
        EXPECT_TRUE(UIMMI_OvrChanByteClearIf1());
        EXPECT_TRUE(UIMMI_OvrHasFlagBits(0x02));
        EXPECT_EQ(UIMMI_OvrCaptureMessage(displaytest::AsMsg(c18), nullptr), 0u) << "committed: capture is over";

        Update(c18);
        EXPECT_EQ(D().chanCount, 128u) << "the record path limits the count";
        // Ending the override drops the shadows, and the getters go back to the record. It now
        // holds 128 from the update just above and not the 3 it began with.
        UIMMI_OvrEnd(0);
        EXPECT_EQ(UIMMI_OvrGetChanCount(), 128u);
        EXPECT_FALSE(UIMMI_OvrIsValueSet());
    });
}

// Through the signal filter: while the override is pending, the current
// unit's status messages are taken by the capture and never reach the record.
TEST(RadioViewOverride, TheFilterHandsCapturedMessagesToTheShadowsOnly) {
    OnView([] {
        Bytes c18 = Message(0x1C18, 180);
        Put16(c18, 20, 50);
        UIMMI_OvrBegin(3);
        // The result 1 says that the capture has used the message up, so the record's count stays
        // 0 until the same message is sent again after the commit.
        EXPECT_EQ(UIMMI_FilterSignal(reinterpret_cast<OS_Message*>(c18.data())), 1u);
        EXPECT_EQ(D().chanCount, 0u);
        UIMMI_OvrCommit(0);
        EXPECT_EQ(UIMMI_OvrGetChanCount(), 50u);
        UIMMI_FilterSignal(reinterpret_cast<OS_Message*>(c18.data()));
        EXPECT_EQ(D().chanCount, 50u) << "committed: the record is updated again";
    });
}

TEST(RadioViewOverride, LookupInTheCapturedTable) {
    // The key is byte 13 of 0x1C3F, here 0x21, and 0x1C40 holds pairs of key and value from byte
    // 16: 0x20 with 0x4444, then 0x21 with 0x5555. A count of 2 reaches the second pair, while
    // counts of 0 and 1 stop before it and give 0. A count of 200 is more than the 11 pairs that
    // fit in 104 bytes, and the match is still the second pair.
    struct Case {
        uint8_t count;
        uint32_t expected;
    } const cases[] = {{0, 0}, {2, 0x5555}, {1, 0}, {200, 0x5555}};
    for (const Case& c : cases) {
        OnView([&c] {
            UIMMI_OvrBegin(1);
            Bytes c3f = Message(0x1C3F, 100);
            c3f[13] = 0x21;
            Bytes c40 = Message(0x1C40, 104);
            c40[12] = c.count;
            Put32(c40, 16, 0x20);
            Put32(c40, 20, 0x4444);
            Put32(c40, 24, 0x21);
            Put32(c40, 28, 0x5555);
            // Both messages have to be captured before the commit, since the commit ends the
            // capture and the lookup needs the key from one and the table from the other.
            UIMMI_OvrCaptureMessage(displaytest::AsMsg(c3f), nullptr);
            UIMMI_OvrCaptureMessage(displaytest::AsMsg(c40), nullptr);
            UIMMI_OvrCommit(0);
            EXPECT_EQ(UIMMI_OvrLookupC40(), c.expected) << int(c.count);
            EXPECT_EQ(UIMMI_OvrGetC3FByte13(), 0x21u);
        });
    }
}

uint32_t g_callbacks;
uint32_t g_callbackArg;
// The callback is a plain function pointer and can't capture, so it counts in globals, which the
// test clears itself: ResetModules doesn't know them.
void ModeAnswered(const OS_Message*, uint32_t argument) {
    ++g_callbacks;
    g_callbackArg = argument;
}

TEST(RadioViewOverride, ModeRequestAndItsAnswers) {
    OnView([] {
        g_callbacks = 0;
        // The mode 3 travels at byte 28, 0x10 at byte 20 and 0x20 at byte 32. The 55 isn't in the
        // message checks: it is kept and handed back to the callback. The refused second request
        // must send nothing, which the count of one message confirms.
        EXPECT_TRUE(UIMMI_RequestModeChange(nullptr, 3, 0x10, 0x20, &ModeAnswered, 55));
        EXPECT_FALSE(UIMMI_RequestModeChange(nullptr, 4, 0x11, 0x21, &ModeAnswered, 56)) << "one at a time";
        const auto sent = displaytest::SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& r = sent[0];
        EXPECT_EQ(displaytest::Number(r), 0x1C10);
        ASSERT_EQ(r.size(), 36u);
        EXPECT_EQ(r[8], OS_GetLocalNodeId());
        EXPECT_EQ(r[10], OS_GetLocalNodeId());
        EXPECT_EQ(be::Get32(&r[16]), 2u);
        EXPECT_EQ(be::Get32(&r[20]), 0x10u);
        EXPECT_EQ(be::Get32(&r[28]), 3u);
        EXPECT_EQ(be::Get32(&r[32]), 0x20u);
        EXPECT_TRUE(UIMMI_IsModeRequestPending());

        // Answers for another node change nothing.
        Bytes begin = Message(0x1C12, 20, kNode, kOtherNode);
        Put32(begin, 12, 2);
        // Halfword 16 of 0x1C12 is the view value that the override shows once the change is done,
        // here 9.
        Put16(begin, 16, 9);
        UIMMI_HandleModeBegin(displaytest::AsMsg(begin));
        Bytes done = Message(0x1C11, 24, kNode, kOtherNode);
        Put16(done, 20, 1);
        UIMMI_HandleModeDone(displaytest::AsMsg(done));
        EXPECT_EQ(g_callbacks, 0u);
        EXPECT_FALSE(UIMMI_OvrIsValueSet());

        // The same two messages again, with only the destination changed to this node, so the
        // destination alone explains why they had no effect before.
        begin[8] = OS_GetLocalNodeId();
        done[8] = OS_GetLocalNodeId();
        // The begin message has to come first: it brings the value 9, and the done message then
        // completes the request and runs the callback once.
        UIMMI_HandleModeBegin(displaytest::AsMsg(begin));
        UIMMI_HandleModeDone(displaytest::AsMsg(done));
        EXPECT_EQ(g_callbacks, 1u);
        EXPECT_EQ(g_callbackArg, 55u);
        EXPECT_TRUE(UIMMI_OvrIsValueSet());
        EXPECT_EQ(UIMMI_OvrGetViewValue(), 9u);
        EXPECT_TRUE(UIMMI_IsModeRequestPending()) << "the override value keeps it pending";
        UIMMI_HandleModeDone(displaytest::AsMsg(done));
        EXPECT_EQ(g_callbacks, 1u) << "no request waits any more";

        // Ending the request also drops the override value that kept it pending, so the next
        // request is accepted. That one has no callback, which is allowed.
        UIMMI_EndModeRequest();
        EXPECT_FALSE(UIMMI_IsModeRequestPending());
        EXPECT_TRUE(UIMMI_RequestModeChange(nullptr, 4, 0x11, 0x21, nullptr, 0));
    });
}

// ---------------------------------------------------------------- locks and utilities

class SettingLocks : public dbtest::DbFixture {};

TEST_F(SettingLocks, DefaultWithoutTheDatabaseThenTheRowsOnceLoaded) {
    UIMMI_LocksResetForTest();
    // Without a loaded database the caller's own default comes back. It isn't remembered as the
    // setting's value, or the rows loaded further down would never be seen.
    EXPECT_EQ(UIMMI_GetSettingLock(3, 7), 7u);
    EXPECT_EQ(UIMMI_GetSettingLockAlt(0, 9), 9u) << "not loaded: asked again";

    using codeplug::FieldSpec;
    codeplug::ImageBuilder b(2);
    b.AddIdentity();
    // Rows 1..4 are settings 2, 0, 1, 3: values 0 (off), 1 (on), 5 and 2 (user).
    b.AddTable(0xF8, 5, dbtest::Fields({{0x01, FieldSpec{8, 1}}}))
        .Set(0x01, 0, 0, 1)
        .Set(0x01, 1, 0, 0)
        .Set(0x01, 2, 0, 1)
        .Set(0x01, 3, 0, 5)
        .Set(0x01, 4, 0, 2);
    ASSERT_TRUE(Load(b));
    // By setting number: setting 0 is row 2 with value 1, forced on; setting 1 is row 3 with 5,
    // left to the user; setting 2 is row 1 with 0, forced off; setting 3 is row 4 with 2, left to
    // the user. Any value other than 0 and 1 used here means the user decides.
    const uint32_t expected[] = {UIMMI_LOCK_FORCED_ON, UIMMI_LOCK_USER, UIMMI_LOCK_FORCED_OFF, UIMMI_LOCK_USER};
    for (uint32_t setting = 0; setting < 4; ++setting) {
        EXPECT_EQ(UIMMI_GetSettingLock(setting, 9), expected[setting]) << setting;
        EXPECT_EQ(UIMMI_GetSettingLockAlt(setting, 9), expected[setting]) << setting;
    }
    UIMMI_LocksResetForTest();
}

TEST(RadioViewUtilities, DottedQuadAndTheAddressReport) {
    // The text ends with a space after the last number, so the longest result is 16 characters and
    // needs 17 bytes with its NUL.
    char text[UIMMI_DOTTED_QUAD_SIZE];
    EXPECT_EQ(UIMMI_FormatDottedQuad(0xC0A8010A, text), 0xC0A8010Au);
    EXPECT_STREQ(text, "192.168.1.10 ");
    UIMMI_FormatDottedQuad(0xFFFFFFFF, text);
    EXPECT_STREQ(text, "255.255.255.255 ");

    // Kinds 1 and 2 both store the address and kind 0 clears it, while kind 3 is ignored. The
    // second word chooses the field, 0 for A and 1 for B. The fields start as 0x11 and 0x22, so
    // the one not chosen must keep its number.
    struct Case {
        const char* name;
        uint32_t kind, which;
        uint32_t a, b;
    } const cases[] = {
        {"kind 1 to A", 1, 0, 0x0A000001, 0x22},
        {"kind 2 to B", 2, 1, 0x11, 0x0A000001},
        {"kind 0 clears A", 0, 0, 0, 0x22},
        {"which 2: neither", 1, 2, 0x11, 0x22},
        {"kind 3: nothing", 3, 0, 0x11, 0x22},
    };
    for (const Case& c : cases) {
        OnView([&c] {
            D().ipAddressA = 0x11;
            D().ipAddressB = 0x22;
            Bytes m = Message(0x1CF7, 24);
            Put32(m, 12, c.kind);
            Put32(m, 16, c.which);
            Put32(m, 20, 0x0A000001);
            UIMMI_HandleIpAddress(displaytest::AsMsg(m));
            EXPECT_EQ(UIMMI_GetIpAddressA(0), c.a) << c.name;
            EXPECT_EQ(UIMMI_GetIpAddressB(0), c.b) << c.name;
        });
    }
    OnView([] {
        UIMMI_HandleIpAddress(displaytest::AsMsg(Message(0x1CF7, 24, kOtherNode)));
        EXPECT_TRUE(drvtest::Reported(UIMMI_ERR_IP_NO_RECORD));
        D().ipAddressB = 0x7F000001;
        char text[UIMMI_DOTTED_QUAD_SIZE];
        UIMMI_FormatIpAddressB(text);
        EXPECT_STREQ(text, "127.0.0.1 ");
    });
}

TEST(RadioViewUtilities, SelectChoiceAndNumberedName) {
    OnView([] {
        // The pop-up counter runs on across calls, so the test compares with its value at the
        // start. Three choices give two pop-ups.
        const uint32_t popups = GUI_PopupTextCountForTest();
        // Choice 1 sets the select byte to 1 and choice 2 sets it to 0. A nonzero second argument
        // makes the call leave the byte alone.
        UIMMI_ApplySelectChoice(1, 0, 0);
        EXPECT_EQ(UIMMI_GetCurSelectByte(), 1u);
        UIMMI_ApplySelectChoice(2, 1, 0);
        EXPECT_EQ(UIMMI_GetCurSelectByte(), 1u) << "the flag leaves it";
        UIMMI_ApplySelectChoice(2, 0, 0);
        EXPECT_EQ(UIMMI_GetCurSelectByte(), 0u);
        EXPECT_EQ(GUI_PopupTextCountForTest() - popups, 2u);

        char format[32];
        // The expected name is built from text 385 itself, with its first %u replaced by the
        // number, so the test doesn't depend on the wording of that text.
        UIMMI_GetText(385, format, sizeof format);
        char name[32];
        UILIST_FormatNumberedName(name, sizeof name, 7);
        std::string expected(format);
        const size_t at = expected.find("%u");
        if (at != std::string::npos) expected.replace(at, 2, "7");
        EXPECT_EQ(std::string(name), expected);
        // Four bytes leave room for three characters and the NUL: a name that is too long is cut
        // and still terminated.
        char tiny[4];
        UILIST_FormatNumberedName(tiny, sizeof tiny, 12345);
        EXPECT_EQ(std::strlen(tiny), 3u);
    });
}

}  // namespace

}  // namespace uimmi_view_test
