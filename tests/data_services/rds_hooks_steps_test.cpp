// Session actions, channel step requests, the data indicator state and the
// gated channel requests, as call processing and the callers see them.
#include "data_services/rds_channel_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_services/rds_dialcall.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_session_actions.h"
#include "data_services/rds_transfer.h"
#include "pers/pers_slots.h"
#include "signalling/sig_services.h"
#include "signalling/sig_transfer.h"
#include "system/be_bytes.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/drivers/driver_support.h"

namespace rds_hooks_steps_test {

namespace {

// Drives the data services' entry points on a simulated board and judges them by their state
// getters, their callbacks and the messages they leave for the PERS and CP tasks. OnRadio resets
// the modules, runs a test body and reports a fatal stop. Inside a body, Take empties one task's
// queue, so each check sees only what was posted since the last Take. Reply plays the answer to a
// request, using the slot number read from that request's header. The fixtures differ only in the
// configuration they write before the board starts.
constexpr uint16_t kChannel = 1;

using Bytes = std::vector<uint8_t>;

// Copies each message's bytes by its own length, so the result can be read after the queue has let
// go of the message. Callers also use it with the result ignored, just to empty a queue.
std::vector<Bytes> Take(uint32_t task) {
    std::vector<Bytes> out;
    drvtest::TakeMessages(task, [&](OS_Message* msg) {
        const auto* p = reinterpret_cast<const uint8_t*>(msg);
        out.emplace_back(p, p + msg->length);
    });
    return out;
}

// The header's number is stored low byte first, unlike the payload words, which are read
// big-endian: bytes 0x3C, 0x18 give 0x183C.
uint16_t Number(const Bytes& m) { return static_cast<uint16_t>(m[2] | m[3] << 8); }

// The numbers posted to the "PERS task", and the 0x183C values to call processing.
std::vector<uint16_t> PersNumbers() {
    std::vector<uint16_t> out;
    for (const Bytes& m : Take(OS_TASK_PERS)) out.push_back(reinterpret_cast<const OS_Message*>(m.data())->number);
    return out;
}
// Empties the whole CP queue but keeps only the indicator messages, so a CP message with another
// number is dropped here without failing a check.
std::vector<int> CpValues() {
    std::vector<int> out;
    for (const Bytes& m : Take(OS_TASK_CP)) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == RDS_MSG_INDICATOR_CP) out.push_back(m[8]);
    }
    return out;
}

// Calls the slot service's handler directly instead of queueing the message, so the owner's
// callbacks can be checked as soon as this returns. The slot goes in byte 8 and the word
// big-endian at byte 12; a number outside the three named cases is handled as a result.
void Reply(uint16_t number, uint8_t slot, uint32_t word) {
    uint8_t m[16] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m[8] = slot;
    be::Put32(m + 12, word);
    auto* msg = reinterpret_cast<OS_Message*>(m);
    switch (number) {
        case PERS_MSG_SLOT_DONE: PERS_SlotReplyDone(msg); break;
        case PERS_MSG_SLOT_FAILED: PERS_SlotReplyFailed(msg); break;
        case PERS_MSG_SLOT_ACCEPTED: PERS_SlotReplyAccepted(msg); break;
        default: PERS_SlotReplyResult(msg); break;
    }
}

// The request callbacks are plain functions without access to a test's locals, so they record
// here. OnRadio clears it once per body; a test with several cases must clear it for each.
std::vector<std::string> g_log;
void Accept(void*, uint8_t) { g_log.push_back("accepted"); }
void Result(void*, uint8_t, uint8_t failed, uint32_t code) {
    g_log.push_back("result " + std::to_string(failed) + " " + std::to_string(code));
}

class HooksSteps : public chtest::ChannelFixture {
protected:
    // Read by Edit when the configuration is built, so a derived fixture has to change it before
    // calling this class's Edit.
    uint8_t permitted = 1;
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        // Both rows get the same values, so a lookup landing on either one gives the same result.
        for (uint32_t r = 0; r < 2; ++r) {
            c.Set(0x01151C, r, {1}).Set(0x01151D, r, {1}).Set(0x01151E, r, {0}).Set(0x011519, r, {permitted});
        }
    }
};

// The function given to OnBoard captures nothing, so the body is reached through a static pointer.
// It points at this call's parameter and is valid only until OnRadio returns.
template <class F>
void OnRadio(F body) {
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        RDS_ResetChannelSteps();
        RDS_ResetChannelDataFlags();
        g_log.clear();
        (*b)();
        // A failed ASSERT in the body returns from the body alone, so this still runs.
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The rows form one walk through the states, each starting where the previous one ended, so a row
// cannot be moved or removed alone. Event 0 takes armed to active, event 1 active to held, and
// event 2 held back to armed. A channel change arms the indicator, or makes it idle when leaving.
TEST_F(HooksSteps, IndicatorFollowsEventsAndChannels) {
    SetUp();
    OnRadio([] {
        struct Step {
            const char* what;
            int event;          // 0..2, or -1 for a channel change
            uint16_t value;     // event value / channel value
            uint8_t leaving;
            uint32_t state;     // after it
            std::vector<int> cp;            // 0x183C values
            std::vector<uint16_t> posted;   // events to the "PERS task"
        };
        const Step steps[] = {
            {"idle, event 0", 0, 5, 0, RDS_INDICATOR_IDLE, {1}, {}},
            {"idle, event 2", 2, 5, 0, RDS_INDICATOR_IDLE, {0}, {}},
            {"idle, leaving 1", -1, 5, 1, RDS_INDICATOR_IDLE, {}, {}},
            {"idle, new channel", -1, 5, 0, RDS_INDICATOR_ARMED, {}, {}},
            {"armed, event 1", 1, 5, 0, RDS_INDICATOR_ARMED, {}, {}},
            {"armed, event 0", 0, 7, 0, RDS_INDICATOR_ACTIVE, {1}, {RDS_EVT_INDICATOR_CHANGE, RDS_EVT_INDICATOR_ON}},
            {"active, event 1", 1, 0, 0, RDS_INDICATOR_HELD, {}, {RDS_EVT_INDICATOR_OFF}},
            {"held, event 2", 2, 0, 0, RDS_INDICATOR_ARMED, {0}, {}},
            {"armed, event 0 again", 0, 7, 0, RDS_INDICATOR_ACTIVE, {1}, {RDS_EVT_INDICATOR_CHANGE, RDS_EVT_INDICATOR_ON}},
            {"active, channel kept", -1, 7, 0, RDS_INDICATOR_ARMED, {0}, {RDS_EVT_INDICATOR_OFF}},
            {"armed, event 0 a third time", 0, 7, 0, RDS_INDICATOR_ACTIVE, {1}, {RDS_EVT_INDICATOR_CHANGE, RDS_EVT_INDICATOR_ON}},
            {"active, leaving", -1, 7, 1, RDS_INDICATOR_IDLE, {}, {RDS_EVT_INDICATOR_OFF}},
        };
        // Drops what the start-up posted, so the first row is compared with its own messages only.
        PersNumbers();
        CpValues();
        for (const Step& s : steps) {
            if (s.event < 0) {
                RDS_OnIndicatorChannel(s.value, s.leaving);
            } else {
                uint8_t m[16] = {};
                *reinterpret_cast<OS_Message*>(m) = OS_Message{16, RDS_MSG_SIGNALLING_EVENT, OS_MSG_KIND_QUEUED};
                // The event number is the word at byte 8 and its value the word at byte 12, both
                // big-endian.
                be::Put32(m + 8, static_cast<uint32_t>(s.event));
                be::Put32(m + 12, s.value);
                RDS_OnSignallingEvent(reinterpret_cast<const OS_Message*>(m));
            }
            EXPECT_EQ(RDS_GetIndicatorState(), s.state) << s.what;
            EXPECT_EQ(SIG_GetDataServiceState(), s.state) << s.what;  // what the receive gate reads
            EXPECT_EQ(CpValues(), s.cp) << s.what;
            // Every PERS number counts here, and in order: an extra post fails the row, and so
            // does ON arriving before CHANGE.
            EXPECT_EQ(PersNumbers(), s.posted) << s.what;
        }
    });
}

TEST_F(HooksSteps, ChannelStepFlagsAndPayload) {
    SetUp();
    OnRadio([] {
        // Codes 2, 3 and 4 have flags of their own; 0, 1 and 9 all give the common 0x02.
        const struct {
            uint8_t code, flags;
        } cases[] = {{2, 0x44}, {3, 0x46}, {4, 0x48}, {1, 0x02}, {0, 0x02}, {9, 0x02}};
        for (const auto& c : cases) {
            EXPECT_EQ(RDS_ChannelStepFlags(c.code, false), c.flags) << int{c.code};
            // The second argument only adds bit 0x20, so code 3 goes from 0x46 to 0x66.
            EXPECT_EQ(RDS_ChannelStepFlags(c.code, true), c.flags | 0x20) << int{c.code};
        }
        Take(OS_TASK_CP);
        // 99 is no slot number, so the match with the header below shows that the call wrote the
        // output.
        uint8_t slot = 99;
        ASSERT_EQ(RDS_RequestChannelStep(0, 3, &slot), 1);
        const auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(Number(cp[0]), RDS_MSG_CP_REQUEST_1809);
        EXPECT_EQ(be::Get32(cp[0].data() + 16), 10u);
        // The payload starts at byte 16 and its flags are byte 18 of it, message byte 34. Bit 0x20
        // is masked out, so the check holds whichever way the request set it.
        EXPECT_EQ(cp[0][16 + 18] & ~0x20, 0x46);
        RDS_CpRequestHeader h{};
        RDS_DecodeCpRequestHeader(cp[0].data(), &h);
        EXPECT_EQ(h.slot, slot);
        Reply(PERS_MSG_SLOT_DONE, h.slot, 0);
    });
}

TEST_F(HooksSteps, GatedRequests) {
    SetUp();
    OnRadio([] {
        // OnRadio has just reset the flags, so they must be loaded before a gated type can be
        // allowed.
        RDS_LoadChannelDataFlags(kChannel);
        EXPECT_EQ(RDS_ChannelFlag1151C(), 1);
        EXPECT_EQ(RDS_ChannelFlag1151E(), 0);
        const struct {
            const char* what;
            uint32_t type;
            bool started;
        } starts[] = {
            {"type 0 allowed", 0, true}, {"type 2 not allowed", 2, false}, {"type 4 unknown", 4, false},
            {"type 3 ungated", 3, true},
        };
        for (const auto& s : starts) {
            g_log.clear();
            Take(OS_TASK_CP);
            // Starts at 0 so that the 255 expected after a refusal must have been written by the
            // call.
            uint8_t slot = 0;
            const bool ok = RDS_StartGatedRequest(s.type, nullptr, Accept, Result, &slot);
            EXPECT_EQ(ok, s.started) << s.what;
            const auto cp = Take(OS_TASK_CP);
            ASSERT_EQ(cp.size(), s.started ? 1u : 0u) << s.what;
            if (!s.started) {
                EXPECT_EQ(slot, 255) << s.what;
                continue;
            }
            EXPECT_EQ(be::Get32(cp[0].data() + 16), 2u) << s.what;
            RDS_CpRequestHeader h{};
            RDS_DecodeCpRequestHeader(cp[0].data(), &h);
            EXPECT_EQ(slot, h.slot) << s.what;
            Reply(PERS_MSG_SLOT_ACCEPTED, h.slot, 0);
            // Acceptance does not end the request; it stays busy until its final reply.
            EXPECT_EQ(RDS_IsGatedRequestBusy(), 1) << s.what;
            // Busy: a second request is refused, slot output 255.
            uint8_t second = 0;
            // Type 3 has just been shown to start without a gate, so only the busy state can
            // explain this refusal.
            EXPECT_FALSE(RDS_StartGatedRequest(3, nullptr, Accept, Result, &second)) << s.what;
            EXPECT_EQ(second, 255) << s.what;
            // A status reply ends the request as failed with its code.
            Reply(PERS_MSG_SLOT_RESULT, h.slot, 64);
            // Status 64 maps to code 2, which gives "result 1 2": failed, code 2.
            EXPECT_EQ(g_log, (std::vector<std::string>{"accepted", "result 1 2"})) << s.what;
            EXPECT_EQ(RDS_IsGatedRequestBusy(), 0) << s.what;
        }
        // Status 1 gives 6, but 3 and 5, which also have bit 0 set, give 10, so that bit alone
        // does not decide the code.
        const struct {
            uint32_t status, code;
        } codes[] = {{0, 10}, {3, 10}, {1, 6}, {4096, 6}, {64, 2}, {256, 2}, {5, 10}};
        for (const auto& c : codes) EXPECT_EQ(RDS_GatedFailureCode(c.status), c.code) << c.status;
    });
}

// The data services' start clears the channel's data flags loaded before.
TEST_F(HooksSteps, DataServicesStartClearsTheChannelDataFlags) {
    SetUp();
    OnRadio([] {
        RDS_LoadChannelDataFlags(kChannel);
        // Without these two checks the zeros below would also pass if the load had done nothing.
        ASSERT_EQ(RDS_ChannelFlag1151C(), 1);
        ASSERT_EQ(RDS_ChannelFlag1151D(), 1);
        RDS_InitDataServices();
        EXPECT_EQ(RDS_ChannelFlag1151C(), 0);
        EXPECT_EQ(RDS_ChannelFlag1151D(), 0);
    });
}

class HooksStepsNotPermitted : public HooksSteps {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        // Must come before the base Edit, which copies the value into the configuration.
        permitted = 0;
        HooksSteps::Edit(c);
    }
};

TEST_F(HooksStepsNotPermitted, TypesZeroToTwoRefusedTypeThreeNot) {
    SetUp();
    OnRadio([] {
        RDS_LoadChannelDataFlags(kChannel);
        // Type 3 comes last because it starts and stays busy; any type tried after it would be
        // refused for that reason instead of the missing permission.
        for (uint32_t type = 0; type <= 3; ++type) {
            uint8_t slot = 0;
            EXPECT_EQ(RDS_StartGatedRequest(type, nullptr, Accept, Result, &slot), type == 3) << type;
            if (type != 3) {
                EXPECT_EQ(slot, 255) << type;
            }
        }
    });
}

TEST_F(HooksSteps, SessionActionLeaveWithTheDialCallReleasesOnlyIt) {
    SetUp();
    OnRadio([] {
        RDS_SetDialCallActive();
        // Discards whatever marking the call active may have posted, so the count below covers the
        // action alone.
        Take(OS_TASK_CP);
        uint8_t m[20] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{20, RDS_MSG_SESSION_ACTION, OS_MSG_KIND_QUEUED};
        // The action is the big-endian word at byte 12; 1 is the leave action.
        be::Put32(m + 12, 1);
        RDS_HandleSessionAction(reinterpret_cast<const OS_Message*>(m));
        // Only the release request goes to call processing.
        const auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(Number(cp[0]), RDS_MSG_CP_REQUEST_1809);
        // Unknown actions do nothing.
        for (uint32_t action : {2u, 6u, 100u}) {
            // Passes the action number directly, without a message to decode.
            RDS_OnSessionAction(action);
            EXPECT_TRUE(Take(OS_TASK_CP).empty()) << action;
        }
    });
}

std::vector<SIG_TransferResult> g_transfers;
// Copies the record, so the checks do not rely on the pointer after the callback.
void TransferDone(const SIG_TransferResult* r) { g_transfers.push_back(*r); }

// Preparing to leave (action 3) aborts every analog transfer: each one's
// requester hears the abort.
TEST_F(HooksSteps, SessionActionPrepareToLeaveAbortsTheTransfers) {
    SetUp();
    OnRadio([] {
        RDS_TransferInit(0);
        g_transfers.clear();
        RDS_TransferStartText(TransferDone, 11, 12, 3, 0x1234, 2, "hi");
        RDS_TransferStartText(TransferDone, 13, 14, 3, 0x1235, 2, "ho");
        // Shows that a transfer is running; otherwise finding none after the abort would prove
        // nothing.
        ASSERT_NE(SIG_TransferFirstActive(), nullptr);
        RDS_OnSessionAction(3);
        EXPECT_EQ(SIG_TransferFirstActive(), nullptr);
        // Has to stop the body on a mismatch, since the entries are indexed below.
        ASSERT_EQ(g_transfers.size(), 2u);
        for (const SIG_TransferResult& r : g_transfers) {
            EXPECT_EQ(r.result, RDS_TRANSFER_ABORTED);
            EXPECT_EQ(r.reason, RDS_TRANSFER_REASON_ABORT);
        }
        // Each result carries back the first word given at its start, so 11 before 13 shows the
        // aborts reported in starting order.
        EXPECT_EQ(g_transfers[0].word1, 11u);
        EXPECT_EQ(g_transfers[1].word1, 13u);
    });
}

}  // namespace

}  // namespace rds_hooks_steps_test
