// Analog data packets: the coded image (check word, convolutional code,
// interleaving, differential coding), the Viterbi decoder's error
// correction, the receiver's report to the "PERS task", the modem feed and
// the request bookkeeping.
#include "signalling/packets/sig_packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_audio_routes.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_support.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/sig_services.h"
#include "system/syserr.h"
#include "tx_recorder.h"
#include "system/os_time.h"
#include "system/util_crc.h"

namespace sig_packets_test {

using namespace dsptest;

namespace {

// The interleaved words the modem delivers on reception: the sent words
// with the differential coding removed (b(n) = NOT s(n) XOR b(n-1), b(-1) = 1).
std::vector<uint16_t> Undifferentiate(const uint16_t* sent) {
    std::vector<uint16_t> out(SIG_PACKET_CODED_WORDS, 0);
    uint32_t prev = 1;
    for (uint32_t w = 0; w < SIG_PACKET_CODED_WORDS; ++w) {
        for (int bit = 15; bit >= 0; --bit) {
            const uint32_t b = (((sent[w] >> bit) & 1u) ^ 1u) ^ prev;
            out[w] = static_cast<uint16_t>(out[w] | b << bit);
            prev = b;
        }
    }
    return out;
}

// Flips bit n of the seven words in transmission order (word 0 bit 15 first).
void Flip(std::vector<uint16_t>& words, uint32_t n) { words[n / 16] ^= static_cast<uint16_t>(0x8000u >> (n % 16)); }

TEST(SigPacketBuild, GoldenImageAndCheckWord) {
    uint16_t p[SIG_PACKET_WORDS];
    SIG_BuildDataPacket(0xD000, 12345, p);
    const uint16_t expected[SIG_PACKET_WORDS] = {0x0000, 0x0000, 0xFFFF, 0xFFFB, 0x7240, 0x99A7, 0xAE4D,
                                                 0x334A, 0x7F43, 0xA4ED, 0xFFEE, 0xF5EB, 0xD7CA};
    for (uint32_t i = 0; i < SIG_PACKET_WORDS; ++i) EXPECT_EQ(p[i], expected[i]) << "word " << i;
    // The check word covers T and V with each byte of V bit-reversed.
    const uint16_t coded_value = SIG_ReverseByteBits(12345);
    const uint8_t bytes[4] = {0xD0, 0x00, static_cast<uint8_t>(coded_value >> 8), static_cast<uint8_t>(coded_value)};
    EXPECT_EQ(UTIL_Crc16(bytes, 4), 0x50A4);
    EXPECT_EQ(SIG_ReverseByteBits(0x0180), 0x8001);
    EXPECT_EQ(SIG_ReverseByteBits(0x1234), 0x482C);
}

// Every single and double error and every burst of up to 9 bits, on a few
// packets, is corrected; and a decoded packet always has a good check word.
TEST(SigPacketDecode, CorrectsSinglesDoublesAndShortBursts) {
    struct Case { uint16_t type, value; };
    const Case cases[] = {{0xD000, 12345}, {0x8001, 0}, {0x0001, 0xFFFF}, {0xD430, 0x5AA5}};
    for (const Case& c : cases) {
        uint16_t p[SIG_PACKET_WORDS];
        SIG_BuildDataPacket(c.type, c.value, p);
        const std::vector<uint16_t> clean = Undifferentiate(p + 6);
        auto decodes = [&](const std::vector<uint16_t>& w) {
            uint16_t t = 0, v = 0;
            return SIG_DataPacketDecode(w.data(), &t, &v) == 1 && t == c.type && v == c.value;
        };
        ASSERT_TRUE(decodes(clean)) << std::hex << c.type;
        unsigned failures = 0;
        for (uint32_t a = 0; a < 112; ++a) {
            for (uint32_t b = a; b < 112; ++b) {  // b == a: the single error
                std::vector<uint16_t> w = clean;
                Flip(w, a);
                if (b != a) Flip(w, b);
                if (!decodes(w)) ++failures;
            }
            for (uint32_t len = 3; len <= 9 && a + len <= 112; ++len) {
                std::vector<uint16_t> w = clean;
                for (uint32_t i = 0; i < len; ++i) Flip(w, a + i);
                if (!decodes(w)) ++failures;
            }
        }
        EXPECT_EQ(failures, 0u) << std::hex << c.type;
    }
}

TEST(SigPacketDecode, BadCheckWordIsRefused) {
    std::vector<uint16_t> w(SIG_PACKET_CODED_WORDS, 0);
    uint16_t t = 1, v = 1;
    // All-zero words decode to T 0, V 0 whose check word is 0xFFFF, not 0.
    EXPECT_EQ(SIG_DataPacketDecode(w.data(), &t, &v), 0);
}

// ---- reception through the receiver step, reported as 0x0C37

std::vector<std::vector<uint8_t>> TakePersMessages() {
    std::vector<std::vector<uint8_t>> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(b, b + m->length);
    });
    return out;
}

uint32_t Feed(uint32_t state, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) state = SIG_DataPacketRxStep(state, w);
    return state;
}

std::vector<uint16_t> Received(uint16_t type, uint16_t value) {
    uint16_t p[SIG_PACKET_WORDS];
    SIG_BuildDataPacket(type, value, p);
    std::vector<uint16_t> w = {SIG_PACKET_SYNC};
    const std::vector<uint16_t> coded = Undifferentiate(p + 6);
    w.insert(w.end(), coded.begin(), coded.end());
    return w;
}

uint32_t Be32(const std::vector<uint8_t>& m, size_t at) {
    return uint32_t{m[at]} << 24 | uint32_t{m[at + 1]} << 16 | uint32_t{m[at + 2]} << 8 | m[at + 3];
}

TEST(SigPacketReceive, GoodPacketIsReportedWithItsLayout) {
    const Result r = OnDsp([] {
        SIG_DataPacketResetForTest();
        SIG_SetCurrentEntry(1, 3);
        TakePersMessages();
        // Noise in the hunting state: stays hunting; other states pass through.
        EXPECT_EQ(SIG_DataPacketRxStep(SIG_PACKET_RX_HUNT, 0x1234), SIG_PACKET_RX_HUNT);
        EXPECT_EQ(SIG_DataPacketRxStep(7, SIG_PACKET_SYNC), 7u);
        std::vector<uint16_t> words = Received(0xD030, 777);
        words[3] ^= 0x0100;  // one bit error on the way
        EXPECT_EQ(Feed(SIG_PACKET_RX_HUNT, std::vector<uint16_t>(words.begin(), words.end() - 1)), SIG_PACKET_RX_COLLECT);
        EXPECT_EQ(SIG_DataPacketRxStep(SIG_PACKET_RX_COLLECT, words.back()), SIG_PACKET_RX_HUNT);
        const auto msgs = TakePersMessages();
        ASSERT_EQ(msgs.size(), 1u);
        const std::vector<uint8_t>& m = msgs[0];
        ASSERT_EQ(m.size(), SIG_PACKET_MSG_LENGTH);
        std::vector<uint8_t> body(m.begin() + 8, m.end());
        std::vector<uint8_t> expected(64, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) expected[at - 8 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        put32(8, Be32(m, 8));  // the active channel
        expected[12 - 8] = 0;
        expected[13 - 8] = 3;  // channel entry
        put32(16, 3);
        put32(20, 1);
        put32(24, 3);  // sub-kind of 0xD030
        std::memcpy(&expected[30 - 8], "00777", 5);
        expected[57 - 8] = 5;
        put32(68, 8);  // message kind of 0xD030
        EXPECT_EQ(body, expected);

        // A caller-given type word: sub-kind 1, message kind 0; a packet
        // damaged beyond repair is dropped silently.
        Feed(SIG_PACKET_RX_HUNT, Received(0x1234, 1));
        std::vector<uint16_t> bad = Received(0x8001, 2);
        for (size_t i = 1; i < bad.size(); ++i) bad[i] = static_cast<uint16_t>(~bad[i]);
        Feed(SIG_PACKET_RX_HUNT, bad);
        const auto more = TakePersMessages();
        ASSERT_EQ(more.size(), 1u);
        EXPECT_EQ(Be32(more[0], 24), 1u);
        EXPECT_EQ(Be32(more[0], 68), 0u);

        // No current entry: nothing is reported.
        SIG_SetCurrentEntry(0, 0);
        Feed(SIG_PACKET_RX_HUNT, Received(0xD000, 5));
        EXPECT_TRUE(TakePersMessages().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// With the FFSK link's mute option the sync word holds the signalling mute
// and starts the 156 ms timer, whose event the FFSK link handles.
TEST(SigPacketReceive, SyncHoldsTheMuteWhenTheLinkAsks) {
    const Result r = OnDsp([] {
        SIG_DataPacketResetForTest();
        CP_AudioRoutesResetForTest();
        FFSK_ConfigureForType(0, 0, 0);
        Feed(SIG_PACKET_RX_HUNT, Received(0xD000, 1));
        EXPECT_EQ(CP_IsSignallingMuteHeld(), 0);
        FFSK_ConfigureForType(0, 1, 0);
        Feed(SIG_PACKET_RX_HUNT, Received(0xD000, 1));
        EXPECT_EQ(CP_IsSignallingMuteHeld(), 1);
        TakePersMessages();
        std::vector<uint16_t> events;
        const uint64_t t0 = OS_GetTimeMs();
        uint64_t at = 0;
        while (events.empty() && OS_GetTimeMs() - t0 < 400) {
            cyg_thread_delay(1);
            drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) { events.push_back(m->number); });
            at = OS_GetTimeMs() - t0;
        }
        EXPECT_EQ(events, (std::vector<uint16_t>{SIG_PACKET_EVT_MUTE}));
        EXPECT_GE(at, SIG_PACKET_MUTE_MS);
        EXPECT_LE(at, SIG_PACKET_MUTE_MS + 20);
        FFSK_ConfigureForType(0, 0, 0);
    });
    EXPECT_FALSE(r.fatal);
}

// ---- transmission: the modem feed as owner 6

TEST(SigPacketTransmit, FeedsTheModemFourFourFourOneAndRestoresTheFfskLink) {
    const Result r = OnDsp([] {
        SIG_OwnerResetForTest();
        SIG_DataPacketResetForTest();
        IO_AudioInit();
        SIG_OwnerOps ffsk{};
        ASSERT_EQ(SIG_ClaimChannel(3, &ffsk), 1u);  // the FFSK link holds the channel
        const SIG_DataPacketRequest code{0, 12345, 0};
        SIG_DataPacketSendCode(&code);
        RunCalls(OS_TASK_CP);
        Dsp().ClearLog();

        SIG_DataPacketTxStart();
        EXPECT_EQ(SIG_GetChannelOwner(), SIG_PACKET_OWNER);
        EXPECT_EQ(SIG_DataPacketGetView()->sendIndex, 4);
        std::vector<uint16_t> sent(SIG_DataPacketGetView()->packet, SIG_DataPacketGetView()->packet + 4);
        std::vector<size_t> chunks;
        for (int i = 0; i < 5; ++i) {  // the modem asks once more than needed
            const size_t before = Dsp().requests().size();
            SIG_NotifyTxDataWanted();
            for (size_t q = before; q < Dsp().requests().size(); ++q) {
                if (Dsp().requests()[q].id != 18) continue;
                const std::vector<uint16_t> w = Words(Dsp().requests()[q]);  // the words, then their count
                ASSERT_FALSE(w.empty());
                EXPECT_EQ(w.back(), w.size() - 1);
                chunks.push_back(w.size() - 1);
                sent.insert(sent.end(), w.begin(), w.end() - 1);
            }
        }
        EXPECT_EQ(chunks, (std::vector<size_t>{4, 4, 1}));
        uint16_t expected[SIG_PACKET_WORDS];
        SIG_BuildDataPacket(0xD000, 12345, expected);
        EXPECT_EQ(sent, std::vector<uint16_t>(expected, expected + SIG_PACKET_WORDS));

        SIG_NotifyTxEnded();  // the end step runs as a posted call
        EXPECT_EQ(SIG_GetChannelOwner(), SIG_PACKET_OWNER);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(SIG_GetChannelOwner(), 0u);
        EXPECT_EQ(SIG_DataPacketGetView()->requestPending, 0);
    });
    EXPECT_FALSE(r.fatal);
}

// The answer of a received stun (kind 0) or revive (kind 1), posted from
// another task, is the code packet of its kind carrying the stun address,
// fed to the modem whole.
TEST(SigPacketTransmit, StunAndReviveAnswersGoToTheModemAsTheirCodePackets) {
    const Result r = OnDsp([] {
        for (const auto& [kind, type] : {std::pair<uint32_t, uint16_t>{0, 0xD000}, {1, 0xD030}}) {
            SIG_OwnerResetForTest();
            SIG_DataPacketResetForTest();
            IO_AudioInit();
            const SIG_DataPacketAnswer answer{kind, 0x1234};
            SIG_PostDataPacketAnswer(&answer);
            EXPECT_EQ(SIG_DataPacketGetView()->requestPending, 0) << kind;  // posted, not run here
            RunCalls(OS_TASK_CP);
            Dsp().ClearLog();
            SIG_DataPacketTxStart();
            std::vector<uint16_t> sent(SIG_DataPacketGetView()->packet, SIG_DataPacketGetView()->packet + 4);
            for (int i = 0; i < 4; ++i) {
                const size_t before = Dsp().requests().size();
                SIG_NotifyTxDataWanted();
                for (size_t q = before; q < Dsp().requests().size(); ++q) {
                    if (Dsp().requests()[q].id != 18) continue;
                    const std::vector<uint16_t> w = Words(Dsp().requests()[q]);
                    ASSERT_FALSE(w.empty());
                    sent.insert(sent.end(), w.begin(), w.end() - 1);
                }
            }
            uint16_t expected[SIG_PACKET_WORDS];
            SIG_BuildDataPacket(type, 0x1234, expected);
            EXPECT_EQ(sent, std::vector<uint16_t>(expected, expected + SIG_PACKET_WORDS)) << kind;
            SIG_NotifyTxEnded();
            RunCalls(OS_TASK_CP);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// A ready indication hands the modem the next unsent words with its
// parameters: four, fewer near the packet's end, none once all are sent
// (never words past the packet).
TEST(SigPacketTransmit, ReadyIndicationsNeverReadPastThePacket) {
    const Result r = OnDsp([] {
        SIG_OwnerResetForTest();
        SIG_DataPacketResetForTest();
        IO_AudioInit();
        const SIG_DataPacketRequest code{0, 777, 0};
        SIG_DataPacketSendCode(&code);
        RunCalls(OS_TASK_CP);
        SIG_DataPacketTxStart();
        const uint16_t* packet = SIG_DataPacketGetView()->packet;
        ASSERT_EQ(SIG_DataPacketGetView()->sendIndex, 4);
        SIG_NotifyTxDataWanted();
        SIG_NotifyTxDataWanted();
        ASSERT_EQ(SIG_DataPacketGetView()->sendIndex, 12);

        struct Case {
            uint16_t count;  // words handed over
            uint16_t index;  // send index after
        };
        for (const Case c : {Case{1, 13}, Case{0, 13}, Case{0, 13}}) {
            const uint16_t stale[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
            IO_AudioSetModemTxParams(0, 4, stale);  // the count word set beforehand
            SIG_DataPacketOnTxReady();
            EXPECT_EQ(IO_AudioModemLevelWordForTest(2), c.count);
            if (c.count == 1) {
                EXPECT_EQ(IO_AudioModemLevelWordForTest(3), packet[12]);
            }
            EXPECT_EQ(SIG_DataPacketGetView()->sendIndex, c.index);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// ---- sends of signalling system 4 (through a recording transmit control)

TEST(SigPacketSend, TypeWordsRefusalsAndTheUnkeyedCodeRequest) {
    const Result r = OnDsp([] {
        txrec::Install();
        SIG_DataPacketResetForTest();
        struct Case { uint32_t kind; uint16_t flags; uint16_t type; const char* log; uint16_t delay; };
        const Case cases[] = {
            {0, 0, 0x8001, "request ", 0},
            {0, 1u << 13, 0x8000, "request ", 0},                      // at once, no key sequence
            {0, 1u << 13 | 1u << 11, 0x8001, "request ", 0},
            {5, 1u << 12, 0x0001, "request ", 0},
            {3, 1u << 11, 0, "reject:4,77,2,14,1,0,2048 ", 0},         // no packet of kind 3
        };
        for (const Case& c : cases) {
            SIG_SendRecord rec{};
            rec.kind = c.kind;
            rec.value = 77;
            rec.slot = 4;
            rec.flags = c.flags;
            SIG_DataPacketSend(&rec);
            EXPECT_EQ(txrec::Take(), c.log) << c.kind << " " << c.flags;
            if (c.type == 0) continue;
            EXPECT_EQ(SIG_DataPacketGetView()->nextType, c.type);
            const CP_TxRequestRecord& q = txrec::S().last;
            EXPECT_EQ(q.request_kind, 77u);
            EXPECT_EQ(q.slot, 4);
            EXPECT_EQ(q.activity_kind, SIG_PACKET_TX_KIND);
            EXPECT_EQ(q.key_flag, (c.flags >> 11) & 1u);
            EXPECT_EQ(q.report_tag, (c.flags >> 12) & 1u);
            // A second send while this one waits is refused with 0x1000.
            SIG_DataPacketSend(&rec);
            EXPECT_EQ(txrec::Take(), "reject:4,77,2,14," + std::to_string((c.flags >> 11) & 1u) + "," +
                                         std::to_string((c.flags >> 12) & 1u) + ",4096 ");
            txrec::S().callback(0);  // not keyed
        }
        // An unkeyed code request no longer blocks the next send.
        const SIG_DataPacketRequest code{0, 5, 0};
        SIG_DataPacketSendCode(&code);
        ASSERT_EQ(txrec::Take(), "request ");
        txrec::S().callback(0);
        SIG_SendRecord rec{};
        rec.value = 78;
        SIG_DataPacketSend(&rec);
        EXPECT_EQ(txrec::Take(), "request ");
        txrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

// ---- code requests and completions (here the transmitter refuses at once:
// every request completes unkeyed)

TEST(SigPacketRequests, TypeWordsAndUnkeyedCompletions) {
    const Result r = OnDsp([] {
        SIG_DataPacketResetForTest();
        struct Case { uint32_t kind; uint16_t caller; uint16_t type; };
        const Case cases[] = {{0, 0, 0xD000}, {1, 0, 0xD030}, {3, 0, 0xD030},  // kind 3 repeats the last type
                              {2, 0x0180, 0x8001}, {2, 0x1234, 0x482C}, {9, 0, 0x482C}};
        for (const Case& c : cases) {
            const SIG_DataPacketRequest q{c.kind, 0x55, c.caller};
            SIG_DataPacketSendCode(&q);
            RunCalls(OS_TASK_CP);
            EXPECT_EQ(SIG_DataPacketGetView()->nextType, c.type) << c.kind;
            // Not keyed: nothing stays pending, so the next request is taken.
            EXPECT_EQ(SIG_DataPacketGetView()->requestPending, 0) << c.kind;
        }
        EXPECT_FALSE(Reported(SIG_PACKET_ERR_CODE_BUSY));
        // A send's completion with nothing pending (a channel load cleared
        // it) is reported, not a stop.
        SIG_DataPacketOnTxResult(0);
        EXPECT_TRUE(Reported(SIG_PACKET_ERR_NOT_PENDING));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sig_packets_test
