// The dial-string data call on a running radio: the kind-13 request 0x1809
// with the dial string without spaces, the call brought up only by a sent
// report after an accepted one, the release request and the failures.
#include "data_services/rds_dialcall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/os_ptr32.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_dialcall_test {

namespace {

using rdsout::Pump;
using Events = std::vector<std::pair<uint32_t, uint32_t>>;

std::vector<jobtest::CpMessage> Requests() {
    std::vector<jobtest::CpMessage> out;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number == RDS_MSG_CP_REQUEST_1809) out.push_back(m);
    }
    return out;
}

const uint8_t* Payload(const jobtest::CpMessage& m) {
    return m.body.data() + RDS_CP_HEADER_BYTES - sizeof(OS_Message);
}

void Reply(uint16_t reply, uint32_t word = 0) {
    const auto r = Requests();
    ASSERT_FALSE(r.empty());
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

std::string Text(const uint8_t* party, uint32_t at) { return reinterpret_cast<const char*>(party + at); }

class DialCall : public rdsout::Fixture {
protected:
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
    static const Case cases[] = {
        {"12 34 5678", "12345678", "12345678"},
        {"12345678901234567890", "12345678901234567890", "12345678901234"},
    };
    edit = nullptr;
    SetUp();
    for (const Case& c : cases) {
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
            EXPECT_EQ(p[18] & 0xDE, 0x40);
            EXPECT_EQ(std::string(OS_U32ToPtr<const char>(be::Get32(p + 12))), k->sent);
            const RDS_DialCallView v = View();
            EXPECT_EQ(v.party[RDS_PARTY_DIAL_LENGTH], std::strlen(k->sent));
            EXPECT_EQ(Text(v.party, RDS_PARTY_SHORT), k->short_text);
            EXPECT_EQ(v.party[RDS_PARTY_SHORT_LENGTH], std::strlen(k->short_text));
            EXPECT_EQ(Text(v.party, RDS_PARTY_NAME), k->short_text);  // no name anywhere
        });
    }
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

        RDS_StartDialCall(rdsout::kChannel, "555");
        Pump();
        Reply(PERS_MSG_SLOT_ACCEPTED);
        Reply(PERS_MSG_SLOT_DONE);
        EXPECT_EQ(RDS_IsDialCallActive(), 1);
        EXPECT_EQ(rdsout::RadioEvents(), (Events{{2, 0}}));
        const auto records = rdsout::Taken(PERS_MSG_CALL_RECORD);
        ASSERT_EQ(records.size(), 1u);
        const uint8_t* rec = records[0].bytes.data() + PERS_REQUEST_HEAD_BYTES;
        EXPECT_EQ(be::Get32(rec + 16), 10u);
        EXPECT_EQ(be::Get32(rec + 24), 7u);
        EXPECT_EQ(Text(rec + 244, RDS_PARTY_DIAL), "555");
        EXPECT_EQ(be::Get16(rec + 604), rdsout::kChannel);
        uint8_t party[RDS_DIAL_PARTY_BYTES] = {};
        EXPECT_EQ(RDS_GetDialCallParty(party), 1);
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
        RDS_SetDialCallActive();
        EXPECT_EQ(RDS_EndDialCall(), 1);
        Pump();
        EXPECT_EQ(RDS_EndDialCall(), 0);  // its release is pending
        const auto r = Requests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(be::Get32(Payload(r[0])), 14u);
        EXPECT_EQ(be::Get32(Payload(r[0]) + 12), 0u);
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
        for (const auto& [flags, event] : std::vector<std::pair<uint32_t, Events>>{{0x100000, {{1, 23}}},
                                                                                   {0x100001, {{7, 28}}},
                                                                                   {0, {{7, 28}}}}) {
            rdsout::Log().clear();
            RDS_StartDialCall(rdsout::kChannel, "77");
            Pump();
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
