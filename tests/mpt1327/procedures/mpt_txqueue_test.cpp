// The MPT1327 transmit queue and its bursts, with the "MPT task" (the test
// body, priority 10) and the "CP task" (a thread, priority 12, running its
// call-messages and answering the modem path's requests as the modem
// transmitter would) of a kernel boot: the ring, the words of each burst the
// modem path sends, the release of the chain, the completion's result, the
// receive modes and the two builders of the received-codeword message.
#include "mpt1327/procedures/mpt_txqueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_trace.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/codeword/sig_codeword.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace mpt_txqueue_test {

namespace {

using Info = std::array<uint8_t, 6>;
using Bits = std::vector<uint8_t>;  // one 0/1 value per bit

// The sync words of the MPT1327 network of the trunked configuration.
constexpr uint16_t kControl = 0xC4D7;
// The bitwise complement of kControl (0xC4D7 ^ 0x3B28 = 0xFFFF), so the two sync words differ in
// every bit and a burst sent with the wrong one cannot match the expected bits.
constexpr uint16_t kTraffic = 0x3B28;
constexpr uint16_t kData = 0xB1E6;
// Holds for the default configuration; a case that overlays entry 0x017D05 with 0 expects no
// leading words and therefore writes its expected bits without this constant.
constexpr uint32_t kLeading = 3;  // 0xAAAA words before the data sync word

trktest::TraceReader g_trace;

// What the "CP task" was sent by the modem path, in order.
struct CpSeen {
    uint16_t number;
    MPT_ModemTxRequest tx;  // MPT_MSG_MODEM_TX
    uint16_t params[10];    // MPT_MSG_MODEM_RX_ON
};
// Filled on the "CP task" thread and read by the test body. The body reads it after a wait that
// the completion ended or after LetCpRun, because a plain post alone does not give the
// lower-priority thread time to run.
std::vector<CpSeen> g_cp;
// Read at the moment a transmission completes, so a test must set it before the call that
// transmits. 1 is the status that key changes report as success; Forget puts it back to 1.
uint8_t g_result = 1;  // the status the transmitter reports

// The "CP task": runs the call-messages queued for it, keeps the modem
// path's messages and completes each transmission with g_result.
void CpTask(cyg_addrword_t) {
    // Runs for the whole boot and blocks in OS_ReceiveMessage while its queue is empty.
    // Call-messages are carried out but not recorded, so g_cp holds only the modem path's own
    // messages.
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            // The message carries the function as an integer; it is widened to pointer size before
            // being turned back into a function pointer, then called with the message's payload.
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        } else {
            // Zeroed first, so a message whose length does not match its type is recorded by
            // number with empty contents and fails the checks on its fields.
            CpSeen seen{};
            seen.number = m->number;
            if (m->number == MPT_MSG_MODEM_TX && m->length == sizeof seen.tx) std::memcpy(&seen.tx, m, sizeof seen.tx);
            if (m->number == MPT_MSG_MODEM_RX_ON && m->length == sizeof(MPT_ModemRxOnMessage)) {
                std::memcpy(seen.params, reinterpret_cast<uint8_t*>(m) + sizeof(OS_Message), sizeof seen.params);
            }
            // Recorded before the completion below runs. The completion releases the waiting "MPT
            // task", which has the higher priority (10 against 12) and may look at g_cp before
            // this thread continues.
            g_cp.push_back(seen);
            if (m->number == MPT_MSG_MODEM_TX) seen.tx.done.get()(g_result);
        }
        // Freed last and on both branches, since the call payload and the copies above read from
        // the message until here.
        OS_FreeMessage(q, m);
    }
}

// Lets the "CP task" take what was posted to it (a sleep in virtual time).
void LetCpRun() { OS_SleepMs(10); }

std::vector<MPT_ModemTxRequest> Requests() {
    std::vector<MPT_ModemTxRequest> out;
    for (const CpSeen& c : g_cp) {
        if (c.number == MPT_MSG_MODEM_TX) out.push_back(c.tx);
    }
    return out;
}

std::vector<uint16_t> Numbers() {
    std::vector<uint16_t> out;
    for (const CpSeen& c : g_cp) out.push_back(c.number);
    return out;
}

// The calls of one stand-in with their two recorded values.
struct Recorded {
    std::string name;
    uint32_t a, b;
};
std::vector<Recorded> g_calls;

void Record(const char* name, const OS_Message*) { g_calls.push_back({name, STANDIN_Value(0), STANDIN_Value(1)}); }


// Most significant bit first, the order in which the expected bursts are written: 0x3B28 gives
// 0011 1011 0010 1000.
Bits WordBits(uint16_t w) {
    Bits b;
    for (int i = 15; i >= 0; --i) b.push_back(static_cast<uint8_t>(w >> i & 1u));
    return b;
}

Bits Cat(std::initializer_list<Bits> parts) {
    Bits out;
    for (const Bits& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A count of 0 gives no bits.
Bits Repeat(const Bits& b, uint32_t n) {
    Bits out;
    for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A codeword with its check bits, as bits.
Bits CodewordBits(const Info& f) {
    // Gives 64 bits: the 48 information bits, most significant bit of the first byte first, then
    // the 16 check bits computed from them.
    Bits b;
    for (uint8_t byte : f) {
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(byte >> i & 1u));
    }
    const Bits check = WordBits(SIG_CodewordCheckBits(f.data()));
    b.insert(b.end(), check.begin(), check.end());
    return b;
}

// The words of the last burst the modem path sent, as bits.
Bits BurstBits() {
    // Looks only at the newest transmit request; with none recorded the result is empty. The
    // length is always a multiple of 16, so an expected burst with a one-bit tail has to go
    // through Padded before it is compared.
    const std::vector<MPT_ModemTxRequest> r = Requests();
    Bits b;
    if (r.empty()) return b;
    for (uint16_t i = 0; i < r.back().count; ++i) {
        const Bits w = WordBits(r.back().words[i]);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}

// Bits padded with zero bits to whole words.
Bits Padded(Bits b) {
    while (b.size() % 16 != 0) b.push_back(0);
    return b;
}

// Useful only as a difference between two readings, as the boot itself keeps blocks allocated.
uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

// Bytes 1 and 5 change with n, so each codeword is distinct and a swapped, lost or repeated ring
// entry shows up. The largest n used is 50, where the last byte is 0x70 + 0x32 = 0xA2, still
// within a byte.
Info Cw(uint8_t n) { return Info{0x80, n, 0x12, 0x34, 0x56, static_cast<uint8_t>(0x70 + n)}; }

// Each test body runs inside its own kernel boot through Run or ExpectStop. Module state lives in
// statics that outlast a boot, so Forget is applied before the test, at the start of each boot and
// after the test.
class MptTxQueue : public trktest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        Forget();
    }
    void TearDown() override {
        Forget();
        TrunkedDbFixture::TearDown();
    }
    // Drops the loaded personality and network, the call hook, the transmitter status and the
    // codeword interface flag. Whatever a test needs of these has to be set again afterwards, as
    // Boot does with the personality and the hook.
    static void Forget() {
        MPT_ForgetPersonalityForTest();
        TRK_ForgetNetworkForTest();
        STANDIN_SetHook(nullptr);
        g_result = 1;
        MPT_SetPaiActiveForTest(0);
    }
    // A boot with the "CP task" running, the "MPT task" and "MAP27 task"
    // queues, the trace closed, the personality of the MPT1327 network
    // loaded and the queue reset; the body runs as the "MPT task".
    static drvtest::Result Boot(std::function<void()> body) {
        // The lambda given to OnBoard captures nothing and reaches the body through this static,
        // which also keeps the body alive for the whole boot. Each Boot call replaces it.
        static std::function<void()> run;
        run = std::move(body);
        return drvtest::OnBoard([] {
            boardstart::InitTaskQueue(OS_TASK_MPT);
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            MAP27_ResetForTest();
            g_trace.Restart();
            TRK_TraceResetForTest();
            TRK_StateResetForTest();
            TRK_SetTraceSwitches(0);
            TRK_ClearOptionBitsD(0xFF);
            // Must come before the personality is loaded and the hook is set below, because it
            // clears both.
            Forget();
            MPT_LoadPersonality(trktest::kMptNetwork);
            MPT_ResetTxQueue();
            MPT_ModemReset();
            STANDIN_Reset();
            g_calls.clear();
            // Emptied before the "CP task" starts, since that thread appends to it and entries of
            // an earlier boot would otherwise be counted.
            g_cp.clear();
            STANDIN_SetHook(&Record);
            SYSERR_ResetForTest();
            // Started last, once queues, personality and records are in place. At priority 12 it
            // runs only while the body, at priority 10, waits or sleeps.
            drvtest::StartThread(&CpTask, 1, 12);
            run();
            // Reached only when the body returns; after a fatal stop the hook is cleared by the
            // next Forget instead.
            STANDIN_SetHook(nullptr);
        });
    }
    static void Run(std::function<void()> body) {
        const drvtest::Result r = Boot(std::move(body));
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
    // A fatal stop ends the boot, so each stop that is expected needs a call of its own. The stop
    // code must be 0; what only labels the failure message.
    static void ExpectStop(const char* what, std::function<void()> body) {
        const drvtest::Result r = Boot(std::move(body));
        EXPECT_TRUE(r.fatal) << what;
        EXPECT_EQ(r.code, 0u) << what;
    }
};

// ---------------------------------------------------------------- the ring

TEST_F(MptTxQueue, RingKeepsOrderAcrossTheWrapAtFifty) {
    Run([] {
        uint8_t out[6];
        EXPECT_EQ(MPT_UnqueueCodeword(out), 0u);
        // Filled with a nonzero pattern, so that the zeros checked next must have been written by
        // the call on the empty queue.
        std::memset(out, 0x55, sizeof out);
        EXPECT_EQ(MPT_UnqueueCodeword(out), 0u);
        EXPECT_EQ(Info(std::to_array(out)), Info{}) << "an empty queue clears the output";

        for (uint8_t i = 0; i < 40; ++i) MPT_QueueCodeword(Cw(i).data());
        // Leaves the ring empty with both indices at 40 rather than 0, which makes the next 40
        // codewords cross the end of the ring.
        for (uint8_t i = 0; i < 40; ++i) MPT_UnqueueCodeword(out);
        // 40 more: entries 40..49, then 0..29 of the ring.
        for (uint8_t i = 0; i < 40; ++i) MPT_QueueCodeword(Cw(i).data());
        uint8_t read = 0, write = 0;
        MPT_TxQueueIndicesForTest(&read, &write);
        // Nothing has been read since the first round, so read stays at 40, while write has gone
        // to (40 + 40) mod 50 = 30. Write is now below read although 40 codewords are queued.
        EXPECT_EQ(read, 40);
        EXPECT_EQ(write, 30);
        EXPECT_EQ(MPT_QueuedCodewordCount(), 40);
        for (uint8_t i = 0; i < 40; ++i) {
            ASSERT_EQ(MPT_UnqueueCodeword(out), 1u);
            EXPECT_EQ(Info(std::to_array(out)), Cw(i)) << "entry " << int{i};
        }
        EXPECT_EQ(MPT_QueuedCodewordCount(), 0);

        const Info same = Cw(9);
        MPT_QueueCodewordTimes(same.data(), 0);
        EXPECT_EQ(MPT_QueuedCodewordCount(), 0);
        // The ring was emptied with both indices at 30, so these three leave read at 30 and write
        // at 33. Clearing must therefore really set the indices to 0, not just make them equal.
        MPT_QueueCodewordTimes(same.data(), 3);
        EXPECT_EQ(MPT_QueuedCodewordCount(), 3);
        // Gives MPT_ClearTxQueue a running search to stop; without it the state check below would
        // hold even if the call left the receiver alone.
        MPT_ModemStartSyncSearch(1, kControl, 0);
        MPT_ClearTxQueue();
        MPT_TxQueueIndicesForTest(&read, &write);
        // The sum is 0 only when the count and both indices are 0.
        EXPECT_EQ(MPT_QueuedCodewordCount() + read + write, 0);
        EXPECT_EQ(MPT_ModemRxStateForTest(), 0u) << "the sync search is stopped";
        // The messages to the "CP task" are only posted, not waited for, so the body has to sleep
        // before it reads their numbers.
        LetCpRun();
        EXPECT_EQ(Numbers(), (std::vector<uint16_t>{MPT_MSG_MODEM_RX_ON, MPT_MSG_MODEM_OFF}));
    });
}

TEST_F(MptTxQueue, OverflowNullAndEmptyBurstAreFatal) {
    Run([] {
        // Exactly 50 codewords are accepted; the next check shows that one more stops the system
        // instead of overwriting the oldest entry.
        for (uint8_t i = 0; i < 50; ++i) MPT_QueueCodeword(Cw(i).data());
        EXPECT_EQ(MPT_QueuedCodewordCount(), 50);
    });
    ExpectStop("51st codeword", [] {
        for (uint8_t i = 0; i < 51; ++i) MPT_QueueCodeword(Cw(i).data());
    });
    ExpectStop("null codeword", [] { MPT_QueueCodeword(nullptr); });
    ExpectStop("empty queue sent", [] { MPT_TransmitQueued(MPT_BURST_CONTROL_SYNC); });
}

// ---------------------------------------------------------------- bursts

struct BurstCase {
    const char* what;
    // Configuration lines laid over the trunked configuration; an empty string keeps it unchanged.
    const char* overlay;  // configuration change
    uint8_t options;
    uint8_t codewords;
    // Builds the expected burst from the codewords that were queued, before padding to whole
    // words.
    std::function<Bits(const std::vector<Info>&)> bits;
};

// Preamble words followed by one sync word: 32 bits with the default of one preamble word, 64 bits
// with kLeading.
Bits Lead(uint16_t sync, uint32_t preamble = 1) { return Cat({Repeat(WordBits(0xAAAA), preamble), WordBits(sync)}); }
// The braces make a vector with one element of value 0, not an empty vector.
const Bits kOneBitTail{0};

// The chain's bits go to the transmitter as words, the one-bit tail padded
// with zero bits to a whole word.
TEST_F(MptTxQueue, BurstWordsHaveLeadCodewordsSeparatorsAndTail) {
    const std::vector<BurstCase> cases = {
        {"control channel", "", MPT_BURST_CONTROL_SYNC, 2, 
         [](const std::vector<Info>& c) {
             // One lead for the whole burst: 32 + 2 * 64 + 1 = 161 bits, padded to 176, which is
             // 11 words.
             return Cat({Lead(kControl), CodewordBits(c[0]), CodewordBits(c[1]), kOneBitTail});
         }},
        {"traffic channel", "", 0, 3, 
         [](const std::vector<Info>& c) {
             // Here the lead is repeated before every codeword as separator: 3 * (32 + 64) + 1 =
             // 289 bits, padded to 304, which is 19 words.
             return Cat({Lead(kTraffic), CodewordBits(c[0]), Lead(kTraffic), CodewordBits(c[1]), Lead(kTraffic),
                         CodewordBits(c[2]), kOneBitTail});
         }},
        {"data mode, trailing preamble 0", "0x017D06[1] = 0\n", MPT_BURST_DATA, 2, 
         [](const std::vector<Info>& c) {
             // Three preamble words and the sync word lead once: 64 + 128 + 1 = 193 bits, padded
             // to 13 words. With a trailing preamble of 0 the one-bit tail is sent.
             return Cat({Lead(kData, kLeading), CodewordBits(c[0]), CodewordBits(c[1]), kOneBitTail});
         }},
        {"data mode, trailing preamble 2", "0x017D06[1] = 2\n", MPT_BURST_DATA, 2, 
         [](const std::vector<Info>& c) {
             // The trailing preamble words take the place of the one-bit tail: 64 + 128 + 32 = 224
             // bits, exactly 14 words, so no padding is added.
             return Cat({Lead(kData, kLeading), CodewordBits(c[0]), CodewordBits(c[1]), Repeat(WordBits(0xAAAA), 2)});
         }},
        {"data mode, no leading preamble", "0x017D05[1] = 0\n0x017D06[1] = 0\n", MPT_BURST_DATA, 1,
         [](const std::vector<Info>& c) { return Cat({WordBits(kData), CodewordBits(c[0]), kOneBitTail}); }},
    };
    for (const BurstCase& c : cases) {
        // Has to precede Run, because the personality is loaded during the boot.
        Reload(trktest::TrunkedConfig(c.overlay));
        Run([&c] {
            // Each wait leaves its deleted guard timer on the heap: a key
            // change measures that, a burst may leave nothing more.
            const uint32_t before_key = LiveBlocks();
            MPT_KeyAndWait(1);
            const uint32_t wait_blocks = LiveBlocks() - before_key;
            g_calls.clear();
            std::vector<Info> sent;
            for (uint8_t i = 0; i < c.codewords; ++i) {
                sent.push_back(Cw(i));
                MPT_QueueCodeword(sent.back().data());
            }
            // Removes the request of the measuring key change, so that the message numbers checked
            // below belong to this burst alone.
            g_cp.clear();
            // Taken after queuing, so the difference covers just the transmission: building the
            // chain, sending it and waiting for the completion.
            const uint32_t live = LiveBlocks();
            MPT_TransmitQueued(c.options);
            EXPECT_EQ(BurstBits(), Padded(c.bits(sent))) << c.what;
            EXPECT_EQ(LiveBlocks() - live, wait_blocks) << c.what << ": the chain is released";
            EXPECT_EQ(MPT_QueuedCodewordCount(), 0) << c.what;
            // The receiver was switched off first.
            EXPECT_EQ(Numbers(), (std::vector<uint16_t>{MPT_MSG_MODEM_OFF, MPT_MSG_MODEM_TX})) << c.what;
        });
    }
}

TEST_F(MptTxQueue, HeaderBytesFollowOptionBitsOneAndThree) {
    struct Case {
        uint8_t options;
        uint32_t header1, header2;
    };
    // Option bit 1 (0x02) clears slotTimed and bit 3 (0x08) clears dekeyAfter, independently of
    // each other. 0x09 has only bit 3 and gives 1 and 0; 0x0B has both and gives 0 and 0.
    const Case cases[] = {{0x01, 1, 1}, {0x03, 0, 1}, {0x09, 1, 0}, {0x0B, 0, 0}};
    Run([&cases] {
        for (const Case& c : cases) {
            g_cp.clear();
            MPT_QueueCodeword(Cw(1).data());
            MPT_TransmitQueued(c.options);
            const std::vector<MPT_ModemTxRequest> posts = Requests();
            ASSERT_EQ(posts.size(), 1u) << int{c.options};
            EXPECT_EQ(posts[0].slotTimed, c.header1) << int{c.options};
            EXPECT_EQ(posts[0].dekeyAfter, c.header2) << int{c.options};
        }
    });
}

// A full queue goes out as one burst, cut to the transmitter's 202 words;
// the indices then stand at 50 mod 50.
TEST_F(MptTxQueue, FullQueueIsOneBurstAndTheIndicesWrap) {
    Run([] {
        std::vector<Info> sent;
        for (uint8_t i = 0; i < 50; ++i) {
            sent.push_back(Cw(i));
            MPT_QueueCodeword(sent.back().data());
        }
        MPT_TransmitQueued(0);
        Bits expected;
        for (const Info& f : sent) expected = Cat({expected, Lead(kTraffic), CodewordBits(f)});
        // Each codeword with its lead takes 6 words, so 50 would need 300. The cut at 202 words
        // keeps 33 whole groups (198 words), then the lead and the first two words of the 34th
        // codeword.
        expected.resize(16 * MPT_MODEM_TX_MAX_WORDS);
        EXPECT_EQ(BurstBits(), expected);
        // Starts at values other than the expected 0, so the check fails if the call does not
        // write them.
        uint8_t read = 9, write = 9;
        MPT_TxQueueIndicesForTest(&read, &write);
        EXPECT_EQ(read, 0);
        EXPECT_EQ(write, 0);
        // Shows that the queue still works after the indices wrapped and that MPT_SendKind adds
        // its codewords behind what is already queued.
        MPT_QueueCodeword(Cw(7).data());
        MPT_SendKind(MPT_BURST_CONTROL_SYNC, 4, 2);  // one queued and two of the kind: one burst
        Info kind{};
        MPT_BuildCodeword(4, kind.data());
        EXPECT_EQ(BurstBits(),
                  Padded(Cat({Lead(kControl), CodewordBits(Cw(7)), CodewordBits(kind), CodewordBits(kind), kOneBitTail})));
        EXPECT_EQ(Requests().size(), 2u);
    });
}

TEST_F(MptTxQueue, SentCodewordsAreTracedInOrder) {
    Run([] {
        // Boot closes the trace, so the switch, the option bit and a length limit all have to be
        // set before any line is written.
        TRK_SetTraceSwitches(TRK_TRACE_CODEWORD);
        TRK_SetOptionBitsD(TRK_OPTION_TRACE);
        TRK_SetTraceLengthLimit(81);
        // Reads and discards lines already waiting, so that the count below covers only this
        // burst.
        g_trace.Texts();
        for (uint8_t i = 0; i < 3; ++i) MPT_QueueCodeword(Cw(i).data());
        MPT_TransmitQueued(0);
        const std::vector<std::string> lines = g_trace.Texts();
        ASSERT_EQ(lines.size(), 3u);
        for (uint8_t i = 0; i < 3; ++i) {
            const Info f = Cw(i);
            char hex[17];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x%04x", f[0], f[1], f[2], f[3], f[4], f[5],
                          SIG_CodewordCheckBits(f.data()));
            // Compares "T " and the 16 digits, 18 characters in all; the name that follows is left
            // out of the comparison.
            EXPECT_EQ(lines[i].substr(0, 18), std::string("T ") + hex) << lines[i];
        }
    });
}

TEST_F(MptTxQueue, AcknowledgementHasNZeroOnTheControlChannel) {
    Run([] {
        // A nonzero start value, so the 0 read back afterwards must come from MPT_SendAcknowledge.
        MPT_SetDecodedU8(MPT_D_N, 5);
        MPT_SendAcknowledge();
        EXPECT_EQ(MPT_DecodedU8(MPT_D_N), 0);
        Info ack{};
        // Built after the send, when N is 0, so the match below shows that the codeword sent
        // carried N = 0 too.
        MPT_BuildCodeword(4, ack.data());
        EXPECT_EQ(BurstBits(), Padded(Cat({Lead(kControl), CodewordBits(ack), kOneBitTail})));
    });
}

// The completion reports the transmitter's status; a key change (a request
// without words: header byte B 0 keys, 1 dekeys) waits for it like a burst.
TEST_F(MptTxQueue, KeyChangeReportsTheModemResult) {
    Run([] {
        EXPECT_EQ(MPT_KeyAndWait(1), 1u);
        g_result = 0x10;
        // A status other than 1 makes the key change return 0, while the raw status 0x10 stays
        // readable as the last result.
        EXPECT_EQ(MPT_KeyAndWait(0), 0u);
        EXPECT_EQ(MPT_TxLastResultForTest(), 0x10);
        g_result = 1;
        MPT_QueueCodeword(Cw(1).data());
        MPT_TransmitQueued(MPT_BURST_CONTROL_SYNC);
        EXPECT_EQ(MPT_TxLastResultForTest(), 1);
        const std::vector<MPT_ModemTxRequest> r = Requests();
        ASSERT_EQ(r.size(), 3u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(r[i].count, 0u) << i;
            EXPECT_EQ(r[i].slotTimed, 0u) << i;
            // Request 0 came from MPT_KeyAndWait(1) and has dekeyAfter 0, request 1 from
            // MPT_KeyAndWait(0) and has 1: the field is the inverse of the argument.
            EXPECT_EQ(r[i].dekeyAfter, i) << i;
        }
        EXPECT_EQ(r[2].count, 7u);  // 32 + 64 + 1 bits
        MPT_ResetTxQueue();
        EXPECT_EQ(MPT_TxLastResultForTest(), 0);
    });
}

// With the codeword interface active a key change is the interface's: the
// modem path is not keyed and the previous result is reported.
TEST_F(MptTxQueue, CodewordInterfaceTakesOverKeys) {
    Run([] {
        // Both outcomes are tried, so that a fixed return value could not pass for the previous
        // result.
        for (const uint8_t previous : {uint8_t{1}, uint8_t{0x10}}) {
            SCOPED_TRACE(int{previous});
            // The previous result has to come from a real key change on the modem path, so the
            // interface is off while it is set up.
            MPT_SetPaiActiveForTest(0);
            g_result = previous;
            MPT_KeyAndWait(1);
            LetCpRun();
            ASSERT_EQ(MPT_TxLastResultForTest(), previous);
            g_result = previous == 1 ? 0x10 : 1;  // what a key change would report
            g_cp.clear();

            MPT_SetPaiActiveForTest(1);
            EXPECT_EQ(MPT_KeyAndWait(0), previous == 1 ? 1u : 0u);
            LetCpRun();
            EXPECT_TRUE(Requests().empty());
            EXPECT_EQ(MPT_TxLastResultForTest(), previous);
            MPT_SetPaiActiveForTest(0);
        }
    });
}

// ---------------------------------------------------------------- receiving

TEST_F(MptTxQueue, ReceiveModesChooseTheSyncWords) {
    struct Case {
        uint8_t mode;
        // Selects the message expected at the "CP task", receiver on or off; the function is not
        // called through this name.
        const char* call;  // null: nothing
        uint32_t count, word1;
    };
    const Case cases[] = {
        {MPT_RX_CONTROL, "MPT_ModemStartSyncSearch", 1, kControl},
        {MPT_RX_TRAFFIC, "MPT_ModemStartSyncSearch", 1, kTraffic},
        {MPT_RX_TRAFFIC_DATA, "MPT_ModemStartSyncSearch", 2, kTraffic},
        {0x0A | MPT_RX_BIT_DATA, "MPT_ModemStartSyncSearch", 1, kControl},  // the control word alone
        {0x03, "MPT_ModemStartSyncSearch", 1, kTraffic},
        {MPT_RX_OFF, "MPT_ModemStopSyncSearch", 0, 0},
        {0x00, nullptr, 0, 0},
        {0x24, nullptr, 0, 0},
    };
    Run([&cases] {
        for (const Case& c : cases) {
            g_cp.clear();
            MPT_SetReceiveMode(c.mode);
            LetCpRun();
            if (c.call == nullptr) {
                EXPECT_TRUE(g_cp.empty()) << "mode " << int{c.mode};
                continue;
            }
            ASSERT_EQ(g_cp.size(), 1u) << "mode " << int{c.mode};
            const bool start = std::string(c.call) == "MPT_ModemStartSyncSearch";
            EXPECT_EQ(g_cp[0].number, start ? MPT_MSG_MODEM_RX_ON : MPT_MSG_MODEM_OFF) << "mode " << int{c.mode};
            if (c.count != 0) {
                // After the message header, params[1] is the number of sync words to search for
                // and params[2] the first of them.
                EXPECT_EQ(g_cp[0].params[1], c.count) << "mode " << int{c.mode};
                EXPECT_EQ(g_cp[0].params[2], c.word1) << "mode " << int{c.mode};
            }
        }
    });
}

using Image = std::array<uint8_t, MPT_MSG_RX_CODEWORD_BYTES>;

// The messages posted to the "MPT task" since the last call.
std::vector<Image> Posted() {
    // The test body runs as the "MPT task", so messages posted to that queue wait until they are
    // taken here. A message shorter than the image leaves zeros behind it, and a longer one is
    // cut.
    std::vector<Image> out;
    drvtest::TakeMessages(OS_TASK_MPT, [&out](OS_Message* m) {
        Image i{};
        std::memcpy(i.data(), m, m->length < i.size() ? m->length : i.size());
        out.push_back(i);
    });
    return out;
}

TEST_F(MptTxQueue, SyncEventFlagsTheWordFound) {
    struct Case {
        const char* overlay;
        uint16_t word;
        uint8_t flags;
    };
    const Case cases[] = {
        {"", kControl, MPT_CW_CONTROL_SYNC},
        {"", kTraffic, MPT_CW_TRAFFIC_SYNC},
        {"", kData, MPT_CW_TRAFFIC_SYNC},
        {"", 0x1234, 0},
        // The data sync word equal to the traffic word: bit 0 only.
        {"0x017D07[1] = 0x3B28\n", kTraffic, MPT_CW_TRAFFIC_SYNC},
    };
    for (const Case& c : cases) {
        Reload(trktest::TrunkedConfig(c.overlay));
        Run([&c] {
            MPT_PostSyncDetected(c.word, -750);
            const std::vector<Image> posted = Posted();
            ASSERT_EQ(posted.size(), 1u);
            const Image& m = posted[0];
            OS_Message header{};
            std::memcpy(&header, m.data(), sizeof header);
            EXPECT_EQ(header.length, MPT_MSG_RX_CODEWORD_BYTES);
            EXPECT_EQ(header.number, MPT_MSG_RX_CODEWORD);
            // Bytes 0 to 7 are the header, checked on its own above, so the comparison starts at
            // 8: flags at 8, the level big-endian at 12 (-750 is 0xFD12), the source at 20. The
            // other bytes must be 0.
            Image expected{};
            expected[8] = c.flags;
            be::Put16(&expected[12], static_cast<uint16_t>(-750));
            expected[20] = MPT_SOURCE_STACK;
            EXPECT_TRUE(std::equal(m.begin() + 8, m.end(), expected.begin() + 8)) << "word " << std::hex << c.word;
        });
    }
}

TEST_F(MptTxQueue, ReceivedCodewordIsCorrectedTracedAndPosted) {
    const Info info{0x80, 0x21, 0x43, 0x65, 0x87, 0xA9};
    std::array<uint8_t, 8> good{};
    std::memcpy(good.data(), info.data(), 6);
    be::Put16(&good[6], SIG_CodewordCheckBits(info.data()));
    std::array<uint8_t, 8> one_bit = good;
    one_bit[2] ^= 0x10;
    std::array<uint8_t, 8> broken = good;
    // Six bits are flipped over three bytes; the assertion in the loop confirms that the decoder
    // cannot correct this word.
    broken[0] ^= 0x41;
    broken[3] ^= 0x18;
    broken[5] ^= 0x81;

    struct Case {
        const char* what;
        std::array<uint8_t, 8> word;
        uint8_t flags;
        bool carries;  // information and check bits in the message
    };
    const Case cases[] = {
        {"valid", good, MPT_CW_CODEWORD, true},
        {"one bit corrected", one_bit, MPT_CW_CODEWORD, true},
        {"uncorrectable", broken, MPT_CW_CODEWORD | MPT_CW_FAILED, false},
    };
    Run([&] {
        TRK_SetTraceSwitches(TRK_TRACE_CODEWORD);
        TRK_SetOptionBitsD(TRK_OPTION_TRACE);
        TRK_SetTraceLengthLimit(81);
        g_trace.Texts();
        const int16_t levels[4] = {-700, -710, 720, -32768};
        for (const Case& c : cases) {
            // Checks the test data itself before the function under test. The decoder works on a
            // temporary copy, so c.word stays as received.
            ASSERT_EQ(SIG_CodewordDecode(std::array<uint8_t, 8>(c.word).data()) == SIG_DECODE_FAILED, !c.carries)
                << c.what << ": the fixture";
            MPT_PostReceivedCodeword(c.word.data(), levels);
            const std::vector<Image> posted = Posted();
            ASSERT_EQ(posted.size(), 1u) << c.what;
            Image expected{};
            expected[8] = c.flags;
            // The four levels fill bytes 12 to 19, big-endian, right before the source byte at 20.
            for (uint32_t i = 0; i < 4; ++i) be::Put16(&expected[12 + 2 * i], static_cast<uint16_t>(levels[i]));
            expected[20] = MPT_SOURCE_RECEIVER;
            // A word that could not be corrected keeps zeros at the check bits and the
            // information, so its contents reach the "MPT task" only as the failed flag.
            if (c.carries) {
                be::Put16(&expected[10], be::Get16(&good[6]));
                std::memcpy(&expected[21], info.data(), 6);
            }
            EXPECT_TRUE(std::equal(posted[0].begin() + 8, posted[0].end(), expected.begin() + 8)) << c.what;

            const std::vector<std::string> lines = g_trace.Texts();
            ASSERT_EQ(lines.size(), 1u) << c.what;
            char hex[17];
            // The trace shows a corrected word with its error removed, but an uncorrectable one as
            // it was received.
            const auto& shown = c.carries ? good : c.word;
            // Each call writes two digits and a terminator that the next call overwrites, so 8
            // bytes need exactly the 17 characters of hex.
            for (uint32_t i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", shown[i]);
            EXPECT_EQ(lines[0].substr(0, 18 + (c.carries ? 0 : 2)),
                      std::string("R ") + hex + (c.carries ? "" : " c"))
                << c.what << ": " << lines[0];
        }
    });
}

}  // namespace

}  // namespace mpt_txqueue_test
