// The MPT1327 modem transmitter in a kernel boot: the test body plays the
// "CP task" (it takes that task's queue and hands each message to the
// transmitter's handler), call processing's transmit control is a small
// world of its own (its state code, slots and the requests submitted), and
// the modem side runs on the audio routing of the board.
#include "mpt1327/link/mpt_modem_tx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_access.h"
#include "drivers/driver_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "drivers/audio_route.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "radio_hw/rh_services.h"
#include "signalling/codeword/sig_owner.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace mpt_modem_tx_test {

namespace {

struct Release {
    uint16_t number;
    uint8_t slot, flags;
};

// Call processing as the transmitter sees it, and what reached the tasks.
struct World {
    uint32_t code = 4;  // transmit state code: 4 idle, 2 transmitter on
    uint8_t next_slot = 0;
    std::vector<CP_TxRequestRecord> requests;
    std::vector<Release> releases;
    std::vector<uint8_t> completions;
    uint64_t last_at_us = 0;          // time of the last message taken
};
World w;

void Completion(uint8_t status) { w.completions.push_back(status); }

const MPT_TxCpCalls kCalls = {
    [] { return w.code; },
    [] { return w.next_slot++; },
    [](const CP_TxRequestRecord* r) { w.requests.push_back(*r); },
};

// The preamble bits of each modem start: word 7 of every level record
// (message 14) the DSP received.
std::vector<uint16_t> Preambles() {
    std::vector<uint16_t> out;
    for (const auto& q : dsptest::Dsp().requests()) {
        if (q.id == 14) out.push_back(dsptest::Words(q).at(7));
    }
    return out;
}

uint32_t NowMs() { return static_cast<uint32_t>(OS_GetTimeMs()); }
uint32_t g_request_time;

// MPT_MSG_MODEM_TX with a codeword time `age_ms` before now.
void Request(uint8_t slot_timing, uint8_t dekey_after, uint16_t words, uint32_t age_ms) {
    MPT_ModemTxRequest m{};
    m.header.length = sizeof m;
    m.header.number = 0x104D;
    m.slotTimed = slot_timing;
    m.dekeyAfter = dekey_after;
    m.done = &Completion;
    m.count = words;
    for (uint16_t i = 0; i < words && i < MPT_TX_MAX_WORDS; ++i) m.words[i] = static_cast<uint16_t>(0x1000 + i);
    m.codewordTime = NowMs() - age_ms;
    g_request_time = m.codewordTime;
    MPT_TxOnRequest(&m.header);
}

// Spins (in virtual time) until `ms` have passed since the last request's
// codeword time.
void WaitUntilLate(uint32_t ms) {
    while (NowMs() - g_request_time < ms) OS_BusyWaitUs(100);
}

void Dispatch(OS_Message* m) {
    w.last_at_us = OS_GetTimeUs();
    switch (m->number) {
        case MPT_MSG_TX_SLOT_DUE: MPT_TxOnSlotDue(m); return;
        case MPT_MSG_TX_STATE: MPT_TxOnTxState(m); return;
        case MPT_MSG_TX_MODEM_EVENT: MPT_TxOnModemEvent(m); return;
        case MPT_MSG_TX_WORDS_DONE: MPT_TxOnWordsDone(m); return;
        case MPT_TX_MSG_RELEASE:
        case MPT_TX_MSG_RELEASE_DEKEY: {
            const auto* b = reinterpret_cast<const uint8_t*>(m + 1);
            uint32_t kind = 0;
            std::memcpy(&kind, b, sizeof kind);
            EXPECT_EQ(kind, MPT_TX_REQUEST_KIND);
            w.releases.push_back({m->number, b[4], b[5]});
            return;
        }
        default: ADD_FAILURE() << "message " << m->number;
    }
}

// Takes what the "CP task" has queued now.
void TakeCp() {
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) { Dispatch(m); });
}

// Waits for the next message of the "CP task" and handles it.
void NextCp() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    OS_Message* m = OS_ReceiveMessage(q);
    if (m->number == OS_MSG_CALL) {
        w.last_at_us = OS_GetTimeUs();
        auto* call = reinterpret_cast<OS_CallMessage*>(m);
        reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
    } else {
        Dispatch(m);
    }
    OS_FreeMessage(q, m);
}

void Wait(uint32_t ms) {
    OS_SleepMs(ms);
    TakeCp();
}

// The modem takes words until none are left.
void FeedAll() {
    for (int i = 0; i < 100; ++i) MPT_TxFeedModem();
}

// The transmitter comes on: the transmit control's state and its start.
void GrantTransmitter() {
    w.code = 2;
    MPT_TxStart();
}

class MptModemTx : public ::testing::Test {
protected:
    static drvtest::Result Boot(std::function<void()> body) {
        static std::function<void()> run;
        run = std::move(body);
        return dsptest::OnDsp([] {
            boardstart::InitTaskQueue(OS_TASK_MPT);
            w = World{};
            SIG_OwnerResetForTest();
            IOTXRX_PathsResetForTest();  // the transmitter has not been keyed
            CP_SigAdapterResetForTest();
            MPT_TxReset();
            MPT_TxSetCpCallsForTest(&kCalls);
            STANDIN_Reset();
            CP_TxControlOptionWord = 0x5A;
            MPT_TxClaimChannel();
            // Client 5 (the level record) requested, as the channel
            // operations leave it, and the keyed column applied.
            IO_AudioRequestClient(5);
            IO_AudioApplyClientRequests();
            dsptest::Dsp().ClearLog();
            run();
            MPT_TxSetCpCallsForTest(nullptr);
        });
    }
    static void Run(std::function<void()> body) {
        const drvtest::Result r = Boot(std::move(body));
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
    // A fatal stop whose information word is the state (or phase) met.
    static void ExpectStop(const std::string& what, std::function<void()> body, int64_t info = -1) {
        const drvtest::Result r = Boot(std::move(body));
        EXPECT_TRUE(r.fatal) << what;
        if (info >= 0) {
            EXPECT_EQ(r.info, static_cast<uint32_t>(info)) << what;
        }
    }
};

// ---------------------------------------------------------------- claim

TEST_F(MptModemTx, ClaimHoldsTheChannelAndPassesReceivedWordsOn) {
    Run([] {
        EXPECT_EQ(SIG_GetChannelOwner(), MPT_TX_OWNER);
        EXPECT_EQ(CP_TxControlOptionWord, 0u);
        std::vector<uint16_t> setup;
        for (uint32_t w = 0; w < 9; ++w) setup.push_back(IO_AudioModemLevelWordForTest(w));
        const std::vector<uint16_t> expected = {10900, 0, 0, 0, 0, 0, 0, 12, 0};
        EXPECT_EQ(setup, expected);

        // A word and its level as the DSP delivers them: one message each
        // to the "MPT task".
        const uint8_t body[] = {0, 4, 0xC4, 0xD7, 0xFF, 0x9C};
        SIG_DeliverRxWords(const_cast<uint8_t*>(body));
        std::vector<MPT_ModemWordMessage> got;
        drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
            EXPECT_EQ(m->number, MPT_MSG_MODEM_WORD);
            EXPECT_EQ(m->length, 16);
            MPT_ModemWordMessage b;
            std::memcpy(&b, m, sizeof b);
            got.push_back(b);
        });
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].word, 0xC4D7);
        EXPECT_EQ(got[0].level, -100);
        EXPECT_EQ(got[0].flag, 0);

        MPT_TxReleaseChannel();
        EXPECT_EQ(SIG_GetChannelOwner(), 0u);
    });
    ExpectStop("request after the release", [] {
        MPT_TxReleaseChannel();
        Request(0, 1, 8, 0);
    });
}

// ---------------------------------------------------------------- slot timing

TEST_F(MptModemTx, SlotTimedRequestAsksTwelveMsAfterTheCodewordTime) {
    struct Case {
        uint32_t age_ms;
        int64_t wait_us;  // -1: asked at once
    };
    for (const Case c : {Case{0, 12000}, Case{3, 9000}, Case{11, 1000}, Case{12, -1}, Case{20, -1}}) {
        SCOPED_TRACE(c.age_ms);
        Run([c] {
            Request(1, 1, 8, c.age_ms);
            const uint64_t asked = OS_GetTimeUs();
            if (c.wait_us < 0) {
                EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_TX);
                ASSERT_EQ(w.requests.size(), 1u);
            } else {
                EXPECT_EQ(MPT_TxGetState(), MPT_TXS_SLOT_DELAY);
                EXPECT_TRUE(w.requests.empty());
                NextCp();
                EXPECT_NEAR(static_cast<double>(w.last_at_us - asked), static_cast<double>(c.wait_us), 50.0);
                EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_TX);
                ASSERT_EQ(w.requests.size(), 1u);
            }
            // Slot-timed with dekey after: no second request, the main one
            // as call processing's transmit request of kind 13.
            const CP_TxRequestRecord& r = w.requests[0];
            EXPECT_EQ(r.request_kind, 13u);
            EXPECT_EQ(r.record_type, 2u);
            EXPECT_EQ(r.activity_kind, 2u);
            EXPECT_EQ(r.start_delay, 0);
            EXPECT_EQ(CP_AudioHandlesHeld(), 1u);
        });
    }
}

// Slot-timed: asked more than 23 ms after the codeword time, or granted more
// than 33 ms after it, the words are not sent (status bit 1).
TEST_F(MptModemTx, LateSlotEndsWithBitOneAndNoWords) {
    struct Case {
        const char* what;
        uint32_t age_ms;
        uint32_t grant_after_ms;  // after the request
        bool sent;
    };
    const std::vector<Case> cases = {
        {"granted 33 ms late", 12, 21, true},
        {"granted 34 ms late", 12, 22, false},
        {"asked 24 ms late", 24, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&c] {
            Request(1, 1, 8, c.age_ms);
            if (c.age_ms > 23) {
                EXPECT_TRUE(w.requests.empty()) << "nothing asked";
                TakeCp();
                EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_LATE});
                EXPECT_EQ(MPT_TxGetState(), MPT_TXS_IDLE);
                return;
            }
            WaitUntilLate(c.age_ms + c.grant_after_ms);
            GrantTransmitter();
            EXPECT_EQ(!Preambles().empty(), c.sent);
            if (c.sent) {
                EXPECT_EQ(MPT_TxGetState(), MPT_TXS_SENDING);
                return;
            }
            TakeCp();  // words done: the dekey is asked
            ASSERT_EQ(w.releases.size(), 1u);
            EXPECT_EQ(w.releases[0].number, MPT_TX_MSG_RELEASE_DEKEY);
            EXPECT_EQ(w.releases[0].slot, w.requests[0].slot);
            EXPECT_EQ(w.releases[0].flags, 0x08);
            w.code = 1;
            MPT_TxHook();
            TakeCp();
            EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_LATE});
            EXPECT_EQ(CP_AudioHandlesHeld(), 0u);
        });
    }
}

// ---------------------------------------------------------------- sending

TEST_F(MptModemTx, WordsAreFedThenEndDelayAndDekey) {
    Run([] {
        Request(0, 1, 10, 0);
        // Not slot-timed: the second request first, then the main one.
        ASSERT_EQ(w.requests.size(), 2u);
        EXPECT_EQ(w.requests[0].request_kind, 0u);
        EXPECT_EQ(w.requests[0].record_type, 4u);
        EXPECT_EQ(w.requests[0].activity_kind, 13u);
        EXPECT_EQ(w.requests[1].request_kind, 13u);

        GrantTransmitter();
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_SENDING);
        EXPECT_EQ(Preambles(), std::vector<uint16_t>{16});
        uint16_t pending = 0, sent = 0;
        MPT_TxModemWordsForTest(&pending, &sent);
        EXPECT_EQ(pending, 8);
        EXPECT_EQ(sent, 2) << "two words go with the set-up";
        MPT_TxFeedModem();
        MPT_TxModemWordsForTest(&pending, &sent);
        EXPECT_EQ(pending, 4);
        EXPECT_EQ(sent, 6);
        FeedAll();
        MPT_TxModemWordsForTest(&pending, &sent);
        EXPECT_EQ(pending, 0);
        EXPECT_EQ(sent, 10);
        // What reached the DSP: keyed (81 with 1), then the words after the
        // first two in messages 18 of at most four.
        std::vector<uint16_t> fed;
        bool keyed = false;
        for (const auto& q : dsptest::Dsp().requests()) {
            if (q.id == 81 && dsptest::Words(q).at(0) == 1) keyed = true;
            if (q.id != 18) continue;
            std::vector<uint16_t> v = dsptest::Words(q);
            EXPECT_LE(v.back(), 4u);
            v.pop_back();  // the count
            fed.insert(fed.end(), v.begin(), v.end());
        }
        EXPECT_TRUE(keyed);
        std::vector<uint16_t> expected;
        for (uint16_t i = 2; i < 10; ++i) expected.push_back(static_cast<uint16_t>(0x1000 + i));
        EXPECT_EQ(fed, expected);

        MPT_TxOnModemDone();
        const uint64_t done = OS_GetTimeUs();
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_END_DELAY);
        NextCp();
        EXPECT_NEAR(static_cast<double>(w.last_at_us - done), MPT_TX_END_DELAY_B_US, 50.0);
        TakeCp();
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_DEKEY);
        ASSERT_EQ(w.releases.size(), 1u);
        EXPECT_EQ(w.releases[0].number, MPT_TX_MSG_RELEASE_DEKEY);
        EXPECT_TRUE(w.completions.empty());

        w.code = 4;  // still not off: idle code is above 1
        MPT_TxOnTxState(nullptr);
        EXPECT_TRUE(w.completions.empty());
        w.code = 1;
        MPT_TxOnTxState(nullptr);
        EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_DONE});
        EXPECT_EQ(CP_AudioHandlesHeld(), 0u);
        // The stale phase timers of the transmission do nothing later.
        Wait(100);
        EXPECT_EQ(w.completions.size(), 1u);
    });
}

TEST_F(MptModemTx, PreambleAbsorbsTheLateStart) {
    struct Case {
        const char* what;
        bool already_on;
        int32_t ready_ago_ms;  // -1: the front end gives no ready time
        uint32_t late_ms;      // since the codeword time
        uint16_t preamble;
    };
    const std::vector<Case> cases = {
        {"already on", true, -1, 30, 16},
        {"ready 2 ms ago", false, 2, 30, 14},
        {"ready 0 ms ago", false, 0, 30, 16},
        {"ready 4 ms ago: none left", false, 4, 30, 12},
        {"24 ms late", false, -1, 24, 16},
        {"26 ms late", false, -1, 26, 14},
        {"27 ms late", false, -1, 27, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&c] {
            OS_SleepMs(50);  // a ready time of 0 would mean none
            if (c.already_on) w.code = 2;
            Request(0, 0, 6, c.late_ms);
            if (c.ready_ago_ms >= 0) {
                IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_KEYED);  // the front end reports the transmitter keyed
                OS_BusyWaitUs(static_cast<uint32_t>(c.ready_ago_ms) * 1000);
            }
            GrantTransmitter();
            EXPECT_EQ(Preambles(), std::vector<uint16_t>{c.preamble});
            // Already on: the request carries nothing but the main slot.
            EXPECT_EQ(w.requests.size(), c.already_on ? 1u : 2u);
        });
    }
}

// The modem refuses at most two words; the status then carries bit 4.
TEST_F(MptModemTx, TooFewWordsFailWithBitFour) {
    for (uint16_t words : {1, 2}) {
        SCOPED_TRACE(words);
        Run([words] {
            Request(0, 1, words, 0);
            GrantTransmitter();
            EXPECT_EQ(Preambles(), std::vector<uint16_t>{12});
            TakeCp();  // words done
            EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_DEKEY);
            w.code = 0;
            MPT_TxOnTxState(nullptr);
            EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_FAILED});
        });
    }
}

// ---------------------------------------------------------------- key changes

TEST_F(MptModemTx, KeyChangesFinishAtOnceOrOnTheTransmitControl) {
    struct Case {
        const char* what;
        uint8_t dekey;
        uint32_t code_before, code_after;
        size_t requests;
        bool at_once;
    };
    const std::vector<Case> cases = {
        {"key while on", 0, 2, 2, 0, true},
        {"dekey while off", 1, 4, 4, 0, true},
        {"key while off", 0, 4, 2, 1, false},
        {"dekey while on", 1, 2, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&c] {
            if (c.dekey != 0 && c.code_before == 2) {
                // The second request is held from an earlier key.
                Request(0, 0, 0, 0);
                w.code = 2;
                MPT_TxOnTxState(nullptr);
                ASSERT_EQ(w.completions.size(), 1u);
                w.completions.clear();
                w.requests.clear();
            }
            w.code = c.code_before;
            Request(0, c.dekey, 0, 0);
            EXPECT_EQ(w.requests.size(), c.requests);
            if (!c.at_once) {
                EXPECT_TRUE(w.completions.empty());
                w.code = c.code_after;
                MPT_TxHook();
                TakeCp();
            }
            EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_DONE});
            EXPECT_EQ(MPT_TxGetState(), MPT_TXS_IDLE);
            if (c.dekey != 0 && c.code_before == 2) {
                ASSERT_EQ(w.releases.size(), 1u);
                EXPECT_EQ(w.releases[0].number, MPT_TX_MSG_RELEASE);
                EXPECT_EQ(w.releases[0].flags, 0x10);
            }
        });
    }
}

// ---------------------------------------------------------------- failures

TEST_F(MptModemTx, TimeOutsAbortAndStateChanges) {
    Run([] {
        // No grant within 40 ms.
        Request(0, 1, 8, 0);
        NextCp();  // the phase timer
        NextCp();  // words done
        EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_FAILED});
        EXPECT_GE(w.last_at_us / 1000, 40u);

        // Sending longer than 14 ms a word plus 30 ms: 3 words, 72 ms.
        w = World{};
        Request(0, 1, 3, 0);
        GrantTransmitter();
        const uint64_t started = OS_GetTimeUs();
        NextCp();
        EXPECT_GE((w.last_at_us - started) / 1000, 72u);
        EXPECT_LT((w.last_at_us - started) / 1000, 100u);
        NextCp();
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_DEKEY);
        w.code = 1;
        MPT_TxOnTxState(nullptr);
        EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_FAILED});

        // The transmit control changes state while sending: bit 2.
        w = World{};
        Request(0, 1, 8, 0);
        GrantTransmitter();
        MPT_TxOnTxState(nullptr);
        EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_STATE_CHANGED});

        // Aborted while waiting for the end delay: bit 3, once.
        w = World{};
        Request(0, 1, 8, 0);
        GrantTransmitter();
        FeedAll();
        MPT_TxOnModemDone();
        MPT_TxAbort();
        EXPECT_EQ(w.completions, std::vector<uint8_t>{MPT_TX_DONE | MPT_TX_ABORTED});
        Wait(100);  // the words-done post finds the transmitter idle
        EXPECT_EQ(w.completions.size(), 1u);
        EXPECT_EQ(CP_AudioHandlesHeld(), 0u);
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_IDLE);
    });
}

// An abort leaves the end delay's or the slot delay's post behind; the next
// transmission (slot-timed, so waiting in state 1) must not take it.
TEST_F(MptModemTx, LeftoverPostsOfAnAbortedTransmissionAreIgnored) {
    Run([] {
        Request(0, 1, 8, 0);
        GrantTransmitter();
        FeedAll();
        MPT_TxOnModemDone();  // words done follows in about 4 ms
        MPT_TxAbort();
        w = World{};
        Request(1, 1, 8, 0);
        const uint64_t asked = OS_GetTimeUs();
        NextCp();  // the leftover words done
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_SLOT_DELAY);
        MPT_TxAbort();  // and again, now in the slot delay
        w = World{};
        OS_BusyWaitUs(6000);
        Request(1, 1, 8, 0);
        const uint64_t second = OS_GetTimeUs();
        NextCp();  // the first slot due, left over
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_SLOT_DELAY);
        EXPECT_NEAR(static_cast<double>(w.last_at_us - asked), 12000.0, 50.0);
        NextCp();
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_TX);
        EXPECT_NEAR(static_cast<double>(w.last_at_us - second), 12000.0, 1050.0);
        EXPECT_EQ(w.requests.size(), 1u);
    });
}

TEST_F(MptModemTx, ImpossibleStatesAreFatal) {
    struct Case {
        const char* what;
        uint32_t info;  // the state, or the phase for the timer
        std::function<void()> steps;
    };
    const std::vector<Case> cases = {
        {"request while busy", 2, [] { Request(0, 1, 8, 0); Request(0, 1, 8, 0); }},
        {"slot due while waiting for the transmitter", 2, [] { Request(0, 1, 8, 0); MPT_TxOnSlotDue(nullptr); }},
        {"modem done while waiting for the transmitter", 2, [] { Request(0, 1, 8, 0); MPT_TxOnModemDone(); }},
        {"words done in the slot delay", 1, [] { Request(1, 1, 8, 0); MPT_TxOnWordsDone(nullptr); }},
        {"a request shorter than its layout (information: its length)", sizeof(OS_EventMessage),
         [] {
             const OS_EventMessage m{{sizeof(OS_EventMessage), 0x104D, OS_MSG_KIND_QUEUED}, 0, {}};
             MPT_TxOnRequest(&m.header);
         }},
        {"modem event while sending", 4,
         [] {
             Request(0, 1, 8, 0);
             GrantTransmitter();
             MPT_TxOnModemEvent(nullptr);
         }},
        {"no dekey within 40 ms", 3,
         [] {
             Request(0, 1, 8, 0);
             GrantTransmitter();
             FeedAll();
             MPT_TxOnModemDone();
             for (;;) NextCp();
         }},
    };
    for (const Case& c : cases) ExpectStop(c.what, c.steps, c.info);
    // In the idle state the same events do nothing.
    Run([] {
        MPT_TxOnSlotDue(nullptr);
        MPT_TxOnModemDone();
        MPT_TxOnWordsDone(nullptr);
        MPT_TxOnModemEvent(nullptr);
        MPT_TxOnTxState(nullptr);
        MPT_TxAbort();
        EXPECT_TRUE(w.completions.empty());
    });
}

}  // namespace

}  // namespace mpt_modem_tx_test
