// DSP events in the "CP task": which call-processing states drop which ids,
// the "SUB_SIG" edge of ids 6 and 7 in every state, the owner hooks of 15
// and 16, and the console text of 56.
#include "callproc/core/cp_dsp_glue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/core/cp_state.h"
#include "dmr/dmr_services.h"
#include "dmr/voice/dmr_privacy.h"
#include "drivers/audio_services.h"
#include "drivers/driver_support.h"
#include "maintenance/sicctm_cp.h"
#include "pers/pers_host.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/rx_status.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "system/os_task.h"
#include "tests/radio_hw/dsp_support.h"

namespace cp_dsp_glue_test {

namespace {

using drvtest::OnBoard;

// The common shape of the receivers lets the tables and loops below hold them. The pointer is to
// non-const data, so a const payload needs a cast, as in the id 56 test.
typedef void Receiver(void*);

// How often a built receiver has taken id (null: the glue keeps what the
// unbuilt receiver would get).
typedef uint32_t Taken(uint32_t id);

// One table row. With taken set, Kept judges by that counter; with it null, by the glue's own
// message record.
struct Id {
    uint32_t id;
    Receiver* fn;
    Taken* taken = nullptr;
};

// Counts per id. The other counters ignore their argument, so for 8 and 9, or 21 and 51, which
// share one, a step proves that a message arrived but not which id it was.
uint32_t Dmr(uint32_t id) { return DMR_GetServicesState()->dsp_messages[id]; }
uint32_t Test73(uint32_t) { return SICCTM_Dsp73Count(); }
uint32_t App(uint32_t) { return PERS_GetHostState()->app_messages; }
// Never set back to zero, so only the difference around a call means anything.
uint32_t g_path_hooks = 0;
void PathHook(void) { ++g_path_hooks; }
uint32_t PathHooks(uint32_t) { return g_path_hooks; }

// The ids whose receivers are not built yet: what passes the gate is kept.
const Id kGatedA[] = {{8, CP_OnDspMessage8, PathHooks}, {9, CP_OnDspMessage9, PathHooks}};
// State 3 drops these as well as states 1 and 4. Id 12 has no counter, so it takes the record
// branch of Kept.
const Id kGatedB[] = {{12, CP_OnDspMessage12}, {21, CP_OnDspMessage21, App}, {51, CP_OnDspMessage51, App}};
// These must get through in all five states.
const Id kNever[] = {{59, CP_OnDspMessage59, Dmr}, {60, CP_OnDspMessage60, Dmr}, {61, CP_OnDspMessage61, Dmr},
                     {62, CP_OnDspMessage62, Dmr}, {63, CP_OnDspMessage63, Dmr}, {64, CP_OnDspMessage64, Dmr},
                     {65, CP_OnDspMessage65, Dmr}, {66, CP_OnDspMessage66, Dmr}, {67, CP_OnDspMessage67, Dmr},
                     {68, CP_OnDspMessage68, Dmr}, {69, CP_OnDspMessage69, Dmr}, {70, CP_OnDspMessage70, Dmr},
                     {71, CP_OnDspMessage71, Dmr}, {72, CP_OnDspMessage72, Dmr}, {73, CP_OnDspMessage73, Test73},
                     {87, CP_OnDspMessage87, Dmr}, {88, CP_OnDspMessage88, Dmr}, {89, CP_OnDspMessage89, Dmr},
                     {90, CP_OnDspMessage90, Dmr}};

// Ids whose content matters here read the first two bytes: the record check expects 0x12 first,
// and id 10 takes its digit, 0x34, from the second.
uint8_t g_payload[68] = {0x12, 0x34};
// Global because the owner hooks are plain function pointers and cannot capture a local.
std::string g_hooks;

// Calls the receiver once and tells whether the message got past the gate. With a counter, only a
// step of exactly one counts as kept, so a message delivered twice also gives false.
bool Kept(const Id& e) {
    if (e.taken != nullptr) {
        const uint32_t before = e.taken(e.id);
        e.fn(g_payload);
        return e.taken(e.id) == before + 1;
    }
    const uint32_t before = CP_GetDspMessageRecord()->count;
    e.fn(g_payload);
    // An unchanged count means the message was dropped; the record's id and bytes would then not
    // belong to this call, so they are compared only past this point.
    if (CP_GetDspMessageRecord()->count == before) return false;
    EXPECT_EQ(CP_GetDspMessageRecord()->id, e.id);
    EXPECT_EQ(CP_GetDspMessageRecord()->bytes[0], 0x12) << e.id;
    return true;
}

TEST(CpDspGlue, GatesByCpState) {
    const auto r = OnBoard([] {
        CP_DspGlueResetForTest();
        // The DMR side the ungated ids reach, as at start: a privacy machine
        // an earlier test left part-way takes the key-loaded id (87) as an
        // unexpected event, a fatal stop.
        DMR_ServicesResetForTest();
        DMR_PrivacyResetForTest();
        // Ids 8 and 9 are counted through this hook; it has to be in place before the first Kept
        // call and is taken out again after the loop.
        PERS_SetAudioPathAFirstCallback(PathHook);
        for (uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
            CP_SetCpState(state);
            // States 0 and 2 pass both gates, state 3 passes only the first, states 1 and 4 pass
            // neither.
            const bool a = state != 1 && state != 4;
            const bool b = a && state != 3;
            for (const Id& e : kGatedA) EXPECT_EQ(Kept(e), a) << "id " << e.id << " state " << state;
            for (const Id& e : kGatedB) EXPECT_EQ(Kept(e), b) << "id " << e.id << " state " << state;
            for (const Id& e : kNever) EXPECT_TRUE(Kept(e)) << "id " << e.id << " state " << state;
            // Ids 17 and 54 leave the glue's record alone in every state, whether the gates are
            // open or not.
            const uint32_t before = CP_GetDspMessageRecord()->count;
            CP_OnDspMessage17(g_payload);
            CP_OnDspMessage54(g_payload);
            EXPECT_EQ(CP_GetDspMessageRecord()->count, before);
        }
        PERS_ClearAudioPathAFirstCallback(PathHook);
        CP_SetCpState(0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Decoded digits (10), the end of a digit (11) and the end-of-digit event
// posted by other code reach the switchboard's collector outside states 1,
// 3 and 4.
std::vector<std::vector<uint8_t>> g_digits;
// Copies the digits out, so the checks can compare them after the hook has returned.
void Digits(const SIG_DigitDelivery* d) { g_digits.emplace_back(d->digits, d->digits + d->count); }

TEST(CpDspGlue, DigitsReachTheCollectorInGateB) {
    const auto r = OnBoard([] {
        SIG_SwitchboardResetForTest();
        SIG_SetDigitHook(Digits);
        SIG_SetDigitLimit(5);
        // Each digit is the number of the state it was sent in, with the open state 2 last. A
        // digit leaking from 1, 3 or 4 would show up ahead of the 2 in the first delivery.
        for (uint32_t state : {1u, 3u, 4u, 2u}) {
            CP_SetCpState(state);
            uint8_t digit[2] = {0x00, static_cast<uint8_t>(state)};
            CP_OnDspMessage10(digit);
        }
        CP_SetCpState(3);
        CP_PostCpEvent16(0x0102);
        // One call ran, so the event did reach the CP task; the empty result below is therefore
        // the gate's doing and not a lost post.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        CP_OnDspMessage11(g_payload);
        EXPECT_TRUE(g_digits.empty());
        CP_SetCpState(2);
        CP_PostCpEvent16(0x0102);
        drvtest::RunCalls(OS_TASK_CP);
        // A failed ASSERT leaves the lambda, so the element access below never reads an empty
        // vector.
        ASSERT_EQ(g_digits.size(), 1u);
        EXPECT_EQ(g_digits[0], (std::vector<uint8_t>{2, SIG_DIGIT_END}));
        CP_OnDspMessage10(g_payload);
        CP_OnDspMessage11(g_payload);
        ASSERT_EQ(g_digits.size(), 2u);
        // Only the new digit and the end marker: the first delivery left nothing behind in the
        // collector.
        EXPECT_EQ(g_digits[1], (std::vector<uint8_t>{0x34, SIG_DIGIT_END}));
        SIG_SwitchboardResetForTest();
        CP_SetCpState(0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpDspGlue, ModemEventsReachTheOwnerOutsideStates1And4) {
    const auto r = OnBoard([] {
        SIG_OwnerResetForTest();
        SIG_OwnerOps ops{};
        // The unary plus turns the lambda into a plain function pointer.
        ops.onTxDataWanted = +[] { g_hooks += "w"; };
        ops.onTxEnded = +[] { g_hooks += "e"; };
        SIG_ClaimChannel(3, &ops);
        for (uint32_t state : {1u, 2u, 3u, 4u}) {
            CP_SetCpState(state);
            CP_OnDspMessage15(g_payload);
            CP_OnDspMessage16(g_payload);
            g_hooks += "|";
        }
        // One bar closes each state: 1 adds "|", 2 and 3 add "we|", 4 adds "|". State 3 passes,
        // unlike for the digits.
        EXPECT_EQ(g_hooks, "|we|we||");
        CP_SetCpState(0);
        SIG_OwnerResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpDspGlue, SubSigEdgeInEveryState) {
    const auto r = OnBoard([] {
        RXSTAT_CreateStats();
        RXSTAT_EnableStats();
        cyg_thread_delay(2);  // virtual time past 0: cycles start at non-zero times
        // Runs on across states, two per state up to 10, because the sample count is never reset
        // in between.
        uint32_t marks = 0;
        for (uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
            CP_SetCpState(state);
            for (Receiver* fn : {CP_OnDspMessage6, CP_OnDspMessage7}) {
                RXSTAT_MarkSignal(0);  // a new cycle: the next edge of signal 3 counts
                fn(g_payload);
                ++marks;
                // Expected in states 1 and 4 too: the edge is marked even where the gate drops the
                // value itself.
                EXPECT_EQ(RXSTAT_ReadSignalStats(3)->samples, marks) << state;
            }
        }
        CP_SetCpState(0);
        RXSTAT_DestroyStats();
    });
    EXPECT_FALSE(r.fatal);
}

// Ids 6 and 7 carry path A's value to the two-path audio module past gate A.
int g_changes = 0;

TEST(CpDspGlue, PathAEventsPassGateA) {
    const auto r = dsptest::OnDsp([] {
        uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
        config[3] = 1;  // tone
        PERS_ConfigureAudioPathA(config);
        IO_AudioApplyClientRequests();
        PERS_StartAudioPathA();
        PERS_SetAudioPathChangeCallback([] { ++g_changes; });
        for (uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
            CP_SetCpState(state);
            for (Receiver* fn : {CP_OnDspMessage6, CP_OnDspMessage7}) {
                const int before = g_changes;
                // Id 6 sends 1 and id 7 sends 2, so every accepted value differs from the one
                // before it. After state 0 leaves 2 and state 1 drops both, state 2 starts with 1
                // again.
                uint8_t value[2] = {0x00, static_cast<uint8_t>(fn == CP_OnDspMessage6 ? 1 : 2)};
                fn(value);
                EXPECT_EQ(g_changes - before, state == 1 || state == 4 ? 0 : 1) << state;
                if (state != 1 && state != 4) {
                    EXPECT_EQ(PERS_GetAudioPathAValue(), value[1]) << state;
                }
            }
        }
        CP_SetCpState(0);
        PERS_SetAudioPathChangeCallback(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpDspGlue, Id56RepliesWithTheValueInHex) {
    const auto r = OnBoard([] {
        CP_SetCpState(1);  // never dropped
        const uint8_t value[2] = {0x1A, 0x2B};
        CP_OnDspMessage56(const_cast<uint8_t*>(value));
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        OS_MessageBlock* b = OS_QueueTake(q);
        ASSERT_NE(b, nullptr);
        // The reply lies directly behind the block header, hence b + 1.
        auto* reply = reinterpret_cast<SICCTM_Reply*>(b + 1);
        EXPECT_EQ(reply->header.number, SICCTM_MSG_REPLY);
        EXPECT_EQ(reply->body.command, 0u);
        // The first byte is the high one: 0x1A, 0x2B reads as 0x1A2B.
        EXPECT_STREQ(sidata_GetString(&reply->body.results), "DSP: 0x1A2B");
        // Comes after the last look at the reply, since this call finishes with the message.
        OS_MsgDone(q, reply->header.number);
        CP_SetCpState(0);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_dsp_glue_test
