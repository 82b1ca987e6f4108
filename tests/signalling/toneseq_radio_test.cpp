// Tone sequences on the running radio: sends through the real transmit
// control (refusals, the keyed record on the DSP) and the decoder's
// reception with its timers and its report to the "PERS task".
#include <gtest/gtest.h>

#include <algorithm>

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_sig_adapter.h"
#include "tests/callproc/transmit/tx_support.h"
#include "drivers/audio_route.h"
#include "pers/pers_toneseq.h"
#include "drivers/audio_paths.h"
#include "signalling/tones/toneseq.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "tests/signalling/toneseq_support.h"

namespace toneseq_radio_test {

namespace {

using namespace txtest;
using tonetest::BlockValues;

std::vector<std::string> g_cb;
void AudioPath() { g_cb.push_back("path"); }
void ScanHold(uint8_t v) { g_cb.push_back("hold" + std::to_string(v)); }
bool g_busy = false;
bool RfBusy() { return g_busy; }

// Lets ms of virtual time pass; the decoder's timers reach it as the "CP
// task" would hand them over.
void RunFor(uint32_t ms) {
    auto cp = [](OS_Message* m) {
        if (m->number == 0x1010) return TONESEQ_OnTimerA();
        if (m->number == 0x1011) return TONESEQ_OnTimerB();
        CpMessage(m);
    };
    for (uint32_t t = 0; t <= ms; t += 10) {
        for (;;) {
            unsigned n = RunCalls(OS_TASK_IO_HI);
            n += drvtest::TakeMessages(OS_TASK_CP, cp);
            n += DrainTx();
            if (n == 0) break;
        }
        cyg_thread_delay(1);
    }
}

void Start(const BlockValues& v = {}) {
    StartRun();
    TONESEQ_ResetForTest();
    CP_AudioRoutesResetForTest();
    PERS_AudioPathsReset();  // path A unconfigured: the report permit holds
    SIG_SetCurrentEntry(1, 3);
    tonetest::Load(v);
    TONESEQ_Open(AudioPath, ScanHold, RfBusy);
    TONESEQ_SelectEntry(0);
    g_cb.clear();
    g_busy = false;
}

void Layout(std::vector<uint32_t> codes) {
    TONESEQ_AnalyseDecodeLayout(codes.data(), static_cast<uint32_t>(codes.size()));
}

std::vector<uint32_t> Window() {
    TONESEQ_DecoderInfo i{};
    TONESEQ_GetDecoderInfoForTest(&i);
    return std::vector<uint32_t>(i.window, i.window + i.window_count);
}
TONESEQ_DecoderInfo Info() {
    TONESEQ_DecoderInfo i{};
    TONESEQ_GetDecoderInfoForTest(&i);
    return i;
}

void Group(std::initializer_list<uint16_t> digits) {
    for (uint16_t d : digits) TONESEQ_OnDigit(d);
    TONESEQ_OnDigitEnd();
}

// ---- sending

TONESEQ_SendRecord Record(uint32_t kind, const char* text = nullptr, uint8_t slot = 0) {
    TONESEQ_SendRecord r{};
    r.kind = kind;
    r.value = 8;
    r.slot = slot;
    r.text = text;
    r.flags = 1u << 11 | 1u << 13;  // key flag, no start delay
    return r;
}

std::vector<std::vector<uint8_t>> DspSent(uint16_t id) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : dsptest::Dsp().requests()) {
        if (r.id != id) continue;
        std::vector<uint8_t> bytes;
        for (const auto& item : r.items) bytes.insert(bytes.end(), item.bytes.begin(), item.bytes.end());
        out.push_back(bytes);
    }
    return out;
}

TEST(ToneSeqSend, RefusalsLeaveTheTransmitterUntouched) {
    const Result r = OnTx([] {
        Start();
        const uint32_t machine = Machine().state;
        std::vector<std::string> want;
        for (uint32_t kind : {8u, 10u, 11u}) {
            const uint8_t slot = CP_TxAllocSlot(40, &kReqOps);
            const TONESEQ_SendRecord rec = Record(kind, nullptr, slot);
            TONESEQ_Send(&rec);
            want.push_back("result" + std::to_string(slot) + ":2048");
        }
        const uint8_t slot = CP_TxAllocSlot(40, &kReqOps);
        want.push_back("result" + std::to_string(slot) + ":2048");
        // A text of 63 digits and a "V" of two digits needs 65 tones: the
        // record cannot hold it, so the send is refused before keying.
        static char text[65];
        for (int i = 0; i < 63; ++i) text[i] = static_cast<char>('0' + i % 10);
        text[63] = 'V';
        text[64] = 0;
        TONESEQ_SendRecord big = Record(6, text, slot);
        big.a = 42;
        big.b = 2;
        TONESEQ_Send(&big);
        RunFor(100);
        EXPECT_EQ(g_req, want);
        EXPECT_FALSE(TONESEQ_HasPreparedList());
        EXPECT_EQ(Machine().state, machine);  // nothing keyed
        EXPECT_TRUE(DspSent(59).empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqSend, KeyedSendPutsTheRecordOnTheDspAndASecondSendIsBusy) {
    const Result r = OnTx([] {
        Start();
        IO_AudioRequestClient(7);
        IO_AudioApplyTxOffClientRequests();  // the encoder's client: the transmitter-off column
        // The key answers later: the list waits prepared.
        IOTXRX_SetHooksForTest(OS_FnToU32(+[](const CP_TxKeyRequest*) -> uint32_t { return 9; }), IOTXRX_GetHookB());
        const uint8_t slot = CP_TxAllocSlot(40, &kReqOps);
        TONESEQ_SendRecord rec = Record(6, "1223", slot);
        TONESEQ_Send(&rec);
        EXPECT_TRUE(TONESEQ_HasPreparedList());
        const uint8_t other = CP_TxAllocSlot(41, &kReqOps);
        TONESEQ_SendRecord second = Record(6, "9", other);
        TONESEQ_Send(&second);  // refused at once: one list is prepared
        EXPECT_EQ(g_req, (std::vector<std::string>{"result" + std::to_string(other) + ":4096"}));
        EXPECT_TRUE(DspSent(59).empty());
        CP_TxKeyResult(0);
        RunFor(300);
        const auto sent = DspSent(59);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), TONESEQ_ENCODER_RECORD_BYTES);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 6),
                  (std::vector<uint8_t>{0x10, 0x10, 0x02, 0x01, 0x03, 0x0E}));
        EXPECT_FALSE(TONESEQ_HasPreparedList());
        EXPECT_EQ(DspSent(58).size(), 1u);  // the encoder started with the activity
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The switchboard's send request 0x1809 on a tone-sequence channel: the
// record reaches the tone-sequence sender, which refuses kinds it does not
// send with its own mask and keys the others (the text from the word at 28).
// An FFSK channel's refusal by the switchboard itself is the contrast.
TEST(ToneSeqSend, SwitchboardSendRequestsReachTheSender) {
    const Result r = OnTx([] {
        Start();
        IO_AudioRequestClient(7);
        IO_AudioApplyTxOffClientRequests();
        IOTXRX_SetHooksForTest(OS_FnToU32(+[](const CP_TxKeyRequest*) -> uint32_t { return 9; }), IOTXRX_GetHookB());
        // The switchboard's slots complete to this test's registry.
        static CP_SigTxOps ops;
        ops = *CP_SigTx();
        ops.allocSlot = [](uint8_t tag) { return CP_TxAllocSlot(tag, &kReqOps); };
        CP_SigSetTxOps(&ops);
        auto* text = static_cast<char*>(OS_Malloc(8));
        std::strcpy(text, "1223");
        auto send = [&](uint32_t kind) {
            uint8_t m[40] = {};
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, SIG_MSG_SEND, OS_MSG_KIND_QUEUED};
            be::Put32(m + 8, 8);
            be::Put32(m + 12, 40u << 24 | 1u << 22);  // slot tag 40, key flag
            be::Put32(m + 16, kind);
            be::Put32(m + 28, OS_PtrToU32(text));
            be::Put32(m + 32, 1u << 14);  // no start delay
            SIG_SendRequest(reinterpret_cast<OS_Message*>(m));
        };
        SIG_SetType(SIG_TYPE_FFSK);
        send(6);
        SIG_SetType(SIG_TYPE_TONE_SEQUENCE);
        send(8);
        // (a refused slot is freed and handed out again)
        EXPECT_EQ(g_req, (std::vector<std::string>{"result0:1024", "result0:2048"}));
        send(6);
        EXPECT_TRUE(TONESEQ_HasPreparedList());
        CP_TxKeyResult(0);
        RunFor(300);
        const auto sent = DspSent(59);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 6),
                  (std::vector<uint8_t>{0x10, 0x10, 0x02, 0x01, 0x03, 0x0E}));
        CP_SigSetTxOps(nullptr);
        OS_Free(text);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- receiving

TEST(ToneSeqDecoder, GroupsAreAppendedWithAGapEach) {
    const Result r = OnTx([] {
        Start();
        Layout({0, 0, 0, 0, 0, 0, 0, 0, 3});
        Group({1});
        Group({2});
        EXPECT_EQ(Window(), (std::vector<uint32_t>{1, 16, 2, 16}));
        EXPECT_EQ(Info().state, 3u);
        EXPECT_EQ(g_cb, (std::vector<std::string>{"path", "hold1"}));
        EXPECT_EQ(Info().timer_b_ms, 140u);  // as started  // (longest gap run 1 + 1) x spacing
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqDecoder, RepeatsAndLongTones) {
    const Result r = OnTx([] {
        Start();
        Layout({0, 0, 0, 0, 0, 0, 0, 0, 3});
        // The same tone reported again with two digits held abandons the call.
        TONESEQ_OnDigit(1);
        TONESEQ_OnDigit(2);
        TONESEQ_OnDigit(2);
        EXPECT_EQ(Info().state, 5u);
        EXPECT_EQ(g_cb, (std::vector<std::string>{"path", "hold1", "hold0"}));
        TONESEQ_OnDigit(7);  // ignored until the long tone ends
        EXPECT_EQ(Info().index, 0u);
        TONESEQ_OnDigitEnd();
        EXPECT_EQ(Info().state, 6u);

        // With one digit held the second report is ignored; a repeat digit
        // stands for the digit before it.
        TONESEQ_OnDigit(5);
        TONESEQ_OnDigit(5);
        EXPECT_EQ(Info().index, 1u);
        TONESEQ_OnDigit(14);
        TONESEQ_OnDigit(5);
        TONESEQ_DecoderInfo i = Info();
        EXPECT_EQ(i.index, 3u);
        EXPECT_EQ(std::vector<uint32_t>(i.buffer, i.buffer + 3), (std::vector<uint32_t>{5, 5, 5}));
        TONESEQ_OnDigitEnd();

        // The 14th digit of a group closes it like a long tone.
        for (uint16_t d = 0; d < 13; ++d) TONESEQ_OnDigit(d);
        EXPECT_EQ(Info().state, 2u);
        TONESEQ_OnDigit(13);
        EXPECT_EQ(Info().state, 5u);
        EXPECT_TRUE(Window().empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqDecoder, TimerAWaitsForTheRestOfTheLayout) {
    const Result r = OnTx([] {
        Start();
        // Layout length 4, analysed 4 with two codes 2: one group of one
        // digit (2 codes) leaves only the codes 2 missing.
        Layout({0, 2, 2, 3});
        Group({1});
        EXPECT_EQ(Info().timer_a_ms, 70u * (4 - 2 + 3));
        // Without codes 2 the window is too short to wait for.
        Start();
        Layout({0, 0, 0, 3});
        Group({1});
        EXPECT_EQ(Info().timer_a_ms, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqDecoder, OverlappingOccurrencesTheFirstPassedOverReportsTheSecond) {
    const Result r = OnTx([] {
        BlockValues v;
        v.group_report = true;
        Start(v);
        // Layout "0": stage 2 looks for a gap, a digit, a digit 12 and a gap.
        const uint32_t tmpl[] = {7};
        TONESEQ_AddTemplateForTest(1, tmpl, 1);
        // Both groups held before the first evaluation: a long layout while
        // they arrive, then the short one.
        Layout({0, 0, 0, 0, 0, 0, 0, 0, 3});
        Group({4, 5});
        Group({7, 12});
        Layout({0});
        g_pers.clear();
        g_pers_bytes.clear();
        EXPECT_TRUE(TONESEQ_Match());
        RunFor(20);
        ASSERT_EQ(g_pers.size(), 1u);
        EXPECT_EQ(g_pers[0], 0x0C37);
        const std::vector<uint8_t>& m = g_pers_bytes[0];
        ASSERT_EQ(m.size(), 72u);
        std::vector<uint8_t> want(72, 0);
        want[13] = 3;        // the current entry
        want[23] = 1;        // report kind 1: every position matched
        want[27] = 1;        // the C mark
        want[43] = 7;        // group A
        want[58] = 1;
        want[71] = 1;        // the template's mark
        // The header's own fields (length, number, kind) sit in bytes 0..7.
        for (size_t i = 8; i < 72; ++i) EXPECT_EQ(m[i], want[i]) << "byte " << i;
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(m.data())->length, 72u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqDecoder, FinalEvaluationByTimerBClearsTheCall) {
    const Result r = OnTx([] {
        Start();
        // Three digits received of a layout of five whose last two are codes
        // 2: only the final evaluation searches the shorter candidate.
        Layout({0, 0, 0, 2, 2});
        const uint32_t tmpl[] = {1, 2, 3};
        TONESEQ_AddTemplateForTest(1, tmpl, 3);
        Group({1, 2, 3});
        EXPECT_EQ(Info().state, 3u);
        EXPECT_EQ(Info().timer_a_ms, 70u * (5 - 4 + 3));
        EXPECT_EQ(Info().timer_b_ms, 70u);
        g_pers.clear();
        RunFor(150);  // timer B first
        EXPECT_EQ(Info().state, 4u);
        EXPECT_TRUE(Window().empty());
        EXPECT_EQ(Info().idle, 1);
        EXPECT_EQ(g_cb.back(), "hold0");
        EXPECT_EQ(CP_IsSignallingMuteHeld(), 0);
        EXPECT_EQ(std::count(g_pers.begin(), g_pers.end(), 0x0C37), 1);
        RunFor(300);  // timer A finds nothing left to evaluate
        EXPECT_EQ(std::count(g_pers.begin(), g_pers.end(), 0x0C37), 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqDecoder, CandidatesBeyondTheWorkingBuffersAreNotSearched) {
    const Result r = OnTx([] {
        BlockValues v;
        v.long_match = true;
        Start(v);
        std::vector<uint32_t> codes;
        for (uint32_t i = 0; i < 49; ++i) codes.push_back(i % 2 == 0 ? 0 : 3);
        Layout(codes);
        for (int g = 0; g < 20; ++g) Group({static_cast<uint16_t>(g % 10), 12});
        EXPECT_FALSE(TONESEQ_Match());
        TONESEQ_FinalEvaluate();
        EXPECT_TRUE(Window().empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqDecoder, DigitsWhileTheDecoderIsClosedAreIgnored) {
    const Result r = OnTx([] {
        Start();
        TONESEQ_CloseDecoder();
        TONESEQ_OnDigit(3);  // a digit of another signalling system's channel
        TONESEQ_OnDigitEnd();
        EXPECT_TRUE(g_cb.empty());
        EXPECT_TRUE(Window().empty());
        // Open again: collected as usual.
        TONESEQ_Open(AudioPath, ScanHold, RfBusy);
        TONESEQ_SelectEntry(0);
        Layout({0, 0, 0, 0, 0, 0, 0, 0, 3});
        Group({3});
        EXPECT_EQ(Window(), (std::vector<uint32_t>{3, 16}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqDecoder, FindAllOccurrencesGivesOverlappingOffsets) {
    struct Case {
        std::vector<uint8_t> pattern, text;
        std::vector<uint32_t> offsets;
    };
    const Case cases[] = {
        {{1, 2, 1}, {1, 2, 1, 2, 1}, {0, 2}},
        {{1, 2, 2, 1}, {1, 2, 2, 1, 2, 2, 1}, {0, 3}},
        {{2, 2}, {2, 2, 2, 2}, {0, 1, 2}},
        {{1, 2, 1}, {1, 2, 2, 1}, {}},
        {{2, 1, 2}, {1, 2, 1, 2, 2, 1, 2}, {1, 4}},
        {{1}, {}, {}},
    };
    for (const Case& c : cases) {
        PERS_Occurrences found{};
        const bool any = PERS_FindAllOccurrences(c.pattern.data(), static_cast<uint32_t>(c.pattern.size()),
                                                 c.text.data(), static_cast<uint32_t>(c.text.size()), &found);
        EXPECT_EQ(any, !c.offsets.empty());
        EXPECT_EQ(std::vector<uint32_t>(found.offsets, found.offsets + found.count), c.offsets);
    }
    std::vector<uint8_t> long_pattern(51, 2), text(60, 2);
    PERS_Occurrences found{};
    EXPECT_FALSE(PERS_FindAllOccurrences(long_pattern.data(), 51, text.data(), 60, &found));
}

}  // namespace

}  // namespace toneseq_radio_test
