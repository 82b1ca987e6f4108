// The DMR MAC adapter against the DSP model: timeslot codes, what reaches
// layer 2 and the console trace of received and sent bursts, the 500 ms
// supervision of the DSP's answers, the channel start's and the tune's
// answers. Layer 2 and the radio hardware's DMR side are the recording
// least forms; answers of the "IO_HI task" are given by hand.
#include "dmr/mac/dmr_mac.h"

#include <gtest/gtest.h>

#include "tests/dmr/mac/mac_support.h"

namespace dmr_mac_test {

namespace {

using namespace mactest;

// Builds a message 66 payload: slot, number, 28 ascending bytes packed two to a word, type and a
// closing zero, all big-endian. With first 0x10 the data words are 0x1011, 0x1213 and so on up to
// 0x2A2B. Keep first at 0xE4 or below: beyond that the low byte passes 255 and its carry spills
// into the high byte of the same word.
std::vector<uint8_t> BurstPayload(uint16_t slot, uint16_t number, uint16_t type, uint8_t first) {
    std::vector<uint16_t> w = {slot, number};
    for (uint16_t i = 0; i < 14; ++i) w.push_back(static_cast<uint16_t>((first + 2 * i) << 8 | (first + 2 * i + 1)));
    w.push_back(type);
    w.push_back(0);
    std::vector<uint8_t> b;
    for (uint16_t v : w) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

TEST(DmrMac, TimeslotCodesAndBurstNumbers) {
    // The two top bits select the code and the rest is ignored: 01 gives 0, 10 gives 1, and both
    // 11 and 00 give 2.
    const struct {
        uint16_t word;
        uint16_t code;
    } words[] = {{0x4123, 0}, {0x8123, 1}, {0xC123, 2}, {0x0123, 2}};
    for (const auto& c : words) EXPECT_EQ(DMR_MacSlotCode(c.word), c.code) << std::hex << c.word;
    // The way back is not a full inverse: code 2 yields 0xC000 even if it came from a word with no
    // top bits, and codes above 2 yield 0.
    const uint16_t bits[] = {0x4000, 0x8000, 0xC000, 0, 0};
    for (uint16_t code = 0; code < 5; ++code) EXPECT_EQ(DMR_MacChannelBits(code), bits[code]) << code;
    DMR_L2BurstTime t;
    // The burst number is twice the frame plus the slot, so the largest value, 65535, splits into
    // frame 32767 and slot 1 and must join again without loss.
    DMR_MacBurstTime(65535, &t);
    EXPECT_EQ(t.frame, 32767u);
    EXPECT_EQ(t.slot, 1u);
    EXPECT_EQ(DMR_MacBurstNumber(&t), 65535u);
    DMR_MacResetForTest();
    DMR_MacSetReference(2);
    // The distance is a grade, not a difference: 0 for the reference itself, 1 up to ten bursts
    // away on either side, 2 beyond that. The difference wraps at 65536, so with reference 2 the
    // number 65528 is ten back (grade 1) and 65527 is eleven back (grade 2).
    const struct {
        uint16_t number;
        uint32_t distance;
    } dist[] = {{2, 0}, {12, 1}, {13, 2}, {65535, 1}, {65528, 1}, {65527, 2}};
    for (const auto& c : dist) {
        DMR_MacBurstTime(c.number, &t);
        EXPECT_EQ(DMR_MacBurstDistance(&t), c.distance) << c.number;
    }
}

// The body runs inside OnDsp, whose result tells whether the radio was stopped; the check after it
// therefore also catches a stop that would have cut the body short.
TEST(DmrMac, ReceivedBurstsReachLayerTwoExceptTestVoiceAndAreTraced) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_MacSetTraceMode(1);
        Indicate(66, BurstPayload(1, 7, DMR_L2_BURST_TV, 0x10));
        EXPECT_EQ(STANDIN_Count("DMR_L2OnBurst"), 0u);
        // Texts empties the queue as it reads, so each comparison covers just the lines written
        // since the previous call.
        EXPECT_EQ(Texts(), (std::vector<std::string>{"<TV: 10 11 12 13 14 15 16 17 18 "}));
        EXPECT_EQ(Air().count, 1u);

        Indicate(66, BurstPayload(1, 7, DMR_L2_BURST_CK, 0xA0));
        ASSERT_EQ(STANDIN_Count("DMR_L2OnBurst"), 1u);
        // This points at the single record the layer 2 tap overwrites with each burst, so it must
        // be read before another one is indicated.
        const L2Input* got = &LastL2Burst();
        EXPECT_EQ(got->bits, 0x8000u);
        // Burst number 7 is 2 * 3 + 1, hence frame 3 and slot 1.
        EXPECT_EQ(got->time.frame, 3u);
        EXPECT_EQ(got->time.slot, 1u);
        EXPECT_EQ(got->burst.type, DMR_L2_BURST_CK);
        EXPECT_EQ(got->burst.payload[0], 0xA0);
        // Layer 2 gets all 28 bytes, while the trace line below shows the first 12 of them.
        EXPECT_EQ(got->burst.payload[27], 0xA0 + 27);
        EXPECT_EQ(Texts(), (std::vector<std::string>{"<CK: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB "}));
        EXPECT_EQ(Air().data_type, DMR_MAC_AIR_CONTROL);

        // A type the DSP does not share prints its number; a slot above 2
        // is reported and goes no further.
        Indicate(66, BurstPayload(3, 8, 13, 0));
        // The refused burst still leaves its trace line, here the prefix without any bytes; the
        // layer 2 count stays at the 1 from the CK burst.
        EXPECT_EQ(Texts(), (std::vector<std::string>{"<FF: "}));
        EXPECT_TRUE(dsptest::Reported(473));
        EXPECT_EQ(STANDIN_Count("DMR_L2OnBurst"), 1u);

        // D1 is 24 bytes: the line stops at 94 characters.
        Indicate(66, BurstPayload(0, 8, DMR_L2_BURST_D1, 0));
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u);
        // The prefix takes 5 characters and each byte 3, so the 24 bytes make 77 characters and
        // fit below the limit.
        EXPECT_EQ(texts[0].size(), 5u + 3u * 24u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrMac, TraceModeZeroWritesNothingButFeedsTheAirMonitor) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_MacSetTraceMode(0);
        // A data header announcing data (format 3), then a block: 4, then 5;
        // a header of format 2 (no data follows), then a block: 6.
        const struct {
            // The order of the rows matters, because how a data block is classed depends on the
            // header before it. The low four bits of the header's first byte are the format: 0x4D
            // carries format 13 and, like format 3, makes the following block a data block.
            uint16_t type;
            uint8_t first;
            uint32_t air;
        } steps[] = {{DMR_L2_BURST_DH, 0x03, DMR_MAC_AIR_DATA_HEADER}, {DMR_L2_BURST_D2, 0, DMR_MAC_AIR_DATA_BLOCK},
                     {DMR_L2_BURST_DH, 0x02, DMR_MAC_AIR_DATA_HEADER}, {DMR_L2_BURST_D3, 0, DMR_MAC_AIR_OTHER_BLOCK},
                     {DMR_L2_BURST_DH, 0x4D, DMR_MAC_AIR_DATA_HEADER}, {DMR_L2_BURST_D1, 0, DMR_MAC_AIR_DATA_BLOCK},
                     {DMR_L2_BURST_LC, 0, DMR_MAC_AIR_VOICE_LC},     {DMR_L2_BURST_TC, 0, DMR_MAC_AIR_TERMINATOR},
                     {DMR_L2_BURST_ID, 0, DMR_MAC_AIR_IDLE},         {DMR_L2_BURST_US, 0, DMR_MAC_AIR_UNKNOWN}};
        uint32_t n = 0;
        for (const auto& s : steps) {
            Indicate(66, BurstPayload(0, 4, s.type, s.first));
            // The monitor must see one event per burst, even for a type it classes as unknown; a
            // skipped or doubled event shows up at the row that caused it.
            EXPECT_EQ(Air().count, ++n);
            EXPECT_EQ(Air().direction, 0u);
            EXPECT_EQ(Air().data_type, s.air) << "type " << s.type;
        }
        EXPECT_EQ(Air().length, 12u);
        // The embedded record arrives in a message of its own that has no type word, so the
        // adapter supplies the type. Layer 2 gets ten bytes, the last being 0x0A, but the monitor
        // is given a length of nine.
        Indicate(67, Payload({0, 6, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0}));
        EXPECT_EQ(Air().data_type, DMR_MAC_AIR_EMBEDDED);
        EXPECT_EQ(Air().length, 9u);
        EXPECT_EQ(LastL2Burst().burst.type, DMR_L2_BURST_ES);
        EXPECT_EQ(LastL2Burst().burst.payload[9], 0x0A);
        // This message has no burst number: the six data bytes follow the slot directly, which
        // puts 0x66 at index 5.
        Indicate(68, Payload({1, 0x1122, 0x3344, 0x5566}));
        EXPECT_EQ(Air().data_type, DMR_MAC_AIR_SHORT_LC);
        EXPECT_EQ(LastL2Burst().burst.type, DMR_L2_BURST_CS);
        EXPECT_EQ(LastL2Burst().burst.payload[5], 0x66);
        // Burst number 9 is 2 * 4 + 1, so the frame is 4; the two data bytes come right after the
        // number.
        Indicate(70, Payload({1, 9, 0xBEEF, 0, 0}));
        EXPECT_EQ(LastL2Burst().burst.type, DMR_L2_BURST_RC);
        EXPECT_EQ(LastL2Burst().time.frame, 4u);
        EXPECT_EQ(Air().bytes[0], 0xBE);
        EXPECT_TRUE(Texts().empty());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrMac, SentBurstsTravelAsMessage110AndAreTracedWhenSent) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_MacSetTraceMode(1);
        // Burst sent with nothing pending: reported, still passed on.
        Indicate(62, Payload({0, 0}));
        EXPECT_TRUE(dsptest::Reported(424));
        EXPECT_EQ(STANDIN_Count("DMR_L2OnTxResult"), 1u);
        EXPECT_TRUE(Texts().empty());

        // Ascending bytes make a swapped or shifted byte visible in the words of the request.
        DMR_L2Burst b{};
        b.type = DMR_L2_BURST_CK;
        for (uint8_t i = 0; i < 28; ++i) b.payload[i] = i;
        DMR_L2BurstTime t{5, 0, 1};
        // Only the top bits of the first argument choose the slot: 0x8001 is sent as slot code 1.
        // Frame 5 with slot 1 becomes burst number 11, and the arguments 3, 7, 8 and 9 travel
        // unchanged.
        DMR_MacSendBurst(0x8001, 3, &t, 7, 8, 9, &b);
        ASSERT_NE(Dsp().LastRequest(110), nullptr);
        std::vector<uint16_t> want = {1, 3, 11, 7, 8, 9};
        for (uint8_t i = 0; i < 28; i += 2) want.push_back(static_cast<uint16_t>(i << 8 | (i + 1)));
        want.push_back(DMR_L2_BURST_CK);
        EXPECT_EQ(Words(*Dsp().LastRequest(110)), want);
        // Sending starts the 500 ms watch and keeps the burst's type as pending until the DSP
        // reports it sent.
        EXPECT_EQ(DMR_MacGetState()->supervision, DMR_MAC_SUP_BURST);
        EXPECT_EQ(DMR_MacGetState()->pending_type, DMR_L2_BURST_CK);

        // A second burst before the first is sent: 309, replaced.
        b.type = DMR_L2_BURST_DH;
        DMR_MacSendBurst(0x8001, 3, &t, 7, 8, 9, &b);
        EXPECT_TRUE(dsptest::Reported(309));
        // One sent indication settles both requests: it ends the watch, clears the pending type
        // and traces the replacement. The replaced CK burst gets no line, and sending alone wrote
        // none either, or the list below would hold more than one text.
        Indicate(62, Payload({1, 0}));
        EXPECT_EQ(DMR_MacGetState()->supervision, DMR_MAC_SUP_NONE);
        EXPECT_EQ(DMR_MacGetState()->pending_type, DMR_L2_BURST_NONE);
        EXPECT_EQ(Texts(), (std::vector<std::string>{">DH: 00 01 02 03 04 05 06 07 08 09 0A 0B "}));
        EXPECT_EQ(Air().direction, 1u);
        EXPECT_EQ(STANDIN_Value(0), 0x8000u);

        // A failed send is not traced.
        DMR_MacSendBurst(0x4001, 0, &t, 0, 0, 0, &b);
        // Slot 0 with result 5: layer 2 still receives the result, so it learns of the failure
        // even though nothing is printed.
        Indicate(62, Payload({0, 5}));
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(STANDIN_Value(1), 5u);

        // The embedded LC: both records traced, one message 111.
        DMR_L2Burst lc{DMR_L2_BURST_ES, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
        DMR_L2Burst en{DMR_L2_BURST_EN, {0xAB, 0xCD}};
        // The message joins both records after the slot code: five words from the first and one
        // from the second. All ten bytes of the first are sent, although its trace line shows
        // nine.
        DMR_MacSendEmbeddedLc(0xC001, &lc, &en);
        ASSERT_NE(Dsp().LastRequest(111), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(111)),
                  (std::vector<uint16_t>{2, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0xABCD}));
        EXPECT_EQ(Texts(), (std::vector<std::string>{">ES: 01 02 03 04 05 06 07 08 09 ", ">EN: AB CD "}));
        // The records are told apart by type, not just by position: in the wrong order nothing is
        // sent, and the count of message 111 stays at 1.
        DMR_MacSendEmbeddedLc(0xC001, &en, &lc);
        EXPECT_EQ(Dsp().CountRequests(111), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// A type that travels in a message of its own is a caller's error here, and the adapter stops the
// radio with the offending type as the information word.
TEST(DmrMac, ABurstTypeOfItsOwnMessageCannotBeSent) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_L2Burst b{};
        b.type = DMR_L2_BURST_CS;
        DMR_L2BurstTime t{};
        DMR_MacSendBurst(0x4000, 0, &t, 0, 0, 0, &b);
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.info, DMR_L2_BURST_CS);
}

// Each supervised operation stops the radio when the DSP stays silent for
// 500 ms, naming the operation; an answer at 490 ms ends the watch.
struct Supervised {
    // This is both the supervision state while the operation runs and the information word of the
    // stop when no answer comes.
    uint32_t code;
    uint16_t request_id;  // the DSP request, withheld so the model stays silent
    void (*start)();
    // The indication that ends this operation's watch, with the payload to deliver in it.
    uint32_t answer_id;
    std::vector<uint8_t> answer;
};

const Supervised kSupervised[] = {
    {DMR_MAC_SUP_CHANNEL_STOP, 105, [] { DMR_MacStopChannel(nullptr); }, 65, Payload({0})},
    {DMR_MAC_SUP_VOICE_START, 108, [] { DMR_MacStartVoice(0x4000, 1, 2); }, 61, Payload({0, 0})},
    {DMR_MAC_SUP_VOICE_STOP, 109, [] { DMR_MacStopVoice(0x4000); }, 63, Payload({0})},
    {DMR_MAC_SUP_BURST, 110,
     [] {
         DMR_L2Burst b{};
         DMR_L2BurstTime t{};
         DMR_MacSendBurst(0x4000, 0, &t, 0, 0, 0, &b);
     },
     62, Payload({0, 0})},
};

// The test bodies capture nothing and reach the current row through this pointer, so it has to be
// set before OnDsp is called.
const Supervised* g_case = nullptr;

TEST(DmrMac, AMissingDspAnswerStopsTheRadioNamingTheOperation) {
    for (const Supervised& c : kSupervised) {
        g_case = &c;
        const Result late = OnDsp([] {
            Fresh();
            dsptest::Dsp().SetReply(g_case->request_id, {.withheld = true});
            g_case->start();
            // A tick is 10 ms, so 49 ticks are 490 ms. No expiry may be queued yet, and two more
            // ticks pass the 500 ms limit.
            cyg_thread_delay(49);
            EXPECT_EQ(RunCalls(OS_TASK_CP), 0u);
            cyg_thread_delay(2);
            // The expiry is merely posted when the time runs out; the stop happens when the "CP
            // task" handles it. The failure after this call is reached if the radio was not
            // stopped.
            RunCalls(OS_TASK_CP);
            ADD_FAILURE() << "no stop after 510 ms";
        });
        EXPECT_TRUE(late.fatal) << c.code;
        EXPECT_EQ(late.info, c.code);

        const Result answered = OnDsp([] {
            Fresh();
            dsptest::Dsp().SetReply(g_case->request_id, {.withheld = true});
            g_case->start();
            cyg_thread_delay(49);
            Indicate(g_case->answer_id, g_case->answer);
            EXPECT_EQ(DMR_MacGetState()->supervision, DMR_MAC_SUP_NONE);
            // Another full second passes, so a watch that the answer failed to end would expire
            // here and stop the radio.
            cyg_thread_delay(100);
            RunCalls(OS_TASK_CP);
        });
        EXPECT_FALSE(answered.fatal) << c.code;
    }
}

// An expiry still on its way to the "CP task" when the watch is stopped or
// restarted is dropped; the restarted watch runs its own 500 ms.
TEST(DmrMac, AnOvertakenExpiryIsDropped) {
    const Result r = OnDsp([] {
        Fresh();
        // The DSP stays silent: the test gives the answers.
        for (uint16_t id : {108, 109}) dsptest::Dsp().SetReply(id, {.withheld = true});
        DMR_MacStartVoice(0x4000, 0, 0);
        // After 510 ms the expiry is queued but not yet handled. The answer then ends the watch,
        // and the one call run afterwards is that stale expiry, which must not stop the radio.
        cyg_thread_delay(51);
        Indicate(61, Payload({0, 0}));
        EXPECT_EQ(RunCalls(OS_TASK_CP), 1u);
        DMR_MacStopVoice(0x4000);
        cyg_thread_delay(51);
        // The new watch starts while the expiry of the voice stop is still queued. Handling that
        // old expiry must neither stop the radio nor clear the new supervision state.
        DMR_MacStartVoice(0x4000, 0, 0);
        EXPECT_EQ(RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(DMR_MacGetState()->supervision, DMR_MAC_SUP_VOICE_START);
        // At 400 ms the restarted watch is still within its own limit, so the answer comes in
        // time.
        cyg_thread_delay(40);
        Indicate(61, Payload({0, 0}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrMac, ChannelStartCompletesWhenTheTransceiverAnswers) {
    // Static storage lets the completions, which capture nothing, reach the list.
    static std::vector<uint32_t> done;
    const Result r = OnDsp([] {
        Fresh();
        done.clear();
        // The timing values are signed but travel as 16-bit words: -1220 becomes 65536 - 1220 =
        // 64316, and -1130 becomes 64406.
        const int16_t timing[8] = {1, 2, 3, 4, 5, 6, -1220, -1130};
        EXPECT_EQ(DMR_MacSetTimingBlock(timing), 0u);
        // The transceiver's result is not passed through: 0 completes with 0, while 3 is reported
        // as error 187 and completes with 2.
        for (uint32_t result : {0u, 3u}) {
            DMR_MacStartChannel([](uint32_t v) { done.push_back(v); });
            ASSERT_NE(Dsp().LastRequest(104), nullptr);
            EXPECT_EQ(Words(*Dsp().LastRequest(104)), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 64316, 64406}));
            EXPECT_EQ(AnswerRequest(result), 1u);
            // Answering merely posts the completion, so the list still has its old length here:
            // empty in the first round, one entry in the second.
            EXPECT_TRUE(done.size() == (result == 0 ? 0u : 1u));  // only in the "CP task"
            EXPECT_EQ(RunCalls(OS_TASK_CP), 1u);
        }
        EXPECT_EQ(done, (std::vector<uint32_t>{0, 2}));
        EXPECT_EQ(SYSERR_RecentCount(), 1u);
        EXPECT_TRUE(dsptest::Reported(187));

        // Stop: message 105, then the DSP's channel-stopped indication asks
        // the transceiver to release; its answer completes the stop.
        done.clear();
        // Adding 10 marks the entries as coming from the stop's completion rather than the
        // start's.
        DMR_MacStopChannel([](uint32_t v) { done.push_back(v + 10); });
        EXPECT_EQ(Dsp().CountRequests(105), 1u);
        Indicate(65, Payload({0}));
        EXPECT_EQ(AnswerRequest(0), 0u);
        RunCalls(OS_TASK_CP);
        // No second stop is requested, yet the completion is called again: it stays registered
        // after use, until DMR_MacForget drops it. The failing answer 1 completes with 2, recorded
        // as 12.
        Indicate(65, Payload({0}));
        EXPECT_EQ(AnswerRequest(1), 0u);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(done, (std::vector<uint32_t>{10, 12}));
        // Forgotten completions are not called.
        DMR_MacForget();
        Indicate(65, Payload({0}));
        AnswerRequest(0);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(done.size(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrMac, TuneFinalResults) {
    // Code 0 succeeds for kinds 0 and 3, and code 7 fails the tune whatever the kind of these
    // rows. The other two combinations are unexpected: error 301 and a stop.
    struct Case {
        uint32_t kind;
        uint32_t code;
        const char* text;  // null: the unexpected result
        uint32_t failed;
    };
    static const Case cases[] = {{0, 0, "Rx", 0}, {3, 0, "Rx", 0}, {0, 7, "Fail", 1}, {5, 7, "Fail", 1}, {1, 0, nullptr, 0},
                 {0, 4, nullptr, 0}};
    for (const auto& c : cases) {
        static const Case* cur;
        cur = &c;
        const Result r = OnDsp([] {
            Fresh();
            DMR_MacSetTraceMode(1);
            const uint32_t values[4] = {1, 2, 3, 4};
            DMR_MacTune(42, 1, values, 0, nullptr);
            // Discards what starting the tune printed, so that the comparison below sees the final
            // result alone.
            Texts();
            DMR_MacTuneDone(cur->kind, cur->code);
            // Rows with a null text must not get this far, since a string cannot be built from
            // null; the stop in DMR_MacTuneDone ends the body before that.
            EXPECT_EQ(Texts(), (std::vector<std::string>{cur->text}));
            EXPECT_EQ(STANDIN_Count("DMR_L2OnRadioSetup"), 1u);
            // The first argument of the tune comes back to layer 2 with the result, which ties the
            // answer to its request.
            EXPECT_EQ(STANDIN_Value(0), 42u);
            EXPECT_EQ(STANDIN_Value(1), cur->failed);
        });
        EXPECT_EQ(r.fatal, c.text == nullptr) << c.kind << "/" << c.code;
        if (c.text == nullptr) {
            EXPECT_TRUE(dsptest::Reported(301));
        }
    }
    // Trace mode 0: the same result, no text.
    const Result quiet = OnDsp([] {
        Fresh();
        DMR_MacTuneDone(0, 0);
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(STANDIN_Count("DMR_L2OnRadioSetup"), 1u);
    });
    EXPECT_FALSE(quiet.fatal);
}

TEST(DmrMac, TuneStepsRunThroughTheRadioSetUp) {
    const Result r = OnDsp([] {
        Fresh();
        const uint32_t values[4] = {450000000, 450000000, 3, 4};
        EXPECT_EQ(DMR_MacTune(9, 2, values, 1, nullptr), 1u);
        ASSERT_NE(Dsp().LastRequest(90), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(90)), (std::vector<uint16_t>{2}));
        EXPECT_EQ(Words(*Dsp().LastRequest(34)), (std::vector<uint16_t>{0}));
        EXPECT_EQ(STANDIN_Count("IOTXRX_StartDmrSetup"), 1u);
        // The set-up's completion is called by hand, which plays the radio hardware's part and
        // sets the order of the answers.
        IOTXRX_DmrSetupDone* step = IOTXRX_DmrSetupDoneForTest();
        ASSERT_NE(step, nullptr);

        // Step 1 failing: 159, the tune ends and layer 2 hears of the failure.
        const IOTXRX_DmrSetupAnswer failed{1, 1};
        step(&failed);
        // The answer is posted, not handled on the spot; without running the "CP task" the step
        // would not move.
        RunCalls(OS_TASK_CP);
        EXPECT_TRUE(dsptest::Reported(159));
        EXPECT_EQ(DMR_MacGetState()->tune_step, 0u);
        EXPECT_EQ(STANDIN_Count("DMR_L2OnRadioSetup"), 1u);
        EXPECT_EQ(STANDIN_Value(0), 9u);
        EXPECT_EQ(STANDIN_Value(1), 1u);

        // Step 2 answering kind 8 with a failure: the tune ends, failed.
        DMR_MacTune(9, 2, values, 1, nullptr);
        // Step 1 expects an answer of kind 1 and step 2 one of kind 8; the second field is the
        // result, with 0 for success.
        const IOTXRX_DmrSetupAnswer first{1, 0};
        IOTXRX_DmrSetupDoneForTest()(&first);
        RunCalls(OS_TASK_CP);
        const IOTXRX_DmrSetupAnswer refused{8, 3};
        IOTXRX_DmrSetupDoneForTest()(&refused);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(DMR_MacGetState()->tune_step, 0u);
        EXPECT_EQ(STANDIN_Count("DMR_L2OnRadioSetup"), 2u);
        EXPECT_EQ(STANDIN_Value(1), 1u);
        // Clears the call log, so the counts below belong to the third tune alone.
        STANDIN_Reset();

        DMR_MacTune(9, 2, values, 1, nullptr);
        const IOTXRX_DmrSetupAnswer ok1{1, 0};
        step(&ok1);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(STANDIN_Count("IOTXRX_ContinueDmrSetup"), 1u);
        // Step 2 answering another kind: 181, still waiting.
        const IOTXRX_DmrSetupAnswer other{5, 0};
        IOTXRX_DmrSetupDoneForTest()(&other);
        RunCalls(OS_TASK_CP);
        EXPECT_TRUE(dsptest::Reported(181));
        EXPECT_EQ(DMR_MacGetState()->tune_step, 2u);
        // The stray answer did not spoil the step: the right kind is still accepted afterwards and
        // moves the tune to step 3.
        const IOTXRX_DmrSetupAnswer ok2{8, 0};
        IOTXRX_DmrSetupDoneForTest()(&ok2);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(DMR_MacGetState()->tune_step, 3u);
        // Message 6 may already have been sent during the earlier steps, so the check is for one
        // more than this count.
        const unsigned sixes = Dsp().CountRequests(6);
        // Step 3 waits for a transceiver request, operation 1. Its success sends messages 6 and
        // 101 and leads to step 4.
        EXPECT_EQ(AnswerRequest(0), 1u);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(Dsp().CountRequests(6), sixes + 1);
        EXPECT_EQ(Dsp().CountRequests(101), 1u);
        EXPECT_EQ(DMR_MacGetState()->tune_step, 4u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrMac, IndicationsReachLayerTwoWithTheirChannelBits) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_MacSetTraceMode(1);
        Indicate(60, Payload({1, 1, 2, 3, 0}));
        EXPECT_EQ(Texts(), (std::vector<std::string>{"data sync"}));
        EXPECT_EQ(STANDIN_Value(0), 0x8000u);
        EXPECT_EQ(STANDIN_Value(1), 1u);
        // A second word of 9 prints no text, but the state still goes to layer 2.
        Indicate(60, Payload({0, 9, 2, 3, 0}));
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(STANDIN_Count("DMR_L2OnChannelState"), 2u);
        Indicate(59, Payload({2}));
        EXPECT_EQ(STANDIN_Value(0), 0xC000u);
        Indicate(64, Payload({0, 77, 0}));
        EXPECT_EQ(STANDIN_Count("DMR_L2SupplyEmbeddedLc"), 1u);
        EXPECT_EQ(STANDIN_Value(1), 77u);
        // The level is signed: -900 is carried as 64636 and must come out negative again. The cast
        // is needed because a braced list does not accept a narrowing conversion.
        Indicate(69, Payload({1, static_cast<uint16_t>(-900), 1, 2, 0}));
        EXPECT_EQ(STANDIN_Count("DMR_L2OnBurstLevel"), 1u);
        RunCalls(OS_TASK_IO_HI);  // the level input keeps the burst's level as the receiver's last
        EXPECT_EQ(RXSTAT_GetLastRssi(), -900);
        Indicate(71, Payload({0}));
        Indicate(72, Payload({1234, 0, 0, 0, 0, 0}));
        EXPECT_EQ(DMR_MacGetState()->reference, 1234u);
        // The counters are indexed by message number and cleared by Fresh, so they count just this
        // body's indications: one of 72 and two of 60.
        EXPECT_EQ(DMR_GetServicesState()->dsp_messages[72], 1u);
        EXPECT_EQ(DMR_GetServicesState()->dsp_messages[60], 2u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_mac_test
