// The timed service context, the data step requests with their hold time,
// and the received stun and revive commands on a running radio, in virtual
// time.
#include "data_services/rds_stun.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_requests.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_rxdata_codec.h"
#include "data_services/rds_timed_ctx.h"
#include "dmr/services/dmr_svc_hold.h"
#include "maintenance/sci_services.h"
#include "signalling/packets/sig_packets.h"
#include "signalling/stun/sig_stun.h"
#include "system/util_standin_log.h"
#include "tests/data_services/rds_out_support.h"
#include "tests/pers/pers_feature_support.h"

namespace rds_steps_test {

namespace {

using rdsout::Pump;

constexpr uint16_t kStunAddress = 0x1234;

// Virtual time passes in 10 ms steps, both tasks served after each.
void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

// 0x1C0B {w1, w2, w3} seen (words at 12, 16, 20).
std::vector<std::vector<uint32_t>> Answers1C0B() {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& s : rdsout::Taken(PERS_MSG_MODE_ANSWER)) out.push_back({s.Word(12), s.Word(16), s.Word(20)});
    return out;
}

std::vector<uint8_t> TimedContextFlags() {
    std::vector<uint8_t> out;
    for (const auto& s : rdsout::Taken(RDS_MSG_TIMED_CONTEXT)) out.push_back(s.bytes[16]);
    return out;
}

class Steps : public rdsout::Fixture {
protected:
    void TearDown() override {
        RDS_ResetTimedContext();
        RDS_ResetDataSteps();
        rdsout::Fixture::TearDown();
    }
    // Records 0 and 1 (the entries the channels link to) get the values.
    static void Set(std::vector<std::pair<uint32_t, uint32_t>> values) {
        edit = [values](chtest::ConfigEdit& c) {
            for (uint32_t r = 0; r < 2; ++r) {
                for (const auto& [id, v] : values) c.Set(id, r, {v});
            }
        };
    }
};

TEST_F(Steps, TimedContextLastsMultiplierTimesItsSecondsThenAnswersASecondLater) {
    Set({{RDS_PARAM_CONTEXT_SECONDS, 10}});
    SetUp();
    rdsout::OnRadio([] {
        RDS_StartTimedContext(rdsout::kChannel, 0, 3);
        Pump();
        EXPECT_EQ(RDS_GetTimedContextDuration(), 30000u);
        EXPECT_EQ(Answers1C0B(), (std::vector<std::vector<uint32_t>>{{4, 1, 1}}));
        ASSERT_EQ(CP_GetContextType(), RDS_TIMED_CONTEXT_KIND);
        EXPECT_EQ(TimedContextFlags(), (std::vector<uint8_t>{1}));
        EXPECT_TRUE(CP_IsRegistryHeld()) << "held while the context lasts";
        EXPECT_TRUE(DMR_IsServiceHeld());
        rdsout::Log().clear();
        Advance(29900);
        EXPECT_EQ(CP_GetContextType(), RDS_TIMED_CONTEXT_KIND);
        Advance(200);
        EXPECT_NE(CP_GetContextType(), RDS_TIMED_CONTEXT_KIND);
        EXPECT_EQ(TimedContextFlags(), (std::vector<uint8_t>{0}));
        EXPECT_FALSE(CP_IsRegistryHeld()) << "released at the end";
        EXPECT_FALSE(DMR_IsServiceHeld());
        EXPECT_TRUE(Answers1C0B().empty());
        Advance(1000);
        EXPECT_EQ(Answers1C0B(), (std::vector<std::vector<uint32_t>>{{4, 2, 2}}));
    });
}

TEST_F(Steps, TimedContextWithoutTimeSendsNothing) {
    struct Case {
        uint32_t seconds;
        uint8_t multiplier;
        uint16_t channel;
    };
    for (const Case c : {Case{10, 0, rdsout::kChannel}, Case{0, 3, rdsout::kChannel}, Case{10, 3, 0xFFF0}}) {
        Set({{RDS_PARAM_CONTEXT_SECONDS, c.seconds}});
        SetUp();
        static Case k;
        k = c;
        rdsout::OnRadio([] {
            const uint32_t before = SCI_GetSimpleTransactionCount();
            RDS_StartTimedContext(k.channel, 0, k.multiplier);
            Pump();
            EXPECT_TRUE(rdsout::Taken(PERS_MSG_MODE_ANSWER).empty()) << k.seconds << " " << unsigned(k.multiplier);
            EXPECT_EQ(SCI_GetSimpleTransactionCount(), before);
        });
    }
}

TEST_F(Steps, TimedContextEndedEarlyAsksNoEndAndStillAnswersASecondLater) {
    Set({{RDS_PARAM_CONTEXT_SECONDS, 10}});
    SetUp();
    rdsout::OnRadio([] {
        RDS_StartTimedContext(rdsout::kChannel, 0, 1);
        Pump();
        ASSERT_EQ(CP_GetContextType(), RDS_TIMED_CONTEXT_KIND);
        Advance(2000);
        rdsout::Log().clear();
        CP_EndContext(1);  // call processing ends it
        Pump();
        EXPECT_FALSE(RDS_IsTimedContextTimerRunning());
        EXPECT_EQ(TimedContextFlags(), (std::vector<uint8_t>{0}));
        Advance(990);
        EXPECT_TRUE(Answers1C0B().empty());
        Advance(30);
        EXPECT_EQ(Answers1C0B(), (std::vector<std::vector<uint32_t>>{{4, 2, 2}}));
    });
}

// The record channel 1 links to.
uint16_t Record() {
    uint16_t record = 0xFFFF;
    EXPECT_TRUE(DB_LookupEntry0105(rdsout::kChannel, &record));
    return record;
}

// The payload's value (0x01051E of the channel's entry) must not be 0.
constexpr uint32_t kParamValue = 0x01051E;

TEST_F(Steps, AHoldTimeRefusesTheNextRequestUntilItRunsOut) {
    Set({{0x011524, 1}, {0x01151C, 1}, {0x01152A, 5}, {kParamValue, 5}});
    SetUp();
    rdsout::OnRadio([] {
        DB_SetCachedFlag(0);
        RDS_InitDataAnswer();
        RDS_LoadChannelDataFlags(Record());
        uint8_t slot = 0;
        ASSERT_EQ(RDS_StartDataServiceRequest(0, 0, &slot, rdsout::kChannel), 1) << "value of the entry";
        ASSERT_NE(slot, 255);
        Pump();
        std::vector<uint8_t> body{slot, 0, 0, 0, 0, 0, 0, 0};
        chtest::PostToPers(PERS_MSG_SLOT_DONE, body);
        Pump();
        EXPECT_EQ(RDS_IsDataAnswerBlocked(0), 1);
        EXPECT_EQ(RDS_StartDataServiceRequest(0, 0, &slot, rdsout::kChannel), 0);
        EXPECT_EQ(slot, 255);
        Advance(4900);
        EXPECT_EQ(RDS_StartDataServiceRequest(0, 0, &slot, rdsout::kChannel), 0);
        Advance(200);
        EXPECT_EQ(RDS_StartDataServiceRequest(0, 0, &slot, rdsout::kChannel), 1);
    });
}

TEST_F(Steps, AChannelOfEntryKind6RefusesFlags0And1) {
    Set({{0x011524, 1}, {0x01151B, 1}, {0x01151C, 1}, {0x011526, 6}});
    SetUp();
    rdsout::OnRadio([] {
        RDS_InitDataAnswer();
        RDS_LoadChannelDataFlags(Record());
        EXPECT_EQ(RDS_IsDataAnswerBlocked(0), 1);
        EXPECT_EQ(RDS_IsDataAnswerBlocked(1), 1);
        uint8_t slot = 0;
        EXPECT_EQ(RDS_StartDataServiceRequest(0, 1, &slot, rdsout::kChannel), 0);
        EXPECT_EQ(slot, 255);
    });
}

// Flag B of the data service request marks type 3, the request that
// needs neither the request-type flag nor a free answer.
TEST_F(Steps, OnlyAType3ServiceRequestCarriesFlagB) {
    Set({{0x011524, 1}, {0x01151E, 1}, {kParamValue, 5}});
    SetUp();
    rdsout::OnRadio([] {
        RDS_InitDataAnswer();
        RDS_LoadChannelDataFlags(Record());
        for (const uint8_t type : {2, 3}) {
            jobtest::CpLog().clear();
            uint8_t slot = 255;
            ASSERT_EQ(RDS_StartDataServiceRequest(type, 0, &slot, rdsout::kChannel), 1) << int{type};
            Pump();
            std::vector<uint8_t> body;
            for (const auto& m : jobtest::CpLog()) {
                if (m.number == RDS_MSG_CP_REQUEST_1809) body = m.body;
            }
            ASSERT_GT(body.size(), 5u) << int{type};
            EXPECT_EQ((body[5] & 0x40) != 0, type == 3) << int{type};  // the flags byte after the slot
            std::vector<uint8_t> done{slot, 0, 0, 0, 0, 0, 0, 0};
            chtest::PostToPers(PERS_MSG_SLOT_DONE, done);
            Pump();
        }
    });
}

// A received status or group text keeps its text (length at byte 39, text
// from byte 40) in the kind-42 payload; the record's kind and service type
// choose the indication kind and sub-kind.
TEST(ReceivedTextPayload, StatusesAndGroupTextsCarryTheirText) {
    const struct {
        uint32_t system_kind;
        uint32_t service_type;
        bool built;
        uint32_t kind;
        uint32_t sub_kind;
    } cases[] = {
        {3, 4, true, 4, 1}, {3, 5, true, 4, 1}, {3, 2, true, 4, 0}, {3, 7, false, 0, 0},
        {4, 4, true, 6, 4}, {4, 5, true, 6, 4}, {4, 1, true, 6, 3}, {2, 4, false, 0, 0},
    };
    for (const auto& c : cases) {
        RDS_IncomingRecord r{};
        r.channel2 = 0x0102;
        r.channel = 7;
        r.system_kind = c.system_kind;
        r.service_type = c.service_type;
        r.kind = 0x2A;
        r.bytes36[0] = 1;
        r.bytes36[1] = 2;
        r.bytes36[2] = 3;
        r.bytes36[3] = 5;
        std::memcpy(r.block, "12345", 5);
        r.word56 = 4711;
        uint8_t record[sizeof r];
        std::memcpy(record, &r, sizeof r);
        uint8_t p[40];
        ASSERT_EQ(RDS_BuildReceivedTextPayload(record, p), c.built) << c.system_kind << "/" << c.service_type;
        if (!c.built) continue;
        EXPECT_EQ(be::Get32(p), 7u);
        EXPECT_EQ(be::Get32(p + 4), c.kind) << c.system_kind << "/" << c.service_type;
        EXPECT_EQ(be::Get32(p + 8), 4711u);
        EXPECT_EQ(p[12], 0x2A);
        ASSERT_EQ(p[13], 5) << c.system_kind << "/" << c.service_type;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 14), 5), "12345");
        EXPECT_EQ((std::vector<uint8_t>{p[27], p[28], p[29]}), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(be::Get32(p + 32), c.sub_kind) << c.system_kind << "/" << c.service_type;
        EXPECT_EQ(be::Get32(p + 36), 0x0102u);
    }
}

// A received status command {channel at 4, word at 16, address at 56}.
std::vector<uint8_t> Command(uint32_t word, uint32_t address) {
    RDS_IncomingRecord r{};
    r.channel = rdsout::kChannel;
    r.system_kind = 3;
    r.service_type = word;
    r.word56 = address;
    std::vector<uint8_t> out(sizeof r);
    std::memcpy(out.data(), &r, sizeof r);
    return out;
}

std::vector<uint16_t> StunMessages() {
    std::vector<uint16_t> out;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number == RDS_MSG_STUN_182E || m.number == RDS_MSG_STUN_182F) out.push_back(m.number);
    }
    return out;
}

// One boot with the settings store (the stun state is a settings item) and
// the radio on channel 1.
void OnRadioWithStore(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    perstest::WithStore([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        RDS_InitDataServices();
        RDS_SetCurrentEntryForTest(0);
        jobtest::RadioOn(rdsout::kChannel);
        Pump();
        rdsout::Log().clear();
        b();
        SIG_SetStunState(0, 0);
        RDS_ResetDataSteps();
        jobtest::RadioOff();
        chtest::End();
        RDS_SetCurrentEntryForTest(0xFFFF);
    });
}

// The analog data packet the "CP task" was asked to send (its call-messages
// run as they are taken; here the transmitter is not keyed), as {type
// word, value}; {0, 0} when none. The packet module is put back at rest.
std::pair<uint16_t, uint16_t> PacketAsked() {
    const SIG_DataPacketView* v = SIG_DataPacketGetView();
    const std::pair<uint16_t, uint16_t> out{v->nextType, v->nextValue};
    SIG_DataPacketResetForTest();
    return out;
}
using Packet = std::pair<uint16_t, uint16_t>;

class Stun : public Steps {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        Steps::Edit(c);
        c.Set(0x011522, 0, {0}).Set(0x011522, 1, {0});
        c.Set(0x019203, 0, {kStunAddress}).Set(0x019204, 0, {1}).Set(0x019205, 0, {1});
    }
};

TEST_F(Stun, AStunForTheOwnAddressStunsAndAnswers) {
    edit = nullptr;
    SetUp();
    OnRadioWithStore([] {
        SIG_SetStunState(0, 1);
        SIG_DataPacketResetForTest();
        RDS_OnReceivedStatusCommand(Command(RDS_STUN_WORD, 0x40000 | (kStunAddress + 1)).data());
        Pump();
        EXPECT_FALSE(SIG_IsStunned());  // another address: ignored
        EXPECT_EQ(PacketAsked(), Packet{});

        RDS_OnReceivedStatusCommand(Command(RDS_STUN_WORD, 0x40000 | kStunAddress).data());
        Pump();
        EXPECT_TRUE(SIG_IsStunned());
        // The answer: the stun code packet (type word 0xD000) with the address.
        EXPECT_EQ(PacketAsked(), (Packet{0xD000, kStunAddress}));
        EXPECT_EQ(StunMessages(), (std::vector<uint16_t>{RDS_MSG_STUN_182F, RDS_MSG_STUN_182E}));
        EXPECT_EQ(Answers1C0B(), (std::vector<std::vector<uint32_t>>{{2, 1, 1}}));

        // Already stunned: a second stun is ignored.
        RDS_OnReceivedStatusCommand(Command(RDS_STUN_WORD, kStunAddress).data());
        Pump();
        EXPECT_EQ(PacketAsked(), Packet{});
    });
}

// A stun command as the data-packet receiver reports it (system kind 3,
// message kind 7, the sender's value as five digits) goes through the
// received-data router to the stun: stunned, answered with the stun code
// packet.
TEST_F(Stun, AStunPacketReceivedOnTheChannelStunsAndAnswers) {
    edit = nullptr;
    SetUp();
    OnRadioWithStore([] {
        SIG_SetStunState(0, 1);
        SIG_DataPacketResetForTest();
        RDS_ReceivedDataInd ind{};
        ind.channel = rdsout::kChannel;
        ind.system_kind = 3;
        ind.address_type = 1;
        ind.address_subtype = 1;
        ind.event_type = 7;
        std::memcpy(ind.source_digits, "04660", 5);  // kStunAddress
        ind.source_count = 5;
        RDS_PostReceivedData(&ind);
        Pump();
        EXPECT_TRUE(SIG_IsStunned());
        EXPECT_EQ(PacketAsked(), (Packet{0xD000, kStunAddress}));
    });
}

TEST_F(Stun, AReviveAnswersAfterASecondAndAsksForTheRestartAfterTwo) {
    edit = nullptr;
    SetUp();
    OnRadioWithStore([] {
        SIG_ShutdownResetForTest();
        SIG_SetStunState(2, 1);
        SIG_DataPacketResetForTest();
        RDS_OnReceivedStatusCommand(Command(RDS_REVIVE_WORD, kStunAddress).data());
        Pump();
        EXPECT_FALSE(SIG_IsStunned());
        EXPECT_EQ(Answers1C0B(), (std::vector<std::vector<uint32_t>>{{2, 2, 2}}));
        Advance(990);
        EXPECT_EQ(PacketAsked(), Packet{});
        Advance(30);
        // The revive code packet (type word 0xD030) with the address.
        EXPECT_EQ(PacketAsked(), (Packet{0xD030, kStunAddress}));
        EXPECT_TRUE(rdsout::Taken(SIG_MSG_ANNOUNCE).empty());
        Advance(960);
        EXPECT_TRUE(rdsout::Taken(SIG_MSG_ANNOUNCE).empty());
        Advance(40);
        EXPECT_EQ(rdsout::Taken(SIG_MSG_ANNOUNCE).size(), 1u);  // the restart request
    });
}

}  // namespace

}  // namespace rds_steps_test
