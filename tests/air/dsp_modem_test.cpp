// The DSP model's signalling modem as the host sees it through the link:
// receive started by the configuration record's start mark and stopped by a
// mode-1 flush without the modem-receive register, the bit-level sync
// search, the word formats of message 74; transmit with preamble, set-up
// words and message-18 words, the request for more (15) and the end (16);
// the level and squelch reports.
#include <gtest/gtest.h>

#include <vector>

#include "radio_hw/dsp_support.h"
#include "signalling/packets/sig_packets.h"
#include "sim/air/ffsk_station.h"

namespace dsp_modem_test {

namespace {

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Settle;
using plat::DspModel;

constexpr uint16_t kSync = 0xC4D7;

std::vector<std::vector<uint16_t>> g_74;
void Capture74(void* body) {
    const auto* p = static_cast<const uint8_t*>(body);
    std::vector<uint16_t> words;
    for (int i = 0; i < 7; ++i) words.push_back(static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]));
    words.resize(1 + words[0] / 2 < 7 ? 1 + words[0] / 2 : 7);
    g_74.push_back(words);
}

std::vector<uint8_t> Be(std::initializer_list<uint16_t> words) { return dsptest::Be(words); }

// The modem configuration record with the given sync words, start mark and
// word format (1: one MPT1327 word with its level a message).
void Configure(uint16_t mark, uint16_t format, uint16_t sync1 = kSync, uint16_t sync2 = 0, uint16_t mode = 1) {
    const auto b = Be({1500, static_cast<uint16_t>(sync2 != 0 ? 2 : 1), sync1, sync2, 0, 0x1333, 0x2000, mark, format,
                       mode});
    DSP_SendMsg13(b.data());
}

// Feeds the bits as the air delivers them: 16 at a time, back to back from
// `start` (microseconds of virtual time).
struct Feeder {
    uint64_t start;
    std::vector<uint8_t> bits;
    size_t fed = 0;
    void Push(uint16_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) bits.push_back(static_cast<uint8_t>(value >> i & 1u));
    }
    void Feed(int16_t level) {
        while (fed < bits.size()) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(16, bits.size() - fed));
            uint16_t v = 0;
            for (unsigned i = 0; i < n; ++i) v = static_cast<uint16_t>(v << 1 | bits[fed + i]);
            Dsp().ModemHear(start + DspModel::ModemBitsUs(fed), v, n, level);
            fed += n;
        }
    }
};

std::vector<std::vector<uint16_t>> Delivered() {
    Settle(1);
    drvtest::RunCalls(OS_TASK_CP);
    auto got = g_74;
    g_74.clear();
    return got;
}

TEST(DspModem, ReceiveFindsTheSyncAtAnyBitOffsetAndSendsEachWordWithItsLevel) {
    const auto r = OnDsp([] {
        g_74.clear();
        DSP_SetMessageTarget(74, Capture74);
        Feeder f{1000};
        f.Push(0b1010101, 7);  // preamble: the sync word starts at bit 7
        f.Push(kSync, 16);
        for (uint16_t w : {0x1111, 0x2222, 0x3333, 0x4444, 0x5555}) f.Push(w, 16);

        f.Feed(-700);  // no configuration yet: not receiving
        EXPECT_TRUE(Delivered().empty());

        Configure(0, 1);  // a record without the start mark does not start it
        EXPECT_FALSE(Dsp().modem_receiving());
        Configure(1, 1);
        EXPECT_TRUE(Dsp().modem_receiving());
        f.start = plat::CountsToUs(plat::Now());
        f.fed = 0;
        f.Feed(-735);
        const auto got = Delivered();
        ASSERT_EQ(got.size(), 6u);
        const uint16_t expect[6] = {kSync, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(got[i], (std::vector<uint16_t>{4, expect[i], static_cast<uint16_t>(-735)})) << i;
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Free format (word 8 = 0): the words completed by one hearing, the second
// sync word found too; a gap in the bits starts the search again, and noise
// before a sync delivers nothing.
TEST(DspModem, FreeFormatSecondSyncAndGaps) {
    const auto r = OnDsp([] {
        g_74.clear();
        DSP_SetMessageTarget(74, Capture74);
        Configure(1, 0, 0x1234, 0x7E7E, 0);
        Feeder f{plat::CountsToUs(plat::Now())};
        f.Push(0x0F0F, 16);
        f.Push(0x00, 3);
        f.Push(0x7E7E, 16);
        f.Push(0xABCD, 16);
        f.Feed(-800);
        auto got = Delivered();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], (std::vector<uint16_t>{2, 0x7E7E}));
        EXPECT_EQ(got[1], (std::vector<uint16_t>{2, 0xABCD}));

        // 10 ms of silence, then words without a sync: nothing.
        Feeder g{f.start + DspModel::ModemBitsUs(f.bits.size()) + 10000};
        g.Push(0xABCD, 16);
        g.Push(0x5555, 16);
        g.Feed(-800);
        EXPECT_TRUE(Delivered().empty());
        EXPECT_FALSE(Dsp().modem_in_sync());
    });
    EXPECT_FALSE(r.fatal);
}

// Data-packet mode (modem mode 2): the words after the sync word come free
// of their differential coding, so a stun command packet as a station sends
// it decodes in the radio's receiver; the sync word itself is as heard.
TEST(DspModem, PacketModeRemovesTheDifferentialCoding) {
    const auto r = OnDsp([] {
        g_74.clear();
        DSP_SetMessageTarget(74, Capture74);
        Configure(1, 0, 0x99A7, 0, 2);
        Feeder f{plat::CountsToUs(plat::Now())};
        for (uint16_t w : sim::DataPacketWords(0xD400, 0x03E9)) f.Push(w, 16);
        f.Feed(-800);
        std::vector<uint16_t> words;
        for (const auto& m : Delivered()) words.insert(words.end(), m.begin() + 1, m.end());
        ASSERT_EQ(words.size(), 1u + SIG_PACKET_CODED_WORDS);
        EXPECT_EQ(words[0], 0x99A7);
        uint16_t type = 0, value = 0;
        EXPECT_EQ(SIG_DataPacketDecode(&words[1], &type, &value), 1u);
        EXPECT_EQ(type, 0xD400);
        EXPECT_EQ(value, 0x03E9);
    });
    EXPECT_FALSE(r.fatal);
}

// Which codec flushes end the receiver: a mode-1 list without the modem
// register (6 with modem mode 1, 17 otherwise) does; one with it, a mode-2
// list and a common-only list do not.
TEST(DspModem, ReceiveEndsOnlyOnAModeOneFlushWithoutTheModemRegister) {
    struct Case {
        uint16_t mode;
        std::vector<uint16_t> registers;  // selector x 256 + register
        bool still_receiving;
    };
    const Case cases[] = {
        {1, {0x0000, 0x0001, 0x0006, 0x0C30}, true},
        {1, {0x0000, 0x0001, 0x0011, 0x0C30}, false},
        {2, {0x0000, 0x0001, 0x0011, 0x0C30}, true},
        {2, {0x0000, 0x0001, 0x0006, 0x0C30}, false},
        {1, {0x1218, 0x1119, 0x0C30}, true},  // mode 2
        {1, {0x0C30, 0x0C2F}, true},          // common block only
    };
    for (const Case& c : cases) {
        const auto r = OnDsp([&c] {
            Configure(1, 1, kSync, 0, c.mode);
            DSP_SendMsg25(c.registers.data(), static_cast<uint16_t>(c.registers.size()));
            EXPECT_EQ(Dsp().modem_receiving(), c.still_receiving) << c.mode << " " << c.registers.size();
        });
        EXPECT_FALSE(r.fatal);
    }
}

struct TxEvent {
    DspModel::ModemTx::Kind kind;
    uint64_t time;
    uint16_t bits;
    unsigned count;
};

uint64_t SentAtUs(uint16_t id, unsigned nth = 0) {
    for (const DspModel::Sent& s : Dsp().sent()) {
        if (s.id == id && nth-- == 0) return plat::CountsToUs(s.time);
    }
    return 0;
}
unsigned SentCount(uint16_t id) {
    unsigned n = 0;
    for (const DspModel::Sent& s : Dsp().sent()) n += s.id == id;
    return n;
}

// Transmit: nothing until keyed; then the preamble from the lead time on,
// the set-up words of the level record, the words of message 18; 15 when
// the last queued word starts, 16 after the last bit; the set-up words go
// once, and words after the end are not sent.
TEST(DspModem, TransmitPreambleSetupWordsAndMessage18) {
    const auto r = OnDsp([] {
        std::vector<TxEvent> tx;
        Dsp().SetModemTxSink([&tx](const DspModel::ModemTx& e) { tx.push_back({e.kind, e.time_us, e.bits, e.count}); });
        const auto level = Be({10960, 0, 2, 0xC4D7, 0x1234, 0, 0, 20, 1});
        DSP_SendMsg14(level.data());
        DSP_SendMsg81(1);
        EXPECT_TRUE(tx.empty()) << "not keyed";
        DSP_SendMsg4();
        const uint64_t keyed = plat::CountsToUs(plat::Now());
        const uint8_t more[2] = {0xBE, 0xEF};
        DSP_SendMsg18(more, 1);
        ASSERT_FALSE(tx.empty());
        const uint64_t first = tx[0].time;
        EXPECT_EQ(tx[0].kind, DspModel::ModemTx::Kind::kStart);
        EXPECT_GE(first, keyed + DspModel::kModemLeadUs);
        EXPECT_LE(first, keyed + DspModel::kModemLeadUs + 50);

        Settle(10);
        drvtest::RunCalls(OS_TASK_CP);
        // The bit stream: 20 preamble bits (1010...), the two set-up words, the word of 18.
        std::vector<uint8_t> bits;
        for (const TxEvent& e : tx) {
            if (e.kind != DspModel::ModemTx::Kind::kBits) continue;
            for (unsigned i = e.count; i-- > 0;) bits.push_back(static_cast<uint8_t>(e.bits >> i & 1u));
        }
        std::vector<uint8_t> want;
        for (int i = 0; i < 20; ++i) want.push_back(i % 2 == 0 ? 1 : 0);
        for (uint16_t w : {0xC4D7, 0x1234, 0xBEEF}) {
            for (int i = 15; i >= 0; --i) want.push_back(static_cast<uint8_t>(w >> i & 1u));
        }
        EXPECT_EQ(bits, want);
        ASSERT_EQ(tx.back().kind, DspModel::ModemTx::Kind::kEnd);
        const uint64_t end = first + DspModel::ModemBitsUs(68);
        EXPECT_NEAR(static_cast<double>(tx.back().time), static_cast<double>(end), 2.0);
        // Asked when the last word started (the word of 18 came before the
        // set-up words' ask was due); ended after the last bit.
        ASSERT_EQ(SentCount(15), 1u);
        EXPECT_NEAR(static_cast<double>(SentAtUs(15)), static_cast<double>(end - DspModel::ModemBitsUs(16)), 3.0);
        ASSERT_EQ(SentCount(16), 1u);
        EXPECT_NEAR(static_cast<double>(SentAtUs(16)), static_cast<double>(end), 3.0);
        EXPECT_FALSE(Dsp().modem_transmitting());

        // Late words are not sent; a new start sends no set-up words again.
        const size_t before = tx.size();
        DSP_SendMsg18(more, 1);
        EXPECT_EQ(tx.size(), before);
        DSP_SendMsg81(0);
        DSP_SendMsg81(1);
        Settle(10);
        unsigned new_bits = 0;
        for (size_t i = before; i < tx.size(); ++i) {
            if (tx[i].kind == DspModel::ModemTx::Kind::kBits) new_bits += tx[i].count;
        }
        EXPECT_EQ(new_bits, 20u) << "the preamble only";
        EXPECT_EQ(SentCount(16), 2u);
        // Dekeying cuts a transmission short: its end goes to the sink, no 16.
        DSP_SendMsg81(0);
        DSP_SendMsg81(1);
        ASSERT_TRUE(Dsp().modem_transmitting());
        DSP_SendMsg5();
        EXPECT_FALSE(Dsp().modem_transmitting());
        EXPECT_EQ(tx.back().kind, DspModel::ModemTx::Kind::kEnd);
        Settle(10);
        EXPECT_EQ(SentCount(16), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<std::pair<uint16_t, int16_t>> g_levels;
std::vector<uint16_t> g_squelch;
void CaptureLevel(void* body) {
    const auto* p = static_cast<const uint8_t*>(body);
    g_levels.push_back({static_cast<uint16_t>(p[0] << 8 | p[1]), static_cast<int16_t>(p[2] << 8 | p[3])});
}
void CaptureSquelch(void* body) {
    const auto* p = static_cast<const uint8_t*>(body);
    g_squelch.push_back(static_cast<uint16_t>(p[0] << 8 | p[1]));
}

// Level reports carry threshold state bits with hysteresis; the level
// query answers the last level; squelch reports only changes, and the
// state again at each start of the squelch reports.
TEST(DspModem, LevelReportsQueryAndSquelch) {
    const auto r = OnDsp([] {
        g_levels.clear();
        g_squelch.clear();
        DSP_SetMessageTarget(1, CaptureLevel);
        DSP_SetMessageTarget(5, CaptureSquelch);
        // Pairs {low, high}: {-1100, -1060} and {-800, -760}.
        const auto pairs = Be({static_cast<uint16_t>(-1100), static_cast<uint16_t>(-1060), static_cast<uint16_t>(-800),
                               static_cast<uint16_t>(-760), 0, 0, 0, 0, 0, 0});
        const uint8_t zeros[10] = {};
        DSP_SendMsg41(1, pairs.data(), zeros, 2);
        for (int16_t level : {-1200, -1050, -1080, -1110, -700, -790, -810}) Dsp().ReportLevel(level);
        Dsp().ReportSquelch(true);
        Dsp().ReportSquelch(true);
        Dsp().ReportSquelch(false);
        Settle(1);
        drvtest::RunCalls(OS_TASK_IO_HI);
        drvtest::RunCalls(OS_TASK_CP);
        const std::vector<std::pair<uint16_t, int16_t>> want = {
            {0, -1200}, {1, -1050}, {1, -1080}, {0, -1110}, {3, -700}, {3, -790}, {1, -810}};
        EXPECT_EQ(g_levels, want);
        EXPECT_EQ(g_squelch, (std::vector<uint16_t>{1, 0}));
        uint16_t value = 0;
        EXPECT_EQ(DSP_QueryLevel35(&value), 0);
        EXPECT_EQ(static_cast<int16_t>(value), -810);
        // The start of the squelch reports (request 70) reports the state
        // again, unchanged or not: the host forgot its last report.
        DSP_SendMsg70();
        Dsp().ReportSquelch(true);
        DSP_SendMsg70();
        Settle(1);
        drvtest::RunCalls(OS_TASK_IO_HI);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_squelch, (std::vector<uint16_t>{1, 0, 0, 1, 1}));
    });
    EXPECT_FALSE(r.fatal);
}

// A board with no air (noise floor reports on): nothing ever reports a
// level or opens the squelch, yet a receiver on an empty channel measures
// its own noise and its squelch is closed. The start of the squelch reports
// (request 70) says closed, and the level query answers the noise floor
// until a level is reported. Without noise floor reports (a test or an air
// that gives the levels itself) the model stays silent until told.
TEST(DspModem, NoAirReceiverHearsItsNoise) {
    struct Case {
        bool noise_floor;
        std::vector<uint16_t> squelch_after_70;
        int16_t level;
    };
    for (const Case& c : {Case{true, {0}, DspModel::kNoiseFloorLevel}, Case{false, {}, 0}}) {
        const auto r = OnDsp([&c] {
            g_squelch.clear();
            Dsp().SetNoiseFloorReports(c.noise_floor);
            DSP_SetMessageTarget(5, CaptureSquelch);
            DSP_SendMsg70();
            Settle(1);
            drvtest::RunCalls(OS_TASK_IO_HI);
            drvtest::RunCalls(OS_TASK_CP);
            EXPECT_EQ(g_squelch, c.squelch_after_70) << "noise floor " << c.noise_floor;
            uint16_t value = 1;
            EXPECT_EQ(DSP_QueryLevel35(&value), 0);
            EXPECT_EQ(static_cast<int16_t>(value), c.level) << "noise floor " << c.noise_floor;
            // A level reported is the level measured from then on.
            Dsp().ReportLevel(-900);
            EXPECT_EQ(DSP_QueryLevel35(&value), 0);
            EXPECT_EQ(static_cast<int16_t>(value), -900);
            Dsp().SetNoiseFloorReports(false);
        });
        EXPECT_FALSE(r.fatal);
    }
}

}  // namespace

// A long run keeps only the recent logs: with a limit, the request and
// chunk logs stay within twice the limit and keep the newest entries.
namespace {
TEST(DspModelLog, LimitKeepsTheNewestEntries) {
    const auto r = OnDsp([] {
        Dsp().SetLogLimit(8);
        for (uint16_t i = 0; i < 100; ++i) {
            DSP_SendMsg13(dsptest::Be({1500, 1, 0xC4D7, 0, 0, 0x1333, 0x2000, 0, 1, i}).data());
            if (i % 10 == 9) Settle(1);
        }
        Settle(2);
        EXPECT_LE(Dsp().requests().size(), 16u);
        EXPECT_GE(Dsp().requests().size(), 8u);
        EXPECT_LE(Dsp().chunk_headers().size(), 16u);
        const auto& last = Dsp().requests().back().items.at(0).bytes;
        EXPECT_EQ(last.at(19), 99);
        Dsp().SetLogLimit(0);
    });
    EXPECT_FALSE(r.fatal);
}
}  // namespace

}  // namespace dsp_modem_test
