// The CP mode: the "PERS task" side on a settings boot with the trunked
// configuration loaded; the "CP task" sequence on a boot with the DSP
// running (no settings store there: the sequence's settings writes are
// skipped, its reads give the defaults).
#include "pers/pers_cpmode.h"

#include <gtest/gtest.h>

#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_task.h"
#include "storage/db_memimage.h"
#include "storage/nv_store.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/trunking/trk_support.h"

namespace pers_cpmode_test {

namespace {

using perstest::Bytes;
using perstest::Numbered;
using perstest::Take;

uint8_t Item12() {
    uint8_t b = 0xEE;
    NV_ReadItem(PERS_ITEM_CPMODE_ARMED, &b, 1);
    return b;
}

// 0x1CD2 {u32 kind, u8 flag, u16 a, b, c, d} after the address block.
struct Answer {
    uint8_t node, sub_address;
    uint32_t kind;
    uint8_t flag;
    uint16_t a, b, c, d;
    bool operator==(const Answer&) const = default;
};
std::vector<Answer> Answers(const std::vector<Bytes>& all) {
    std::vector<Answer> out;
    for (const Bytes& m : Numbered(all, PERS_MSG_CPMODE_ANSWER)) {
        EXPECT_EQ(m.size(), 28u);
        const uint8_t* p = m.data();
        out.push_back({p[8], p[9], be::Get32(p + 12), p[16], be::Get16(p + 18), be::Get16(p + 20),
                       be::Get16(p + 22), be::Get16(p + 24)});
    }
    return out;
}
std::ostream& operator<<(std::ostream& o, const Answer& a) {
    return o << "{" << int(a.node) << "." << int(a.sub_address) << " kind " << a.kind << " flag " << int(a.flag)
             << " " << a.a << " " << a.b << " " << a.c << " " << a.d << "}";
}
Answer Mode(uint8_t flag) { return {8, 0, 3, flag, 0, 0, 0, 0}; }

std::vector<uint16_t> Numbers(const std::vector<Bytes>& all) {
    std::vector<uint16_t> v;
    for (const Bytes& m : all) v.push_back(perstest::Number(m));
    return v;
}

// A message without address block: the header and the body words.
Bytes Plain(uint16_t number, std::initializer_list<uint32_t> words) {
    Bytes m(8);
    for (uint32_t w : words) {
        uint8_t b[4];
        be::Put32(b, w);
        m.insert(m.end(), b, b + 4);
    }
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    return m;
}
OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

void Levels(uint16_t current, uint16_t step, uint16_t minimum, uint16_t maximum) {
    Bytes m = Plain(PERS_MSG_SEQ_LEVELS, {uint32_t{current} << 16 | step, uint32_t{minimum} << 16 | maximum});
    PERS_CpModeStoreLevels(Mut(m));
}
void SeqResult(uint32_t result, uint32_t operation) {
    Bytes m = Plain(PERS_MSG_SEQ_RESULT, {result, operation});
    PERS_CpModeSequenceResult(Mut(m));
}
void Request(uint32_t sub_command, uint16_t value) {
    Bytes m = perstest::Request(PERS_MSG_CPMODE_REQUEST, 5, 2, perstest::Words({sub_command}, {
        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}));
    PERS_CpModeRequest(Mut(m));
}

class CpModePers : public trktest::TrunkedDbFixture {
protected:
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        perstest::WithStore([] {
            PERS_SeqResetForTest();
            b();
        });
    }
};

// Release posts the stop twice unless the mode is both armed and engaged;
// then it announces the end itself and posts it once. Item 12 follows.
TEST_F(CpModePers, ReleaseStopsTwiceUnlessArmedAndEngaged) {
    struct Case {
        bool armed, engaged;
        size_t stops;
        std::vector<Answer> answers;
    };
    const Case cases[] = {
        {false, false, 2, {}},
        {true, false, 2, {}},
        {false, true, 2, {}},
        {true, true, 1, {Mode(0)}},
    };
    Run([&] {
        for (const Case& c : cases) {
            PERS_CpModeReset();
            if (c.armed) PERS_ArmCpMode(1);
            if (c.engaged) PERS_EngageCpMode();
            Take(OS_TASK_CP);
            Take(OS_TASK_PERS);
            if (c.armed) {
                EXPECT_EQ(Item12(), 1);
            }
            PERS_ReleaseCpMode();
            const auto cp = Take(OS_TASK_CP);
            EXPECT_EQ(Numbers(cp), std::vector<uint16_t>(c.stops, PERS_MSG_SEQ_STOP)) << c.armed << c.engaged;
            EXPECT_EQ(Answers(Take(OS_TASK_PERS)), c.answers) << c.armed << c.engaged;
            EXPECT_FALSE(PERS_IsCpModeArmed());
            EXPECT_EQ(Item12(), 0);
        }
    });
}

// Arming asks for the levels only while none are known; saving writes item
// 12; engaging stops the sequence once; the stop after use starts it again.
TEST_F(CpModePers, ArmEngageAndStopAfterUse) {
    Run([] {
        PERS_CpModeReset();
        PERS_ArmCpMode(0);
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), (std::vector<uint16_t>{PERS_MSG_SEQ_ANNOUNCE, PERS_MSG_SEQ_START}));
        EXPECT_EQ(Item12(), 0);  // not saved
        Levels(12, 1, 6, 18);
        PERS_ArmCpMode(1);
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), std::vector<uint16_t>{PERS_MSG_SEQ_START});
        EXPECT_EQ(Item12(), 1);
        PERS_EngageCpMode();
        PERS_EngageCpMode();
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), std::vector<uint16_t>{PERS_MSG_SEQ_STOP});
        PERS_PostCpModeStop();
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), std::vector<uint16_t>{PERS_MSG_SEQ_START});
        // Not armed: engaging only marks it, the stop after use posts nothing.
        PERS_CpModeReset();
        PERS_EngageCpMode();
        PERS_PostCpModeStop();
        EXPECT_TRUE(Take(OS_TASK_CP).empty());
    });
}

// The MMI's requests: query, set (value 4 with maximum 18 -> level 14),
// armed query, arm and release; a value beyond the range is refused.
TEST_F(CpModePers, RequestsQuerySetAndArm) {
    Run([] {
        PERS_CpModeReset();
        Request(0, 0);
        Request(1, 4);
        EXPECT_TRUE(Take(OS_TASK_CP).empty());  // no levels known: nothing to set
        EXPECT_EQ(Answers(Take(OS_TASK_PERS)),
                  (std::vector<Answer>{{5, 2, 0, 0, 0, 0, 0, 0}, {5, 2, 1, 0, 4, 0, 0, 0}}));

        Levels(12, 1, 6, 18);
        Request(1, 4);
        EXPECT_EQ(PERS_GetCpModeState()->current, 14);
        const auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(perstest::Number(cp[0]), PERS_MSG_SEQ_SET_LEVEL);
        EXPECT_EQ(cp[0].size(), 12u);
        EXPECT_EQ(be::Get16(cp[0].data() + 8), 14);
        Request(0, 0);
        Request(1, 13);  // 18 - 13 is below the minimum 6
        Request(2, 0);
        Request(7, 0);  // unknown: no answer
        EXPECT_TRUE(Take(OS_TASK_CP).empty());
        EXPECT_EQ(PERS_GetCpModeState()->current, 14);
        EXPECT_EQ(Answers(Take(OS_TASK_PERS)), (std::vector<Answer>{{5, 2, 1, 1, 4, 0, 0, 0},
                                                                    {5, 2, 0, 1, 4, 0, 12, 1},
                                                                    {5, 2, 1, 0, 13, 0, 0, 0},
                                                                    {5, 2, 2, 0, 0, 0, 0, 0}}));
        Request(3, 1);
        EXPECT_TRUE(PERS_IsCpModeArmed());
        EXPECT_EQ(Item12(), 0);  // armed by request: not saved
        Request(2, 0);
        EXPECT_EQ(Answers(Take(OS_TASK_PERS)), (std::vector<Answer>{{5, 2, 2, 1, 0, 0, 0, 0}}));
        Request(3, 0);
        EXPECT_FALSE(PERS_IsCpModeArmed());
    });
}

// Sequence results: a start accepted announces the mode unless it follows
// an engagement; a stop accepted announces its end unless engaged; refused
// results are dropped; an unknown operation is reported.
TEST_F(CpModePers, SequenceResultsAnnounceTheMode) {
    Run([] {
        PERS_CpModeReset();
        PERS_ArmCpMode(0);
        SeqResult(PERS_SEQ_ACCEPTED_RESULT, PERS_SEQ_OP_START);
        SeqResult(PERS_SEQ_REFUSED_RESULT, PERS_SEQ_OP_START);
        SeqResult(PERS_SEQ_REFUSED_RESULT, PERS_SEQ_OP_STOP);
        PERS_EngageCpMode();
        SeqResult(PERS_SEQ_ACCEPTED_RESULT, PERS_SEQ_OP_STOP);  // engaged: silent
        SeqResult(PERS_SEQ_ACCEPTED_RESULT, PERS_SEQ_OP_START);  // clears engaged only
        EXPECT_EQ(PERS_GetCpModeState()->engaged, 0);
        SeqResult(PERS_SEQ_ACCEPTED_RESULT, PERS_SEQ_OP_STOP);
        EXPECT_EQ(Answers(Take(OS_TASK_PERS)), (std::vector<Answer>{Mode(1), Mode(0)}));
        EXPECT_FALSE(perstest::Reported(PERS_ERR_SEQ_OPERATION));
        SeqResult(PERS_SEQ_ACCEPTED_RESULT, 2);
        EXPECT_TRUE(perstest::Reported(PERS_ERR_SEQ_OPERATION));
    });
}

// 0x0C41/0x0C42 through the dispatcher become the 0x1C71 session message;
// 0x142F restarts the sequence timer only for slot 2 while armed.
TEST_F(CpModePers, SessionMessageAndTimerRestart) {
    Run([] {
        PERS_CpModeReset();
        PERS_SetAppStateForTest(1);
        for (uint16_t number : {PERS_MSG_SEQ_RUNNING, PERS_MSG_SEQ_PAUSED}) {
            Bytes m = Plain(number, {});
            PERS_DispatchMessage(Mut(m));
        }
        const auto session = Numbered(Take(OS_TASK_PERS), PERS_MSG_SESSION);
        ASSERT_EQ(session.size(), 2u);
        for (unsigned i = 0; i < 2; ++i) {
            ASSERT_EQ(session[i].size(), 28u);
            EXPECT_EQ(Bytes(session[i].begin() + 8, session[i].end()),
                      (Bytes{8, 0, 8, 0, 0, 0, 0, 0, static_cast<uint8_t>(i == 0 ? 1 : 0), 0, 0, 0, 0, 0, 0, 2, 0, 0,
                             0, 0}));
        }
        auto event142f = [](uint32_t slot) {
            Bytes m = perstest::Request(PERS_MSG_CPMODE_EVENT, 5, 1, perstest::Words({slot, 7}));
            PERS_CpModeOnEvent142F(Mut(m));
        };
        event142f(2);  // not armed
        PERS_ArmCpMode(0);
        Take(OS_TASK_CP);
        event142f(1);
        event142f(2);
        EXPECT_EQ(Numbers(Take(OS_TASK_CP)), std::vector<uint16_t>{PERS_MSG_SEQ_RESTART_TIMER});
        PERS_SetAppStateForTest(0);
    });
}

// The start arms the mode from configuration 0x018E01 (not saved) or from
// item 12.
class CpModeInit : public trktest::TrunkedDbFixture {};

TEST_F(CpModeInit, ConfigurationOrItem12Arms) {
    for (const char* overlay : {"0x018E01 = 0", "0x018E01 = 1"}) {
        Reload(trktest::TrunkedConfig(overlay));
        static bool forced;
        forced = overlay[11] == '1';
        perstest::WithStore([] {
            PERS_CpModeReset();
            PERS_CpModeInit();
            EXPECT_EQ(PERS_IsCpModeArmed(), forced ? 1 : 0);
            EXPECT_EQ(Item12(), 0);
            if (forced) return;
            ASSERT_TRUE(NV_Begin());
            const uint8_t one = 1;
            NV_WriteItem(PERS_ITEM_CPMODE_ARMED, &one, 1);
            NV_Commit(nullptr);
            PERS_CpModeInit();
            EXPECT_TRUE(PERS_IsCpModeArmed());
        });
    }
}

// ---- the sequence in the "CP task"

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Result;
using dsptest::RunCalls;

std::vector<uint16_t> DspIds() {
    std::vector<uint16_t> v;
    for (const auto& r : Dsp().requests()) v.push_back(r.id);
    return v;
}

// {result, operation} of each 0x0C44, and the events, in order.
std::vector<std::string> PersSide() {
    std::vector<std::string> out;
    for (const Bytes& m : Take(OS_TASK_PERS)) {
        const uint16_t n = perstest::Number(m);
        if (n == PERS_MSG_SEQ_RESULT) {
            EXPECT_EQ(m.size(), 16u);
            out.push_back((be::Get32(m.data() + 8) == 0 ? "accepted " : "refused ") +
                          std::string(be::Get32(m.data() + 12) == 0 ? "start" : "stop"));
        } else if (n == PERS_MSG_SEQ_RUNNING) {
            out.push_back("0x0C41");
        } else if (n == PERS_MSG_SEQ_PAUSED) {
            out.push_back("0x0C42");
        } else if (n == PERS_MSG_SEQ_LEVELS) {
            EXPECT_EQ(m.size(), 16u);
            out.push_back("levels " + std::to_string(be::Get16(m.data() + 8)) + " " +
                          std::to_string(be::Get16(m.data() + 10)) + " " + std::to_string(be::Get16(m.data() + 12)) +
                          " " + std::to_string(be::Get16(m.data() + 14)));
        }
    }
    return out;
}

using Names = std::vector<std::string>;

// Runs on the DSP boot with the trunked configuration (and the overlay)
// as database 1.
Result OnSequence(const char* overlay, std::function<void()> body) {
    static std::function<void()> b;
    static std::vector<uint8_t> image;
    image = trktest::TrunkedConfig(overlay).Build();
    b = std::move(body);
    NV_ResetForTest();  // no settings store on this boot
    return OnDsp([] {
        perstest::InitQueue(OS_TASK_PERS);
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
        ASSERT_TRUE(DB_IsLoaded(1));
        PERS_SeqResetForTest();
        b();
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    });
}

// The configuration read at the call-processing start: the duration in 16
// bits (2000 x 50 wraps before the division), the level of item 11 (12 by
// default) announced with its fixed range.
TEST(CpModeSequence, LoadConfigAnnouncesLevels) {
    const Result r = OnSequence("0x018E00 = 2000", [] {
        PERS_SeqLoadConfig();
        EXPECT_EQ(PERS_SeqGetDuration(), static_cast<uint16_t>(2000 * 50) / 5);
        EXPECT_EQ(PersSide(), Names{"levels 12 1 6 18"});
        PERS_SeqStart();
        const auto sent = Dsp().requests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].id, 79);
        EXPECT_EQ(dsptest::Words(sent[0]), (std::vector<uint16_t>{6892, 12}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info << " " << plat::RunEndName(r.end);
}

// Start, running, pause, stop: the states, the DSP requests and the
// reports; a stop while running reports the pause and answers twice, while
// paused once; a start in state 1 is refused; 0x1848 before a start does
// nothing.
TEST(CpModeSequence, StartRunPauseAndStop) {
    const Result r = OnSequence("0x018E00 = 10", [] {
        PERS_SeqLoadConfig();
        PersSide();
        PERS_SeqRestartTimer();  // no timer yet: ignored
        EXPECT_FALSE(PERS_SeqHasTimer());

        Dsp().ClearLog();
        PERS_SeqStart();
        EXPECT_EQ(PERS_SeqGetState(), PERS_SEQ_STARTED);
        EXPECT_TRUE(PERS_SeqHasTimer());
        EXPECT_TRUE(PERS_SeqAudioActive());
        const auto ids = DspIds();
        ASSERT_GE(ids.size(), 3u);
        EXPECT_EQ(std::vector<uint16_t>(ids.begin(), ids.begin() + 3), (std::vector<uint16_t>{79, 78, 78}));
        PERS_SeqStart();
        EXPECT_EQ(PersSide(), (Names{"accepted start", "refused start"}));

        // DSP id 18 through the link: running.
        Dsp().SendMessage(18, dsptest::Be({0}));
        dsptest::Settle();
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(PERS_SeqGetState(), PERS_SEQ_RUNNING);
        // The timer restarted: its expiry reports running again.
        PERS_SeqRestartTimer();
        cyg_thread_delay(110);  // past 1000 ms
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(PersSide(), (Names{"0x0C41", "0x0C41"}));

        PERS_SeqStop();
        EXPECT_EQ(PERS_SeqGetState(), PERS_SEQ_IDLE);
        EXPECT_FALSE(PERS_SeqHasTimer());
        EXPECT_FALSE(PERS_SeqAudioActive());
        EXPECT_EQ(PersSide(), (Names{"0x0C42", "accepted stop", "accepted stop"}));
        PERS_SeqRestartTimer();  // deleted by the stop: ignored

        // Paused (DSP id 19), then stopped: one answer.
        PERS_SeqStart();
        PERS_SeqRunning();
        Dsp().ClearLog();
        Dsp().SendMessage(19, dsptest::Be({0}));
        dsptest::Settle();
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(PERS_SeqGetState(), PERS_SEQ_PAUSED);
        EXPECT_EQ(DspIds(), std::vector<uint16_t>{78});
        PERS_SeqPaused();  // only from running
        PERS_SeqStop();
        PERS_SeqStop();  // idle: refused
        EXPECT_EQ(PersSide(), (Names{"accepted start", "0x0C41", "0x0C42", "accepted stop", "refused stop"}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// 0x1847 from the "CP task" dispatcher: DSP message 77 with the level, and
// the level in the announcement and in the next start's pair.
TEST(CpModeSequence, SetLevelReachesTheDspAndTheNextStart) {
    const Result r = OnSequence("0x018E00 = 10", [] {
        PERS_SeqLoadConfig();
        PersSide();
        Dsp().ClearLog();
        // 0x1847 {u16 level} as the "PERS task" posts it, through the "CP
        // task" dispatcher.
        CP_SetCpState(CP_STATE_OPERATING);
        uint8_t m[12] = {};
        auto* head = reinterpret_cast<OS_Message*>(m);
        head->length = sizeof m;
        head->number = PERS_MSG_SEQ_SET_LEVEL;
        head->kind = OS_MSG_KIND_QUEUED;
        be::Put16(m + 8, 14);
        CP_TaskHandleMessage(head);
        EXPECT_EQ(PERS_SeqGetLevel(), 14);
        ASSERT_EQ(Dsp().requests().size(), 1u);
        EXPECT_EQ(Dsp().requests()[0].id, 77);
        EXPECT_EQ(dsptest::Words(Dsp().requests()[0]), std::vector<uint16_t>{14});
        PERS_SeqAnnounceLevels();
        EXPECT_EQ(PersSide(), Names{"levels 14 1 6 18"});
        Dsp().ClearLog();
        PERS_SeqStart();
        EXPECT_EQ(dsptest::Words(Dsp().requests()[0]), (std::vector<uint16_t>{100, 14}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace pers_cpmode_test
