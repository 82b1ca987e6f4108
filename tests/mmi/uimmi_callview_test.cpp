// The call view: the call record image read through its offsets, the view
// state machine on call records, events and call ends, another unit's call
// while one is shown, the party text formatted once, and the 0x1C15
// requests that carry the call id.
#include <gtest/gtest.h>

#include <cstring>

#include "mmi/uimmi_indications.h"
#include "mmi/api_call_record.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_keytiming.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_callview_test {

namespace {

using namespace switchtest;

// A call record image with known values at the positions the MMI reads.
API_CallRecord KnownRecord() {
    API_CallRecord r;
    callrec::Clear(r);
    callrec::SetWord(r, callrec::kWord4, 4);
    callrec::SetWord(r, callrec::kFlagsA, (1u << 0) | (1u << 8));
    callrec::SetWord(r, callrec::kState, 10);
    callrec::SetWord(r, callrec::kWord20, 6);
    callrec::SetWord(r, callrec::kWord24, 24);
    callrec::SetFlagsB(r, static_cast<uint16_t>((4u << 1) | (1u << 5) | (2u << 9) | (1u << 13)));
    callrec::SetWord(r, callrec::kForm, 1);
    r.raw[callrec::kCallId] = 0x36;
    r.raw[callrec::kByte41] = 0x41;
    std::strcpy(reinterpret_cast<char*>(r.raw + callrec::kText61), "Dispatch");
    callrec::SetWord(r, callrec::kWord108, 0x01020304);
    callrec::SetWord(r, callrec::kPartyNumber, 1234);
    return r;
}

// A 0x1C13 message carrying the record from byte 12.
Bytes CallRecordMsg(const API_CallRecord& r, uint8_t node) {
    Bytes m = Msg(0x1C13, 12 + 616, node);
    std::memcpy(&m[12], r.raw, sizeof r.raw);
    return m;
}

TEST(CallView, RecordAccessorsReadTheBigEndianImage) {
    OnView(0, [] {
        const API_CallRecord r = KnownRecord();
        // The bytes are big-endian: word 16 = 10 is 00 00 00 0A.
        EXPECT_EQ(r.raw[16 + 3], 10u);
        EXPECT_EQ(r.raw[16], 0u);
        EXPECT_EQ(callrec::Half604(r), 0xFFFFu);
        UIMMI_StoreCallView(&r);
        EXPECT_EQ(UIMMI_GetCallWord4(), 4u);
        EXPECT_EQ(UIMMI_GetCallWord16(), 10u);
        EXPECT_EQ(UIMMI_GetCallWord24(), 24u);
        EXPECT_EQ(UIMMI_GetCallWord108(), 0x01020304u);
        EXPECT_EQ(UIMMI_GetCallByte41(), 0x41u);
        EXPECT_EQ(UIMMI_GetCallHalf604(), 0xFFFFu);
        EXPECT_STREQ(UIMMI_GetCallText61(), "Dispatch");
        EXPECT_EQ(UIMMI_GetCallPartyNumber(), 1234u);
        EXPECT_TRUE(UIMMI_IsCallRecordForm1());
        EXPECT_TRUE(UIMMI_IsCallWord20In56());
        EXPECT_TRUE(UIMMI_CallFlagField3Is4());
        EXPECT_TRUE(UIMMI_CallFlagBit5());
        EXPECT_TRUE(UIMMI_CallFlagField2Is2());
        EXPECT_TRUE(UIMMI_CallFlagBit13());
        EXPECT_TRUE(UIMMI_CallFlagBit0Clear());
        EXPECT_TRUE(UIMMI_CallFlagABit0());
        EXPECT_TRUE(UIMMI_CallFlagABit1Clear());
        EXPECT_FALSE(UIMMI_CallFlagABit7());
    });
}

// The number text is formatted once and kept in the record, so a second
// ask returns the same text without formatting again; an alias wins.
TEST(CallView, PartyTextIsFormattedOnce) {
    OnView(0, [] {
        API_CallRecord r = KnownRecord();
        UIMMI_StoreCallView(&r);
        const char* first = UIMMI_GetCallPartyText();
        EXPECT_STREQ(first, "1234");
        EXPECT_EQ(UIMMI_GetCallView()->raw[callrec::kNumberLen], 4u);
        // Changing the number now does not change the formatted text.
        callrec::SetWord(*UIMMI_GetCallView(), callrec::kPartyNumber, 99);
        EXPECT_EQ(UIMMI_GetCallPartyText(), first);
        EXPECT_STREQ(UIMMI_GetCallPartyText(), "1234");

        uint8_t alias = 9;
        EXPECT_STREQ(UIMMI_GetPartyTextOf(&alias), "1234");
        EXPECT_EQ(alias, 0u);
        UIMMI_GetCallView()->raw[callrec::kAliasFlag] = 1;
        std::strcpy(reinterpret_cast<char*>(UIMMI_GetCallView()->raw + callrec::kAliasText), "Base");
        EXPECT_STREQ(UIMMI_GetCallPartyText(), "Base");
        EXPECT_STREQ(UIMMI_GetPartyTextOf(&alias), "Base");
        EXPECT_EQ(alias, 1u);
    });
}

// A call of another unit while this one's call is shown: only 0x1C15
// {0, 0, 4} goes out, the view and its copy stay.
TEST(CallView, AnotherUnitsCallWhileOneIsShownIsRefused) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        AddRecord(kSlotNode9, false);
        Bytes own = CallRecordMsg(KnownRecord(), kNode8);
        Dispatch(own);
        EXPECT_EQ(UIMMI_GetViewState(), 4u);  // form 1, flag word A bit 8
        SentToPers();
        Screened().clear();

        API_CallRecord other = KnownRecord();
        other.raw[callrec::kCallId] = 0x77;
        Bytes m = CallRecordMsg(other, kNode9);
        EXPECT_EQ(Dispatch(m), 1u);
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(perstest::Number(sent[0]), 0x1C15);
        EXPECT_EQ(be::Get32(&sent[0][12]), 0u);
        EXPECT_EQ(be::Get16(&sent[0][16]), 0u);
        EXPECT_EQ(sent[0][18], 4u);
        EXPECT_EQ(UIMMI_GetViewState(), 4u);
        EXPECT_EQ(callrec::CallId(*UIMMI_GetCallView()), 0x36u);
        EXPECT_TRUE(Screened().empty());
    });
}

// A call end from the unit not on display resets the view; the copy is
// cleared only when the call id matches.
TEST(CallView, CallEndOfAnotherUnitKeepsACopyOfAnotherCall) {
    for (uint8_t id : {uint8_t{0x36}, uint8_t{0x99}}) {
        SCOPED_TRACE(id);
        OnView(0, [id] {
            AddRecord(kSlotNode8, true);
            AddRecord(kSlotNode9, false);
            Bytes own = CallRecordMsg(KnownRecord(), kNode8);
            Dispatch(own);
            std::strcpy(DataOf(1)->unitName, "Unit 9");
            Bytes end = Msg(0x1C14, 16, kNode9);
            end[12] = id;
            EXPECT_EQ(Dispatch(end), 1u);
            EXPECT_EQ(UIMMI_GetViewState(), 0u);
            EXPECT_STREQ(DataOf(1)->unitName, "");
            const bool cleared = id == 0x36;
            EXPECT_EQ(callrec::CallId(*UIMMI_GetCallView()), cleared ? 0u : 0x36u);
            EXPECT_EQ(UIMMI_GetCallHalf604(), 0xFFFFu);
            EXPECT_EQ(UIMMI_GetCallWord16(), cleared ? 0u : 10u);
        });
    }
}

// The view state machine on call events of record form 0 and 1.
TEST(CallView, EventsMoveTheViewState) {
    struct Case {
        const char* name;
        uint32_t form;
        uint32_t start;
        uint32_t k, w16;
        uint32_t expected;
    } const cases[] = {
        {"form 0, kind 3: set up", 0, 0, 3, 0, 2},
        {"form 0, kind 4: in progress", 0, 0, 4, 0, 4},
        {"form 0, kind 1 event 4: ends", 0, 4, 1, 4, 0},
        {"form 0, kind 1 event 2: stays", 0, 4, 1, 2, 4},
        {"form 0, kind 7 word 30: stays", 0, 4, 7, 30, 4},
        {"form 1, kind 6 ' ': state 5", 1, 0, 6, ' ', 5},
        {"form 1, kind 6 '!': ends", 1, 4, 6, '!', 0},
        {"form 1, kind 6 other: waiting", 1, 0, 6, 'x', 3},
        {"kind 2: call end to 4", 0, 0, 2, 0, 4},
        {"kind 1 event 5 in state 3: stays", 0, 3, 1, 5, 3},
        {"kind 1 event 5 in state 4: ends", 0, 4, 1, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnView(0, [&c] {
            AddRecord(kSlotNode8, true);
            API_CallRecord r;
            callrec::Clear(r);
            callrec::SetWord(r, callrec::kForm, c.form);
            UIMMI_StoreCallView(&r);
            UIMMI_SetViewState(c.start);
            Bytes m = Msg(0x1C0F, 40, kNode8);
            Put32(m, 12, c.k);
            Put32(m, 16, c.w16);
            Dispatch(m);
            EXPECT_EQ(UIMMI_GetViewState(), c.expected);
        });
    }
}

// An event above 29 is reported and only delivered.
TEST(CallView, UnknownEventIsReported) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        UIMMI_SetViewState(4);
        Bytes m = Msg(0x1C0F, 40, kNode8);
        Put32(m, 12, 1);
        Put32(m, 16, 31);
        Dispatch(m);
        EXPECT_TRUE(perstest::Reported(UIMMI_ERR_CALL_EVENT));
        EXPECT_EQ(UIMMI_GetViewState(), 4u);
        EXPECT_EQ(Screened(), std::vector<uint16_t>{0x1C0F});
    });
}

// Setting the state it already has runs none of the state's actions.
TEST(CallView, SameStateRunsNoAction) {
    OnView(0, [] {
        AddRecord(kSlotNode8, true);
        UIMMI_SetViewState(4);
        STANDIN_Reset();
        SentToPers();
        UIMMI_SetViewState(4);
        EXPECT_EQ(STANDIN_Count(nullptr), 0u);
        EXPECT_TRUE(SentToPers().empty());
        UIMMI_SetProgKeyFunctionsEnabled(0);
        UIMMI_SetViewState(0);
        EXPECT_EQ(UIMMI_GetProgKeyFunctionsEnabled(), 1u);
    });
}

// The 0x1C15 requests about the call carry its id at byte 16.
TEST(CallView, CallRequestsCarryTheCallId) {
    OnView(0, [] {
        API_CallRecord r = KnownRecord();
        UIMMI_StoreCallView(&r);
        SentToPers();
        EXPECT_EQ(UIMMI_RequestPers1C15OnIfActive(), 0u);
        UIMMI_RequestPers1C15On();
        UIMMI_RequestPers1C15Mode(1);
        UIMMI_RequestPers1C15Three();
        const auto sent = SentToPers();
        ASSERT_EQ(sent.size(), 3u);
        const uint32_t words[] = {1, 5, 3};
        const uint16_t ids[] = {0x36, 0x36, 0};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(sent[i].size(), 20u);
            EXPECT_EQ(be::Get32(&sent[i][12]), words[i]);
            EXPECT_EQ(be::Get16(&sent[i][16]), ids[i]);
            EXPECT_EQ(sent[i][18], 3u);
        }
    });
}

// The call-party block of 0x1C20 reaches the copy only when it carries
// something.
TEST(CallView, CallPartyBlockNeedsContent) {
    OnView(0, [] {
        API_CallRecord r = KnownRecord();
        UIMMI_StoreCallView(&r);
        Bytes m = Msg(0x1C20, 420, kNode8);
        m[108 + 1] = 'X';
        UIMMI_UpdateCallParty(AsMsg(m));
        EXPECT_EQ(UIMMI_GetCallView()->raw[callrec::kAliasFlag + 1], 0u);
        m[154] = 1;
        UIMMI_UpdateCallParty(AsMsg(m));
        EXPECT_EQ(UIMMI_GetCallView()->raw[callrec::kAliasFlag + 1], 'X');
        EXPECT_EQ(UIMMI_GetCallHalf604(), 0xFFFFu);  // the block ends before half 604
    });
}

}  // namespace

namespace {

using namespace switchtest;

// A party number above 2^31 is printed unsigned.
TEST(CallView, LargePartyNumberHasNoSign) {
    OnView(0, [] {
        API_CallRecord r;
        callrec::Clear(r);
        callrec::SetWord(r, callrec::kPartyNumber, 3000000000u);
        UIMMI_StoreCallView(&r);
        EXPECT_STREQ(UIMMI_GetCallPartyText(), "3000000000");
    });
}

}  // namespace

extern "C" {
uint32_t UIMMI_LinkCount(const char* name);
void UIMMI_LinkResetForTest(void);
}

namespace {

using namespace switchtest;

// The light hold presses the illumination's held key once and releases it
// only when it pressed it: a hold refused by bit 1 of flag word A releases
// nothing when it ends.
TEST(CallView, LightHoldReleasesOnlyWhatItPressed) {
    struct Case {
        bool bit1;
        uint32_t presses, releases;
    } const cases[] = {{false, 1, 1}, {true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit1);
        OnView(0, [&c] {
            API_CallRecord r;
            callrec::Clear(r);
            callrec::SetWord(r, callrec::kFlagsA, c.bit1 ? 2u : 0u);
            UIMMI_StoreCallView(&r);
            UIMMI_IlluminationResetForTest();
            UIMMI_StartIllumination();
            UIMMI_SetLightHold(1);
            UIMMI_SetLightHold(1);
            EXPECT_EQ(UIMMI_GetHeldKeyCount(), c.presses);
            // A key held by someone else stays held after the light hold ends.
            UIMMI_IlluminationKeyPressed();
            UIMMI_SetLightHold(0);
            UIMMI_SetLightHold(0);
            EXPECT_EQ(UIMMI_GetHeldKeyCount(), 1u + c.presses - c.releases);
            UIMMI_IlluminationResetForTest();
        });
    }
}

// The call light: on with bit 0 of flag word A, else the inverse of the
// current record's channel byte B.
TEST(CallView, CallLightFollowsFlagOrChannelByte) {
    struct Case {
        bool bit0;
        uint8_t chanByteB;
        uint32_t on;
    } const cases[] = {{true, 1, 1}, {false, 0, 1}, {false, 1, 0}};
    for (const Case& c : cases) {
        OnView(0, [&c] {
            AddRecord(kSlotNode8, true);
            DataOf(0)->chanByteB = c.chanByteB;
            API_CallRecord r;
            callrec::Clear(r);
            callrec::SetWord(r, callrec::kFlagsA, c.bit0 ? 1u : 0u);
            UIMMI_StoreCallView(&r);
            static uint32_t on, id;
            on = id = 0xFF;
            UIMMI_SetIndicationObserverForTest([](const char* name, uint8_t o, uint32_t i, uint32_t) {
                if (std::strcmp(name, "UIMMI_SetExclusiveIndication") == 0) {
                    on = o;
                    id = i;
                }
            });
            UIMMI_ApplyCallLight();
            UIMMI_SetIndicationObserverForTest(nullptr);
            EXPECT_EQ(id, 165u);
            EXPECT_EQ(on, c.on) << c.bit0 << " " << int(c.chanByteB);
        });
    }
}

}  // namespace

}  // namespace uimmi_callview_test
