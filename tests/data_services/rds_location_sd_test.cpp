// Location data over short data on a running radio: the binding to the
// location service, one held message while the channel is awaited, the
// configured destination of a message without one.
#include "data_services/rds_location_sd.h"

#include <gtest/gtest.h>

#include <vector>

#include "callproc/context/cp_data_tx.h"
#include "dmr/services/dmr_svc_data.h"
#include "location/reporting/loc_engine.h"
#include "system/os_heap.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_location_sd_test {

namespace {

using rdsout::Pump;

// Sends location messages through the service binding and checks both ends: the short data
// requests that reach call processing and the event codes that return to the location service.
// Each test resets the engine and the sender, binds the channel, and then calls Send, which pumps
// both tasks until they are quiet. A request stays unanswered until the test posts a reply
// carrying that request's slot. Event 0 stands for a message sent, 2 for one that failed or was
// dropped.
constexpr uint32_t kNetwork = 3;

std::vector<uint32_t> LocationEvents() {
    const uint32_t* codes = nullptr;
    const uint32_t n = LOC_PostedEventsForTest(&codes);
    return std::vector<uint32_t>(codes, codes + n);
}

// Filters the log without emptying it, so the count covers all short data logged so far: two after
// two successful sends.
std::vector<jobtest::CpMessage> ShortData() {
    std::vector<jobtest::CpMessage> out;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number == RDS_MSG_SHORT_DATA) out.push_back(m);
    }
    return out;
}

// The buffer comes from the heap because the sender takes it over and frees it; nothing is freed
// here. Its four bytes stay unset, as the tests check only the length. The return value is 0 even
// for a message that is then dropped, so only the events tell the outcome.
uint32_t Send(uint32_t destination, uint8_t group) {
    LOC_SendRecord r{};
    r.data = static_cast<uint8_t*>(OS_Malloc(4));
    r.length = 4;
    r.destination = destination;
    r.requestFlag = group;
    const uint32_t taken = RDS_LocationSendFromService(&r);
    Pump();
    return taken;
}

class LocationSd : public rdsout::Fixture {
protected:
    // The sender is reset first, while the base fixture's set-up is still in place.
    void TearDown() override {
        RDS_ResetLocationSd();
        rdsout::Fixture::TearDown();
    }
    void Edit(chtest::ConfigEdit& c) override {
        rdsout::Fixture::Edit(c);
        c.Set(0x01450F, 0, {1});
        // Every row names network 3, and the line below fills row 3 of the network's own fields.
        // Both use kNetwork because they have to agree.
        for (uint32_t r = 0; r < 4; ++r) c.Set(0x011556, r, {1}).Set(0x011555, r, {kNetwork});
        c.Set(0x01550F, kNetwork, {1}).Set(0x015510, kNetwork, {0});
    }
};

TEST_F(LocationSd, AMessageWithoutDestinationGoesToGroup0WhenNoneIsConfigured) {
    // The edit function is static and shared by all fixtures built on this base, so one left by
    // another test would otherwise alter this configuration.
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        LOC_EngineResetForTest();
        RDS_ResetLocationSd();
        RDS_BindLocation(rdsout::kChannel);
        RDS_LocationView v{};
        RDS_GetLocationView(&v);
        ASSERT_EQ(v.network, kNetwork);
        const RDS_LocationCommandHooks* hooks = RDS_GetLocationCommandHooks();
        ASSERT_NE(hooks, nullptr) << "the serial command interface's record while bound";
        EXPECT_EQ(hooks->version, 1u);
        EXPECT_EQ(hooks->send, &RDS_LocationSendFromCommand);
        // Neither a destination nor the group flag is given, yet the decoded request below has
        // group 1 and destination 0: the sender fills in both.
        EXPECT_EQ(Send(0, 0), 0u);
        const auto sent = ShortData();
        ASSERT_EQ(sent.size(), 1u);
        // The log keeps only the body, while the decoder expects a whole message, so a header is
        // put back in front with the full size.
        std::vector<uint8_t> m(sizeof(OS_Message) + sent[0].body.size());
        *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{static_cast<uint16_t>(m.size()), RDS_MSG_SHORT_DATA, 0};
        std::memcpy(m.data() + sizeof(OS_Message), sent[0].body.data(), sent[0].body.size());
        DMR_SvcDataRecord r{};
        DMR_SvcDecodeDataRecord(reinterpret_cast<const OS_Message*>(m.data()), &r);
        EXPECT_EQ(r.kind, RDS_LOCATION_PAYLOAD_KIND);
        EXPECT_EQ(r.destination, 0u);
        EXPECT_EQ(r.group, 1);
        EXPECT_EQ(r.length, 4u);
        // Sent: location event 0, the job gone.
        std::vector<uint8_t> body{sent[0].body[12 - sizeof(OS_Message)], 0, 0, 0, 0, 0, 0, 0};
        // The request has its slot at message byte 12, so the header size is subtracted to index
        // the body; the reply carries it as its first body byte.
        chtest::PostToPers(PERS_MSG_SLOT_DONE, body);
        Pump();
        EXPECT_EQ(LocationEvents(), (std::vector<uint32_t>{0}));
        RDS_GetLocationView(&v);
        EXPECT_EQ(v.job_held, 0);
        RDS_UnbindLocation();
        EXPECT_EQ(RDS_GetLocationCommandHooks(), nullptr) << "cleared with the binding";
    });
}

// Once a message's request is out, the next one is taken and sent while
// the first waits for its reply; each reply frees its own data.
TEST_F(LocationSd, AMessageOnTheAirLeavesRoomForTheNext) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        LOC_EngineResetForTest();
        RDS_ResetLocationSd();
        RDS_BindLocation(rdsout::kChannel);
        EXPECT_EQ(Send(55, 0), 0u);
        RDS_LocationView v{};
        RDS_GetLocationView(&v);
        // No reply has arrived, yet nothing is held: the hold ends when the request goes out,
        // which is what lets the next message in.
        EXPECT_EQ(v.job_held, 0);
        EXPECT_EQ(Send(56, 0), 0u);
        const auto sent = ShortData();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(LocationEvents().empty());
        std::vector<uint8_t> done{sent[0].body[12 - sizeof(OS_Message)], 0, 0, 0, 0, 0, 0, 0};
        chtest::PostToPers(PERS_MSG_SLOT_DONE, done);
        std::vector<uint8_t> failed{sent[1].body[12 - sizeof(OS_Message)], 0, 0, 0, 0, 0, 0, 0};
        chtest::PostToPers(PERS_MSG_SLOT_FAILED, failed);
        Pump();
        // Each reply is matched by its slot, and the events follow the order of the replies: 0 for
        // the first message, 2 for the failed second.
        EXPECT_EQ(LocationEvents(), (std::vector<uint32_t>{0, 2}));
    });
}

TEST_F(LocationSd, ASecondMessageWhileTheFirstWaitsForTheChannelIsDropped) {
    edit = nullptr;
    SetUp();
    rdsout::OnRadio([] {
        LOC_EngineResetForTest();
        RDS_ResetLocationSd();
        RDS_BindLocation(rdsout::kChannel);
        // A context of another channel holds the radio in a channel change
        // that call processing has not answered yet.
        jobtest::Held() = true;
        static constexpr CP_DataTransactionCallbacks kNone{};
        CP_StartDataTransaction(3, 4, 9, 3, nullptr, &kNone);
        // Lets the other context begin its channel change before the first message asks for the
        // channel.
        Pump();
        EXPECT_EQ(Send(55, 0), 0u);
        RDS_LocationView v{};
        RDS_GetLocationView(&v);
        ASSERT_EQ(v.job_held, 1);
        EXPECT_EQ(v.destination, 55u);
        EXPECT_EQ(Send(56, 0), 0u);
        // The drop is reported at once as event 2, while the first message has no event yet.
        EXPECT_EQ(LocationEvents(), (std::vector<uint32_t>{2}));
        // The view is a copy, so it must be read again; the old one would show 55 whatever the
        // second send had done.
        RDS_GetLocationView(&v);
        EXPECT_EQ(v.destination, 55u);
        EXPECT_TRUE(ShortData().empty());
        // This switch lives outside the test, so it is set back before the radio is turned off and
        // later tests run.
        jobtest::Held() = false;
    });
}

}  // namespace

}  // namespace rds_location_sd_test
