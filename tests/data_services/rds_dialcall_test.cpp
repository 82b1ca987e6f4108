// The dial-string data call on a running radio: the kind-13 request 0x1809
// with the dial string without spaces, the call brought up only by a sent
// report after an accepted one, the release request and the failures.
#include "data_services/rds_dialcall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmi_screens/lists/uilist_dir_index.h"
#include "pers/pers_startup.h"
#include "system/os_ptr32.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_dialcall_test {

namespace {

using rdsout::Pump;
using Events = std::vector<std::pair<uint32_t, uint32_t>>;

// Gathers the matching requests from the whole log, oldest first, as copies. The size therefore
// shows how many went out and the last element is the newest, which is the one Reply answers.
std::vector<jobtest::CpMessage> Requests() {
    std::vector<jobtest::CpMessage> out;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number == RDS_MSG_CP_REQUEST_1809) out.push_back(m);
    }
    return out;
}

// The header length counts from the start of the message, but the logged body leaves out the
// OS_Message part, so that size is taken off. The pointer leads into m's own body, so keep the
// vector from Requests() in a variable while using it.
const uint8_t* Payload(const jobtest::CpMessage& m) {
    return m.body.data() + RDS_CP_HEADER_BYTES - sizeof(OS_Message);
}

// Answers the newest request and pumps, so the reply has been handled on return. With no request
// logged, the assertion leaves only this helper and the calling test goes on.
void Reply(uint16_t reply, uint32_t word = 0) {
    const auto r = Requests();
    ASSERT_FALSE(r.empty());
    // Byte 0 echoes the request's byte 12, counted from the message start; bytes 4 to 7 take the
    // word in big-endian order.
    std::vector<uint8_t> body{r.back().body[12 - sizeof(OS_Message)], 0, 0, 0, 0, 0, 0, 0};
    be::Put32(body.data() + 4, word);
    chtest::PostToPers(reply, body);
    Pump();
}

RDS_DialCallView View() {
    RDS_DialCallView v{};
    RDS_GetDialCallView(&v);
    return v;
}

// Reads up to the first zero byte, so the field must be terminated; the separate length bytes are
// checked on their own.
std::string Text(const uint8_t* party, uint32_t at) { return reinterpret_cast<const char*>(party + at); }

class DialCall : public rdsout::Fixture {
protected:
    // The call state is module-wide, so it is reset before the fixture goes down and cannot reach
    // the next test.
    void TearDown() override {
        RDS_ResetDialCall();
        rdsout::Fixture::TearDown();
    }
};

TEST_F(DialCall, TheDialStringGoesOutWithoutSpacesAndGivesTheShortTextAndName) {
    struct Case {
        const char* dial;
        const char* sent;
        const char* short_text;
    };
    // The second string has 20 digits: all 20 are sent, but the short text stops after 14.
    static const Case cases[] = {
        {"12 34 5678", "12345678", "12345678"},
        {"12345678901234567890", "12345678901234567890", "12345678901234"},
    };
    edit = nullptr;
    SetUp();
    for (const Case& c : cases) {
        // A static pointer can be read by a lambda that captures nothing; it is set anew before
        // each run.
        static const Case* k;
        k = &c;
        rdsout::OnRadio([] {
            RDS_ResetDialCall();
            RDS_StartDialCall(rdsout::kChannel, k->dial);
            Pump();
            const auto r = Requests();
            ASSERT_EQ(r.size(), 1u) << k->dial;
            const uint8_t* p = Payload(r[0]);
            EXPECT_EQ(be::Get32(p), 13u);
            EXPECT_EQ(p[16], 100);
            // The mask 0xDE leaves bits 5 and 0 unchecked; of the other six only bit 6 may be set.
            EXPECT_EQ(p[18] & 0xDE, 0x40);
            // The message holds a 32-bit reference to the string, not its characters, so the text
            // must still exist after the pump.
            EXPECT_EQ(std::string(OS_U32ToPtr<const char>(be::Get32(p + 12))), k->sent);
            const RDS_DialCallView v = View();
            EXPECT_EQ(v.party[RDS_PARTY_DIAL_LENGTH], std::strlen(k->sent));
            EXPECT_EQ(Text(v.party, RDS_PARTY_SHORT), k->short_text);
            EXPECT_EQ(v.party[RDS_PARTY_SHORT_LENGTH], std::strlen(k->short_text));
            EXPECT_EQ(Text(v.party, RDS_PARTY_NAME), k->short_text);  // no name anywhere
        });
    }
}

// The dial-string table's entry for the string as typed (spaces kept; the
// table's text field holds 34 characters) is named by the list model: the
// programmed entry on the channel's kind-5 network with the entry's value.
constexpr const char* kTableDial = "1234 5678 9012 3456 7890 1234 5678";

TEST_F(DialCall, TheListModelNamesTheDialTablesEntry) {
    edit = [](chtest::ConfigEdit& c) {
        // The entries are tied by their values: network 5 appears here, in 0x01EB02 and in
        // 0x01B609; value 7 in 0x01EB01 and 0x01B60A; and the 3 in 0x01B401 is the row of 0x014900
        // that holds "Depot".
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x011572, r, {5});
        c.Entries(0xEB, 1).Set(0x01EB02, 0, {5}).Set(0x01EB01, 0, {7});
        // Each character becomes one 32-bit element; the terminator is not copied, so all 34
        // places are filled.
        c.Set(0x01EB00, 0, std::vector<uint32_t>(kTableDial, kTableDial + std::strlen(kTableDial)));
        c.Set(0x01EB03, 0, {0});
        c.Entries(0xB6, 1).Set(0x01B606, 0, {0}).Set(0x01B604, 0, {0}).Set(0x01B609, 0, {5});
        c.Set(0x01B60A, 0, {7}).Set(0x01B601, 0, {0});
        c.Entries(0xB4, 1).Set(0x01B401, 0, {3});
        c.Entries(0x49, 4).Set(0x014900, 3, {'D', 'e', 'p', 'o', 't'});
    };
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetDialCall();
        RDS_StartDialCall(rdsout::kChannel, kTableDial);
        Pump();
        ASSERT_EQ(Requests().size(), 1u);
        const RDS_DialCallView v = View();
        EXPECT_EQ(Text(v.party, RDS_PARTY_NAME), "Depot");
        EXPECT_EQ(v.party[RDS_PARTY_NAME_LENGTH], 5);
        // The table is matched with the spaces, yet the short text is cut from the string without
        // them: its first 14 digits.
        EXPECT_EQ(Text(v.party, RDS_PARTY_SHORT), "12345678901234");
    });
    edit = nullptr;
}

// A contact-list entry (an editable directory entry with a text address on
// the channel's kind-5 network) whose address is the dial string without
// spaces gives the name.
TEST_F(DialCall, TheContactListNamesTheDialString) {
    edit = [](chtest::ConfigEdit& c) {
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x011572, r, {5});
        c.Entries(0xBE, 1).Set(0x01BE00, 0, {'B', 'a', 's', 'e'}).Set(0x01BE04, 0, {0});
        c.Entries(0xC0, 1).Set(0x01C003, 0, {5}).Set(0x01C008, 0, {5}).Set(0x01C009, 0, {'5', '6', '7', '8'});
    };
    SetUp();
    rdsout::OnRadio([] {
        // Kept so that the mode can be put back below, followed by another rebuild for the
        // restored mode.
        const uint32_t mode = PERS_GetRadioMode();
        PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
        UILIST_DirRebuildIndex();
        // The index is built over several pumps. The limit of 50 makes a build that never finishes
        // fail at the next assertion instead of hanging.
        for (int i = 0; i < 50 && !UILIST_DirIndexReady(); ++i) Pump();
        ASSERT_TRUE(UILIST_DirIndexReady());
        RDS_ResetDialCall();
        RDS_StartDialCall(rdsout::kChannel, "56 78");
        Pump();
        ASSERT_EQ(Requests().size(), 1u);
        const RDS_DialCallView v = View();
        EXPECT_EQ(Text(v.party, RDS_PARTY_NAME), "Base");
        EXPECT_EQ(v.party[RDS_PARTY_NAME_LENGTH], 4);
        PERS_SetRadioModeForTest(mode);
        UILIST_DirRebuildIndex();
    });
    edit = nullptr;
}

TEST_F(DialCall, OnlyASentReportAfterAnAcceptedOneBringsTheCallUp) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetDialCall();
        RDS_StartDialCall(rdsout::kChannel, "555");
        Pump();
        Reply(PERS_MSG_SLOT_DONE);  // sent without accepted
        EXPECT_EQ(RDS_IsDialCallActive(), 0);
        EXPECT_TRUE(rdsout::Taken(PERS_MSG_CALL_RECORD).empty());

        // Starts again without a reset, so the lone sent report must not have left anything that
        // blocks a new call.
        RDS_StartDialCall(rdsout::kChannel, "555");
        Pump();
        Reply(PERS_MSG_SLOT_ACCEPTED);
        Reply(PERS_MSG_SLOT_DONE);
        EXPECT_EQ(RDS_IsDialCallActive(), 1);
        EXPECT_EQ(rdsout::RadioEvents(), (Events{{2, 0}}));
        const auto records = rdsout::Taken(PERS_MSG_CALL_RECORD);
        ASSERT_EQ(records.size(), 1u);
        // Skips the request head; the offsets below count from the record itself. The party block
        // starts at 244, so the RDS_PARTY_ offsets are added to that.
        const uint8_t* rec = records[0].bytes.data() + PERS_REQUEST_HEAD_BYTES;
        EXPECT_EQ(be::Get32(rec + 16), 10u);
        EXPECT_EQ(be::Get32(rec + 24), 7u);
        EXPECT_EQ(Text(rec + 244, RDS_PARTY_DIAL), "555");
        EXPECT_EQ(be::Get16(rec + 604), rdsout::kChannel);
        uint8_t party[RDS_DIAL_PARTY_BYTES] = {};
        EXPECT_EQ(RDS_GetDialCallParty(party), 1);
        // No name is configured for "555", so the name falls back to the dialled digits.
        EXPECT_EQ(Text(party, RDS_PARTY_NAME), "555");
    });
}

TEST_F(DialCall, EndDialCallSendsOneReleaseOnlyWhileTheCallIsUp) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetDialCall();
        EXPECT_EQ(RDS_EndDialCall(), 0);  // no call
        EXPECT_TRUE(Requests().empty());
        // Marks the call as up directly, with no start request, so the release is the only request
        // in the log.
        RDS_SetDialCallActive();
        EXPECT_EQ(RDS_EndDialCall(), 1);
        Pump();
        EXPECT_EQ(RDS_EndDialCall(), 0);  // its release is pending
        const auto r = Requests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(be::Get32(Payload(r[0])), 14u);
        // This word carries the dial string's reference in a start request; a release leaves it
        // zero.
        EXPECT_EQ(be::Get32(Payload(r[0]) + 12), 0u);
        // The sent report ends only the pending release, here without an accepted report before
        // it.
        Reply(PERS_MSG_SLOT_DONE);
        EXPECT_EQ(View().release_pending, 0);
        EXPECT_EQ(RDS_IsDialCallActive(), 1);  // call processing's end clears it
    });
}

TEST_F(DialCall, FailuresAndRefusals) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        RDS_ResetDialCall();
        RDS_StartDialCall(rdsout::kChannel, "");
        Pump();
        EXPECT_EQ(rdsout::RadioEvents(), (Events{{7, 17}}));
        EXPECT_TRUE(Requests().empty());
        // Bit 20 alone gives {1, 23}. With bit 0 set as well, or with no flags, the event is {7,
        // 28}.
        for (const auto& [flags, event] : std::vector<std::pair<uint32_t, Events>>{{0x100000, {{1, 23}}},
                                                                                   {0x100001, {{7, 28}}},
                                                                                   {0, {{7, 28}}}}) {
            // Without this, the events of the previous round would be compared too.
            rdsout::Log().clear();
            RDS_StartDialCall(rdsout::kChannel, "77");
            Pump();
            // Accepted first, so that the zero checked below shows the failure cleared it.
            Reply(PERS_MSG_SLOT_ACCEPTED);
            Reply(PERS_MSG_SLOT_FAILED, flags);
            EXPECT_EQ(rdsout::RadioEvents(), event) << flags;
            EXPECT_EQ(View().accepted, 0) << flags;
            EXPECT_EQ(RDS_IsDialCallActive(), 0);
        }
    });
}

}  // namespace

}  // namespace rds_dialcall_test
