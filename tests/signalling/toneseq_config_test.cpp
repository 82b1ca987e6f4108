// Tone sequences from the configuration: the channel layout's segments and
// their bounds, the channel parameter block and the decoder record on the
// DSP, and a send whose layout needs more segments than a sequence holds.
#include <gtest/gtest.h>

#include "tests/callproc/transmit/tx_support.h"
#include "drivers/audio_route.h"
#include "pers/pers_toneseq.h"
#include "radio_hw/rf_support.h"
#include "signalling/tones/toneseq.h"
#include "tests/signalling/toneseq_support.h"

namespace toneseq_config_test {

namespace {

using namespace txtest;

// The default configuration with network 0 on tone-sequence system 0, whose
// identity digits of kind 0 are "1 2 3" (digit list 1) and of kind 10 "4"
// (digit list 2).
rftest::Db0 Config() {
    rftest::Db0 db(1);
    // In the layouts below, code 4 gives the kind 0 segment with 1 2 3 and code 0 the kind 10
    // segment with 4.
    db.Entries(0x1E, 3).Short(0x011E02, 1, {1, 2, 3}).Short(0x011E02, 2, {4});
    db.Short(0x014C00, 0, {1}).Short(0x014C01, 0, {2});
    return db;
}

// Flattens a sequence into one list per segment, the kind first and its digits after it, so that
// expectations can be written as literals: {0, 1, 2, 3} is kind 0 with digits 1 2 3, and {8} is a
// kind 8 segment that is still empty.
std::vector<std::vector<uint32_t>> Segments(const TONESEQ_Sequence* s) {
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t i = 0; i < s->count; ++i) {
        std::vector<uint32_t> seg{s->segments[i]->kind};
        // The end code is not stored when all 14 places hold digits, so the index bound has to
        // stop the scan as well.
        for (uint32_t j = 0; j < 14 && s->segments[i]->digits[j] != TONE_END; ++j) {
            seg.push_back(s->segments[i]->digits[j]);
        }
        out.push_back(seg);
    }
    return out;
}

// Hands out the same static sequence each time, emptied and with its segment pointers set. A
// second call wipes what the first caller built, so results must be compared before the next call.
TONESEQ_Sequence* Fresh() {
    static TONESEQ_Segment seg[TONESEQ_SEGMENTS];
    static TONESEQ_Sequence s;
    s.count = 0;
    for (uint32_t i = 0; i < TONESEQ_SEGMENTS; ++i) {
        seg[i] = TONESEQ_Segment{};
        s.segments[i] = &seg[i];
    }
    return &s;
}

TEST(ToneSeqConfig, LayoutSegmentsDropLeadingGapsAndCutGapRuns) {
    const Result r = OnTx([] {
        StartTransmitSide();
        TONESEQ_ResetForTest();
        struct Case {
            std::vector<uint32_t> layout;
            std::vector<std::vector<uint32_t>> segments;
            uint32_t digits;
        };
        // One digit code followed by 20 gap codes: the gap run is cut to 12 pauses, which with the
        // digits 1 2 3 makes the expected count of 15.
        std::vector<uint32_t> long_gaps{4};
        for (int i = 0; i < 20; ++i) long_gaps.push_back(3);
        const std::vector<uint32_t> twelve(12, 16);
        std::vector<uint32_t> cut{11};
        cut.insert(cut.end(), twelve.begin(), twelve.end());
        // In the first case the two leading 3s vanish, 4 gives three digits, 2 an empty kind 8
        // segment and the last 3 one pause: 3 + 0 + 1 = 4 digits. In the second, neighbouring
        // equal codes share a segment: 3, 3 become one kind 11 segment with two pauses, and 2, 2 a
        // single kind 8, so 1 + 2 + 0 = 3.
        const Case cases[] = {
            {{3, 3, 4, 2, 3}, {{0, 1, 2, 3}, {8}, {11, 16}}, 4},
            {{0, 3, 3, 2, 2}, {{10, 4}, {11, 16, 16}, {8}}, 3},
            {long_gaps, {{0, 1, 2, 3}, cut}, 15},
        };
        for (const Case& c : cases) {
            // The layout has to be in the loaded configuration before TONESEQ_ReadLayout, and read
            // before the build, or the build would work on the previous case.
            Config().Short(0x011D01, 0, c.layout).Load();
            TONESEQ_ReadLayout(0);
            TONESEQ_Sequence* s = Fresh();
            uint8_t flag = 0;
            EXPECT_EQ(TONESEQ_BuildFromLayout(0, s, &flag), c.digits);
            EXPECT_EQ(Segments(s), c.segments);
        }
        // A pause count above what a segment holds is cut too.
        Config().Set(0x013103, 0, {20}).Load();
        uint32_t digits[14];
        PERS_TonePauseRun(0, digits, 1);
        // The limit passed here is 14, so a count of 12 comes from an end code at index 12 and not
        // from the limit.
        EXPECT_EQ(TONESEQ_CountDigits(digits, 14, TONE_END), 12u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqConfig, ASendNeedingATenthSegmentIsRefused) {
    const Result r = OnTx([] {
        StartTransmitSide();
        TONESEQ_ResetForTest();
        std::vector<uint32_t> layout;
        // Codes 0 and 3 alternate, so no neighbours can share a segment and the 24 codes ask for
        // 24 segments.
        for (int i = 0; i < 24; ++i) layout.push_back(i % 2 == 0 ? 0 : 3);
        Config().Short(0x011D01, 0, layout).Entries(0x4C, 2).Short(0x014C01, 1, {2}).Load();
        tonetest::Load();
        TONESEQ_ReadLayout(0);
        SIG_SetCurrentEntry(1, 0);
        tonetest::g_codes.clear();
        // The sink is in place only around the send, and the codes were cleared before it, so the
        // count of 1 below belongs to this send alone.
        SYSERR_SetReportSink(tonetest::Seen);
        const uint32_t machine = Machine().state;
        const uint8_t slot = CP_TxAllocSlot(40, &kReqOps);
        TONESEQ_SendRecord rec{};
        rec.kind = 4;
        rec.value = 8;
        rec.slot = slot;
        rec.number = 1;  // any number but 0 builds from the layout
        // With the key flag set, the unchanged machine state at the end shows that the refusal
        // came before any keying.
        rec.flags = 1u << 11;
        TONESEQ_Send(&rec);
        SYSERR_SetReportSink(nullptr);
        EXPECT_EQ(g_req, (std::vector<std::string>{"result" + std::to_string(slot) + ":2048"}));
        EXPECT_EQ(tonetest::Count(TONESEQ_ERR_TOO_MANY_SEGMENTS), 1u);
        // A list left prepared here would make the next send fail as busy.
        EXPECT_FALSE(TONESEQ_HasPreparedList());
        EXPECT_EQ(Machine().state, machine);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ToneSeqConfig, ParameterBlockAndTheDecoderRecordOnTheDsp) {
    const Result r = OnTx([] {
        StartTransmitSide();
        TONESEQ_ResetForTest();
        // A tone value one below the reference converts to -9.
        Config()
            .Set(0x011535, 0, {320})
            .Set(0x013004, 0, {1499, 1501, 1500, 1084, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
            .Load();
        uint8_t block[TONESEQ_BLOCK_BYTES];
        TONESEQ_LoadChannelBlock(0, 0, block);
        EXPECT_EQ(be::Get16(block + toneseq_block::kDigitTime), 70u);
        EXPECT_EQ(block[toneseq_block::kRepeatDigit], 14u);
        EXPECT_EQ(block[toneseq_block::kGroupDigit], 10u);
        EXPECT_EQ(be::Get32(block + toneseq_block::kTxTone), TONE_NONE);
        // Filling the caller's block does not put it into effect; the window changes only with
        // TONESEQ_LoadParams below.
        EXPECT_EQ(TONESEQ_GetDecodeWindow(), 0u);  // nothing loaded yet

        dsptest::Dsp().ClearLog();
        IO_AudioRequestClient(6);
        IO_AudioApplyClientRequests();
        // Requests caused by the audio routing are dropped here, so that the exact list of ids
        // compared below holds only what loading the parameters sends.
        dsptest::Dsp().ClearLog();
        TONESEQ_LoadParams(block);
        Pass(20);
        EXPECT_EQ(TONESEQ_GetDecodeWindow(), 320u);
        std::vector<uint16_t> ids;
        std::vector<uint8_t> rec54;
        for (const auto& q : dsptest::Dsp().requests()) {
            ids.push_back(q.id);
            if (q.id == 54) {
                // The items of request 54 are joined in order, which gives the record as one run
                // of bytes.
                for (const auto& item : q.items) rec54.insert(rec54.end(), item.bytes.begin(), item.bytes.end());
            }
        }
        EXPECT_EQ(ids, (std::vector<uint16_t>{54, 56}));
        // This must be an ASSERT: the word reads below index the vector without a bounds check.
        ASSERT_EQ(rec54.size(), TONESEQ_DECODER_CONFIG_BYTES);
        auto word = [&rec54](uint32_t w) { return static_cast<uint16_t>(rec54[2 * w] << 8 | rec54[2 * w + 1]); };
        EXPECT_EQ(word(0), 70u);
        EXPECT_EQ(word(1), 70u);
        EXPECT_EQ(word(3), 1500u);   // the reference
        EXPECT_EQ(word(4), 100u);
        EXPECT_EQ(word(5), 1981u);   // the first value of 0x13002 as it is
        EXPECT_EQ(word(21), 0xFFF7u);  // 1499: -8.19 rounds down to -9
        EXPECT_EQ(word(22), 8u);
        EXPECT_EQ(word(23), 0u);
        // The difference 1084 - 1500 = -416 is multiplied by 33554 and shifted right by 12, which
        // gives -3407.8, rounded down to -3408 or 0xF2B0. The sixteen values of 0x013004 take
        // words 21 to 36, so word 37 starts the next list: 1921 - 1500 = 421 gives 3448.
        EXPECT_EQ(word(24), 0xF2B0u);  // 1084: -3407.8 -> -3408
        EXPECT_EQ(word(37), 3448u);    // 0x13003's first value 1921
        // The record kept in memory must match the sent one in all 106 bytes, or 53 words.
        EXPECT_EQ(std::vector<uint8_t>(TONESEQ_DecoderConfigRecord(), TONESEQ_DecoderConfigRecord() + 106), rec54);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace toneseq_config_test
