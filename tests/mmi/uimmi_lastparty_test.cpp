// The last party: which call records replace it on trunked and conventional
// radios, the number text with the channel's width, dial entries and the
// call-back test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_lastparty.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uimmi_lastparty_test {

namespace {

constexpr uint8_t kSlot = 2;
constexpr uint32_t kTrunked = 1;       // attachment kind of a trunked radio
constexpr uint32_t kConventional = 0;  // ... of a conventional one
constexpr uint32_t kExtByte5At = 188;

// One radio unit of the attachment kind, shown as record 0.
void OnParty(uint32_t kind, std::function<void()> body) {
    static std::function<void()> b;
    static uint32_t k;
    b = std::move(body);
    k = kind;
    const auto r = displaytest::OnDisplay([] {
        UIMMI_RecordsResetForTest();
        UIMMI_ViewResetForTest();
        UIMMI_OverrideResetForTest();
        UIMMI_LastPartyResetForTest();
        UIMMI_SetSystemType(k);
        UIMMI_AddRadioRecord(kSlot, k, 1);
        UIMMI_SelectRecord(0);
        b();
        UIMMI_RecordsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

UIMMI_RadioData& D() { return *UIMMI_GetRadioRecord(0)->data; }

API_CallRecord Record(uint32_t form, uint32_t state) {
    API_CallRecord r{};
    callrec::Clear(r);
    callrec::SetWord(r, callrec::kForm, form);
    callrec::SetWord(r, callrec::kState, state);
    callrec::SetWord(r, callrec::kWord108, 42);
    callrec::SetWord(r, callrec::kPartyNumber, 77);
    callrec::SetHalf(r, callrec::kIdA, 0x1111);
    callrec::SetHalf(r, callrec::kIdB, 0x2222);
    callrec::SetFlagsB(r, 0x0101);
    std::memcpy(r.raw + callrec::kText61, "Anna\nsecond", 12);
    std::memcpy(r.raw + callrec::kText113, "113", 4);
    std::memcpy(r.raw + callrec::kAliasText, "Alias", 6);
    return r;
}

std::string Show(const UIMMI_LastParty* p) {
    return std::to_string(p->kind) + "|" + p->name + "|" + p->number_text + "|" + std::to_string(p->channel) +
           "|" + std::to_string(p->id_a) + "|" + std::to_string(p->flags);
}

// Trunked radios take form-1 records in states 1, 10 and 11 and other forms
// in state 1, with the current channel; others leave the party as it was.
TEST(LastParty, TrunkedRecords) {
    OnParty(kTrunked, [] {
        D().chanHalf = 9;
        struct Case {
            uint32_t form, state;
            const char* expected;
        };
        const Case cases[] = {
            {1, 5, "0|||0|0|0"},
            {1, 10, "2|Anna|42|9|0|257"},
            {1, 1, "2|Anna|42|9|0|257"},
            {0, 10, "0|||0|0|0"},
            {0, 1, "2|Alias|77|9|0|257"},
        };
        for (const Case& c : cases) {
            UIMMI_LastPartyResetForTest();
            const API_CallRecord r = Record(c.form, c.state);
            UIMMI_UpdateLastPartyText(&r);
            EXPECT_EQ(Show(UIMMI_GetLastParty()), c.expected) << c.form << "/" << c.state;
        }
        // A refused record leaves the stored party.
        const API_CallRecord r = Record(1, 5);
        UIMMI_UpdateLastPartyText(&r);
        EXPECT_EQ(Show(UIMMI_GetLastParty()), "2|Alias|77|9|0|257");
    });
}

// Conventional radios: form 1 unless flag bit 5; other forms only for word
// 4 = 4 with word 24 of 0 or 3, the number text from 129 before 113.
TEST(LastParty, ConventionalRecords) {
    OnParty(kConventional, [] {
        const API_CallRecord form1 = Record(1, 0);
        UIMMI_UpdateLastPartyText(&form1);
        EXPECT_EQ(Show(UIMMI_GetLastParty()), "2|Anna|113|0|4369|257");
        EXPECT_EQ(UIMMI_GetLastParty()->id_b, 0x2222u);

        UIMMI_LastPartyResetForTest();
        API_CallRecord bit5 = Record(1, 0);
        callrec::SetFlagsB(bit5, 0x20);
        UIMMI_UpdateLastPartyText(&bit5);
        EXPECT_EQ(UIMMI_GetLastParty()->kind, 0u);

        API_CallRecord other = Record(0, 0);
        callrec::SetWord(other, callrec::kWord4, 4);
        callrec::SetWord(other, callrec::kWord24, 3);
        std::memcpy(other.raw + callrec::kText129, "12", 3);
        UIMMI_UpdateLastPartyText(&other);
        EXPECT_EQ(Show(UIMMI_GetLastParty()), "2|Anna|12|0|4369|257");
        callrec::SetWord(other, callrec::kWord24, 1);
        std::memcpy(other.raw + callrec::kText61, "Bert", 5);
        UIMMI_UpdateLastPartyText(&other);
        EXPECT_EQ(std::string(UIMMI_GetLastParty()->name), "Anna");
        EXPECT_EQ(UIMMI_HasLastParty(), 1u);  // any stored party on a conventional radio
        // Dial entries are for trunked radios only.
        UIMMI_SetLastParty(2, "X", 5, 1, "");
        EXPECT_EQ(std::string(UIMMI_GetLastParty()->name), "Anna");
    });
}

// The number is zero-padded to the width of the channel's word C when the
// extension byte 5 is set.
TEST(LastParty, NumberTextWidth) {
    OnParty(kTrunked, [] {
        D().chanWordC = 1234;
        D().extension[kExtByte5At] = 0;
        UIMMI_FormatPartyNumber(7);
        EXPECT_STREQ(UIMMI_GetLastParty()->number_text, "7");
        D().extension[kExtByte5At] = 1;
        UIMMI_FormatPartyNumber(7);
        EXPECT_STREQ(UIMMI_GetLastParty()->number_text, "0007");
        UIMMI_FormatPartyNumber(123456);
        EXPECT_STREQ(UIMMI_GetLastParty()->number_text, "123456");
    });
}

// Dial entries: a number gives kind 2 with the channel, a text alone kind
// 8, neither an empty party; the call-back test follows kind and channel.
TEST(LastParty, DialEntriesAndCallBack) {
    OnParty(kTrunked, [] {
        UIMMI_SetLastParty(2, "Name", 0, 4, "");
        EXPECT_EQ(UIMMI_GetLastParty()->kind, 0u);
        EXPECT_EQ(UIMMI_HasLastParty(), 0u);

        UIMMI_SetLastParty(2, "Name\nrest", 0, 4, "*12#");
        EXPECT_EQ(Show(UIMMI_GetLastParty()), "8|Name|*12#|0|0|0");
        EXPECT_EQ(UIMMI_HasLastParty(), 1u);

        UIMMI_SetLastParty(2, "Name", 55, 4, "ignored");
        EXPECT_EQ(Show(UIMMI_GetLastParty()), "2|Name|55|4|0|0");
        EXPECT_EQ(UIMMI_HasLastParty(), 0u);  // kind 2 without activity 1
        UIMMI_SetLastParty(3, "Other", 1, 1, "");  // other kinds: nothing
        EXPECT_EQ(std::string(UIMMI_GetLastParty()->name), "Name");
    });
}

}  // namespace

}  // namespace uimmi_lastparty_test
