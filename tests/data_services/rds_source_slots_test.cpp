// The request source slots on a running radio: presses and releases through
// 0x1C71, the block mask, the hold, latched mode and the status reports.
#include "data_services/rds_source_slots.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "callproc/context/cp_data_session.h"
#include "callproc/cp_radio_services.h"
#include "data_services/rds_arbiter.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_source_slots_test {

namespace {

using rdsout::Pump;

constexpr uint32_t kPress = 0, kBlock = 1, kHold = 5;

// 0x1C71 {kind at 12, on at 16, slot at 20, node at 24, sub-source at 25}.
void Request(uint32_t kind, bool on, uint32_t slot, uint8_t byte24 = 0, uint8_t sub_source = 0) {
    uint8_t m[RDS_MSG_SOURCE_REQUEST_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, RDS_MSG_SOURCE_REQUEST, OS_MSG_KIND_QUEUED};
    m[10] = 4;
    m[11] = 2;
    be::Put32(m + 12, kind);
    m[16] = on ? 1 : 0;
    be::Put32(m + 20, slot);
    m[24] = byte24;
    m[25] = sub_source;
    RDS_HandleSourceRequest1C71(reinterpret_cast<const OS_Message*>(m));
    Pump();
}

RDS_SourceSlotView Slot(uint32_t i) {
    RDS_SourceSlotView v{};
    RDS_GetSourceSlotView(i, &v);
    return v;
}
RDS_SourceHeaderView Header() {
    RDS_SourceHeaderView v{};
    RDS_GetSourceHeaderView(&v);
    return v;
}

// The slots of the 0x2C05 reports {slot, value} seen.
std::vector<std::pair<uint32_t, uint32_t>> Reports() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& s : rdsout::Taken(RDS_MSG_SOURCE_STATE)) out.emplace_back(s.Word(12), s.Word(16));
    return out;
}
// Output switch requests 0x1C9C {code, on} seen.
std::vector<std::pair<uint32_t, uint32_t>> Statuses() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& s : rdsout::Taken(PERS_MSG_OUTPUT_SWITCH)) {
        uint32_t code = 0;  // the message is native
        std::memcpy(&code, s.bytes.data() + offsetof(PERS_OutputSwitchMsg, code), sizeof code);
        out.emplace_back(code, s.bytes[offsetof(PERS_OutputSwitchMsg, on)]);
    }
    return out;
}

// Runs the "CP task"'s call-messages taken since entry `from` of its log
// (the test stands in for that task): inline payload at body offset 16.
void RunCpCalls(size_t from) {
    const auto& log = jobtest::CpLog();
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].number != OS_MSG_CALL) continue;
        std::vector<uint8_t> body = log[i].body;
        uint32_t function = 0;
        std::memcpy(&function, body.data() + 8, sizeof function);
        OS_U32ToPtr<OS_CallFunction>(function)(body.data() + 16);
    }
}

// No data session or analog transfer of an earlier test holds the channel.
void Start() {
    CP_ResetDataSession();
    RDS_SlotsInit();
    RDS_ArbiterInit();
    Pump();
    rdsout::Log().clear();
}

class Slots : public rdsout::Fixture {
protected:
    // Field values of the three slots (table 0x19), by slot.
    static void Set(std::vector<std::pair<uint32_t, std::vector<uint32_t>>> values) {
        edit = [values](chtest::ConfigEdit& c) {
            for (const auto& [id, v] : values) {
                for (uint32_t i = 0; i < v.size(); ++i) c.Set(id, i, {v[i]});
            }
        };
    }
    void TearDown() override {
        RDS_ArbiterResetForTest();
        RDS_SlotsResetForTest();
        edit = nullptr;
        rdsout::Fixture::TearDown();
    }
};

constexpr uint32_t kGroup1 = 0x011904, kGroup0 = 0x011906, kBlockNotice = 0x011908, kRequestMode = 0x011909,
                   kPriority = 0x01190A, kAudioLink = 0x01190B, kDataGate = 0x011902;

TEST_F(Slots, SlotOneStaysPressedUntilBothSubSourcesRelease) {
    SetUp();
    rdsout::OnRadio([] {
        Start();
        Request(kPress, true, 1, 0, 1);
        Request(kPress, true, 1, 0, 0);
        Request(kPress, false, 1, 0, 1);
        EXPECT_EQ(Slot(1).active, 1);
        EXPECT_EQ(Header().pressed_mask, 2u);
        Request(kPress, false, 1, 0, 0);
        EXPECT_EQ(Slot(1).active, 0);
        EXPECT_EQ(Header().pressed_mask, 0u);
        Request(kPress, true, 3);  // no such slot
        EXPECT_EQ(Header().pressed_mask, 0u);
    });
}

// Blocked presses report value 1 at once; the report's order shows the
// replay's.
TEST_F(Slots, HoldQueuesPressesAndItsEndReplaysThemInSlotOrderOrDropsThem) {
    Set({{kGroup0, {1, 1, 1}}});
    SetUp();
    rdsout::OnRadio([] {
        for (const uint8_t replay : {1, 0}) {
            Start();
            Request(kBlock, true, 0);
            Request(kHold, true, 0);
            Request(kPress, true, 2);
            Request(kPress, true, 0);
            EXPECT_EQ(Slot(2).hold_queued, 1);
            EXPECT_EQ(Slot(0).active, 0);
            EXPECT_EQ(Header().pressed_mask, 5u);
            EXPECT_TRUE(Reports().empty());
            Request(kHold, false, 0, replay);
            EXPECT_EQ(Slot(2).hold_queued, 0);
            if (replay != 0) {
                EXPECT_EQ(Reports(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 1}}));
                EXPECT_EQ(Slot(0).active, 1);
            } else {
                EXPECT_TRUE(Reports().empty());
                EXPECT_EQ(Slot(0).active, 0);
                EXPECT_EQ(Header().pressed_mask, 0u);
            }
        }
    });
}

TEST_F(Slots, EmergencyKindOneBlocksEverySlotKindZeroOnlyThoseOfItsGroup) {
    Set({{kGroup1, {0, 1, 0}}});
    SetUp();
    rdsout::OnRadio([] {
        struct Case {
            uint32_t kind;
            std::vector<std::pair<uint32_t, uint32_t>> reports;
        };
        for (const Case& c : {Case{0, {{1, 1}}}, Case{1, {{0, 1}, {1, 1}, {2, 1}}}, Case{2, {}}}) {
            Start();
            RDS_SlotsEnterEmergency(c.kind);
            for (uint32_t i = 0; i < 3; ++i) {
                Request(kPress, true, i);
                Request(kPress, false, i);
            }
            EXPECT_EQ(Reports(), c.reports) << "kind " << c.kind;
            RDS_SlotsLeaveEmergency();
            EXPECT_EQ(Header().block_mask, 0u);
            EXPECT_EQ(Header().emergency, 0);
        }
    });
}

TEST_F(Slots, ReleaseAllPulseReleasesEveryPressedSlotAndKeepsTheMask) {
    Set({{kRequestMode, {1, 1, 0}}, {kPriority, {2, 1, 0}}, {kGroup0, {0, 0, 1}}});
    SetUp();
    rdsout::OnRadio([] {
        Start();
        RDS_SlotsBlock(RDS_BLOCK_REQUEST);  // slot 2's group only
        Request(kPress, true, 0);
        Request(kPress, true, 1);
        ASSERT_EQ(Slot(0).state, RDS_SRC_SUBMITTED);
        ASSERT_EQ(Slot(1).state, RDS_SRC_SUBMITTED);
        EXPECT_EQ(RDS_ArbiterGetJob(1)->active, 1);
        rdsout::Log().clear();
        RDS_SlotsBlock(RDS_BLOCK_RELEASE_ALL);
        RDS_SlotsUnblock(RDS_BLOCK_RELEASE_ALL);
        Pump();
        EXPECT_EQ(Slot(0).state, RDS_SRC_IDLE);
        EXPECT_EQ(Slot(1).state, RDS_SRC_IDLE);
        EXPECT_EQ(RDS_ArbiterGetJob(0)->active, 0);
        EXPECT_EQ(RDS_ArbiterGetJob(1)->active, 0);
        EXPECT_EQ(Reports(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}}));
        EXPECT_EQ(Header().block_mask, RDS_BLOCK_REQUEST);
        RDS_ArbiterResetForTest();  // the 0x1804 request is left unanswered
    });
}

// A submitted slot that is reset while its job keeps the channel (here by
// a refused access; on a DMR channel the start of the transmission ends the
// slot's data-step context) leaves the job at the arbiter; the release of
// the idle slot withdraws it, as for a submitted slot, and a release of an
// idle slot without a job changes nothing at the arbiter.
TEST_F(Slots, ReleaseWithdrawsTheJobOfASlotResetWhileItsJobHeldTheChannel) {
    Set({{kRequestMode, {1, 1, 0}}, {kPriority, {2, 1, 0}}});
    SetUp();
    rdsout::OnRadio([] {
        Start();
        Request(kPress, true, 0);
        ASSERT_EQ(Slot(0).state, RDS_SRC_SUBMITTED);
        ASSERT_EQ(RDS_ArbiterGetJob(0)->active, 1);
        RDS_SourceOnAccess(1);
        Pump();
        ASSERT_EQ(Slot(0).state, RDS_SRC_IDLE);
        ASSERT_EQ(RDS_ArbiterGetJob(0)->active, 1);
        rdsout::Log().clear();
        Request(kPress, false, 1);  // another slot's release: not slot 0's job
        EXPECT_EQ(RDS_ArbiterGetJob(0)->active, 1);
        Request(kPress, false, 0);
        EXPECT_EQ(RDS_ArbiterGetJob(0)->active, 0);
        EXPECT_EQ(Slot(0).state, RDS_SRC_IDLE);
        RDS_ArbiterResetForTest();  // the 0x1804 request is left unanswered
    });
}

// Request mode 0: the data step (a short data request while the data gate
// is shut) runs, its result is answered to the requester and the slot goes
// back to idle without a job.
TEST_F(Slots, RequestModeZeroRunsTheDataStepAndReturnsToIdle) {
    Set({{kDataGate, {1, 0, 0}}, {kRequestMode, {0, 0, 0}}});
    SetUp();
    rdsout::OnRadio([] {
        Start();
        Request(kPress, true, 0);
        for (int i = 0; i < 50 && Slot(0).state != RDS_SRC_IDLE; ++i) rdsout::Pump();
        EXPECT_EQ(Slot(0).state, RDS_SRC_IDLE);
        EXPECT_EQ(RDS_ArbiterGetJob(0)->active, 0);
        EXPECT_EQ(rdsout::Taken(0x1C17).size(), 1u);
        // With the data gate open the step is passed over: no answer.
        RDS_SetDataGate(1);
        Request(kPress, false, 0);
        rdsout::Log().clear();
        Request(kPress, true, 0);
        EXPECT_EQ(Slot(0).state, RDS_SRC_IDLE);
        EXPECT_TRUE(rdsout::Taken(0x1C17).empty());
    });
}

// A press that makes no data step (no gate, not a data channel) and ends
// without a channel request started no context of its own: the context that
// holds the channel (here a call) goes on, also during an emergency.
TEST_F(Slots, APressWithoutADataStepLeavesTheCurrentContextAlone) {
    Set({{kRequestMode, {0, 0, 0}}});
    SetUp();
    rdsout::OnRadio([] {
        Start();
        static constexpr CP_ContextCallbacks kCall{};
        CP_StartContext(rdsout::kChannel, 4, 0, 0, nullptr, &kCall);
        Pump();
        ASSERT_EQ(CP_GetContextType(), 4u);
        Request(kPress, true, 0);  // request mode 0: back to idle
        EXPECT_EQ(Slot(0).state, RDS_SRC_IDLE);
        Pump();
        EXPECT_EQ(CP_GetContextType(), 4u);
        Request(kPress, false, 0);
        RDS_SlotsEnterEmergency(2);  // the emergency byte, blocking nothing
        Request(kPress, true, 0);
        EXPECT_EQ(Slot(0).state, RDS_SRC_IDLE);
        Pump();
        EXPECT_EQ(CP_GetContextType(), 4u);
        RDS_SlotsLeaveEmergency();
        CP_EndContext(1);
        Pump();
    });
}

TEST_F(Slots, LatchedSlotsOfEqualPriorityGiveTheAudioToTheLastPressed) {
    Set({{kAudioLink, {0, 1, 2}}, {kPriority, {3, 3, 3}}});
    edit = [inner = edit](chtest::ConfigEdit& c) {
        inner(c);
        c.Entries(0x3B, 3);
        for (uint32_t row = 0; row < 3; ++row) c.Set(0x013B01, row, {row == 2 ? 0u : 1u});
    };
    SetUp();
    rdsout::OnRadio([] {
        Start();
        ASSERT_EQ(Slot(0).audio_mode, 1u);
        ASSERT_EQ(Slot(2).audio_mode, 0u);
        EXPECT_EQ(RDS_LatchedModeEnter(), 0u);
        EXPECT_EQ(Slot(0).latched, 1u);
        EXPECT_EQ(Slot(2).latched, 0u);
        const uint32_t routes = CP_GetRadioServicesRecord()->routes;
        const size_t from = jobtest::CpLog().size();
        Request(kPress, true, 0);
        Request(kPress, true, 1);
        EXPECT_EQ(Slot(0).state, RDS_SRC_LATCHED);
        EXPECT_EQ(Slot(1).state, RDS_SRC_LATCHED);
        Pump();
        RunCpCalls(from);
        EXPECT_EQ(CP_GetRadioServicesRecord()->routes, routes + 2);
        EXPECT_EQ(CP_GetRadioServicesRecord()->route_mode, Slot(1).audio_mode);
        EXPECT_EQ(CP_GetRadioServicesRecord()->route_on, 1);
        std::vector<std::pair<uint32_t, uint32_t>> audio;
        for (const auto& s : rdsout::Taken(0x1CCB)) audio.emplace_back(s.Word(12), s.Word(16));
        EXPECT_EQ(audio, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 1}}));
        EXPECT_EQ(Header().elected, 1);
        RDS_LatchedModeLeave(1);
        EXPECT_EQ(Slot(0).state, RDS_SRC_IDLE);
        EXPECT_FALSE(RDS_IsLatchedMode());
    });
}

TEST_F(Slots, Status30IsRaisedOnceAndClearedWhenNoBlockedSlotWithTheOptionRemains) {
    Set({{kBlockNotice, {1, 1, 0}}, {kGroup0, {1, 0, 0}}, {kGroup1, {0, 1, 0}}});
    SetUp();
    rdsout::OnRadio([] {
        Start();
        struct Step {
            bool block;
            uint32_t bits;
            std::vector<std::pair<uint32_t, uint32_t>> statuses;
        };
        const Step steps[] = {
            {true, RDS_BLOCK_REQUEST, {{30, 1}}},   // slot 0
            {true, RDS_BLOCK_EMERGENCY0, {}},       // slot 1 as well: raised already
            {false, RDS_BLOCK_REQUEST, {}},         // slot 1 still blocked
            {false, RDS_BLOCK_EMERGENCY0, {{30, 0}}},
            {true, RDS_BLOCK_CP, {{30, 1}}},        // every slot's group
        };
        for (const Step& s : steps) {
            rdsout::Log().clear();
            if (s.block) {
                RDS_SlotsBlock(s.bits);
            } else {
                RDS_SlotsUnblock(s.bits);
            }
            Pump();
            EXPECT_EQ(Statuses(), s.statuses) << s.block << " " << s.bits;
        }
    });
}

}  // namespace

}  // namespace rds_source_slots_test
