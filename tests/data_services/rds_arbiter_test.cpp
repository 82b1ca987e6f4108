// The slot job arbiter and the preparation step sequencer on a running
// radio: elections and their announcements (0x183B to the "CP task",
// 0x1CCB), the 0x1804 request through the request slots with call
// processing's answers, the step lists and the position options.
#include "data_services/rds_arbiter.h"
#include "data_services/rds_channel_steps.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <cstring>
#include <utility>
#include <vector>

#include "api/standin_api_units.h"
#include "data_services/rds_emg_voice.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_sequencer.h"
#include "data_services/rds_source_slots.h"
#include "data_services/rds_stun.h"
#include "location/gps/gps_driver.h"
#include "pers/pers_slots.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_arbiter_test {

namespace {

using rdsout::Pump;

void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

RDS_ArbiterView View() {
    RDS_ArbiterView v{};
    RDS_GetArbiterView(&v);
    return v;
}

RDS_VoiceView Voice() {
    RDS_VoiceView v{};
    RDS_GetVoiceView(&v);
    return v;
}

void Submit(uint32_t slot, uint32_t mode, uint32_t priority, uint8_t skip = 1) {
    uint8_t r[RDS_SUBMIT_BYTES] = {};
    be::Put32(r, slot);
    be::Put32(r + 4, mode);
    be::Put32(r + 8, priority);
    be::Put32(r + 12, slot);
    r[17] = skip;
    RDS_ArbiterSubmit(r);
}

// The 0x183B announcements {slot, unit} the "CP task" got (native words).
std::vector<std::pair<uint32_t, uint32_t>> Targets() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number != RDS_MSG_CP_JOB_TARGET) continue;
        uint32_t w[2];
        std::memcpy(w, m.body.data(), sizeof w);
        out.emplace_back(w[0], w[1]);
    }
    return out;
}

// The 0x1CCB {value, kind} seen.
std::vector<std::pair<uint32_t, uint32_t>> Audio() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& s : rdsout::Taken(0x1CCB)) out.emplace_back(s.Word(12), s.Word(16));
    return out;
}

void Clear() {
    jobtest::CpLog().clear();
    rdsout::Log().clear();
}

// Call processing's reply to the request slot (slot at 8, word at 12).
void Reply(void (*handler)(const OS_Message*), uint16_t number, uint8_t slot, uint32_t word) {
    uint8_t m[16] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m[8] = slot;
    be::Put32(m + 12, word);
    handler(reinterpret_cast<const OS_Message*>(m));
    Pump();
}

void Start() {
    RDS_SlotsInit();
    RDS_ArbiterInit();
    Pump();
    Clear();
}

class Arbiter : public rdsout::Fixture {
protected:
    void TearDown() override {
        RDS_ArbiterResetForTest();
        RDS_SeqResetForTest();
        edit = nullptr;
        rdsout::Fixture::TearDown();
    }
};

// Jobs that do not ask for the channel (request mode 0) are still elected
// and announced.
TEST_F(Arbiter, HigherPriorityTakesOverAndWithdrawalsElectTheNextOrNone) {
    SetUp();
    rdsout::OnRadio([] {
        Start();
        const uint32_t unit = API_GetCurrentSessionUnit();
        struct Step {
            bool submit;
            uint32_t slot;
            uint32_t priority;
            std::vector<std::pair<uint32_t, uint32_t>> targets;
            uint32_t current;
        };
        const Step steps[] = {
            {true, 0, 5, {{0, unit}}, 0},   // the only job
            {true, 1, 3, {}, 0},            // lower: no take-over
            {true, 2, 9, {{2, unit}}, 2},   // higher: takes over
            {false, 2, 0, {{0, unit}}, 0},  // withdrawn: job 0 (5) before job 1 (3)
            {false, 0, 0, {{1, unit}}, 1},
            {false, 1, 0, {{3, unit}}, 1},  // the last one: none
        };
        for (const Step& s : steps) {
            Clear();
            if (s.submit) {
                Submit(s.slot, 0, s.priority);
            } else {
                RDS_ArbiterWithdraw(s.slot, 0);
            }
            Pump();
            EXPECT_EQ(Targets(), s.targets) << "slot " << s.slot;
            EXPECT_EQ(View().current, s.current) << "slot " << s.slot;
        }
        EXPECT_EQ(Audio(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}}));
        EXPECT_EQ(View().state, 0u);
    });
}

TEST_F(Arbiter, RequestRefusedWith20000EndsWithResult4AfterThePreparation) {
    SetUp();
    rdsout::OnRadio([] {
        Start();
        Submit(0, 1, 5);
        Pump();
        EXPECT_EQ(View().state, 3u);  // requested
        EXPECT_EQ(View().supervising, 1);
        EXPECT_EQ(View().supervision_ms, RDS_ARBITER_REQUEST_MS);
        EXPECT_EQ(Voice().paused, 1);  // the emergency voice stage waits
        const uint8_t slot = static_cast<uint8_t>(View().request_slot);
        ASSERT_LT(slot, PERS_SLOTS);
        Advance(3000);
        Reply(PERS_SlotReplyAccepted, PERS_MSG_SLOT_ACCEPTED, slot, 0);
        // Every step of list A skipped (the press made its data step): the
        // preparation ends at once, the supervision stops.
        EXPECT_EQ(View().state, 7u);
        EXPECT_EQ(View().supervising, 0);
        Advance(30000);  // no supervision while the job owns the channel
        Reply(PERS_SlotReplyFailed, PERS_MSG_SLOT_FAILED, slot, 0x20000);
        EXPECT_EQ(View().state, 0u);
        EXPECT_EQ(View().result, RDS_ARB_RESULT_REFUSED_20000);
        EXPECT_EQ(View().request_slot, RDS_ARBITER_NO_SLOT);
        EXPECT_EQ(RDS_ArbiterGetJob(0)->active, 0);
        EXPECT_EQ(Voice().paused, 0);
    });
}

TEST_F(Arbiter, SetUpRecordAndCompletionEndTheJob) {
    struct Case {
        uint32_t flags;
        uint32_t result;
    };
    SetUp();
    rdsout::OnRadio([] {
        for (const Case c : {Case{0, RDS_ARB_RESULT_NORMAL}, Case{0x2000, RDS_ARB_RESULT_REFUSED}}) {
            Start();
            Submit(1, 2, 5);
            Pump();
            const uint8_t slot = static_cast<uint8_t>(View().request_slot);
            Reply(PERS_SlotReplyResult, PERS_MSG_SLOT_RESULT, slot, c.flags);  // set up before acceptance
            EXPECT_EQ(View().state, 0u) << c.flags;
            EXPECT_EQ(View().result, c.result) << c.flags;
        }
        Start();
        Submit(1, 2, 5);
        Pump();
        const uint8_t slot = static_cast<uint8_t>(View().request_slot);
        Reply(PERS_SlotReplyAccepted, PERS_MSG_SLOT_ACCEPTED, slot, 0);
        Reply(PERS_SlotReplyDone, PERS_MSG_SLOT_DONE, slot, 0);
        EXPECT_EQ(View().state, 0u);
        EXPECT_EQ(Targets().back(), (std::pair<uint32_t, uint32_t>{3, API_GetCurrentSessionUnit()}));
    });
}

// The supervision stops the radio when call processing never answers.
TEST_F(Arbiter, UnansweredRequestStopsTheRadioAfter3500Ms) {
    SetUp();
    // No radio on a channel: nothing of this boot is left for the next one
    // to free.
    const auto r = drvtest::OnBoard([] {
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        Start();
        Submit(0, 1, 5);
        Pump();
        Advance(3400);
        EXPECT_EQ(View().state, 3u);
        Advance(200);
        ADD_FAILURE() << "still running";
    });
    EXPECT_TRUE(r.fatal);
}

// ---- the sequencer

std::vector<uint32_t>& Results() {
    static std::vector<uint32_t> r;
    return r;
}
void Done(uint32_t result) { Results().push_back(result); }

TEST_F(Arbiter, SequencerSkipsToTheEndAndIgnoresStaleIds) {
    edit = [](chtest::ConfigEdit& c) {
        c.Set(RDS_PARAM_REQUESTS_PERMITTED, 0, {1}).Set(RDS_PARAM_TYPE0_ALLOWED, 0, {1});
    };
    SetUp();
    rdsout::OnRadio([] {
        RDS_SeqInit(Done);
        Results().clear();
        static RDS_ArbiterJob job{};
        job = RDS_ArbiterJob{1, 0, 1, 5, 0, 0, 1, 0};
        RDS_LoadChannelDataFlags(0);  // the gated request would start
        RDS_SeqStartA(&job);  // skip set: every step of list A passes
        EXPECT_EQ(Results(), (std::vector<uint32_t>{RDS_SEQ_DONE}));
        EXPECT_EQ(RDS_SeqState(), 0u);

        // Without the skip the gated request starts and is waited for.
        job.skip = 0;
        Results().clear();
        RDS_SeqStartA(&job);
        Pump();
        ASSERT_EQ(RDS_SeqState(), 2u);
        const uint16_t word = RDS_SeqDiagnosticWord();
        EXPECT_EQ(word & 0x0F, 2u);
        EXPECT_EQ(word >> 4 & 0x0F, 2u);  // channel step, gated request
        // The gated request holds the first request slot: its id is 0.
        EXPECT_FALSE(RDS_SeqStepDone(3));
        EXPECT_EQ(RDS_SeqDiagnosticWord(), word);
        EXPECT_TRUE(RDS_SeqStepDone(0));
        EXPECT_FALSE(RDS_SeqStepDone(0)) << "a second completion is stale";
        RDS_SeqAbort();
        EXPECT_EQ(Results().back(), RDS_SEQ_ABORTED);
        EXPECT_EQ(RDS_SeqState(), 0u);
    });
}

// The channel steps of list A by the channel-step mode: mode 1 runs the
// first, mode 2 the second (the skip byte skips the gated and data steps);
// a withdrawal waits for the outstanding step, a start while withdrawing
// restarts the list once it is done.
TEST_F(Arbiter, SequencerChannelStepsByModeAndWithdrawal) {
    edit = [](chtest::ConfigEdit& c) {
        for (uint32_t ch = 0; ch < 8; ++ch) c.Set(0x010521, ch, {1});
        // Data requests of kind 0 with flag 1 permitted, with a value (list B's data step).
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x01151B, r, {1}).Set(0x01151C, r, {1}).Set(0x01051E, r, {5});
    };
    SetUp();
    rdsout::OnRadio([] {
        static RDS_ArbiterJob job{};
        job = RDS_ArbiterJob{1, 0, 1, 5, 0, 0, 1, 0};
        RDS_OnIndicatorChannel(0xFFFF, 0);  // the channel's data flag enables the steps
        ASSERT_EQ(RDS_GetStepEnabled(), 1);
        const auto done_any = [] {
            for (uint8_t id = 0; id < PERS_SLOTS; ++id) {
                if (RDS_SeqStepDone(id)) {
                    PERS_SlotRelease(id);  // call processing's answer is not the test's
                    return true;
                }
            }
            return false;
        };
        const auto steps = [] { return RDS_SeqDiagnosticWord() >> 4 & 0x0F; };
        RDS_InitDataAnswer();
        RDS_LoadChannelDataFlags(0);
        RDS_SeqInit(Done);
        for (const uint32_t mode : {1u, 2u}) {
            SCOPED_TRACE(mode);
            RDS_SetChannelStepModeCode(mode);
            Results().clear();
            RDS_SeqStartA(&job);
            ASSERT_EQ(RDS_SeqState(), 2u);
            EXPECT_EQ(steps(), mode == 1 ? 1u : 5u);
            ASSERT_TRUE(done_any());
            EXPECT_EQ(RDS_SeqState(), 0u) << "no second channel step";
            EXPECT_EQ(Results(), (std::vector<uint32_t>{RDS_SEQ_DONE}));
            }

        // List B's data request runs whatever the skip byte says.
        Results().clear();
        RDS_SeqStartB(&job);
        ASSERT_EQ(RDS_SeqState(), 2u);
        EXPECT_EQ(steps(), 2u) << "waits for the data request";
        RDS_SeqAbort();
        EXPECT_EQ(Results(), (std::vector<uint32_t>{RDS_SEQ_ABORTED}));

        // Withdrawn while the step is out: done when it completes.
        RDS_SetChannelStepModeCode(1);
        Results().clear();
        RDS_SeqStartA(&job);
        RDS_SeqWithdraw();
        EXPECT_EQ(RDS_SeqState(), 3u);
        EXPECT_TRUE(Results().empty());
        ASSERT_TRUE(done_any());
        EXPECT_EQ(RDS_SeqState(), 0u);
        EXPECT_EQ(Results(), (std::vector<uint32_t>{RDS_SEQ_WITHDRAWN}));

        // A start while withdrawing: the list begins again after the step.
        Results().clear();
        RDS_SeqStartA(&job);
        RDS_SeqWithdraw();
        RDS_SeqStartA(&job);
        EXPECT_EQ(RDS_SeqState(), 4u);
        ASSERT_TRUE(done_any());
        EXPECT_EQ(RDS_SeqState(), 2u) << "the first step again";
        EXPECT_TRUE(Results().empty());
        RDS_SeqAbort();
        EXPECT_EQ(Results(), (std::vector<uint32_t>{RDS_SEQ_ABORTED}));
    });
}

TEST_F(Arbiter, PositionModesAndSpacing) {
    edit = [](chtest::ConfigEdit& c) {
        c.Set(0x01450F, 0, {1}).Set(RDS_PARAM_POSITION_MODE_KIND0, 0, {0}).Set(RDS_PARAM_POSITION_MODE_KIND0 + 1, 0, {1});
    };
    SetUp();
    rdsout::OnRadio([] {
        GPS_ForceAvailable();
        RDS_SeqResetForTest();
        RDS_LoadPositionOptions(0);
        struct Case {
            uint32_t kind, flag;
            bool allowed;
        };
        for (const Case c : {Case{0, 0, true}, Case{0, 1, false}, Case{1, 1, true}, Case{1, 0, false},
                             Case{2, 0, false}, Case{2, 1, false}, Case{3, 0, false}}) {
            EXPECT_EQ(RDS_PositionAllowed(c.kind, c.flag), c.allowed) << c.kind << " " << c.flag;
        }
        EXPECT_FALSE(RDS_PositionTooSoon());
        Advance(100);  // time 0 would read as no position
        RDS_NotePositionTime();
        Advance(29900);
        EXPECT_TRUE(RDS_PositionTooSoon());
        Advance(200);
        EXPECT_FALSE(RDS_PositionTooSoon());
        GPS_ResetForTest();
    });
}

}  // namespace

}  // namespace rds_arbiter_test
