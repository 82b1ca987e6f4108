// The text send job on a running radio: its channel's data settings choose
// the transport; outcomes reach the requester as 0x1C48 and the completion
// is called once.
#include "data_services/rds_text_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/sdm_messages.h"
#include "data_services/sdm_send.h"
#include "maintenance/sci_link.h"
#include "pers/pers_slots.h"
#include "system/os_ptr32.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/pers/pers_slot_reply.h"
#include "tests/callproc/context/job_channel.h"

namespace rds_text_job_test {

namespace {

constexpr uint16_t kChannel = 1;

// Counts the calls of Done across a whole OnRadio run. OnRadio clears it, so a test that runs two
// jobs in one boot expects 2 after the second.
unsigned g_completions = 0;
void Done() { ++g_completions; }

// The results posted to the "PERS task" (kind, value), other messages
// dropped.
std::vector<std::pair<uint32_t, uint32_t>> Results() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Taking the messages empties the queue, so each call returns only the results posted since
    // the previous one. Two jobs checked in turn therefore each show a single pair.
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        if (msg->number != RDS_MSG_DATA_RESULT) return;
        RDS_DataResult r{};
        RDS_DecodeDataResult(reinterpret_cast<const uint8_t*>(msg), &r);
        // 9 and 3 are the requester values the tests pass to RDS_StartTextSendJob. Checking them
        // here covers each result taken, so the tests compare only kind and value.
        EXPECT_EQ(r.node, 9);
        EXPECT_EQ(r.sub_address, 3);
        EXPECT_EQ(r.source, RDS_SOURCE_TEXT_JOB);
        out.emplace_back(r.kind, r.value);
    });
    return out;
}

struct Setting {
    uint32_t flag;
    uint32_t type;
};

class TextJob : public chtest::ChannelFixture {
protected:
    // Reads the static setting while the configuration is being built. GoogleTest has already run
    // SetUp once before the test body, with the values left from earlier, so each test assigns
    // setting first and then calls SetUp again.
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        // Written after the base class edit so that these values stand, and into both records 0
        // and 1.
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x01156A, r, {setting.flag}).Set(0x011576, r, {setting.type});
    }
    static inline Setting setting{0, 0};
};

template <class F>
void OnRadio(F body) {
    // The function given to OnBoard captures nothing and reaches the body through this static
    // pointer. It points at the parameter, which stays alive because the board run ends before
    // OnRadio returns.
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        // The slots, the request table, the send service and the jobs are all reset before the
        // radio goes on, so a job left unfinished by one case cannot hold up the next.
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        SDM_ResetSendService();
        RDS_ResetTextJobs();
        g_completions = 0;
        jobtest::RadioOn(kChannel);
        // Discards what was posted while the radio came on, so the body's first Results call sees
        // only its own job.
        Results();
        (*b)();
        // A failed ASSERT or an early return inside the body leaves only that lambda, so the radio
        // is still switched off and the context ended.
        jobtest::RadioOff();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

void RunJob(uint32_t unit, const char* destination) {
    RDS_StartTextSendJob(kChannel, 9, 3, "Hi", unit, destination, 0, Done);
    // Serves until nothing is left to do. On return the job has either finished or is waiting for
    // a reply the test must supply.
    while (jobtest::Serve()) {
    }
}

TEST_F(TextJob, ChannelWithoutDataEndsWith5And2Once) {
    setting = Setting{0, 1};
    SetUp();
    OnRadio([] {
        RunJob(42, "");
        EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 2}}));
        EXPECT_EQ(g_completions, 1u);
        // Its transaction ended: the next job runs too.
        RunJob(43, "");
        EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 2}}));
        EXPECT_EQ(g_completions, 2u);
    });
}

TEST_F(TextJob, DataTypeAbove2EndsLikeType0) {
    setting = Setting{1, 3};
    SetUp();
    OnRadio([] {
        // The second round shows that the first job released whatever it held: g_completions goes
        // 1, 2 and each round yields one result.
        for (unsigned job = 1; job <= 2; ++job) {
            RunJob(42, "");
            EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 2}})) << "job " << job;
            EXPECT_EQ(g_completions, job);
        }
    });
}

TEST_F(TextJob, MessageServiceBusyGives5And5) {
    setting = Setting{1, 1};
    SetUp();
    OnRadio([] {
        RunJob(42, "");  // the service is off: not idle
        EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 5}}));
        EXPECT_EQ(g_completions, 1u);
    });
}

struct AddressCase {
    uint32_t unit;
    const char* destination;
    const char* address;
};
// The body lambda captures nothing, so the loop hands it the current case through this global.
AddressCase g_case;

TEST_F(TextJob, TheAddressSentIsTheUnitOrTheText) {
    setting = Setting{1, 1};
    SetUp();
    // A unit number is padded with zeros to eight digits, so 42 becomes "00000042". With unit 0
    // the destination text is used as it stands.
    const AddressCase cases[] = {{42, "", "00000042"}, {0, "12345678", "12345678"}};
    for (const auto& c : cases) {
        g_case = c;
        OnRadio([] {
            SDM_SetEnabled(1);
            RunJob(g_case.unit, g_case.destination);
            uint32_t n = 0;
            const uint16_t* w = SDM_GetLastFrame(&n);
            // The address is read up to word 6, so fewer than seven words must stop the test here.
            ASSERT_GE(n, 7u);
            std::string address;
            // The eight characters start in the low byte of word 2, fill words 3 to 5 high byte
            // first, and end in the high byte of word 6. For "00000042" word 5 holds '0' and '4',
            // and word 6 starts with '2'.
            address.push_back(static_cast<char>(w[2] & 0xFF));
            for (int i = 3; i <= 5; ++i) {
                address.push_back(static_cast<char>(w[i] >> 8));
                address.push_back(static_cast<char>(w[i] & 0xFF));
            }
            address.push_back(static_cast<char>(w[6] >> 8));
            EXPECT_EQ(address, g_case.address);
            EXPECT_EQ(w[0], 0x7344);
            // The air side fails the frame: (5, 7), and the job's one completion.
            SDM_OnFrameFailed(0);
            EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 7}}));
            EXPECT_EQ(g_completions, 1u);
            // The failure went straight to the send service and the request's slot got no reply,
            // so the slots are cleared by hand before the radio goes off.
            PERS_SlotsResetForTest();
        });
    }
}

// The 0x180A requests the jobs handed to the "CP task" so far: their slots.
std::vector<uint8_t> SentSlots() {
    // Unlike Results this does not empty the log: requests of earlier jobs stay in it, so callers
    // compare with a count taken before, and the newest slot is the last.
    std::vector<uint8_t> slots;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number != RDS_MSG_SHORT_DATA) continue;
        // The logged body lacks the message header, but the decoder expects offsets from the start
        // of the message, so a zeroed header is put in front.
        std::vector<uint8_t> whole(sizeof(OS_Message), 0);
        whole.insert(whole.end(), m.body.begin(), m.body.end());
        RDS_CpRequestHeader h{};
        RDS_DecodeCpRequestHeader(whole.data(), &h);
        slots.push_back(h.slot);
    }
    return slots;
}

// The "CP task"'s reply to the request in a slot.
void Reply(uint16_t number, uint8_t slot) {
    perstest::SlotReply(number, slot);
}

// A failed text and then a good one in the same boot, for each way the
// first can fail: its transaction ends with it, so the second starts,
// sends and is delivered.
enum class FirstFails { kAirSide, kNoAcknowledgement, kServiceOff };
FirstFails g_first;

TEST_F(TextJob, ASecondJobAfterAFailedOneSends) {
    setting = Setting{1, 1};
    SetUp();
    const struct {
        FirstFails how;
        std::pair<uint32_t, uint32_t> result;
    } cases[] = {
        {FirstFails::kAirSide, {5, 7}},
        {FirstFails::kNoAcknowledgement, {5, 1}},
        {FirstFails::kServiceOff, {5, 5}},
    };
    for (const auto& c : cases) {
        g_first = c.how;
        // Static so that the lambda can read it without a capture; it is assigned anew for each
        // case.
        static std::pair<uint32_t, uint32_t> want;
        want = c.result;
        OnRadio([] {
            SDM_SetEnabled(g_first == FirstFails::kServiceOff ? 0 : 1);
            RunJob(42, "");
            auto slots = SentSlots();
            switch (g_first) {
                case FirstFails::kAirSide:
                    ASSERT_EQ(slots.size(), 1u);
                    Reply(PERS_MSG_SLOT_FAILED, slots[0]);
                    break;
                case FirstFails::kNoAcknowledgement:
                    ASSERT_EQ(slots.size(), 1u);
                    // The request is first confirmed as done, and then the timeout is called
                    // directly instead of waiting for a timer. That gives (5, 1), where a failed
                    // slot gives (5, 7).
                    Reply(PERS_MSG_SLOT_DONE, slots[0]);
                    SDM_OnAckTimeout();
                    break;
                case FirstFails::kServiceOff:
                    // With the service off the job ends without a request. The service is switched
                    // on only afterwards, so that the second job can send.
                    ASSERT_EQ(slots.size(), 0u);
                    SDM_SetEnabled(1);
                    break;
            }
            while (jobtest::Serve()) {
            }
            EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{want}));
            EXPECT_EQ(g_completions, 1u);
            // A service that is not idle would end the next job with (5, 5), so this must hold
            // before the second job starts.
            EXPECT_TRUE(SDM_IsIdle());

            const size_t before = SentSlots().size();
            RunJob(43, "");
            slots = SentSlots();
            ASSERT_EQ(slots.size(), before + 1) << "the second job sent nothing";
            uint32_t n = 0;
            const uint16_t* w = SDM_GetLastFrame(&n);
            ASSERT_GE(n, 7u);
            EXPECT_EQ(w[6] >> 8, '3');  // "00000043"
            Reply(PERS_MSG_SLOT_DONE, slots.back());
            // The slot reply only confirms the sending; the acknowledgement that follows it
            // completes the delivery as (4, 0).
            SDM_NoteAcknowledgement(1);  // the peer's link word
            while (jobtest::Serve()) {
            }
            EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 0}}));
            EXPECT_EQ(g_completions, 2u);
        });
    }
}

// On a channel of system type 6 (served by the DMR services) the address
// is a decimal unit number in the 0x180A payload; the air side's
// confirmation is the acknowledgement and no timer runs.
class TextJobType6 : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x01156A, r, {1}).Set(0x011576, r, {1}).Set(0x011526, r, {6});
        // These parameters take effect when the test body calls SDM_LoadConfig, after OnRadio has
        // reset the send service.
        c.Set(SDM_PARAM_ENABLED, 0, {1}).Set(SDM_PARAM_ACK_TYPE6, 0, {1});
    }
};

// When built is false no request may appear, and number, group_byte and ack are not looked at.
struct Type6Case {
    const char* what;
    uint32_t unit;
    const char* destination;
    uint8_t group;
    bool built;
    uint32_t number;
    uint8_t group_byte;
    uint8_t ack;
    std::pair<uint32_t, uint32_t> result;
};
Type6Case g_type6;

TEST_F(TextJobType6, UnitNumbersGroupsAndTheConfirmation) {
    SetUp();
    // An acknowledgement is requested only for the single unit 42, which ends as (4, 0); the other
    // sends end as (3, 0). 16777215 is the largest 24-bit number. The letter in "0000004A" is
    // refused with (5, 9), but with the group flag set the text is sent as number 0.
    const Type6Case cases[] = {
        {"unit 42, acknowledged by the send", 42, "", 0, true, 42, 0, 1, {4, 0}},
        {"all units: no acknowledgement", 16777215, "", 0, true, 16777215, 0, 0, {3, 0}},
        {"eight zeros: the group", 0, "00000000", 0, true, 0, 1, 0, {3, 0}},
        {"group flag", 42, "", 1, true, 42, 1, 0, {3, 0}},
        {"a letter: refused", 0, "0000004A", 0, false, 0, 0, 0, {5, 9}},
        {"a letter with the group flag", 0, "0000004A", 1, true, 0, 1, 0, {3, 0}},
    };
    for (const auto& c : cases) {
        g_type6 = c;
        SCOPED_TRACE(c.what);
        OnRadio([] {
            SDM_LoadConfig();
            while (jobtest::Serve()) {
            }
            const size_t before = SentSlots().size();
            // Called directly because RunJob always passes 0 for the group flag.
            RDS_StartTextSendJob(kChannel, 9, 3, "Hi", g_type6.unit, g_type6.destination, g_type6.group, Done);
            while (jobtest::Serve()) {
            }
            ASSERT_EQ(CP_GetContextSystemType(), 6);
            const auto slots = SentSlots();
            if (!g_type6.built) {
                EXPECT_EQ(slots.size(), before);
                EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{g_type6.result}));
                EXPECT_EQ(g_completions, 1u);
                return;
            }
            ASSERT_EQ(slots.size(), before + 1);
            std::vector<uint8_t> body;
            // Keeps the last matching body, which is this job's request because the count has just
            // grown by one.
            for (const auto& m : jobtest::CpLog()) {
                if (m.number == RDS_MSG_SHORT_DATA) body = m.body;
            }
            SDM_LinkPayload lp{};
            // The body starts after the message header while RDS_CP_HEADER_BYTES counts from the
            // start of the message, so the header size is subtracted to reach the payload.
            SDM_DecodeLinkPayload(body.data() + RDS_CP_HEADER_BYTES - sizeof(OS_Message), &lp);
            EXPECT_EQ(lp.destination, g_type6.number);
            EXPECT_EQ(lp.group, g_type6.group_byte);
            EXPECT_EQ(lp.ack_requested, g_type6.ack);
            EXPECT_FALSE(SDM_IsAckTimerRunning());
            // Taken before the reply, so that the difference afterwards counts only the events
            // this confirmation causes.
            const uint32_t events = SCI_GetLinkLog()->frames;
            Reply(PERS_MSG_SLOT_DONE, slots.back());
            while (jobtest::Serve()) {
            }
            EXPECT_EQ(Results(), (std::vector<std::pair<uint32_t, uint32_t>>{g_type6.result}));
            // The send's own confirmation is the acknowledgement: the serial
            // command interface hears event 0x1D with 1 (posted as a call of
            // the "PERS task", run as the results are taken).
            if (g_type6.ack != 0) {
                EXPECT_EQ(SCI_GetLinkLog()->frames - events, 1u);
                EXPECT_EQ(SCI_GetLinkLog()->last_letter, 0x1D);
                EXPECT_EQ(SCI_GetLinkLog()->last_a, 1u);
            } else {
                EXPECT_EQ(SCI_GetLinkLog()->frames, events);
            }
            EXPECT_EQ(g_completions, 1u);
            EXPECT_TRUE(SDM_IsIdle());
        });
    }
}

}  // namespace

}  // namespace rds_text_job_test
